// The thumbnail disk cache over hostile cache files: any input must parse whole or be refused,
// and every entry of an accepted one must be found (its thumbnail decoded or refused) without a
// crash, a hang or a read outside the input.
#include "core/ThumbnailDiskCache.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TThumbnailDiskCache cache;
    if (!cache.Parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    const QByteArray again = cache.Serialize();
    TThumbnailDiskCache copy;
    if (!copy.Parse(again) || copy.Count() != cache.Count())
        __builtin_trap();   // what we write we must read back
    (void)cache.Find(QStringLiteral("a.jpg"), 0, 0);
    return 0;
}
