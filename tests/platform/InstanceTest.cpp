// The single-copy lock and the close channel, with real processes where inheritance and death matter.
#include "platform/instance/CloseChannel.h"
#include "platform/instance/InstanceLock.h"
#include "platform/paths/Paths.h"
#include "tests/support/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using plat::InstanceLock;

namespace {

class InstanceTest : public testsupport::SandboxTest {};

} // namespace

TEST_F(InstanceTest, OnlyOneHolderAndReleaseFreesIt)
{
    InstanceLock first, second;
    EXPECT_EQ(first.acquire(), InstanceLock::State::Acquired);
    EXPECT_TRUE(plat::InstanceLock::defaultLockFile().endsWith("/runtime/pivora/Second Copy.lock"));
    EXPECT_EQ(second.acquire(), InstanceLock::State::HeldByOther);
    first.release();
    EXPECT_EQ(second.acquire(), InstanceLock::State::Acquired);
}

TEST_F(InstanceTest, AKilledHolderDoesNotBlockTheNextCopy)
{
    // The pipe lets the child report whether it took the lock, so the parent checks only once the
    // child holds it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child holds the lock until it is killed, because pause does not return on its own. _exit
    // keeps the forked copy from running the test framework's teardown.
    if (child == 0) {
        InstanceLock lock;
        const char c = lock.acquire() == InstanceLock::State::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    // This blocks until the child has written its one byte.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    InstanceLock lock;
    // While the child lives, the lock is seen as taken by another process.
    EXPECT_EQ(lock.acquire(), InstanceLock::State::HeldByOther);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The same object, refused a moment ago, now succeeds because the holder is dead and reaped.
    // The lock does not outlive its process.
    EXPECT_EQ(lock.acquire(), InstanceLock::State::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(InstanceTest, AStartedProgramDoesNotInheritTheLock)
{
    InstanceLock lock;
    ASSERT_EQ(lock.acquire(), InstanceLock::State::Acquired);
    // The child starts while the lock is held. If it inherited the lock's descriptor, it would
    // keep the lock after release and the next acquire would fail.
    QProcess child;
    child.start("/bin/sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    lock.release();
    InstanceLock next;
    EXPECT_EQ(next.acquire(), InstanceLock::State::Acquired);   // the sleeping child holds nothing
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
}

TEST_F(InstanceTest, RefusesARuntimeFolderThatIsASymlink)
{
    const QString target = sandbox.path("elsewhere");
    QDir().mkpath(target);
    // The sandbox's runtime folder name becomes a symlink to a folder elsewhere.
    ASSERT_TRUE(QFile::link(target, sandbox.root() + "/runtime/pivora"));
    // An empty path is how runtimeDir refuses the link.
    EXPECT_TRUE(plat::runtimeDir().isEmpty());
    InstanceLock lock;
    EXPECT_EQ(lock.acquire(), InstanceLock::State::Unavailable);
    // Nothing was created through the link.
    EXPECT_FALSE(QFile::exists(target + "/Second Copy.lock"));
}

// Listening at once, and listening from a socket made in the background (as the program's start
// does it), once it is there.
TEST_F(InstanceTest, CloseChannelAnswersACloseRequestAndNothingElse)
{
    // Both ways of opening the channel must pass the same checks below.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "at once");
        plat::CloseChannel channel;
        if (background) {
            channel.listenInBackground();
            QEventLoop loop;
            QTimer poll;
            // This polls every 5 ms until socketPath is non-empty, meaning the background socket
            // has been taken up. The 10-second single shot bounds the wait.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!channel.socketPath().isEmpty())
                    loop.quit();
            });
            poll.start(5);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            // If the bound ended the loop instead, socketPath is still empty and this fails.
            ASSERT_EQ(channel.socketPath(), plat::CloseChannel::defaultSocketPath());
        } else {
            ASSERT_TRUE(channel.listen());
        }
        int requests = 0;
        QObject::connect(&channel, &plat::CloseChannel::closeRequested, [&] { ++requests; });

        // Runs a blocking client on another thread while this thread's event loop runs, so the
        // channel can answer it. It returns the client's result; if the 10-second bound ends the
        // loop first, get() waits on.
        auto runClient = [](auto&& client) {
            auto result = std::async(std::launch::async, client);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    loop.quit();
            });
            poll.start(5);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            return result.get();
        };

        // The client returns true if it cannot connect or if it gets a line back. False therefore
        // means it connected and the stray line got no reply.
        EXPECT_FALSE(runClient([] {
            QLocalSocket s;
            s.connectToServer(plat::CloseChannel::defaultSocketPath());
            if (!s.waitForConnected(2000))
                return true;
            s.write("shutdown everything\n");
            s.waitForBytesWritten(2000);
            return s.waitForReadyRead(1000) && s.canReadLine();
        }));
        // The real request, made as a second copy would make it, succeeds within its 3-second
        // budget.
        EXPECT_TRUE(runClient([] { return plat::CloseChannel::requestClose(3000); }));
        // processEvents lets a still-queued signal reach the counter. A count of exactly one means
        // the stray line raised no request.
        QCoreApplication::processEvents();
        EXPECT_EQ(requests, 1);
    }
}

// A program that closes before its event loop took up the socket made in the background: the
// channel waits for its thread, and the socket it made is closed, not left open.
TEST_F(InstanceTest, AChannelClosedBeforeItsSocketIsTakenUpLeavesNoSocketOpen)
{
    // Counts this process's open descriptors by listing /proc/self/fd.
    auto openFiles = [] { return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System).size(); };
    const auto before = openFiles();
    // Each channel is destroyed right after starting its background listen. Over twenty rounds,
    // one leaked socket per round would show in the count.
    for (int round = 0; round < 20; ++round) {
        plat::CloseChannel channel;
        channel.listenInBackground();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(openFiles(), before);
}

TEST_F(InstanceTest, RequestCloseWithoutARunningCopyFailsQuickly)
{
    // With no copy listening, the request returns false within its 500 ms budget.
    EXPECT_FALSE(plat::CloseChannel::requestClose(500));
}
