#pragma once
// The work of a batch conversion, apart from its window: each source file decoded (upright, within
// a byte budget) and encoded into a temporary file in the output folder by a pool of workers, ahead
// of the window; the window takes the results strictly in the list's order and commits each
// (renames its temporary over the target) or asks about its failure. What is not committed when
// the engine goes is deleted. Nothing here waits on the thread that takes the results.
//
// An item's temporary is made when a worker takes the item up, so once the engine is stopped no
// temporary is ever made again: those of the items still running go when they end.
#include "core/ThumbnailByteBudget.h"
#include "platform/fs/AtomicFile.h"
#include "platform/imaging/PictureWriter.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct TConvertOutcome {
    enum class TKind { Written, LoadFailed, CreateFailed };
    TKind Kind = TKind::Written;
    QString Source;
    QString Target;
    QString Reason;                           // why it failed (for the log; the questions name only the path)
    std::unique_ptr<plat::AtomicFile> Temp;   // Written: the output, still under its temporary name
    // Written at 8 bits a sample from a source of this many, in a format that holds more; 0 when
    // nothing of the depth was lost.
    int ReducedFromBits = 0;
};

class TBatchConvertEngine {
public:
    // Ready is called on a worker thread whenever a result becomes available.
    TBatchConvertEngine(QStringList Sources, QString Folder, QString Extension, plat::SaveOptions Options,
                        std::function<void()> Ready = {}, int Workers = 0, int64_t BudgetBytes = int64_t(512) << 20);
    ~TBatchConvertEngine();    // stops the workers; temporaries not committed are deleted
    TBatchConvertEngine(const TBatchConvertEngine&) = delete;
    TBatchConvertEngine& operator=(const TBatchConvertEngine&) = delete;

    int Count() const { return int(FSources.size()); }
    // The output path of a source: the folder and the source's own name with only its extension
    // replaced (a.b.tif gives a.b.png; a hidden name keeps its dot).
    static QString TargetFor(const QString& Folder, const QString& Source, const QString& Extension);

    // The result of item I once it is there (nullopt before); each result is taken once, in order.
    std::optional<TConvertOutcome> Take(int I);
    // No item after Last is started; those after it that are running finish and their results
    // (with their temporaries) are dropped. Items up to Last go on to their results.
    void StopAfter(int Last);
    // StopAfter(-1): nothing more is started and no result kept.
    void Stop() { StopAfter(-1); }
    // Every worker has ended (a stopped engine can then go without waiting).
    bool Finished() const { return FLive.load() == 0; }
    // The budget's high-water mark (benchmarks).
    int64_t PeakBudget() const { return FBudget.Peak(); }

private:
    void Work();
    TConvertOutcome Convert(int I, std::unique_ptr<plat::AtomicFile> Temp, const QString& TempError);
    // The encoded bytes into the item's temporary, flushed; SourceBits the source's bits a sample.
    TConvertOutcome Written(TConvertOutcome Out, std::unique_ptr<plat::AtomicFile> Temp, const QString& TempError,
                            const QByteArray& Bytes, int SourceBits) const;

    const QStringList FSources;
    std::vector<QString> FTargets;
    std::vector<bool> FRefused;    // would replace a source still to come or an earlier output
    const plat::SaveFormat FFormat;
    const plat::SaveOptions FOptions;
    const std::function<void()> FReady;
    TThumbnailByteBudget FBudget;
    const int FAhead;              // items decoded ahead of the one taken last

    std::mutex FLock;
    std::condition_variable FMayClaim;
    int FNext = 0;                 // next item to claim
    int FTaken = 0;                // items taken so far
    int FLimit = 0;                // items from here on are neither started nor kept
    std::atomic<int> FLive{0};     // workers still running
    std::vector<std::optional<TConvertOutcome>> FResults;
    std::vector<std::thread> FThreads;
};
