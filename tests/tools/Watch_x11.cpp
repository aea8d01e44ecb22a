// The watcher with the real module on the test's own X server: keys typed into another program,
// and a window's life under a window manager, each reported with the window's title.
#include "tools/Watch.h"

#include "tests/support/OwnWindowManager.h"
#include "tests/support/ProgramRunner.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

#include <signal.h>

using testsupport::waitUntil;

namespace {

struct Event {
    QString what;
    int handle;
    QString title;
};

} // namespace

TEST(WatchX11Test, KeysInAnotherProgramArriveAsPressAndRelease)
{
    TWatch watch;
    std::vector<std::pair<QString, bool>> keys;
    watch.OnKeyNative = [&keys](TWatch*, int w, int l) { keys.push_back({TWatch::KeyName(w), TWatch::KeyInfo(l).KeyDown}); };
    ASSERT_NO_THROW(watch.Start(wkKey));
    ASSERT_TRUE(watch.Loaded());
    // xdotool is the other program; what has the focus does not matter to raw keys.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F6"), QStringLiteral("Escape")}), 0);
    EXPECT_TRUE(waitUntil([&] { return keys.size() >= 4; }, 5000));
    const std::vector<std::pair<QString, bool>> expected = {{"F6", true}, {"F6", false}, {"\x1b", true}, {"\x1b", false}};
    EXPECT_EQ(keys, expected);
    watch.Stop(wkKey);
    EXPECT_FALSE(watch.Loaded());   // the last kind stopped: the module is unloaded

    // Stopped: nothing more arrives.
    keys.clear();
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F6")});
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(keys.empty());
}

TEST(WatchX11Test, AWindowsLifeComesWithItsTitle)
{
    testsupport::OwnWindowManager wm;
    ASSERT_TRUE(wm.ready());
    TWatch watch;
    std::vector<Event> events;
    const auto log = [&events](const char* what) {
        return [&events, what](TWatch*, int h, const QString& t) { events.push_back({QLatin1String(what), h, t}); };
    };
    watch.OnWindowCreated = log("created");
    watch.OnWindowActivated = log("activated");
    watch.OnWindowMoved = log("moved");
    watch.OnWindowDestroyed = log("destroyed");
    ASSERT_NO_THROW(watch.Start(wkShell));
    ASSERT_NO_THROW(watch.Start(wkCBT));
    // A second component is refused while the first holds the module: no box, ELoadError.
    {
        TWatch second;
        EXPECT_THROW(second.Start(wkKey), ELoadError);
    }

    const auto seen = [&events](const char* what, const QString& title) {
        for (const Event& e : events)
            if (e.what == QLatin1String(what) && e.title == title)
                return true;
        return false;
    };
    // Another program's window: shown, moved, and ended by its process id.
    QProcess logo;
    logo.start(QStringLiteral("xlogo"), {QStringLiteral("-title"), QStringLiteral("Watched window"),
                                         QStringLiteral("-geometry"), QStringLiteral("200x100+50+50")});
    ASSERT_TRUE(logo.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return seen("created", "Watched window"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return seen("activated", "Watched window"); }, 10000));
    int handle = 0;
    for (const Event& e : events)
        if (e.what == QLatin1String("created"))
            handle = e.handle;
    ASSERT_NE(handle, 0);
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(handle),
                                                 QStringLiteral("300"), QStringLiteral("250")});
    EXPECT_TRUE(waitUntil([&] { return seen("moved", "Watched window"); }, 10000));
    for (const Event& e : events)
        if (e.title == QLatin1String("Watched window"))
            EXPECT_EQ(e.handle, handle) << e.what.toStdString();
    ::kill(pid_t(logo.processId()), SIGTERM);
    logo.waitForFinished(5000);
    EXPECT_TRUE(waitUntil([&] { return seen("destroyed", "Watched window"); }, 10000));
    watch.Stop(wkShell);
    watch.Stop(wkCBT);
    EXPECT_FALSE(watch.Loaded());
}
