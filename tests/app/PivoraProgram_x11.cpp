// The real pivora program on a desktop of its own (Xvfb with openbox): its main window appears with its
// caption under the window manager, is painted (a screenshot that is not blank, kept in the build
// folder's screenshots/), takes a user's click and key, and the window manager's close request ends it
// cleanly; a GIF plays on its page while a menu of the window is open.
#include "platform/registry/Registry.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ScopedEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QThread>
#include <QPainter>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/types.h>

using namespace testsupport;

namespace {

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

// A desktop session that offers both X11 and Wayland, with no platform chosen: the window opens on
// the X display, as the README says, whichever platform plugins are installed.
TEST(PivoraProgramX11, WithBothDisplaysSetTheWindowRunsOnX11)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    const ScopedEnv noPlatform("QT_QPA_PLATFORM", std::nullopt);
    std::vector<std::pair<QString, QString>> env;
    for (const auto& [name, value] : desk.environment())
        if (name != "QT_QPA_PLATFORM")
            env.emplace_back(name, value);
    // A compositor's socket name that no server answers on: were the Wayland platform taken, the
    // program would end at once instead of showing its window on the X display.
    env.insert(env.end(), {{"WAYLAND_DISPLAY", "wayland-pivora-none"}, {"XDG_SESSION_TYPE", "wayland"},
                           {"PIVORA_DIALOG_LOG", sandbox.path("dialogs.log")}});
    RunningProgram p(program, {}, env);
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "Pivora Version ", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_EQ(p.exitCode(), 0);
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

// A settings file that cannot be read: the start names the file and what is wrong with it, makes no
// window and leaves the file as it was; only a really missing "Path" is "not installed".
TEST(PivoraProgramX11, ADamagedSettingsFileIsNamedWithItsFaultAndLeftUnchanged)
{
    DesktopSession desk({.windowManager = false});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    const QString file = sandbox.registryFile();
    const QByteArray good = readAll(file);
    ASSERT_TRUE(good.contains("\"Path\"=\"")) << good.constData();
    const qsizetype quote = good.indexOf("\"Path\"=\"") + 10;
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 size;   // for a file over the size limit: its length, made sparse
        const char* fault;
    } cases[] = {
        {"cut inside a quote", good.left(quote), 0, ""},
        {"binary garbage", QByteArray("\x7f" "ELF\x02\x01\x01\x00\xff\xfe\x00\x01garbage\n", 20), 0, ""},
        {"invalid UTF-8", QByteArray(good).insert(quote, "Par\xff\xfeis"), 0, "not valid UTF-8"},
        {"over the size limit", good, qint64(64) * 1024 * 1024 + 1, "larger than 67108864 bytes"},
    };
    const QString log = sandbox.path("dialogs.log");
    auto env = desk.environment();
    env.insert(env.end(), {{"PIVORA_DIALOG_LOG", log}, {"PIVORA_FORM_TRACE", sandbox.path("forms.log")}});
    for (const auto& c : cases) {
        QFile::remove(log);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
            if (c.size)
                ASSERT_TRUE(f.resize(c.size));
        }
        const QByteArray before = readAll(file);
        const ProgramResult r = runProgram(program, {}, env, 30000);
        ASSERT_TRUE(r.finished) << c.what;
        const QStringList shown = QString::fromUtf8(readAll(log)).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(shown.size(), 1) << c.what << r.output.constData();
        EXPECT_TRUE(shown[0].startsWith("Pivora\tThe settings file '" + file + "' is damaged (")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.fault)) << c.what << ": " << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains("reinstall")) << c.what;
        EXPECT_TRUE(readAll(sandbox.path("forms.log")).isEmpty()) << c.what;
        EXPECT_TRUE(readAll(file) == before) << c.what;
    }
}

namespace {

QString xprop(const DesktopSession& desk, WindowId w, const QString& property)
{
    const ProgramResult r = runProgram("xprop", {"-display", desk.display(), "-id", QString::number(w), property});
    return QString::fromUtf8(r.output).trimmed();
}

// The lines of a trace that open the file (and did not fail to find it).
QList<QByteArray> linesNaming(const QString& log, const QByteArray& what)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : readAll(log).split('\n'))
        if (line.contains(what) && !line.contains("ENOENT"))
            lines << line;
    return lines;
}

} // namespace

// scripts/install.sh gives the desktop a launcher: a valid entry that gio starts the installed
// (stripped) program from, on a file; the program's windows carry the entry's window class and the
// icon, which the icon theme finds too. The installation folder holds a blank and a "%", which no
// Exec line can name for both GLib and xdg-utils: the entry names a link to the program.
TEST(PivoraProgramX11, TheInstalledLauncherStartsTheProgramWithItsClassAndIcon)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString dest = sandbox.path("installed 50%/");
    const ProgramResult installed = runProgram("bash", {qEnvironmentVariable("PIVORA_SOURCE_DIR") + "/scripts/install.sh", dest},
                                               {{"PIVORA_BUILD", qEnvironmentVariable("PIVORA_BUILD_DIR")}}, 180000);
    ASSERT_TRUE(installed.finished);
    ASSERT_EQ(installed.exitCode, 0) << installed.output.constData();
    const QString entry = sandbox.path("data/applications/pivora.desktop");
    const ProgramResult valid = runProgram("desktop-file-validate", {entry});
    EXPECT_EQ(valid.exitCode, 0);
    EXPECT_EQ(valid.output.trimmed(), "") << valid.output.constData();
    EXPECT_TRUE(readAll(entry).contains("\nStartupWMClass=Pivora\n"));
    EXPECT_TRUE(readAll(entry).contains("\nExec=" + sandbox.path("data/pivora/pivora").toUtf8() + " %f\n")) << readAll(entry).constData();
    for (const char* prog : {"pivora", "update", "pivora-reg"}) {
        const QString type = QString::fromUtf8(runProgram("file", {"-b", dest + prog}).output);
        EXPECT_TRUE(type.contains(", stripped")) << prog << ": " << type.toStdString();
    }
    QIcon::setThemeSearchPaths({sandbox.path("data/icons"), "/usr/share/icons"});
    QIcon::setThemeName("hicolor");
    const QIcon icon = QIcon::fromTheme("pivora");
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(48, 48).size(), QSize(48, 48));

    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    QFile png(folder + "/x.png");
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(makePng(QImage(64, 48, QImage::Format_RGB32)));
    png.close();
    const ProgramResult gio = runProgram("gio", {"launch", entry, png.fileName()}, desk.environment());
    ASSERT_EQ(gio.exitCode, 0) << gio.output.constData();
    qint64 pid = 0;
    ASSERT_TRUE(desk.waitFor([&] { return (pid = processOfProgram(dest + "pivora")) > 0; }, 20000));
    WindowId win = 0;
    ASSERT_TRUE(desk.waitFor([&] { return (win = desk.findWindow(pid, "x.png - ")) != 0; }, 30000));
    EXPECT_TRUE(xprop(desk, win, "WM_CLASS").endsWith(", \"Pivora\"")) << xprop(desk, win, "WM_CLASS").toStdString();
    EXPECT_TRUE(xprop(desk, win, "_NET_WM_ICON").startsWith("_NET_WM_ICON(CARDINAL) = \tIcon (48 x 48):") ||
                xprop(desk, win, "_NET_WM_ICON").startsWith("_NET_WM_ICON(CARDINAL) = 48, 48,"))
        << xprop(desk, win, "_NET_WM_ICON").left(80).toStdString();
    desk.saveScreenshot("installed-launcher", win);
    ASSERT_TRUE(desk.closeWindow(win));
    EXPECT_TRUE(desk.waitFor([&] { return processOfProgram(dest + "pivora") == 0; }, 30000));
    if (processOfProgram(dest + "pivora") == pid)
        ::kill(pid_t(pid), SIGKILL);
}

// A user's list of 100,000 [Default Applications] groups (4.4 MB): Preferences > Associations fills
// its page and the window goes on answering; each fill opens the list once (bench/associations.sh
// times the fill).
TEST(PivoraProgramX11, TheAssociationsPageOpensALargeListOncePerFill)
{
    if (QStandardPaths::findExecutable("strace").isEmpty())
        GTEST_SKIP() << "strace is not installed: the list's opens cannot be counted";
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    QByteArray list;
    for (int i = 0; i < 100000; ++i)
        list += "[Default Applications]\nimage/png=o.desktop;\n";
    ASSERT_EQ(list.size(), 4400000);
    const QString listPath = sandbox.writeFile("config/mimeapps.list", list);
    const QString log = sandbox.path("strace.log");
    RunningProgram p("strace", {"-f", "-qq", "-e", "trace=open,openat", "-o", log, program}, desk.environment());
    ASSERT_TRUE(p.started());
    qint64 pid = 0;
    ASSERT_TRUE(desk.waitFor([&] { return (pid = processOfProgram(program)) > 0; }, 30000));
    WindowId win = 0;
    ASSERT_TRUE(desk.waitFor([&] { return (win = desk.findWindow(pid, "Pivora Version ")) != 0; }, 60000)) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return painted(desk.grab(win)); }, 20000));

    for (int fill = 1; fill <= 2; ++fill) {
        SCOPED_TRACE(fill);
        const qsizetype before = linesNaming(log, listPath.toUtf8()).size();
        ASSERT_TRUE(desk.key(win, {"alt+p"}));
        QThread::msleep(300);
        ASSERT_TRUE(desk.key(win, {"Return"}));    // Associations, the menu's first item
        WindowId page = 0;
        ASSERT_TRUE(desk.waitFor([&] { return (page = desk.findWindow(pid, "  Pivora Preferences")) != 0; }, 30000));
        ASSERT_TRUE(desk.waitFor([&] { return painted(desk.grab(page)); }, 20000));
        desk.saveScreenshot("associations-large-list", page);
        // The menu's item fills the page, and the page's activation fills it again: two fills, and
        // the list is opened once for each.
        const QList<QByteArray> opens = linesNaming(log, listPath.toUtf8()).mid(before);
        EXPECT_EQ(opens.size(), 2) << opens.join('\n').constData();
        // The window answers: Escape closes the page.
        ASSERT_TRUE(desk.key(page, {"Escape"}));
        ASSERT_TRUE(desk.waitFor([&] { return !desk.isViewable(page); }, 20000));
    }
    ASSERT_TRUE(desk.closeWindow(win));
    EXPECT_TRUE(p.waitForExit(30000));
}

TEST(PivoraProgramX11, AtScaleFactorTwoAHundredPercentShowsEachPicturePixelAsTwoByTwoPureScreenPixels)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    ASSERT_TRUE(sandbox.hideStartTips());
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
    // The view may show a first, quicker rendering before the exact one: grab until it has settled
    // on the pattern (or the time is up).
    QImage shot = settledGrab(desk, win);
    ASSERT_FALSE(shot.isNull());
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
    const auto search = [&] {
        found = QPoint(-1, -1);
        for (int y = 0; y < shot.height() && found.x() < 0; ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (checkerAt(x, y, 16)) {
                    found = QPoint(x, y);
                    break;
                }
        return found.x() >= 0;
    };
    desk.waitFor([&] { return search() || (shot = desk.grab(win), false); }, 10000);
    desk.saveScreenshot("scale-factor-two-checker", win);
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

// Started from another folder, the installed program writes its debug log into the installation
// folder and nothing into the folder it was started from.
TEST(PivoraProgramX11, TheDebugLogLiesInTheInstallationFolderWhereverTheProgramStarts)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    ASSERT_TRUE(sandbox.hideStartTips());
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

// A GIF of two frames (red, blue) on its page goes on playing while a menu of the main window is
// open: the screen shows both frames in turn, never the page's white where the GIF is.
TEST(PivoraProgramX11, AGifGoesOnPlayingWhileAMenuOfTheMainWindowIsOpen)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    const QString pictures = sandbox.path("pictures");
    QDir().mkpath(pictures);
    QImage red(120, 90, QImage::Format_Indexed8);
    red.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    red.fill(0);
    QImage blue = red;
    blue.fill(1);
    {
        QFile gif(pictures + "/moving.gif");
        ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
        gif.write(makeGif(120, 90, {{red, QPoint(0, 0), 8}, {blue, QPoint(0, 0), 8}}));
    }
    RunningProgram p(program, {pictures}, desk.environment());
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "moving.gif - ", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    // The first start's tips lie over the page: closed as a user closes them.
    const WindowId tips = desk.waitForWindow(p, "Tips and Tricks", 30000);
    ASSERT_NE(tips, 0u);
    ASSERT_TRUE(desk.key(tips, {"Escape"}));
    ASSERT_TRUE(desk.waitFor([&] { return desk.findWindow(p.pid(), "Tips and Tricks") == 0; }, 10000));

    // The red and the blue pixels in a grab of the window (the thumbnail's red, a smaller copy of
    // the first frame, never makes a whole frame).
    const auto frameColours = [&] {
        const QImage shot = desk.grab(win).convertToFormat(QImage::Format_RGB32);
        int r = 0, b = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                r += c == qRgb(255, 0, 0);
                b += c == qRgb(0, 0, 255);
            }
        return std::pair{r, b};
    };
    const int whole = 120 * 90;
    // Both frames appear, each whole, and every grab shows one of them.
    const auto plays = [&](const char* when) {
        bool sawRed = false, sawBlue = false;
        int grabs = 0, blank = 0;
        desk.waitFor([&] {
            const auto [r, b] = frameColours();
            ++grabs;
            sawRed = sawRed || r >= whole;
            sawBlue = sawBlue || b >= whole;
            blank += r < whole && b < whole;
            return sawRed && sawBlue && grabs >= 6;
        }, 8000);
        EXPECT_TRUE(sawRed && sawBlue) << when << ": red " << sawRed << ", blue " << sawBlue;
        EXPECT_EQ(blank, 0) << when << ": " << blank << " of " << grabs << " grabs without the GIF";
    };
    // Where the tips lay the screen keeps their last picture until the window has repainted the part
    // they uncovered, a moment after they are gone: the play is watched from its first frame on screen.
    ASSERT_TRUE(desk.waitFor([&] {
        const auto [r, b] = frameColours();
        return r >= whole || b >= whole;
    }, 10000)) << "the GIF never showed once the tips were closed";
    plays("before the menu");

    const qsizetype windowsBefore = desk.windowsOf(p.pid()).size();
    const auto menuOpen = [&] { return desk.windowsOf(p.pid()).size() > windowsBefore; };
    const struct {
        const char* how;
        std::function<bool()> open;
    } rows[] = {
        {"a click on File", [&] { return desk.click(win, 12, 10); }},
        {"Alt+F", [&] { return desk.key(win, {"alt+f"}); }},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(row.open()) << row.how;
        ASSERT_TRUE(desk.waitFor(menuOpen, 10000)) << row.how << ": no menu opened";
        plays(row.how);
        EXPECT_TRUE(menuOpen()) << row.how;
        EXPECT_FALSE(desk.saveScreenshot("animated-gif-file-menu").isEmpty());
        ASSERT_TRUE(desk.key(win, {"Escape"}));
        ASSERT_TRUE(desk.waitFor([&] { return !menuOpen(); }, 10000)) << row.how << ": the menu stayed open";
    }
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000));
    EXPECT_FALSE(p.crashed());
}
