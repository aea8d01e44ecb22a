#include "core/ThumbnailDecoder.h"

#include "core/GraphicType.h"
#include "core/LoadJpeg.h"
#include "core/VuxPicture.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/StreamingReduce.h"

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

// Pictures above this many pixels are reduced as they are read when their format allows (PNG,
// TIFF): a full decode would hold 64 MB and more only to be thrown away after scaling.
constexpr int64_t kStreamFromPixels = int64_t(16) * 1000 * 1000;
// What the first look at a file reads to find its header before the decode's memory is reserved.
constexpr int64_t kHeaderProbeBytes = 256 * 1024;

// The reduced size a JPEG (DCT scaling 1/1..1/8) or JPEG 2000 (resolution levels) decode gives for
// a thumbnail of `fitted`; other formats decode at full size.
int64_t decodedPixels(const plat::PictureInfo& info, QSize fitted)
{
    int maxDenom = 1;
    if (info.format == PictureFormat::Jpeg)
        maxDenom = 8;
    else if (info.format == PictureFormat::Jp2 || info.format == PictureFormat::J2k)
        maxDenom = 32;
    int d = 1;
    while (d < maxDenom && (info.width + 2 * d - 1) / (2 * d) >= fitted.width()
           && (info.height + 2 * d - 1) / (2 * d) >= fitted.height())
        d *= 2;
    return (int64_t(info.width + d - 1) / d) * ((info.height + d - 1) / d);
}

// The first bytes of a picture file (or all of it when it is small), but only when they (or the
// extension) say it is one: a video or an archive listed next to the pictures costs one small read.
bool probePictureFile(const QString& fileName, const plat::DecodeLimits& limits, QByteArray& head,
                      int64_t& fileSize)
{
    plat::RegularFile file(fileName);
    if (!file.isOpen())
        return false;
    uint8_t first[64];
    const int64_t got = file.readAt(0, first, sizeof first);
    if (got <= 0)
        return false;
    if (plat::detectPictureFormat(std::span<const uint8_t>(first, size_t(got))) == PictureFormat::Unknown
        && extensionFormat(fileName) == PictureFormat::Unknown)
        return false;
    fileSize = file.size();
    return fileSize <= limits.maxFileBytes && file.readAll(head, limits.maxFileBytes, kHeaderProbeBytes);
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
                           int& Width, int& Height, TThumbnailByteBudget* Budget)
{
    Width = 0;
    Height = 0;
    if (!Thumbnail)
        return false;
    try {
        plat::DecodeOptions options;
        options.limits = ThumbnailDecodeLimits();
        const PictureFormat hint = extensionFormat(FileName);
        // Released when the call ends, whatever way it ends.
        TThumbnailByteBudget::Reservation reserved(Budget, 0);
        QImage picture;

        // PNG and TIFF give their header without being read whole; large ones are reduced while
        // they are read, in a few rows of memory, however large they are.
        bool streamable = false;
        plat::StreamingReduceStats stats;
        plat::Picture streamed = plat::decodeReducedFile(
            FileName,
            [&](const plat::PictureInfo& info) -> QSize {
                streamable = true;
                Width = info.width;
                Height = info.height;
                if (int64_t(info.width) * info.height <= kStreamFromPixels)
                    return {};
                const QSize fitted = FitThumbnailSize(Width, Height, MaxWidth, MaxHeight, Enlarge);
                // Rows of the source (a strip or a row of tiles at most) and the reduced result.
                reserved.Reset(int64_t(info.width) * 4 * 64 + int64_t(fitted.width()) * fitted.height() * 16);
                return fitted;
            },
            options.limits, &stats);
        if (streamed.ok()) {
            picture = std::move(streamed.image);
        } else if (streamable && !stats.declined && int64_t(Width) * Height > options.limits.maxPixels) {
            return false;   // too large for a full decode, and the reduced one failed
        }

        if (picture.isNull()) {
            QByteArray data;
            int64_t fileSize = 0;
            if (probePictureFile(FileName, options.limits, data, fileSize)) {
                // The fitted size comes from the header, so the reduced decode (JPEG by DCT scaling,
                // JPEG 2000 by resolution levels) is chosen to cover the thumbnail, not a fixed
                // quarter: a picture between one and four times the box still fills it.
                plat::PictureHeader header = plat::readPictureHeaderData(data, options, hint);
                // Reserve the file and its decoded pixels before reading or decoding anything big.
                int64_t pixels = int64_t(16) * std::max<int64_t>(fileSize, 256 * 1024) / 4;
                if (header.ok())
                    pixels = decodedPixels(header.info, FitThumbnailSize(header.info.width, header.info.height,
                                                                         MaxWidth, MaxHeight, Enlarge));
                reserved.Reset(fileSize + 4 * std::min(pixels, options.limits.maxPixels));
                if (data.size() < fileSize) {
                    plat::RegularFile file(FileName);
                    if (!file.isOpen() || !file.readAll(data, options.limits.maxFileBytes))
                        data.clear();
                    header = plat::readPictureHeaderData(data, options, hint);
                }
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
