// Streaming, box-filtered reduction of PNG (libpng row reads) and TIFF (libtiff strip, tile and
// scanline reads) straight from the file.
#include "platform/imaging/StreamingReduce.h"

#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/ReaderSupport.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace plat {

namespace {

using detail::errTooLarge;
using detail::errUnsupported;

// No strip, row of tiles or row buffer larger than this is held, whatever maxBytes allows: the
// point of streaming is that memory does not grow with the picture.
constexpr int64_t kMaxWorkingBuffer = int64_t(64) << 20;

// Scales each colour channel by alpha/255, rounding to nearest, and leaves opaque pixels as they
// are. For example, 0x80FF0000 has a = 128, and red becomes (255·128 + 127) / 255 = 128, giving
// 0x80800000.
inline uint32_t premultiply(uint32_t p)
{
    const uint32_t a = p >> 24;
    if (a == 255)
        return p;
    const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
}

// Averages boxes of fx x fy source pixels (premultiplied 0xAARRGGBB) into one result pixel; the
// boxes of the last column and row hold what is left.
class BoxReducer {
public:
    // Must be called before addRow. Factors below 1 are raised to 1. The output size is the
    // ceiling of each dimension over its factor: width 1000 with fx 3 gives 334 columns, the last
    // box holding a single source column. Returns false, with error set, when newImage refuses the
    // result under the limits. m_sums keeps four running totals (B, G, R, A) per output column.
    bool start(int width, int height, int fx, int fy, bool alpha, const DecodeLimits& limits, QString& error)
    {
        m_width = width;
        m_height = height;
        m_fx = std::max(fx, 1);
        m_fy = std::max(fy, 1);
        m_alpha = alpha;
        const int outW = int((int64_t(width) + m_fx - 1) / m_fx);
        const int outH = int((int64_t(height) + m_fy - 1) / m_fy);
        m_out = detail::newImage(outW, outH, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
                                 limits, error);
        if (m_out.isNull())
            return false;
        m_sums.assign(size_t(outW) * 4, 0);
        return true;
    }

    // `row` must hold m_width words. Rows past the declared height are ignored, so a source that
    // delivers too many rows cannot write past the result.
    void addRow(const uint32_t* row)
    {
        if (m_rowsAdded >= m_height)
            return;
        ++m_rowsAdded;
        uint64_t* sum = m_sums.data();
        // Each step covers one box column of up to m_fx pixels. `sum` moves four totals on per
        // box.
        for (int x0 = 0; x0 < m_width; x0 += m_fx, sum += 4) {
            const int x1 = std::min(x0 + m_fx, m_width);
            uint64_t b = 0, g = 0, r = 0, a = 0;
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = row[x];
                b += p & 0xFF;
                g += (p >> 8) & 0xFF;
                r += (p >> 16) & 0xFF;
                a += p >> 24;
            }
            sum[0] += b;
            sum[1] += g;
            sum[2] += r;
            sum[3] += a;
        }
        // Once m_fy rows have been gathered, the band is averaged into one output row and the
        // totals start again.
        if (++m_rowsInBand == m_fy)
            emitRow();
    }

    // The reduced picture; rows the source never delivered stay black (complete() says so).
    QImage finish()
    {
        // A trailing band shorter than m_fy, from a height that is not a multiple of the factor,
        // is averaged over the rows it actually has, because emitRow divides by m_rowsInBand.
        if (m_rowsInBand > 0)
            emitRow();
        // Output rows never emitted, because the source stopped early, are zeroed.
        for (int y = m_outRow; y < m_out.height(); ++y)
            std::memset(m_out.scanLine(y), 0, size_t(m_out.bytesPerLine()));
        // This moves the result out, leaving m_out null, so finish is meant to be called once.
        return std::move(m_out);
    }
    // Every source row arrived.
    bool complete() const { return m_rowsAdded >= m_height; }
    // Tells finishReduced whether any row at all was decoded.
    bool anyRow() const { return m_rowsAdded > 0; }
    // Reports the result image plus the column totals.
    int64_t bytes() const { return int64_t(m_out.sizeInBytes()) + int64_t(m_sums.size() * sizeof(uint64_t)); }

private:
    // n is the box's pixel count: its width (narrower in the last column) times the rows in the
    // band. The mean rounds to nearest: three rows of 255, 255 and 254 in a one-column box give
    // (764 + 1) / 3 = 255.
    void emitRow()
    {
        auto* out = reinterpret_cast<uint32_t*>(m_out.scanLine(m_outRow));
        const uint64_t* sum = m_sums.data();
        for (int x0 = 0, ox = 0; x0 < m_width; x0 += m_fx, ++ox, sum += 4) {
            const uint64_t n = uint64_t(std::min(x0 + m_fx, m_width) - x0) * uint64_t(m_rowsInBand);
            const auto mean = [n](uint64_t s) { return uint32_t((s + n / 2) / n); };
            // Without alpha, the alpha byte is forced to 255 so the RGB32 result stays opaque.
            const uint32_t a = m_alpha ? mean(sum[3]) : 255u;
            out[ox] = (a << 24) | (mean(sum[2]) << 16) | (mean(sum[1]) << 8) | mean(sum[0]);
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        m_rowsInBand = 0;
        ++m_outRow;
    }

    // These are the source size and the box factors set by start.
    int m_width = 0, m_height = 0, m_fx = 1, m_fy = 1;
    // Counts source rows accepted, which complete() compares with m_height.
    int m_rowsAdded = 0;
    bool m_alpha = false;
    QImage m_out;
    std::vector<uint64_t> m_sums;
    // Counts rows summed into the current band, from 0 up to m_fy.
    int m_rowsInBand = 0;
    // The next output row emitRow writes to; finish blanks the rest.
    int m_outRow = 0;
};

// The reduction factor: the largest whole number that keeps the result at least `want`.
int factorFor(int64_t width, int64_t height, QSize want)
{
    // Takes the smaller of the two per-axis quotients so that neither side drops below the wanted
    // size. For example, 8000×6000 with a 256×256 target gives min(31, 23) = 23, and a 348×261
    // result. The clamp keeps the factor at least 1 when the source is smaller than the target.
    const int64_t f = std::min(width / std::max(want.width(), 1), height / std::max(want.height(), 1));
    return int(std::clamp<int64_t>(f, 1, 1 << 20));
}

// Pairs the result with the source-side buffer size, which decodeReducedFile adds to the result's
// size for workingBytes.
struct Outcome {
    Picture picture;
    int64_t buffers = 0;   // source-side buffers held at once
};

// `damage` is the error text met during decoding, or empty. With no rows at all, only an error is
// returned. Otherwise the image is kept, and it is marked partial with an error when rows are
// missing or damage was reported.
Picture finishReduced(BoxReducer& reducer, Picture p, const QString& damage)
{
    if (!reducer.anyRow()) {
        // Not one row decoded: an error, not a black picture.
        p.error = damage.isEmpty() ? detail::errTruncated() : damage;
        return p;
    }
    const bool complete = reducer.complete();
    p.image = reducer.finish();
    if (!complete || !damage.isEmpty()) {
        p.partial = true;
        p.error = damage.isEmpty() ? detail::errTruncated() : damage;
    }
    return p;
}

// The size the caller wants for the header just read: empty when the header declares more than
// the source limit (p.error says so) or the caller declines (stats say so).
QSize askTarget(Picture& p, const std::function<QSize(const PictureInfo&)>& target, const DecodeLimits& limits,
                StreamingReduceStats& stats)
{
    // checkSize returns a non-empty error when the header exceeds maxSourcePixels; the target
    // function is then never consulted.
    p.error = detail::checkSize(p.info.width, p.info.height, limits.maxSourcePixels);
    if (!p.error.isEmpty())
        return {};
    const QSize want = target(p.info);
    // `declined` is set only when the target was actually asked.
    stats.declined = want.isEmpty();
    return want;
}

// ---- PNG ----------------------------------------------------------------------------------------

struct PngSource : detail::PngMessages {
    // `pos` is the file offset of the next 64 KiB chunk. bufferPos and bufferLength mark what of
    // the current chunk is still unread.
    const RegularFile* file = nullptr;
    int64_t pos = 0;
    uint8_t buffer[64 * 1024];
    size_t bufferPos = 0, bufferLength = 0;
};

// This is libpng's read callback. It copies from the chunk buffer and refills it from the file
// when drained. A short or failed read calls png_error, which long-jumps to streamPng's handler,
// so the callback never returns with fewer bytes than asked.
void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    while (length > 0) {
        if (src->bufferPos == src->bufferLength) {
            const int64_t got = src->file->readAt(src->pos, src->buffer, sizeof src->buffer);
            if (got <= 0)
                png_error(png, "Read Error: truncated file");
            src->pos += got;
            src->bufferPos = 0;
            src->bufferLength = size_t(got);
        }
        const size_t n = std::min(length, src->bufferLength - src->bufferPos);
        std::memcpy(out, src->buffer + src->bufferPos, n);
        src->bufferPos += n;
        out += n;
        length -= n;
    }
}

Outcome streamPng(const RegularFile& file, const std::function<QSize(const PictureInfo&)>& target,
                  const DecodeLimits& limits, StreamingReduceStats& stats)
{
    Outcome o;
    Picture& p = o.picture;
    p.info.format = PictureFormat::Png;
    // Kept on the heap: it holds a 64 KiB buffer, and its address is handed to libpng as both the
    // error and the I/O pointer for the whole decode.
    auto src = std::make_unique<PngSource>();
    src->file = &file;
    detail::PngReadStruct rs;
    if (!detail::createPngRead(rs, src.get())) {
        p.error = QStringLiteral("out of memory");
        return o;
    }
    BoxReducer reducer;
    std::vector<uint32_t> row;
    // This is volatile because it changes between setjmp and a later longjmp; a non-volatile local
    // would have an indeterminate value after the jump.
    volatile bool reducing = false;
    // Every libpng error returns here. Once rows are being reduced, the rows read so far are kept
    // as a partial picture, except after a checksum error. Errors before that point, or checksum
    // errors, give only the message.
    if (setjmp(png_jmpbuf(rs.png))) {
        const QString message = QString::fromLatin1(src->message);
        if (reducing && !src->badChecksum)
            p = finishReduced(reducer, std::move(p), message);
        else
            p.error = message;
        return o;
    }
    png_set_read_fn(rs.png, src.get(), pngRead);
    detail::setPngLimits(rs.png, limits);
    // Reads up to the image data; header errors jump to the handler above.
    png_read_info(rs.png, rs.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(rs.png, rs.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    PictureInfo& info = p.info;
    info.width = int(width);
    info.height = int(height);
    info.channels = png_get_channels(rs.png, rs.info);
    info.bitsPerSample = bitDepth;
    // A tRNS chunk counts as alpha because png_set_expand turns it into an alpha channel.
    info.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(rs.png, rs.info, PNG_INFO_tRNS) != 0;
    const QSize want = askTarget(p, target, limits, stats);
    if (want.isEmpty())
        return o;
    // The row buffer is width × 4 bytes, so widths above 16,777,216 exceed the 64 MiB cap.
    if (int64_t(width) * 4 > kMaxWorkingBuffer) {
        p.error = errTooLarge(width, height);
        return o;
    }

    // Every kind of PNG arrives as B, G, R, A bytes: one 0xAARRGGBB word per pixel.
    png_set_expand(rs.png);
    // Sixteen-bit samples are scaled to 8 bits and grey is widened to RGB. BGR order, together
    // with the 0xFF filler after opaque pixels, gives the little-endian bytes B, G, R, A.
    png_set_scale_16(rs.png);
    png_set_gray_to_rgb(rs.png);
    png_set_bgr(rs.png);
    if (!info.hasAlpha)
        png_set_filler(rs.png, 0xFF, PNG_FILLER_AFTER);
    // Applies the transforms. A row size beyond width × 4 would overflow `row`, so it raises a
    // libpng error while `reducing` is still false.
    png_read_update_info(rs.png, rs.info);
    if (png_get_rowbytes(rs.png, rs.info) > size_t(width) * 4)
        png_error(rs.png, "unexpected row size");
    row.resize(width);
    // Counts the row buffer and the PngSource with its chunk buffer.
    o.buffers = int64_t(row.size() * sizeof(uint32_t)) + int64_t(sizeof(PngSource));

    // An interlaced picture comes as seven passes of sub-images; the last holds every odd row
    // at full width, which is all a reduction needs (each counts for two rows).
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    const int factor = factorFor(width, height, want);
    // Pass 6 holds rows 1, 3, 5 and so on, so an interlaced height of 1001 yields 500 rows. A
    // height of 1 yields none, which is reported as zero size.
    const int64_t rows = interlaced ? PNG_PASS_ROWS(height, 6) : height;
    if (rows == 0) {
        p.error = detail::errZeroSize();
        return o;
    }
    QString error;
    // Each pass-6 row stands for two source rows, so the vertical factor is halved: a factor of 8
    // averages 4 pass rows per band.
    if (!reducer.start(int(width), int(rows), factor, interlaced ? std::max(factor / 2, 1) : factor, info.hasAlpha,
                       limits, error)) {
        p.error = error;
        return o;
    }
    // Set only now, so that errors before reduction starts report just the message.
    reducing = true;
    // The reducer averages premultiplied values, so pixels with alpha are premultiplied first.
    const auto feed = [&] {
        if (info.hasAlpha)
            std::transform(row.begin(), row.end(), row.begin(), premultiply);
        reducer.addRow(row.data());
    };
    if (!interlaced) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(rs.png, reinterpret_cast<png_bytep>(row.data()), nullptr);
            feed();
        }
    } else {
        // libpng hands out every pass in order, so all rows of the earlier passes must still be
        // read even though only pass 6 is fed.
        for (int pass = 0; pass < 7; ++pass) {
            if (PNG_PASS_COLS(width, pass) == 0 || PNG_PASS_ROWS(height, pass) == 0)
                continue;   // libpng skips empty passes
            for (png_uint_32 y = 0; y < PNG_PASS_ROWS(height, pass); ++y) {
                png_read_row(rs.png, reinterpret_cast<png_bytep>(row.data()), nullptr);
                if (pass == 6)
                    feed();
            }
        }
    }
    // All rows have been read; no further libpng error can come.
    reducing = false;
    p = finishReduced(reducer, std::move(p), QString());
    return o;
}

// ---- TIFF ---------------------------------------------------------------------------------------

struct TiffSource : detail::TiffMessages {
    // The current file offset, moved by tiffRead and tiffSeek. The inherited message fields
    // collect libtiff's errors.
    const RegularFile* file = nullptr;
    int64_t pos = 0;
};

// Returns the byte count read, which may be short at the end of the file, or -1 on a read error.
// The offset advances by what was read.
tsize_t tiffRead(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* src = static_cast<TiffSource*>(h);
    if (size <= 0)
        return 0;
    const int64_t got = src->file->readAt(src->pos, buffer, int64_t(size));
    if (got < 0)
        return -1;
    src->pos += got;
    return tsize_t(got);
}

// SEEK_SET uses base 0. A sum that would pass INT64_MAX is refused with -1 rather than wrapping.
toff_t tiffSeek(thandle_t h, toff_t offset, int whence)
{
    auto* src = static_cast<TiffSource*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = uint64_t(src->pos);
    else if (whence == SEEK_END)
        base = uint64_t(src->file->size());
    if (offset > uint64_t(INT64_MAX) - base)
        return toff_t(-1);
    src->pos = int64_t(base + offset);
    return toff_t(src->pos);
}

// libtiff asks for the file size through this.
toff_t tiffSize(thandle_t h) { return toff_t(static_cast<TiffSource*>(h)->file->size()); }
// No mapping: libtiff then reads what it decodes, piece by piece, instead of touching the file whole.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
// Nothing is ever mapped, so there is nothing to unmap.
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff's RGBA words (R in the low byte, associated alpha) to premultiplied 0xAARRGGBB.
inline uint32_t fromTiffRgba(uint32_t p, bool alpha)
{
    // Swaps the low and third bytes: 0xFF0000FF, opaque red in libtiff's order, becomes
    // 0xFFFF0000. Without alpha, the alpha byte is forced to 255.
    p = (p & 0xFF00FF00u) | ((p & 0xFF) << 16) | ((p >> 16) & 0xFF);
    return alpha ? p : p | 0xFF000000u;
}

// Scanlines of the simple layouts (8-bit grey or RGB, chunky, optional alpha), for strips too
// large to decode whole: libtiff decodes them a row at a time.
bool scanlineLayout(TIFF* tif, uint16_t spp, uint16_t bps, uint16_t extra, uint16_t& photometric)
{
    // The planar configuration defaults to contiguous. A missing photometric tag, separate planes,
    // or samples other than 8 bits rule the layout out.
    uint16_t planar = PLANARCONFIG_CONTIG;
    tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!tiffApi().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || planar != PLANARCONFIG_CONTIG || bps != 8)
        return false;
    // Grey takes one sample, or two with one extra sample; RGB takes three, or four.
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        return spp == 1 + extra && extra <= 1;
    if (photometric == PHOTOMETRIC_RGB)
        return spp == 3 + extra && extra <= 1;
    return false;
}

Outcome streamTiff(const RegularFile& file, const std::function<QSize(const PictureInfo&)>& target,
                   const DecodeLimits& limits, StreamingReduceStats& stats)
{
    Outcome o;
    Picture& p = o.picture;
    PictureInfo& info = p.info;
    info.format = PictureFormat::Tiff;
    TiffSource src;
    src.file = &file;
    std::vector<uint8_t> rawTile;   // declared before h: libtiff may use it as its read buffer until closed
    detail::TiffHandle h;
    const detail::TiffClient client{&src, tiffRead, tiffSeek, tiffSize, tiffMap, tiffUnmap};
    // libtiff is given the smaller of maxBytes and the 64 MiB working cap.
    TIFF* tif = detail::openTiffClient(h, client, &src, std::min(limits.maxBytes, kMaxWorkingBuffer));
    if (!tif) {
        p.error = src.error;
        return o;
    }
    const detail::TiffLayout layout = detail::readTiffLayout(tif, info);
    const uint32_t width = layout.width, height = layout.height;
    const uint16_t spp = layout.samplesPerPixel, bps = layout.bitsPerSample, extra = layout.extraSamples;
    const uint16_t* extraTypes = layout.extraTypes;
    const QSize want = askTarget(p, target, limits, stats);
    if (want.isEmpty())
        return o;
    char message[1024] = {};
    // Rejects layouts that libtiff's RGBA interface cannot convert; `message` carries libtiff's
    // reason.
    if (!tiffApi().TIFFRGBAImageOK(tif, message)) {
        p.error = errUnsupported(QString::fromLatin1(message));
        return o;
    }
    p.error = detail::tiffUndecodable(tif);
    if (!p.error.isEmpty())
        return o;
    const int factor = factorFor(width, height, want);
    BoxReducer reducer;
    QString error;
    // The same factor is used on both axes.
    if (!reducer.start(int(width), int(height), factor, factor, info.hasAlpha, limits, error)) {
        p.error = error;
        return o;
    }
    const bool alpha = info.hasAlpha;
    std::vector<uint32_t> line(width);
    QString damage;
    // Records the handler's error text, or a generic one. Every read loop stops once damage is
    // set.
    const auto fail = [&] { damage = src.error.isEmpty() ? QStringLiteral("damaged TIFF data") : src.error; };

    if (tiffApi().TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        tiffApi().TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        tiffApi().TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // One row of tiles (bottom-up, as libtiff gives them) and one tile.
        const int64_t bandBytes = (int64_t(width) + tw) * th * 4;
        if (tw == 0 || th == 0 || bandBytes > kMaxWorkingBuffer) {
            p.error = errUnsupported(QStringLiteral("tile size %1 x %2").arg(tw).arg(th));
            return o;
        }
        std::vector<uint32_t> tile(size_t(tw) * th);
        o.buffers = bandBytes;
        // Reading (not mapping) the file, libtiff 4.5 grows its own buffer for a tile's bytes to a
        // multiple of 1024 and then refuses every uncompressed tile of another size; a buffer of
        // exactly one tile avoids that. Compressed tiles keep libtiff's buffer (their size varies).
        uint16_t compression = COMPRESSION_NONE;
        tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        if (compression == COMPRESSION_NONE) {
            const tmsize_t tileBytes = tiffApi().TIFFTileSize(tif);
            // The raw tile must fit in what is left of the working cap after the band and the
            // tile.
            if (tileBytes <= 0 || tileBytes > kMaxWorkingBuffer - bandBytes) {
                p.error = errUnsupported(QStringLiteral("tile size %1 x %2").arg(tw).arg(th));
                return o;
            }
            rawTile.resize(size_t(tileBytes));
            // libtiff reads tile bytes into rawTile from here on, which is why rawTile must
            // outlive the handle.
            tiffApi().TIFFReadBufferSetup(tif, rawTile.data(), tileBytes);
            o.buffers += tileBytes;
        }
        std::vector<uint32_t> band(size_t(width) * th);
        for (uint32_t y0 = 0; y0 < height && damage.isEmpty(); y0 += th) {
            const uint32_t rows = std::min(th, height - y0);
            for (uint32_t x0 = 0; x0 < width; x0 += tw) {
                // The RGBA tile arrives bottom-up, so band row i is tile row th-1-i. Edge tiles
                // copy only their `cols` columns.
                if (!tiffApi().TIFFReadRGBATile(tif, x0, y0, tile.data())) {
                    fail();
                    break;
                }
                const uint32_t cols = std::min(tw, width - x0);
                for (uint32_t i = 0; i < rows; ++i)
                    std::memcpy(&band[size_t(i) * width + x0], &tile[size_t(th - 1 - i) * tw], cols * 4);
            }
            // A band with a failed tile is incomplete, so none of it is fed.
            if (!damage.isEmpty())
                break;
            for (uint32_t i = 0; i < rows; ++i) {
                const uint32_t* in = &band[size_t(i) * width];
                std::transform(in, in + width, line.begin(), [alpha](uint32_t v) { return fromTiffRgba(v, alpha); });
                reducer.addRow(line.data());
            }
        }
    } else {
        // Rows per strip defaults to the height and is clamped to 1..height. A stated 0 would
        // stall the loop, and 4294967295 on 500 rows becomes 500.
        uint32_t rps = height;
        tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        rps = std::clamp<uint32_t>(rps, 1, height);
        uint16_t photometric = 0;
        // A whole strip is decoded only when its RGBA words fit the cap. Width 20000 with 1000-row
        // strips needs 80,000,000 bytes, more than 67,108,864, and falls to scanlines.
        if (int64_t(width) * rps * 4 <= kMaxWorkingBuffer) {
            std::vector<uint32_t> strip(size_t(width) * rps);
            o.buffers = int64_t(strip.size()) * 4;
            for (uint32_t y0 = 0; y0 < height; y0 += rps) {
                if (!tiffApi().TIFFReadRGBAStrip(tif, y0, strip.data())) {
                    fail();
                    break;
                }
                const uint32_t rows = std::min(rps, height - y0);
                for (uint32_t i = 0; i < rows; ++i) {
                    // Strips are bottom-up too; the last, shorter strip uses its own row count.
                    const uint32_t* in = &strip[size_t(rows - 1 - i) * width];
                    std::transform(in, in + width, line.begin(), [alpha](uint32_t v) { return fromTiffRgba(v, alpha); });
                    reducer.addRow(line.data());
                }
            }
        } else if (scanlineLayout(tif, spp, bps, extra, photometric)) {
            // Associated alpha samples are already premultiplied; otherwise each pixel is
            // premultiplied below.
            const bool associated = extra > 0 && extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
            const tmsize_t size = tiffApi().TIFFScanlineSize(tif);
            // Limits the raw buffer to width × spp bytes, one byte per sample.
            if (size <= 0 || size > int64_t(width) * spp) {
                p.error = errUnsupported(QStringLiteral("scanline size"));
                return o;
            }
            std::vector<uint8_t> raw(static_cast<size_t>(size));
            o.buffers = int64_t(raw.size());
            const bool grey = photometric != PHOTOMETRIC_RGB;
            // MinIsWhite grey is inverted by XOR with 0xFF, so 0 becomes 255.
            const uint8_t invert = photometric == PHOTOMETRIC_MINISWHITE ? 0xFF : 0;
            for (uint32_t y = 0; y < height; ++y) {
                // Scanlines are read in order, from row 0 up; a negative return means a decode
                // error.
                if (tiffApi().TIFFReadScanline(tif, raw.data(), y, 0) < 0) {
                    fail();
                    break;
                }
                const uint8_t* s = raw.data();
                for (uint32_t x = 0; x < width; ++x, s += spp) {
                    const uint32_t r = grey ? uint8_t(s[0] ^ invert) : s[0];
                    const uint32_t g = grey ? r : s[1];
                    const uint32_t b = grey ? r : s[2];
                    // The extra sample, when there is one, is the last sample of the pixel.
                    const uint32_t a = extra ? s[spp - 1] : 255;
                    const uint32_t v = (a << 24) | (r << 16) | (g << 8) | b;
                    line[x] = associated ? v : premultiply(v);
                }
                reducer.addRow(line.data());
            }
        } else {
            p.error = errUnsupported(QStringLiteral("strips of %1 rows").arg(rps));
            return o;
        }
    }
    // libtiff can report errors through the handler while its calls still succeed. Such errors
    // make the result partial, with the handler's text.
    if (src.errors > 0 && damage.isEmpty())
        damage = src.error;
    p = finishReduced(reducer, std::move(p), damage);
    return o;
}

} // namespace

// Only these two formats have streaming decoders here.
bool canStreamReduce(PictureFormat format)
{
    return format == PictureFormat::Png || format == PictureFormat::Tiff;
}

Picture decodeReducedFile(const QString& path, const std::function<QSize(const PictureInfo&)>& target,
                          const DecodeLimits& limits, StreamingReduceStats* stats)
{
    StreamingReduceStats local;
    StreamingReduceStats& s = stats ? *stats : local;
    s = {};
    RegularFile file(path);
    if (!file.isOpen())
        return detail::failed({}, file.error());
    uint8_t head[64];
    // 64 bytes are enough for format detection. A negative count means a read error, and 0 means
    // an empty file.
    const int64_t got = file.readAt(0, head, sizeof head);
    if (got <= 0)
        return detail::failed({}, got < 0 ? QStringLiteral("read error") : QStringLiteral("empty file"));
    const PictureFormat format = detectPictureFormat(std::span<const uint8_t>(head, size_t(got)));
    Outcome o;
    if (format == PictureFormat::Png)
        o = streamPng(file, target, limits, s);
    else if (format == PictureFormat::Tiff)
        o = streamTiff(file, target, limits, s);
    else
        return detail::failed({}, QStringLiteral("unknown picture format"));
    // The peak is counted as the source buffers plus the reduced image, which is null after a
    // failure or decline.
    s.workingBytes = o.buffers + (o.picture.image.isNull() ? 0 : int64_t(o.picture.image.sizeInBytes()));
    return std::move(o.picture);
}

} // namespace plat
