// TIFF through libtiff: any page, every photometric that libtiff's RGBA interface knows.
#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/ReaderSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace plat::detail {

namespace {

struct Source : TiffMessages {
    Bytes data;
    toff_t pos = 0;
};

tsize_t readProc(thandle_t h, tdata_t buffer, tsize_t size)
{
    auto* src = static_cast<Source*>(h);
    if (size <= 0 || src->pos >= src->data.size())
        return 0;
    const size_t n = std::min<size_t>(size_t(size), src->data.size() - size_t(src->pos));
    std::memcpy(buffer, src->data.data() + src->pos, n);
    src->pos += n;
    return tsize_t(n);
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    auto* src = static_cast<Source*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = src->pos;
    else if (whence == SEEK_END)
        base = src->data.size();
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    src->pos = base + offset;
    return src->pos;
}

toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->data.size(); }

// libtiff reads straight from our buffer instead of copying strips.
int mapProc(thandle_t h, tdata_t* base, toff_t* size)
{
    auto* src = static_cast<Source*>(h);
    *base = const_cast<uint8_t*>(src->data.data());
    *size = src->data.size();
    return 1;
}

void unmapProc(thandle_t, tdata_t, toff_t) {}

constexpr int kMaxPages = 65535;

// libtiff's RGBA decode with its put routines wrapped: a strip or tile whose read failed is left
// black instead of being drawn from whatever its buffer held, and the pieces that did decode are
// counted, so a picture of which nothing decoded is told apart from a damaged one.
struct RgbaRun {
    TIFFRGBAImage img {};   // first member: libtiff hands the put routines a pointer to it
    tileContigRoutine contig = nullptr;
    tileSeparateRoutine separate = nullptr;
    const TiffMessages* messages = nullptr;
    int errorsBefore = 0;
    int64_t decoded = 0;   // pieces drawn

    // The piece about to be drawn decoded cleanly when libtiff reported no error since the last one.
    bool clean()
    {
        const bool ok = messages->errors == errorsBefore;
        errorsBefore = messages->errors;
        decoded += ok;
        return ok;
    }
    static void putContig(TIFFRGBAImage* img, uint32_t* raster, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                          int32_t fromSkew, int32_t toSkew, unsigned char* pixels)
    {
        auto* run = reinterpret_cast<RgbaRun*>(img);
        if (run->clean())
            run->contig(img, raster, x, y, w, h, fromSkew, toSkew, pixels);
    }
    static void putSeparate(TIFFRGBAImage* img, uint32_t* raster, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                            int32_t fromSkew, int32_t toSkew, unsigned char* r, unsigned char* g, unsigned char* b,
                            unsigned char* a)
    {
        auto* run = reinterpret_cast<RgbaRun*>(img);
        if (run->clean())
            run->separate(img, raster, x, y, w, h, fromSkew, toSkew, r, g, b, a);
    }
};
static_assert(std::is_standard_layout_v<RgbaRun>);

// Decodes the current directory into raster (width x height, top row first). False when libtiff
// reported a failure; run.decoded says how much of the picture arrived all the same.
bool readRgba(TIFF* tif, uint32_t width, uint32_t height, uint32_t* raster, RgbaRun& run, QString& error)
{
    char message[1024] = {};
    if (!tiffApi().TIFFRGBAImageBegin(&run.img, tif, 0, message)) {
        error = errUnsupported(QString::fromLatin1(message));
        return false;
    }
    run.img.req_orientation = ORIENTATION_TOPLEFT;
    if (run.img.isContig) {
        run.contig = run.img.put.contig;
        run.img.put.contig = RgbaRun::putContig;
    } else {
        run.separate = run.img.put.separate;
        run.img.put.separate = RgbaRun::putSeparate;
    }
    run.errorsBefore = run.messages->errors;
    const int ok = tiffApi().TIFFRGBAImageGet(&run.img, raster, width, std::min(height, run.img.height));
    tiffApi().TIFFRGBAImageEnd(&run.img);
    return ok != 0;
}

} // namespace

Picture readTiff(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Tiff;
    Source src;
    src.data = data;
    TiffHandle h;
    const TiffClient client{&src, readProc, seekProc, sizeProc, mapProc, unmapProc};
    if (!openTiffClient(h, client, &src, options.limits.maxBytes))
        return failed(info, src.error);
    TIFF* tif = h.tif;

    int pages = 1;
    while (pages < kMaxPages && tiffApi().TIFFReadDirectory(tif))
        ++pages;
    info.pageCount = pages;
    const int page = std::max(0, options.page);
    if (page >= pages)
        return failed(info, QStringLiteral("no page %1").arg(page));
    src.errors = 0;
    src.error.clear();
    if (!tiffApi().TIFFSetDirectory(tif, tdir_t(page)))
        return failed(info, src.error.isEmpty() ? QStringLiteral("no page %1").arg(page) : src.error);

    const TiffLayout layout = readTiffLayout(tif, info);
    const uint32_t width = layout.width, height = layout.height;
    if (infoOnly) {
        uint16_t compression = COMPRESSION_NONE;
        if (tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression))
            info.compression = compression;
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        if (tiffApi().TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres)
            && tiffApi().TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) {
            tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
            const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
            if (unit != RESUNIT_NONE && xres > 0 && yres > 0 && xres < 1e6f && yres < 1e6f) {
                info.dpiX = int(std::lround(xres * scale));
                info.dpiY = int(std::lround(yres * scale));
            }
        }
        return result;
    }
    QString error = admit(info, options, width, height);
    if (!error.isEmpty())
        return failed(info, error);

    char message[1024] = {};
    if (!tiffApi().TIFFRGBAImageOK(tif, message))
        return failed(info, errUnsupported(QString::fromLatin1(message)));
    error = tiffUndecodable(tif);
    if (!error.isEmpty())
        return failed(info, error);
    result.image = newImage(int(width), int(height),
                            info.hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
                            options.limits, error);
    if (result.image.isNull())
        return failed(info, error);
    result.image.fill(0);
    src.errors = 0;
    src.error.clear();
    auto* raster = reinterpret_cast<uint32_t*>(result.image.bits());
    RgbaRun run;
    run.messages = &src;
    const bool ok = readRgba(tif, width, height, raster, run, error);
    if (run.decoded == 0) {
        // Not one strip or tile: there is no picture to show, only the reason.
        result.image = QImage();
        if (error.isEmpty())
            error = src.error.isEmpty() ? QStringLiteral("damaged TIFF data") : src.error;
        return failed(info, error);
    }
    // libtiff packs A, B, G, R from the high byte down; QImage wants A, R, G, B.
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = raster[i];
        raster[i] = (p & 0xFF00FF00u) | ((p & 0xFF) << 16) | ((p >> 16) & 0xFF);
    }
    if (!info.hasAlpha) {
        for (size_t i = 0; i < count; ++i)
            raster[i] |= 0xFF000000u;
    }
    if (!ok || src.errors > 0) {
        result.partial = true;
        result.error = src.error.isEmpty() ? QStringLiteral("damaged TIFF data") : src.error;
    }
    return result;
}

} // namespace plat::detail
