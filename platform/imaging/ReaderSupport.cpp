#include "platform/imaging/ReaderSupport.h"

#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PIVORA_X86_RGB 1
#endif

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

QString admit(const PictureInfo& info, const DecodeOptions& options, int64_t width, int64_t height, int64_t maxPixels)
{
    if (options.accept && !options.accept(info))
        return QStringLiteral("refused");
    return checkSize(width, height, maxPixels < 0 ? options.limits.maxPixels : maxPixels);
}

namespace {

void expandRgbPlain(const uint8_t* rgb, uint32_t* pixels, size_t count)
{
    for (size_t x = 0; x < count; ++x, rgb += 3)
        pixels[x] = 0xFF000000u | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
}

#ifdef PIVORA_X86_RGB
// Each 16-byte load holds four pixels' samples (12 bytes, the rest unused): one shuffle puts
// them in B, G, R order with a zero byte each, which becomes the opaque alpha. A load reads 4
// bytes (SSSE3) or 8 bytes (AVX2) past its last pixel, so the last few pixels of a row, whose
// loads would pass its end, are left to the plain loop.
__attribute__((target("ssse3"))) void expandRgbSsse3(const uint8_t* rgb, uint32_t* pixels, size_t count)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    size_t x = 0;
    for (; x + 6 <= count; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + x), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
    }
    expandRgbPlain(rgb + 3 * x, pixels + x, count - x);
}

// Eight pixels a step: the 24 bytes are spread over both 128-bit lanes, 12 each, then shuffled
// within each lane as above.
__attribute__((target("avx2"))) void expandRgbAvx2(const uint8_t* rgb, uint32_t* pixels, size_t count)
{
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    size_t x = 0;
    for (; x + 11 <= count; x += 8) {
        const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgb + 3 * x)), spread);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + x), _mm256_or_si256(_mm256_shuffle_epi8(v, order), alpha));
    }
    expandRgbPlain(rgb + 3 * x, pixels + x, count - x);
}
#endif

constexpr size_t kHugePage = size_t(2) << 20;
constexpr qsizetype kOwnMemoryFrom = qsizetype(4) << 20;
// One freed picture buffer up to this size is kept for the next picture: a viewer stepping
// through photographs then decodes into memory whose pages already exist.
constexpr size_t kMaxSpare = size_t(160) << 20;

struct Mapping {
    void* base;
    size_t length;
    bool fresh = false;   // new memory, none of whose pages exist yet
};

std::mutex g_spareLock;
Mapping g_spare {nullptr, 0};

void releaseMapping(const Mapping& m)
{
    Mapping old {nullptr, 0};
    if (m.length <= kMaxSpare) {
        std::lock_guard<std::mutex> lock(g_spareLock);
        old = g_spare;
        g_spare = m;
    } else {
        old = m;
    }
    if (old.base)
        ::munmap(old.base, old.length);
}

// A picture's buffer, let go (kept as the spare or unmapped) when its last holder goes: the
// picture, or a worker still making its pages.
struct HeldMapping {
    explicit HeldMapping(const Mapping& m) : mapping(m) {}
    ~HeldMapping() { releaseMapping(mapping); }
    HeldMapping(const HeldMapping&) = delete;
    HeldMapping& operator=(const HeldMapping&) = delete;
    Mapping mapping;
};
using MappingHold = std::shared_ptr<HeldMapping>;

void unmapImage(void* info)
{
    delete static_cast<MappingHold*>(info);
}

// A mapping of at least `length` bytes: the spare one when it fits without wasting more than
// its own size, else a new one advised into huge pages.
Mapping mapPictureMemory(size_t length)
{
    {
        std::lock_guard<std::mutex> lock(g_spareLock);
        if (g_spare.base && g_spare.length >= length && g_spare.length <= 2 * length) {
            const Mapping m = g_spare;
            g_spare = {nullptr, 0};
            return m;   // its pages are there already
        }
    }
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return {nullptr, 0};
    ::madvise(base, length, MADV_HUGEPAGE);
    return {base, length, true};
}

// The pages of a new picture buffer are made (taken from the system and zeroed) by idle workers
// while the decoder fills the buffer from its top: on a virtual machine a page met for the first
// time can cost as much as decoding into it, and the decoder would otherwise pay for every page
// itself, one after the other. The workers go from the top down, a block each in turn, ahead of
// the rows being written; a page the decoder reaches first it makes itself. Making a page keeps
// its contents; the buffer stays mapped while a worker is at it. Without an idle worker nothing
// is started: the decoder makes its pages as before.
void fillPagesAhead(const MappingHold& hold, void* start, size_t length)
{
#ifdef MADV_POPULATE_WRITE
    constexpr int kWorkers = 2;
    struct Blocks {
        MappingHold hold;
        char* start;
        size_t length;
        std::atomic<size_t> next{0};
    };
    auto blocks = std::make_shared<Blocks>();
    blocks->hold = hold;
    blocks->start = static_cast<char*>(start);
    blocks->length = length;
    for (int i = 0; i < kWorkers; ++i) {
        const bool started = QThreadPool::globalInstance()->tryStart([blocks] {
            for (;;) {
                const size_t at = blocks->next.fetch_add(kHugePage);
                if (at >= blocks->length)
                    return;
                ::madvise(blocks->start + at, std::min(kHugePage, blocks->length - at), MADV_POPULATE_WRITE);
            }
        });
        if (!started)
            return;
    }
#else
    (void)hold;
    (void)start;
    (void)length;
#endif
}

} // namespace

void expandRgb(const uint8_t* rgb, uint32_t* pixels, size_t count, int widest)
{
#ifdef PIVORA_X86_RGB
    if (widest >= 2 && __builtin_cpu_supports("avx2"))
        return expandRgbAvx2(rgb, pixels, count);
    if (widest >= 1 && __builtin_cpu_supports("ssse3"))
        return expandRgbSsse3(rgb, pixels, count);
#else
    (void)widest;
#endif
    expandRgbPlain(rgb, pixels, count);
}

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
        // One huge page more than the pixels, so they can start on a 2 MB boundary.
        const Mapping m = mapPictureMemory(size_t(bytes) + kHugePage);
        if (m.base) {
            const auto start = (reinterpret_cast<uintptr_t>(m.base) + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
            auto* mapping = new MappingHold(std::make_shared<HeldMapping>(m));
            if (m.fresh)
                fillPagesAhead(*mapping, reinterpret_cast<void*>(start), size_t(bytes));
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
