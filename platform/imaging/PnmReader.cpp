// Netpbm PBM, PGM and PPM, ASCII (P1-P3) and binary (P4-P6) (our own reader).
#include "platform/imaging/ReaderSupport.h"

#include <cstring>

namespace plat::detail {

namespace {

struct Scanner {
    Bytes data;
    size_t pos = 2;
    bool skipSpace()
    {
        while (pos < data.size()) {
            const uint8_t c = data[pos];
            if (c == '#') {
                while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
                    ++pos;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos;
            } else {
                return true;
            }
        }
        return false;
    }
    // A decimal number; false at the end of the data or on anything else.
    bool number(uint32_t& out, uint32_t max)
    {
        if (!skipSpace() || data[pos] < '0' || data[pos] > '9')
            return false;
        uint64_t v = 0;
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
            v = v * 10 + (data[pos] - '0');
            if (v > max)
                return false;
            ++pos;
        }
        out = uint32_t(v);
        return true;
    }
};

} // namespace

Picture readPnm(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Pnm;
    if (!has(data, 0, 3) || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return failed(info, errNotFormat(PictureFormat::Pnm));
    const int kind = data[1] - '0';
    const bool ascii = kind <= 3;
    const bool bitmap = kind == 1 || kind == 4;
    const bool colour = kind == 3 || kind == 6;
    Scanner s{data};
    uint32_t width = 0, height = 0, maxval = 1;
    if (!s.number(width, 0x7FFFFFFF) || !s.number(height, 0x7FFFFFFF) || (!bitmap && !s.number(maxval, 65535)))
        return failed(info, has(data, s.pos, 1) ? QStringLiteral("damaged PNM header") : errTruncated());
    if (maxval == 0)
        return failed(info, QStringLiteral("PNM maximum value 0"));
    info.width = int(width);
    info.height = int(height);
    info.channels = colour ? 3 : 1;
    info.bitsPerSample = bitmap ? 1 : (maxval > 255 ? 16 : 8);
    info.bitsPerPixel = info.bitsPerSample * info.channels;
    if (infoOnly)
        return result;
    QString error = admit(info, options, width, height);
    if (!error.isEmpty())
        return failed(info, error);
    // Binary pixels start after exactly one white-space character.
    if (!ascii) {
        if (!has(data, s.pos, 1))
            return failed(info, errTruncated());
        ++s.pos;
    }
    result.image = newImage(int(width), int(height), colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8,
                            options.limits, error);
    if (result.image.isNull())
        return failed(info, error);

    const int sampleBytes = maxval > 255 ? 2 : 1;
    const size_t rowBytes = bitmap ? (size_t(width) + 7) / 8 : size_t(width) * (colour ? 3 : 1) * size_t(sampleBytes);
    if (!ascii && !has(data, s.pos, rowBytes * height))
        return failed(info, errTruncated());
    auto scale = [&](uint32_t v) -> uint8_t {
        if (v > maxval)
            v = maxval;
        return maxval == 255 ? uint8_t(v) : uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
    };
    if (!ascii && !bitmap && maxval == 255) {
        // The common binary 8-bit maps: straight copies the compiler can vectorise.
        for (uint32_t y = 0; y < height; ++y) {
            uchar* line = result.image.scanLine(int(y));
            const uint8_t* raw = data.data() + s.pos + size_t(y) * rowBytes;
            if (!colour) {
                std::memcpy(line, raw, width);
                continue;
            }
            auto* px = reinterpret_cast<uint32_t*>(line);
            for (uint32_t x = 0; x < width; ++x, raw += 3)
                px[x] = 0xFF000000u | (uint32_t(raw[0]) << 16) | (uint32_t(raw[1]) << 8) | raw[2];
        }
        return result;
    }
    for (uint32_t y = 0; y < height; ++y) {
        uchar* line = result.image.scanLine(int(y));
        const uint8_t* raw = data.data() + s.pos + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            if (bitmap) {
                bool black;
                if (ascii) {
                    // P1 digits need no separators: "0110" is four pixels.
                    if (!s.skipSpace() || (data[s.pos] != '0' && data[s.pos] != '1'))
                        return failed(info, has(data, s.pos, 1) ? QStringLiteral("damaged PNM data") : errTruncated());
                    black = data[s.pos++] == '1';
                } else {
                    black = (raw[x / 8] >> (7 - x % 8)) & 1;
                }
                line[x] = black ? 0 : 255;
                continue;
            }
            uint32_t v[3] = {0, 0, 0};
            const int n = colour ? 3 : 1;
            for (int c = 0; c < n; ++c) {
                if (ascii) {
                    if (!s.number(v[c], 0xFFFFFFFF))
                        return failed(info, has(data, s.pos, 1) ? QStringLiteral("damaged PNM data") : errTruncated());
                } else {
                    const uint8_t* q = raw + (size_t(x) * size_t(n) + size_t(c)) * size_t(sampleBytes);
                    v[c] = sampleBytes == 2 ? uint32_t((q[0] << 8) | q[1]) : q[0];
                }
            }
            if (colour)
                reinterpret_cast<uint32_t*>(line)[x] =
                    0xFF000000u | (uint32_t(scale(v[0])) << 16) | (uint32_t(scale(v[1])) << 8) | scale(v[2]);
            else
                line[x] = scale(v[0]);
        }
    }
    return result;
}

} // namespace plat::detail
