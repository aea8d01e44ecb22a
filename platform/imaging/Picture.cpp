/*
 * Identifies a picture by its content, names and describes formats, and hands the bytes to the
 * reader for that format. Content detection always runs first; the caller's hint, usually the file
 * extension's format, is used only when the first 64 bytes match no signature. In-memory input
 * goes through run. Files go through runOpenFile, which reads a small head first, decodes PNG and
 * some PNM files straight from the open file, and otherwise reads the whole file and calls run.
 * Every successful dispatch ends in finish, which stamps the dispatched format and turns a silent
 * null image into an error. The public header functions then reduce the Picture to a
 * PictureHeader.
 */
#include "platform/imaging/Picture.h"

#include "platform/imaging/PictureFile.h"
#include "platform/imaging/ReaderSupport.h"

#include <QFileInfo>

#include <cstring>

namespace plat {

using detail::Bytes;

// Unknown, and any value outside the listed enumerators, falls through to "unknown".
QString pictureFormatName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return QStringLiteral("JPEG");
    case PictureFormat::Png: return QStringLiteral("PNG");
    case PictureFormat::Gif: return QStringLiteral("GIF");
    case PictureFormat::Bmp: return QStringLiteral("BMP");
    case PictureFormat::Ico: return QStringLiteral("ICO");
    case PictureFormat::Cur: return QStringLiteral("CUR");
    case PictureFormat::Tiff: return QStringLiteral("TIFF");
    case PictureFormat::Jp2: return QStringLiteral("JP2");
    case PictureFormat::J2k: return QStringLiteral("J2K");
    case PictureFormat::Pcx: return QStringLiteral("PCX");
    case PictureFormat::Tga: return QStringLiteral("TGA");
    case PictureFormat::Pnm: return QStringLiteral("PNM");
    case PictureFormat::Sgi: return QStringLiteral("SGI");
    case PictureFormat::Psd: return QStringLiteral("PSD");
    case PictureFormat::Wmf: return QStringLiteral("WMF");
    case PictureFormat::Pcd: return QStringLiteral("PCD");
    case PictureFormat::Cut: return QStringLiteral("CUT");
    case PictureFormat::Pix: return QStringLiteral("PIX");
    case PictureFormat::Unknown: break;
    }
    return QStringLiteral("unknown");
}

namespace {

// Codes 6 and 7 both name JPEG, and 8 and 32946 both name Deflate. Other non-negative codes read
// like "compression 34712". A negative value, which matches the -1 default of
// PictureInfo::compression, gives an empty string.
QString tiffCompressionName(int compression)
{
    switch (compression) {
    case 1: return QStringLiteral("uncompressed");
    case 2: return QStringLiteral("CCITT 1D");
    case 3: return QStringLiteral("CCITT Group 3");
    case 4: return QStringLiteral("CCITT Group 4");
    case 5: return QStringLiteral("LZW");
    case 6:
    case 7: return QStringLiteral("JPEG");
    case 8:
    case 32946: return QStringLiteral("Deflate");
    case 32773: return QStringLiteral("PackBits");
    default: return compression < 0 ? QString() : QStringLiteral("compression %1").arg(compression);
    }
}

} // namespace

QString pictureDescription(const PictureInfo& info)
{
    switch (info.format) {
    case PictureFormat::Jpeg: return QStringLiteral("JPEG Bitmap (JPG)");
    case PictureFormat::Png: return QStringLiteral("Portable Network Graphics (PNG)");
    case PictureFormat::Gif: return QStringLiteral("CompuServe Bitmap (GIF)");
    case PictureFormat::Bmp: return QStringLiteral("Windows Bitmap (BMP)");
    case PictureFormat::Ico: return QStringLiteral("Windows Icon (ICO)");
    case PictureFormat::Cur: return QStringLiteral("Windows Cursor (CUR)");
    // An empty compression name leaves the plain description; code 5, for example, gives "TIFF
    // Bitmap (TIF) LZW".
    case PictureFormat::Tiff: {
        const QString compression = tiffCompressionName(info.compression);
        return compression.isEmpty() ? QStringLiteral("TIFF Bitmap (TIF)")
                                     : QStringLiteral("TIFF Bitmap (TIF) ") + compression;
    }
    case PictureFormat::Jp2: return QStringLiteral("JPEG2000 (JP2)");
    case PictureFormat::J2k: return QStringLiteral("JPEG2000 Code Stream (J2K)");
    case PictureFormat::Pcx: return QStringLiteral("PaintBrush (PCX)");
    case PictureFormat::Tga: return QStringLiteral("Targa Bitmap (TGA)");
    // Three or more channels means PPM; otherwise 1 bit per sample means PBM and anything else
    // PGM.
    case PictureFormat::Pnm:
        if (info.channels >= 3)
            return QStringLiteral("Portable PixMap (PPM)");
        return info.bitsPerSample == 1 ? QStringLiteral("Portable Bitmap (PBM)") : QStringLiteral("Portable GreyMap (PGM)");
    case PictureFormat::Sgi: return QStringLiteral("SGI Bitmap (SGI)");
    case PictureFormat::Psd: return QStringLiteral("Photoshop Bitmap (PSD)");
    case PictureFormat::Wmf: return QStringLiteral("Windows Metafile (WMF)");
    case PictureFormat::Pcd: return QStringLiteral("Kodak Photo CD (PCD)");
    case PictureFormat::Cut: return QStringLiteral("Dr. Halo (CUT)");
    case PictureFormat::Pix: return QStringLiteral("Alias/Wavefront (PIX)");
    case PictureFormat::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

// One leading dot is stripped and the rest lower-cased, so ".TIF" becomes "tif" and maps to Tiff,
// while "..jpg" leaves ".jpg" and gives Unknown. The search is linear, and the first matching
// entry wins.
PictureFormat pictureFormatForExtension(QStringView extension)
{
    if (extension.startsWith(u'.'))
        extension = extension.mid(1);
    const QString e = extension.toString().toLower();
    struct Entry {
        const char* ext;
        PictureFormat format;
    };
    static const Entry table[] = {
        {"jpg", PictureFormat::Jpeg}, {"jpeg", PictureFormat::Jpeg}, {"jpe", PictureFormat::Jpeg},
        {"jfif", PictureFormat::Jpeg}, {"jif", PictureFormat::Jpeg}, {"png", PictureFormat::Png},
        {"gif", PictureFormat::Gif}, {"bmp", PictureFormat::Bmp}, {"dib", PictureFormat::Bmp},
        {"rle", PictureFormat::Bmp}, {"ico", PictureFormat::Ico}, {"cur", PictureFormat::Cur},
        {"tif", PictureFormat::Tiff}, {"tiff", PictureFormat::Tiff}, {"fax", PictureFormat::Tiff},
        {"jp2", PictureFormat::Jp2}, {"j2k", PictureFormat::J2k}, {"jpc", PictureFormat::J2k},
        {"j2c", PictureFormat::J2k}, {"pcx", PictureFormat::Pcx}, {"pcc", PictureFormat::Pcx},
        {"tga", PictureFormat::Tga}, {"vst", PictureFormat::Tga}, {"icb", PictureFormat::Tga},
        {"vda", PictureFormat::Tga}, {"win", PictureFormat::Tga}, {"pbm", PictureFormat::Pnm},
        {"pgm", PictureFormat::Pnm}, {"ppm", PictureFormat::Pnm}, {"pnm", PictureFormat::Pnm},
        {"sgi", PictureFormat::Sgi}, {"rgb", PictureFormat::Sgi}, {"rgba", PictureFormat::Sgi},
        {"bw", PictureFormat::Sgi}, {"psd", PictureFormat::Psd}, {"pdd", PictureFormat::Psd},
        {"wmf", PictureFormat::Wmf}, {"pcd", PictureFormat::Pcd}, {"cut", PictureFormat::Cut},
        {"pix", PictureFormat::Pix},
    };
    for (const Entry& entry : table)
        if (e == QLatin1String(entry.ext))
            return entry.format;
    return PictureFormat::Unknown;
}

// The first matching check wins, and every check tests the length first, so an empty span gives
// Unknown. The PCX test requires the RLE encoding byte, so raw PCX files are reached only through
// the hint.
PictureFormat detectPictureFormat(std::span<const uint8_t> h)
{
    // False when the head is shorter than the signature, so a truncated head never matches.
    auto starts = [&](std::initializer_list<uint8_t> sig) {
        return h.size() >= sig.size() && std::equal(sig.begin(), sig.end(), h.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF}))
        return PictureFormat::Jpeg;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return PictureFormat::Png;
    if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'}))
        return PictureFormat::Gif;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) || starts({'M', 'M', 0, 43}))
        return PictureFormat::Tiff;
    if (starts({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return PictureFormat::Jp2;
    if (starts({0xFF, 0x4F, 0xFF, 0x51}))
        return PictureFormat::J2k;
    if (starts({'B', 'M'}) && h.size() >= 18)
        return PictureFormat::Bmp;
    // ICO and CUR share a layout: two zero bytes, type 1 (icon) or 2 (cursor), a zero byte, and a
    // non-zero little-endian image count.
    if (h.size() >= 6 && h[0] == 0 && h[1] == 0 && (h[2] == 1 || h[2] == 2) && h[3] == 0 && (h[4] | h[5]) != 0)
        return h[2] == 1 ? PictureFormat::Ico : PictureFormat::Cur;
    if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6'
        && (h[2] == ' ' || h[2] == '\t' || h[2] == '\n' || h[2] == '\r' || h[2] == '#'))
        return PictureFormat::Pnm;
    // SGI: magic 0x01DA, a storage byte of 0 or 1, and 1 or 2 bytes per channel.
    if (h.size() >= 4 && h[0] == 0x01 && h[1] == 0xDA && h[2] <= 1 && (h[3] == 1 || h[3] == 2))
        return PictureFormat::Sgi;
    if (h.size() >= 4 && h[0] == 0x0A && h[1] <= 5 && h[1] != 1 && h[2] == 1
        && (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
        return PictureFormat::Pcx;
    // Photoshop (version 1) and Photoshop large-document (version 2) files.
    if (starts({'8', 'B', 'P', 'S', 0}) && h.size() >= 6 && (h[5] == 1 || h[5] == 2))
        return PictureFormat::Psd;
    // A metafile with the placeable header (its key 0x9AC6CDD7, little-endian).
    if (starts({0xD7, 0xCD, 0xC6, 0x9A}))
        return PictureFormat::Wmf;
    return PictureFormat::Unknown;
}

namespace {

// Returns nullptr only for Unknown, which run and runOpenFile report as "unknown picture format".
// ICO and CUR share one reader, as do JP2 and J2K, and the fallback formats each get their own
// readByMagick instantiation.
detail::Reader readerFor(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return detail::readJpeg;
    case PictureFormat::Png: return detail::readPng;
    case PictureFormat::Gif: return detail::readGif;
    case PictureFormat::Bmp: return detail::readBmp;
    case PictureFormat::Ico:
    case PictureFormat::Cur: return detail::readIco;
    case PictureFormat::Tiff: return detail::readTiff;
    case PictureFormat::Jp2:
    case PictureFormat::J2k: return detail::readJpeg2000;
    case PictureFormat::Pcx: return detail::readPcx;
    case PictureFormat::Tga: return detail::readTga;
    case PictureFormat::Pnm: return detail::readPnm;
    case PictureFormat::Sgi: return detail::readSgi;
    case PictureFormat::Psd: return detail::readByMagick<PictureFormat::Psd>;
    case PictureFormat::Wmf: return detail::readByMagick<PictureFormat::Wmf>;
    case PictureFormat::Pcd: return detail::readByMagick<PictureFormat::Pcd>;
    case PictureFormat::Cut: return detail::readByMagick<PictureFormat::Cut>;
    case PictureFormat::Pix: return detail::readByMagick<PictureFormat::Pix>;
    case PictureFormat::Unknown: break;
    }
    return nullptr;
}

Bytes bytesOf(QByteArrayView data)
{
    return Bytes(reinterpret_cast<const uint8_t*>(data.data()), size_t(data.size()));
}

// The format is overwritten with the one that was dispatched. A full decode that returned neither
// an image nor an error gets "no picture decoded"; header reads normally return a null image, so
// they are left alone.
Picture finish(Picture p, PictureFormat format, bool infoOnly)
{
    p.info.format = format;
    if (!infoOnly && p.image.isNull() && p.error.isEmpty())
        p.error = QStringLiteral("no picture decoded");
    return p;
}

// Detection looks at no more than the first 64 bytes, and the hint applies only when that finds
// nothing. Empty input is refused after detection, which on zero bytes yields Unknown anyway.
Picture run(QByteArrayView data, const DecodeOptions& options, PictureFormat hint, bool infoOnly)
{
    const Bytes bytes = bytesOf(data);
    PictureFormat format = detectPictureFormat(bytes.first(std::min<size_t>(bytes.size(), 64)));
    if (format == PictureFormat::Unknown)
        format = hint;
    if (bytes.empty()) {
        Picture p;
        p.error = QStringLiteral("empty file");
        return p;
    }
    const detail::Reader reader = readerFor(format);
    if (!reader) {
        Picture p;
        p.error = QStringLiteral("unknown picture format");
        return p;
    }
    return finish(reader(bytes, options, infoOnly), format, infoOnly);
}

Picture runOpenFile(RegularFile& file, const DecodeOptions& options, PictureFormat hint, bool infoOnly)
{
    Picture p;
    if (!file.isOpen()) {
        p.error = file.error();
        return p;
    }
    // Look at the first bytes before reading the whole file: a video or an archive that happens
    // to be in a picture folder costs one small read.
    uint8_t head[64];
    // A 64-byte peek is enough for every signature detectPictureFormat checks.
    const int64_t got = file.readAt(0, head, sizeof head);
    if (got < 0) {
        p.error = QStringLiteral("read error");
        return p;
    }
    if (got == 0) {
        p.error = QStringLiteral("empty file");
        return p;
    }
    const PictureFormat detected = detectPictureFormat(Bytes(head, size_t(got)));
    // Refuses before any large read when neither the content nor the hint has a reader.
    if (detected == PictureFormat::Unknown && readerFor(hint) == nullptr) {
        p.error = QStringLiteral("unknown picture format");
        return p;
    }
    // The size limit is checked here because the streaming PNG path skips the bounded readAll
    // below.
    if (detected == PictureFormat::Png) {
        // Read as it is decoded: a copy of the whole file costs more than the decode's own work.
        if (file.size() > options.limits.maxFileBytes) {
            p.error = QStringLiteral("file too large (%1 bytes)").arg(file.size());
            return p;
        }
        return finish(detail::readPngFile(file, options, infoOnly), PictureFormat::Png, infoOnly);
    }
    // Only files within maxFileBytes are streamed. When readPnmFile returns nothing, the file is
    // read whole below and decoded through run.
    if (detected == PictureFormat::Pnm && file.size() <= options.limits.maxFileBytes) {
        // Binary maps are read as they are expanded, like PNG.
        if (std::optional<Picture> read = detail::readPnmFile(file, options, infoOnly))
            return finish(std::move(*read), PictureFormat::Pnm, infoOnly);
    }
    QByteArray data;
    if (!file.readAll(data, options.limits.maxFileBytes)) {
        p.error = file.error();
        return p;
    }
    // run detects the format again from the full data, with the same hint as a fallback.
    return run(data, options, hint, infoOnly);
}

Picture runFile(const QString& path, const DecodeOptions& options, bool infoOnly)
{
    RegularFile file(path);
    PictureFormat hint = PictureFormat::Unknown;
    // QFileInfo::suffix is the text after the last dot, so "scan.tar.pcx" gives "pcx". With
    // byExtension off the hint stays Unknown, and only content decides.
    if (options.byExtension)
        hint = pictureFormatForExtension(QFileInfo(path).suffix());
    return runOpenFile(file, options, hint, infoOnly);
}

// Drops the image and keeps the info and error. A result with no error but an Unknown format gets
// an error, so PictureHeader::ok holds only for a recognised format.
PictureHeader toHeader(Picture p)
{
    PictureHeader h;
    h.info = std::move(p.info);
    h.error = std::move(p.error);
    if (h.error.isEmpty() && h.info.format == PictureFormat::Unknown)
        h.error = QStringLiteral("unknown picture format");
    return h;
}

} // namespace

PictureHeader readPictureHeader(const QString& path, const DecodeOptions& options)
{
    return toHeader(runFile(path, options, true));
}

PictureHeader readPictureHeaderData(QByteArrayView data, const DecodeOptions& options, PictureFormat hint)
{
    return toHeader(run(data, options, hint, true));
}

Picture decodePicture(const QString& path, const DecodeOptions& options)
{
    return runFile(path, options, false);
}

Picture decodePictureFile(RegularFile& file, const DecodeOptions& options, PictureFormat hint)
{
    return runOpenFile(file, options, hint, false);
}

Picture decodePictureData(QByteArrayView data, const DecodeOptions& options, PictureFormat hint)
{
    return run(data, options, hint, false);
}

// A PNG block is decoded with default options apart from the limits, and converted to ARGB32 if it
// comes back in another format. Every other block is treated as a DIB; a block that decodes to
// nothing gives a null image.
QImage decodeIconImage(QByteArrayView block, const DecodeLimits& limits)
{
    const Bytes bytes = bytesOf(block);
    if (detectPictureFormat(bytes.first(std::min<size_t>(bytes.size(), 64))) == PictureFormat::Png) {
        DecodeOptions options;
        options.limits = limits;
        QImage image = detail::readPng(bytes, options, false).image;
        if (!image.isNull() && image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        return image;
    }
    return detail::readDib(bytes, limits, true, false).image;
}

} // namespace plat
