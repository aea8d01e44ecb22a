/*
 * Builds test pictures and encodes them into many file formats. Some encodings use the formats'
 * reference libraries (libjpeg, libpng, giflib, libtiff, OpenJPEG, libexif). Others assemble
 * header and pixel bytes by hand (BMP, ICO, PCX, TGA, PNM, SGI, PSD, PIX, CUT, WMF), and a few run
 * ImageMagick's convert. Most encoders first turn the source into 32-bit ARGB with argb() so
 * pixels can be read as QRgb words, while the indexed writers read one index byte per pixel
 * straight from the scanlines. makePngOf also returns the picture a correct decoder should give,
 * and comparePixels measures how far two pictures differ.
 */
#include "tests/support/PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

namespace testsupport {

namespace {

// Writes the low byte first and keeps only the low 16 bits of v, so -1 is written as FF FF.
void put16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
// Writes the low half first, each half little-endian, so 0x11223344 becomes 44 33 22 11.
void put32(QByteArray& b, uint32_t v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}
// Writes the high byte first; the SGI, PSD and PIX writers use it.
void put16be(QByteArray& b, int v)
{
    b.append(char((v >> 8) & 0xFF));
    b.append(char(v & 0xFF));
}
// Writes the high half first, so 0x11223344 becomes 11 22 33 44.
void put32be(QByteArray& b, uint32_t v)
{
    put16be(b, int(v >> 16));
    put16be(b, int(v & 0xFFFF));
}

// Gives every hand-written encoder one layout: each scanline reads as QRgb words, with alpha 255
// where the source had none.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

} // namespace

// Builds a smooth picture: red rises from left to right, green from top to bottom, and blue
// follows a sine of both, so neighbouring pixels differ and a lossy or mis-ordered decode shows.
// When asked for, alpha rises from 0 in the left column to 255 in the right one.
QImage makeTestImage(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // max(1, …) avoids a division by zero for a picture one pixel wide or high, where fx
            // or fy stays 0. For width 5, x = 4 gives fx = 1 and r = 220.
            const double fx = double(x) / std::max(1, width - 1), fy = double(y) / std::max(1, height - 1);
            const int r = int(40 + 180 * fx);
            const int g = int(30 + 190 * fy);
            // Because sin stays within ±1, blue stays between 28 and 228.
            const int b = int(128 + 100 * std::sin(3.0 * (fx + fy)));
            const int a = alpha ? int(255 * fx) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

// Reuses the same pattern, reduced to 8-bit grey by Qt's conversion.
QImage makeGrayImage(int width, int height)
{
    return makeTestImage(width, height).convertToFormat(QImage::Format_Grayscale8);
}

// Builds a colour table of `colours` entries from fixed multipliers and fills the pixels with
// indices that change every 3 columns and every 2 rows. colours must be at least 1 because of the
// modulo, and at most 256 to fit an 8-bit index.
QImage makeIndexedImage(int width, int height, int colours)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colours; ++i)
        table.append(qRgb((i * 67) % 256, (i * 131 + 40) % 256, (255 - i * 29) % 256));
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(((x / 3) + (y / 2) * 5) % colours);
    return image;
}

// ---- JPEG ----------------------------------------------------------------------------------

namespace {
// pub must come first, so that the err pointer libjpeg hands back can be cast to the whole struct
// to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
// Instead of returning to libjpeg, this jumps back to makeJpeg's setjmp, which cleans up and
// throws.
[[noreturn]] void jpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
} // namespace

namespace {

// An EXIF block ("Exif\0\0" and its TIFF structure) holding only the Orientation tag.
QByteArray exifWithOrientation(int orientation)
{
    // Intel (little-endian) byte order is set on the data and used again when the orientation
    // short is written.
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    // The content now holds its own reference, so dropping this one leaves the entry alive until
    // the data is released.
    exif_entry_unref(entry);
    unsigned char* buffer = nullptr;
    unsigned int length = 0;
    // The saved block is copied into the QByteArray before its buffer is freed.
    exif_data_save_data(data, &buffer, &length);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(length));
    std::free(buffer);
    exif_data_unref(data);
    return out;
}

} // namespace

// Encodes with libjpeg into memory. spec.colour picks 1 (grey), 4 (CMYK) or 3 (RGB) components.
// Any libjpeg error jumps to the setjmp block, which destroys the compressor, frees the memory
// buffer and throws.
QByteArray makeJpeg(const QImage& source, const JpegSpec& spec)
{
    const QImage image = argb(source);
    jpeg_compress_struct c {};
    JpegError err {};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegFail;
    // These are declared before setjmp and filled by jpeg_mem_dest, so the error path can free
    // whatever buffer was already allocated.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        free(out);
        throw std::runtime_error("makeJpeg failed");
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    const int comps = spec.colour == JpegColour::Gray ? 1 : spec.colour == JpegColour::Cmyk ? 4 : 3;
    c.input_components = comps;
    c.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 4 ? JCS_CMYK : JCS_RGB;
    // jpeg_set_defaults must follow in_color_space and input_components, because it chooses the
    // stored colour space from them; the settings after it then override the defaults.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (comps == 4) {
        // Adobe's files are YCCK with its marker; plain CMYK has no transform and no marker.
        jpeg_set_colorspace(&c, spec.adobeCmyk ? JCS_YCCK : JCS_CMYK);
        c.write_Adobe_marker = spec.adobeCmyk;
    }
    // Replaces the default sequential scans with libjpeg's simple progressive script.
    if (spec.progressive)
        jpeg_simple_progression(&c);
    // Only the Jfif marker writes the JFIF APP0; with Exif the APP1 block written below comes
    // first instead.
    c.write_JFIF_header = spec.marker == JpegMarker::Jfif;
    // A density_unit of 1 means dots per inch. These fields live in the JFIF header, so without
    // that header the dpi is not stored.
    if (spec.dpi > 0) {
        c.density_unit = 1;
        c.X_density = c.Y_density = UINT16(spec.dpi);
    }
    // Markers must be written after jpeg_start_compress and before the first scanline, so they
    // land ahead of the image data.
    jpeg_start_compress(&c, TRUE);
    // With an orientation, libexif builds a real block holding the Orientation tag; without one, a
    // fixed minimal EXIF block is written.
    if (spec.marker == JpegMarker::Exif && spec.orientation > 0) {
        const QByteArray exif = exifWithOrientation(spec.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()), unsigned(exif.size()));
    } else if (spec.marker == JpegMarker::Exif) {
        static const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // One row buffer, width × components bytes, is reused for every scanline.
    std::vector<unsigned char> row(size_t(image.width()) * size_t(comps));
    while (c.next_scanline < c.image_height) {
        // jpeg_write_scanlines advances next_scanline, so rows go in from top to bottom, one per
        // call.
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(int(c.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = in[x];
            unsigned char* o = row.data() + size_t(x) * size_t(comps);
            if (comps == 1) {
                // Uses Qt's weighted grey; pure red (255, 0, 0) gives 87.
                o[0] = uchar(qGray(p));
            } else if (comps == 3) {
                o[0] = uchar(qRed(p));
                o[1] = uchar(qGreen(p));
                o[2] = uchar(qBlue(p));
            } else {
                // No black ink; Adobe files store ink inverted (255 = none).
                const bool inv = spec.adobeCmyk;
                // A red pixel becomes C0 M255 Y255 K0 in plain CMYK, and 255, 0, 0, 255 in Adobe's
                // inverted form.
                o[0] = uchar(inv ? qRed(p) : 255 - qRed(p));
                o[1] = uchar(inv ? qGreen(p) : 255 - qGreen(p));
                o[2] = uchar(inv ? qBlue(p) : 255 - qBlue(p));
                o[3] = uchar(inv ? 255 : 0);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied out before the compressor is destroyed and the memory buffer freed.
    QByteArray result(reinterpret_cast<const char*>(out), qsizetype(size));
    jpeg_destroy_compress(&c);
    free(out);
    return result;
}

// ---- PNG -----------------------------------------------------------------------------------

QByteArray makePng(const QImage& image)
{
    // Uses Qt's own PNG writer into memory and throws when Qt cannot write the image.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw std::runtime_error("makePng failed");
    return bytes;
}

namespace {
// The I/O pointer is the QByteArray that writePng passes to png_set_write_fn, so every chunk is
// appended to it.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
// Does nothing, since a memory buffer has nothing to flush.
void pngFlush(png_structp) {}

// libpng's writer, apart from the code that makes the samples: nothing here changes after setjmp.
bool writePng(QByteArray& out, const PngSpec& spec, std::vector<png_color>& palette, std::vector<png_byte>& paletteAlpha,
              png_color_16* colour, std::vector<png_bytep>& rows)
{
    // No error callbacks are given, so libpng's errors longjmp to the png_jmpbuf set below; every
    // failure then destroys both structs and returns false.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.bitDepth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette vector is non-empty only for colour type 3, so only palette images get a PLTE
    // chunk.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // tRNS carries either one alpha per leading palette entry (later entries stay opaque) or a
    // single key colour for grey and RGB; the key is passed only when keyed.
    if (!paletteAlpha.empty())
        png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
    else if (colour)
        png_set_tRNS(png, info, nullptr, 0, colour);
    // spec.filters is handed to libpng as the set of row filters the writer may choose from.
    png_set_filter(png, 0, spec.filters);
    // A smaller compression buffer makes libpng emit the image data as more, smaller IDAT chunks.
    if (spec.idatBytes > 0)
        png_set_compression_buffer_size(png, size_t(spec.idatBytes));
    png_write_info(png, info);
    // No transforms are set, so the rows must already be in stored form: packed low-bit samples,
    // or big-endian 16-bit ones.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

// Draws random samples for any colour type and bit depth, writes them with libpng exactly as
// stored, and records in result.expected the ARGB picture a correct decoder gives. The generator's
// seed comes from the type, depth and filters, so one spec yields the same bytes on every run.
PngPicture makePngOf(const PngSpec& spec)
{
    // Sets channels per PNG colour type: grey (0) and palette (3) have 1, grey+alpha (4) has 2,
    // RGB (2) has 3, and anything else is treated as RGBA with 4.
    const int channels = spec.colorType == 0 || spec.colorType == 3 ? 1 : spec.colorType == 4 ? 2 : spec.colorType == 2 ? 3 : 4;
    // Gives the largest sample value: 15 at depth 4, 65535 at depth 16.
    const int max = (1 << spec.bitDepth) - 1;
    uint32_t seed = 0x2545F491u ^ uint32_t(spec.colorType * 131 + spec.bitDepth * 17 + spec.filters);
    // A xorshift generator with shifts 13, 17 and 5.
    const auto random = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // Makes the palette as large as the depth allows, except at depth 8, where it holds 200
    // entries. Samples are drawn modulo paletteSize below, so every index stays within the
    // palette.
    const int paletteSize = spec.bitDepth == 8 ? 200 : 1 << spec.bitDepth;
    std::vector<png_color> palette(size_t(spec.colorType == 3 ? paletteSize : 0));
    for (png_color& c : palette)
        c = {png_byte(random()), png_byte(random()), png_byte(random())};
    // Only the first half of the palette gets alpha values; the expected picture below treats the
    // rest as opaque.
    std::vector<png_byte> paletteAlpha(spec.transparency && spec.colorType == 3 ? palette.size() / 2 : 0);
    for (png_byte& a : paletteAlpha)
        a = png_byte(random());
    // The transparent colour: also every seventh pixel's, so it is met.
    std::vector<int> key(3);
    // The key is drawn even when unused, so for grey and RGB types the samples are the same with
    // and without transparency.
    for (int& k : key)
        k = int(random() & uint32_t(max));
    // Key-colour transparency applies only to grey and RGB; types 4 and 6 carry alpha, and type 3
    // uses palette alpha.
    const bool keyed = spec.transparency && (spec.colorType == 0 || spec.colorType == 2);

    // Samples, as stored: big-endian 16-bit, or packed low-bit ones, high bits first.
    const int rowBytes = (spec.width * channels * spec.bitDepth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(size_t(spec.height), std::vector<png_byte>(size_t(rowBytes)));
    PngPicture result;
    result.expected = QImage(spec.width, spec.height, QImage::Format_ARGB32);
    // Rounds to the nearest 8-bit value: at depth 2 (max 3), v = 1 gives (255 + 1) / 3 = 85.
    const auto to8 = [&](int v) { return (v * 255 + max / 2) / max; };
    for (int y = 0; y < spec.height; ++y) {
        png_byte* row = rows[size_t(y)].data();
        for (int x = 0; x < spec.width; ++x) {
            int sample[4];
            // Pixels with (x + y) % 7 == 0, pixel (0,0) among them, take the key colour.
            const bool keyPixel = keyed && (x + y) % 7 == 0;
            for (int c = 0; c < channels; ++c) {
                // The random draw still happens for key pixels, keeping the sequence aligned with
                // the unkeyed case.
                sample[c] = int(random() % uint32_t(spec.colorType == 3 ? paletteSize : max + 1));
                if (keyPixel && c < 3)
                    sample[c] = key[size_t(c)];
                // Gives the sample's bit offset in the row. At depth 2, grey pixel x = 1 sits at
                // bit 2, so the shift below is 8 - 2 - 2 = 4.
                const int bit = (x * channels + c) * spec.bitDepth;
                if (spec.bitDepth == 16) {
                    // 16-bit samples are stored big-endian, high byte first.
                    row[bit / 8] = png_byte(sample[c] >> 8);
                    row[bit / 8 + 1] = png_byte(sample[c]);
                } else {
                    // ORs into a zero-filled row; each bit is written once, so no clearing is
                    // needed.
                    row[bit / 8] = png_byte(row[bit / 8] | sample[c] << (8 - spec.bitDepth - bit % 8));
                }
            }
            QRgb pixel;
            switch (spec.colorType) {
            case 0: {
                const int g = to8(sample[0]);
                // Any grey sample equal to the key is transparent, including random ones that
                // happen to match, just as a decoder would treat them.
                pixel = qRgba(g, g, g, keyed && sample[0] == key[0] ? 0 : 255);
                break;
            }
            case 2:
                pixel = qRgba(to8(sample[0]), to8(sample[1]), to8(sample[2]),
                              keyed && sample[0] == key[0] && sample[1] == key[1] && sample[2] == key[2] ? 0 : 255);
                break;
            case 3: {
                const png_color& c = palette[size_t(sample[0])];
                // Indices past the end of paletteAlpha stay fully opaque.
                pixel = qRgba(c.red, c.green, c.blue, size_t(sample[0]) < paletteAlpha.size() ? paletteAlpha[size_t(sample[0])] : 255);
                break;
            }
            case 4: pixel = qRgba(to8(sample[0]), to8(sample[0]), to8(sample[0]), to8(sample[1])); break;
            default: pixel = qRgba(to8(sample[0]), to8(sample[1]), to8(sample[2]), to8(sample[3])); break;
            }
            result.expected.setPixel(x, y, pixel);
        }
    }

    // One struct carries the key for both uses: gray from key[0], and red, green and blue from all
    // three; libpng reads only the fields the colour type uses.
    png_color_16 colour {};
    colour.gray = png_uint_16(key[0]);
    colour.red = png_uint_16(key[0]);
    colour.green = png_uint_16(key[1]);
    colour.blue = png_uint_16(key[2]);
    // libpng takes an array of row pointers; the rows they point into stay alive until writePng
    // returns.
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    if (!writePng(result.bytes, spec, palette, paletteAlpha, keyed ? &colour : nullptr, pointers))
        throw std::runtime_error("makePngOf failed");
    return result;
}

// ---- GIF -----------------------------------------------------------------------------------

namespace {
// UserData is the QByteArray given to EGifOpen; returning length tells giflib every byte was
// taken.
int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}
// GIF colour tables have power-of-two sizes starting at 2, so count doubles until it covers the
// image's colours (5 colours give 8). Unused entries stay black. The colours come from the image's
// colour table, so the image should be indexed.
ColorMapObject* colourMap(const QImage& image)
{
    int count = 2;
    while (count < image.colorCount())
        count *= 2;
    std::vector<GifColorType> colours(static_cast<size_t>(count));
    for (int i = 0; i < image.colorCount(); ++i) {
        const QRgb c = image.color(i);
        colours[size_t(i)] = {GifByteType(qRed(c)), GifByteType(qGreen(c)), GifByteType(qBlue(c))};
    }
    // The callers free the returned map right after the descriptor call that takes it.
    return GifMakeMapObject(count, colours.data());
}
} // namespace

// Writes a GIF through giflib. The first frame's colours become the global table, so frames must
// not be empty. Each frame then gets a graphics control extension (disposal, delay in hundredths
// of a second, transparent index) and an image descriptor with its own local table. Frames must be
// 8-bit indexed images.
QByteArray makeGif(int screenWidth, int screenHeight, const QList<GifFrame>& frames, bool interlace)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, gifWrite, &error);
    if (!gif)
        throw std::runtime_error("makeGif open failed");
    // true selects the GIF89 version, which the graphics control extensions belong to.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = colourMap(frames.first().image);
    // Passes 8 as the colour resolution and 0 as the background index.
    EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global);
    GifFreeMapObject(global);
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb {};
        gcb.DisposalMode = f.disposal;
        gcb.DelayTime = f.delayCs;
        gcb.TransparentColor = f.transparentIndex;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        ColorMapObject* local = colourMap(f.image);
        EGifPutImageDesc(gif, f.offset.x(), f.offset.y(), f.image.width(), f.image.height(), interlace, local);
        GifFreeMapObject(local);
        const int h = f.image.height();
        std::vector<int> order;
        // With interlacing, lines go in pass order: every 8th from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1. For h = 10 that is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        if (interlace) {
            for (int start : {0, 4, 2, 1})
                for (int y = start; y < h; y += (start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2))
                    order.push_back(y);
        } else {
            for (int y = 0; y < h; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            // Copies the row's index bytes into a buffer of its own, because EGifPutLine takes a
            // writable pointer.
            std::vector<GifPixelType> line(f.image.constScanLine(y), f.image.constScanLine(y) + f.image.width());
            EGifPutLine(gif, line.data(), f.image.width());
        }
    }
    // Closing writes the trailer and frees the handle; bytes is complete only after this call.
    EGifCloseFile(gif, &error);
    return bytes;
}

// ---- TIFF ----------------------------------------------------------------------------------

QByteArray makeTiff(const QList<QImage>& pages, const TiffSpec& spec)
{
    // libtiff writes to a path, so the file is made in a temporary directory and read back; the
    // directory goes away when dir leaves scope.
    QTemporaryDir dir;
    const QString path = dir.filePath("f.tif");
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        throw std::runtime_error("makeTiff open failed");
    // Writes each page as one directory: fields first, then pixels, then TIFFWriteDirectory, which
    // starts the next one.
    for (const QImage& page : pages) {
        const QImage image = argb(page);
        // Alpha is judged on the source page, because the ARGB copy always has an alpha channel.
        const bool alpha = page.hasAlphaChannel();
        const int spp = alpha ? 4 : 3;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
        if (spec.tileSide > 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(spec.tileSide));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(spec.tileSide));
        } else {
            // Uses 16-row strips, so a 30-row page has two strips and a 10-row page one, which
            // makeTiffWithDamagedThirdPage relies on.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        }
        if (alpha) {
            // Unassociated alpha means the colours are not premultiplied, matching the
            // non-premultiplied ARGB32 copy.
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // Only multi-page files mark each directory as a page.
        if (pages.size() > 1)
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // One pixel's samples, R, G, B (and A).
        const auto put = [&](uint8_t* o, int x, int y) {
            const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            o[0] = uint8_t(qRed(p));
            o[1] = uint8_t(qGreen(p));
            o[2] = uint8_t(qBlue(p));
            if (alpha)
                o[3] = uint8_t(qAlpha(p));
        };
        // Edge tiles are zero-padded past the picture: 40 columns with side 16 give tiles at x =
        // 0, 16 and 32, the last holding 8 real columns.
        if (spec.tileSide > 0) {
            const int side = spec.tileSide;
            std::vector<uint8_t> tile(size_t(side) * size_t(side) * size_t(spp));
            for (int ty = 0; ty < image.height(); ty += side) {
                for (int tx = 0; tx < image.width(); tx += side) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(ty + side, image.height()); ++y)
                        for (int x = tx; x < std::min(tx + side, image.width()); ++x)
                            put(tile.data() + (size_t(y - ty) * size_t(side) + size_t(x - tx)) * size_t(spp), x, y);
                    TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
                }
            }
        } else {
            std::vector<uint8_t> row(size_t(image.width()) * size_t(spp));
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    put(row.data() + size_t(x) * size_t(spp), x, y);
                // In a strip file, scanlines go in increasing row order, one call per row.
                TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
            }
        }
        TIFFWriteDirectory(tif);
    }
    // Closing flushes the file, so it can be read back complete.
    TIFFClose(tif);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Writes an 8-bit palette TIFF, uncompressed and as a single strip. With colourMap false the
// ColorMap tag is left out, leaving a palette photometric with no map.
QByteArray makePaletteTiff(const QImage& indexed, bool colourMap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.tif");
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        throw std::runtime_error("makePaletteTiff open failed");
    // The conversion guarantees one index byte per pixel in every scanline written below.
    const QImage image = indexed.convertToFormat(QImage::Format_Indexed8);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height()));
    // An 8-bit map needs all 256 entries; entries past the image's table stay 0.
    std::vector<uint16_t> red(256), green(256), blue(256);
    const QList<QRgb> table = image.colorTable();
    for (int i = 0; i < int(table.size()) && i < 256; ++i) {
        // TIFF maps are 16-bit; ×257 takes 255 to 65535 and 128 to 32896.
        red[size_t(i)] = uint16_t(qRed(table[i]) * 257);
        green[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
        blue[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
    }
    if (colourMap)
        TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    for (int y = 0; y < image.height(); ++y)
        TIFFWriteScanline(tif, const_cast<uchar*>(image.constScanLine(y)), uint32_t(y), 0);
    TIFFClose(tif);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ---- JPEG 2000 -----------------------------------------------------------------------------

QByteArray makeJpeg2000(const QImage& source, bool jp2, int resolutions)
{
    // Only a Grayscale8 source is coded as one grey component.
    const bool grey = source.format() == QImage::Format_Grayscale8;
    const bool alpha = source.hasAlphaChannel();
    const QImage image = argb(source);
    const int comps = grey ? 1 : alpha ? 4 : 3;
    std::vector<opj_image_cmptparm_t> params(static_cast<size_t>(comps));
    for (auto& p : params) {
        std::memset(&p, 0, sizeof p);
        // dx = dy = 1 means no component is subsampled.
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(image.width());
        p.h = OPJ_UINT32(image.height());
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t* img = opj_image_create(OPJ_UINT32(comps), params.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    // The image area's far corner is set to the picture size, matching the components.
    img->x1 = OPJ_UINT32(image.width());
    img->y1 = OPJ_UINT32(image.height());
    // Marks the fourth component as alpha.
    if (alpha)
        img->comps[3].alpha = 1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const size_t i = size_t(y) * size_t(image.width()) + size_t(x);
            if (grey) {
                // For a Grayscale8 source, red in the ARGB copy equals the grey value.
                img->comps[0].data[i] = qRed(in[x]);
                continue;
            }
            img->comps[0].data[i] = qRed(in[x]);
            img->comps[1].data[i] = qGreen(in[x]);
            img->comps[2].data[i] = qBlue(in[x]);
            if (alpha)
                img->comps[3].data[i] = qAlpha(in[x]);
        }
    }
    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    cp.numresolution = resolutions;
    cp.tcp_numlayers = 1;
    // One layer at rate 0 with the reversible transform (irreversible = 0) gives lossless coding.
    cp.tcp_rates[0] = 0;  // lossless
    cp.cp_disto_alloc = 1;
    cp.irreversible = 0;
    // The colour transform is used only with three or more components.
    cp.tcp_mct = comps >= 3 ? 1 : 0;
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &cp, img);
    QTemporaryDir dir;
    const QString path = dir.filePath(jp2 ? "f.jp2" : "f.j2k");
    // OpenJPEG writes through a stream; OPJ_FALSE opens the file for output.
    opj_stream_t* stream = opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_FALSE);
    // The steps short-circuit at the first failure; the cleanup below runs in either case before
    // the throw.
    const bool ok = opj_start_compress(codec, img, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    if (!ok)
        throw std::runtime_error("makeJpeg2000 failed");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// ---- BMP and icons -------------------------------------------------------------------------

namespace {

// Pixel rows of a DIB, bottom-up unless topDown, padded to 4 bytes.
QByteArray dibPixels(const QImage& image, int bpp, bool topDown)
{
    QByteArray out;
    const int w = image.width(), h = image.height();
    // Rounds each row up to 32 bits: width 5 at 4 bpp is 20 bits, so 4 bytes; at 24 bpp it is 120
    // bits, so 16 bytes.
    const int stride = ((w * bpp + 31) / 32) * 4;
    const QImage rgba = argb(image);
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;
        QByteArray row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            if (bpp <= 8) {
                // At 8 bpp and below the source must be indexed, since a scanline byte is read as
                // the index.
                const int index = image.constScanLine(y)[x];
                const int perByte = 8 / bpp;
                // Packs pixels high bits first: at 4 bpp, x = 0 shifts by 4 into the high nibble
                // and x = 1 by 0 into the low one.
                row[x / perByte] = char(uchar(row[x / perByte]) | (index << (8 - bpp * (1 + x % perByte))));
            } else {
                const QRgb p = reinterpret_cast<const QRgb*>(rgba.constScanLine(y))[x];
                if (bpp == 16) {
                    // Packs 5-5-5 with the top bit clear, stored little-endian; white becomes
                    // 0x7FFF.
                    const int v = ((qRed(p) >> 3) << 10) | ((qGreen(p) >> 3) << 5) | (qBlue(p) >> 3);
                    row[2 * x] = char(v & 0xFF);
                    row[2 * x + 1] = char(v >> 8);
                } else {
                    const int n = bpp / 8;
                    // DIB pixels are stored as blue, green, red, then alpha at 32 bpp.
                    row[n * x] = char(qBlue(p));
                    row[n * x + 1] = char(qGreen(p));
                    row[n * x + 2] = char(qRed(p));
                    if (n == 4)
                        row[n * x + 3] = char(qAlpha(p));
                }
            }
        }
        out += row;
    }
    return out;
}

QByteArray rle8(const QImage& image, bool four)
{
    // Simple encoder: runs of equal indices (up to 255), end-of-line after each row.
    QByteArray out;
    // RLE bitmaps are always written bottom-up; topDown plays no part here.
    for (int y = image.height() - 1; y >= 0; --y) {
        const uchar* line = image.constScanLine(y);
        int x = 0;
        while (x < image.width()) {
            int n = 1;
            while (x + n < image.width() && line[x + n] == line[x] && n < 254)
                ++n;
            out.append(char(n));
            // At 4 bits both nibbles hold the same index, so a run repeats one colour. Each row
            // ends with 0,0 (end of line) and the bitmap with 0,1 (end of bitmap).
            out.append(char(four ? (line[x] << 4) | line[x] : line[x]));
            x += n;
        }
        out.append('\0');
        out.append('\0');
    }
    out.append('\0');
    out.append('\1');
    return out;
}

// Writes 1 << bpp entries as blue, green, red, zero; indices past the image's table are black.
QByteArray palette(const QImage& image, int bpp)
{
    QByteArray out;
    for (int i = 0; i < (1 << bpp); ++i) {
        const QRgb c = i < image.colorCount() ? image.color(i) : 0;
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append('\0');
    }
    return out;
}

} // namespace

// Uses the 124-byte V5 header only for 32-bit images with alpha, which need bit masks; otherwise
// the 40-byte info header. The compression field is 1 for RLE8, 2 for RLE4, 3 for bitfields and 0
// for none.
QByteArray makeBmp(const QImage& image, int bpp, bool rle, bool topDown)
{
    const bool v5 = bpp == 32 && image.hasAlphaChannel();
    const int headerSize = v5 ? 124 : 40;
    QByteArray info;
    put32(info, uint32_t(headerSize));
    put32(info, uint32_t(image.width()));
    // A negative height marks top-down rows; cast to uint32 it is stored in two's complement, so
    // -30 becomes 0xFFFFFFE2.
    put32(info, uint32_t(topDown ? -image.height() : image.height()));
    put16(info, 1);
    put16(info, bpp);
    put32(info, rle ? (bpp == 8 ? 1 : 2) : (v5 ? 3 : 0));
    QByteArray pixels = rle ? rle8(image, bpp == 4) : dibPixels(image, bpp, topDown);
    // The image-size field counts only the pixel bytes, compressed or not.
    put32(info, uint32_t(pixels.size()));
    put32(info, 2835);
    put32(info, 2835);
    put32(info, 0);
    put32(info, 0);
    if (v5) {
        put32(info, 0x00FF0000);
        put32(info, 0x0000FF00);
        put32(info, 0x000000FF);
        put32(info, 0xFF000000);
        // The masks are red, green, blue, alpha; the rest of the 124 bytes is zero-filled.
        info.append(QByteArray(headerSize - info.size(), '\0'));
    }
    const QByteArray pal = bpp <= 8 ? palette(image, bpp) : QByteArray();
    QByteArray file("BM");
    // The file size is the 14-byte file header plus info, palette and pixels; the next field is
    // where the pixels start.
    put32(file, uint32_t(14 + info.size() + pal.size() + pixels.size()));
    put32(file, 0);
    put32(file, uint32_t(14 + info.size() + pal.size()));
    return file + info + pal + pixels;
}

// Builds the DIB that goes inside an icon: no file header, a height doubled because the colour
// rows are followed by a 1-bit AND mask, and rows stored bottom-up.
QByteArray makeIconDib(const QImage& image, int bpp)
{
    QByteArray info;
    put32(info, 40);
    put32(info, uint32_t(image.width()));
    put32(info, uint32_t(image.height() * 2));
    put16(info, 1);
    put16(info, bpp);
    put32(info, 0);
    const QByteArray pixels = dibPixels(image, bpp, false);
    // Mask rows are also padded to 32 bits, so a width of 20 gives 4 bytes.
    const int maskStride = ((image.width() + 31) / 32) * 4;
    QByteArray mask;
    const QImage rgba = argb(image);
    for (int y = image.height() - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < image.width(); ++x) {
            // Alpha below 128 counts as transparent (mask bit set); images without alpha get an
            // all-zero mask.
            const bool transparent = image.hasAlphaChannel() && qAlpha(rgba.pixel(x, y)) < 128;
            if (transparent)
                row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
        }
        mask += row;
    }
    // The image size covers both the colour rows and the mask.
    put32(info, uint32_t(pixels.size() + mask.size()));
    put32(info, 0);
    put32(info, 0);
    put32(info, 0);
    put32(info, 0);
    return info + (bpp <= 8 ? palette(image, bpp) : QByteArray()) + pixels + mask;
}

// type 1 makes an icon file and 2 a cursor. The 6-byte header is followed by 16 bytes per entry,
// then the images; offsets accumulate, so with two entries the first image starts at 38.
QByteArray makeIco(const QList<IconEntry>& entries, int type)
{
    QByteArray head;
    put16(head, 0);
    put16(head, type);
    put16(head, int(entries.size()));
    QList<QByteArray> blocks;
    for (const IconEntry& e : entries)
        blocks.append(e.png ? makePng(e.image) : makeIconDib(e.image, e.bpp));
    uint32_t offset = uint32_t(6 + 16 * entries.size());
    QByteArray dir;
    for (int i = 0; i < entries.size(); ++i) {
        const IconEntry& e = entries[i];
        // A side of 256 or more is written as 0.
        dir.append(char(e.image.width() >= 256 ? 0 : e.image.width()));
        dir.append(char(e.image.height() >= 256 ? 0 : e.image.height()));
        // The colour count is stored only for 1, 2 and 4 bpp (2, 4 and 16); otherwise it is 0.
        dir.append(char(e.bpp <= 4 ? (1 << e.bpp) : 0));
        dir.append('\0');
        // Icons record planes and bit depth here; cursors write 0 in both fields.
        put16(dir, type == 1 ? 1 : 0);
        put16(dir, type == 1 ? e.bpp : 0);
        put32(dir, uint32_t(blocks[i].size()));
        put32(dir, offset);
        offset += uint32_t(blocks[i].size());
    }
    QByteArray out = head + dir;
    for (const QByteArray& b : blocks)
        out += b;
    return out;
}

// ---- PCX -----------------------------------------------------------------------------------

namespace {
// Run counts sit in the low six bits of 0xC0 | n, so runs stop at 63. A single byte whose top two
// bits are set must still go out as a run of one, or it would be read as a count: a lone 0xC5
// becomes C1 C5.
void pcxRle(QByteArray& out, const QByteArray& line)
{
    int i = 0;
    while (i < line.size()) {
        int n = 1;
        while (i + n < line.size() && line[i + n] == line[i] && n < 63)
            ++n;
        const uchar v = uchar(line[i]);
        if (n > 1 || (v & 0xC0) == 0xC0)
            out.append(char(0xC0 | n));
        out.append(char(v));
        i += n;
    }
}
} // namespace

// Writes a version 5 RLE PCX. 1 and 4 bpp become 1 or 4 one-bit planes with a 16-colour palette in
// the header; 8 bpp is one plane of indices followed by a 256-colour palette after 0x0C; 24 bpp is
// three 8-bit planes of red, green and blue per line.
QByteArray makePcx(const QImage& image, int bpp)
{
    const int w = image.width(), h = image.height();
    const bool planar = bpp == 1 || bpp == 4;
    const int planes = bpp == 24 ? 3 : planar ? (bpp == 4 ? 4 : 1) : 1;
    const int bitsPerPlane = planar ? 1 : 8;
    int bytesPerLine = (w * bitsPerPlane + 7) / 8;
    // Each plane line is rounded up to an even byte count: width 5 at 8 bits gives 6.
    bytesPerLine += bytesPerLine & 1;
    QByteArray head(128, '\0');
    head[0] = 0x0A;
    head[1] = 5;
    head[2] = 1;
    head[3] = char(bitsPerPlane);
    // The header stores the picture's last column and row, w - 1 and h - 1, with both minimums
    // left at zero.
    head[8] = char((w - 1) & 0xFF);
    head[9] = char((w - 1) >> 8);
    head[10] = char((h - 1) & 0xFF);
    head[11] = char((h - 1) >> 8);
    if (planar) {
        for (int i = 0; i < std::min(16, int(image.colorCount())); ++i) {
            head[16 + 3 * i] = char(qRed(image.color(i)));
            head[17 + 3 * i] = char(qGreen(image.color(i)));
            head[18 + 3 * i] = char(qBlue(image.color(i)));
        }
    }
    head[65] = char(planes);
    head[66] = char(bytesPerLine & 0xFF);
    head[67] = char(bytesPerLine >> 8);
    head[68] = 1;
    QByteArray body;
    const QImage rgba = argb(image);
    for (int y = 0; y < h; ++y) {
        QByteArray line(bytesPerLine * planes, '\0');
        for (int x = 0; x < w; ++x) {
            if (bpp == 24) {
                const QRgb p = reinterpret_cast<const QRgb*>(rgba.constScanLine(y))[x];
                line[x] = char(qRed(p));
                line[bytesPerLine + x] = char(qGreen(p));
                line[2 * bytesPerLine + x] = char(qBlue(p));
            } else if (bpp == 8) {
                line[x] = char(image.constScanLine(y)[x]);
            } else {
                const int index = image.constScanLine(y)[x];
                for (int p = 0; p < planes; ++p)
                    if ((index >> p) & 1)
                        line[p * bytesPerLine + x / 8] = char(uchar(line[p * bytesPerLine + x / 8]) | (0x80 >> (x % 8)));
            }
        }
        // Each line with all its planes is encoded on its own, so runs never cross lines.
        pcxRle(body, line);
    }
    QByteArray out = head + body;
    if (bpp == 8) {
        out.append(char(0x0C));
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < image.colorCount() ? image.color(i) : 0;
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
    }
    return out;
}

// ---- TGA -----------------------------------------------------------------------------------

QByteArray makeTga(const QImage& image, int bpp, bool rle, bool topDown)
{
    // An 8-bit indexed source becomes colour-mapped (type 1), any other 8-bit source grey (type
    // 3), and the rest true colour (type 2); RLE adds 8.
    const bool mapped = bpp == 8 && image.format() == QImage::Format_Indexed8;
    const bool grey = bpp == 8 && !mapped;
    QByteArray head(18, '\0');
    head[1] = char(mapped ? 1 : 0);
    head[2] = char((mapped ? 1 : grey ? 3 : 2) | (rle ? 8 : 0));
    if (mapped) {
        head[5] = char(image.colorCount() & 0xFF);
        head[6] = char(image.colorCount() >> 8);
        // Colour-map entries are 24-bit, written blue, green, red below.
        head[7] = 24;
    }
    head[12] = char(image.width() & 0xFF);
    head[13] = char(image.width() >> 8);
    head[14] = char(image.height() & 0xFF);
    head[15] = char(image.height() >> 8);
    head[16] = char(bpp);
    // Bits 0 to 3 give the alpha bits (8 at 32 bpp), and bit 5 puts the origin at the top.
    head[17] = char((bpp == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
    QByteArray out = head;
    if (mapped) {
        for (int i = 0; i < image.colorCount(); ++i) {
            out.append(char(qBlue(image.color(i))));
            out.append(char(qGreen(image.color(i))));
            out.append(char(qRed(image.color(i))));
        }
    }
    const QImage rgba = argb(image);
    const int n = bpp / 8;
    for (int r = 0; r < image.height(); ++r) {
        // Without topDown, rows go in bottom-up.
        const int y = topDown ? r : image.height() - 1 - r;
        QList<QByteArray> pixels;
        for (int x = 0; x < image.width(); ++x) {
            QByteArray px;
            if (mapped) {
                px.append(char(image.constScanLine(y)[x]));
            } else if (grey) {
                px.append(char(qGray(rgba.pixel(x, y))));
            } else {
                const QRgb p = rgba.pixel(x, y);
                px.append(char(qBlue(p)));
                px.append(char(qGreen(p)));
                px.append(char(qRed(p)));
                if (n == 4)
                    px.append(char(qAlpha(p)));
            }
            pixels.append(px);
        }
        if (!rle) {
            for (const QByteArray& p : pixels)
                out += p;
            continue;
        }
        // Runs within the row: a repeat packet for equal neighbours, a raw packet otherwise.
        int x = 0;
        while (x < pixels.size()) {
            int run = 1;
            // A repeat packet holds up to 128 pixels with header 0x80 | (run - 1); five equal
            // pixels give 0x84.
            while (x + run < pixels.size() && pixels[x + run] == pixels[x] && run < 128)
                ++run;
            if (run > 1) {
                out.append(char(0x80 | (run - 1)));
                out += pixels[x];
                x += run;
                continue;
            }
            int raw = 1;
            // A raw packet stops before a pair of equal neighbours so they can start a repeat: A B
            // C C becomes raw(A B), header 1, then repeat(C ×2), header 0x81.
            while (x + raw < pixels.size() && raw < 128 && (x + raw + 1 >= pixels.size() || pixels[x + raw] != pixels[x + raw + 1]))
                ++raw;
            out.append(char(raw - 1));
            for (int i = 0; i < raw; ++i)
                out += pixels[x + i];
            x += raw;
        }
    }
    return out;
}

// ---- PNM -----------------------------------------------------------------------------------

QByteArray makePnm(const QImage& image, int kind, int maxval)
{
    // Kinds 1 to 3 are the plain-text bitmap, grey and colour forms, and 4 to 6 their binary
    // forms; the header carries a comment line.
    const QImage rgba = argb(image);
    QByteArray out = "P" + QByteArray::number(kind) + "\n# made in the test\n" + QByteArray::number(image.width()) + " "
        + QByteArray::number(image.height()) + "\n";
    const bool bitmap = kind == 1 || kind == 4;
    // Bitmaps have no maxval line.
    if (!bitmap)
        out += QByteArray::number(maxval) + "\n";
    // Scales 0..255 to 0..maxval with rounding: at maxval 15, 128 gives 8.
    auto scaled = [&](int v) { return (v * maxval + 127) / 255; };
    for (int y = 0; y < image.height(); ++y) {
        QByteArray bits((image.width() + 7) / 8, '\0');
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = rgba.pixel(x, y);
            const int g = qGray(p);
            switch (kind) {
            // In a bitmap 1 is black, so pixels with grey below 128 are written as 1.
            case 1: out += (g < 128 ? "1" : "0"); break;
            case 4:
                if (g < 128)
                    bits[x / 8] = char(uchar(bits[x / 8]) | (0x80 >> (x % 8)));
                break;
            case 2: out += QByteArray::number(scaled(g)) + " "; break;
            case 3:
                out += QByteArray::number(scaled(qRed(p))) + " " + QByteArray::number(scaled(qGreen(p))) + " "
                    + QByteArray::number(scaled(qBlue(p))) + " ";
                break;
            default:
                for (int v : (kind == 5 ? std::vector<int>{g} : std::vector<int>{qRed(p), qGreen(p), qBlue(p)})) {
                    const int s = scaled(v);
                    // Above 255, each sample takes two bytes, high byte first.
                    if (maxval > 255)
                        out.append(char(s >> 8));
                    out.append(char(s & 0xFF));
                }
            }
        }
        if (kind == 4)
            out += bits;
        // The plain forms end each row with a newline; binary rows have no separator.
        if (kind <= 3)
            out += "\n";
    }
    return out;
}

// ---- SGI -----------------------------------------------------------------------------------

QByteArray makeSgi(const QImage& image, int channels, bool rle, int bpc)
{
    const int w = image.width(), h = image.height();
    const QImage rgba = argb(image);
    QByteArray head;
    // Writes the 512-byte header: magic, storage (1 = RLE), bytes per channel, dimension (2 for
    // one channel, else 3), sizes, channel count, then the minimum and maximum pixel values.
    put16be(head, 474);
    head.append(char(rle ? 1 : 0));
    head.append(char(bpc));
    put16be(head, channels == 1 ? 2 : 3);
    put16be(head, w);
    put16be(head, h);
    put16be(head, channels);
    put32be(head, 0);
    put32be(head, bpc == 2 ? 65535 : 255);
    head.append(QByteArray(512 - head.size(), '\0'));
    auto value = [&](int c, int x, int y) {
        // Channel planes follow one another, each stored bottom-up.
        const QRgb p = rgba.pixel(x, h - 1 - y);  // stored bottom-up
        const int v = channels == 1 ? qGray(p) : c == 0 ? qRed(p) : c == 1 ? qGreen(p) : c == 2 ? qBlue(p) : qAlpha(p);
        // Two-byte channels scale by 257, so 255 becomes 65535.
        return bpc == 2 ? v * 257 : v;
    };
    auto put = [&](QByteArray& b, int v) {
        if (bpc == 2)
            put16be(b, v);
        else
            b.append(char(v));
    };
    if (!rle) {
        QByteArray out = head;
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    put(out, value(c, x, y));
        return out;
    }
    QByteArray data;
    std::vector<uint32_t> starts, lengths;
    // With RLE, a table of row starts and then a table of row lengths follow the header, each with
    // h × channels 4-byte entries, so the first row starts at 512 + h·channels·8 (752 for 10 rows
    // of 3 channels).
    const int tableBytes = h * channels * 8;
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < h; ++y) {
            QByteArray row;
            int x = 0;
            while (x < w) {
                int run = 1;
                while (x + run < w && value(c, x + run, y) == value(c, x, y) && run < 127)
                    ++run;
                // A count without the high bit repeats the next value; 0x80 | 1 copies one literal
                // value. Runs stop at 127, and a count of 0 ends the row.
                if (run > 1) {
                    // Two-byte channels write their counts as 16-bit values too.
                    put(row, run);
                    put(row, value(c, x, y));
                } else {
                    put(row, 0x80 | 1);
                    put(row, value(c, x, y));
                }
                x += run;
            }
            put(row, 0);
            starts.push_back(uint32_t(512 + tableBytes + data.size()));
            lengths.push_back(uint32_t(row.size()));
            data += row;
        }
    }
    QByteArray out = head;
    for (uint32_t s : starts)
        put32be(out, s);
    for (uint32_t l : lengths)
        put32be(out, l);
    return out + data;
}

// ---- the fallback reader's formats ---------------------------------------------------------

QByteArray makePsd(const QImage& image)
{
    // Writes a minimal Photoshop file: version 1, six reserved bytes, 3 channels, height, width,
    // depth 8 and RGB mode. It is followed by empty sections and raw planes.
    const int w = image.width(), h = image.height();
    const QImage rgba = argb(image);
    QByteArray b("8BPS", 4);
    put16be(b, 1);
    b.append(QByteArray(6, '\0'));
    put16be(b, 3);
    put32be(b, uint32_t(h));
    put32be(b, uint32_t(w));
    put16be(b, 8);
    put16be(b, 3);      // RGB
    put32be(b, 0);      // no colour mode data
    put32be(b, 0);      // no image resources
    put32be(b, 0);      // no layers
    put16be(b, 0);      // raw image data, one plane per channel
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb p = rgba.pixel(x, y);
                b.append(char(c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p)));
            }
    return b;
}

QByteArray makePix(const QImage& image)
{
    const int w = image.width(), h = image.height();
    const QImage rgb = argb(image);
    QByteArray b;
    // Writes a big-endian header (width, height, two zero fields, depth 24), then runs of up to
    // 255 equal pixels as count, blue, green, red, never crossing a row.
    put16be(b, w);
    put16be(b, h);
    put16be(b, 0);
    put16be(b, 0);
    put16be(b, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            const QRgb p = rgb.pixel(x, y);
            int n = 1;
            while (x + n < w && n < 255 && rgb.pixel(x + n, y) == p)
                ++n;
            b.append(char(n));
            b.append(char(qBlue(p)));
            b.append(char(qGreen(p)));
            b.append(char(qRed(p)));
            x += n;
        }
    }
    return b;
}

QByteArray makeCut(const QImage& image)
{
    // Writes width, height and a zero little-endian, then each line as a length-prefixed list of
    // literal packets of at most 127 indices, closed by 0. Width 300 gives packets of 127, 127 and
    // 46. pixelIndex needs an indexed source.
    const int w = image.width(), h = image.height();
    QByteArray b;
    put16(b, w);
    put16(b, h);
    put16(b, 0);
    for (int y = 0; y < h; ++y) {
        QByteArray line;
        for (int x = 0; x < w; x += 127) {
            const int n = std::min(127, w - x);
            line.append(char(n));   // n literal indices follow
            for (int i = x; i < x + n; ++i)
                line.append(char(image.pixelIndex(i, y)));
        }
        line.append('\0');
        put16(b, int(line.size()));   // the line's bytes after this count
        b += line;
    }
    return b;
}

QByteArray makeWmf(int width, int height, const QList<WmfRect>& rects)
{
    // A record's size counts 16-bit words: three for the size and function fields plus one per
    // parameter.
    auto record = [](int function, std::initializer_list<int> params) {
        QByteArray r;
        put32(r, uint32_t(3 + params.size()));
        put16(r, function);
        for (int p : params)
            put16(r, p);
        return r;
    };
    QByteArray body = record(0x020B, {0, 0}) + record(0x020C, {height, width});   // window origin, extent
    // Each rectangle creates a brush and a null pen, selects them, draws, and deletes both, so
    // object slots 0 and 1 are free again for the next rectangle.
    for (int i = 0; i < rects.size(); ++i) {
        const QRgb c = rects[i].colour;
        // The colour reference packs red in the low byte and blue in the third, split into two
        // words below.
        const uint32_t colourRef = uint32_t(qRed(c)) | (uint32_t(qGreen(c)) << 8) | (uint32_t(qBlue(c)) << 16);
        body += record(0x02FC, {0, int(colourRef & 0xFFFF), int(colourRef >> 16), 0});   // solid brush
        body += record(0x012D, {0});                                                 // select it
        body += record(0x02FA, {5, 0, 0, 0, 0});                                     // pen: PS_NULL
        body += record(0x012D, {1});
        const QRect r = rects[i].rect;
        // WMF stores the parameters in reverse order; right and bottom get +1 so the drawn area
        // covers the QRect's last column and row.
        body += record(0x041B, {r.bottom() + 1, r.right() + 1, r.top(), r.left()});  // rectangle
        body += record(0x01F0, {0});                                                 // delete the brush
        body += record(0x01F0, {1});                                                 // and the pen
    }
    body += record(0x0000, {});
    QByteArray header;
    put16(header, 1);      // in memory
    put16(header, 9);      // header words
    put16(header, 0x0300);
    // The file size is in words and includes this 18-byte header.
    put32(header, uint32_t((18 + body.size()) / 2));
    put16(header, 2);      // objects
    put32(header, 8);      // largest record, in words
    put16(header, 0);
    QByteArray placeable;
    put32(placeable, 0x9AC6CDD7u);
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, 0);
    put16(placeable, width);
    put16(placeable, height);
    put16(placeable, 96);
    put32(placeable, 0);
    // The checksum is the XOR of the placeable header's first ten little-endian words.
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= uint8_t(placeable[2 * i]) | (uint8_t(placeable[2 * i + 1]) << 8);
    put16(placeable, sum);
    return placeable + header + body;
}

// Saves the picture as PNG, has convert write it with the format prefix, and reads the result. A
// failed save, a timeout after 60 s, a crash or a nonzero exit code all give an empty array.
QByteArray convertWithImageMagick(const QImage& image, const QString& format)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.png"), out = dir.filePath("out." + format.toLower());
    if (!image.save(in))
        return {};
    QProcess convert;
    convert.start(QStringLiteral("convert"), {in, format + ":" + out});
    if (!convert.waitForFinished(60000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0)
        return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Converts the bytes to 8-bit RGBA PNG through convert; any failure gives a null image.
QImage decodeWithImageMagick(const QByteArray& bytes, const QString& format)
{
    QTemporaryDir dir;
    QFile in(dir.filePath("in"));
    if (!in.open(QIODevice::WriteOnly) || in.write(bytes) != bytes.size())
        return {};
    in.close();
    const QString out = dir.filePath("out.png");
    QProcess convert;
    convert.start(QStringLiteral("convert"), {format + ":" + in.fileName(), "PNG32:" + out});
    if (!convert.waitForFinished(60000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0)
        return {};
    // A file of several pictures (a Photoshop file's merged picture, then its layers) gives out-0.png,
    // out-1.png, ...: the first is the picture.
    return QFile::exists(out) ? QImage(out) : QImage(dir.filePath("out-0.png"));
}

// ---- comparison ----------------------------------------------------------------------------

PixelDiff comparePixels(const QImage& a, const QImage& b)
{
    // A size mismatch or a null first image returns the PixelDiff as default-constructed.
    PixelDiff d;
    if (a.size() != b.size() || a.isNull())
        return d;
    const QImage x = argb(a), y = argb(b);
    int64_t sum = 0;
    d.max = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diffs[4] = {std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                  std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))};
            for (int v : diffs) {
                d.max = std::max(d.max, v);
                sum += v;
            }
        }
    }
    // The mean covers all four channels of every pixel: one pixel of four off by 8 in red alone
    // gives max 8 and mean 8/16 = 0.5.
    d.mean = double(sum) / (4.0 * x.width() * x.height());
    return d;
}

// Builds an uncompressed three-page TIFF and overwrites the value of the third page's single-entry
// StripOffsets, so that page's data offset is damaged. A second byte pattern is tried when the
// first is not found exactly once. Empty is returned when neither pattern is unique.
QByteArray makeTiffWithDamagedThirdPage(const std::function<QImage(int w, int h)>& Pattern)
{
    QByteArray tiff = makeTiff({Pattern(40, 30), Pattern(40, 30), Pattern(40, 10)}, {.compression = 1});
    // The third page is one strip (10 rows; the others are two): its StripOffsets entry holds one value.
    QByteArray offsets = QByteArray::fromHex("1101040001000000");
    if (tiff.count(offsets) != 1)
        offsets = QByteArray::fromHex("1101030001000000");
    if (tiff.count(offsets) != 1)
        return {};
    // Overwrites the four value bytes that follow the matched eight.
    tiff.replace(tiff.indexOf(offsets) + 8, 4, QByteArray::fromHex("f0ffff7f"));
    return tiff;
}

} // namespace testsupport
