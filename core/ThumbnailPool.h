#pragma once
// Makes the thumbnails of one folder on a pool of worker threads.
//
// The view asks for files (Request), says which rows are on screen (Prioritize: those go first)
// and switches folders (SetFolder). Every folder switch starts a new generation: the queue of the
// old folder is dropped at once, a worker busy with an old file finishes it, and its result is
// discarded on arrival, so the new folder never shows an old folder's thumbnail. Results reach the
// owner's thread by queued calls; the workers never touch the owner's objects.
//
// A thumbnail comes from the memory cache, else the folder's disk cache (valid while the file's
// size and time match), else it is decoded and put into both. The disk cache is written when the
// queue runs dry, at a folder switch and at destruction.
#include "core/PictureService.h"
#include "core/ThumbnailByteBudget.h"
#include "core/ThumbnailDiskCache.h"
#include "core/ThumbnailMemoryCache.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TThumbnailOptions {
    int Width = 85;                 // the box thumbnails are fitted into
    int Height = 85;
    QRgb Background = 0xfff0f0f0;   // under pictures with transparency (the list's colour)
    bool Enlarge = false;           // fit small pictures up to the box
    bool Smooth = true;             // area-averaged scaling
    enum class CacheMode { None, PerFolder, Central } Cache = CacheMode::PerFolder;
    bool LoadFromDisk = true;
    bool SaveToDisk = true;
    QString CentralFolder;          // the central mode's folder (empty: the default one)
    int Compression = 50;           // 0..100: how hard the disk cache packs what it stores (0: not)
    bool operator==(const TThumbnailOptions&) const = default;
};

class TThumbnailPool : public QObject {
    Q_OBJECT
public:
    // One worker per core the process may run on, less one left to the window's thread (which is
    // none of them), so that it answers at once while every other core makes thumbnails; at least 1.
    static int DefaultWorkers();
    // Workers: 0 means DefaultWorkers(). DecodeBudgetBytes bounds what the
    // decodes in flight hold together (a worker waits while the others' decodes take it).
    explicit TThumbnailPool(QObject* parent = nullptr, int Workers = 0,
                            int64_t MemoryCacheBytes = int64_t(64) << 20,
                            int64_t DecodeBudgetBytes = int64_t(256) << 20);
    ~TThumbnailPool() override;

    // New options (another box size, background, cache mode) cancel what is queued; the caller
    // requests the files again. The memory cache is emptied when the look changes.
    void SetOptions(const TThumbnailOptions& Options);
    const TThumbnailOptions& Options() const { return FOptions; }

    // Starts a new generation for Folder: queued work is dropped, results still under way are
    // discarded, the old folder's disk cache is saved and the new one's read.
    void SetFolder(const QString& Folder);
    QString Folder() const { return FFolder; }
    uint64_t Generation() const { return FGeneration.load(); }

    // Queues full paths (files of the current folder; others are made, but not disk-cached).
    void Request(const QStringList& Paths);
    // Queues the files whose stamp may have changed since Known (one per path, as ThumbnailReady
    // or ThumbnailFailed reported it): a file whose stamp still matches gets ThumbnailUnchanged,
    // any other is made again. The stamps are taken on the workers.
    void RequestChanged(const QStringList& Paths, const QList<TFileStamp>& Known);
    // Moves these paths (queued or not) to the front, in this order: the rows on screen.
    void Prioritize(const QStringList& Paths);
    // Drops everything queued, as a folder switch does, without changing folder.
    void Cancel();
    // The disk cache was cleared under the pool: what it read of the folder's cache, or made since,
    // is not written back.
    void ForgetDiskCache();

    int Workers() const { return int(FThreads.size()); }
    // Requests of the current generation not yet answered.
    int Pending() const;
    // Counters: decodes run, results discarded as stale, hits of the two caches.
    int DecodeCount() const { return FDecodes.load(); }
    int StaleCount() const { return FStale; }
    int MemoryHits() const { return FMemoryHits.load(); }
    int DiskHits() const { return FDiskHits.load(); }
    const TThumbnailMemoryCache& MemoryCache() const { return FMemory; }
    const TThumbnailByteBudget& DecodeBudget() const { return FBudget; }

signals:
    // A thumbnail of the current generation; PictureWidth/Height are the picture's full upright
    // size, TypeCode its GetGraphicType code, FileSize/FileTime the stamp the worker took before
    // it looked at the file (so no caller needs to read the file itself).
    void ThumbnailReady(const QString& Path, const QImage& Thumbnail, int PictureWidth, int PictureHeight,
                        int TypeCode, qint64 FileSize, qint64 FileTime);
    // The file could not be read as a picture (it keeps its icon); its stamp as above (size -1:
    // there was no file).
    void ThumbnailFailed(const QString& Path, qint64 FileSize, qint64 FileTime);
    // RequestChanged found the file as it was.
    void ThumbnailUnchanged(const QString& Path);
    // Everything requested for the current generation is done (the disk cache has been saved).
    void Idle();

private:
    struct Job {
        QString path;
        uint64_t generation = 0;
        TFileStamp known;   // valid: answer ThumbnailUnchanged when the file still has it
    };
    struct Answer {
        bool ok = false;
        bool unchanged = false;
        int typeCode = 0;
        TFileStamp stamp;
    };
    void workerLoop();
    void makeThumbnail(const Job& job, const TThumbnailOptions& options,
                       const std::shared_ptr<TThumbnailDiskCache>& disk, const QString& folder);
    void deliver(uint64_t generation, const QString& path, const Answer& answer, const TThumbnailRecord& record);
    void saveDiskCache();
    void dropQueueLocked();

    TThumbnailOptions FOptions;
    QString FFolder;
    QString FCacheFile;
    std::atomic<uint64_t> FGeneration{0};

    mutable std::mutex FLock;            // guards everything below up to FStop
    std::condition_variable FWake;
    std::deque<Job> FQueue;
    TThumbnailOptions FWorkerOptions;    // the options and cache the workers use for new jobs
    std::shared_ptr<TThumbnailDiskCache> FDisk;
    QString FWorkerFolder;
    bool FStop = false;

    TThumbnailMemoryCache FMemory;
    TThumbnailByteBudget FBudget;
    std::atomic<int> FDecodes{0};
    std::atomic<int> FMemoryHits{0};
    std::atomic<int> FDiskHits{0};
    int FStale = 0;                      // owner's thread only
    int FOutstanding = 0;                // owner's thread only: requests of this generation not answered
    std::vector<std::thread> FThreads;
};
