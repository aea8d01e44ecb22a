/*
 * Reads a file as a plain bitmap, but only for picture-type code 2, and turns a failed decode into
 * EInvalidGraphic.
 */
#include "core/VuxPicture.h"

#include "platform/imaging/Picture.h"

std::unique_ptr<plat::Bitmap> TVuxPicture::MyLoadFromFile(const QString& FileName, uint8_t GraphicType)
{
    if (GraphicType != 2)
        return nullptr;
    auto bitmap = std::make_unique<plat::Bitmap>();
    plat::DecodeOptions options;
    options.byExtension = false;
    options.accept = [](const plat::PictureInfo& info) { return info.format == plat::PictureFormat::Bmp; };
    plat::Picture picture = plat::decodePicture(FileName, options);
    // The decoder's own error text goes into the message; throwing drops the unique_ptr, so the
    // new bitmap is freed.
    if (!picture.ok())
        throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid: %1").arg(picture.error).toStdString());
    bitmap->assign(std::move(picture.image));
    return bitmap;
}
