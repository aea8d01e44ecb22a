// The watcher with the real module on the test's own X server: keys typed into another program,
// the mouse anywhere, and a window's life under a window manager, each reported with the window's
// title; the program's own windows (the picker's frame) never; hostile titles and windows that go
// before they are asked about.
#include "tools/Watch.h"

#include "platform/x11/X11Capture.h"
#include "tests/support/OwnWindowManager.h"
#include "tests/support/ProgramRunner.h"
#include "tools/ScreenCapture.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <signal.h>

using testsupport::waitUntil;

namespace {

struct Event {
    QString what;
    int handle;
    QString title;
};

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// A bare window of another client, made on a connection of its own, with a name of raw bytes.
struct RawWindow {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t id = 0;
    explicit RawWindow(const QByteArray& name)
    {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        id = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, s->root, 500, 500, 120, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, 0, nullptr);
        const auto atom = [this](const char* n) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(n)), n), nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            std::free(r);
            return a;
        };
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            uint32_t(name.size()), name.constData());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(name.size()),
                            name.constData());
    }
    ~RawWindow() { xcb_disconnect(c); }
    void map() { xcb_map_window(c, id); xcb_flush(c); }
    void destroy() { xcb_destroy_window(c, id); xcb_flush(c); }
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

TEST(WatchX11Test, MouseButtonsAndMovesAnywhereArriveWithThePointer)
{
    TWatch watch;
    std::vector<QString> buttons;
    const auto log = [&buttons](const char* what) {
        return [&buttons, what](TWatch*, Qt::MouseButton b, TShiftState s, int x, int y) {
            buttons.push_back(QStringLiteral("%1 %2%3 %4,%5").arg(QLatin1String(what)).arg(int(b))
                                  .arg((s & ssDouble) ? QStringLiteral(" double") : QString()).arg(x).arg(y));
        };
    };
    watch.OnMouseDown = log("down");
    watch.OnMouseUp = log("up");
    QPoint moved;
    watch.OnMouseMove = [&moved](TWatch*, TShiftState, int x, int y) { moved = QPoint(x, y); };
    ASSERT_NO_THROW(watch.Start(wkMouse));
    // A warp of the pointer is no motion of a device; a relative move is.
    ASSERT_TRUE(xdotool({"mousemove", "115", "75", "mousemove_relative", "5", "5"}));
    EXPECT_TRUE(waitUntil([&] { return moved == QPoint(120, 80); }, 5000)) << moved.x() << "," << moved.y();
    // The right button on the bare desktop, then the left one twice quickly elsewhere.
    ASSERT_TRUE(xdotool({"click", "3", "mousemove", "300", "200", "click", "--repeat", "2", "--delay", "60", "1"}));
    EXPECT_TRUE(waitUntil([&] { return buttons.size() >= 6; }, 5000));
    const std::vector<QString> expected = {"down 2 120,80", "up 2 120,80", "down 1 300,200", "up 1 300,200",
                                           "down 1 double 300,200", "up 1 300,200"};
    EXPECT_EQ(buttons, expected);
    watch.Stop(wkMouse);
    EXPECT_FALSE(watch.Loaded());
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
    // Our own picker frame, shown and moved: none of it is reported (it would follow itself).
    TfrmScreenCapture frame;
    const auto placed = [&frame](const QRect& target) {
        frame.PlaceOver(target);
        frame.show();
        QRect now;
        return waitUntil([&] { return plat::x11::topLevelRect(plat::x11::WindowId(frame.winId()), now) && now == frame.geometry(); }, 5000);
    };
    ASSERT_TRUE(placed(QRect(600, 400, 200, 100)));
    ASSERT_TRUE(placed(QRect(650, 420, 200, 100)));
    const int frameHandle = int(frame.winId());

    // Hostile: a name of 10 kB that is no UTF-8, and a window gone before it could be asked about.
    QByteArray junk;
    for (int i = 0; i < 10240; ++i)
        junk += char(i % 3 ? 0xff : 0xc3);
    RawWindow hostile(junk);
    hostile.map();
    RawWindow fleeting("gone at once");
    fleeting.map();
    fleeting.destroy();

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
    bool hostileSeen = false;
    for (const Event& e : events) {
        EXPECT_NE(e.handle, frameHandle) << e.what.toStdString();
        EXPECT_LE(e.title.size(), 300);
        hostileSeen = hostileSeen || (e.handle == int(hostile.id) && e.what == QLatin1String("created"));
    }
    EXPECT_TRUE(hostileSeen);
    // Asked for, the frame's moves do come: the module sees them, the component drops them.
    watch.NotifyOwnEvents = true;
    ASSERT_TRUE(placed(QRect(700, 450, 200, 100)));
    EXPECT_TRUE(waitUntil([&] {
        for (const Event& e : events)
            if (e.handle == frameHandle && e.what == QLatin1String("moved"))
                return true;
        return false;
    }, 10000));
    watch.Stop(wkShell);
    watch.Stop(wkCBT);
    EXPECT_FALSE(watch.Loaded());
}
