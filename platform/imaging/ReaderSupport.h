#pragma once
// Shared pieces of the picture readers (internal to platform/imaging).
#include "platform/imaging/Picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace plat {
class RegularFile;
}

namespace plat::detail {

using Bytes = std::span<const uint8_t>;

inline bool has(Bytes b, size_t offset, size_t count)
{
    return offset <= b.size() && count <= b.size() - offset;
}
// Callers check has() first.
inline uint16_t le16(Bytes b, size_t o) { return uint16_t(b[o] | (b[o + 1] << 8)); }
inline uint32_t le32(Bytes b, size_t o)
{
    return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24);
}
inline uint16_t be16(Bytes b, size_t o) { return uint16_t((b[o] << 8) | b[o + 1]); }
inline uint32_t be32(Bytes b, size_t o)
{
    return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | uint32_t(b[o + 3]);
}

// The texts every reader uses for the same fault, so callers and tests see one wording.
QString errTruncated();
QString errZeroSize();
QString errTooLarge(int64_t width, int64_t height);
QString errPaletteIndex();
QString errNotFormat(PictureFormat format);
QString errUnsupported(const QString& what);

// Empty when a picture of width x height pixels may be decoded under `maxPixels`, else the error.
QString checkSize(int64_t width, int64_t height, int64_t maxPixels);

// A new picture, its size and bytes checked against the limits first. Large pictures get memory
// of their own advised into huge pages, and the last freed one is reused: a fresh 36 MB buffer
// otherwise costs thousands of page faults, more than the decode itself. The pixels are not
// cleared; readers write every row or clear what they leave. Null with `error` set when
// refused or out of memory.
QImage newImage(int width, int height, QImage::Format format, const DecodeLimits& limits, QString& error);

// What every reader does between reading the header and decoding pixels: ask the caller's
// accept hook, then check the size (against maxPixels unless the reader says otherwise).
// Empty when decoding may go on, else the error.
QString admit(const PictureInfo& info, const DecodeOptions& options, int64_t width, int64_t height,
              int64_t maxPixels = -1);

// The result of a failed read: the header so far and the reason.
inline Picture failed(const PictureInfo& info, const QString& error)
{
    Picture p;
    p.info = info;
    p.error = error;
    return p;
}

// Packed 8-bit R, G, B samples to `count` opaque RGB32 pixels. Runs through the widest vector
// unit the processor has, up to `widest`: 0 the plain loop, 1 SSSE3, 2 AVX2 (tests compare each
// path with the plain one).
void expandRgb(const uint8_t* rgb, uint32_t* pixels, size_t count, int widest = 2);

// Expands an n-bit sample (1..16) to 8 bits.
inline uint8_t to8(uint32_t value, int bits)
{
    if (bits == 8)
        return uint8_t(value);
    const uint32_t max = (bits >= 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    if (value > max)
        value = max;
    return uint8_t((uint64_t(value) * 255 + max / 2) / max);
}

// Every reader has this shape: decode `data`, or with infoOnly only read the header into
// Picture::info (image stays null, error empty on success).
using Reader = Picture (*)(Bytes data, const DecodeOptions& options, bool infoOnly);

Picture readJpeg(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readPng(Bytes data, const DecodeOptions& options, bool infoOnly);
// A PNG read from the file as it is decoded (never the whole file in memory at once).
Picture readPngFile(const RegularFile& file, const DecodeOptions& options, bool infoOnly);
// readPng, with libpngRows: libpng decodes the image data of every layout (tests and the fuzz
// target compare both decoders on the same bytes).
Picture readPngWith(Bytes data, const DecodeOptions& options, bool infoOnly, bool libpngRows);
Picture readGif(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readTiff(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readJpeg2000(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readBmp(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readIco(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readPcx(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readTga(Bytes data, const DecodeOptions& options, bool infoOnly);
Picture readPnm(Bytes data, const DecodeOptions& options, bool infoOnly);
// A binary PNM read from the file in bands of rows (never the whole file in memory at once);
// nothing when the file is better read whole (text samples, or a header beyond its first bytes).
std::optional<Picture> readPnmFile(const RegularFile& file, const DecodeOptions& options, bool infoOnly);

// The rows of a binary 8-bit PGM or PPM file as the file stores them (grey, or red, green and blue),
// read a band of about 256 KiB at a time into a buffer that stays in the cache: for a writer that
// takes rows as they come, so that the picture is never held whole.
class PnmRows {
public:
    // False when the file is no such map (text samples, black and white, more than 8 bits, a
    // header beyond its first bytes): it is then decoded whole. True with `error` set when it is
    // one that may not or cannot be read (refused by the limits, shorter than its rows).
    bool open(const RegularFile& file, const DecodeOptions& options, QString& error);
    int width() const { return int(m_width); }
    int height() const { return int(m_height); }
    bool colour() const { return m_colour; }
    // Points `rows` at up to `max` of the next rows, which stay valid until the next call, and
    // says how many: 0 after the last row, -1 when the file can no longer be read (errTruncated()).
    int next(const uint8_t** rows, int max);

private:
    const RegularFile* m_file = nullptr;
    uint32_t m_width = 0, m_height = 0;
    bool m_colour = false;
    size_t m_pixels = 0, m_rowBytes = 0;
    uint32_t m_nextRow = 0;     // the first row not yet read into the band
    uint32_t m_bandRow = 0;     // the band's first row
    uint32_t m_bandRows = 0;    // rows in the band
    uint32_t m_given = 0;       // rows of the band already handed out
    size_t m_bandCapacity = 0;  // rows the buffer holds
    std::unique_ptr<uint8_t[]> m_band;
};
Picture readSgi(Bytes data, const DecodeOptions& options, bool infoOnly);

// The fallback reader (ImageMagick): decodes `data` as `format` (one of the fallback formats) and
// nothing else; see MagickReader.cpp for the policy and the limits.
Picture readWithMagick(PictureFormat format, Bytes data, const DecodeOptions& options, bool infoOnly);
template <PictureFormat F>
Picture readByMagick(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    return readWithMagick(F, data, options, infoOnly);
}

// A DIB as BMP files and icon entries store it: the info header onwards. For icons the height
// is doubled and an AND mask follows the pixels.
// `pixelOffset` is where the pixels start, counted from the info header (BMP files say so in
// their file header); -1 means right after the colour table.
Picture readDib(Bytes dib, const DecodeLimits& limits, bool iconMode, bool infoOnly, int64_t pixelOffset = -1);

} // namespace plat::detail
