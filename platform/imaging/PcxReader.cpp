// ZSoft PCX (our own reader): 1, 2, 4 and 8 bits, planar EGA, 24-bit and 32-bit.
#include "platform/imaging/ReaderSupport.h"

#include <vector>

namespace plat::detail {

// Checks the 128-byte header, picks one of three pixel layouts and builds a palette for the
// indexed ones. It then expands each scan line, raw or RLE, into a line buffer and converts that
// to 32-bit pixels. With infoOnly it returns once the layout is known.
Picture readPcx(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Pcx;
    if (!has(data, 0, 128))
        return failed(info, errTruncated());
    if (data[0] != 0x0A || data[2] > 1)
        return failed(info, errNotFormat(PictureFormat::Pcx));
    const int version = data[1];
    const bool rle = data[2] == 1;
    const int bpp = data[3];
    const int xmin = le16(data, 4), ymin = le16(data, 6), xmax = le16(data, 8), ymax = le16(data, 10);
    const int planes = data[65];
    const int bytesPerLine = le16(data, 66);
    // Bounds are inclusive and worked out in 64 bits, so xmin 0 and xmax 639 give width 640; a
    // reversed pair gives a non-positive width, which is stored as 0.
    const int64_t width = int64_t(xmax) - xmin + 1;
    const int64_t height = int64_t(ymax) - ymin + 1;
    info.width = int(std::max<int64_t>(width, 0));
    info.height = int(std::max<int64_t>(height, 0));
    info.bitsPerPixel = bpp * planes;
    if (le16(data, 12) > 0 && le16(data, 14) > 0) {
        info.dpiX = le16(data, 12);
        info.dpiY = le16(data, 14);
    }
    info.channels = planes >= 3 ? planes : 1;
    info.hasAlpha = planes == 4 && bpp == 8;

    enum Kind { Indexed, Planar, Rgb } kind;
    // Only these combinations decode: one plane of 1, 2, 4 or 8 bits is indexed, two to four 1-bit
    // planes combine into an index, and three or four 8-bit planes are R, G, B and optionally
    // alpha.
    if (planes == 1 && (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8))
        kind = Indexed;
    else if (bpp == 1 && (planes == 2 || planes == 3 || planes == 4))
        kind = Planar;
    else if (bpp == 8 && (planes == 3 || planes == 4))
        kind = Rgb;
    else
        return failed(info, errUnsupported(QStringLiteral("PCX with %1 planes of %2 bits").arg(planes).arg(bpp)));
    if (infoOnly)
        return result;
    QString error = admit(info, options, width, height);
    if (!error.isEmpty())
        return failed(info, error);
    // Each plane's line must hold width * bpp bits. Width 100 at 1 bit needs 13 bytes, so a
    // bytesPerLine of 12 (96 bits) is refused.
    if (int64_t(bytesPerLine) * 8 < width * bpp)
        return failed(info, QStringLiteral("PCX line length too short for its width"));

    // Palette: 16 entries in the header; 8-bit pictures keep 256 after a 0x0C byte at the end.
    std::vector<uint32_t> palette;
    auto rgb = [&](size_t o) { return 0xFF000000u | (uint32_t(data[o]) << 16) | (uint32_t(data[o + 1]) << 8) | data[o + 2]; };
    if (kind != Rgb) {
        const int colours = 1 << (bpp * planes);
        if (bpp == 8) {
            // The 256-entry palette is the last 768 bytes after a 0x0C marker and is used only
            // from version 5 on. Otherwise a grey ramp is used, where i * 0x010101 turns 0x80 into
            // 0x808080.
            if (data.size() >= 128 + 769 && data[data.size() - 769] == 0x0C && version >= 5) {
                for (int i = 0; i < 256; ++i)
                    palette.push_back(rgb(data.size() - 768 + size_t(i) * 3));
            } else {
                for (int i = 0; i < 256; ++i)
                    palette.push_back(0xFF000000u | uint32_t(i) * 0x010101u);
            }
        } else if (colours == 2 && version < 5) {
            palette = {0xFF000000u, 0xFFFFFFFFu};
        } else {
            // Up to 16 RGB triples are read from header offset 16. A 2-colour picture whose two
            // entries match falls back to black and white.
            for (int i = 0; i < colours && i < 16; ++i)
                palette.push_back(rgb(16 + size_t(i) * 3));
            if (colours == 2 && palette[0] == palette[1])
                palette = {0xFF000000u, 0xFFFFFFFFu};
        }
    }

    const int w = int(width), h = int(height);
    const QImage::Format format = info.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    result.image = newImage(w, h, format, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);
    // Within each decoded line the planes follow one another, so plane k of pixel x sits at k *
    // bytesPerLine plus x's offset within that plane.
    const size_t lineBytes = size_t(bytesPerLine) * size_t(planes);
    std::vector<uint8_t> line(lineBytes);
    size_t p = 128;
    // Runs may carry on from one line into the next, so the run state outlives a line.
    int runLeft = 0;
    uint8_t runValue = 0;
    // With the trailing 0x0C block present, RLE reading stops before it, so palette bytes are not
    // taken as pixels.
    const size_t end = (bpp == 8 && kind == Indexed && data.size() >= 128 + 769 && data[data.size() - 769] == 0x0C)
        ? data.size() - 769
        : data.size();
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < lineBytes; ++i) {
            if (!rle) {
                if (p >= data.size())
                    return failed(info, errTruncated());
                line[i] = data[p++];
                continue;
            }
            if (runLeft == 0) {
                if (p >= end)
                    return failed(info, errTruncated());
                const uint8_t b = data[p++];
                // A byte with both top bits set holds a count in its low six bits and is followed
                // by the value to repeat; any other byte is one literal.
                if ((b & 0xC0) == 0xC0) {
                    if (p >= end)
                        return failed(info, errTruncated());
                    runLeft = b & 0x3F;
                    runValue = data[p++];
                } else {
                    runLeft = 1;
                    runValue = b;
                }
                if (runLeft == 0) {  // a run of zero bytes writes nothing
                    // The loop's ++i then retries the same slot; at i == 0 the size_t wraps and
                    // the increment brings it back to 0.
                    --i;
                    continue;
                }
            }
            line[i] = runValue;
            --runLeft;
        }
        auto* out = reinterpret_cast<uint32_t*>(result.image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (kind == Rgb) {
                const uint32_t a = planes == 4 ? line[size_t(3 * bytesPerLine + x)] : 255u;
                out[x] = (a << 24) | (uint32_t(line[size_t(x)]) << 16) | (uint32_t(line[size_t(bytesPerLine + x)]) << 8)
                    | line[size_t(2 * bytesPerLine + x)];
                continue;
            }
            unsigned index = 0;
            if (kind == Planar) {
                // Plane k gives bit k of the index, read most significant bit first. At x = 10
                // that is byte 1, bit 5 of each plane.
                for (int plane = 0; plane < planes; ++plane)
                    index |= unsigned((line[size_t(plane * bytesPerLine + x / 8)] >> (7 - x % 8)) & 1) << plane;
            } else {
                const int perByte = 8 / bpp;
                // With bpp 4 there are two pixels per byte: x = 3 reads byte 1 shifted by 8 - 4 *
                // 2 = 0, which is the low nibble.
                index = (line[size_t(x / perByte)] >> (8 - bpp * (1 + x % perByte))) & ((1u << bpp) - 1);
            }
            if (index >= palette.size())
                return failed(info, errPaletteIndex());
            out[x] = palette[index];
        }
    }
    return result;
}

} // namespace plat::detail
