// Window routines on a real X server (the test program's own Xvfb), on windows of our own.
#include "platform/x11/X11Windows.h"
#include "tests/support/QtPrinters.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace plat::x11;

namespace {

struct X11Test : ::testing::Test {
    void SetUp() override
    {
        if (!available())
            GTEST_SKIP() << "no X display";
    }
};

// A top-level Qt window, shown and mapped.
std::unique_ptr<QWidget> shownWindow(const QString& title, const QRect& geometry)
{
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(title);
    w->setGeometry(geometry);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

} // namespace

TEST_F(X11Test, TitleOfAWindowIsReadAndCutAt299Characters)
{
    const QString title = QString::fromUtf8("Pivora — Bildschirmfoto ünïcode");
    auto w = shownWindow(title, {50, 60, 200, 100});
    EXPECT_EQ(windowTitle(WindowId(w->winId())), title);

    const QString longTitle(400, QChar('x'));
    w->setWindowTitle(longTitle);
    // Qt sends the new title on its own connection; wait until the server has it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowTitle(WindowId(w->winId()), -1) == longTitle; }, 10000));
    EXPECT_EQ(windowTitle(WindowId(w->winId()), -1), longTitle);
    EXPECT_EQ(windowTitle(WindowId(w->winId())), QString(299, QChar('x')));

    EXPECT_EQ(windowTitle(0x7FFFFFF0), "");   // no such window
}

TEST_F(X11Test, RectanglesOfAWindow)
{
    auto w = shownWindow("rects", {100, 120, 300, 200});
    Rect outer, client;
    ASSERT_TRUE(windowRects(WindowId(w->winId()), outer, client));
    EXPECT_EQ(client, (Rect{0, 0, 300, 200}));
    // Without a window manager there is no frame: the outer rectangle is where Qt placed the window.
    EXPECT_EQ(outer, (Rect{100, 120, 400, 320}));
    EXPECT_FALSE(windowRects(0x7FFFFFF0, outer, client));
}

TEST_F(X11Test, ForceForegroundSwitchesBetweenTwoWindows)
{
    auto a = shownWindow("first", {10, 10, 120, 80});
    auto b = shownWindow("second", {200, 10, 120, 80});
    const auto ida = WindowId(a->winId()), idb = WindowId(b->winId());
    // Without a window manager Qt gives a newly shown window the focus itself, on its own connection
    // and possibly a moment after the window showed, so each switch gets a few chances.
    auto bringsToFront = [](WindowId id) {
        for (int attempt = 0; attempt < 5; ++attempt)
            if (forceForeground(id) && foregroundWindow() == id)
                return true;
        return false;
    };
    EXPECT_TRUE(bringsToFront(ida));
    EXPECT_TRUE(bringsToFront(idb));
    EXPECT_TRUE(bringsToFront(ida));
    EXPECT_FALSE(forceForeground(0x7FFFFFF0));
}

TEST_F(X11Test, ForceForegroundRestoresAMinimisedWindow)
{
    // A raw window in the iconic state, as a window manager leaves a minimised window: unmapped,
    // with WM_STATE Iconic.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 30, 30, 80, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char* name = "WM_STATE";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    ASSERT_TRUE(a);
    const uint32_t iconic[2] = {3, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a->atom, a->atom, 32, 2, iconic);
    std::free(a);
    // A round trip: the server has made the window and its state before forceForeground asks about
    // them on another connection (a flush alone lets that connection overtake this one).
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    EXPECT_TRUE(forceForeground(w));
    xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(attr);
    xcb_destroy_window(c, w);
    xcb_disconnect(c);
}
