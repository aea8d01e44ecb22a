// PNG through libpng.
#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/ReaderSupport.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace plat::detail {

namespace {

struct Source : PngMessages {
    Bytes data;
    size_t pos = 0;
};

void readData(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (length > src->data.size() - src->pos)
        png_error(png, "Read Error: truncated file");
    std::memcpy(out, src->data.data() + src->pos, length);
    src->pos += length;
}

} // namespace

Picture readPng(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    result.info.format = PictureFormat::Png;
    Source src;
    src.data = data;
    PngReadStruct rs;
    if (!createPngRead(rs, &src))
        return failed(result.info, QStringLiteral("out of memory"));
    // Read again after a longjmp, so they must not live in registers.
    volatile int rowsDone = 0;
    volatile bool interlaced = false;
    if (setjmp(png_jmpbuf(rs.png))) {
        const QString message = QString::fromLatin1(src.message);
        if (!result.image.isNull() && rowsDone > 0 && !interlaced && !src.badChecksum) {
            for (int y = rowsDone; y < result.image.height(); ++y)
                std::memset(result.image.scanLine(y), 0, size_t(result.image.bytesPerLine()));
            result.partial = true;
            result.error = message;
            return result;
        }
        result.image = QImage();
        return failed(result.info, message);
    }
    png_set_read_fn(rs.png, &src, readData);
    setPngLimits(rs.png, options.limits);
    png_read_info(rs.png, rs.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(rs.png, rs.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool trns = png_get_valid(rs.png, rs.info, PNG_INFO_tRNS) != 0;
    PictureInfo& info = result.info;
    info.width = int(width);
    info.height = int(height);
    info.channels = png_get_channels(rs.png, rs.info);
    info.bitsPerSample = bitDepth;
    info.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || trns;
    if (infoOnly)
        return result;
    // Before any transformation is set up: libpng allocates its row buffers for the declared width.
    QString error = admit(info, options, width, height);
    if (error.isEmpty() && int64_t(width) * height * 4 > options.limits.maxBytes)
        error = errTooLarge(width, height);
    if (!error.isEmpty())
        return failed(info, error);

    const bool grey = !(colorType & PNG_COLOR_MASK_COLOR);
    QImage::Format format;
    if (grey && !info.hasAlpha)
        format = QImage::Format_Grayscale8;
    else
        format = info.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;

    png_set_expand(rs.png);  // palette to RGB, tRNS to alpha, low-bit grey to 8 bits
    png_set_scale_16(rs.png);
    if (format != QImage::Format_Grayscale8) {
        if (grey)
            png_set_gray_to_rgb(rs.png);
        png_set_bgr(rs.png);
        if (!info.hasAlpha)
            png_set_filler(rs.png, 0xFF, PNG_FILLER_AFTER);
    }
    interlaced = interlace != PNG_INTERLACE_NONE;
    const int passes = png_set_interlace_handling(rs.png);
    png_read_update_info(rs.png, rs.info);
    if (png_get_rowbytes(rs.png, rs.info) > size_t(width) * (format == QImage::Format_Grayscale8 ? 1 : 4))
        png_error(rs.png, "unexpected row size");

    result.image = newImage(int(width), int(height), format, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);
    uchar* bits = result.image.bits();
    const qsizetype stride = result.image.bytesPerLine();
    if (interlaced)
        result.image.fill(0);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(rs.png, bits + qsizetype(y) * stride, nullptr);
            rowsDone = int(y) + 1;
        }
    }
    png_read_end(rs.png, nullptr);
    return result;
}

} // namespace plat::detail
