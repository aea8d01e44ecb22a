/*
 * Runs each request on a detached thread and keeps its callback in FPending under a fresh id, on
 * this object's thread, while a single-shot timer and the thread's answer race for it. TimeOut
 * calls the callback without an answer but leaves it pending, and Deliver calls it with the answer
 * and forgets it, so a late answer still arrives. Threads reach the object only through the shared
 * Channel, which the destructor empties under its lock.
 */
#include "mainwindow/FolderWorker.h"

#include "platform/dialogs/Dialogs.h"

#include <QMetaObject>
#include <QTimer>

#include <cerrno>
#include <mutex>
#include <thread>

// The link between the threads and this object: a thread posts its answer only while the receiver
// is alive, and the receiver's destructor clears it under the same lock.
struct TFolderWorker::Channel {
    std::mutex lock;
    TFolderWorker* receiver = nullptr;
};

TFolderWorker::TFolderWorker(std::shared_ptr<TFolderLister> Lister, QObject* parent)
    : QObject(parent)
    , FLister(Lister ? std::move(Lister) : std::make_shared<TFolderLister>())
    , FChannel(std::make_shared<Channel>())
{
    FChannel->receiver = this;
}

TFolderWorker::~TFolderWorker()
{
    std::lock_guard<std::mutex> guard(FChannel->lock);
    FChannel->receiver = nullptr;
}

namespace {

template <class T>
T failed()
{
    // Any other result type fails as its empty value.
    return T{};
}
template <>
plat::FolderProbe failed()
{
    plat::FolderProbe p;
    // A throwing lister call comes back as EIO for probes and listings.
    p.error = EIO;
    return p;
}
template <>
plat::FolderListing failed()
{
    plat::FolderListing l;
    l.error = EIO;
    return l;
}

} // namespace

template <class T>
void TFolderWorker::Run(std::function<T(TFolderLister&)> Work, Callback<T> Done)
{
    // Ids grow with each request, so a timer or an answer finds only its own entry.
    const quint64 id = ++FNextId;
    FPending[id] = [Done = std::move(Done)](const void* answer, bool timedOut) {
        Done(answer ? *static_cast<const T*>(answer) : T{}, timedOut);
    };
    QTimer::singleShot(FTimeoutMs, this, [this, id] { TimeOut(id); });
    // The thread holds its own references to the lister and the channel, so both outlive a worker
    // destroyed meanwhile.
    std::thread([lister = FLister, channel = FChannel, work = std::move(Work), id]() mutable {
        T answer;
        try {
            answer = work(*lister);
        } catch (...) {
            answer = failed<T>();
        }
        // The post happens under the lock, so the destructor cannot clear the receiver between the
        // check and the post.
        std::lock_guard<std::mutex> guard(channel->lock);
        if (TFolderWorker* receiver = channel->receiver)
            QMetaObject::invokeMethod(
                receiver, [receiver, id, answer = std::move(answer)] { receiver->Deliver(id, &answer); },
                Qt::QueuedConnection);
    }).detach();
}

void TFolderWorker::TimeOut(quint64 Id)
{
    const auto it = FPending.find(Id);
    // FTimedOut limits the time-out call to one per request; a request already answered is no
    // longer in FPending.
    if (it == FPending.end() || !FTimedOut.insert(Id).second)
        return;
    const Pending done = it->second;   // a copy: the callback may start further requests
    plat::guarded([&] { done(nullptr, true); });
}

void TFolderWorker::Deliver(quint64 Id, const void* Answer)
{
    const auto it = FPending.find(Id);
    if (it == FPending.end())
        return;
    // The entry is erased before the call, so the callback can start new requests on the map.
    const Pending done = std::move(it->second);
    FPending.erase(it);
    FTimedOut.erase(Id);
    plat::guarded([&] { done(Answer, false); });
}

void TFolderWorker::Probe(const QString& Path, Callback<plat::FolderProbe> Done)
{
    Run<plat::FolderProbe>([Path](TFolderLister& l) { return l.Probe(Path); }, std::move(Done));
}

void TFolderWorker::List(const QString& Path, Callback<plat::FolderListing> Done)
{
    Run<plat::FolderListing>([Path](TFolderLister& l) { return l.List(Path); }, std::move(Done));
}

void TFolderWorker::MountRoots(Callback<QStringList> Done)
{
    Run<QStringList>([](TFolderLister& l) { return l.MountRoots(); }, std::move(Done));
}
