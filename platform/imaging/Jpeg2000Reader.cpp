// JPEG 2000 (JP2 files and bare code streams) through OpenJPEG, reduced by resolution levels.
#include "platform/imaging/ReaderSupport.h"
#include "platform/loader/OpenJpegApi.h"

#include <algorithm>
#include <cstring>

namespace plat::detail {

namespace {

// Shared state for the OpenJPEG stream callbacks below: `pos` is the next byte of `data` to hand
// out, and `error` keeps the library's first error message.
struct Source {
    Bytes data;
    size_t pos = 0;
    QString error;
};

// Copies up to `count` bytes from `pos`. At the end it returns (OPJ_SIZE_T)-1, which OpenJPEG
// reads as end of stream. Example: with 10 bytes and pos 8, a request for 4 copies 2 and the next
// call returns -1.
OPJ_SIZE_T readProc(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* src = static_cast<Source*>(user);
    if (src->pos >= src->data.size())
        return OPJ_SIZE_T(-1);
    const size_t n = std::min<size_t>(count, src->data.size() - src->pos);
    std::memcpy(buffer, src->data.data() + src->pos, n);
    src->pos += n;
    return n;
}

// A negative count moves back and fails if that would go before the start. A forward skip is
// clamped to the end and returns the bytes actually skipped. Example: with size 100 and pos 90,
// skipping 20 returns 10.
OPJ_OFF_T skipProc(OPJ_OFF_T count, void* user)
{
    auto* src = static_cast<Source*>(user);
    if (count < 0) {
        const size_t back = size_t(-count);
        if (back > src->pos)
            return -1;
        src->pos -= back;
        return count;
    }
    const size_t n = std::min<size_t>(size_t(count), src->data.size() - src->pos);
    src->pos += n;
    return OPJ_OFF_T(n);
}

// Any position from 0 to the data size is accepted; the size itself means the end.
OPJ_BOOL seekProc(OPJ_OFF_T position, void* user)
{
    auto* src = static_cast<Source*>(user);
    if (position < 0 || uint64_t(position) > src->data.size())
        return OPJ_FALSE;
    src->pos = size_t(position);
    return OPJ_TRUE;
}

// Only the first message is kept, and later ones are dropped.
void onError(const char* message, void* user)
{
    auto* src = static_cast<Source*>(user);
    if (src->error.isEmpty())
        src->error = QString::fromLatin1(message).trimmed();
}

// Warning and info messages are discarded.
void onQuiet(const char*, void*) {}

// Owns the three library objects, so every early return below frees them. They are destroyed in
// reverse order of creation.
struct Handles {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~Handles()
    {
        if (image)
            openJpegApi().opj_image_destroy(image);
        if (stream)
            openJpegApi().opj_stream_destroy(stream);
        if (codec)
            openJpegApi().opj_destroy_codec(codec);
    }
};

// Maps an output pixel into the component's own grid and converts the sample to 8 bits. Example:
// width 100 and c.w 50 take x 99 to column 49. Signed samples are shifted by half their range
// (8-bit -128 becomes 0), then clamped to the precision's range and passed to to8.
inline uint8_t sample(const opj_image_comp_t& c, int x, int y, int width, int height)
{
    // Components may be subsampled (chroma at half size): map into each one's own grid.
    const int cx = std::min<int>(int(c.w) - 1, int(int64_t(x) * c.w / width));
    const int cy = std::min<int>(int(c.h) - 1, int(int64_t(y) * c.h / height));
    int v = c.data[size_t(cy) * c.w + size_t(cx)];
    const int prec = std::clamp<int>(int(c.prec), 1, 31);
    if (c.sgnd)
        v += 1 << (prec - 1);
    v = std::clamp(v, 0, int((1u << prec) - 1));
    return to8(uint32_t(v), prec);
}

// Rounds to nearest and clamps to 0..255, so 255.7 becomes 255.
inline uint8_t clamp8(double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

} // namespace

Picture readJpeg2000(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    // A JP2 file starts with a 12-byte signature box whose length field ends in 0x0C. Anything
    // else is taken as a bare code stream.
    const bool jp2 = data.size() >= 4 && data[3] == 0x0C;
    info.format = jp2 ? PictureFormat::Jp2 : PictureFormat::J2k;
    Source src;
    src.data = data;
    // A non-empty error means the OpenJPEG library could not be loaded or used.
    if (!openJpegApi().error.isEmpty())
        return failed(info, openJpegApi().error);
    // `src` is declared before `h`, so it outlives the codec and stream whose callbacks point at
    // it.
    Handles h;
    h.codec = openJpegApi().opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!h.codec)
        return failed(info, QStringLiteral("out of memory"));
    openJpegApi().opj_set_error_handler(h.codec, onError, &src);
    openJpegApi().opj_set_warning_handler(h.codec, onQuiet, &src);
    openJpegApi().opj_set_info_handler(h.codec, onQuiet, &src);
    opj_dparameters_t params;
    openJpegApi().opj_set_default_decoder_parameters(&params);
    if (!openJpegApi().opj_setup_decoder(h.codec, &params))
        return failed(info, src.error);
    // Strict decoding (the default) is kept: the library's lenient mode, which would show a
    // truncated stream as far as it goes, reads out of bounds on damaged streams at a reduced
    // resolution. A truncated file is an error instead.

    h.stream = openJpegApi().opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!h.stream)
        return failed(info, QStringLiteral("out of memory"));
    openJpegApi().opj_stream_set_user_data(h.stream, &src, nullptr);
    // Tells the library the total stream length.
    openJpegApi().opj_stream_set_user_data_length(h.stream, data.size());
    openJpegApi().opj_stream_set_read_function(h.stream, readProc);
    openJpegApi().opj_stream_set_skip_function(h.stream, skipProc);
    openJpegApi().opj_stream_set_seek_function(h.stream, seekProc);
    // Reading the header fills `image` with its geometry and components but no samples yet.
    if (!openJpegApi().opj_read_header(h.stream, h.codec, &h.image) || !h.image)
        return failed(info, src.error.isEmpty() ? errNotFormat(info.format) : src.error);

    opj_image_t* image = h.image;
    const int64_t width = int64_t(image->x1) - int64_t(image->x0);
    const int64_t height = int64_t(image->y1) - int64_t(image->y0);
    // Clamped for display only; the limit checks below use the unclamped 64-bit sizes.
    info.width = int(std::clamp<int64_t>(width, 0, INT32_MAX));
    info.height = int(std::clamp<int64_t>(height, 0, INT32_MAX));
    info.channels = int(image->numcomps);
    info.bitsPerSample = image->numcomps ? int(image->comps[0].prec) : 0;
    // Two components are taken as grey plus alpha, and four or more as colour plus alpha.
    info.hasAlpha = image->numcomps == 2 || image->numcomps >= 4;
    if (infoOnly)
        return result;
    QString error = admit(info, options, width, height, options.limits.maxSourcePixels);
    if (!error.isEmpty())
        return failed(info, error);
    if (image->numcomps < 1 || image->numcomps > 4)
        return failed(info, errUnsupported(QStringLiteral("JPEG 2000 with %1 components").arg(image->numcomps)));

    // Reduce: each level halves width and height; it must stay below the stream's levels.
    int levels = 1;
    // Without codestream info, `levels` stays 1 and nothing is reduced. Otherwise it becomes the
    // fewest resolutions any component has, starting from 33, above any count the codestream can
    // declare.
    if (opj_codestream_info_v2_t* cstr = openJpegApi().opj_get_cstr_info(h.codec)) {
        levels = 33;
        for (OPJ_UINT32 i = 0; i < cstr->nbcomps; ++i)
            levels = std::min<int>(levels, int(cstr->m_default_tile_info.tccp_info[i].numresolutions));
        openJpegApi().opj_destroy_cstr_info(&cstr);
    }
    int reduce = 0;
    if (options.targetSize.isValid() && !options.targetSize.isEmpty()) {
        // Reduces while the next level still covers the target, at most 5 levels. Example:
        // 4000x3000 with a 500x500 target goes to 2000x1500, then 1000x750, then stops because
        // 500x375 is too short. The result is reduce 2.
        while (reduce + 1 < levels && reduce < 5
               && ((width + (int64_t(1) << (reduce + 1)) - 1) >> (reduce + 1)) >= options.targetSize.width()
               && ((height + (int64_t(1) << (reduce + 1)) - 1) >> (reduce + 1)) >= options.targetSize.height())
            ++reduce;
    } else {
        const int d = options.scaleDenom;
        // Denominators 8, 4 and 2 become 3, 2 and 1 levels, capped at levels-1.
        reduce = d == 8 ? 3 : d == 4 ? 2 : d == 2 ? 1 : 0;
        reduce = std::min(reduce, std::max(0, levels - 1));
    }
    // If the library refuses the factor, the picture is decoded at full size.
    if (reduce > 0 && !openJpegApi().opj_set_decoded_resolution_factor(h.codec, OPJ_UINT32(reduce)))
        reduce = 0;
    // This is a ceiling division: width 1001 at reduce 1 gives 501.
    const int64_t outW = (width + (int64_t(1) << reduce) - 1) >> reduce;
    const int64_t outH = (height + (int64_t(1) << reduce) - 1) >> reduce;
    // The library holds every component as 32-bit samples while it decodes.
    error = checkSize(outW, outH, options.limits.maxPixels);
    // Example: 1000x1000 with 3 components needs 12,000,000 bytes, which is compared with
    // maxBytes.
    if (error.isEmpty() && outW * outH * int64_t(image->numcomps) * 4 > options.limits.maxBytes)
        error = errTooLarge(width, height);
    if (!error.isEmpty())
        return failed(info, error);

    // end_decompress runs only when opj_decode succeeded.
    const bool decoded = openJpegApi().opj_decode(h.codec, h.stream, image)
                         && openJpegApi().opj_end_decompress(h.codec, h.stream);
    if (!decoded && src.error.isEmpty())
        src.error = QStringLiteral("damaged JPEG 2000 data");
    const opj_image_comp_t* comps = image->comps;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        // A component with no samples leaves nothing to show, not even a partial picture.
        if (!comps[i].data || comps[i].w == 0 || comps[i].h == 0)
            return failed(info, src.error.isEmpty() ? QStringLiteral("damaged JPEG 2000 data") : src.error);
    }
    // The output takes the first component's size; sample() maps the other components onto it.
    const int w = int(comps[0].w), hgt = int(comps[0].h);
    const int n = int(image->numcomps);
    const bool grey = n <= 2;
    const bool alpha = n == 2 || n == 4;
    // A picture is treated as YCbCr when it is marked sYCC or e-YCC. It is also treated so when it
    // is not marked sRGB and components 1 and 2 are halved horizontally while component 0 is not.
    const bool ycc = n >= 3
        && (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC
            || (image->color_space != OPJ_CLRSPC_SRGB && comps[0].dx == 1 && comps[1].dx == 2 && comps[2].dx == 2));
    const QImage::Format format =
        grey && !alpha ? QImage::Format_Grayscale8 : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    result.image = newImage(w, hgt, format, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);
    for (int y = 0; y < hgt; ++y) {
        uchar* line = result.image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            if (format == QImage::Format_Grayscale8) {
                line[x] = sample(comps[0], x, y, w, hgt);
                continue;
            }
            uint8_t r, g, b, a = 255;
            if (grey) {
                r = g = b = sample(comps[0], x, y, w, hgt);
                a = sample(comps[1], x, y, w, hgt);
            } else {
                r = sample(comps[0], x, y, w, hgt);
                g = sample(comps[1], x, y, w, hgt);
                b = sample(comps[2], x, y, w, hgt);
                if (ycc) {
                    // Converts full-range YCbCr to RGB with the JFIF (BT.601) coefficients.
                    const double Y = r, cb = g - 128.0, cr = b - 128.0;
                    r = clamp8(Y + 1.402 * cr);
                    g = clamp8(Y - 0.344136 * cb - 0.714136 * cr);
                    b = clamp8(Y + 1.772 * cb);
                }
                if (alpha)
                    a = sample(comps[3], x, y, w, hgt);
            }
            // Packs the pixel as 0xAARRGGBB; RGB32 pixels carry alpha 255.
            reinterpret_cast<uint32_t*>(line)[x] = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
        }
    }
    // A picture decoded despite an error is kept, marked partial and given the message.
    if (!decoded || !src.error.isEmpty()) {
        result.partial = true;
        result.error = src.error;
    }
    return result;
}

} // namespace plat::detail
