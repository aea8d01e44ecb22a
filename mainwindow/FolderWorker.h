#pragma once
// Runs the folder tree's file-system calls off the user-interface thread and hands the answers back
// on it. A call on a dead mount may never come back; each call therefore runs on a thread of its
// own that nothing waits for, and when no answer has come within the time-out the caller hears so
// (and hears again if the answer comes late). Answers for a worker that has gone are dropped.
#include "platform/fs/FolderScan.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <set>

// The file-system calls, a seam: tests put in a lister whose calls block or fail.
class TFolderLister {
public:
    virtual ~TFolderLister() = default;
    virtual plat::FolderProbe Probe(const QString& Path) { return plat::probeFolder(Path); }
    virtual plat::FolderListing List(const QString& Path) { return plat::listSubfolders(Path); }
    virtual QStringList MountRoots() { return plat::removableMountPoints(); }
};

class TFolderWorker : public QObject {
    Q_OBJECT
public:
    explicit TFolderWorker(std::shared_ptr<TFolderLister> Lister, QObject* parent = nullptr);
    ~TFolderWorker() override;

    static constexpr int DefaultTimeoutMs = 3000;
    void SetTimeout(int Ms) { FTimeoutMs = Ms; }

    // Done runs on this object's thread: with TimedOut set (and an empty answer) when the time-out
    // passes first, and with the answer when it comes, also after a time-out.
    template <class T>
    using Callback = std::function<void(const T& Answer, bool TimedOut)>;
    void Probe(const QString& Path, Callback<plat::FolderProbe> Done);
    void List(const QString& Path, Callback<plat::FolderListing> Done);
    void MountRoots(Callback<QStringList> Done);

private:
    struct Channel;
    template <class T>
    void Run(std::function<T(TFolderLister&)> Work, Callback<T> Done);

    void Deliver(quint64 Id, const void* Answer);
    void TimeOut(quint64 Id);

    // The callbacks stay on this thread, keyed by request: a worker thread never copies or frees one
    // (they may hold model indexes and other objects of this thread).
    using Pending = std::function<void(const void* Answer, bool TimedOut)>;
    std::map<quint64, Pending> FPending;
    std::set<quint64> FTimedOut;
    quint64 FNextId = 0;
    std::shared_ptr<TFolderLister> FLister;
    std::shared_ptr<Channel> FChannel;
    int FTimeoutMs = DefaultTimeoutMs;
};
