#pragma once
// Picture output: a QImage written as a picture file, the format following the file's extension.
//
// The writers: JPEG (libjpeg-turbo), GIF (giflib; a picture of at most 256 colours is kept exact,
// others go through giflib's quantiser), TIFF (libtiff), PNG (libpng; 8-bit pictures that are not
// interlaced filtered here and deflated by libdeflate), PCX, Windows BMP, Targa,
// the portable maps (.pxm by the picture's depth: P4 for black and white, P5 for grey, P6 else;
// .ppm P6; .pgm P5; .pbm P4 with black below half brightness) and JPEG 2000 as a JP2 file or a
// bare code stream (OpenJPEG). Pictures are written upright and untagged (no orientation, no
// metadata). Alpha is kept where the format holds it (PNG, TIFF, GIF as one transparent colour,
// BMP, Targa, PCX, JPEG 2000) and dropped elsewhere.
//
// A save goes through plat::AtomicFile: a failed save leaves the old file whole and no temporary
// behind. Nothing here touches widgets or keeps state, so any thread may encode and save.
#include "platform/imaging/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <optional>

namespace plat {

enum class SaveFormat { Jpeg, Gif, Tiff, Pcx, Png, Bmp, Tga, Pxm, Ppm, Pgm, Pbm, Jp2, J2k };

// JPEG writes the colour (or grey) without alpha at the JPEG quality; CCITT G4 writes black and
// white, a picture of more tones taken at half brightness as the bilevel map does.
enum class TiffCompression { None, Lzw, PackBits, Deflate, Jpeg, CcittG4 };

// What a writer may be told beyond the picture (the format-parameters dialog edits these).
struct SaveOptions {
    int jpegQuality = 80;          // 1 .. 100
    bool jpegProgressive = false;
    TiffCompression tiffCompression = TiffCompression::Lzw;
    bool gifInterlaced = false;
    int pngCompression = 6;        // zlib level 0 .. 9
    bool pngInterlaced = false;
    bool pcxCompressed = true;     // run-length coded lines
    bool bmp32 = false;            // 32 bits a pixel even without alpha (with alpha always)
    bool tgaCompressed = false;    // run-length coded
    // JPEG 2000 compression rate: the coded size as a share of the raw size (0.015 about 1.5 %);
    // 1.0 (or more) is lossless.
    double jpeg2000Rate = 1.0;
};

// The format of a file name's extension (case ignored), or none.
std::optional<SaveFormat> saveFormatForPath(QStringView path);
// "JPEG", "GIF", ... for messages.
QString saveFormatName(SaveFormat format);

// The file's bytes. Throws plat::FileError with the writer's reason.
QByteArray encodePicture(const QImage& image, SaveFormat format, const SaveOptions& options = {});
// The same, giving up the picture's memory as soon as the writer no longer needs it (when the
// caller held the only reference).
QByteArray encodePicture(QImage&& image, SaveFormat format, const SaveOptions& options = {});

class RegularFile;

// A picture file written as a JPEG while it is read, where the file's rows need nothing but the
// writer's own colour conversion (binary PGM and PPM of 8 bits): the picture is never held whole,
// so no bitmap is made, filled and read back, and the bytes are those encodePicture writes for
// the decoded picture. `taken` is false for any other file (decode it and use encodePicture);
// `readError` says why a file that is such a map could not be read (refused by the limits,
// truncated). Throws plat::FileError with the writer's reason.
struct StreamedJpeg {
    bool taken = false;
    QString readError;
    QByteArray bytes;
};
StreamedJpeg encodePictureFileAsJpeg(RegularFile& file, const SaveOptions& options, const DecodeOptions& decode = {});

// Encodes and saves atomically. Throws plat::FileError as "Cannot save file \"<path>\". <reason>"
// (an unknown extension, a writer's failure, the file system's).
void savePicture(const QImage& image, const QString& path, const SaveOptions& options = {});
// As savePicture, with the format given instead of taken from the name (a file without extension).
void savePictureAs(const QImage& image, const QString& path, SaveFormat format, const SaveOptions& options = {});

} // namespace plat
