// TIFF through libtiff: any page, every photometric that libtiff's RGBA interface knows.
#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/ReaderSupport.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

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
    while (pages < kMaxPages && TIFFReadDirectory(tif))
        ++pages;
    info.pageCount = pages;
    const int page = std::max(0, options.page);
    if (page >= pages)
        return failed(info, QStringLiteral("no page %1").arg(page));
    src.errors = 0;
    src.error.clear();
    if (!TIFFSetDirectory(tif, tdir_t(page)))
        return failed(info, src.error.isEmpty() ? QStringLiteral("no page %1").arg(page) : src.error);

    const TiffLayout layout = readTiffLayout(tif, info);
    const uint32_t width = layout.width, height = layout.height;
    if (infoOnly)
        return result;
    QString error = admit(info, options, width, height);
    if (!error.isEmpty())
        return failed(info, error);

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return failed(info, errUnsupported(QString::fromLatin1(message)));
    result.image = newImage(int(width), int(height),
                            info.hasAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32,
                            options.limits, error);
    if (result.image.isNull())
        return failed(info, error);
    result.image.fill(0);
    src.errors = 0;
    auto* raster = reinterpret_cast<uint32_t*>(result.image.bits());
    const int ok = TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 0);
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
