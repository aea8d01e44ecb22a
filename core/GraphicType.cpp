/*
 * Tells picture types apart from a file's first bytes: GetGraphicType reads up to 11 bytes and the
 * file size, GraphicTypeOf tests them in a fixed order with the first match winning, and
 * GraphicTypeFormat maps the resulting code to a broader format.
 */
#include "core/GraphicType.h"

#include "platform/imaging/PictureFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>

uint8_t GraphicTypeOf(std::span<const uint8_t> Head, int64_t FileSize)
{
    // Every test reads from the start; 11 bytes serve them all, and a short head simply fails the
    // tests it is too short for.
    const size_t n = std::min<size_t>(Head.size(), 11);
    const uint8_t* b = Head.data();
    // A JPEG needs FF D8 FF and then one of three markers; any other fourth byte falls through to
    // the later tests.
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        if (b[3] == 0xE0)
            return gtJpegJfif;
        if (b[3] == 0xE1)
            return gtJpegExif;
        if (b[3] == 0xDB)
            return gtJpegQuant;
    }
    if (n >= 6) {
        const char sig[3] = {char(std::toupper(b[0])), char(std::toupper(b[1])), 0};
        static const char* const bitmaps[] = {"BM", "BA", "CI", "CP", "IC", "PT"};
        // Bytes 2 to 5 are a little-endian length, and the bitmap kinds count only when it equals
        // the file's size; case is ignored, so "bm" also passes.
        const uint32_t declared = uint32_t(b[2]) | (uint32_t(b[3]) << 8) | (uint32_t(b[4]) << 16) | (uint32_t(b[5]) << 24);
        for (const char* s : bitmaps) {
            if (std::strcmp(sig, s) == 0 && int64_t(declared) == FileSize)
                return gtBitmap;
        }
    }
    // With 11 bytes the GIF signature is tried at offsets 0 through 5.
    for (size_t at = 0; at + 6 <= n; ++at) {
        if (std::memcmp(b + at, "GIF89a", 6) == 0 || std::memcmp(b + at, "GIF87a", 6) == 0)
            return gtGif;
    }
    // Reserved word 0, type 1 and a non-zero image count.
    if (n >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && (b[4] | b[5]) != 0)
        return gtIcon;
    return gtUnknown;
}

plat::PictureFormat GraphicTypeFormat(uint8_t Code)
{
    switch (Code) {
    case gtJpegJfif:
    case gtJpegQuant:
    case gtJpegExif: return plat::PictureFormat::Jpeg;
    case gtGif: return plat::PictureFormat::Gif;
    case gtBitmap: return plat::PictureFormat::Bmp;
    case gtIcon: return plat::PictureFormat::Ico;
    default: return plat::PictureFormat::Unknown;
    }
}

uint8_t GetGraphicType(const QString& FileName)
{
    try {
        plat::RegularFile file(FileName);
        if (!file.isOpen())
            return gtUnknown;
        uint8_t b[11] = {};
        const int64_t n = file.readAt(0, b, sizeof b);
        if (n < 0)
            return gtUnknown;
        return GraphicTypeOf(std::span<const uint8_t>(b, size_t(n)), file.size());
    } catch (...) {
        return gtUnknown;
    }
}
