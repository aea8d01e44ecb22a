// The real program: Save As at F12 and Ctrl+S and from the viewer's popup, the external editor at
// Ctrl+I and the print preview at Ctrl+P, driven with real keys and clicks (the save dialog and the
// boxes answered through the program's dialog script); then the save dialog itself typed into, and
// Print Setup from the File menu.
#include "platform/imaging/Picture.h"
#include "platform/registry/Registry.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(SaveRoadX11, SaveAsEditorAndPrintFromTheKeysAndThePopup)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    const QString editorLog = sandbox.path("editor.log");
    const QString editor = sandbox.writeFile("bin/editor", QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(editorLog).toUtf8());
    QFile::setPermissions(editor, QFile::permissions(editor) | QFile::ExeOwner);
    {
        plat::Registry tips;
        ASSERT_TRUE(tips.openKey("Software\\Pivora\\Tips", true));
        tips.writeBool("ShowOnStartup", false);
        plat::Registry images;
        ASSERT_TRUE(images.openKey("Software\\Pivora\\Preferences\\ImageOptions", true));
        images.writeInteger("UseBuiltin", 1);
        images.writeString("Editor", editor);
    }
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    const QString source = sandbox.writeFile("pictures/a.png", makePng(makeTestImage(64, 48)));
    const QString log = sandbox.path("dialogs.log");
    const QString answers = sandbox.writeFile(
        "answers.txt", QStringLiteral("%1/b.png\nCancel\n%1/c.tga\n").arg(folder).toUtf8());

    auto env = desk.environment();
    env.insert(env.end(), {{"PIVORA_DIALOG_LOG", log}, {"PIVORA_DIALOG_ANSWERS", answers}});
    RunningProgram p(program, {source}, env);
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("a.png"); }, 20000)) << desk.title(win).toStdString();

    // F12: the dialog offers the file with PNG chosen; the answer's name is written and becomes the caption.
    ASSERT_TRUE(desk.key(win, {"F12"}));
    ASSERT_TRUE(desk.waitFor([&] { return QFile::exists(folder + "/b.png"); }, 20000)) << lines(log).join('|').toStdString();
    EXPECT_EQ(lines(log).value(0), QStringLiteral("Pivora - Save File\t%1\t5").arg(source));
    EXPECT_TRUE(desk.waitFor([&] { return desk.title(win) == folder + "/b.png"; }, 10000)) << desk.title(win).toStdString();
    // Ctrl+S: another dialog, cancelled.
    ASSERT_TRUE(desk.key(win, {"ctrl+s"}));
    ASSERT_TRUE(desk.waitFor([&] { return lines(log).size() == 2; }, 10000));
    // The viewer's popup, first item "Save File as...".
    const QRect g = desk.geometry(win);
    const qsizetype windowsBefore = desk.windowsOf(p.pid()).size();
    ASSERT_TRUE(desk.click(win, g.width() / 2, g.height() / 2, 3));
    ASSERT_TRUE(desk.waitFor([&] { return desk.windowsOf(p.pid()).size() > windowsBefore; }, 10000)) << "no popup";
    const WindowId popup = desk.windowsOf(p.pid()).first();
    desk.saveScreenshot("viewer-popup", popup);
    ASSERT_TRUE(desk.click(popup, 40, 33));   // "Save File as...", under "Set Wallpaper"
    ASSERT_TRUE(desk.waitFor([&] { return QFile::exists(folder + "/c.tga"); }, 20000)) << lines(log).join('|').toStdString();

    // Ctrl+I: the chosen editor gets the file.
    ASSERT_TRUE(desk.key(win, {"ctrl+i"}));
    ASSERT_TRUE(desk.waitFor([&] { return lines(editorLog).size() == 1; }, 20000));
    EXPECT_EQ(lines(editorLog).value(0), source);

    // Ctrl+P: the preview "Print".
    ASSERT_TRUE(desk.key(win, {"ctrl+p"}));
    const WindowId preview = desk.waitForWindow(p, "Print", 20000);
    ASSERT_NE(preview, 0u);
    desk.saveScreenshot("print-preview", preview);
    ASSERT_TRUE(desk.closeWindow(preview));
    ASSERT_TRUE(desk.waitFor([&] { return !desk.isViewable(preview); }, 10000));
    ASSERT_TRUE(desk.closeWindow(win));
}

// No script this time: the dialogs are the real ones, answered with keys.
TEST(SaveRoadX11, TheSaveDialogTypedIntoAndPrintSetupFromTheFileMenu)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    ASSERT_TRUE(sandbox.hideStartTips());
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    const QString source = sandbox.writeFile("pictures/a.png", makePng(makeTestImage(64, 48)));
    RunningProgram p(program, {source}, desk.environment());
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("a.png"); }, 20000)) << desk.title(win).toStdString();

    // A bare name takes the chosen entry's extension (PNG, from the file's own).
    const QString saved = folder + "/d.png";
    ASSERT_TRUE(desk.key(win, {"F12"}));
    const WindowId dialog = desk.waitForWindow(p, "Pivora - Save File", 20000);
    ASSERT_NE(dialog, 0u);
    desk.saveScreenshot("save-dialog", dialog);
    ASSERT_TRUE(desk.key(dialog, {"ctrl+a", "d", "Return"}));
    ASSERT_TRUE(desk.waitFor([&] { return QFile::exists(saved); }, 20000));
    EXPECT_TRUE(desk.waitFor([&] { return desk.title(win) == saved; }, 10000)) << desk.title(win).toStdString();
    const QDateTime first = QFileInfo(saved).lastModified();
    const plat::Picture written = plat::decodePicture(saved);
    ASSERT_TRUE(written.ok()) << written.error.toStdString();
    EXPECT_EQ(written.image.size(), QSize(64, 48));

    // The same name again: the question before the file is replaced, answered Yes.
    ASSERT_TRUE(desk.waitFor([&] { return !desk.isViewable(dialog); }, 10000));
    ASSERT_TRUE(desk.key(win, {"F12"}));
    const WindowId again = desk.waitForWindow(p, "Pivora - Save File", 20000);
    ASSERT_NE(again, 0u);
    const qsizetype open = desk.windowsOf(p.pid()).size();
    ASSERT_TRUE(desk.key(again, {"ctrl+a", "d", "Return"}));
    ASSERT_TRUE(desk.waitFor([&] { return desk.windowsOf(p.pid()).size() > open; }, 10000)) << "no question";
    const WindowId question = desk.windowsOf(p.pid()).first();
    desk.saveScreenshot("save-dialog-replace", question);
    EXPECT_EQ(QFileInfo(saved).lastModified(), first);   // nothing written before the answer
    ASSERT_TRUE(desk.key(question, {"alt+y"}));
    EXPECT_TRUE(desk.waitFor([&] { return QFileInfo(saved).lastModified() != first; }, 20000));
    ASSERT_TRUE(desk.waitFor([&] { return !desk.isViewable(again); }, 10000));

    // File > Print Setup: the page setup of the printer Print uses.
    const qsizetype before = desk.windowsOf(p.pid()).size();
    ASSERT_TRUE(desk.key(win, {"alt+f"}));
    ASSERT_TRUE(desk.waitFor([&] { return desk.windowsOf(p.pid()).size() > before; }, 10000)) << "no menu";
    ASSERT_TRUE(desk.key(win, {"Down", "Down", "Return"}));   // Save As..., Print Preview, Print Setup
    const WindowId setup = desk.waitForWindow(p, "Page Setup", 20000);
    ASSERT_NE(setup, 0u);
    desk.saveScreenshot("print-setup", setup);
    ASSERT_TRUE(desk.key(setup, {"Escape"}));
    ASSERT_TRUE(desk.waitFor([&] { return !desk.isViewable(setup); }, 10000));
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_FALSE(p.crashed());
}

} // namespace
