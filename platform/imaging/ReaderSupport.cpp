#include "platform/imaging/ReaderSupport.h"

#include <sys/mman.h>

namespace plat::detail {

QString errTruncated() { return QStringLiteral("truncated file"); }
QString errZeroSize() { return QStringLiteral("picture has zero width or height"); }
QString errTooLarge(int64_t width, int64_t height)
{
    return QStringLiteral("picture too large (%1 x %2)").arg(width).arg(height);
}
QString errPaletteIndex() { return QStringLiteral("palette index out of range"); }
QString errNotFormat(PictureFormat format)
{
    return QStringLiteral("not a %1 file").arg(pictureFormatName(format));
}
QString errUnsupported(const QString& what) { return QStringLiteral("unsupported %1").arg(what); }

QString checkSize(int64_t width, int64_t height, int64_t maxPixels)
{
    if (width <= 0 || height <= 0)
        return errZeroSize();
    // Also bounded by what QImage can address (int sizes, rows under 2 GB).
    if (width > 0x7FFFFF || height > 0x7FFFFF || width * height > maxPixels)
        return errTooLarge(width, height);
    return {};
}

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr qsizetype kOwnMemoryFrom = qsizetype(4) << 20;

struct Mapping {
    void* base;
    size_t length;
};

void unmapImage(void* info)
{
    auto* m = static_cast<Mapping*>(info);
    ::munmap(m->base, m->length);
    delete m;
}

} // namespace

QImage newImage(int width, int height, QImage::Format format, const DecodeLimits& limits, QString& error)
{
    error = checkSize(width, height, limits.maxPixels);
    if (!error.isEmpty())
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((qsizetype(width) * depth + 31) / 32) * 4;
    const qsizetype bytes = bytesPerLine * height;
    if (bytes > limits.maxBytes) {
        error = errTooLarge(width, height);
        return {};
    }
    if (bytes >= kOwnMemoryFrom) {
        // Over-allocate by one huge page so the pixels can start on a 2 MB boundary.
        const size_t length = size_t(bytes) + kHugePage;
        void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            auto start = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
            ::madvise(reinterpret_cast<void*>(start), size_t(bytes), MADV_HUGEPAGE);
            auto* mapping = new Mapping{base, length};
            QImage image(reinterpret_cast<uchar*>(start), width, height, bytesPerLine, format, unmapImage, mapping);
            if (!image.isNull())
                return image;
            unmapImage(mapping);
        }
    }
    QImage image(width, height, format);
    if (image.isNull())
        error = QStringLiteral("out of memory for %1 x %2").arg(width).arg(height);
    return image;
}

} // namespace plat::detail
