/*
 * Runs a file search on a worker thread and reports to the window FWnd through WM_FILESEARCH
 * codes. The constructor records the criteria and reads the process's mount table to find the
 * local roots. It also sets up a coalescer for the count reports and sends FS_STARTED. DoWork
 * walks the roots, collecting hits into FPending, and a batch goes out when it is full or due.
 * AfterRun sends what remains, flushes the coalescer and sends FS_FINISHED. Each batch sends, in
 * order: a hundreds report when a new hundred is passed, the vector itself, the hit count and the
 * last path.
 */
#include "tools/FileSearchThread.h"

#include <QFile>

TFileSearchThread::TFileSearchThread(const QStringList& Folders, const QString& Mask, plat::TargetHandle Wnd,
                                     bool AllDrives, const QDate& StartDate, const QDate& EndDate, TDateKind DateKind,
                                     qint64 SizeKB, TSizeKind SizeKind, const QStringList& Extensions)
    : FFolders(Folders)
    , FWnd(Wnd)
    , FAllDrives(AllDrives)
{
    FCriteria.Mask = Mask;
    FCriteria.StartDate = StartDate;
    FCriteria.EndDate = EndDate;
    FCriteria.DateKind = DateKind;
    FCriteria.SizeKB = SizeKB;
    FCriteria.SizeKind = SizeKind;
    FCriteria.Extensions = Extensions;
    // When mountinfo cannot be read, FMounts stays empty and the fixed drives are found from an
    // empty list.
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (mountInfo.open(QIODevice::ReadOnly))
        FMounts = ParseMountInfo(mountInfo.readAll());
    FFixedDrives = LocalFileSystemRoots(FMounts, BlockDeviceRemovable);
    // The predicate accepts only the FS_HUNDREDFILES and FS_FILECOUNT codes of WM_FILESEARCH.
    FReports = std::make_unique<plat::ProgressCoalescer>(FWnd, [](uint32_t msg, intptr_t code) {
        return msg == WM_FILESEARCH && (code == FS_HUNDREDFILES || code == FS_FILECOUNT);
    });
    plat::sendMessage(FWnd, WM_FILESEARCH, 0, FS_STARTED);
}

TFileSearchThread::~TFileSearchThread()
{
    // The job must have ended before the parts it uses go (ThreadOwner waits for it).
    TerminateAndWait();
}

void TFileSearchThread::DoWork()
{
    // The clock starts here, so the first batch falls due FFirstBatchInterval after the walk
    // begins.
    FLastBatch = std::chrono::steady_clock::now();
    try {
        std::vector<TSearchRoot> roots;
        // With AllDrives set, the fixed drives replace the chosen folders, and each root carries
        // the flag.
        for (const QString& r : FAllDrives ? FFixedDrives : FFolders)
            roots.push_back({r, FAllDrives});
        TSearchWalker walker(FCriteria, FAbort);
        walker.SetMounts(FMounts);
        walker.SetOpenFolder(FOpenFolder);
        // A finished folder also sends a due batch, so a slow trickle of hits is not held back
        // until the next hit.
        walker.SetFolderDone([this] {
            if (!FPending.empty() && BatchDue())
                SendBatch();
        });
        walker.Search(roots, [this](TFileInfo&& info) { Hit(std::move(info)); });
    } catch (...) {
        // A failing walk ends the search without a message; FS_FINISHED still follows.
    }
    // Reached after a normal walk and after a caught failure alike.
    Stop();
}

void TFileSearchThread::Hit(TFileInfo&& Info)
{
    FPending.push_back(std::move(Info));
    ++FHits;
    // Full batches go at once, whatever the time.
    if (FPending.size() >= FBatchLimit || BatchDue())
        SendBatch();
}

bool TFileSearchThread::BatchDue() const
{
    // The shorter first interval applies only until one batch has been sent.
    return std::chrono::steady_clock::now() - FLastBatch >= (FBatchSent ? FBatchInterval : FFirstBatchInterval);
}

void TFileSearchThread::SendBatch()
{
    // The timer restarts even when there is nothing to send, so an empty check also delays the
    // next one.
    FLastBatch = std::chrono::steady_clock::now();
    if (FPending.empty())
        return;
    FBatchSent = true;
    // One report per batch for the highest hundred passed: if hits go from 90 to 310 within one
    // batch, FHundreds goes from 0 to 3 and only "300" is sent.
    if (FHits / 100 > FHundreds) {
        FHundreds = FHits / 100;
        FReports->send(WM_FILESEARCH, intptr_t(FHundreds * 100), FS_HUNDREDFILES);
    }
    const QString last = FPending.back().FullPath();
    // The receiver gets a pointer to FPending, which is cleared right after this send. It must
    // therefore have used the records by the time the send returns. The same holds below for last,
    // a local.
    FReports->send(WM_FILESEARCH, reinterpret_cast<intptr_t>(&FPending), FS_FILEFOUND);
    // The receiver took the records (and usually the whole vector): room for a batch like this one
    // is made at once, rather than by growing it record by record.
    const std::size_t sent = FHits - FSentHits;
    FSentHits = FHits;
    FPending.clear();
    // For example, 80 records sent with a limit of 500 reserves 100; 450 sent reserves 500, capped
    // at the limit.
    FPending.reserve(std::min(FBatchLimit, sent + sent / 4));
    FReports->send(WM_FILESEARCH, intptr_t(FHits), FS_FILECOUNT);
    FReports->send(WM_FILESEARCH, reinterpret_cast<intptr_t>(&last), FS_CURRENTFILE);
}

void TFileSearchThread::AfterRun()
{
    // A failure of the final batch is swallowed, so the flush and FS_FINISHED still go out. The
    // flush comes first, so held counts arrive before the finish.
    try {
        SendBatch();
    } catch (...) {
    }
    FReports->flush();
    plat::sendMessage(FWnd, WM_FILESEARCH, 0, FS_FINISHED);
}
