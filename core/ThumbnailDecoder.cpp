#include "core/ThumbnailDecoder.h"

#include "core/GraphicType.h"
#include "core/PictureService.h"
#include "core/VuxPicture.h"
#include "platform/imaging/PictureFile.h"

#include <QFileInfo>
#include <QPainter>

#include <exception>

namespace {

// Draws picture stretched to size over the background (pictures with alpha are composited).
QImage drawThumbnail(const QImage& picture, QSize size, QRgb background, bool smooth)
{
    const Qt::TransformationMode mode = smooth ? Qt::SmoothTransformation : Qt::FastTransformation;
    QImage scaled = picture.scaled(size, Qt::IgnoreAspectRatio, mode);
    if (!scaled.hasAlphaChannel())
        return scaled.convertToFormat(QImage::Format_RGB32);
    QImage out(size, QImage::Format_RGB32);
    out.fill(background);
    QPainter painter(&out);
    painter.drawImage(0, 0, scaled);
    return out;
}

} // namespace

plat::DecodeLimits ThumbnailDecodeLimits()
{
    plat::DecodeLimits limits;
    limits.maxPixels = int64_t(40) * 1000 * 1000;   // 160 MB at 32 bits: one decode per worker
    limits.maxBytes = int64_t(256) << 20;
    limits.maxFileBytes = int64_t(512) << 20;
    return limits;
}

QSize FitThumbnailSize(int PictureWidth, int PictureHeight, int MaxWidth, int MaxHeight, bool Enlarge)
{
    if (PictureWidth <= 0 || PictureHeight <= 0 || MaxWidth <= 0 || MaxHeight <= 0)
        return {};
    int64_t w = PictureWidth, h = PictureHeight;
    if (PictureWidth > MaxWidth || PictureHeight > MaxHeight || Enlarge) {
        w = int64_t(MaxHeight) * PictureWidth / PictureHeight;
        h = MaxHeight;
        if (w > MaxWidth) {
            w = MaxWidth;
            h = int64_t(MaxWidth) * PictureHeight / PictureWidth;
        }
    }
    return QSize(int(w <= 1 ? 2 : w), int(h <= 1 ? 2 : h));
}

bool CreateThumbnailBitmap(const QString& FileName, QImage* Thumbnail, int MaxWidth, int MaxHeight,
                           bool /*Centre*/, QRgb BackgroundColor, bool Enlarge, bool Smooth,
                           int& Width, int& Height, TThumbnailByteBudget* Budget, uint8_t* TypeCode)
{
    Width = 0;
    Height = 0;
    if (!Thumbnail)
        return false;
    try {
        TPictureRequest request;
        request.Path = FileName;
        request.Target = QSize(MaxWidth, MaxHeight);
        request.Enlarge = Enlarge;
        request.Fast = true;
        request.Limits = ThumbnailDecodeLimits();
        const TPictureResult picture = LoadPicture(request, Budget);
        if (TypeCode)
            *TypeCode = picture.TypeCode;
        if (!picture.Ok())
            return false;
        Width = picture.FullSize.width();
        Height = picture.FullSize.height();
        const QSize fitted = FitThumbnailSize(Width, Height, MaxWidth, MaxHeight, Enlarge);
        if (fitted.isEmpty())
            return false;
        *Thumbnail = drawThumbnail(picture.Image, fitted, BackgroundColor, Smooth);
        return !Thumbnail->isNull();
    } catch (const std::exception&) {
        return false;   // an allocation failure: no thumbnail
    }
}

namespace {

// A full-size decode by content, under the thumbnail limits. Layout GrayOrBgr24 is LoadJPEG's
// forced format (one channel stays 8-bit grey, three become 24-bit colour; other JPEGs refused).
bool decodeInto(plat::Bitmap& work, const QString& fileName, plat::PixelLayout layout = plat::PixelLayout::Auto)
{
    plat::DecodeOptions options;
    options.limits = ThumbnailDecodeLimits();
    options.layout = layout;
    if (layout == plat::PixelLayout::GrayOrBgr24)
        options.accept = [](const plat::PictureInfo& info) {
            return info.format == plat::PictureFormat::Jpeg && (info.channels == 1 || info.channels == 3);
        };
    plat::Picture p = plat::decodePicture(fileName, options);
    if (!p.ok())
        return false;
    work.assign(std::move(p.image));
    return true;
}

} // namespace

void DecodeThumbnailSource(plat::Bitmap* Output, const QString& FileName)
{
    if (!Output)
        return;
    try {
        plat::Bitmap work;
        switch (GetGraphicType(FileName)) {
        case gtJpegJfif:
        case gtJpegExif:
            // One attempt, as in every decode chain: LoadJPEG runs the same reader on the same
            // bytes, so it refuses what the reader refused, and without the thumbnail limits a
            // refused picture would be decoded at full size after all.
            decodeInto(work, FileName);
            break;
        case gtJpegQuant:
            decodeInto(work, FileName, plat::PixelLayout::GrayOrBgr24);
            break;
        case gtGif:
        case gtBitmap:
        case gtIcon:
            decodeInto(work, FileName);
            break;
        default:
            LoadPictureByExtension(FileName, &work);
            break;
        }
        if (!work.isEmpty())
            *Output = std::move(work);
    } catch (const std::exception&) {
        // Every way failed: the output stays as it was.
    }
}

void LoadPictureByExtension(const QString& FileName, plat::Bitmap* Picture)
{
    if (!Picture)
        return;
    plat::DecodeOptions options;
    options.limits = ThumbnailDecodeLimits();
    // By content first, then by the extension's format (decodePicture falls back to it).
    plat::Picture p = plat::decodePicture(FileName, options);
    if (p.ok()) {
        Picture->assign(std::move(p.image));
        return;
    }
    *Picture = plat::Bitmap();
    TVuxPicture container;
    if (std::unique_ptr<plat::Bitmap> graphic = container.MyLoadFromFile(FileName, GetGraphicType(FileName)))
        *Picture = std::move(*graphic);
}
