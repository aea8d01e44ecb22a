// The screen capture in the whole program, with openbox on the test's own X server: the three items
// of Tools, Screen Capture chosen from the menu, the picker driven by real keys and pointer moves
// (xdotool), and the captured pictures read back from their tabs and the clipboard; another
// program's menu picked; the instructions' setting across a restart; a watcher that cannot load; a
// Wayland session; the screen read through MIT-SHM and without it, beside another connection's reading.
#include "tests/app/MainRoad.h"
#include "tests/support/ForeignWindow.h"
#include "tests/support/ScopedEnv.h"

#include "platform/imaging/ImageProcessor.h"
#include "platform/viewer/EditableImageView.h"
#include "platform/x11/X11Capture.h"
#include "tools/CaptureInstructions.h"
#include "tools/CaptureTabs.h"
#include "tools/ScreenCapture.h"
#include "tools/Watch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTextBrowser>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace mainroad;

namespace {

// Another program's window: xlogo with a title.
struct TargetWindow : testsupport::ForeignWindow {
    explicit TargetWindow(const QString& geometry)
        : ForeignWindow(QStringLiteral("xlogo"), {QStringLiteral("-title"), QStringLiteral("Capture target"),
                                                  QStringLiteral("-geometry"), geometry},
                        QStringLiteral("Capture target"))
    {
    }
};

const char* const kGeneral = "Software\\Pivora\\Preferences\\General";

void suppressInstructions(const char* value)
{
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey(kGeneral, true));
    reg.writeBool(value, true);
}

// The root read on a connection of its own in one GetImage, as RGB32; null where the screen is no
// 24-bit one of 32 bits a pixel.
QImage rootOnOwnConnection()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto closeIt = qScopeGuard([&] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c))
        return {};
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = s->width_in_pixels, height = s->height_in_pixels;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> img(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, uint16_t(width),
                                             uint16_t(height), ~0u),
                            nullptr),
        &std::free);
    if (!img || img->depth != 24 || xcb_get_image_data_length(img.get()) != width * height * 4)
        return {};
    QImage out(width, height, QImage::Format_RGB32);
    const auto* src = reinterpret_cast<const quint32*>(xcb_get_image_data(img.get()));
    for (int y = 0; y < height; ++y) {
        auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            dst[x] = 0xff000000u | src[size_t(y) * width + x];
    }
    return out;
}

bool instructionsSuppressed(const char* value)
{
    plat::Registry reg;
    return reg.openKeyReadOnly(kGeneral) && reg.valueExists(value) && reg.readBool(value);
}

} // namespace

class CaptureRoad : public ManagedRoad {
protected:
    TCaptureTabs* tabs() const { return main->findChild<TCaptureTabs*>(); }
    QTabWidget* pages() const { return tabs()->pcScreenCapture(); }
    plat::EditableImageView* view(int i) const
    {
        QWidget* sheet = pages()->widget(i);
        return sheet ? sheet->findChild<plat::EditableImageView*>() : nullptr;
    }
    bool captured(int i) const { return view(i) && !view(i)->processor().isEmpty(); }
};

TEST_F(CaptureRoad, DesktopHoldsTheScreenWithoutTheProgram)
{
    start();
    main->setGeometry(40, 40, 640, 480);
    TargetWindow target(QStringLiteral("200x100+800+600"));
    ASSERT_NE(target.client, 0u);
    ASSERT_TRUE(waitUntil([&] { return target.outer().isValid(); }, 5000));
    QCoreApplication::processEvents();
    const QRect mainArea = main->frameGeometry();

    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureDeskTop"));
    ASSERT_TRUE(waitUntil([&] { return pages()->count() == 1 && captured(0); }, 10000));
    EXPECT_EQ(pages()->tabText(0), "Snap0.bmp");
    const QSize screen = plat::x11::screenSize();
    const QImage shadowed = view(0)->processor().image();
    EXPECT_EQ(shadowed.size(), screen + QSize(6, 6));
    EXPECT_EQ(main->Shell()->Pages()->currentWidget(), main->Shell()->Page("tabScreenCapture"));
    EXPECT_TRUE(main->isVisible());

    tabs()->mnuSCundoClick();
    const QImage desk = view(0)->processor().image();
    ASSERT_EQ(desk.size(), screen);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), desk);
    // The other program's window as the screen shows it now; where the program was, the bare desktop.
    // (Its middle: the window manager's frame shows it inactive now.)
    const QRect logo(target.outer().center() - QPoint(50, 20), QSize(100, 40));
    EXPECT_EQ(desk.copy(logo), plat::x11::grabScreen(logo));
    EXPECT_GT(coloursIn(desk.copy(logo)), 1);
    EXPECT_EQ(coloursIn(desk.copy(mainArea.adjusted(20, 20, -20, -20))), 1);
    saveShot(desk, "capture-desktop");

    // Save: under the caption in the current folder; a file it did not write is not replaced unasked.
    const QString folder = sandbox.path("shots");
    QDir().mkpath(folder);
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    write(folder, "Snap0.bmp", "yesterday's");
    DialogRecorder boxes({plat::ModalResult::No});
    tabs()->mnuSCsaveClick();
    EXPECT_EQ(boxes.count(), 1);
    QFile old(folder + "/Snap0.bmp");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("yesterday's"));
    old.close();
    boxes.answer(plat::ModalResult::Yes);
    tabs()->mnuSCsaveClick();
    QImage saved(folder + "/Snap0.bmp");
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), desk);
    // ImageMagick reads the same pixels from it as from the tab's picture (its pixel signature).
    const QString expected = sandbox.path("expected.ppm");
    ASSERT_TRUE(desk.save(expected, "PPM"));
    QProcess identify;
    identify.start("identify", {"-format", "%wx%h %#\n", folder + "/Snap0.bmp", expected});
    ASSERT_TRUE(identify.waitForFinished(20000));
    const QStringList read = QString::fromUtf8(identify.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(read.size(), 2);
    EXPECT_TRUE(read[0].startsWith(QString("%1x%2 ").arg(desk.width()).arg(desk.height()))) << read[0].toStdString();
    EXPECT_EQ(read[0], read[1]);
    QDir::setCurrent(before);
}

// The screen grab goes through MIT-SHM where the server offers it and over the socket where the
// user has turned MIT-SHM off (Qt's own switch, QT_XCB_NO_MITSHM): the same pixels either way as
// another reader's, for the whole screen, an odd part and one past the screen's edge.
TEST_F(CaptureRoad, TheScreenReadsTheSameWithAndWithoutSharedMemory)
{
    start();
    main->setGeometry(40, 40, 640, 480);
    TargetWindow target(QStringLiteral("300x200+700+500"));
    ASSERT_NE(target.client, 0u);
    ASSERT_TRUE(waitUntil([&] { return target.outer().isValid(); }, 5000));
    QTest::qWait(500);   // both windows painted
    plat::x11::sync();
    const QImage root = rootOnOwnConnection();
    ASSERT_EQ(root.size(), plat::x11::screenSize());
    const QRect odd(target.outer().x() - 13, target.outer().y() + 7, 251, 97);
    const QRect edge(root.width() - 50, root.height() - 30, 200, 200);
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "MIT-SHM" : "over the socket");
        testsupport::ScopedEnv noShm("QT_XCB_NO_MITSHM", shared ? std::nullopt : std::optional<std::string>("1"));
        for (int twice = 0; twice < 2; ++twice)   // the second into a segment kept from the first
            EXPECT_EQ(plat::x11::grabScreen(), root);
        EXPECT_EQ(plat::x11::grabScreen(odd), root.copy(odd));
        EXPECT_EQ(plat::x11::grabScreen(edge), root.copy(edge.intersected(root.rect())));
    }

    // The Desktop capture from the menu, MIT-SHM turned off.
    testsupport::ScopedEnv noShm("QT_XCB_NO_MITSHM", "1");
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureDeskTop"));
    ASSERT_TRUE(waitUntil([&] { return pages()->count() == 1 && captured(0); }, 10000));
    tabs()->mnuSCundoClick();
    const QImage desk = view(0)->processor().image();
    ASSERT_EQ(desk.size(), root.size());
    const QRect logo(target.outer().center() - QPoint(50, 20), QSize(100, 40));
    EXPECT_EQ(desk.copy(logo), root.copy(logo));
    EXPECT_GT(coloursIn(desk.copy(logo)), 1);
}

TEST_F(CaptureRoad, WindowOrMenuFollowsThePointerAndCapturesOnF6)
{
    suppressInstructions("ObjectInstructions");
    start();
    main->setGeometry(40, 40, 500, 400);
    TargetWindow target(QStringLiteral("200x100+700+500"));
    ASSERT_NE(target.client, 0u);
    ASSERT_TRUE(xdotool({"mousemove", "1270", "1010"}));   // over the bare desktop

    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    TfrmScreenCapture* frame = frmScreenCapture;
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && frame->FRunning; }, 5000));
    // F6 while the frame is hidden does nothing.
    ASSERT_TRUE(xdotool({"key", "F6"}));
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(frame->FCaptureRequested);
    EXPECT_EQ(pages()->count(), 0);

    QRect outer;
    ASSERT_TRUE(waitUntil([&] { outer = target.outer(); return outer.isValid(); }, 5000));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(outer.center().x()), QString::number(outer.center().y())}));
    ASSERT_TRUE(waitUntil([&] { return frame->isVisible() && frame->FrameTarget() == outer; }, 5000));
    EXPECT_EQ(frame->geometry(), QRect(outer.left() - 3, outer.top() - 28, outer.width() + 6, outer.height() + 31));
    EXPECT_EQ(frame->windowTitle(), "F6 to Capture Esc to Quit ");
    waitUntil([] { return false; }, 200);
    const QImage ring = plat::x11::grabScreen(frame->geometry());
    saveShot(ring, "capture-picker-ring");
    EXPECT_EQ(ring.pixel(10, 3) & 0xffffff, 0xff0000u);                                       // the caption bar
    EXPECT_EQ(ring.pixel(ring.width() / 2, 29) & 0xffffff, 0xff0000u);                         // the band
    EXPECT_NE(ring.pixel(ring.width() / 2, 28 + outer.height() / 2) & 0xffffff, 0xff0000u);   // the window shows through

    ASSERT_TRUE(xdotool({"key", "F6"}));
    ASSERT_TRUE(waitUntil([&] { return pages()->count() == 1 && captured(0); }, 10000));
    EXPECT_EQ(view(0)->processor().image().size(), outer.size() + QSize(6, 6));
    ASSERT_TRUE(waitUntil([&] { return frame->isVisible() && !frame->FCaptureRequested; }, 5000));
    const QRegion shape = frame->mask();

    // The window moved: the frame goes with it, its shape kept.
    ASSERT_TRUE(xdotool({"windowmove", QString::number(target.client), "300", "650"}));
    QRect moved;
    ASSERT_TRUE(waitUntil([&] { moved = target.outer(); return moved.topLeft() != outer.topLeft() && frame->geometry().topLeft() == moved.topLeft() - QPoint(3, 28); }, 5000));
    EXPECT_EQ(frame->mask(), shape);

    // Esc on the frame itself ends the picker; the show step stays quiet until the next run.
    QTest::keyClick(frame, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return main->isVisible() && !frame->LoopRunning(); }, 5000));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(frame->FCancelled);
    EXPECT_TRUE(main->Cancelled());

    // The next run clears it; Esc typed anywhere else ends it through the watcher.
    ASSERT_TRUE(xdotool({"mousemove", "1270", "1010"}));
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && frame->LoopRunning(); }, 5000));
    EXPECT_FALSE(frame->FCancelled);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitUntil([&] { return main->isVisible() && !frame->LoopRunning(); }, 5000));
    EXPECT_FALSE(frame->FCancelled);
    EXPECT_EQ(pages()->count(), 1);
}

TEST_F(CaptureRoad, FreehandKeepsTheDraggedRectangleAndEscapeLeavesTheTabEmpty)
{
    suppressInstructions("AreaInstructions");
    start();
    main->setGeometry(600, 500, 500, 400);
    QCoreApplication::processEvents();
    const auto pickerShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "AreaPicker" && w->isVisible())
                return true;
        return false;
    };
    // The picker holds the menu's handler while the user drags: the drag comes from a timer.
    const auto whenPicking = [&](const QStringList& input) {
        auto* driver = new QTimer(main);
        driver->setInterval(100);
        QObject::connect(driver, &QTimer::timeout, driver, [=] {
            if (!pickerShown())
                return;
            driver->stop();
            QTest::qWait(200);
            xdotool(input);
            driver->deleteLater();
        });
        driver->start();
    };
    whenPicking({"mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "150", "mousemove", "300", "200", "mouseup", "1"});
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureArea"));
    ASSERT_TRUE(waitUntil([&] { return pages()->count() == 1 && captured(0); }, 10000));
    const QImage picture = view(0)->processor().image();
    EXPECT_EQ(picture.size(), QSize(206, 106));
    EXPECT_EQ(picture.copy(0, 0, 200, 100), plat::x11::grabScreen(QRect(100, 100, 200, 100)));

    whenPicking({"key", "Escape"});
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureArea"));
    ASSERT_TRUE(waitUntil([&] { return pages()->count() == 2 && !pickerShown(); }, 10000));
    EXPECT_FALSE(captured(1));
    EXPECT_EQ(pages()->tabText(1), "Snap1.bmp");
    EXPECT_TRUE(main->isVisible());
}

// The window picker over another program's menu: the window manager's own desktop menu, open (it
// holds the keyboard and the pointer meanwhile) while F6 and Escape are typed.
TEST_F(CaptureRoad, WindowOrMenuCapturesAnotherProgramsOpenMenu)
{
    suppressInstructions("ObjectInstructions");
    start();
    main->setGeometry(40, 40, 500, 400);
    ASSERT_TRUE(xdotool({"mousemove", "700", "300"}));
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    TfrmScreenCapture* frame = frmScreenCapture;
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && frame->LoopRunning(); }, 5000));

    // The right button on the bare desktop opens openbox's menu at the pointer.
    ASSERT_TRUE(xdotool({"click", "3"}));
    QRect menu;
    ASSERT_TRUE(waitUntil([&] {
        QRect outer;
        const plat::x11::WindowId under = plat::x11::topLevelAtPointer(outer);
        if (under && under != frame->internalWinId() && outer.topLeft() != QPoint(0, 0))
            menu = outer;
        return menu.isValid();
    }, 5000)) << "no menu opened";
    ASSERT_TRUE(xdotool({"mousemove", QString::number(menu.left() + 10), QString::number(menu.top() + 8)}));
    ASSERT_TRUE(waitUntil([&] { return frame->isVisible() && frame->FrameTarget() == menu; }, 5000));
    waitUntil([] { return false; }, 200);
    saveShot(plat::x11::grabScreen(frame->geometry()), "capture-picker-menu");

    ASSERT_TRUE(xdotool({"key", "F6"}));
    ASSERT_TRUE(waitUntil([&] { return pages()->count() == 1 && captured(0); }, 10000)) << "F6 did not reach the picker";
    const QImage picture = view(0)->processor().image();
    EXPECT_EQ(picture.size(), menu.size() + QSize(6, 6));
    EXPECT_GT(coloursIn(picture.copy(0, 0, menu.width(), menu.height())), 2);   // the menu's items, not the desktop
    saveShot(picture, "capture-menu");

    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitUntil([&] { return main->isVisible() && !frame->LoopRunning(); }, 5000));
    EXPECT_FALSE(frame->FCancelled);
}

// "Do not show these instructions again" ticked and the dialog cancelled: nothing is captured, and
// the next start goes straight to the picker. The preferences written at the close keep the value
// and the other kind's.
TEST_F(CaptureRoad, InstructionsTickedThenCancelledStayOffAfterARestart)
{
    suppressInstructions("AreaInstructions");
    start();
    int shown = 0;
    QString text;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        TfrmCaptureInstructions* dialog = frmCaptureInstructions;
        if (!dialog || !dialog->isVisible() || shown > 0)
            return;
        ++shown;
        text = dialog->rEdit()->toPlainText();
        click(dialog->cb());
        click(dialog->findChild<QPushButton*>("btnCancel"));
    });
    answer.start();
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(text.contains("F6")) << text.toStdString();   // the shipped instructions
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(frmScreenCapture->FRunning);
    EXPECT_EQ(pages()->count(), 0);
    EXPECT_TRUE(instructionsSuppressed("ObjectInstructions"));
    stop();
    EXPECT_TRUE(instructionsSuppressed("ObjectInstructions"));
    EXPECT_TRUE(instructionsSuppressed("AreaInstructions"));

    shown = 0;
    start();
    ASSERT_TRUE(xdotool({"mousemove", "1270", "1010"}));
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    TfrmScreenCapture* frame = frmScreenCapture;
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && frame->LoopRunning(); }, 5000));
    EXPECT_EQ(shown, 0);
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(waitUntil([&] { return main->isVisible() && !frame->LoopRunning(); }, 5000));
}

// The watcher's module cannot be loaded: its box, the picker's message, the window back; the next
// picker runs without the watcher, so F6 does nothing and Escape typed on the frame ends it.
TEST_F(CaptureRoad, AWatcherThatCannotLoadIsReportedAndThePickerEndsOnTheFrame)
{
    suppressInstructions("ObjectInstructions");
    const QString module = TWatch::LibraryName();
    TWatch::LibraryName() = sandbox.path("nowhere/libwatchdll.so");
    const auto restore = qScopeGuard([&] { TWatch::LibraryName() = module; });
    start();
    main->setGeometry(40, 40, 500, 400);
    TargetWindow target(QStringLiteral("200x100+700+500"));
    ASSERT_NE(target.client, 0u);
    ASSERT_TRUE(xdotool({"mousemove", "1270", "1010"}));
    TfrmScreenCapture* frame = frmScreenCapture;

    DialogRecorder boxes;
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    EXPECT_EQ(boxes.texts(), QStringList({"Library watchdll.dll not found.\nSystem watching is disabled.",
                                          "Application was unable to initialize screen capture. Please start it again."}));
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(frame->FRunning);
    EXPECT_FALSE(frame->LoopRunning());

    boxes.clear();
    ASSERT_TRUE(choose("mnuScreenCapture", "mnuCaptureObject"));
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && frame->LoopRunning(); }, 5000));
    QRect outer;
    ASSERT_TRUE(waitUntil([&] { outer = target.outer(); return outer.isValid(); }, 5000));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(outer.center().x()), QString::number(outer.center().y())}));
    ASSERT_TRUE(waitUntil([&] { return frame->isVisible() && frame->FrameTarget() == outer; }, 5000));
    ASSERT_TRUE(xdotool({"key", "F6"}));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(pages()->count(), 0);
    EXPECT_TRUE(frame->LoopRunning());
    // The frame took the focus when it showed: the key a user types now goes to it.
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitUntil([&] { return main->isVisible() && !frame->LoopRunning(); }, 5000));
    EXPECT_TRUE(frame->FCancelled);
    EXPECT_EQ(boxes.count(), 0);
}

// In a Wayland session an X server shows only what XWayland sees: every item says so, and nothing
// is hidden or captured.
TEST_F(CaptureRoad, InAWaylandSessionEveryItemSaysSoAndTheWindowStays)
{
    start();
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    const auto restore = qScopeGuard([] { qunsetenv("WAYLAND_DISPLAY"); });
    DialogRecorder boxes;
    for (const char* item : {"mnuCaptureDeskTop", "mnuCaptureObject", "mnuCaptureArea"})
        ASSERT_TRUE(choose("mnuScreenCapture", item)) << item;
    EXPECT_EQ(boxes.texts(), QStringList(3, "Screen capture needs an X11 display."));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(pages()->count(), 0);
    EXPECT_FALSE(frmScreenCapture->FRunning);
}
