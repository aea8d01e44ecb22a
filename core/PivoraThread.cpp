#include "core/PivoraThread.h"

#include "platform/messages/Messages.h"

#include <QtGlobal>

#include <stdexcept>

TPivoraThread::~TPivoraThread()
{
    if (!FThread.joinable())
        return;
    // Last resort for an owner that skipped TerminateAndWait: never leave a joinable std::thread
    // (that ends the program). The derived part is already gone, so the job must not be inside
    // DoWork now; ThreadOwner makes sure of that.
    qWarning("worker thread freed while running; waiting for it");
    FStopped = true;
    FTerminated = true;
    plat::waitServingSends([this] { return FFinished.load(); });
    FThread.join();
}

void TPivoraThread::Start()
{
    if (FThread.joinable() || FTerminated)
        return;
    FThread = std::thread([this] { Execute(); });
}

void TPivoraThread::Stop()
{
    if (IsStopped())
        return;
    FTerminated = true;
    FStopped = true;
}

int TPivoraThread::TerminateAndWait()
{
    FTerminated = true;
    FStopped = true;
    if (!FThread.joinable())
        return ReturnValue;
    if (FThread.get_id() == std::this_thread::get_id())
        return ReturnValue;   // the job asked to wait for itself: it ends when it returns
    plat::waitServingSends([this] { return FFinished.load(); });
    FThread.join();
    return ReturnValue;
}

QString TPivoraThread::ErrorText() const
{
    std::lock_guard lock(FErrorMutex);
    return FErrorText;
}

void TPivoraThread::Execute() noexcept
{
    try {
        // A started job always makes one pass, even when it was cancelled before it got here: its
        // AfterRun sends the final report owners rely on (a download's "done" restores the cache
        // settings). Stop always marks the thread terminated as well, so one pass ends the job.
        do {
            try {
                BeforeRun();
                while (!IsStopped())
                    DoWork();
            } catch (...) {
                AfterRun();
                throw;
            }
            AfterRun();
        } while (!FTerminated);
    } catch (const std::exception& e) {
        RecordError(e);
    } catch (...) {
        RecordError(std::runtime_error("unknown error"));
    }
    FFinished = true;
    plat::wakeServingWait();
}

void TPivoraThread::RecordError(const std::exception& E) noexcept
{
    {
        std::lock_guard lock(FErrorMutex);
        FErrorText = QString::fromUtf8(E.what());
    }
    if (OnError) {
        try {
            OnError(this, E);
        } catch (...) {
            // The job is over either way; a failing error callback must not end the program.
        }
    }
    FTerminated = true;
}
