/*
 * Keeps thumbnails in a list ordered most recently used first, with a hash from path to list node
 * so a lookup and a move to the front both avoid a scan. Every public method takes FLock;
 * removeLocked expects it held and keeps FBytes, FIndex and FItems in step.
 */
#include "core/ThumbnailMemoryCache.h"

namespace {

int64_t bytesOf(const QImage& image)
{
    return int64_t(image.sizeInBytes()) + 128;   // the pixels and the record around them
}

} // namespace

std::optional<TThumbnailRecord> TThumbnailMemoryCache::Find(const QString& Path, int64_t FileSize, int64_t FileTime)
{
    std::lock_guard lock(FLock);
    auto found = FIndex.find(Path);
    if (found == FIndex.end())
        return std::nullopt;
    auto it = found.value();
    // The file changed since the record was made, so the record goes at once and stops counting
    // against the bound.
    if (it->record.FileSize != FileSize || it->record.FileTime != FileTime) {
        removeLocked(it);
        return std::nullopt;
    }
    // splice relinks the node without copying it, so the iterator stored in FIndex stays valid.
    FItems.splice(FItems.begin(), FItems, it);
    return it->record;
}

void TThumbnailMemoryCache::Put(const QString& Path, TThumbnailRecord Record)
{
    const int64_t size = bytesOf(Record.Image);
    std::lock_guard lock(FLock);
    if (auto found = FIndex.find(Path); found != FIndex.end())
        removeLocked(found.value());
    // A record bigger than the whole bound is never kept; any older record of Path is already
    // gone.
    if (size > FMaxBytes)
        return;
    FItems.push_front(Item{Path, std::move(Record)});
    FIndex.insert(Path, FItems.begin());
    FBytes += size;
    // Evicts from the back, the least recently used, until the total fits.
    while (FBytes > FMaxBytes && !FItems.empty())
        removeLocked(std::prev(FItems.end()));
}

void TThumbnailMemoryCache::Clear()
{
    std::lock_guard lock(FLock);
    FItems.clear();
    FIndex.clear();
    FBytes = 0;
}

int64_t TThumbnailMemoryCache::Bytes() const
{
    std::lock_guard lock(FLock);
    return FBytes;
}

int TThumbnailMemoryCache::Count() const
{
    std::lock_guard lock(FLock);
    return int(FItems.size());
}

void TThumbnailMemoryCache::removeLocked(std::list<Item>::iterator it)
{
    FBytes -= bytesOf(it->record.Image);
    FIndex.remove(it->path);
    FItems.erase(it);
}
