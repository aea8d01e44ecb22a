#include "mainwindow/ThumbEnumerator.h"

#include "core/GraphicType.h"
#include "core/VuxIvUtils.h"
#include "platform/fs/FileName.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Small enough that the first rows appear at once, large enough that the UI thread is woken only
// a few dozen times for a big folder.
constexpr std::size_t kBatchSize = 512;
constexpr qint64 kBatchMs = 40;

QString extensionOf(const QString& name)
{
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

// Regular file, or a symbolic link to one. Broken links, links to folders, folders, pipes, sockets and
// devices are not files the list can show.
enum class Kind { File, Folder, Other };

Kind kindOf(int dirFd, const dirent* e)
{
    if (e->d_type == DT_REG)
        return Kind::File;
    if (e->d_type == DT_DIR)
        return Kind::Folder;
    if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
        return Kind::Other;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, 0) != 0)
        return Kind::Other;   // broken link, or gone already
    if (S_ISREG(st.st_mode))
        return Kind::File;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// The type code of a file given by its folder and raw name, read through the folder's descriptor.
uint8_t graphicTypeAt(int dirFd, const TThumbEntry& entry)
{
    const int fd = ::openat(dirFd, entry.RawName.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return gtUnknown;
    const uint8_t type = GetGraphicType(QStringLiteral("/proc/self/fd/%1").arg(fd));
    ::close(fd);
    return type;
}

} // namespace

TThumbEntry ThumbEntryFor(const QByteArray& RawName)
{
    TThumbEntry entry;
    entry.RawName = RawName;
    entry.Name = plat::decodeFileName(RawName);
    entry.Extension = extensionOf(entry.Name);
    return entry;
}

bool ThumbEntryLess(const TThumbEntry& a, const TThumbEntry& b)
{
    if (const int c = plat::compareStrings(a.Extension, b.Extension, false))
        return c < 0;
    if (const int c = plat::compareStrings(a.Name, b.Name, false))
        return c < 0;
    return a.RawName < b.RawName;
}

bool ThumbFilterAdmits(bool IsFolder, const QString& ExtensionUpper, const plat::StringList* Known,
                       bool ScanByContents, bool ShowAll, const std::function<uint8_t()>& GraphicType)
{
    // The list shows files only, whatever else is switched on.
    if (IsFolder)
        return false;
    if (ShowAll || !Known)
        return true;
    if (!ExtensionUpper.isEmpty() && FindSortedString(*Known, ExtensionUpper, 0, Known->count() - 1) >= 0)
        return true;
    return ScanByContents && GraphicType && GraphicType() != gtUnknown;
}

void TThumbBatchQueue::Push(TThumbBatch batch)
{
    std::lock_guard lock(FMutex);
    FBatches.push_back(std::move(batch));
}

std::deque<TThumbBatch> TThumbBatchQueue::TakeAll()
{
    std::lock_guard lock(FMutex);
    return std::exchange(FBatches, {});
}

TThumbEnumerator::TThumbEnumerator(TThumbEnumOptions Options, uint64_t Generation,
                                   std::shared_ptr<TThumbBatchQueue> Queue, plat::TargetHandle Target, uint32_t Message)
    : FOptions(std::move(Options))
    , FGeneration(Generation)
    , FQueue(std::move(Queue))
    , FTarget(Target)
    , FMessage(Message)
{
}

void TThumbEnumerator::Deliver(std::vector<TThumbEntry>& pending, bool last, bool failed, int error)
{
    TThumbBatch batch;
    batch.Generation = FGeneration;
    batch.Expected = std::exchange(FExpected, 0);
    batch.Entries = std::move(pending);
    batch.Last = last;
    batch.Failed = failed;
    batch.Error = error;
    pending.clear();
    FQueue->Push(std::move(batch));
    plat::postMessage(FTarget, FMessage, intptr_t(FGeneration));
}

void TThumbEnumerator::DoWork()
{
    // One pass: the run loop ends when this step returns. Stopping marks the thread terminated, which
    // is also the owner's cancel signal, so it comes last.
    struct StopAtEnd {
        TThumbEnumerator* self;
        ~StopAtEnd() { self->Stop(); }
    } stopAtEnd{this};
    std::vector<TThumbEntry> pending;
    const int dirFd = ::open(FOptions.Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
    if (!dir) {
        const int error = errno;
        if (dirFd >= 0)
            ::close(dirFd);
        Deliver(pending, true, true, error);
        return;
    }

    // Reading the names is cheap; reading contents is not. So all names are read and put in list
    // order first, and the filter then runs in that order, so every batch simply extends the list.
    struct Candidate {
        TThumbEntry entry;
        bool folder;
    };
    std::vector<Candidate> candidates;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const Kind kind = kindOf(dirFd, e);
        if (kind == Kind::Other)
            continue;
        candidates.push_back({ThumbEntryFor(QByteArray(e->d_name)), kind == Kind::Folder});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return ThumbEntryLess(a.entry, b.entry); });
    FExpected = candidates.size();

    QElapsedTimer sinceBatch;
    sinceBatch.start();
    for (Candidate& c : candidates) {
        if (Terminated())
            break;
        const bool admitted = ThumbFilterAdmits(c.folder, c.entry.Extension, FOptions.Known.get(), FOptions.ScanByContents,
                                                FOptions.ShowAll, [&] { return graphicTypeAt(dirFd, c.entry); });
        if (admitted)
            pending.push_back(std::move(c.entry));
        if (pending.size() >= kBatchSize || (!pending.empty() && sinceBatch.elapsed() >= kBatchMs)) {
            Deliver(pending, false);
            sinceBatch.restart();
        }
    }
    ::closedir(dir);
    if (!Terminated())
        Deliver(pending, true);
}
