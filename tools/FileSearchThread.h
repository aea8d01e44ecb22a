#pragma once
// The worker of one file search: walks the chosen folders (or every local file system) with
// TSearchWalker and reports to the window that receives WM_FILESEARCH, with synchronous sends.
//
// Hits travel in batches, in walk order. For each batch, in this order: FS_HUNDREDFILES when the
// number of hits passed a multiple of 100 (WParam: that multiple), FS_FILEFOUND (WParam: the
// TFileInfoBatch, whose records, or the whole vector, the receiver takes during the call), FS_FILECOUNT (WParam: hits so
// far), FS_CURRENTFILE (WParam: the QString of the batch's last path, valid during the call).
// FS_STARTED is sent by the constructor, on the caller's thread, before the worker runs; FS_FINISHED
// once at the end, after every batch, also after a stop or a failure. Only FS_HUNDREDFILES and
// FS_FILECOUNT are pure progress: a coalescer may thin them.
#include "core/PivoraThread.h"
#include "platform/messages/Messages.h"
#include "platform/messages/ProgressCoalescer.h"
#include "tools/SearchWalk.h"

#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

constexpr uint32_t WM_FILESEARCH = plat::WM_USER + 1;
constexpr intptr_t FS_STARTED = 2025;
constexpr intptr_t FS_HUNDREDFILES = 1029;
constexpr intptr_t FS_FILECOUNT = 1026;
constexpr intptr_t FS_FILEFOUND = 1085;
constexpr intptr_t FS_CURRENTFILE = 1027;
constexpr intptr_t FS_FINISHED = 1028;

using TFileInfoBatch = std::vector<TFileInfo>;

class TFileSearchThread : public TPivoraThread {
public:
    // Folders are copied; Extensions are the main window's known extensions at the time of the call.
    TFileSearchThread(const QStringList& Folders, const QString& Mask, plat::TargetHandle Wnd, bool AllDrives,
                      const QDate& StartDate, const QDate& EndDate, TDateKind DateKind, qint64 SizeKB,
                      TSizeKind SizeKind, const QStringList& Extensions);
    ~TFileSearchThread() override;

    // Set by the owner to end the search early; it only ever goes from false to true.
    std::atomic<bool> FAbort{false};

    // Before Start: the roots of "All Local Drives" (the local file systems, in mount order), the
    // mount table the walk consults, and how it opens folders (tests replace them).
    QStringList FFixedDrives;
    std::vector<TMountEntry> FMounts;
    TOpenFolder FOpenFolder = OpenFolderDefault;

    // Hits go out once this many wait, or once this long has passed since the last batch (the
    // first batch sooner, so that the first hits show at once). Every batch costs four round trips
    // to the user-interface thread, which on a busy machine are what a search waits for most.
    std::size_t FBatchLimit = 65536;
    std::chrono::milliseconds FBatchInterval{250};
    std::chrono::milliseconds FFirstBatchInterval{50};

protected:
    void DoWork() override;
    void AfterRun() override;

private:
    void Hit(TFileInfo&& Info);
    void SendBatch();

    QStringList FFolders;
    TSearchCriteria FCriteria;
    plat::TargetHandle FWnd;
    bool FAllDrives = false;
    std::unique_ptr<plat::ProgressCoalescer> FReports;
    TFileInfoBatch FPending;
    std::size_t FHits = 0;
    std::size_t FHundreds = 0;
    std::size_t FSentHits = 0;
    std::chrono::steady_clock::time_point FLastBatch;
    bool FBatchSent = false;
    bool BatchDue() const;
};
