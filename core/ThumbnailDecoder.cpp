#include "core/ThumbnailDecoder.h"

#include "core/GraphicType.h"
#include "core/LoadJpeg.h"
#include "core/VuxPicture.h"
#include "platform/imaging/PictureFile.h"

#include <QFileInfo>
#include <QPainter>

#include <exception>

namespace {

using plat::PictureFormat;

// The format the file's extension names, used when its content matches no signature (TGA).
PictureFormat extensionFormat(const QString& fileName)
{
    return plat::pictureFormatForExtension(QFileInfo(fileName).suffix());
}

// Reads a picture file whole, but only after its first bytes (or its extension) say it is one:
// a video or an archive listed next to the pictures costs one small read.
bool readPictureFile(const QString& fileName, const plat::DecodeLimits& limits, QByteArray& data)
{
    plat::RegularFile file(fileName);
    if (!file.isOpen())
        return false;
    uint8_t head[64];
    const int64_t got = file.readAt(0, head, sizeof head);
    if (got <= 0)
        return false;
    if (plat::detectPictureFormat(std::span<const uint8_t>(head, size_t(got))) == PictureFormat::Unknown
        && extensionFormat(fileName) == PictureFormat::Unknown)
        return false;
    return file.readAll(data, limits.maxFileBytes);
}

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
                           int& Width, int& Height)
{
    Width = 0;
    Height = 0;
    if (!Thumbnail)
        return false;
    try {
        plat::DecodeOptions options;
        options.limits = ThumbnailDecodeLimits();
        const PictureFormat hint = extensionFormat(FileName);
        QImage picture;
        QByteArray data;
        if (readPictureFile(FileName, options.limits, data)) {
            // The fitted size comes from the header, so the reduced decode (JPEG by DCT scaling,
            // JPEG 2000 by resolution levels) is chosen to cover the thumbnail, not a fixed
            // quarter: a picture between one and four times the box still fills it.
            const plat::PictureHeader header = plat::readPictureHeaderData(data, options, hint);
            if (header.ok()) {
                Width = header.info.width;
                Height = header.info.height;
                options.targetSize = FitThumbnailSize(Width, Height, MaxWidth, MaxHeight, Enlarge);
                options.fast = true;
                plat::Picture decoded = plat::decodePictureData(data, options, hint);
                picture = std::move(decoded.image);   // a damaged file keeps what could be read
            }
        }
        data = QByteArray();
        if (picture.isNull()) {
            plat::Bitmap work;
            DecodeThumbnailSource(&work, FileName);
            picture = work.image();
        }
        if (picture.isNull())
            return false;
        if (Width <= 0 || Height <= 0) {
            Width = picture.width();
            Height = picture.height();
        }
        const QSize fitted = FitThumbnailSize(Width, Height, MaxWidth, MaxHeight, Enlarge);
        if (fitted.isEmpty())
            return false;
        *Thumbnail = drawThumbnail(picture, fitted, BackgroundColor, Smooth);
        return !Thumbnail->isNull();
    } catch (const std::exception&) {
        return false;   // an allocation failure or a reader's exception: no thumbnail
    }
}

namespace {

// A full-size decode of one format, by content.
bool decodeInto(plat::Bitmap& work, const QString& fileName)
{
    plat::DecodeOptions options;
    options.limits = ThumbnailDecodeLimits();
    plat::Picture p = plat::decodePicture(fileName, options);
    if (!p.ok())
        return false;
    work.assign(std::move(p.image));
    return true;
}

// LoadJPEG with the forced format at full size: one channel stays grey, three become colour.
void loadJpegForced(plat::Bitmap& work, const QString& fileName)
{
    work.setPixelFormat(plat::PixelFormat::Bit8);
    SetGrayPalette(&work);
    LoadJPEG(&work, fileName, true, 0);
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
            if (!decodeInto(work, FileName))
                loadJpegForced(work, FileName);
            break;
        case gtJpegQuant:
            loadJpegForced(work, FileName);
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
