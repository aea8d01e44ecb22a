/*
 * Decodes a JPEG into a bitmap through the platform decoder, choosing the pixel layout from the
 * bitmap's format or, with Force, from the file's channel count.
 */
#include "core/LoadJpeg.h"

#include "platform/imaging/Picture.h"

#include <QFileInfo>

void SetGrayPalette(plat::Bitmap* Bitmap)
{
    if (!Bitmap)
        return;
    Bitmap->setPalette(plat::grayPalette());
    Bitmap->modified = true;
}

bool LoadJPEG(plat::Bitmap* Bitmap, const QString& FileName, bool Force, int Scale)
{
    if (!Bitmap || !QFileInfo::exists(FileName))
        return false;
    int wanted = 0;
    if (Bitmap->pixelFormat() == plat::PixelFormat::Bit8)
        wanted = 1;
    else if (Bitmap->pixelFormat() == plat::PixelFormat::Bit24)
        wanted = 3;
    if (wanted == 0 && !Force)
        return false;

    plat::DecodeOptions options;
    options.byExtension = false;
    // Scale 1, 2 or 3 gives a denominator of 2, 4 or 8; 0, negatives and 4 or more decode at full
    // size.
    options.scaleDenom = (Scale >= 1 && Scale <= 3) ? (1 << Scale) : 1;
    if (Force)
        options.layout = plat::PixelLayout::GrayOrBgr24;
    else
        options.layout = wanted == 1 ? plat::PixelLayout::Gray8 : plat::PixelLayout::Bgr24;
    bool emptied = false;
    // Runs once the header is known; refusing here leaves the bitmap untouched, while accepting
    // empties it before the pixels are decoded.
    options.accept = [&](const plat::PictureInfo& info) {
        if (info.format != plat::PictureFormat::Jpeg || (info.channels != 1 && info.channels != 3))
            return false;
        // From here on a failure leaves the bitmap empty.
        Bitmap->setSize(0, 0);
        if (Force)
            Bitmap->setPixelFormat(info.channels == 1 ? plat::PixelFormat::Bit8 : plat::PixelFormat::Bit24);
        emptied = true;
        return true;
    };
    plat::Picture picture = plat::decodePicture(FileName, options);
    if (!picture.ok()) {
        // Empties it once more so a failure after acceptance always ends with an empty bitmap.
        if (emptied)
            Bitmap->setSize(0, 0);
        return false;
    }
    Bitmap->assign(std::move(picture.image));
    Bitmap->modified = true;
    return true;
}
