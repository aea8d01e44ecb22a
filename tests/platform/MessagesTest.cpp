#include "platform/messages/MessageTarget.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace plat;

namespace {

constexpr uint32_t kPing = WM_USER + 1;
constexpr uint32_t kUserInput = WM_USER + 2;

// Runs the UI thread's event loop until cond() holds (bounded, so a broken build fails instead of
// hanging the test run).
template <class F>
bool pumpUntil(F cond, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Waits without serving anything until the inbox holds n sends.
bool inboxHolds(std::size_t n)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pendingSendCount() != n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Posts a complete left click to the button, as the window system would queue one.
void queueClick(QPushButton& button)
{
    const QPointF at(5, 5);
    const QPointF global = button.mapToGlobal(at.toPoint());
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                         Qt::NoButton, Qt::NoModifier));
}

} // namespace

TEST(Messages, PostsFromOneThreadArriveInOrderAcrossTargets)
{
    std::vector<std::pair<int, intptr_t>> seen;
    MessageTarget a([&](uint32_t, intptr_t w, intptr_t) { seen.emplace_back(0, w); return 0; });
    MessageTarget b([&](uint32_t, intptr_t w, intptr_t) { seen.emplace_back(1, w); return 0; });
    const TargetHandle ha = a.handle(), hb = b.handle();
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(postMessage(i % 3 ? ha : hb, kPing, i));
    });
    worker.join();
    for (int i = 200; i < 210; ++i)   // and from the UI thread itself, after the worker's
        postMessage(ha, kPing, i);
    EXPECT_TRUE(seen.empty()) << "a post is never handled before the event loop runs";
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 210; }));
    for (int i = 0; i < 210; ++i) {
        EXPECT_EQ(seen[i].second, i);
        EXPECT_EQ(seen[i].first, i < 200 && !(i % 3) ? 1 : 0);
    }
}

TEST(Messages, SendOnTheUiThreadIsADirectCallAndMayNest)
{
    int depth = 0;
    MessageTarget inner([&](uint32_t, intptr_t w, intptr_t) { return w * 2 + depth; });
    MessageTarget outer([&](uint32_t, intptr_t w, intptr_t l) {
        ++depth;
        const intptr_t r = sendMessage(inner.handle(), kPing, w + l);
        --depth;
        return r;
    });
    // No event loop runs between the call and the check.
    EXPECT_EQ(sendMessage(outer.handle(), kPing, 20, 1), 43);
    EXPECT_EQ(depth, 0);
}

TEST(Messages, WorkerSendIsHandledOnTheUiThreadByTheEventLoop)
{
    QThread* handledOn = nullptr;
    MessageTarget target([&](uint32_t msg, intptr_t w, intptr_t l) -> intptr_t {
        handledOn = QThread::currentThread();
        if (msg == kUserInput)
            throw std::runtime_error("handler fault");
        return w + l;
    });
    std::atomic<intptr_t> result{-1}, faulted{-1};
    std::atomic<bool> ended{false};
    std::thread worker([&, h = target.handle()] {
        result = sendMessage(h, kPing, 40, 2);
        faulted = sendMessage(h, kUserInput);   // a throwing handler answers 0 and the program goes on
        ended = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return ended.load(); }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(faulted, 0);
    EXPECT_EQ(handledOn, QCoreApplication::instance()->thread());
}

// The deadlock the layer exists for: a worker blocks in a send while the UI thread waits for it.
// The wait answers the send, so the worker ends; the user input, timer and posted message that
// arrive meanwhile are left for the event loop.
TEST(Messages, ServingWaitAnswersSendsAndNothingElse)
{
    QPushButton button("Stop");
    button.setObjectName("btnStop");
    button.resize(80, 30);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    int userMessages = 0, timerShots = 0;
    std::vector<intptr_t> answered;
    MessageTarget window([&](uint32_t msg, intptr_t w, intptr_t) -> intptr_t {
        if (msg == kUserInput) {
            ++userMessages;
            return 0;
        }
        answered.push_back(w);
        if (answered.size() == 1) {   // queued while the wait runs
            queueClick(button);
            postMessage(window.handle(), kUserInput);
            QTimer::singleShot(0, [&] { ++timerShots; });
        }
        return w * 10;
    });

    std::atomic<bool> ended{false};
    std::vector<intptr_t> results;
    std::thread worker([&, h = window.handle()] {
        postMessage(h, kUserInput);   // posted before its sends, still only after the wait
        for (intptr_t i = 1; i <= 50; ++i)
            results.push_back(sendMessage(h, kPing, i));
        ended = true;
        wakeServingWait();
    });
    EXPECT_TRUE(waitServingSends([&] { return ended.load(); }, 20000));
    worker.join();

    ASSERT_EQ(results.size(), 50u);
    for (intptr_t i = 1; i <= 50; ++i)
        EXPECT_EQ(results[i - 1], i * 10);
    EXPECT_EQ(answered.size(), 50u);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(userMessages, 0);
    EXPECT_EQ(timerShots, 0);

    EXPECT_TRUE(pumpUntil([&] { return clicks == 1 && userMessages == 2 && timerShots == 1; }));
}

TEST(Messages, ServingWaitWithManySendersAndATimeout)
{
    std::atomic<int> calls{0};
    MessageTarget target([&](uint32_t, intptr_t w, intptr_t) { ++calls; return w + 1; });
    constexpr int kWorkers = 4, kSends = 200;
    std::atomic<int> running{kWorkers};
    std::atomic<long> sum{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, h = target.handle()] {
            for (int i = 0; i < kSends; ++i)
                sum += sendMessage(h, kPing, i);
            if (--running == 0)
                wakeServingWait();
        });
    EXPECT_TRUE(waitServingSends([&] { return running.load() == 0; }, 30000));
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(calls, kWorkers * kSends);
    EXPECT_EQ(sum, long(kWorkers) * (kSends * (kSends + 1) / 2));

    EXPECT_FALSE(waitServingSends([] { return false; }, 30));
}

TEST(Messages, DestroyedTargetReleasesItsPendingSendersWithZero)
{
    bool handled = false;
    auto target = std::make_unique<MessageTarget>([&](uint32_t, intptr_t, intptr_t) { handled = true; return 7; });
    MessageTarget other([](uint32_t, intptr_t, intptr_t) { return 5; });
    const TargetHandle h = target->handle();
    std::atomic<intptr_t> fromGone{-1}, fromOther{-1};
    std::thread first([&] { fromGone = sendMessage(h, kPing); });
    ASSERT_TRUE(inboxHolds(1));
    std::thread second([&, o = other.handle()] { fromOther = sendMessage(o, kPing); });
    ASSERT_TRUE(inboxHolds(2));

    target.reset();   // on the UI thread, with neither send served
    first.join();
    EXPECT_EQ(fromGone, 0);
    EXPECT_FALSE(handled);
    EXPECT_EQ(pendingSendCount(), 1u);   // the other target's send waits on

    // The destroyed target's wake event went with it; the other send still gets served.
    EXPECT_TRUE(pumpUntil([&] { return fromOther.load() == 5; }));
    second.join();

    // A handle that outlived its target names nothing.
    EXPECT_FALSE(postMessage(h, kPing));
    EXPECT_EQ(sendMessage(h, kPing), 0);
    std::thread late([&] { EXPECT_EQ(sendMessage(h, kPing), 0); });
    late.join();
    EXPECT_FALSE(postMessage(TargetHandle{}, kPing));
}
