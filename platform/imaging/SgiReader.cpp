// SGI image files (our own reader): verbatim or run-length, 8 or 16 bits, 1 to 4 channels.
#include "platform/imaging/ReaderSupport.h"

#include <vector>

namespace plat::detail {

// Checks the 512-byte header, then gathers every stored channel row, cut to 8 bits, into one
// buffer. Rows not written by a run stay zero because the vector starts zeroed. Last, it flips the
// rows to top-down and interleaves the channels into the image.
Picture readSgi(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Sgi;
    if (!has(data, 0, 512))
        return failed(info, errTruncated());
    if (be16(data, 0) != 474)
        return failed(info, errNotFormat(PictureFormat::Sgi));
    const int storage = data[2];
    const int bpc = data[3];
    const int dimension = be16(data, 4);
    int width = be16(data, 6);
    int height = be16(data, 8);
    int channels = be16(data, 10);
    const uint32_t colormap = be32(data, 104);
    // Storage 0 is verbatim and 1 is run-length; bpc is bytes per sample; only a colormap field of
    // 0 is accepted.
    if (storage > 1 || (bpc != 1 && bpc != 2) || dimension < 1 || dimension > 3 || colormap != 0)
        return failed(info, errUnsupported(QStringLiteral("SGI variant")));
    // One dimension is a single row of one channel, and two dimensions mean one channel, whatever
    // the header's height or channel count says.
    if (dimension == 1) {
        height = 1;
        channels = 1;
    } else if (dimension == 2) {
        channels = 1;
    }
    info.width = width;
    info.height = height;
    info.channels = channels;
    info.bitsPerSample = bpc * 8;
    info.bitsPerPixel = bpc * 8 * channels;
    info.hasAlpha = channels == 2 || channels >= 4;
    // A zero channel count fails here; a zero width or height is caught by admit() below.
    if (channels < 1)
        return failed(info, errZeroSize());
    if (infoOnly)
        return result;
    QString error = admit(info, options, width, height);
    if (!error.isEmpty())
        return failed(info, error);
    // For example 5 channels give used 4 and ARGB32, 3 give RGB32 and 2 give ARGB32 filled from
    // grey and alpha.
    const int used = std::min(channels, 4);  // extra channels are not shown
    const bool grey = used <= 2;
    const QImage::Format format = used == 1 ? QImage::Format_Grayscale8
        : info.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    result.image = newImage(width, height, format, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);

    const size_t rowCount = size_t(height) * size_t(used);
    // Channel-major layout: row y of channel c starts at (c * height + y) * width.
    std::vector<uint8_t> rows(size_t(width) * rowCount);  // every channel row, 8 bits, as stored (bottom-up)
    if (storage == 0) {
        // Verbatim files store whole channel planes one after another, so only the first `used`
        // planes need to be present. Taking every bpc-th byte keeps the high byte of each
        // big-endian 16-bit sample.
        const size_t plane = size_t(width) * size_t(height) * size_t(bpc);
        if (!has(data, 512, plane * size_t(used)))
            return failed(info, errTruncated());
        const uint8_t* src = data.data() + 512;
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = src[i * size_t(bpc)];  // the high byte of 16-bit samples
    } else {
        // After the header come two tables of height * channels big-endian 32-bit entries, row
        // offsets and then row lengths, both sized by every channel even though only `used` are
        // decoded.
        const size_t tables = size_t(height) * size_t(channels);
        if (!has(data, 512, tables * 8))
            return failed(info, errTruncated());
        for (size_t r = 0; r < rowCount; ++r) {
            const size_t channel = r / size_t(height), y = r % size_t(height);
            const size_t entry = channel * size_t(height) + y;
            // The offset counts from the start of the file; has() keeps the row's bytes inside the
            // data.
            size_t p = be32(data, 512 + 4 * entry);
            const size_t length = be32(data, 512 + 4 * (tables + entry));
            if (!has(data, p, length))
                return failed(info, errTruncated());
            const size_t end = p + length;
            uint8_t* out = rows.data() + r * size_t(width);
            size_t x = 0;
            // Reads one 1- or 2-byte sample without passing the end of this row's bytes.
            auto next = [&](uint32_t& v) {
                if (p + size_t(bpc) > end)
                    return false;
                v = bpc == 2 ? uint32_t((data[p] << 8) | data[p + 1]) : data[p];
                p += size_t(bpc);
                return true;
            };
            for (;;) {
                uint32_t code;
                if (!next(code))
                    return failed(info, errTruncated());
                // The low 7 bits count pixels and 0 ends the row. With the high bit set, count
                // samples follow one by one; otherwise a single sample repeats count times.
                const size_t count = code & 0x7F;
                if (count == 0)
                    break;
                // A run that would pass the row's width is rejected rather than clipped.
                if (x + count > size_t(width))
                    return failed(info, QStringLiteral("damaged SGI run"));
                uint32_t v;
                if (code & 0x80) {
                    for (size_t i = 0; i < count; ++i) {
                        if (!next(v))
                            return failed(info, errTruncated());
                        out[x++] = uint8_t(bpc == 2 ? v >> 8 : v);
                    }
                } else {
                    if (!next(v))
                        return failed(info, errTruncated());
                    for (size_t i = 0; i < count; ++i)
                        out[x++] = uint8_t(bpc == 2 ? v >> 8 : v);
                }
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        // With height 4, picture row 0 comes from stored row 3.
        const size_t stored = size_t(height - 1 - y);  // rows are kept bottom to top
        auto chan = [&](int c, int x) { return rows[(size_t(c) * size_t(height) + stored) * size_t(width) + size_t(x)]; };
        uchar* line = result.image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (used == 1) {
                line[x] = chan(0, x);
                continue;
            }
            uint32_t r, g, b, a = 255;
            if (grey) {
                r = g = b = chan(0, x);
                a = chan(1, x);
            } else {
                r = chan(0, x);
                g = chan(1, x);
                b = chan(2, x);
                if (used == 4)
                    a = chan(3, x);
            }
            // The opaque formats still get alpha 255 here.
            reinterpret_cast<uint32_t*>(line)[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return result;
}

} // namespace plat::detail
