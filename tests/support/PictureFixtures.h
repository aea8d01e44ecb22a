#pragma once
#include <functional>
// Picture files made in the test: every format the picture readers take, written with the
// libraries' own encoders (JPEG, PNG, GIF, TIFF, JPEG 2000), byte by byte (BMP, ICO/CUR, PCX,
// TGA, PNM, SGI, and for the fallback reader PSD, WMF, CUT, PIX) or by ImageMagick's own
// convert (PSD, PCD), from a QImage whose pixels are known.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <vector>

namespace testsupport {

// A smooth, deterministic test picture (gradients without hard edges, so lossy formats stay
// close); `alpha` adds a horizontal alpha ramp.
QImage makeTestImage(int width, int height, bool alpha = false);
// The same picture in 8-bit grey.
QImage makeGrayImage(int width, int height);
// A picture of only `colours` distinct colours (for palette formats); Indexed8.
QImage makeIndexedImage(int width, int height, int colours);

enum class JpegMarker { Jfif, Exif, QuantFirst };
enum class JpegColour { Rgb, Gray, Cmyk };
struct JpegSpec {
    JpegMarker marker = JpegMarker::Jfif;
    JpegColour colour = JpegColour::Rgb;
    int quality = 92;
    bool progressive = false;
    bool adobeCmyk = true;  // Adobe marker with inverted CMYK, as Photoshop writes it
    // With the Exif marker: 1-8 writes a real EXIF block (libexif) whose Orientation tag says this;
    // 0 writes an empty one.
    int orientation = 0;
    int dpi = 0;           // with the JFIF marker: its density in dots per inch (0: none stated)
};
QByteArray makeJpeg(const QImage& image, const JpegSpec& spec = {});

QByteArray makePng(const QImage& image);  // Qt's writer: Indexed8 gives a palette PNG, RGBA64 16 bits

// A PNG of every layout the format has, written by libpng from noisy samples made here (so each
// filter has work to do), and the picture a reader should give for it: 8 bits per channel, 16-bit
// samples rounded, low-bit grey widened, palette and tRNS applied (ARGB32, not premultiplied).
struct PngSpec {
    int colorType = 2;      // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;       // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced = false;
    int filters = 0xF8;     // libpng's PNG_FILTER_* bits it may choose from (0xF8: all five)
    bool transparency = false;  // a tRNS chunk: alpha for some palette entries, or one transparent colour
    int width = 37, height = 23;
    int idatBytes = 0;      // IDAT chunks of at most this many bytes (0: libpng's 8 KB)
};
struct PngPicture {
    QByteArray bytes;
    QImage expected;
};
PngPicture makePngOf(const PngSpec& spec);

struct GifFrame {
    QImage image;  // Indexed8, at most 256 colours
    QPoint offset;
    int delayCs = 10;
    int disposal = 0;
    int transparentIndex = -1;
};
QByteArray makeGif(int screenWidth, int screenHeight, const QList<GifFrame>& frames, bool interlace = false);

// Pages are written as RGB (or RGBA when the image has alpha), LZW compressed in strips of 16 rows
// unless the TiffSpec given says otherwise.
struct TiffSpec {
    int compression = 5;   // libtiff's COMPRESSION_* code: 5 LZW, 1 none
    int tileSide = 0;      // square tiles of this side (a multiple of 16) instead of strips
};
QByteArray makeTiff(const QList<QImage>& pages, const TiffSpec& spec = {});
// Three uncompressed pages of 40 x 30, 40 x 30 and 40 x 10 (Pattern gives each page its picture),
// the third one damaged: its one strip is said to lie far beyond the end of the file.
QByteArray makeTiffWithDamagedThirdPage(const std::function<QImage(int w, int h)>& Pattern);
// An 8-bit palette TIFF of an Indexed8 image, uncompressed in one strip, with its colour map or,
// as a damaged file has it, without one.
QByteArray makePaletteTiff(const QImage& indexed, bool colourMap = true);

// Lossless (5/3 wavelet) JPEG 2000 with `resolutions` levels; a JP2 file or a bare code stream.
QByteArray makeJpeg2000(const QImage& image, bool jp2 = true, int resolutions = 5);

// Bitmaps. bpp 1, 4 and 8 take an Indexed8 image (its colour table becomes the palette),
// 16 (5-5-5), 24 and 32 (BGRA, V5 header with an alpha mask when the image has alpha) any image.
// rle compresses 8-bit and 4-bit pictures; topDown stores a negative height.
QByteArray makeBmp(const QImage& image, int bpp, bool rle = false, bool topDown = false);
// The DIB of an icon entry: info header with doubled height, palette, XOR pixels, AND mask
// (set where the image's alpha is below 128).
QByteArray makeIconDib(const QImage& image, int bpp);
struct IconEntry {
    QImage image;
    int bpp = 32;
    bool png = false;
};
// type 1 icon, 2 cursor (hotspot 0, 0).
QByteArray makeIco(const QList<IconEntry>& entries, int type = 1);

// PCX: bpp 8 with an Indexed8 image (256-colour palette at the end), 24 (three planes) any image,
// 1 and 4 (planar EGA: bpp 1, four planes) Indexed8 with at most 2 / 16 colours.
QByteArray makePcx(const QImage& image, int bpp);
// TGA: bpp 8 colour-mapped (Indexed8) or grey (Grayscale8), 24, 32 (with alpha); rle run-length.
QByteArray makeTga(const QImage& image, int bpp, bool rle = false, bool topDown = false);
// PNM: kind 1-6 (P1..P6); maxval for P2/P3/P5/P6 (above 255: two bytes per sample).
QByteArray makePnm(const QImage& image, int kind, int maxval = 255);
// SGI: channels 1 (grey), 3 or 4; rle run-length; bpc 1 or 2.
QByteArray makeSgi(const QImage& image, int channels, bool rle = false, int bpc = 1);

// The fallback reader's formats, byte by byte.
// PSD: raw (uncompressed) RGB.
QByteArray makePsd(const QImage& image);
// PIX: 24-bit runs of equal pixels (blue, green, red).
QByteArray makePix(const QImage& image);
// Dr. Halo CUT: 8-bit indices (of an Indexed8 image) in runs, each line ending in a zero count.
// With no palette file beside it, the index is the grey level.
QByteArray makeCut(const QImage& image);
// A placeable metafile of width x height units at 96 units an inch (so 72-dpi pixels are 3/4 of a
// unit) filling each rectangle with its colour, one record each.
struct WmfRect {
    QRect rect;
    QRgb colour;
};
QByteArray makeWmf(int width, int height, const QList<WmfRect>& rects);

// The picture written by ImageMagick's convert as `format` ("PSD", "PCD", ...); empty when convert
// is missing or fails.
QByteArray convertWithImageMagick(const QImage& image, const QString& format);
// What ImageMagick's convert itself decodes from `bytes` read as `format` (null when it fails): the
// reference for pictures whose format does not keep pixels exactly.
QImage decodeWithImageMagick(const QByteArray& bytes, const QString& format);

// Largest per-channel difference and the mean absolute difference of two pictures of one size
// (both compared as ARGB32; -1 when sizes differ).
struct PixelDiff {
    int max = -1;
    double mean = -1;
};
PixelDiff comparePixels(const QImage& a, const QImage& b);

} // namespace testsupport
