// PNG: libpng reads and checks everything before the image data. The image data of 8- and
// 16-bit pictures that are not interlaced is then decoded by PngImageData (ISA-L's inflate,
// about twice libpng's speed with zlib); interlaced and 1-, 2- and 4-bit pictures are left to
// libpng's rows. From a file, the bytes are read as they are decoded, never the whole file at once.
#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/PngImageData.h"
#include "platform/imaging/ReaderSupport.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace plat::detail {

namespace {

// The PNG's bytes, from memory or from the file, for libpng and then for PngImageData.
class Source : public PngMessages, public PngByteSource {
public:
    explicit Source(Bytes data) : m_data(data) {}
    explicit Source(const RegularFile& file) : m_file(&file), m_buffer(std::make_unique<uint8_t[]>(kBuffer)) {}

    std::span<const uint8_t> next(size_t max) override
    {
        if (!m_file) {
            const size_t n = std::min(max, m_data.size() - m_pos);
            const Bytes piece = m_data.subspan(m_pos, n);
            m_pos += n;
            return piece;
        }
        if (m_bufferPos == m_bufferLength) {
            const int64_t got = m_file->readAt(m_filePos, m_buffer.get(), int64_t(kBuffer));
            if (got <= 0)
                return {};
            m_filePos += got;
            m_bufferPos = 0;
            m_bufferLength = size_t(got);
        }
        const size_t n = std::min(max, m_bufferLength - m_bufferPos);
        const Bytes piece(m_buffer.get() + m_bufferPos, n);
        m_bufferPos += n;
        return piece;
    }

    // libpng's reads: all `length` bytes, or false at the end of the file.
    bool read(uint8_t* out, size_t length)
    {
        const bool chunkHeader = length == 8;
        uint8_t* const start = out;
        while (length > 0) {
            const std::span<const uint8_t> piece = next(length);
            if (piece.empty())
                return false;
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
            length -= piece.size();
        }
        m_lastWasHeader = chunkHeader;
        if (chunkHeader)
            std::memcpy(m_header, start, 8);
        return true;
    }

    // libpng reads a chunk's length and type in one read of 8 bytes, and png_read_info stops
    // right after the first IDAT's. True with that chunk's length when the last read was it,
    // so the image data starts at the next byte.
    bool atImageData(uint32_t& length) const
    {
        if (!m_lastWasHeader || std::memcmp(m_header + 4, "IDAT", 4) != 0)
            return false;
        length = be32(Bytes(m_header, 8), 0);
        return length <= 0x7FFFFFFF;
    }

private:
    static constexpr size_t kBuffer = size_t(64) << 10;
    Bytes m_data;
    size_t m_pos = 0;
    const RegularFile* m_file = nullptr;
    std::unique_ptr<uint8_t[]> m_buffer;
    int64_t m_filePos = 0;
    size_t m_bufferPos = 0, m_bufferLength = 0;
    uint8_t m_header[8] = {};
    bool m_lastWasHeader = false;
};

void readData(png_structp png, png_bytep out, png_size_t length)
{
    if (!static_cast<Source*>(png_get_io_ptr(png))->read(out, length))
        png_error(png, "Read Error: truncated file");
}

// What the image data decoder needs of the header libpng read.
PngLayout layoutOf(png_structp png, png_infop info, const PictureInfo& picture, int colorType, int bitDepth,
                   QImage::Format format, const DecodeLimits& limits)
{
    PngLayout l;
    l.width = uint32_t(picture.width);
    l.height = uint32_t(picture.height);
    l.colorType = colorType;
    l.bitDepth = bitDepth;
    l.format = format;
    l.maxChunkLength = uint32_t(std::min<int64_t>({limits.maxBytes, 64 << 20, 0x7FFFFFFF}));
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p colour = nullptr;
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_get_tRNS(png, info, &alpha, &alphaCount, &colour);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Indices past the palette are black, as libpng's expansion makes them.
        l.palette.fill(0xFF000000u);
        png_colorp palette = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &palette, &count);
        for (int i = 0; i < std::min(count, 256); ++i)
            l.palette[size_t(i)] = 0xFF000000u | uint32_t(palette[i].red) << 16 | uint32_t(palette[i].green) << 8
                                   | palette[i].blue;
        for (int i = 0; alpha && i < std::min(alphaCount, 256); ++i)
            l.palette[size_t(i)] = (l.palette[size_t(i)] & 0x00FFFFFFu) | uint32_t(alpha[i]) << 24;
    } else if (colour && !(colorType & PNG_COLOR_MASK_ALPHA)) {
        l.transparentColour = true;
        if (colorType == PNG_COLOR_TYPE_GRAY)
            l.transparent = {colour->gray, 0, 0};
        else
            l.transparent = {colour->red, colour->green, colour->blue};
    }
    return l;
}

// A decode that stopped at `error` after `rows` good rows: the rows so far, the rest black, as a
// partial picture; nothing when no row was read or when the data failed its checksum.
Picture stopped(Picture result, int rows, bool badChecksum, const QString& error)
{
    if (!result.image.isNull() && rows > 0 && !badChecksum) {
        for (int y = rows; y < result.image.height(); ++y)
            std::memset(result.image.scanLine(y), 0, size_t(result.image.bytesPerLine()));
        result.partial = true;
        result.error = error;
        return result;
    }
    result.image = QImage();
    return failed(result.info, error);
}

Picture decodePng(Source& src, const DecodeOptions& options, bool infoOnly, bool libpngRows)
{
    Picture result;
    result.info.format = PictureFormat::Png;
    PngReadStruct rs;
    if (!createPngRead(rs, &src))
        return failed(result.info, QStringLiteral("out of memory"));
    // Read again after a longjmp, so they must not live in registers.
    volatile int rowsDone = 0;
    volatile bool interlaced = false;
    if (setjmp(png_jmpbuf(rs.png))) {
        if (interlaced)
            result.image = QImage();   // its passes leave no whole rows to show
        return stopped(std::move(result), rowsDone, src.badChecksum, QString::fromLatin1(src.message));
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
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(rs.png, rs.info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm > 0 && yppm > 0) {
        info.dpiX = int(std::lround(xppm * 0.0254));
        info.dpiY = int(std::lround(yppm * 0.0254));
    }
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
    interlaced = interlace != PNG_INTERLACE_NONE;

    uint32_t idatLength = 0;
    if (!libpngRows && pngImageDataSupported(colorType, bitDepth, interlaced) && src.atImageData(idatLength)) {
        const PngLayout layout = layoutOf(rs.png, rs.info, info, colorType, bitDepth, format, options.limits);
        if (pngRowBufferBytes(layout) > options.limits.maxBytes)
            return failed(info, errTooLarge(width, height));
        result.image = newImage(int(width), int(height), format, options.limits, error);
        if (result.image.isNull())
            return failed(info, error);
        const PngDataOutcome outcome = decodePngImageData(src, idatLength, layout, result.image);
        if (!outcome.error.isEmpty())
            return stopped(std::move(result), int(outcome.rows), outcome.badChecksum, outcome.error);
        return result;
    }

    png_set_expand(rs.png);  // palette to RGB, tRNS to alpha, low-bit grey to 8 bits
    png_set_scale_16(rs.png);
    if (format != QImage::Format_Grayscale8) {
        if (grey)
            png_set_gray_to_rgb(rs.png);
        png_set_bgr(rs.png);
        if (!info.hasAlpha)
            png_set_filler(rs.png, 0xFF, PNG_FILLER_AFTER);
    }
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

} // namespace

Picture readPngWith(Bytes data, const DecodeOptions& options, bool infoOnly, bool libpngRows)
{
    Source src(data);
    return decodePng(src, options, infoOnly, libpngRows);
}

Picture readPng(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    return readPngWith(data, options, infoOnly, false);
}

Picture readPngFile(const RegularFile& file, const DecodeOptions& options, bool infoOnly)
{
    Source src(file);
    return decodePng(src, options, infoOnly, false);
}

} // namespace plat::detail
