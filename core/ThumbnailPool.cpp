/*
 * Runs the thumbnail pipeline: the owner's thread queues jobs under FLock, worker threads take
 * them one at a time and try the memory cache, then the folder's disk cache, then a decode, and
 * each result returns by a queued call to deliver on the owner's thread. A generation counter ties
 * every job to the folder and options it was queued under; SetFolder and Cancel bump it and empty
 * the queue, and deliver drops answers of a past generation. FOutstanding counts unanswered jobs
 * of the current generation; at zero the disk cache is saved and Idle is emitted.
 */
#include "core/ThumbnailPool.h"

#include "core/GraphicType.h"
#include "core/ThumbnailDecoder.h"
#include "platform/fs/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Size and modification time (ns) of a regular file; false for anything else.
bool fileStamp(const QString& path, int64_t& size, int64_t& time)
{
    struct stat st {};
    if (::stat(plat::encodeFileName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = int64_t(st.st_size);
    // Seconds and nanoseconds folded into one count: 2 s and 500 ns give 2000000500.
    time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// The memory cache is shared by every folder and look: its key carries the look.
QString memoryKey(const QString& path, const TThumbnailOptions& o)
{
    // Width 85, Height 85, Enlarge false, Smooth true, Background 0xfff0f0f0 and path /p/a.jpg
    // give "85x85:01fff0f0f0:/p/a.jpg".
    return QStringLiteral("%1x%2:%3%4%5:%6")
        .arg(o.Width).arg(o.Height).arg(int(o.Enlarge)).arg(int(o.Smooth)).arg(o.Background, 0, 16).arg(path);
}

} // namespace

TThumbnailPool::TThumbnailPool(QObject* parent, int Workers, int64_t MemoryCacheBytes, int64_t DecodeBudgetBytes)
    : QObject(parent), FMemory(MemoryCacheBytes), FBudget(DecodeBudgetBytes)
{
    const int n = Workers > 0 ? Workers : DefaultWorkers();
    // Set before any thread starts, so the first job already sees the options.
    FWorkerOptions = FOptions;
    for (int i = 0; i < n; ++i)
        FThreads.emplace_back([this] { workerLoop(); });
}

int TThumbnailPool::DefaultWorkers()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

TThumbnailPool::~TThumbnailPool()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
        // Clearing under the lock means a woken worker returns at once; a worker mid-decode
        // finishes its job and then sees FStop.
        FQueue.clear();
    }
    FWake.notify_all();
    for (std::thread& t : FThreads)
        t.join();
    // Saved only after every worker has joined, so no Put runs while the cache is written.
    saveDiskCache();
}

void TThumbnailPool::SetOptions(const TThumbnailOptions& Options)
{
    if (Options == FOptions)
        return;
    const bool lookChanged = Options.Width != FOptions.Width || Options.Height != FOptions.Height
        || Options.Enlarge != FOptions.Enlarge || Options.Smooth != FOptions.Smooth
        || Options.Background != FOptions.Background;
    FOptions = Options;
    if (lookChanged)
        FMemory.Clear();
    // Reopening the same folder recomputes the cache file and bumps the generation, dropping
    // everything queued under the old options.
    SetFolder(FFolder);   // the disk cache may live elsewhere now, and thumbnails have another size
}

void TThumbnailPool::SetFolder(const QString& Folder)
{
    // Written first, while FCacheFile and FDisk still belong to the old folder.
    saveDiskCache();
    FGeneration.fetch_add(1);
    FFolder = Folder;
    FCacheFile.clear();
    // Loaded into a fresh object outside the lock; workers keep their own pointer to the old cache
    // until they take their next job.
    auto disk = std::make_shared<TThumbnailDiskCache>();
    if (!Folder.isEmpty()) {
        const QString folder = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
        if (FOptions.Cache == TThumbnailOptions::CacheMode::PerFolder) {
            FCacheFile = TThumbnailDiskCache::FolderCacheFile(folder);
        } else if (FOptions.Cache == TThumbnailOptions::CacheMode::Central) {
            const QString central = FOptions.CentralFolder.isEmpty() ? TThumbnailDiskCache::DefaultCentralFolder()
                                                                     : FOptions.CentralFolder;
            FCacheFile = TThumbnailDiskCache::CentralCacheFile(central, folder, FOptions.SaveToDisk);
        }
        if (!FCacheFile.isEmpty() && FOptions.LoadFromDisk)
            disk->Load(FCacheFile);
    }
    std::lock_guard lock(FLock);
    dropQueueLocked();
    FWorkerOptions = FOptions;
    // Without a cache file FDisk is null, so makeThumbnail treats no file as in the folder and
    // never reads or writes a disk cache.
    FDisk = FCacheFile.isEmpty() ? nullptr : disk;
    // Cleaned the same way makeThumbnail cleans a file's directory, so the two compare equal for
    // files directly in the folder.
    FWorkerFolder = Folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
}

void TThumbnailPool::Cancel()
{
    FGeneration.fetch_add(1);
    std::lock_guard lock(FLock);
    dropQueueLocked();
}

void TThumbnailPool::ForgetDiskCache()
{
    std::lock_guard lock(FLock);
    // An empty cache replaces the loaded one, so Modified stays false and saveDiskCache writes
    // nothing until a new thumbnail is Put; a worker still holding the old pointer puts into an
    // object no longer saved.
    if (FDisk)
        FDisk = std::make_shared<TThumbnailDiskCache>();
}

void TThumbnailPool::dropQueueLocked()
{
    FQueue.clear();
    // The dropped jobs will never be answered, so the count restarts with them.
    FOutstanding = 0;
}

void TThumbnailPool::Request(const QStringList& Paths)
{
    // Read before the lock; if SetFolder bumps it meanwhile, these jobs are skipped by the workers
    // or discarded in deliver.
    const uint64_t generation = FGeneration.load();
    {
        std::lock_guard lock(FLock);
        for (const QString& p : Paths)
            FQueue.push_back(Job{p, generation, {}});
    }
    // Touched outside the lock because only the owner's thread reads or writes it.
    FOutstanding += int(Paths.size());
    FWake.notify_all();
}

void TThumbnailPool::RequestChanged(const QStringList& Paths, const QList<TFileStamp>& Known)
{
    const uint64_t generation = FGeneration.load();
    {
        std::lock_guard lock(FLock);
        for (qsizetype i = 0; i < Paths.size(); ++i)
            FQueue.push_back(Job{Paths[i], generation, i < Known.size() ? Known[i] : TFileStamp{}});
    }
    FOutstanding += int(Paths.size());
    FWake.notify_all();
}

void TThumbnailPool::Prioritize(const QStringList& Paths)
{
    const uint64_t generation = FGeneration.load();
    int added = 0;
    {
        std::lock_guard lock(FLock);
        // Each visible path once, at the front; a copy left further back finds the memory cache.
        for (auto it = Paths.crbegin(); it != Paths.crend(); ++it) {
            // Walking Paths backwards while pushing to the front leaves them in the given order:
            // a, b, c end up front as a, b, c.
            auto queued = std::find_if(FQueue.begin(), FQueue.end(), [&](const Job& j) { return j.path == *it; });
            if (queued != FQueue.end())
                FQueue.erase(queued);
            else
                ++added;
            FQueue.push_front(Job{*it, generation, {}});
        }
    }
    // Only paths not already queued add to the count; a moved job was counted when first queued.
    FOutstanding += added;
    FWake.notify_all();
}

int TThumbnailPool::Pending() const
{
    return FOutstanding;
}

void TThumbnailPool::workerLoop()
{
    for (;;) {
        Job job;
        TThumbnailOptions options;
        std::shared_ptr<TThumbnailDiskCache> disk;
        QString folder;
        {
            std::unique_lock lock(FLock);
            // Copies of the options, cache pointer and folder are taken with the job under one
            // lock, so a job never mixes two folders' settings.
            FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop)
                return;
            job = std::move(FQueue.front());
            FQueue.pop_front();
            options = FWorkerOptions;
            disk = FDisk;
            folder = FWorkerFolder;
        }
        // A job of an old generation is not worth a decode; its answer is discarded anyway.
        if (job.generation == FGeneration.load())
            makeThumbnail(job, options, disk, folder);
    }
}

void TThumbnailPool::makeThumbnail(const Job& job, const TThumbnailOptions& options,
                                   const std::shared_ptr<TThumbnailDiskCache>& disk, const QString& folder)
{
    TThumbnailRecord record;
    Answer answer;
    int64_t size = 0, time = 0;
    if (fileStamp(job.path, size, time)) {
        answer.stamp = TFileStamp{size, time};
        record.FileSize = size;
        record.FileTime = time;
    }
    // The file still has the stamp the caller knew: no cache is read and nothing is decoded.
    if (job.known.Valid() && answer.stamp == job.known) {
        answer.unchanged = true;
    } else if (answer.stamp.Valid()) {
        const QFileInfo info(job.path);
        // Only files directly inside the pool's folder use the disk cache, keyed by bare file
        // name.
        const bool inFolder = disk && !folder.isEmpty() && QDir::cleanPath(info.absolutePath()) == folder;
        const QString key = memoryKey(job.path, options);
        if (auto hit = FMemory.Find(key, size, time)) {
            FMemoryHits.fetch_add(1);
            record = std::move(*hit);
            answer.ok = true;
        } else if (auto stored = inFolder && options.LoadFromDisk ? disk->Find(info.fileName(), size, time) : std::nullopt;
                   stored && stored->Image.size() == FitThumbnailSize(stored->PictureWidth, stored->PictureHeight,
                                                                       options.Width, options.Height, options.Enlarge)) {
            // (A thumbnail stored for another box size does not count: it is made again.)
            FDiskHits.fetch_add(1);
            // A disk hit is copied into the memory cache so the next request for the same look
            // skips the disk lookup.
            record = std::move(*stored);
            FMemory.Put(key, record);
            answer.ok = true;
        } else {
            FDecodes.fetch_add(1);
            uint8_t code = 0;
            // FBudget is shared by all workers, so one decode may wait while the others hold the
            // decode budget.
            answer.ok = CreateThumbnailBitmap(job.path, &record.Image, options.Width, options.Height, false,
                                              options.Background, options.Enlarge, options.Smooth,
                                              record.PictureWidth, record.PictureHeight, &FBudget, &code);
            answer.typeCode = code;
            if (answer.ok) {
                FMemory.Put(key, record);
                // The memory cache takes every decode; the disk cache only folder files and only
                // when saving is on.
                if (inFolder && options.SaveToDisk)
                    disk->Put(info.fileName(), record, options.Compression);
            }
        }
        // A thumbnail from a cache: its type code from the file's first bytes, read here.
        if (answer.ok && answer.typeCode == 0)
            answer.typeCode = GetGraphicType(job.path);
    }
    // Copied out because job is a reference that does not outlive this call, while the lambda runs
    // later on the owner's thread.
    const uint64_t generation = job.generation;
    const QString path = job.path;
    // The queued call runs deliver in the thread this object lives in, which is why FOutstanding
    // and FStale need no lock.
    QMetaObject::invokeMethod(
        this, [this, generation, path, answer, record = std::move(record)] { deliver(generation, path, answer, record); },
        Qt::QueuedConnection);
}

void TThumbnailPool::deliver(uint64_t generation, const QString& path, const Answer& answer, const TThumbnailRecord& record)
{
    // A stale answer does not touch FOutstanding, which was reset when its queue was dropped.
    if (generation != FGeneration.load()) {
        ++FStale;
        return;
    }
    --FOutstanding;
    if (answer.unchanged)
        emit ThumbnailUnchanged(path);
    else if (answer.ok)
        emit ThumbnailReady(path, record.Image, record.PictureWidth, record.PictureHeight, answer.typeCode,
                            answer.stamp.Size, answer.stamp.Time);
    else
        emit ThumbnailFailed(path, answer.stamp.Size, answer.stamp.Time);
    // The cache is saved before Idle, so a listener of Idle finds it on disk.
    if (FOutstanding == 0) {
        saveDiskCache();
        emit Idle();
    }
}


void TThumbnailPool::saveDiskCache()
{
    std::shared_ptr<TThumbnailDiskCache> disk;
    {
        std::lock_guard lock(FLock);
        disk = FDisk;
    }
    // Nothing is written when no cache is open, saving is off or no thumbnail was Put since Load.
    if (!disk || FCacheFile.isEmpty() || !FOptions.SaveToDisk || !disk->Modified())
        return;
    // The central list may have been cleared since the folder was opened: the folder's line is
    // written again with the cache, so no cache file is left that the list does not name.
    if (FOptions.Cache == TThumbnailOptions::CacheMode::Central) {
        const QString central = FOptions.CentralFolder.isEmpty() ? TThumbnailDiskCache::DefaultCentralFolder()
                                                                 : FOptions.CentralFolder;
        // Create true re-adds the folder's line; an empty name means the list could not be
        // written, so the cache is not saved.
        const QString file = TThumbnailDiskCache::CentralCacheFile(central, FWorkerFolder, true);
        if (file.isEmpty())
            return;
        // The list may name another file now, and later saves follow it.
        FCacheFile = file;
    }
    disk->Save(FCacheFile);
}
