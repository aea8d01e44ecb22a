/*
 * Recovers the settings a picture file was saved with, so that saving it again can match them.
 * statedSaveOptions starts from the caller's options and overrides only what the file reveals. For
 * JPEG it walks the marker segments for the quality of quantization table 0 and for a progressive
 * frame. For JPEG 2000 it reads the COD segment and the ratio of file size to raw size. Other
 * formats take a header byte or a PictureInfo field. When the header cannot be read or the file
 * cannot be opened or read, the options come back unchanged.
 */
#include "platform/imaging/StatedSaveOptions.h"

#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace plat {

namespace {

// Enough for the markers before a JPEG's first scan (an EXIF block is at most 64 KB) and for
// a JPEG 2000's boxes before its code stream header.
constexpr int64_t kHeadBytes = 512 * 1024;

// Callers make sure at + 1 is inside b.
unsigned be16(const QByteArray& b, qsizetype at)
{
    return (unsigned(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]);
}

// The table of Annex K of the JPEG standard, in natural order, and the zigzag order of DQT.
constexpr uint8_t kLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// kNatural[i] is the natural position of the i-th coefficient in zigzag order, so
// kLuminance[kNatural[i]] is what the i-th DQT entry should be.
constexpr uint8_t kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The quality whose scaled standard table (as libjpeg scales it, baseline-limited) is nearest.
int qualityOfTable(const unsigned (&zigzag)[64])
{
    int best = 75;
    long bestDistance = -1;
    for (int q = 1; q <= 100; ++q) {
        // Quality 50 gives scale 100 and the table as it stands. Quality 90 gives scale 20, so 16
        // becomes (320 + 50) / 100 = 3.
        const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
        long distance = 0;
        for (int i = 0; i < 64; ++i) {
            const long expected = std::clamp((kLuminance[kNatural[i]] * scale + 50) / 100, 1L, 255L);
            // The distance is the sum of absolute differences; on a tie the lower quality stays,
            // since only a strictly smaller distance replaces it.
            distance += std::labs(long(zigzag[i]) - expected);
        }
        if (bestDistance < 0 || distance < bestDistance)
            best = q, bestDistance = distance;
    }
    return best;
}

// Walks the marker segments up to the first scan: the quality of table 0 and the frame's kind.
void jpegStated(const QByteArray& b, SaveOptions& o)
{
    // Starts after the two-byte start-of-image marker. Every segment is FF, a marker byte and a
    // big-endian length that counts itself; anything else ends the walk.
    qsizetype at = 2;
    while (at + 4 <= b.size()) {
        if (uint8_t(b[at]) != 0xFF)
            return;
        const uint8_t marker = uint8_t(b[at + 1]);
        if (marker == 0xFF) {    // fill byte
            ++at;
            continue;
        }
        const qsizetype length = be16(b, at + 2);
        if (length < 2)
            return;
        const qsizetype body = at + 4, end = at + 2 + length;
        // Stops at the start of scan (DA) and at a segment reaching past the bytes read.
        if (marker == 0xDA || end > b.size())
            return;
        // One DQT segment may hold several tables: a nonzero high nibble means 16-bit entries (129
        // bytes per table, else 65). Only table id 0 is used, and the last one found wins.
        if (marker == 0xDB) {
            for (qsizetype t = body; t < end;) {
                const bool wide = (uint8_t(b[t]) >> 4) != 0;
                const int id = uint8_t(b[t]) & 0x0F;
                const qsizetype size = 1 + 64 * (wide ? 2 : 1);
                if (t + size > end)
                    break;
                if (id == 0) {
                    unsigned table[64];
                    for (int i = 0; i < 64; ++i)
                        table[i] = wide ? be16(b, t + 1 + 2 * i) : uint8_t(b[t + 1 + i]);
                    o.jpegQuality = qualityOfTable(table);
                }
                t += size;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            o.jpegProgressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
        }
        at = end;
    }
}

// The code stream's COD segment: wavelet 1 is the reversible (lossless) one.
void jpeg2000Stated(const QByteArray& b, int64_t fileSize, const PictureInfo& info, SaveOptions& o)
{
    // SOC followed by SIZ marks the code stream, found whether it stands alone or sits inside JP2
    // boxes.
    const qsizetype soc = b.indexOf(QByteArrayView("\xFF\x4F\xFF\x51", 4));
    if (soc < 0)
        return;
    for (qsizetype at = soc + 2; at + 4 <= b.size();) {
        if (uint8_t(b[at]) != 0xFF)
            return;
        const uint8_t marker = uint8_t(b[at + 1]);
        const qsizetype length = be16(b, at + 2);
        // Marker 0x90 starts the first tile, so no COD segment follows.
        if (marker == 0x90 || length < 2)    // the first tile: the main header is over
            return;
        if (marker == 0x52 && length >= 12 && at + 2 + length <= b.size()) {
            // Byte at + 13 is the COD segment's transformation byte; length 12 or more keeps it
            // inside the segment.
            if (uint8_t(b[at + 13]) == 1) {
                o.jpeg2000Rate = 1.0;
            } else {
                // For 1000 x 1000, 3 channels at 8 bits, raw is 3,000,000 bytes, and a
                // 300,000-byte file gives rate 0.1. The clamp keeps a lossy file below the
                // lossless 1.0.
                const double raw = double(info.width) * info.height * std::max(1, info.channels) *
                                   std::max(1, info.bitsPerSample) / 8.0;
                if (raw > 0)
                    o.jpeg2000Rate = std::clamp(double(fileSize) / raw, 0.001, 0.99);
            }
            return;
        }
        at += 2 + length;
    }
}

} // namespace

SaveOptions statedSaveOptions(const QString& path, SaveOptions base)
{
    const PictureHeader header = readPictureHeader(path);
    if (!header.ok())
        return base;
    const PictureInfo& info = header.info;
    RegularFile file(path);
    QByteArray head;
    if (!file.isOpen() || !file.readAll(head, kHeadBytes, kHeadBytes))
        return base;
    SaveOptions& o = base;
    switch (info.format) {
    case PictureFormat::Jpeg: jpegStated(head, o); break;
    case PictureFormat::Png:
        // Byte 28 is the IHDR interlace method (8 signature, 8 chunk length and type, 12 of fields
        // before it); 1 is Adam7.
        if (head.size() > 28)
            o.pngInterlaced = head[28] == 1;
        break;
    case PictureFormat::Gif: o.gifInterlaced = info.interlaced; break;
    case PictureFormat::Tiff:
        // TIFF compression tag values; any other value leaves the base setting.
        switch (info.compression) {
        case 1: o.tiffCompression = TiffCompression::None; break;
        case 5: o.tiffCompression = TiffCompression::Lzw; break;
        case 32773: o.tiffCompression = TiffCompression::PackBits; break;
        case 8:
        case 32946: o.tiffCompression = TiffCompression::Deflate; break;
        case 6:
        case 7: o.tiffCompression = TiffCompression::Jpeg; break;
        case 4: o.tiffCompression = TiffCompression::CcittG4; break;
        default: break;    // a compression we do not write
        }
        break;
    case PictureFormat::Bmp: o.bmp32 = info.bitsPerPixel == 32; break;
    case PictureFormat::Tga:
        // Byte 2 is the image type, and types 9 and above are run-length encoded.
        if (head.size() > 2)
            o.tgaCompressed = uint8_t(head[2]) >= 9;
        break;
    case PictureFormat::Pcx:
        // Byte 2 is the encoding, and 1 is run-length.
        if (head.size() > 2)
            o.pcxCompressed = head[2] == 1;
        break;
    case PictureFormat::Jp2:
    case PictureFormat::J2k: jpeg2000Stated(head, file.size(), info, o); break;
    default: break;
    }
    return o;
}

} // namespace plat
