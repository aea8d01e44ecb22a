#pragma once
// Base of the program's worker threads. A thread object runs one job: BeforeRun, then DoWork again
// and again until the thread is stopped, then AfterRun (also when the job ends by an exception).
// Workers report to windows only through plat::sendMessage, and an owner on the UI thread ends a job
// with Stop and TerminateAndWait, whose wait keeps answering those sends, so a worker blocked in a
// send can always finish. Nothing else is served during the wait: no user input, no timers, no
// posted messages, so nothing the user does can re-enter the owner while it shuts a job down.
//
// Two-phase start: construct, then Start(). A thread started from the base constructor would run
// DoWork before the derived object exists. StartThread<T>(...) does both and returns a ThreadOwner,
// whose reset or destruction runs TerminateAndWait and then frees the object: the owner protocol
// (set the job's own abort flag, Stop, TerminateAndWait, free) becomes "set the flag, Stop, reset".
// Free a running thread only that way or after TerminateAndWait: once the derived destructor has run,
// the worker must no longer be inside DoWork.
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TPivoraThread {
public:
    // Called on the worker thread when an exception ends the job: it must not touch widgets.
    using TThreadErrorEvent = std::function<void(TPivoraThread* Sender, const std::exception& E)>;

    TPivoraThread() = default;
    virtual ~TPivoraThread();
    TPivoraThread(const TPivoraThread&) = delete;
    TPivoraThread& operator=(const TPivoraThread&) = delete;

    // Starts the job. Only the first call on a thread that was not terminated before does anything.
    void Start();

    // Ends the job at the next test between work steps: marks the thread terminated, then stopped.
    // The work step calls it to end its own job; owners call it to cancel. Nothing when stopped.
    void Stop();
    bool IsStopped() const { return FTerminated.load() || FStopped.load(); }

    // Marks the thread terminated without waiting for it (a caller that must not block).
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated.load(); }

    // Marks the thread terminated and stopped and waits until its job has ended; returns the exit
    // code. On the UI thread the wait answers the messages workers send, and nothing else. Safe to
    // call again, and on a thread that never started (both return at once). Do not call it from a
    // handler of a message this same thread sent: the thread waits for that handler to return.
    virtual int TerminateAndWait();

    // The job's run loop has been left (AfterRun done).
    bool Finished() const { return FFinished.load(); }
    // Message of the exception that ended the job; empty otherwise.
    QString ErrorText() const;

    TThreadErrorEvent OnError;   // set before Start

protected:
    virtual void DoWork() = 0;
    virtual void AfterRun() {}
    virtual void BeforeRun() {}

    int ReturnValue = 0;   // the exit code TerminateAndWait returns; written by the job only

private:
    void Execute() noexcept;
    void RecordError(const std::exception& E) noexcept;

    std::atomic<bool> FStopped{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    mutable std::mutex FErrorMutex;
    QString FErrorText;
    std::thread FThread;   // touched by the owner's thread only
};

// Deleter that keeps the owner protocol: wait for the job, then free the object.
struct TerminateAndDelete {
    void operator()(TPivoraThread* thread) const
    {
        thread->TerminateAndWait();
        delete thread;
    }
};

template <class T>
using ThreadOwner = std::unique_ptr<T, TerminateAndDelete>;

// Constructs a worker completely, then starts it.
template <class T, class... Args>
ThreadOwner<T> StartThread(Args&&... args)
{
    ThreadOwner<T> thread(new T(std::forward<Args>(args)...));
    thread->Start();
    return thread;
}
