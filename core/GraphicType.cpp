#include "core/GraphicType.h"

#include "platform/imaging/PictureFile.h"

#include <cctype>
#include <cstring>

uint8_t GetGraphicType(const QString& FileName)
{
    try {
        plat::RegularFile file(FileName);
        if (!file.isOpen())
            return gtUnknown;
        // Every test reads from the start; 11 bytes serve them all, and a short file simply
        // fails the tests it is too short for.
        uint8_t b[11] = {};
        const int64_t n = file.readAt(0, b, sizeof b);
        if (n < 0)
            return gtUnknown;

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
            const uint32_t declared = uint32_t(b[2]) | (uint32_t(b[3]) << 8) | (uint32_t(b[4]) << 16) | (uint32_t(b[5]) << 24);
            for (const char* s : bitmaps) {
                if (std::strcmp(sig, s) == 0 && int64_t(declared) == file.size())
                    return gtBitmap;
            }
        }
        for (int64_t at = 0; at + 6 <= n; ++at) {
            if (std::memcmp(b + at, "GIF89a", 6) == 0 || std::memcmp(b + at, "GIF87a", 6) == 0)
                return gtGif;
        }
        if (n >= 6 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && (b[4] | b[5]) != 0)
            return gtIcon;
        return gtUnknown;
    } catch (...) {
        return gtUnknown;
    }
}
