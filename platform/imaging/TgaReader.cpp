// Truevision TGA (our own reader): colour-mapped, true-colour and grey, plain or run-length.
#include "platform/imaging/ReaderSupport.h"

#include <vector>

namespace plat::detail {

namespace {

// 15- and 16-bit colours are little-endian 5-5-5, widened by to8. The top bit is alpha only at 16
// bits with alpha bits declared: bytes 1F 7C give v = 0x7C1F, so r = 31, g = 0, b = 31. 24- and
// 32-bit colours are stored B, G, R(, A).
uint32_t decodeColour(const uint8_t* p, int bits, bool alphaBits)
{
    switch (bits) {
    case 15:
    case 16: {
        const uint32_t v = uint32_t(p[0] | (p[1] << 8));
        const uint32_t r = to8((v >> 10) & 31, 5), g = to8((v >> 5) & 31, 5), b = to8(v & 31, 5);
        const uint32_t a = (bits == 16 && alphaBits) ? ((v & 0x8000) ? 255u : 0u) : 255u;
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
    case 24: return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    case 32: return (alphaBits ? uint32_t(p[3]) << 24 : 0xFF000000u) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    // Unlisted depths give opaque black.
    default: return 0xFF000000u;
    }
}

} // namespace

// Reads the 18-byte header, checks that it is consistent, admits the size, then reads the optional
// palette and decodes row by row into a Grayscale8, RGB32 or ARGB32 image.
Picture readTga(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Tga;
    if (!has(data, 0, 18))
        return failed(info, errTruncated());
    const int idLength = data[0];
    const int mapType = data[1];
    const int imageType = data[2];
    const int mapFirst = le16(data, 3), mapLength = le16(data, 5), mapBits = data[7];
    const int width = le16(data, 12), height = le16(data, 14);
    const int depth = data[16];
    const int descriptor = data[17];
    // The descriptor's low nibble counts alpha bits. Bits 0x10 and 0x20 flip the horizontal and
    // vertical order.
    const int alphaBits = descriptor & 0x0F;
    const bool rightToLeft = descriptor & 0x10;
    const bool topDown = descriptor & 0x20;
    // Types 9 to 11 are run-length versions of 1 to 3: clearing bit 3 of type 10 gives base 2 with
    // rle set.
    const int base = imageType & ~8;
    const bool rle = imageType & 8;
    // TGA has no signature: a header that does not add up is not a TGA file.
    const bool valid = (mapType == 0 || mapType == 1) && (base == 1 || base == 2 || base == 3) && imageType <= 11
        && (base != 1 || (mapType == 1 && (depth == 8 || depth == 16)))
        && (base != 2 || depth == 15 || depth == 16 || depth == 24 || depth == 32)
        && (base != 3 || depth == 8 || depth == 16)
        && (mapType == 0 || mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    if (!valid)
        return failed(info, errNotFormat(PictureFormat::Tga));
    info.width = width;
    info.height = height;
    info.bitsPerPixel = depth;
    info.channels = base == 3 ? (depth == 16 ? 2 : 1) : (alphaBits ? 4 : 3);
    info.hasAlpha = alphaBits > 0 && (depth == 32 || depth == 16 || (base == 1 && mapBits == 32));
    // Header-only callers stop before any size check or allocation.
    if (infoOnly)
        return result;
    QString error = admit(info, options, width, height);
    if (!error.isEmpty())
        return failed(info, error);

    // Image data follows the ID field and, when present, the colour map.
    size_t p = 18 + size_t(idLength);
    std::vector<uint32_t> palette;
    if (mapType == 1) {
        // Entries take whole bytes: 15-bit entries take 2 and 24-bit entries take 3.
        const size_t entry = size_t((mapBits + 7) / 8);
        if (!has(data, p, entry * size_t(mapLength)))
            return failed(info, errTruncated());
        for (int i = 0; i < mapLength; ++i)
            palette.push_back(decodeColour(data.data() + p + size_t(i) * entry, mapBits, alphaBits > 0));
        p += entry * size_t(mapLength);
    }
    // Grey with alpha, at 16 bits, is expanded to ARGB32 instead.
    const bool grey = base == 3 && !info.hasAlpha;
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : (info.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    result.image = newImage(width, height, format, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);

    const size_t pixelBytes = size_t((depth + 7) / 8);
    std::vector<uint8_t> row(size_t(width) * pixelBytes);
    // Run state lives outside the row loop because a run may continue into the next row.
    int runLeft = 0;
    bool runRepeat = false;
    uint8_t repeated[4] = {};
    for (int r = 0; r < height; ++r) {
        // Fill one stored row, from runs (which may cross rows) or verbatim.
        for (int x = 0; x < width; ++x) {
            uint8_t* dst = row.data() + size_t(x) * pixelBytes;
            if (!rle) {
                if (!has(data, p, pixelBytes))
                    return failed(info, errTruncated());
                std::copy_n(data.data() + p, pixelBytes, dst);
                p += pixelBytes;
                continue;
            }
            if (runLeft == 0) {
                if (!has(data, p, 1))
                    return failed(info, errTruncated());
                const uint8_t header = data[p++];
                // The low seven bits hold the count minus one: header 0x83 starts a repeat run of
                // 4 pixels.
                runLeft = (header & 0x7F) + 1;
                runRepeat = header & 0x80;
                if (runRepeat) {
                    if (!has(data, p, pixelBytes))
                        return failed(info, errTruncated());
                    std::copy_n(data.data() + p, pixelBytes, repeated);
                    p += pixelBytes;
                }
            }
            if (runRepeat) {
                std::copy_n(repeated, pixelBytes, dst);
            } else {
                if (!has(data, p, pixelBytes))
                    return failed(info, errTruncated());
                std::copy_n(data.data() + p, pixelBytes, dst);
                p += pixelBytes;
            }
            --runLeft;
        }
        // Rows are stored bottom-up unless the descriptor says top-down.
        const int y = topDown ? r : height - 1 - r;
        uchar* line = result.image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int dx = rightToLeft ? width - 1 - x : x;
            const uint8_t* src = row.data() + size_t(x) * pixelBytes;
            if (grey) {
                line[dx] = src[0];
            } else if (base == 3) {  // grey with alpha
                // The first byte is grey, copied to R, G and B by 0x010101; the second byte is
                // alpha.
                reinterpret_cast<uint32_t*>(line)[dx] = (uint32_t(src[1]) << 24) | uint32_t(src[0]) * 0x010101u;
            } else if (base == 1) {
                // Indices count from mapFirst. One out of range fails the whole decode.
                const int index = (depth == 16 ? (src[0] | (src[1] << 8)) : src[0]) - mapFirst;
                if (index < 0 || index >= int(palette.size()))
                    return failed(info, errPaletteIndex());
                reinterpret_cast<uint32_t*>(line)[dx] = palette[size_t(index)];
            } else {
                reinterpret_cast<uint32_t*>(line)[dx] = decodeColour(src, depth, alphaBits > 0);
            }
        }
    }
    return result;
}

} // namespace plat::detail
