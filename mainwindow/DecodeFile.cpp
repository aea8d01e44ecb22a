/*
 * Reads the picture readers' result into a bitmap and, for pictures only the readers' last resort
 * takes, writes their size to two status panels; the decoding itself is plat::decodePicture's.
 */
#include "mainwindow/DecodeFile.h"

#include "core/GraphicType.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/StatusPanels.h"
#include "platform/imaging/Picture.h"

#include <QFileInfo>

QString FileExtension(const QString& FileName)
{
    const QString suffix = QFileInfo(FileName).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

bool DecodePictureInto(QImage& Bitmap, const QString& FileName, const plat::DecodeOptions& Options, int* Pages)
{
    plat::Picture picture = plat::decodePicture(FileName, Options);
    // The page count is written before the success check, so a failed decode still reports it;
    // Bitmap is moved into only on success.
    if (Pages)
        *Pages = picture.info.pageCount;
    if (!picture.ok())
        return false;
    Bitmap = std::move(picture.image);
    return true;
}

QString PictureSizeCaption(const QSize& Size)
{
    return QStringLiteral("%1 x %2").arg(Size.width()).arg(Size.height());
}

QString PictureZoomCaption(const QSize& Size)
{
    return QStringLiteral("Zoom %1 x %2").arg(Size.width()).arg(Size.height());
}

bool ReadByLastResort(uint8_t TypeCode, const QString& FileName)
{
    // The media-extension check holds for any type code, and code 0 is never a last-resort
    // picture.
    if (TypeCode == 0 || IsMediaFileExtension(FileExtension(FileName)))
        return false;
    switch (TypeCode) {
    case gtJpegJfif:
    case gtJpegQuant:
    case gtJpegExif:
    case gtGif:
    case gtBitmap:
    case gtIcon:
        return false;
    default:
        return true;
    }
}

void ShowDecodedPictureSize(IStatusTexts& Status, uint8_t TypeCode, const QString& FileName, const QSize& Size)
{
    // Size.isEmpty() is true when a side is 0 or less; a 640 x 480 last-resort picture gives "640
    // x 480" and "Zoom 640 x 480".
    if (!ReadByLastResort(TypeCode, FileName) || Size.isEmpty())
        return;
    Status.SetStatusText(TStatusPanel::ImageSize, PictureSizeCaption(Size));
    Status.SetStatusText(TStatusPanel::Zoom, PictureZoomCaption(Size));
}
