#pragma once
// The thumbnails of one folder on disk, so a second visit decodes nothing.
//
// Where: in the folder itself as "Pivora.Cache", or in a central folder whose "CacheList.txt"
// names the cache file of each folder (lines "folder path=cache file name"). Names read from that
// list pass the one safe-name check, so a planted list cannot point outside the central folder.
//
// File format (little endian), our own:
//   "PVTC" u32 version (1) u32 count, then count entries of
//   u32 name length, name (UTF-8, one entry of the folder), i64 file size, i64 modification time
//   (ns), i32 picture width, i32 picture height, u32 PNG length, PNG bytes (the thumbnail)
// An entry is valid while the file's size and time match. The file is written to a temporary
// name and renamed over the old one, so a reader sees the old or the new cache, never half of one.
// A file that does not parse whole is ignored (the cache starts empty and is written anew).
#include "core/ThumbnailMemoryCache.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

inline constexpr char kFolderCacheName[] = "Pivora.Cache";
inline constexpr char kCacheListName[] = "CacheList.txt";

class TThumbnailDiskCache {
public:
    // The cache file of Folder in the per-folder mode.
    static QString FolderCacheFile(const QString& Folder);
    // The cache file of Folder in the central mode, from CentralFolder's cache list; with Create
    // a folder not yet listed gets a new file name, and the list is written back. Empty when the
    // folder has no usable cache file (not listed, or the list cannot be written).
    static QString CentralCacheFile(const QString& CentralFolder, const QString& Folder, bool Create);
    // The default central folder: $XDG_CACHE_HOME/pivora (made private on first use).
    static QString DefaultCentralFolder();
    // "Clear All": deletes every cache file CentralFolder's list names and writes the list back
    // empty. Only plain file names inside the folder and regular files are deleted (a name with a
    // separator, "..", or a link is never followed). A missing list changes nothing; a list that is
    // not a regular file, is over the list's size limit or cannot be read is left alone with every
    // file it names. A failed deletion ends the clearing, the list as it was.
    static void ClearCentral(const QString& CentralFolder);

    // Reads CacheFile; false (and an empty cache) when it is missing or damaged.
    bool Load(const QString& CacheFile);
    // Writes the cache atomically when it changed since Load (or always with Force).
    bool Save(const QString& CacheFile, bool Force = false);

    // The record of the folder's file Name when its size and time still match.
    std::optional<TThumbnailRecord> Find(const QString& Name, int64_t FileSize, int64_t FileTime) const;
    // Compression 0..100: how hard the thumbnail's PNG is packed (0 stores it unpacked; the
    // picture is the same at every level).
    void Put(const QString& Name, const TThumbnailRecord& Record, int Compression = 50);
    int Count() const;
    bool Modified() const;

    // The format alone, for tests and fuzzing: Parse refuses anything not entirely well-formed.
    QByteArray Serialize() const;
    bool Parse(QByteArrayView Data);

private:
    struct Entry {
        int64_t size = 0;
        int64_t time = 0;
        int pictureWidth = 0;
        int pictureHeight = 0;
        QByteArray png;
    };
    mutable std::mutex FLock;
    QHash<QString, Entry> FEntries;
    bool FModified = false;
};
