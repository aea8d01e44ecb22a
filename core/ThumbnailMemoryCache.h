#pragma once
// The thumbnails made lately, bounded by the bytes their pixels take, least recently used first
// out. A folder of 10,000 pictures keeps only as many thumbnails as the bound allows; the rest
// come back from the disk cache or are made again. Safe to use from any thread.
#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

struct TThumbnailRecord {
    int64_t FileSize = 0;
    int64_t FileTime = 0;        // modification time in nanoseconds
    int PictureWidth = 0;
    int PictureHeight = 0;
    QImage Image;
};

class TThumbnailMemoryCache {
public:
    explicit TThumbnailMemoryCache(int64_t maxBytes = int64_t(64) << 20) : FMaxBytes(maxBytes) {}

    // The record of Path when its size and time still match; a record that no longer matches goes.
    std::optional<TThumbnailRecord> Find(const QString& Path, int64_t FileSize, int64_t FileTime);
    void Put(const QString& Path, TThumbnailRecord Record);
    void Clear();
    int64_t Bytes() const;
    int Count() const;

private:
    struct Item {
        QString path;
        TThumbnailRecord record;
    };
    void removeLocked(std::list<Item>::iterator it);

    mutable std::mutex FLock;
    int64_t FMaxBytes;
    int64_t FBytes = 0;
    std::list<Item> FItems;   // most recently used first
    QHash<QString, std::list<Item>::iterator> FIndex;
};
