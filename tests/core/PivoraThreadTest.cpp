#include "core/PivoraThread.h"

#include "platform/messages/MessageTarget.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kReport = plat::WM_USER + 11;
constexpr intptr_t kStep = 1, kDone = 2, kUserInput = 3;

// Counts its hooks; DoWork ends the job itself after `steps` steps, or throws when told to.
class CountingThread : public TPivoraThread {
public:
    enum class Fault { None, InBeforeRun, InDoWork, NonStandard };
    explicit CountingThread(int steps = 1, Fault fault = Fault::None) : m_steps(steps), m_fault(fault) {}
    std::atomic<int> before{0}, work{0}, after{0};

protected:
    void BeforeRun() override
    {
        ++before;
        if (m_fault == Fault::InBeforeRun)
            throw std::runtime_error("no connection");
    }
    void DoWork() override
    {
        ++work;
        if (m_fault == Fault::InDoWork)
            throw std::runtime_error("disk full");
        if (m_fault == Fault::NonStandard)
            throw 42;
        if (work == m_steps)
            Stop();
    }
    void AfterRun() override { ++after; }

private:
    const int m_steps;
    const Fault m_fault;
};

// Reports every step and the end to a window with a synchronous send, like the program's workers.
class ReportingThread : public TPivoraThread {
public:
    explicit ReportingThread(plat::TargetHandle wnd) : FWnd(wnd) {}
    std::atomic<intptr_t> doneAnswer{-1};

protected:
    void DoWork() override { plat::sendMessage(FWnd, kReport, ++m_steps, kStep); }
    void AfterRun() override { doneAnswer = plat::sendMessage(FWnd, kReport, m_steps, kDone); }

private:
    const plat::TargetHandle FWnd;
    intptr_t m_steps = 0;
};

template <class F>
bool pumpUntil(F cond)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool waitFor(const std::function<bool()>& cond)
{
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(PivoraThread, RunsBeforeRunStepsAndAfterRunOnceUntilTheStepStopsIt)
{
    for (int steps : {1, 5}) {
        CountingThread t(steps);
        t.Start();
        ASSERT_TRUE(waitFor([&] { return t.Finished(); }));
        EXPECT_EQ(t.TerminateAndWait(), 0);
        EXPECT_EQ(t.before, 1);
        EXPECT_EQ(t.work, steps);
        EXPECT_EQ(t.after, 1);
        EXPECT_TRUE(t.Finished());
        EXPECT_TRUE(t.ErrorText().isEmpty());
        EXPECT_EQ(t.TerminateAndWait(), 0);   // again: returns at once
        t.Start();                            // one object runs one job
        EXPECT_EQ(t.TerminateAndWait(), 0);
        EXPECT_EQ(t.work, steps);
    }
}

TEST(PivoraThread, AJobCancelledAtOnceStillRunsItsHooksOnce)
{
    for (int i = 0; i < 20; ++i) {
        CountingThread t(1 << 30);
        t.Start();
        t.Stop();
        EXPECT_EQ(t.TerminateAndWait(), 0);
        EXPECT_EQ(t.before, 1);
        EXPECT_EQ(t.after, 1);
    }
}

TEST(PivoraThread, AnExceptionEndsTheJobWithItsMessageAndAfterRunOnce)
{
    struct Case {
        CountingThread::Fault fault;
        const char* text;
        int steps;
    };
    for (const Case& c : {Case{CountingThread::Fault::InDoWork, "disk full", 1},
                          Case{CountingThread::Fault::InBeforeRun, "no connection", 0},
                          Case{CountingThread::Fault::NonStandard, "unknown error", 1}}) {
        CountingThread t(1000, c.fault);
        std::atomic<int> reported{0};
        std::thread::id reportedOn;
        t.OnError = [&](TPivoraThread* sender, const std::exception& e) {
            EXPECT_EQ(sender, &t);
            EXPECT_STREQ(e.what(), c.text);
            reportedOn = std::this_thread::get_id();
            ++reported;
            throw std::logic_error("a failing callback is swallowed too");
        };
        t.Start();
        ASSERT_TRUE(waitFor([&] { return t.Finished(); }));
        EXPECT_EQ(t.TerminateAndWait(), 0);
        EXPECT_EQ(t.ErrorText(), QString(c.text));
        EXPECT_EQ(t.work, c.steps);
        EXPECT_EQ(t.after, 1);
        EXPECT_EQ(reported, 1);
        EXPECT_NE(reportedOn, std::this_thread::get_id());
        EXPECT_TRUE(t.Terminated());
    }
}

TEST(PivoraThread, StopIsIdempotentAndAThreadThatNeverStartedEndsQuietly)
{
    {
        CountingThread idle;
        EXPECT_FALSE(idle.IsStopped());
        idle.Stop();
        EXPECT_TRUE(idle.IsStopped());
        EXPECT_TRUE(idle.Terminated());
        idle.Stop();
        EXPECT_TRUE(idle.IsStopped());
        idle.Start();   // a stopped job is not started afterwards
        EXPECT_EQ(idle.TerminateAndWait(), 0);
        EXPECT_EQ(idle.work, 0);
        EXPECT_EQ(idle.before, 0);
    }   // destroyed without a thread: no hang, no terminate
    {
        CountingThread never;
    }
    {
        // Freed while still working, without TerminateAndWait: the owner deleter waits first.
        auto t = StartThread<CountingThread>(1 << 30);
        ASSERT_TRUE(waitFor([&] { return t->work > 0; }));
        t->Stop();
        t->Stop();
        t.reset();
    }
}

// The deadlock the owner protocol would meet with a plain join: the worker is blocked in a send
// to a window when the UI thread starts waiting for it. The wait answers that send and the final
// one from AfterRun; the click, the posted message and the timer that come in meanwhile wait for
// the event loop.
TEST(PivoraThread, TerminateAndWaitAnswersTheWorkersSendsAndNoUserInput)
{
    QPushButton button("Start");
    button.setObjectName("btnNewsDownloadStart");
    button.resize(80, 30);
    button.show();
    int clicks = 0, userMessages = 0, timerShots = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    std::atomic<bool> waiting{false};
    int stepsSeen = 0, doneSeen = 0, duringWait = 0;
    plat::MessageTarget window([&](uint32_t, intptr_t, intptr_t code) -> intptr_t {
        if (code == kUserInput) {
            ++userMessages;
            return 0;
        }
        if (waiting && duringWait++ == 0) {
            const QPointF at(5, 5);
            QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                                                 Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, at, Qt::LeftButton,
                                                                 Qt::NoButton, Qt::NoModifier));
            plat::postMessage(window.handle(), kReport, 0, kUserInput);
            QTimer::singleShot(0, [&] { ++timerShots; });
        }
        (code == kDone ? doneSeen : stepsSeen)++;
        return 1;
    });

    auto worker = StartThread<ReportingThread>(window.handle());
    // Let a few steps through the event loop, then catch the worker inside a send.
    ASSERT_TRUE(pumpUntil([&] { return stepsSeen >= 3; }));
    ASSERT_TRUE(waitFor([] { return plat::pendingSendCount() == 1; }));

    waiting = true;
    worker->Stop();
    EXPECT_EQ(worker->TerminateAndWait(), 0);
    waiting = false;

    EXPECT_TRUE(worker->Finished());
    EXPECT_EQ(worker->doneAnswer, 1);
    EXPECT_EQ(doneSeen, 1);
    EXPECT_GE(duringWait, 2);   // the blocked step and the final report
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(userMessages, 0);
    EXPECT_EQ(timerShots, 0);
    worker.reset();   // a second wait, through the owner: safe

    EXPECT_TRUE(pumpUntil([&] { return clicks == 1 && userMessages == 1 && timerShots == 1; }));
}
