// The real pivora program on a desktop of its own (Xvfb with openbox): its main window appears with its
// caption under the window manager, is painted (a screenshot that is not blank, kept in the build
// folder's screenshots/), takes a user's click and key, and the window manager's close request ends it
// cleanly.
#include "platform/registry/Registry.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Painted: not one flat colour, not black.
bool painted(const QImage& shot)
{
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    return colours.size() >= 3;
}

// The window once it has settled: two grabs a moment apart agree (null when it never does).
QImage settledGrab(DesktopSession& desk, WindowId win)
{
    QImage last;
    const bool settled = desk.waitFor([&] {
        const QImage now = desk.grab(win);
        const bool same = !now.isNull() && now == last;
        last = now;
        return same;
    }, 10000);
    return settled ? last : QImage();
}

} // namespace

TEST(PivoraProgramX11, MainWindowUnderAWindowManagerTakesInputAndClosesOnRequest)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    const QString trace = sandbox.path("forms.log");
    auto env = desk.environment();
    env.insert(env.end(), {{"PIVORA_FORM_TRACE", trace}, {"PIVORA_DIALOG_LOG", sandbox.path("dialogs.log")}});
    RunningProgram p(program, {}, env);
    ASSERT_TRUE(p.started());

    QString title;
    const WindowId win = desk.waitForWindow(p, "Pivora Version ", 30000, &title);
    ASSERT_NE(win, 0u) << p.output().constData();
    EXPECT_TRUE(QRegularExpression("^Pivora Version \\d+\\.\\d+$").match(title).hasMatch()) << title.toStdString();
    // Managed: the window manager framed it and keeps its state.
    EXPECT_NE(desk.geometry(win).topLeft(), QPoint(0, 0));

    QImage shot;
    ASSERT_TRUE(desk.waitFor([&] { return painted(shot = desk.grab(win)); }, 10000));
    EXPECT_GE(shot.width(), 400);
    EXPECT_GE(shot.height(), 314);
    EXPECT_FALSE(desk.saveScreenshot("main-window", win).isEmpty());

    // A click on the menu bar's first item opens its menu (a window of its own), so does its keyboard
    // shortcut; Escape closes it.
    const qsizetype windowsBefore = desk.windowsOf(p.pid()).size();
    auto menuOpen = [&] { return desk.windowsOf(p.pid()).size() > windowsBefore; };
    ASSERT_TRUE(desk.click(win, 12, 10));
    ASSERT_TRUE(desk.waitFor(menuOpen, 10000)) << "no menu opened";
    EXPECT_FALSE(desk.saveScreenshot("main-window-file-menu").isEmpty());
    ASSERT_TRUE(desk.key(win, {"Escape"}));
    EXPECT_TRUE(desk.waitFor([&] { return !menuOpen(); }, 10000)) << "the menu stayed open";
    ASSERT_TRUE(desk.key(win, {"alt+f"}));
    EXPECT_TRUE(desk.waitFor(menuOpen, 10000)) << "Alt+F opened no menu";
    ASSERT_TRUE(desk.key(win, {"Escape"}));
    EXPECT_TRUE(desk.waitFor([&] { return !menuOpen(); }, 10000)) << "the menu stayed open";

    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_FALSE(p.crashed());
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(readAll(trace)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines.first(), "create TfrmMain");
    EXPECT_EQ(lines[20], "destroy TfrmBatchConvert");
    EXPECT_EQ(lines.last(), "destroy TfrmMain");
}

// A first start (the preferences say so) under a window manager: the window opens maximised, on the
// folder named on the command line with its picture shown, and the picture turns at Ctrl+R.
TEST(PivoraProgramX11, FirstStartOpensMaximisedOnTheFolderAndTurnsThePictureAtCtrlR)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    {
        // A "General" key without "FirstStart" is a first start; no tips over the window.
        plat::Registry general;
        ASSERT_TRUE(general.openKey("Software\\Pivora\\Preferences\\General", true));
        general.deleteValue("FirstStart");
        general.writeString("ThumbPos", "BOTTOM");
        plat::Registry tips;
        ASSERT_TRUE(tips.openKey("Software\\Pivora\\Tips", true));
        tips.writeBool("ShowOnStartup", false);
    }
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    QImage picture(600, 400, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, 300, 400, Qt::red);
        painter.fillRect(300, 0, 300, 400, Qt::blue);
    }
    QFile png(folder + "/halves.png");
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(makePng(picture));
    png.close();

    RunningProgram p(program, {folder}, desk.environment());
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    EXPECT_TRUE(desk.waitForWmState(win, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, 10000))
        << desk.wmState(win).join(' ').toStdString();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("halves.png - "); }, 20000))
        << desk.title(win).toStdString();
    const QImage before = settledGrab(desk, win);
    ASSERT_FALSE(before.isNull());
    desk.saveScreenshot("first-start-maximised", win);
    ASSERT_TRUE(desk.key(win, {"ctrl+r"}));
    EXPECT_TRUE(desk.waitFor([&] { return desk.grab(win) != before; }, 10000)) << "Ctrl+R changed nothing on screen";
    desk.saveScreenshot("first-start-turned", win);
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(PivoraProgramX11, AtScaleFactorTwoAHundredPercentShowsEachPicturePixelAsTwoByTwoPureScreenPixels)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    {
        plat::Registry tips;
        ASSERT_TRUE(tips.openKey("Software\\Pivora\\Tips", true));
        tips.writeBool("ShowOnStartup", false);
    }
    // One-pixel black and white squares: any smoothing turns them grey.
    QImage checker(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < checker.height(); ++y)
        for (int x = 0; x < checker.width(); ++x)
            checker.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QString folder = QFileInfo(sandbox.writeFile("pictures/checker.png", makePng(checker))).path();

    auto env = desk.environment();
    env.emplace_back(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    RunningProgram p(program, {folder}, env);
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("checker.png - "); }, 20000))
        << desk.title(win).toStdString();
    const QImage shot = settledGrab(desk, win);
    ASSERT_FALSE(shot.isNull());
    desk.saveScreenshot("scale-factor-two-checker", win);
    // The picture at 100 %: each picture pixel a square of 2 x 2 screen pixels, pure black or white.
    const auto colour = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    const auto checkerAt = [&](int x0, int y0, int size) {
        if (x0 + size > shot.width() || y0 + size > shot.height())
            return false;
        const QRgb first = colour(x0, y0);
        if (first != 0 && first != 0xFFFFFF)
            return false;
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                if (colour(x0 + i, y0 + j) != (((i / 2 + j / 2) % 2) ? (first ^ 0xFFFFFF) : first))
                    return false;
        return true;
    };
    QPoint found(-1, -1);
    for (int y = 0; y < shot.height() && found.x() < 0; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (checkerAt(x, y, 16)) {
                found = QPoint(x, y);
                break;
            }
    ASSERT_GE(found.x(), 0) << "no 2 x 2 black and white squares on the screen";
    // Found at its top left corner: the whole picture, 128 x 128 screen pixels, is that pattern.
    EXPECT_TRUE(checkerAt(found.x(), found.y(), 128)) << "at " << found.x() << "," << found.y();
    int grey = 0;
    for (int y = found.y(); y < std::min(shot.height(), found.y() + 128); ++y)
        for (int x = found.x(); x < std::min(shot.width(), found.x() + 128); ++x)
            if (colour(x, y) != 0 && colour(x, y) != 0xFFFFFF)
                ++grey;
    EXPECT_EQ(grey, 0) << "smoothed pixels in the picture";
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
}
