#pragma once
// Picture input: what a file is, how large it is, and its pixels at a chosen scale.
//
// Every reader works on bytes in memory, so the same code serves files, downloads and fuzzing;
// the PNG reader also reads a file as it decodes it (decodePicture, readPictureHeader), never
// holding the whole file.
// Files are opened only when they are regular files (a FIFO, a device or a folder is refused at
// once, without blocking), and every reader checks the header's dimensions and its allocations
// against DecodeLimits before it touches memory, so a tiny file declaring 100,000 x 100,000
// pixels is refused, not allocated. No reader keeps state between calls: any thread may decode.
//
// Photoshop, Windows metafile, Photo CD, Dr. Halo and Alias/Wavefront PIX pictures go to the
// fallback reader (MagickReader.cpp): ImageMagick's coder for exactly that format, under a
// restrictive policy, one decode at a time, with the same size checks and a time limit.
//
// Results are QImages in one of these formats:
//   Format_Grayscale8   grey pictures without alpha (JPEG, PNG, PNM, SGI, TGA)
//   Format_RGB32        colour pictures without alpha
//   Format_ARGB32       pictures with alpha (not premultiplied; the fallback reader's too)
//   Format_ARGB32_Premultiplied   TIFF with alpha (libtiff delivers associated alpha)
//   Format_BGR888       JPEG when PixelLayout::Bgr24 is asked for (24-bit bitmaps)
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace plat {

enum class PictureFormat {
    Unknown, Jpeg, Png, Gif, Bmp, Ico, Cur, Tiff, Jp2, J2k, Pcx, Tga, Pnm, Sgi,
    // Read by the fallback reader.
    Psd, Wmf, Pcd, Cut, Pix,
};

// Short upper-case name for messages and logs ("JPEG", "PNG", ...).
QString pictureFormatName(PictureFormat format);

// The format named by a file's extension (".jpg", "TGA", with or without the dot), or Unknown.
PictureFormat pictureFormatForExtension(QStringView extension);

// The format by content: the first bytes of a file (64 are enough). TGA, PCD, CUT and PIX have
// no signature there (and a metafile only when it has the placeable header) and are found by
// extension.
PictureFormat detectPictureFormat(std::span<const uint8_t> head);

struct DecodeLimits {
    int64_t maxPixels = int64_t(1) << 28;        // decoded picture (after scaling): 268 MP
    int64_t maxSourcePixels = int64_t(1) << 30;  // header dimensions when a reduced decode is possible
    int64_t maxBytes = int64_t(1) << 30;         // one allocation or a decoder's working memory
    int64_t maxFileBytes = int64_t(1) << 30;     // files larger than this are not read
    // The fallback reader's work cannot be bounded from the header alone (a metafile's drawing, a
    // Photoshop file's layers): it stops with an error after this long.
    int64_t maxMilliseconds = 10000;
};

// One frame of an animation (GIF): its place on the canvas and timing.
struct FrameInfo {
    QRect rect;
    int delayMs = 0;
    int disposal = 0;          // 0 unspecified, 1 keep, 2 restore background, 3 restore previous
    int transparentIndex = -1;
};

struct PictureInfo {
    PictureFormat format = PictureFormat::Unknown;
    int width = 0;               // full size from the header (for ICO/CUR: of the chosen entry)
    int height = 0;
    int channels = 0;            // stored colour components (JPEG 1, 3 or 4; PNG 1-4; ...)
    int bitsPerSample = 8;
    int bitsPerPixel = 0;        // as stored (a 16-colour BMP 4, a true-colour JPEG 24)
    int pageCount = 1;           // TIFF directories, GIF frames, ICO/CUR entries
    bool hasAlpha = false;
    std::vector<FrameInfo> frames;  // GIF only: every frame's geometry, walked without decoding

    // What the header states beyond the size (the properties dialog shows them).
    int dpiX = 0;                // resolution in dots per inch; 0 when the file states none
    int dpiY = 0;
    QString colorSpace;          // JPEG: "RGB", "Gray", "YCbCr" (also for YCCK) or "CMYK"
    // JPEG: the COM and APPn segments but APP0 and APP14, in file order, each up to its first
    // zero byte. Filled by header reads only.
    std::vector<QByteArray> markers;
    QString gifVersion;          // "87a" or "89a"
    bool interlaced = false;     // GIF: the first frame is interlaced
    std::optional<QRgb> transparentColor;   // GIF: the first frame's transparent colour
    int compression = -1;        // BMP: the biCompression value; TIFF: the Compression tag
};

// The file type as the program names it: "JPEG Bitmap (JPG)", "TIFF Bitmap (TIF) LZW", ...;
// "Unknown" for a file no reader takes.
QString pictureDescription(const PictureInfo& info);

enum class PixelLayout {
    Auto,    // Grayscale8 / RGB32 / ARGB32 as the picture needs (see the list above)
    Gray8,   // JPEG only: always Grayscale8 (colour is converted by the library)
    Bgr24,   // JPEG only: always BGR888 (grey is expanded)
    GrayOrBgr24,  // JPEG only: Grayscale8 for one channel, BGR888 for three (the 8/24-bit bitmaps)
};

struct DecodeOptions {
    // When valid, the decoders that can decode reduced (JPEG by DCT scaling, JPEG 2000 by its
    // resolution levels) pick the smallest decode that still covers this size in both
    // dimensions. The result is not resampled further; callers fit it themselves.
    QSize targetSize;
    // Used when targetSize is not valid: 1, 2, 4 or 8 (JPEG scale 1/n, JPEG 2000 reduce by n);
    // other values mean 1.
    int scaleDenom = 1;
    // Faster, slightly less exact JPEG decode (integer fast DCT, no fancy upsampling): thumbnails.
    bool fast = false;
    int page = 0;                 // TIFF directory, GIF frame (composited), ICO/CUR entry
    PixelLayout layout = PixelLayout::Auto;
    // When content detection finds nothing, decode as the format of the file's extension.
    bool byExtension = true;
    DecodeLimits limits;
    // Called once the header is read, before pixels are decoded; returning false ends the
    // decode with the error "refused". Lets a caller look at the format, size or channels first.
    std::function<bool(const PictureInfo&)> accept;
};

struct Picture {
    QImage image;        // null when the decode failed
    PictureInfo info;
    QString error;       // why it failed; for a partial picture, what was wrong with the data
    bool partial = false;  // damaged data: image holds what could be decoded
    bool ok() const { return !image.isNull(); }
};

struct PictureHeader {
    PictureInfo info;
    QString error;
    bool ok() const { return error.isEmpty() && info.format != PictureFormat::Unknown; }
};

// Header only: format, size, channels, pages or frames. Reads the whole file only for formats
// whose header can lie anywhere in it (TIFF, GIF frames).
PictureHeader readPictureHeader(const QString& path, const DecodeOptions& options = {});
PictureHeader readPictureHeaderData(QByteArrayView data, const DecodeOptions& options = {},
                                    PictureFormat hint = PictureFormat::Unknown);

// Decodes a file or bytes in memory. `hint` is the format to use when content detection finds
// nothing (for files: the extension's, unless options.byExtension is off).
Picture decodePicture(const QString& path, const DecodeOptions& options = {});
Picture decodePictureData(QByteArrayView data, const DecodeOptions& options = {},
                          PictureFormat hint = PictureFormat::Unknown);

// Decodes one image block of an icon or cursor file (a PNG, or a DIB with its doubled height,
// colour table, XOR pixels and AND mask) into ARGB32. Null when the block is not a picture.
QImage decodeIconImage(QByteArrayView block, const DecodeLimits& limits = {});

} // namespace plat
