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
    QImage before;
    // Settled: two grabs a moment apart agree.
    ASSERT_TRUE(desk.waitFor([&] {
        const QImage now = desk.grab(win);
        const bool same = !now.isNull() && now == before;
        before = now;
        return same;
    }, 10000));
    desk.saveScreenshot("first-start-maximised", win);
    ASSERT_TRUE(desk.key(win, {"ctrl+r"}));
    EXPECT_TRUE(desk.waitFor([&] { return desk.grab(win) != before; }, 10000)) << "Ctrl+R changed nothing on screen";
    desk.saveScreenshot("first-start-turned", win);
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_EQ(p.exitCode(), 0);
}

// Started from another folder, the installed program writes its debug log into the installation
// folder and nothing into the folder it was started from.
TEST(PivoraProgramX11, TheDebugLogLiesInTheInstallationFolderWhereverTheProgramStarts)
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
    const QString folder = sandbox.path("pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile bad(folder + "/bad.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is text, not a picture");
    bad.close();
    const QString elsewhere = sandbox.path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    RunningProgram p(program, {folder}, desk.environment());
    QDir::setCurrent(previous);
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    const QString log = sandbox.installDir() + "Pivora-Debug.txt";
    EXPECT_TRUE(desk.waitFor([&] { return readAll(log).contains("Display:warn: Cannot show bad.jpg"); }, 20000))
        << readAll(log).constData();
    ASSERT_TRUE(desk.closeWindow(win));
    EXPECT_TRUE(p.waitForExit(30000));
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}
