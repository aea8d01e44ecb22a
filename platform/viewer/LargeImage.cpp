/*
 * Hands out an uninitialised 32-bit QImage: below 8 MiB from QImage's own buffer, otherwise from a
 * 2 MiB-aligned block marked for huge pages, which the image frees through release when its last
 * copy goes.
 */
#include "platform/viewer/LargeImage.h"

#include <cstdlib>
#include <limits>
#include <sys/mman.h>

namespace plat {

namespace {

constexpr qint64 kHugePage = 2 << 20;
constexpr qint64 kWorthIt = 8 << 20;   // below this the page faults cost little

void release(void* data) { std::free(data); }

} // namespace

QImage makeLargeImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0 || QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return {};
    const qint64 stride = qint64(width) * 4;
    const qint64 bytes = stride * height;
    if (bytes > std::numeric_limits<int>::max())
        return {};
    if (bytes < kWorthIt)
        return QImage(width, height, format);
    // Rounded up to whole units, as aligned_alloc requires: 48,000,000 bytes become 23 units of 2
    // MiB.
    const qint64 rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* data = std::aligned_alloc(size_t(kHugePage), size_t(rounded));
    if (!data)
        return {};
    ::madvise(data, size_t(rounded), MADV_HUGEPAGE);   // a hint; without it the buffer still works
    QImage img(static_cast<uchar*>(data), width, height, stride, format, release, data);
    if (img.isNull())
        std::free(data);
    return img;
}

} // namespace plat
