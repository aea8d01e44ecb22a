#pragma once
// Lists one folder for the thumbnail list on a worker thread: reads the folder's entries, keeps the
// regular files the filter admits (by extension, or by their first bytes when scanning by contents),
// and hands them to the list in list order, in batches, tagged with the fill's generation so that
// the list can drop what a fill it has since abandoned still delivers.
#include "core/PivoraThread.h"
#include "platform/messages/Messages.h"
#include "platform/strings/StringList.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One listed file as the folder gave it. The name is kept as its bytes: Linux names need not be valid
// UTF-8, and only the bytes open the file again.
struct TThumbEntry {
    QByteArray RawName;
    QString Name;        // for display
    QString Extension;   // upper case with its dot, empty when none
};

// The entry of a file named RawName (as the folder gives it).
TThumbEntry ThumbEntryFor(const QByteArray& RawName);

// Order of the list: by file type (extension), then by name, both with the shared comparator; the
// bytes break ties so that two entries are never equal unless they are the same name.
bool ThumbEntryLess(const TThumbEntry& a, const TThumbEntry& b);

// The enumeration filter for one entry. GraphicType is asked only when scanning by contents decides.
// Known null: the extension list is not built yet, everything is admitted.
bool ThumbFilterAdmits(bool IsFolder, const QString& ExtensionUpper, const plat::StringList* Known,
                       bool ScanByContents, bool ShowAll, const std::function<uint8_t()>& GraphicType);

struct TThumbBatch {
    uint64_t Generation = 0;
    std::vector<TThumbEntry> Entries;
    bool Last = false;     // the fill is complete after this batch
    std::size_t Expected = 0;   // first batch: how many entries the folder has (at most this many come)
    bool Failed = false;   // the folder could not be read
    int Error = 0;         // with Failed: the system's error number
};

// Batches wait here for the UI thread; the worker posts one message per batch as a wake-up.
class TThumbBatchQueue {
public:
    void Push(TThumbBatch batch);
    std::deque<TThumbBatch> TakeAll();

private:
    std::mutex FMutex;
    std::deque<TThumbBatch> FBatches;
};

struct TThumbEnumOptions {
    QByteArray Folder;                  // as bytes
    std::shared_ptr<const plat::StringList> Known;   // null: admit everything
    bool ScanByContents = false;
    bool ShowAll = false;
};

class TThumbEnumerator : public TPivoraThread {
public:
    TThumbEnumerator(TThumbEnumOptions Options, uint64_t Generation, std::shared_ptr<TThumbBatchQueue> Queue,
                     plat::TargetHandle Target, uint32_t Message);

protected:
    void DoWork() override;

private:
    void Deliver(std::vector<TThumbEntry>& pending, bool last, bool failed = false, int error = 0);

    TThumbEnumOptions FOptions;
    uint64_t FGeneration;
    std::shared_ptr<TThumbBatchQueue> FQueue;
    plat::TargetHandle FTarget;
    uint32_t FMessage;
    std::size_t FExpected = 0;   // told with the next batch
};
