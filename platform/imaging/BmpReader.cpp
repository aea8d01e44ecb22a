// Windows and OS/2 bitmaps, and the DIBs inside icon files (our own reader).
#include "platform/imaging/ReaderSupport.h"

#include <cmath>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace plat::detail {

namespace {

// Values of the DIB header's compression field; 6 means a fourth mask, for alpha, follows the
// three colour masks.
enum Compression : uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3, ALPHABITFIELDS = 6 };

// One colour field of a bit-field pixel: shift is the position of the mask's lowest set bit and
// bits the width counted from there, e.g. mask 0x03E0 gives shift 5 and bits 5.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m >> shift);
        }
    }
    // Extracts the field and hands its value and width to to8; a zero mask (no such channel)
    // yields absent instead, which is how a missing alpha becomes 255 and a missing colour 0.
    uint8_t operator()(uint32_t pixel, uint8_t absent) const
    {
        return bits ? to8((pixel & mask) >> shift, bits) : absent;
    }
};

// RLE8/RLE4 into one palette index per pixel, rows bottom-up as stored. Unwritten pixels keep 0.
void decodeRle(Bytes in, bool four, int width, int height, std::vector<uint8_t>& out)
{
    // Sized and zeroed up front, so every pixel an escape skips (a delta, an early end of line or
    // of bitmap) reads as palette index 0.
    out.assign(size_t(width) * size_t(height), 0);
    size_t p = 0;
    int64_t x = 0, y = 0;
    // Writes only inside the picture but always advances x, so a run that overshoots is clipped
    // rather than spilling into the next row.
    auto put = [&](uint8_t index) {
        if (x < width && y < height)
            out[size_t(y) * size_t(width) + size_t(x)] = index;
        ++x;
    };
    // Each record takes two bytes, so a trailing odd byte is ignored; decoding stops once y passes
    // the last row.
    while (p + 1 < in.size() && y < height) {
        const uint8_t count = in[p], value = in[p + 1];
        p += 2;
        // Encoded run of count pixels; in RLE4 the byte's two nibbles alternate, high first, so
        // count 5 with 0x12 gives 1,2,1,2,1. Pixels past the row end are dropped.
        if (count > 0) {
            for (int i = 0; i < count && x < width; ++i)
                put(four ? uint8_t((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            // A delta needs both offset bytes; they are unsigned, so x and y only grow.
            if (p + 1 >= in.size())
                break;
            x += in[p];
            y += in[p + 1];
            p += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            // Bytes of literal data: RLE4 packs two pixels a byte, so 5 pixels take 3 bytes, and
            // the rounding below then skips 4 to stay on a 16-bit boundary.
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (p + bytes > in.size())
                break;
            for (int i = 0; i < value; ++i) {
                const uint8_t b = in[p + (four ? size_t(i / 2) : size_t(i))];
                put(four ? uint8_t((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            p += (bytes + 1) & ~size_t(1);
        }
    }
}

} // namespace

// Decodes a DIB (header, optional masks, palette, pixels) into an ARGB32 or RGB32 QImage; iconMode
// reads an icon entry's colour rows and applies its AND mask, infoOnly stops after the header, and
// pixelOffset, counted from the start of dib, can move where the pixels start.
Picture readDib(Bytes dib, const DecodeLimits& limits, bool iconMode, bool infoOnly, int64_t pixelOffset)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = iconMode ? PictureFormat::Ico : PictureFormat::Bmp;
    if (!has(dib, 0, 12))
        return failed(info, errTruncated());
    // The header's own size tells its version: 12 is the OS/2 1.x header with 16-bit fields and
    // 3-byte palette entries; every larger one has signed 32-bit sides.
    const uint32_t headerSize = le32(dib, 0);
    if (headerSize < 12 || !has(dib, 0, headerSize))
        return failed(info, headerSize < 12 ? errNotFormat(info.format) : errTruncated());
    int64_t width, height;
    int bpp;
    uint32_t compression = RGB, colorsUsed = 0;
    size_t paletteEntry = 4;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t maskBytes = 0;
    const bool os2v1 = headerSize == 12;
    if (os2v1) {
        width = le16(dib, 4);
        height = le16(dib, 6);
        bpp = le16(dib, 10);
        paletteEntry = 3;
    } else {
        if (headerSize < 16)
            return failed(info, errNotFormat(info.format));
        width = int32_t(le32(dib, 4));
        height = int32_t(le32(dib, 8));
        bpp = le16(dib, 14);
        if (headerSize >= 20)
            compression = le32(dib, 16);
        if (headerSize >= 32) {
            // Pixels per metre; 0 states no resolution.
            const int32_t xppm = int32_t(le32(dib, 24)), yppm = int32_t(le32(dib, 28));
            if (xppm > 0 && yppm > 0) {
                // Pixels per metre to dots per inch: 3780 ppm × 0.0254 = 96.01, rounded to 96.
                info.dpiX = int(std::lround(xppm * 0.0254));
                info.dpiY = int(std::lround(yppm * 0.0254));
            }
        }
        if (headerSize >= 36)
            colorsUsed = le32(dib, 32);
        // Header sizes Windows writes; with any other size (such as OS/2 2.x's) only no
        // compression or RLE is accepted.
        const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize >= 108;
        if (!windows && compression > RLE4)  // OS/2 2.x numbers its other methods differently
            return failed(info, errUnsupported(QStringLiteral("OS/2 bitmap compression")));
        // Headers of 52 bytes or more hold the masks themselves; a shorter header with bit fields
        // is followed by 12 or 16 bytes of masks, which push the palette and pixels back by
        // maskBytes.
        if (headerSize >= 52) {
            masks[0] = le32(dib, 40);
            masks[1] = le32(dib, 44);
            masks[2] = le32(dib, 48);
            if (headerSize >= 56)
                masks[3] = le32(dib, 52);
        } else if (compression == BITFIELDS || compression == ALPHABITFIELDS) {
            maskBytes = compression == BITFIELDS ? 12 : 16;
            if (!has(dib, headerSize, maskBytes))
                return failed(info, errTruncated());
            for (size_t i = 0; i < maskBytes / 4; ++i)
                masks[i] = le32(dib, headerSize + 4 * i);
        }
    }
    // A negative height marks rows stored top row first.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    // An icon entry's height counts both the colour rows and the AND mask rows, so the picture is
    // half of it.
    if (iconMode)
        height /= 2;
    info.width = int(std::min<int64_t>(width, INT32_MAX));
    info.height = int(std::min<int64_t>(height, INT32_MAX));
    info.bitsPerPixel = bpp;
    // A palette picture has one sample a pixel, an index of bpp bits; 16 bits hold three of 5.
    info.channels = bpp <= 8 ? 1 : bpp == 32 ? 4 : 3;
    info.bitsPerSample = bpp <= 8 ? bpp : bpp == 16 ? 5 : 8;
    info.compression = int(compression);
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return failed(info, errUnsupported(QStringLiteral("bitmap depth %1").arg(bpp)));
    const bool rle = compression == RLE8 || compression == RLE4;
    // Each compression is tied to a depth: RLE8 to 8 bits, RLE4 to 4, bit fields to 16 or 32; any
    // other method is refused.
    if ((compression == RLE8 && bpp != 8) || (compression == RLE4 && bpp != 4)
        || ((compression == BITFIELDS || compression == ALPHABITFIELDS) && bpp != 16 && bpp != 32)
        || (compression != RGB && !rle && compression != BITFIELDS && compression != ALPHABITFIELDS))
        return failed(info, errUnsupported(QStringLiteral("bitmap compression %1").arg(compression)));
    // Without masks, 16-bit pixels are 5-5-5 with the top bit unused, and 32-bit ones are blue,
    // green, red and a fourth byte in file order.
    if (bpp == 16 && !masks[0] && !masks[1] && !masks[2]) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bpp == 32 && !masks[0] && !masks[1] && !masks[2]) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
        if (iconMode)
            masks[3] = 0xFF000000;  // icons keep alpha in the fourth byte
    }
    // Alpha is assumed for every icon and for any bitmap with an alpha mask; whether it is really
    // used is settled after decoding.
    info.hasAlpha = iconMode || masks[3] != 0;
    // Header-only reads return before the size limit, so a caller can learn the size of a picture
    // that would be refused.
    if (infoOnly)
        return result;

    QString error = checkSize(width, height, limits.maxPixels);
    if (!error.isEmpty())
        return failed(info, error);

    // Colour table.
    std::vector<uint32_t> palette;
    const size_t paletteAt = size_t(headerSize) + maskBytes;
    if (bpp <= 8) {
        // The table has 2^bpp entries unless colorsUsed names fewer: an 8-bit picture with
        // colorsUsed 16 has 16 entries, 64 bytes at 4 bytes each. Entries are stored blue, green,
        // red and made opaque.
        size_t colours = size_t(1) << bpp;
        if (colorsUsed > 0 && colorsUsed < colours)
            colours = colorsUsed;
        if (!has(dib, paletteAt, colours * paletteEntry))
            return failed(info, errTruncated());
        palette.resize(colours);
        for (size_t i = 0; i < colours; ++i) {
            const size_t o = paletteAt + i * paletteEntry;
            palette[i] = 0xFF000000u | (uint32_t(dib[o + 2]) << 16) | (uint32_t(dib[o + 1]) << 8) | dib[o];
        }
    }
    size_t pixelsAt = paletteAt + palette.size() * paletteEntry;
    // The offset from the file header wins when it lies between the palette start and the end of
    // the data; otherwise the pixels are taken to follow the table.
    if (pixelOffset >= int64_t(paletteAt) && uint64_t(pixelOffset) < dib.size())
        pixelsAt = size_t(pixelOffset);

    const int w = int(width), h = int(height);
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
    // bytes.
    const size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
    result.image = newImage(w, h, info.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, limits, error);
    if (result.image.isNull())
        return failed(info, error);
    // Maps a stored row to its image row: in a bottom-up file stored row 0 is the last image row.
    // Rows are written as 32-bit pixels, the size of both formats used.
    auto rowOf = [&](int fileRow) { return reinterpret_cast<uint32_t*>(result.image.scanLine(topDown ? fileRow : h - 1 - fileRow)); };

    if (rle) {
        std::vector<uint8_t> indices;
        // When the pixels would start past the data the span is empty and every pixel stays index
        // 0.
        decodeRle(dib.subspan(std::min(pixelsAt, dib.size())), compression == RLE4, w, h, indices);
        for (int r = 0; r < h; ++r) {
            uint32_t* out = rowOf(r);
            const uint8_t* in = indices.data() + size_t(r) * size_t(w);
            for (int x = 0; x < w; ++x) {
                // Indices, including the zero of unwritten pixels, are checked against the table,
                // which may be shorter than 2^bpp.
                if (in[x] >= palette.size())
                    return failed(info, errPaletteIndex());
                out[x] = palette[in[x]];
            }
        }
        return result;
    }

    // The last row need not carry its padding: 3 pixels of 24 bits take 12 bytes a row but only 9
    // in the final one.
    const size_t lastRow = (size_t(w) * size_t(bpp) + 7) / 8;
    if (!has(dib, pixelsAt, stride * size_t(h - 1) + lastRow))
        return failed(info, errTruncated());
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    bool anyAlpha = false;
    for (int r = 0; r < h; ++r) {
        const uint8_t* in = dib.data() + pixelsAt + size_t(r) * stride;
        uint32_t* out = rowOf(r);
        if (bpp <= 8) {
            const int perByte = 8 / bpp;
            const uint8_t valueMask = uint8_t((1 << bpp) - 1);
            for (int x = 0; x < w; ++x) {
                // Pixels are packed from the high bits: at 4 bits x = 0 is the high nibble (shift
                // 4) and x = 1 the low one (shift 0); at 1 bit x = 0 is bit 7.
                const int shift = 8 - bpp * (1 + x % perByte);
                const uint8_t index = uint8_t((in[x / perByte] >> shift) & valueMask);
                if (index >= palette.size())
                    return failed(info, errPaletteIndex());
                out[x] = palette[index];
            }
        } else if (bpp == 24) {
            for (int x = 0; x < w; ++x, in += 3)
                out[x] = 0xFF000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
        } else {
            for (int x = 0; x < w; ++x) {
                // 16- and 32-bit pixels are little-endian words split by the masks; without an
                // alpha mask alpha is 255, and anyAlpha records whether any pixel had nonzero
                // alpha.
                const uint32_t px = bpp == 16 ? uint32_t(in[2 * x] | (in[2 * x + 1] << 8)) : (uint32_t(in[4 * x]) | (uint32_t(in[4 * x + 1]) << 8) | (uint32_t(in[4 * x + 2]) << 16) | (uint32_t(in[4 * x + 3]) << 24));
                const uint8_t a = alpha(px, 255);
                anyAlpha |= a != 0;
                out[x] = (uint32_t(a) << 24) | (uint32_t(red(px, 0)) << 16) | (uint32_t(green(px, 0)) << 8) | blue(px, 0);
            }
        }
    }
    if (iconMode) {
        // 32-bit icons carry alpha; all other icons (and 32-bit ones whose alpha is all zero)
        // use the AND mask: a set bit is a transparent pixel.
        const bool useMask = !(bpp == 32 && anyAlpha);
        const size_t maskStride = ((size_t(w) + 31) / 32) * 4;
        const size_t maskAt = pixelsAt + stride * size_t(h);
        const bool maskPresent = has(dib, maskAt, maskStride * size_t(h));
        for (int r = 0; r < h && useMask; ++r) {
            uint32_t* out = rowOf(r);
            for (int x = 0; x < w; ++x) {
                const bool transparent = maskPresent && ((dib[maskAt + size_t(r) * maskStride + size_t(x / 8)] >> (7 - x % 8)) & 1);
                // Transparent pixels become all zero; the rest are made opaque, overriding any
                // alpha the colour rows carried.
                out[x] = transparent ? 0 : (out[x] | 0xFF000000u);
            }
        }
    } else if (info.hasAlpha && !anyAlpha) {
        // An alpha mask that is zero everywhere is a writer that never filled it in.
        result.image.reinterpretAsFormat(QImage::Format_RGB32);
        // RGB32 expects 0xFF in the top byte, so after the format change it is set on every pixel.
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(result.image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] |= 0xFF000000u;
        }
    }
    return result;
}

// Requires the 14-byte file header plus the smallest, 12-byte, DIB header and the leading "BM";
// data that starts with "BM" but is shorter is reported truncated, anything else as not a BMP.
Picture readBmp(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    if (!has(data, 0, 14 + 12) || data[0] != 'B' || data[1] != 'M') {
        Picture p;
        p.info.format = PictureFormat::Bmp;
        p.error = has(data, 0, 2) && data[0] == 'B' && data[1] == 'M' ? errTruncated() : errNotFormat(PictureFormat::Bmp);
        return p;
    }
    // The file header counts the pixel offset from the file start while readDib counts from the
    // DIB, 14 bytes in; a result below the palette start is ignored there.
    const int64_t offBits = int64_t(le32(data, 10)) - 14;
    // With an accept callback the header alone is read first, so the caller can refuse by size or
    // depth before any pixels are allocated; a header that fails to read goes on to the full read,
    // which reports the error.
    if (options.accept && !infoOnly) {
        Picture header = readDib(data.subspan(14), options.limits, false, true, offBits);
        if (header.error.isEmpty() && !options.accept(header.info))
            return failed(header.info, QStringLiteral("refused"));
    }
    Picture p = readDib(data.subspan(14), options.limits, false, infoOnly, offBits);
    p.info.format = PictureFormat::Bmp;
    return p;
}

} // namespace plat::detail
