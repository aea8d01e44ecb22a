// The real pivora program on a desktop of its own (Xvfb with openbox): its main window appears with its
// caption under the window manager, is painted (a screenshot that is not blank, kept in the build
// folder's screenshots/), takes a user's click and key, and the window manager's close request ends it
// cleanly.
#include "tests/support/DesktopSession.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QFile>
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
    const QString program = sandbox.installDir() + "pivora";
    ASSERT_TRUE(QFile::copy(programPath("pivora"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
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
