/*
 * Encodes a QImage into the bytes of one of several picture formats and saves them. prepare first
 * reduces any picture to a Source in one of three layouts (8-bit grey, RGB32, or ARGB32 only when
 * some pixel is translucent), with flags for grey, black-and-white and alpha, and every writer
 * reads only those layouts. Each writer builds the whole file in memory, either through callbacks
 * into libjpeg, libpng or libdeflate, giflib, libtiff and OpenJPEG, or with headers written by
 * hand for PCX, BMP, Targa and the portable maps; failures are thrown as FileError. savePictureAs
 * adds the path to any failure and hands the finished bytes to saveFileAtomically, while
 * encodePictureFileAsJpeg streams the rows of an open file straight into the JPEG encoder.
 */
#include "platform/imaging/PictureWriter.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/ReaderSupport.h"
#include "platform/loader/DeflateApi.h"
#include "platform/loader/GifApi.h"
#include "platform/loader/OpenJpegApi.h"

#include <QHash>

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace plat {

namespace {

// Every encoding failure goes through this one exception type, which savePictureAs catches so it
// can put the path in front of the reason.
[[noreturn]] void fail(const QString& reason) { throw FileError(reason.toStdString()); }

// ---- The picture as the writers take it -----------------------------------------------------

// One of three layouts: Grayscale8 (grey, or black and white with 0 and 255 only), RGB32 or
// ARGB32 (not premultiplied, with at least one pixel not opaque).
struct Source {
    QImage image;
    // bilevel is only ever set together with grey, and alpha only when at least one pixel is not
    // fully opaque; the writers branch on these flags rather than on the image format.
    bool grey = false;
    bool bilevel = false;
    bool alpha = false;
};

bool greyTable(const QList<QRgb>& table)
{
    // An empty table, which is what formats without a palette return, is never grey. Every entry
    // must also be opaque, so a palette with a translucent grey falls through to the colour paths.
    return !table.isEmpty() && std::all_of(table.begin(), table.end(), [](QRgb c) {
        return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qAlpha(c) == 255;
    });
}

bool anyTranslucent(const QImage& argb)
{
    // Expects Format_ARGB32, so each scan line can be read as an array of QRgb. It stops at the
    // first pixel whose alpha is below 255.
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return true;
    }
    return false;
}

Source prepare(QImage in)
{
    if (in.isNull())
        fail(QStringLiteral("There is no picture to save"));
    Source s;
    const QImage::Format f = in.format();
    // Order of tests: explicit grey formats first, then palette pictures of depth 8 or less with a
    // grey table. Black-and-white additionally needs depth 1 and every entry at 0 or 255; testing
    // red alone is enough because greyTable already made the channels equal. Example: a 1-bit
    // picture with {black, white} becomes grey and bilevel, while one with {black, 128 grey} is
    // grey only. Grayscale16 is reduced to 8 bits.
    if (f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16) {
        s.grey = true;
    } else if (in.depth() <= 8 && greyTable(in.colorTable())) {
        s.grey = true;
        s.bilevel = in.depth() == 1 && std::all_of(in.colorTable().begin(), in.colorTable().end(),
                                                    [](QRgb c) { return qRed(c) == 0 || qRed(c) == 255; });
    }
    if (s.grey) {
        s.image = in.convertToFormat(QImage::Format_Grayscale8);
        return s;
    }
    // A picture that has an alpha channel but is entirely opaque falls through to RGB32, so no
    // writer stores an alpha channel that carries nothing.
    if (in.hasAlphaChannel()) {
        QImage argb = in.convertToFormat(QImage::Format_ARGB32);
        if (anyTranslucent(argb)) {
            s.alpha = true;
            s.image = std::move(argb);
            return s;
        }
    }
    // RGB32 keeps a constant 0xFF alpha byte, so the writers can read every colour source as QRgb
    // with qRed, qGreen and qBlue.
    s.image = in.convertToFormat(QImage::Format_RGB32);
    return s;
}

// Grey by the usual weights, for the grey and black-and-white maps of a colour picture.
QImage greyOf(const Source& s)
{
    // A grey source is returned as it is; only colour pictures are converted.
    return s.grey ? s.image : s.image.convertToFormat(QImage::Format_Grayscale8);
}

void putLe16(QByteArray& b, unsigned v)
{
    // Low byte first, and only the lower 16 bits of v are kept: 0x1234 gives 0x34 then 0x12.
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void putLe32(QByteArray& b, uint32_t v)
{
    // Two 16-bit halves, low half first, so 0x00FF0000 is written as 00 00 FF 00.
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}

// ---- JPEG (libjpeg-turbo) -------------------------------------------------------------------

struct JpegError {
    // mgr must stay the first member: libjpeg holds a pointer to it, and jpegOnError casts that
    // pointer back to the whole struct to reach `jump` and `message`.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegOnError(j_common_ptr c)
{
    // Replaces libjpeg's default exit. It formats the reason into the struct and jumps back to the
    // setjmp in jpegCompress, so it never returns to the library.
    auto* e = reinterpret_cast<JpegError*>(c->err);
    e->mgr.format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

// The compressed bytes go straight into a QByteArray that grows by doubling (realloc moves large
// blocks by remapping, without copying), so the result needs no copy of its own.
struct JpegDestination {
    // mgr is first for the same cast in the destination callbacks; `out` is the caller's array,
    // which these callbacks resize in place.
    jpeg_destination_mgr mgr;
    QByteArray* out;
};

bool jpegResize(j_compress_ptr c, qsizetype size)
{
    auto* d = reinterpret_cast<JpegDestination*>(c->dest);
    // The bytes written so far are the array size minus libjpeg's free space. After the resize,
    // the cursor is placed just past them and everything else becomes free space. Example: an
    // array of 100000 with 2000 free has 98000 used; resized to 200000, it has 102000 free. A
    // failed resize returns false instead of letting a C++ exception pass through the C library.
    const qsizetype used = d->out->size() - qsizetype(d->mgr.free_in_buffer);
    try {
        d->out->resize(size);
    } catch (...) {
        return false;
    }
    d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out->data()) + used;
    d->mgr.free_in_buffer = size_t(size - used);
    return true;
}

void jpegDestinationStart(j_compress_ptr c)
{
    // About a quarter of a byte a pixel covers photographs at the usual qualities in one go.
    const qsizetype first = qsizetype(c->image_width) * qsizetype(c->image_height) / 4 + (qsizetype(1) << 16);
    if (!jpegResize(c, first))
        ERREXIT(c, JERR_OUT_OF_MEMORY);
}

boolean jpegDestinationFull(j_compress_ptr c)
{
    auto* d = reinterpret_cast<JpegDestination*>(c->dest);
    // This is called only when the buffer is full. The size test keeps the doubling well clear of
    // overflow, and ERREXIT leaves through jpegOnError.
    if (d->out->size() > std::numeric_limits<qsizetype>::max() / 4 || !jpegResize(c, d->out->size() * 2))
        ERREXIT(c, JERR_OUT_OF_MEMORY);
    return TRUE;
}

void jpegDestinationEnd(j_compress_ptr c)
{
    auto* d = reinterpret_cast<JpegDestination*>(c->dest);
    // Drops the unused tail, so the array holds exactly the compressed stream.
    d->out->truncate(d->out->size() - qsizetype(d->mgr.free_in_buffer));
}

// Where the rows come from: `next` points `rows` at up to `max` of the next rows and says how
// many, less than one when it can give no more (the picture is then left unfinished).
struct JpegRows {
    int (*next)(void* context, const uint8_t** rows, int max);
    void* context;
};

// Grey is one byte a pixel, Bgrx the four bytes of a QRgb as they lie in memory, and Rgb three
// bytes in R, G, B order.
enum class JpegLayout { Grey, Bgrx, Rgb };

// False with the library's reason in `message`, or with an empty one when the rows ran out. No
// C++ objects live across the jump: the caller owns the rows and the result.
bool jpegCompress(JpegRows source, int width, int height, JpegLayout layout, const SaveOptions& o, QByteArray* out,
                  char* message)
{
    // The compressor and error records are declared before setjmp, so the jump target can still
    // reach them to copy the message and destroy the compressor.
    jpeg_compress_struct c;
    JpegError err;
    JpegDestination destination;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegOnError;
    err.message[0] = 0;
    // setjmp returns 0 on the first pass. Any ERREXIT later lands here with 1, copies the
    // formatted reason for the caller, and releases everything libjpeg allocated.
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    // The buffer starts empty; jpegDestinationStart makes the first allocation when
    // jpeg_start_compress runs.
    destination.mgr.next_output_byte = nullptr;
    destination.mgr.free_in_buffer = 0;
    destination.mgr.init_destination = jpegDestinationStart;
    destination.mgr.empty_output_buffer = jpegDestinationFull;
    destination.mgr.term_destination = jpegDestinationEnd;
    destination.out = out;
    c.dest = &destination.mgr;
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    // The library's own colour conversion takes the rows as they are, in its vector code.
    switch (layout) {
    case JpegLayout::Grey:
        c.input_components = 1;
        c.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegLayout::Bgrx:
        // In memory a QRgb 0xAARRGGBB is B, G, R, A on little-endian machines and A, R, G, B on
        // big-endian ones, hence the two extended colour spaces. The alpha byte is skipped as
        // padding.
        c.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        c.in_color_space = JCS_EXT_BGRX;
#else
        c.in_color_space = JCS_EXT_XRGB;
#endif
        break;
    case JpegLayout::Rgb:
        c.input_components = 3;
        c.in_color_space = JCS_EXT_RGB;
        break;
    }
    // jpeg_set_defaults must come after in_color_space is set, because it chooses the stored
    // colour space from it. Quality is clamped, so 0 becomes 1 and 150 becomes 100.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::clamp(o.jpegQuality, 1, 100), TRUE);
    // Uses the accurate integer DCT with standard Huffman tables rather than an extra optimising
    // pass.
    c.dct_method = JDCT_ISLOW;
    c.optimize_coding = FALSE;
    if (o.jpegProgressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // A row group of the largest sampling at a time, as the library takes them.
    constexpr int kGroup = 2 * DCTSIZE;
    // Holds 16 row pointers. Each request asks for at most the rows still missing: a 37-row
    // picture takes 16, 16 and then 5.
    const uint8_t* rows[kGroup];
    while (c.next_scanline < c.image_height) {
        const int n = source.next(source.context, rows, int(std::min<JDIMENSION>(kGroup, c.image_height - c.next_scanline)));
        // Returns without writing to `message`, so callers that zeroed their buffer see it empty
        // and can tell that the rows ran out rather than that the library failed.
        if (n < 1) {
            jpeg_destroy_compress(&c);
            return false;
        }
        // The cast only matches the library's non-const row type; the rows belong to the caller.
        jpeg_write_scanlines(&c, const_cast<JSAMPARRAY>(reinterpret_cast<const JSAMPLE* const*>(rows)), JDIMENSION(n));
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

void checkJpegSize(int width, int height)
{
    // Checked before compressing, so an oversized picture gets a readable message instead of a
    // library error.
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        fail(QStringLiteral("The picture is too large for JPEG (at most %1 pixels a side)").arg(JPEG_MAX_DIMENSION));
}

QByteArray writeJpeg(const Source& s, const SaveOptions& o)
{
    checkJpegSize(s.image.width(), s.image.height());
    struct Rows {
        // The lambda captures nothing, so it converts to a plain function pointer; its state, the
        // image and the next row, travels through `context`.
        const QImage& image;
        int y = 0;
    } rows{s.image};
    const JpegRows source{[](void* context, const uint8_t** out, int max) {
                              auto* r = static_cast<Rows*>(context);
                              const int n = std::min(max, r->image.height() - r->y);
                              for (int i = 0; i < n; ++i)
                                  out[i] = r->image.constScanLine(r->y++);
                              return n;
                          },
                          &rows};
    QByteArray bytes;
    char message[JMSG_LENGTH_MAX] = {};
    // Every non-grey Source is RGB32 or ARGB32, both four bytes a pixel, so Bgrx covers them all.
    // For ARGB32 the alpha byte is discarded as padding, since JPEG has no alpha.
    if (!jpegCompress(source, s.image.width(), s.image.height(), s.grey ? JpegLayout::Grey : JpegLayout::Bgrx, o, &bytes,
                      message))
        fail(QStringLiteral("JPEG: %1").arg(QString::fromLatin1(message)));
    return bytes;
}

// ---- PNG (libpng) ---------------------------------------------------------------------------

void pngAppend(png_structp png, png_bytep data, size_t length)
{
    // libpng's write callback appends each block it produces to the QByteArray registered as the
    // I/O pointer.
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Output goes to memory, so there is nothing to flush.
void pngNoFlush(png_structp) {}

struct PngWriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Destroys both structures on every way out, including the throws in writePng. When info was
    // never created, no info pointer is passed.
    ~PngWriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Black and white packed eight pixels a byte, the first pixel in the high bit; set bits are
// `setIsBlack` ? black : white.
std::vector<uint8_t> packBits(const QImage& grey, bool setIsBlack, int& stride)
{
    // The stride rounds up to whole bytes: width 10 needs 2 bytes, and the last 6 bits stay zero.
    // Grey below 128 counts as black. With setIsBlack true, a black pixel at x = 0 sets 0x80 of
    // byte 0; with it false, the white pixels set their bits instead.
    stride = (grey.width() + 7) / 8;
    std::vector<uint8_t> out(size_t(stride) * size_t(grey.height()), 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uint8_t* in = grey.constScanLine(y);
        uint8_t* row = out.data() + size_t(y) * size_t(stride);
        for (int x = 0; x < grey.width(); ++x)
            if ((in[x] < 128) == setIsBlack)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    return out;
}

bool pngCompress(PngWriteStruct& w, QByteArray* out, png_bytepp rows, int width, int height, int colourType,
                 int depth, const SaveOptions& o)
{
    // libpng's error handler jumps back here; the reason has already been stored in the messages
    // record that writePng registered.
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_set_write_fn(w.png, out, pngAppend, pngNoFlush);
    png_set_IHDR(w.png, w.info, png_uint_32(width), png_uint_32(height), depth, colourType,
                 o.pngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, std::clamp(o.pngCompression, 0, 9));
    png_write_info(w.png, w.info);
    // png_write_image writes every row, running the Adam7 passes itself when interlacing is on.
    png_write_image(w.png, rows);
    png_write_end(w.png, w.info);
    return true;
}

// The filtered rows of an 8-bit picture that is not interlaced, each row's filter chosen as libpng
// chooses it by default (all five tried, the least sum of the filtered bytes taken as signed),
// deflated at once by libdeflate (the same zlib stream format, in less time than zlib at the same
// level), and the chunks written here. The picture is given up once its rows are filtered.
uint8_t paeth(int a, int b, int c)
{
    // The Paeth predictor: whichever of left (a), up (b) or up-left (c) is closest to a + b - c,
    // with ties resolved in that order. Example: a=10, b=20, c=15 gives p=15, distances 5, 5 and
    // 0, so 15.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The row's bytes as PNG stores them: grey, RGB or RGBA.
void pngRowBytes(const Source& s, int y, uint8_t* out)
{
    // Grey rows are copied as they are. Colour is rewritten from QRgb, whose byte order depends on
    // the machine, into PNG's fixed R, G, B(, A) order.
    const int w = s.image.width();
    if (s.grey) {
        std::memcpy(out, s.image.constScanLine(y), size_t(w));
        return;
    }
    const auto* in = reinterpret_cast<const QRgb*>(s.image.constScanLine(y));
    if (s.alpha) {
        for (int x = 0; x < w; ++x, out += 4)
            out[0] = uint8_t(qRed(in[x])), out[1] = uint8_t(qGreen(in[x])), out[2] = uint8_t(qBlue(in[x])),
            out[3] = uint8_t(qAlpha(in[x]));
    } else {
        for (int x = 0; x < w; ++x, out += 3)
            out[0] = uint8_t(qRed(in[x])), out[1] = uint8_t(qGreen(in[x])), out[2] = uint8_t(qBlue(in[x]));
    }
}

uint32_t signedSum(const uint8_t* p, size_t n)
{
    // Each byte counts as the size of its signed value: 0 to 127 as they are, 128 to 255 as 256
    // minus the byte. So 255 (-1) counts 1 and 128 counts 128.
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i] < 128 ? p[i] : 256 - p[i];
    return sum;
}

// A chunk's length and type before its data at `at`, its CRC after it.
void pngChunkFrame(uint8_t* at, const char* type, size_t length)
{
    // Needs 8 writable bytes before `at` and 4 after the data. The CRC covers the type and the
    // data but not the length, and is chained from 0 through both parts.
    const uint32_t n = uint32_t(length);
    uint8_t* head = at - 8;
    head[0] = uint8_t(n >> 24), head[1] = uint8_t(n >> 16), head[2] = uint8_t(n >> 8), head[3] = uint8_t(n);
    std::memcpy(head + 4, type, 4);
    const uint32_t crc = deflateApi().libdeflate_crc32(deflateApi().libdeflate_crc32(0, head + 4, 4), at, length);
    uint8_t* tail = at + length;
    tail[0] = uint8_t(crc >> 24), tail[1] = uint8_t(crc >> 16), tail[2] = uint8_t(crc >> 8), tail[3] = uint8_t(crc);
}

// The largest length a PNG chunk may declare, 2^31 - 1.
constexpr size_t kPngMaxChunk = 0x7FFFFFFF;

// The filtered rows must fit one IDAT chunk after deflating, whatever the data.
bool pngFitsOneChunk(const Source& s)
{
    // Filtered size is (width times channels, plus 1 filter byte) times height, with a margin of
    // 1/256 plus 1 MiB for deflate growth on data that does not compress. Example: 10000 by 10000
    // RGB gives 300010000 + 1171914 + 1048576, well under the limit.
    const uint64_t filtered = (uint64_t(s.image.width()) * (s.grey ? 1 : s.alpha ? 4 : 3) + 1) * uint64_t(s.image.height());
    return filtered + filtered / 256 + (1 << 20) < kPngMaxChunk;
}

QByteArray writePngDeflated(Source& s, const SaveOptions& o)
{
    // deflateApi() reports through `error` when libdeflate cannot be used, and that text is thrown
    // as it is.
    if (!deflateApi().error.isEmpty())
        fail(deflateApi().error);
    const int w = s.image.width(), h = s.image.height();
    const int channels = s.grey ? 1 : s.alpha ? 4 : 3;
    const size_t rowBytes = size_t(w) * size_t(channels), stride = rowBytes + 1;
    const size_t filteredBytes = stride * size_t(h);
    // Holds the whole filtered picture at once, because libdeflate compresses it in a single call.
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[filteredBytes]);
    {
        // `previous` starts at zero because PNG treats the row above the first row as zeros.
        // `trial` holds the Sub, Up, Average and Paeth candidates back to back; the None candidate
        // is `cur` itself.
        std::vector<uint8_t> previous(rowBytes, 0), current(rowBytes), trial(4 * rowBytes);
        for (int y = 0; y < h; ++y) {
            pngRowBytes(s, y, current.data());
            const uint8_t* up = previous.data();
            const uint8_t* cur = current.data();
            uint8_t* sub = trial.data();
            uint8_t* upf = sub + rowBytes;
            uint8_t* avg = upf + rowBytes;
            uint8_t* pae = avg + rowBytes;
            // The bytes of the first pixel have no left neighbour, so a and c count as 0. Sub then
            // keeps the byte, Average halves only the byte above, and Paeth reduces to Up, since
            // paeth(0, b, 0) is b.
            const size_t first = std::min(rowBytes, size_t(channels));    // no pixel to the left
            for (size_t i = 0; i < first; ++i) {
                sub[i] = cur[i];
                upf[i] = uint8_t(cur[i] - up[i]);
                avg[i] = uint8_t(cur[i] - (up[i] >> 1));
                pae[i] = uint8_t(cur[i] - up[i]);
            }
            for (size_t i = first; i < rowBytes; ++i) {
                // a, b and c are the same channel of the pixels to the left, above, and
                // above-left.
                const int a = cur[i - channels], b = up[i], c = up[i - channels];
                sub[i] = uint8_t(cur[i] - a);
                upf[i] = uint8_t(cur[i] - b);
                avg[i] = uint8_t(cur[i] - ((a + b) >> 1));
                pae[i] = uint8_t(cur[i] - paeth(a, b, c));
            }
            // A candidate's index is the PNG filter type byte: 0 None, 1 Sub, 2 Up, 3 Average, 4
            // Paeth. Only a strictly smaller sum replaces the best, so ties keep the lower type.
            const uint8_t* candidates[5] = {cur, sub, upf, avg, pae};
            int best = 0;
            uint32_t bestSum = signedSum(cur, rowBytes);
            for (int f = 1; f < 5; ++f)
                if (const uint32_t sum = signedSum(candidates[f], rowBytes); sum < bestSum)
                    best = f, bestSum = sum;
            uint8_t* row = filtered.get() + size_t(y) * stride;
            row[0] = uint8_t(best);
            std::memcpy(row + 1, candidates[best], rowBytes);
            // The swap makes this row the next row's `up` without copying; the old buffer is
            // overwritten on the next pass.
            std::swap(previous, current);
        }
    }
    const bool grey = s.grey, alpha = s.alpha;
    // Frees the pixels before the compressor and output buffer are allocated. This is why the
    // Source comes by non-const reference: the caller's copy loses its image.
    s.image = QImage();    // the rows are all that is needed now

    // The guard frees the compressor on every way out, including the throws below.
    struct Compressor {
        libdeflate_compressor* c;
        ~Compressor() { deflateApi().libdeflate_free_compressor(c); }
    } compressor{deflateApi().libdeflate_alloc_compressor(std::clamp(o.pngCompression, 0, 9))};
    if (!compressor.c)
        fail(QStringLiteral("PNG: out of memory"));
    // The file is made in place: signature, IHDR, one IDAT deflated straight into it, IEND. Of the
    // room for the worst case only what is written is touched.
    constexpr size_t kIhdrAt = 8 + 8, kIdatAt = kIhdrAt + 13 + 4 + 8;
    const size_t bound = deflateApi().libdeflate_zlib_compress_bound(compressor.c, filteredBytes);
    // Room for everything up to the IDAT data, the worst-case deflate size, the IDAT CRC and the
    // 12-byte IEND. It is left uninitialized because the result is truncated to bytes that were
    // all written.
    QByteArray out(qsizetype(kIdatAt + bound + 4 + 12), Qt::Uninitialized);
    auto* file = reinterpret_cast<uint8_t*>(out.data());
    const size_t packed =
        deflateApi().libdeflate_zlib_compress(compressor.c, filtered.get(), filteredBytes, file + kIdatAt, bound);
    filtered.reset();
    // libdeflate returns 0 when the output does not fit the room given.
    if (packed == 0 || packed > kPngMaxChunk)
        fail(QStringLiteral("PNG: the picture could not be compressed"));
    std::memcpy(file, "\x89PNG\r\n\x1a\n", 8);
    // Width and height big-endian, bit depth 8, the colour type, then compression, filter method
    // and interlace all 0 (no interlace).
    const uint8_t header[13] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                                uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8,
                                uint8_t(grey ? PNG_COLOR_TYPE_GRAY : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB),
                                0, 0, 0};
    std::memcpy(file + kIhdrAt, header, sizeof header);
    pngChunkFrame(file + kIhdrAt, "IHDR", sizeof header);
    pngChunkFrame(file + kIdatAt, "IDAT", packed);
    // `end` is where IEND's empty data begins: after the IDAT data, its CRC and IEND's 8-byte
    // head. Example: 1000 packed bytes give end = 41 + 1000 + 12 = 1053 and a 1057-byte file.
    const size_t end = kIdatAt + packed + 4 + 8;
    pngChunkFrame(file + end, "IEND", 0);
    out.truncate(qsizetype(end + 4));
    return out;
}

QByteArray writePng(Source& s, const SaveOptions& o)
{
    // The in-place writer handles only 8-bit pictures without interlace that fit one chunk.
    // Black-and-white pictures go to libpng so they can be stored at one bit a pixel.
    if (!o.pngInterlaced && !s.bilevel && pngFitsOneChunk(s))
        return writePngDeflated(s, o);
    QImage pixels;
    std::vector<uint8_t> packed;
    std::vector<png_bytep> rows(size_t(s.image.height()));
    int colourType = PNG_COLOR_TYPE_GRAY, depth = 8;
    if (s.bilevel) {
        int stride = 0;
        // A set bit means white, which is how 1-bit PNG grey reads.
        packed = packBits(s.image, false, stride);
        depth = 1;
        for (size_t y = 0; y < rows.size(); ++y)
            rows[y] = packed.data() + y * size_t(stride);
    } else {
        // RGBA8888 and RGB888 lay bytes out in R, G, B(, A) order, which libpng takes directly.
        // `pixels` must stay alive until pngCompress returns, because `rows` points into it.
        if (s.grey)
            pixels = s.image;
        else if (s.alpha)
            pixels = s.image.convertToFormat(QImage::Format_RGBA8888), colourType = PNG_COLOR_TYPE_RGBA;
        else
            pixels = s.image.convertToFormat(QImage::Format_RGB888), colourType = PNG_COLOR_TYPE_RGB;
        for (int y = 0; y < pixels.height(); ++y)
            rows[size_t(y)] = const_cast<png_bytep>(pixels.constScanLine(y));
    }
    detail::PngMessages messages;
    PngWriteStruct w;
    // `messages` receives the text of libpng errors and warnings through the detail handlers; its
    // message becomes the reason thrown below.
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, detail::pngOnError, detail::pngOnWarning);
    if (w.png)
        w.info = png_create_info_struct(w.png);
    // If creating the png structure failed, info stays null, so this one test covers both
    // allocations.
    if (!w.info)
        fail(QStringLiteral("PNG: out of memory"));
    QByteArray bytes;
    if (!pngCompress(w, &bytes, rows.data(), s.image.width(), s.image.height(), colourType, depth, o))
        fail(QStringLiteral("PNG: %1").arg(QString::fromLatin1(messages.message)));
    return bytes;
}

// ---- GIF (giflib) ---------------------------------------------------------------------------

int gifAppend(GifFileType* gif, const GifByteType* data, int length)
{
    // Returning the full length tells giflib that every byte was taken.
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

struct GifPalette {
    // indices hold one palette index per pixel, and transparent holds the palette index used for
    // clear pixels, or -1 when there is none.
    std::vector<uint8_t> indices;   // one a pixel, row by row
    std::vector<GifColorType> colours;
    int transparent = -1;
};

// The exact palette when the picture has at most 256 colours (pixels under half opacity count as
// one transparent colour), else giflib's quantiser.
GifPalette gifPalette(const Source& s)
{
    // Grey sources are widened to RGB32 so every pixel can be read as a QRgb.
    const QImage rgb = s.grey ? s.image.convertToFormat(QImage::Format_RGB32) : s.image;
    const int w = rgb.width(), h = rgb.height();
    GifPalette p;
    p.indices.resize(size_t(w) * size_t(h));
    QHash<QRgb, int> seen;
    bool exact = true;
    for (int y = 0; y < h && exact; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool clear = s.alpha && qAlpha(row[x]) < 128;
            // Opaque keys have their alpha forced to 0xFF, so colours compare without alpha, and
            // every clear pixel shares key 0, which no opaque colour can equal. Indices are handed
            // out in the order colours first appear.
            const QRgb key = clear ? 0u : (row[x] | 0xFF000000u);
            auto it = seen.constFind(key);
            int index;
            if (it != seen.constEnd()) {
                index = *it;
            } else {
                // The 257th distinct colour abandons the exact palette. break leaves only the row
                // loop; the `exact` test stops the outer loop, and the quantiser overwrites the
                // indices already set.
                if (seen.size() == 256) {
                    exact = false;
                    break;
                }
                index = int(seen.size());
                seen.insert(key, index);
                if (clear)
                    p.transparent = index;
                p.colours.push_back(GifColorType{GifByteType(qRed(key)), GifByteType(qGreen(key)), GifByteType(qBlue(key))});
            }
            p.indices[size_t(y) * size_t(w) + size_t(x)] = uint8_t(index);
        }
    }
    if (exact)
        return p;

    std::vector<GifByteType> r(p.indices.size()), g(r.size()), b(r.size());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            r[i] = GifByteType(qRed(row[x]));
            g[i] = GifByteType(qGreen(row[x]));
            b[i] = GifByteType(qBlue(row[x]));
        }
    }
    // With alpha, only 255 colours are asked for, which leaves room for the transparent entry
    // added after them. The quantiser writes back how many colours it used.
    int size = s.alpha ? 255 : 256;
    p.colours.assign(256, GifColorType{0, 0, 0});
    if (gifApi().GifQuantizeBuffer(unsigned(w), unsigned(h), &size, r.data(), g.data(), b.data(),
                                   p.indices.data(), p.colours.data()) != GIF_OK)
        fail(QStringLiteral("GIF: the colours could not be reduced"));
    // At least one colour is kept, so the map is never empty.
    p.colours.resize(size_t(std::max(size, 1)));
    if (s.alpha) {
        p.transparent = int(p.colours.size());
        p.colours.push_back(GifColorType{0, 0, 0});
        // Pixels under half opacity are given the transparent index only after quantising, so
        // their colours still took part in choosing the palette.
        for (int y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < w; ++x)
                if (qAlpha(row[x]) < 128)
                    p.indices[size_t(y) * size_t(w) + size_t(x)] = uint8_t(p.transparent);
        }
    }
    return p;
}

QByteArray writeGif(const Source& s, const SaveOptions& o)
{
    const int w = s.image.width(), h = s.image.height();
    if (w > 65535 || h > 65535)
        fail(QStringLiteral("The picture is too large for GIF (at most 65535 pixels a side)"));
    if (!gifApi().error.isEmpty())
        fail(gifApi().error);
    GifPalette p = gifPalette(s);
    // GIF colour tables hold a power of two entries, at least 2: 5 colours need 8, and the extra
    // entries are black.
    int mapSize = 2;
    while (mapSize < int(p.colours.size()))
        mapSize *= 2;
    p.colours.resize(size_t(mapSize), GifColorType{0, 0, 0});

    QByteArray bytes;
    int error = 0;
    GifFileType* gif = gifApi().EGifOpen(&bytes, gifAppend, &error);
    if (!gif)
        fail(QStringLiteral("GIF: %1").arg(QString::fromLatin1(gifApi().GifErrorString(error))));
    ColorMapObject* map = gifApi().GifMakeMapObject(mapSize, p.colours.data());
    bool ok = map != nullptr;
    if (ok) {
        // Asks for the 89a version, which the graphic control extension written below needs.
        gifApi().EGifSetGifVersion(gif, true);
        // Colour resolution 8 and background index 0, with the palette used as the global colour
        // table.
        ok = gifApi().EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    }
    if (ok && p.transparent >= 0) {
        // Graphic control block: flag 1 means a transparent index is given, delay 0 in two bytes,
        // then that index.
        const GifByteType control[4] = {1, 0, 0, GifByteType(p.transparent)};
        ok = gifApi().EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    // A null local map makes the image use the global table.
    ok = ok && gifApi().EGifPutImageDesc(gif, 0, 0, w, h, o.gifInterlaced, nullptr) == GIF_OK;
    auto line = [&](int y) { return gifApi().EGifPutLine(gif, p.indices.data() + size_t(y) * size_t(w), w) == GIF_OK; };
    if (o.gifInterlaced) {
        // GIF interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2, then
        // every 2nd from 1. When interlacing is asked for, the lines must arrive in this order.
        constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (int y = start[pass]; y < h && ok; y += step[pass])
                ok = line(y);
    } else {
        for (int y = 0; y < h && ok; ++y)
            ok = line(y);
    }
    // gif->Error holds the code of the call that failed.
    if (!ok)
        error = gif->Error;
    gifApi().GifFreeMapObject(map);
    int closeError = 0;
    // A close error replaces the reason only when the writing itself succeeded, so the first
    // failure is the one reported.
    if (gifApi().EGifCloseFile(gif, &closeError) != GIF_OK && ok) {
        ok = false;
        error = closeError;
    }
    if (!ok)
        fail(QStringLiteral("GIF: %1").arg(QString::fromLatin1(gifApi().GifErrorString(error))));
    return bytes;
}

// ---- TIFF (libtiff) -------------------------------------------------------------------------

struct MemoryStream {
    // In-memory file for libtiff and OpenJPEG. `pos` may be moved past the end of `data` by a
    // seek; a later write there grows the array.
    QByteArray data;
    int64_t pos = 0;
};

tsize_t memWrite(thandle_t h, tdata_t buffer, tsize_t n)
{
    auto* m = static_cast<MemoryStream*>(h);
    // Negative lengths are refused, and the stream is capped at 2^31 - 1 bytes.
    if (n < 0 || m->pos + n > (int64_t(1) << 31) - 1)
        return -1;
    if (m->pos + n > m->data.size())
        m->data.resize(qsizetype(m->pos + n));
    std::memcpy(m->data.data() + m->pos, buffer, size_t(n));
    m->pos += n;
    return n;
}

toff_t memSeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<MemoryStream*>(h);
    // SEEK_CUR is relative to pos, SEEK_END to the written size, and anything else counts as
    // SEEK_SET. The result must lie within 0 to 2^31 - 1.
    const int64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    const int64_t to = base + int64_t(offset);
    if (to < 0 || to > (int64_t(1) << 31) - 1)
        return toff_t(-1);
    m->pos = to;
    return toff_t(to);
}

// The size is the length written so far, not the current position.
toff_t memSize(thandle_t h) { return toff_t(static_cast<MemoryStream*>(h)->data.size()); }

QByteArray writeTiff(const Source& s, const SaveOptions& o)
{
    QImage pixels;
    std::vector<uint8_t> packed;
    int stride = 0;
    uint16_t spp = 1, bps = 8;
    const bool jpeg = o.tiffCompression == TiffCompression::Jpeg;
    const bool g4 = o.tiffCompression == TiffCompression::CcittG4;
    // G4 always writes 1-bit data from the grey of any source. Black-and-white pictures are also
    // stored at 1 bit, except with JPEG, which needs 8-bit samples. Alpha is kept only without
    // JPEG, which falls back to RGB.
    if (g4) {
        packed = packBits(greyOf(s), true, stride);    // G4 codes black as 1 (min-is-white)
        bps = 1;
    } else if (s.bilevel && !jpeg) {
        // A set bit means white, matching the min-is-black photometric chosen for one sample per
        // pixel.
        packed = packBits(s.image, false, stride);
        bps = 1;
    } else if (s.grey) {
        pixels = s.image;
    } else if (s.alpha && !jpeg) {
        pixels = s.image.convertToFormat(QImage::Format_RGBA8888);
        spp = 4;
    } else {
        pixels = s.image.convertToFormat(QImage::Format_RGB888);
        spp = 3;
    }
    MemoryStream stream;
    detail::TiffMessages messages;
    {
        // The block ends before stream.data is returned, and messages.errors is checked again
        // after it, so errors reported as the handle is released are caught as well.
        detail::TiffHandle h;
        TIFF* tif = detail::openTiffWriteClient(h, &stream, memWrite, memSeek, memSize, &messages);
        if (!tif)
            fail(QStringLiteral("TIFF: %1").arg(messages.error));
        tiffApi().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.image.width()));
        tiffApi().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.image.height()));
        tiffApi().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
        tiffApi().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
        tiffApi().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // G4 is min-is-white, any other single-sample picture is min-is-black, JPEG colour is
        // stored as YCbCr, and everything else as RGB.
        const uint16_t photometric = g4 ? PHOTOMETRIC_MINISWHITE
                                   : spp < 3 ? PHOTOMETRIC_MINISBLACK
                                   : jpeg    ? PHOTOMETRIC_YCBCR
                                             : PHOTOMETRIC_RGB;
        tiffApi().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        if (spp == 4) {
            // Unassociated alpha matches the non-premultiplied ARGB32 source.
            const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
            tiffApi().TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        uint16_t compression = COMPRESSION_NONE;
        switch (o.tiffCompression) {
        case TiffCompression::None: break;
        case TiffCompression::Lzw: compression = COMPRESSION_LZW; break;
        case TiffCompression::PackBits: compression = COMPRESSION_PACKBITS; break;
        case TiffCompression::Deflate: compression = COMPRESSION_ADOBE_DEFLATE; break;
        case TiffCompression::Jpeg: compression = COMPRESSION_JPEG; break;
        case TiffCompression::CcittG4: compression = COMPRESSION_CCITTFAX4; break;
        }
        tiffApi().TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
        if (jpeg) {
            tiffApi().TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(o.jpegQuality, 1, 100));
            if (photometric == PHOTOMETRIC_YCBCR)    // libtiff converts the RGB rows itself
                tiffApi().TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        // The horizontal predictor is used only with LZW or Deflate on 8-bit samples.
        if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) && bps == 8)
            tiffApi().TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // With 0 as the request, libtiff picks the number of rows per strip itself.
        tiffApi().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tiffApi().TIFFDefaultStripSize(tif, 0));
        // libtiff's predictor works in the row it is given: each row goes through a copy, so the
        // caller's picture is never touched.
        const size_t rowBytes = bps == 1 ? size_t(stride) : size_t(s.image.width()) * spp;
        std::vector<uint8_t> row(rowBytes);
        bool ok = true;
        for (int y = 0; y < s.image.height() && ok; ++y) {
            // Rows go in order from the top; TIFFWriteScanline returns 1 on success.
            std::memcpy(row.data(), bps == 1 ? packed.data() + size_t(y) * size_t(stride) : pixels.constScanLine(y), rowBytes);
            ok = tiffApi().TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
        }
        ok = ok && tiffApi().TIFFWriteDirectory(tif) == 1;
        if (!ok || messages.errors)
            fail(QStringLiteral("TIFF: %1").arg(messages.error.isEmpty() ? QStringLiteral("write failed") : messages.error));
    }
    if (messages.errors)
        fail(QStringLiteral("TIFF: %1").arg(messages.error));
    return stream.data;
}

// ---- PCX ------------------------------------------------------------------------------------

void pcxLine(QByteArray& out, const uint8_t* in, int count, bool compressed)
{
    // PCX run-length code: a byte with both top bits set is a count (0xC0 | run, at most 63)
    // followed by the value, and any other byte stands for itself. A single byte of 0xC0 or more
    // therefore still needs a count of 1. Example: 5, 5, 5, 0xC1 gives C3 05 C1 C1.
    if (!compressed) {
        out.append(reinterpret_cast<const char*>(in), count);
        return;
    }
    for (int i = 0; i < count;) {
        int run = 1;
        while (i + run < count && run < 63 && in[i + run] == in[i])
            ++run;
        if (run > 1 || (in[i] & 0xC0) == 0xC0)
            out.append(char(0xC0 | run));
        out.append(char(in[i]));
        i += run;
    }
}

QByteArray writePcx(const Source& s, const SaveOptions& o)
{
    const int w = s.image.width(), h = s.image.height();
    if (w > 65535 || h > 65535)
        fail(QStringLiteral("The picture is too large for PCX (at most 65535 pixels a side)"));
    const int planes = s.grey ? 1 : s.alpha ? 4 : 3;
    // Bytes per line are rounded up to even, so width 7 takes 8. The pad bytes of `plane` past w
    // are never written and stay zero.
    const int bytesPerLine = (w + 1) & ~1;
    QByteArray out;
    // A guess at half the raw size, only to cut down on reallocation.
    out.reserve(128 + qsizetype(bytesPerLine) * planes * h / 2);
    // Header: maker 0x0A, version 5, encoding, 8 bits per plane, window corners, 72 dpi both ways,
    // a 48-byte palette left blank, a reserved byte, the plane count, bytes per line, and palette
    // type (1 colour, 2 grey).
    out.append(char(0x0A));
    out.append(char(5));
    out.append(char(o.pcxCompressed ? 1 : 0));
    out.append(char(8));
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, unsigned(w - 1));
    putLe16(out, unsigned(h - 1));
    putLe16(out, 72);
    putLe16(out, 72);
    out.append(QByteArray(48, 0));
    out.append(char(0));
    out.append(char(planes));
    putLe16(out, unsigned(bytesPerLine));
    putLe16(out, s.grey ? 2 : 1);
    // Pads the header to the fixed 128 bytes.
    out.append(QByteArray(128 - out.size(), 0));

    std::vector<uint8_t> plane(size_t(bytesPerLine), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = s.image.constScanLine(y);
        // Each row is written as separate lines for red, green, blue and, with alpha, alpha, one
        // line a plane.
        for (int p = 0; p < planes; ++p) {
            if (s.grey) {
                std::memcpy(plane.data(), row, size_t(w));
            } else {
                const auto* px = reinterpret_cast<const QRgb*>(row);
                for (int x = 0; x < w; ++x)
                    plane[size_t(x)] = uint8_t(p == 0 ? qRed(px[x]) : p == 1 ? qGreen(px[x]) : p == 2 ? qBlue(px[x]) : qAlpha(px[x]));
            }
            pcxLine(out, plane.data(), bytesPerLine, o.pcxCompressed);
        }
    }
    // The 256-entry palette follows the 0x0C marker, and entry i is (i, i, i), so each stored byte
    // reads as its own grey level.
    if (s.grey) {
        out.append(char(0x0C));
        for (int i = 0; i < 256; ++i)
            out.append(QByteArray(3, char(i)));
    }
    return out;
}

// ---- Windows BMP ----------------------------------------------------------------------------

QByteArray writeBmp(const Source& s, const SaveOptions& o)
{
    const int w = s.image.width(), h = s.image.height();
    const bool wide = s.alpha || o.bmp32;
    const int bytesPerPixel = wide ? 4 : 3;
    // Rows are padded to a multiple of 4 bytes: width 5 at 24 bits is 15 bytes, stored as 16.
    const int64_t stride = (int64_t(w) * bytesPerPixel + 3) & ~int64_t(3);
    const uint32_t headerSize = wide ? 108 : 40;
    const int64_t offset = 14 + headerSize;
    // 14-byte file header plus the info header plus all rows, refused above 2^31 - 1. The wide
    // form uses 32 bits with bit-field masks in a 108-byte header, the other 24 bits with a
    // 40-byte header.
    const int64_t total = offset + stride * h;
    if (total > 0x7FFFFFFF)
        fail(QStringLiteral("The picture is too large for BMP"));
    // Grey sources are widened to RGB32 so every pixel can be read as a QRgb.
    const QImage rgb = s.grey ? s.image.convertToFormat(QImage::Format_RGB32) : s.image;
    QByteArray out;
    out.reserve(qsizetype(total));
    out.append("BM");
    putLe32(out, uint32_t(total));
    putLe32(out, 0);
    putLe32(out, uint32_t(offset));
    putLe32(out, headerSize);
    putLe32(out, uint32_t(w));
    putLe32(out, uint32_t(h));          // bottom-up
    putLe16(out, 1);
    putLe16(out, unsigned(bytesPerPixel * 8));
    putLe32(out, wide ? 3 : 0);         // BI_BITFIELDS : BI_RGB
    putLe32(out, uint32_t(stride * h));
    putLe32(out, 2835);                 // 72 dpi
    putLe32(out, 2835);
    putLe32(out, 0);
    putLe32(out, 0);
    if (wide) {
        putLe32(out, 0x00FF0000);
        putLe32(out, 0x0000FF00);
        putLe32(out, 0x000000FF);
        // The alpha mask is given only when alpha was kept; otherwise the fourth byte is padding.
        putLe32(out, s.alpha ? 0xFF000000 : 0);
        // LCS_sRGB: the colour space is declared sRGB.
        putLe32(out, 0x73524742);       // 'sRGB'
        out.append(QByteArray(48, 0));  // end points and gamma, unused with sRGB
    }
    QByteArray line(qsizetype(stride), 0);
    // Rows go out from the bottom, as the positive height says. `line` is reused, and its pad
    // bytes past the pixels stay zero.
    for (int y = h - 1; y >= 0; --y) {
        const auto* px = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        char* d = line.data();
        for (int x = 0; x < w; ++x) {
            *d++ = char(qBlue(px[x]));
            *d++ = char(qGreen(px[x]));
            *d++ = char(qRed(px[x]));
            if (wide)
                *d++ = char(s.alpha ? qAlpha(px[x]) : 0);
        }
        out.append(line);
    }
    return out;
}

// ---- Targa ----------------------------------------------------------------------------------

QByteArray writeTga(const Source& s, const SaveOptions& o)
{
    const int w = s.image.width(), h = s.image.height();
    if (w > 65535 || h > 65535)
        fail(QStringLiteral("The picture is too large for Targa (at most 65535 pixels a side)"));
    const int bpp = s.grey ? 1 : s.alpha ? 4 : 3;
    QByteArray out;
    out.append(char(0));
    out.append(char(0));
    // Image type 2 is true-colour and 3 is grey, plus 8 when run-length coded. No ID field and no
    // colour map come before the 5 zero map bytes.
    out.append(char((s.grey ? 3 : 2) + (o.tgaCompressed ? 8 : 0)));
    out.append(QByteArray(5, 0));
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, unsigned(w));
    putLe16(out, unsigned(h));
    out.append(char(bpp * 8));
    // Bit 5 puts the origin at the top left; the low four bits give 8 alpha bits when alpha is
    // stored.
    out.append(char(0x20 | (s.alpha ? 8 : 0)));   // rows from the top
    std::vector<uint8_t> line(size_t(w) * size_t(bpp));
    for (int y = 0; y < h; ++y) {
        const uchar* row = s.image.constScanLine(y);
        if (s.grey) {
            std::memcpy(line.data(), row, size_t(w));
        } else {
            const auto* px = reinterpret_cast<const QRgb*>(row);
            uint8_t* d = line.data();
            for (int x = 0; x < w; ++x) {
                *d++ = uint8_t(qBlue(px[x]));
                *d++ = uint8_t(qGreen(px[x]));
                *d++ = uint8_t(qRed(px[x]));
                if (bpp == 4)
                    *d++ = uint8_t(qAlpha(px[x]));
            }
        }
        if (!o.tgaCompressed) {
            out.append(reinterpret_cast<const char*>(line.data()), qsizetype(line.size()));
            continue;
        }
        // Compares two whole pixels, bpp bytes each, within the current line.
        auto same = [&](int a, int b) { return std::memcmp(&line[size_t(a * bpp)], &line[size_t(b * bpp)], size_t(bpp)) == 0; };
        // Packets never cross rows, because each line is coded on its own.
        for (int x = 0; x < w;) {
            int run = 1;
            while (x + run < w && run < 128 && same(x, x + run))
                ++run;
            // A run packet holds 0x80 | (count - 1) and one pixel, for 2 to 128 copies.
            if (run > 1) {
                out.append(char(0x80 | (run - 1)));
                out.append(reinterpret_cast<const char*>(&line[size_t(x * bpp)]), bpp);
                x += run;
                continue;
            }
            int raw = 1;
            // A raw packet stops just before two equal pixels so they can start a run. Example: A
            // A A B C C gives 0x82 A, 0x00 B, 0x81 C.
            while (x + raw < w && raw < 128 && !(x + raw + 1 < w && same(x + raw, x + raw + 1)))
                ++raw;
            out.append(char(raw - 1));
            out.append(reinterpret_cast<const char*>(&line[size_t(x * bpp)]), raw * bpp);
            x += raw;
        }
    }
    return out;
}

// ---- Portable maps --------------------------------------------------------------------------

QByteArray writePnm(const Source& s, char kind)
{
    // Binary portable maps: P4 packs bits with 1 meaning black and has no maximum line; P5 is
    // 8-bit grey; P6 is RGB. Example header: "P6\n640 480\n255\n". Colour goes through RGB888 so
    // the bytes are in R, G, B order.
    const int w = s.image.width(), h = s.image.height();
    QByteArray out = QStringLiteral("P%1\n%2 %3\n").arg(QChar::fromLatin1(kind)).arg(w).arg(h).toLatin1();
    if (kind == '4') {
        int stride = 0;
        const std::vector<uint8_t> bits = packBits(greyOf(s), true, stride);
        out.append(reinterpret_cast<const char*>(bits.data()), qsizetype(bits.size()));
        return out;
    }
    out.append("255\n");
    if (kind == '5') {
        const QImage grey = greyOf(s);
        out.reserve(out.size() + qsizetype(w) * h);
        for (int y = 0; y < h; ++y)
            out.append(reinterpret_cast<const char*>(grey.constScanLine(y)), w);
        return out;
    }
    const QImage rgb = s.image.convertToFormat(QImage::Format_RGB888);
    out.reserve(out.size() + qsizetype(w) * h * 3);
    for (int y = 0; y < h; ++y)
        out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(w) * 3);
    return out;
}

// ---- JPEG 2000 (OpenJPEG) -------------------------------------------------------------------

OPJ_SIZE_T opjWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    // memWrite's -1 on failure comes back as the largest OPJ_SIZE_T value.
    return OPJ_SIZE_T(memWrite(user, buffer, tsize_t(n)));
}

OPJ_OFF_T opjSkip(OPJ_OFF_T n, void* user)
{
    auto* m = static_cast<MemoryStream*>(user);
    // A relative move from pos. It returns the requested distance on success and -1 when the
    // target is out of range.
    if (memSeek(user, toff_t(m->pos + n), SEEK_SET) == toff_t(-1))
        return -1;
    return n;
}

OPJ_BOOL opjSeek(OPJ_OFF_T to, void* user) { return memSeek(user, toff_t(to), SEEK_SET) != toff_t(-1); }

void opjMessage(const char* text, void* user)
{
    // Keeps only the first error, with surrounding whitespace trimmed.
    auto* m = static_cast<QString*>(user);
    if (m->isEmpty())
        *m = QString::fromLatin1(text).trimmed();
}

QByteArray writeJpeg2000(const Source& s, bool codeStream, const SaveOptions& o)
{
    const int w = s.image.width(), h = s.image.height();
    const int comps = s.grey ? 1 : s.alpha ? 4 : 3;
    if (!openJpegApi().error.isEmpty())
        fail(openJpegApi().error);
    opj_image_cmptparm_t params[4];
    // Parameters are zeroed first; each used component is then full-size, 8-bit and unsigned, with
    // no subsampling.
    std::memset(params, 0, sizeof params);
    for (int c = 0; c < comps; ++c) {
        params[c].dx = params[c].dy = 1;
        params[c].w = OPJ_UINT32(w);
        params[c].h = OPJ_UINT32(h);
        params[c].prec = 8;
        params[c].sgnd = 0;
    }
    opj_image_t* image =
        openJpegApi().opj_image_create(OPJ_UINT32(comps), params, s.grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image)
        fail(QStringLiteral("JPEG 2000: out of memory"));
    struct ImageGuard {
        opj_image_t* p;
        ~ImageGuard() { openJpegApi().opj_image_destroy(p); }
    } imageGuard{image};
    // The image covers the grid from (0, 0) to (w, h).
    image->x1 = OPJ_UINT32(w);
    image->y1 = OPJ_UINT32(h);
    if (comps == 4)
        image->comps[3].alpha = 1;
    for (int y = 0; y < h; ++y) {
        const uchar* row = s.image.constScanLine(y);
        const size_t base = size_t(y) * size_t(w);
        if (s.grey) {
            for (int x = 0; x < w; ++x)
                image->comps[0].data[base + size_t(x)] = row[x];
            continue;
        }
        const auto* px = reinterpret_cast<const QRgb*>(row);
        for (int x = 0; x < w; ++x) {
            image->comps[0].data[base + size_t(x)] = qRed(px[x]);
            image->comps[1].data[base + size_t(x)] = qGreen(px[x]);
            image->comps[2].data[base + size_t(x)] = qBlue(px[x]);
            if (comps == 4)
                image->comps[3].data[base + size_t(x)] = qAlpha(px[x]);
        }
    }

    opj_cparameters_t p;
    openJpegApi().opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    // A rate between 0 and 1 is the compressed fraction, given to OpenJPEG as a ratio (0.1 becomes
    // 10), with the irreversible wavelet. Any other rate keeps the reversible one.
    if (o.jpeg2000Rate > 0 && o.jpeg2000Rate < 1.0) {
        p.tcp_rates[0] = float(1.0 / o.jpeg2000Rate);
        p.irreversible = 1;
    } else {
        p.tcp_rates[0] = 0;   // lossless
        p.irreversible = 0;
    }
    // Each resolution level halves the picture; a small picture has fewer.
    int levels = 1;
    // Counts halvings while the smaller side stays at least 1, up to 6 levels: a smallest side of
    // 20 gives 10, 5, 2, 1, so 5 levels, and a side of 1 gives 1.
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    p.numresolution = levels;
    // The colour transform is used only with three or more components.
    p.tcp_mct = comps >= 3 ? 1 : 0;

    // J2K writes the bare code stream, JP2 the boxed file format.
    opj_codec_t* codec = openJpegApi().opj_create_compress(codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec)
        fail(QStringLiteral("JPEG 2000: out of memory"));
    QString error;
    openJpegApi().opj_set_error_handler(codec, opjMessage, &error);
    MemoryStream stream;
    // OPJ_FALSE makes this an output stream.
    opj_stream_t* out = openJpegApi().opj_stream_default_create(OPJ_FALSE);
    bool ok = out && openJpegApi().opj_setup_encoder(codec, &p, image);
    if (ok) {
        openJpegApi().opj_stream_set_user_data(out, &stream, nullptr);
        openJpegApi().opj_stream_set_write_function(out, opjWrite);
        openJpegApi().opj_stream_set_skip_function(out, opjSkip);
        openJpegApi().opj_stream_set_seek_function(out, opjSeek);
        ok = openJpegApi().opj_start_compress(codec, image, out) && openJpegApi().opj_encode(codec, out)
             && openJpegApi().opj_end_compress(codec, out);
    }
    // The stream and codec are released before any throw; the image is freed by its guard.
    if (out)
        openJpegApi().opj_stream_destroy(out);
    openJpegApi().opj_destroy_codec(codec);
    if (!ok)
        fail(QStringLiteral("JPEG 2000: %1").arg(error.isEmpty() ? QStringLiteral("encoding failed") : error));
    return stream.data;
}

QString cannotSave(const QString& path, const char* reason)
{
    return QStringLiteral("Cannot save file \"%1\". %2").arg(path, QString::fromUtf8(reason));
}

} // namespace

std::optional<SaveFormat> saveFormatForPath(QStringView path)
{
    // Only a dot after the last slash counts, so "dir.v2/file" has no extension. The match ignores
    // case, so "b.PNG" is PNG, and a trailing dot gives an empty extension, which matches nothing.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return std::nullopt;
    const QString ext = path.mid(dot + 1).toString().toLower();
    // Built once, on the first call.
    static const QHash<QString, SaveFormat> byExtension = {
        {QStringLiteral("jpg"), SaveFormat::Jpeg}, {QStringLiteral("jpeg"), SaveFormat::Jpeg},
        {QStringLiteral("jpe"), SaveFormat::Jpeg}, {QStringLiteral("gif"), SaveFormat::Gif},
        {QStringLiteral("tif"), SaveFormat::Tiff}, {QStringLiteral("tiff"), SaveFormat::Tiff},
        {QStringLiteral("pcx"), SaveFormat::Pcx},  {QStringLiteral("png"), SaveFormat::Png},
        {QStringLiteral("bmp"), SaveFormat::Bmp},  {QStringLiteral("tga"), SaveFormat::Tga},
        {QStringLiteral("pxm"), SaveFormat::Pxm},  {QStringLiteral("ppm"), SaveFormat::Ppm},
        {QStringLiteral("pgm"), SaveFormat::Pgm},  {QStringLiteral("pbm"), SaveFormat::Pbm},
        {QStringLiteral("jp2"), SaveFormat::Jp2},  {QStringLiteral("j2k"), SaveFormat::J2k},
        {QStringLiteral("j2c"), SaveFormat::J2k},
    };
    const auto it = byExtension.constFind(ext);
    return it == byExtension.constEnd() ? std::nullopt : std::optional<SaveFormat>(*it);
}

QString saveFormatName(SaveFormat format)
{
    switch (format) {
    case SaveFormat::Jpeg: return QStringLiteral("JPEG");
    case SaveFormat::Gif: return QStringLiteral("GIF");
    case SaveFormat::Tiff: return QStringLiteral("TIFF");
    case SaveFormat::Pcx: return QStringLiteral("PCX");
    case SaveFormat::Png: return QStringLiteral("PNG");
    case SaveFormat::Bmp: return QStringLiteral("BMP");
    case SaveFormat::Tga: return QStringLiteral("Targa");
    case SaveFormat::Pxm: return QStringLiteral("PXM");
    case SaveFormat::Ppm: return QStringLiteral("PPM");
    case SaveFormat::Pgm: return QStringLiteral("PGM");
    case SaveFormat::Pbm: return QStringLiteral("PBM");
    case SaveFormat::Jp2: return QStringLiteral("JPEG 2000");
    case SaveFormat::J2k: return QStringLiteral("JPEG 2000 code stream");
    }
    // Reached only with a value outside the listed formats.
    return QString();
}

QByteArray encodePicture(const QImage& image, SaveFormat format, const SaveOptions& options)
{
    // Passes a copy to the rvalue overload, which may convert and release it freely.
    return encodePicture(QImage(image), format, options);
}

QByteArray encodePicture(QImage&& image, SaveFormat format, const SaveOptions& options)
{
    // Every writer relies on prepare's three layouts. For Pxm the content decides: black-and-white
    // gives P4, grey P5, anything else P6.
    Source s = prepare(std::move(image));
    switch (format) {
    case SaveFormat::Jpeg: return writeJpeg(s, options);
    case SaveFormat::Gif: return writeGif(s, options);
    case SaveFormat::Tiff: return writeTiff(s, options);
    case SaveFormat::Pcx: return writePcx(s, options);
    case SaveFormat::Png: return writePng(s, options);
    case SaveFormat::Bmp: return writeBmp(s, options);
    case SaveFormat::Tga: return writeTga(s, options);
    case SaveFormat::Pxm: return writePnm(s, s.bilevel ? '4' : s.grey ? '5' : '6');
    case SaveFormat::Ppm: return writePnm(s, '6');
    case SaveFormat::Pgm: return writePnm(s, '5');
    case SaveFormat::Pbm: return writePnm(s, '4');
    case SaveFormat::Jp2: return writeJpeg2000(s, false, options);
    case SaveFormat::J2k: return writeJpeg2000(s, true, options);
    }
    // Reached only with a value outside the listed formats.
    fail(QStringLiteral("Unknown picture format"));
}

StreamedJpeg encodePictureFileAsJpeg(RegularFile& file, const SaveOptions& options, const DecodeOptions& decode)
{
    StreamedJpeg result;
    detail::PnmRows rows;
    // When the file is not open or rows.open returns false, the result comes back with `taken`
    // false. Once `taken` is set, a readError filled in by open returns before any compression
    // starts.
    if (!file.isOpen() || !rows.open(file, decode, result.readError))
        return result;
    result.taken = true;
    if (!result.readError.isEmpty())
        return result;
    checkJpegSize(rows.width(), rows.height());
    const JpegRows source{[](void* context, const uint8_t** out, int max) {
                              return static_cast<detail::PnmRows*>(context)->next(out, max);
                          },
                          &rows};
    char message[JMSG_LENGTH_MAX] = {};
    // Colour rows arrive as three bytes a pixel, grey rows as one.
    if (jpegCompress(source, rows.width(), rows.height(), rows.colour() ? JpegLayout::Rgb : JpegLayout::Grey, options,
                     &result.bytes, message))
        return result;
    result.bytes.clear();
    // An empty message means the row source gave out before the last row. That is returned as a
    // read error, while library errors are thrown.
    if (!message[0]) {
        result.readError = detail::errTruncated();   // the rows ran out: the file shrank or cannot be read
        return result;
    }
    fail(QStringLiteral("JPEG: %1").arg(QString::fromLatin1(message)));
}

void savePicture(const QImage& image, const QString& path, const SaveOptions& options)
{
    const std::optional<SaveFormat> format = saveFormatForPath(path);
    if (!format)
        throw FileError(cannotSave(path, "Its extension names no picture format that can be written.").toStdString());
    savePictureAs(image, path, *format, options);
}

void savePictureAs(const QImage& image, const QString& path, SaveFormat format, const SaveOptions& options)
{
    QByteArray bytes;
    // Only FileError and bad_alloc are rewrapped with the path; any other exception passes through
    // unchanged.
    try {
        bytes = encodePicture(image, format, options);
    } catch (const FileError& e) {
        throw FileError(cannotSave(path, e.what()).toStdString());
    } catch (const std::bad_alloc&) {
        throw FileError(cannotSave(path, "Out of memory").toStdString());
    }
    // Nothing is written unless encoding succeeded, since the file is saved only after the bytes
    // are complete.
    saveFileAtomically(path, bytes);
}

} // namespace plat
