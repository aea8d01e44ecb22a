// JPEG through libjpeg-turbo, with its DCT scaling for reduced decodes.
#include "platform/imaging/ExifOrientation.h"
#include "platform/imaging/ReaderSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <cstddef>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

namespace plat::detail {

namespace {

// libjpeg's default error_exit calls exit(); ours jumps back into the decode instead.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
    int warnings;
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;  // trace messages
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (err->warnings++ == 0)
        (*cinfo->err->format_message)(cinfo, err->warning);
}

// A progressive file may hold thousands of tiny scans, each costing a pass over the whole
// coefficient buffer: a few kilobytes could keep a thread busy for minutes. The cost is scans times
// pixels, so that is what is capped: a small picture may have up to kMaxScans scans, a large one as
// many as kMaxScanPixels allows, but never fewer than kMinScans (every common encoder's progression
// stays well below that).
constexpr int kMaxScans = 1000;
constexpr int kMinScans = 32;
constexpr int64_t kMaxScanPixels = int64_t(100) << 22;   // 100 scans of a 4-megapixel picture

int scanLimit(int64_t width, int64_t height)
{
    const int64_t pixels = std::max<int64_t>(width * height, 1);
    return int(std::clamp<int64_t>(kMaxScanPixels / pixels, kMinScans, kMaxScans));
}

void progressMonitor(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > scanLimit(d->image_width, d->image_height)) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "too many scans in progressive JPEG");
        longjmp(err->jump, 1);
    }
}

struct Decompressor {
    jpeg_decompress_struct cinfo {};
    ErrorManager err {};
    jpeg_progress_mgr progress {};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

int chooseDenominator(const DecodeOptions& options, int width, int height)
{
    if (options.targetSize.isValid() && !options.targetSize.isEmpty()) {
        const int tw = options.targetSize.width();
        const int th = options.targetSize.height();
        for (int d : {8, 4, 2}) {
            if ((width + d - 1) / d >= tw && (height + d - 1) / d >= th)
                return d;
        }
        return 1;
    }
    switch (options.scaleDenom) {
    case 2:
    case 4:
    case 8: return options.scaleDenom;
    default: return 1;
    }
}

// CMYK as Adobe writes it is stored inverted (0 = full ink); plain CMYK is not.
void cmykRowToRgb32(const uint8_t* in, uint32_t* out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const uint32_t r = uint32_t(c * k / 255), g = uint32_t(m * k / 255), b = uint32_t(y * k / 255);
        out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

QString colorSpaceName(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE: return QStringLiteral("Gray");
    case JCS_RGB: return QStringLiteral("RGB");
    case JCS_YCbCr:
    case JCS_YCCK: return QStringLiteral("YCbCr");
    case JCS_CMYK: return QStringLiteral("CMYK");
    default: return QString();
    }
}

// Colour space, resolution and the saved segments of a header read.
void describeHeader(const jpeg_decompress_struct& cinfo, PictureInfo& info)
{
    info.colorSpace = colorSpaceName(cinfo.jpeg_color_space);
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2) && cinfo.X_density > 0
        && cinfo.Y_density > 0) {
        const double scale = cinfo.density_unit == 2 ? 2.54 : 1.0;
        info.dpiX = int(std::lround(cinfo.X_density * scale));
        info.dpiY = int(std::lround(cinfo.Y_density * scale));
    }
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        const auto* bytes = reinterpret_cast<const char*>(m->data);
        const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, m->data_length));
        info.markers.push_back(QByteArray(bytes, zero ? zero - bytes : qsizetype(m->data_length)));
        if (info.dpiX == 0 && m->marker == JPEG_APP0 + 1)
            exifResolution(QByteArrayView(bytes, qsizetype(m->data_length)), info.dpiX, info.dpiY);
    }
}

} // namespace

Picture readJpeg(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    result.info.format = PictureFormat::Jpeg;
    Decompressor d;
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorExit;
    d.err.pub.emit_message = emitMessage;
    std::vector<uint8_t> cmykRow;
    // Everything that must survive a longjmp lives above this line or in `result`/`d`.
    if (setjmp(d.err.jump)) {
        const QString message = QString::fromLatin1(d.err.message);
        if (!result.image.isNull() && d.cinfo.output_scanline > 0) {
            // Damaged data after some rows: keep what was decoded, as libjpeg does for a short
            // file, and clear the rows it never reached (the memory may hold an older picture).
            for (int y = int(d.cinfo.output_scanline); y < result.image.height(); ++y)
                std::memset(result.image.scanLine(y), 0, size_t(result.image.bytesPerLine()));
            result.partial = true;
            result.error = message;
            return result;
        }
        return failed(result.info, message);
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.mem->max_memory_to_use = long(std::min<int64_t>(options.limits.maxBytes, LONG_MAX));
    d.progress.progress_monitor = progressMonitor;
    d.cinfo.progress = &d.progress;
    jpeg_mem_src(&d.cinfo, data.data(), (unsigned long)data.size());
    if (infoOnly) {
        // The segments the properties list: comments and application data but the JFIF (APP0)
        // and Adobe (APP14) ones, which the decoder itself interprets.
        jpeg_save_markers(&d.cinfo, JPEG_COM, 0xFFFF);
        for (int n = 1; n < 16; ++n)
            if (n != 14)
                jpeg_save_markers(&d.cinfo, JPEG_APP0 + n, 0xFFFF);
    }
    jpeg_read_header(&d.cinfo, TRUE);

    PictureInfo& info = result.info;
    info.width = int(d.cinfo.image_width);
    info.height = int(d.cinfo.image_height);
    info.channels = d.cinfo.num_components;
    info.bitsPerSample = d.cinfo.data_precision;
    info.bitsPerPixel = info.channels * info.bitsPerSample;
    if (infoOnly) {
        describeHeader(d.cinfo, info);
        return result;
    }
    const QString sizeError = admit(info, options, info.width, info.height, options.limits.maxSourcePixels);
    if (!sizeError.isEmpty())
        return failed(info, sizeError);

    const J_COLOR_SPACE in = d.cinfo.jpeg_color_space;
    const bool fourChannel = in == JCS_CMYK || in == JCS_YCCK;
    QImage::Format format;
    if (fourChannel) {
        if (options.layout != PixelLayout::Auto)
            return failed(info, errUnsupported(QStringLiteral("conversion of CMYK JPEG")));
        d.cinfo.out_color_space = JCS_CMYK;
        format = QImage::Format_RGB32;
    } else if (options.layout == PixelLayout::Gray8
               || ((options.layout == PixelLayout::Auto || options.layout == PixelLayout::GrayOrBgr24)
                   && d.cinfo.num_components == 1)) {
        d.cinfo.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
    } else if (options.layout == PixelLayout::Bgr24 || options.layout == PixelLayout::GrayOrBgr24) {
        d.cinfo.out_color_space = JCS_EXT_BGR;
        format = QImage::Format_BGR888;
    } else {
        // Memory order B, G, R, X is QImage's RGB32 on little-endian machines.
        d.cinfo.out_color_space = JCS_EXT_BGRX;
        format = QImage::Format_RGB32;
    }
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = unsigned(chooseDenominator(options, info.width, info.height));
    if (options.fast) {
        d.cinfo.dct_method = JDCT_IFAST;
        d.cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_calc_output_dimensions(&d.cinfo);
    QString error;
    result.image = newImage(int(d.cinfo.output_width), int(d.cinfo.output_height), format, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);

    jpeg_start_decompress(&d.cinfo);
    const int width = int(d.cinfo.output_width);
    const int height = int(d.cinfo.output_height);
    if (fourChannel) {
        cmykRow.resize(size_t(width) * 4);
        const bool inverted = d.cinfo.saw_Adobe_marker;
        while (int(d.cinfo.output_scanline) < height) {
            const int y = int(d.cinfo.output_scanline);
            JSAMPROW row = cmykRow.data();
            if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1)
                break;
            cmykRowToRgb32(cmykRow.data(), reinterpret_cast<uint32_t*>(result.image.scanLine(y)), width, inverted);
        }
    } else {
        JSAMPROW rows[16];
        uchar* bits = result.image.bits();
        const qsizetype stride = result.image.bytesPerLine();
        while (int(d.cinfo.output_scanline) < height) {
            const int y = int(d.cinfo.output_scanline);
            const int n = std::min(16, height - y);
            for (int i = 0; i < n; ++i)
                rows[i] = bits + (y + i) * stride;
            if (jpeg_read_scanlines(&d.cinfo, rows, JDIMENSION(n)) == 0)
                break;
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    if (d.err.warnings > 0) {
        // "Premature end of JPEG file" and corrupt-data warnings: libjpeg filled the rest.
        result.partial = true;
        result.error = QString::fromLatin1(d.err.warning);
    }
    return result;
}

} // namespace plat::detail
