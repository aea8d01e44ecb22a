#pragma once
// A PNG's image data (its IDAT chunks, and the chunks after them up to IEND) decoded without
// libpng, for the layouts photographs have: 8 or 16 bits per sample, not interlaced. ISA-L
// inflates the data and checks the chunks' CRCs, more than twice as fast as zlib does; the rows
// are unfiltered and converted straight into the picture here. libpng has read and checked
// everything before the image data: the header, the palette, the transparency, chunk order and
// sizes (internal to platform/imaging).
#include <QImage>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace plat::detail {

// The PNG's bytes from where libpng stopped, a piece at a time.
class PngByteSource {
public:
    virtual ~PngByteSource() = default;
    // Up to `max` (> 0) further bytes, valid until the next call; empty at the end of the file.
    virtual std::span<const uint8_t> next(size_t max) = 0;
};

// Whether decodePngImageData takes pictures of this colour type, depth and interlace method.
bool pngImageDataSupported(int colorType, int bitDepth, bool interlaced);

// What the stored rows hold and what the picture is made of.
struct PngLayout {
    uint32_t width = 0, height = 0;
    int colorType = 0;                 // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;                  // 8 or 16 (palette: 8)
    std::array<uint32_t, 256> palette{};  // 0xAARRGGBB: PLTE with tRNS's alpha; opaque black past the PLTE
    bool transparentColour = false;    // tRNS of a grey or RGB picture: pixels of that colour are transparent
    std::array<uint16_t, 3> transparent{};  // its grey, or its red, green and blue, as stored
    QImage::Format format = QImage::Format_RGB32;  // Grayscale8 (grey, no alpha), RGB32 or ARGB32
    uint32_t maxChunkLength = 0x7FFFFFFF;  // chunks after the image data are refused beyond this
};

// The row buffers decodePngImageData holds (both of them), so callers can check them against
// their limits first.
int64_t pngRowBufferBytes(const PngLayout& layout);

struct PngDataOutcome {
    uint32_t rows = 0;         // rows written into the picture, from the top
    QString error;             // empty when the picture and the chunks up to IEND are whole
    bool badChecksum = false;  // a chunk failed its CRC: nothing decoded from the file is to be shown
};

// Decodes the image data into `image` (layout.width x layout.height in layout.format): `input`
// starts with the first IDAT chunk's data (libpng has read its header), `idatLength` is that
// chunk's length. Rows after outcome.rows are left as they were.
PngDataOutcome decodePngImageData(PngByteSource& input, uint32_t idatLength, const PngLayout& layout, QImage& image);

} // namespace plat::detail
