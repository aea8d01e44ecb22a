// The real program with the desktop it runs on: a delete goes into the freedesktop trash, also on a
// new account without its data folder, and a trash that cannot be used keeps the file and says why;
// files open with the desktop's programs, in a terminal for a program that needs one, and through
// the aliases of a MIME type.
#include "platform/registry/Registry.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList lines(const QString& path)
{
    return QString::fromUtf8(readAll(path)).split('\n', Qt::SkipEmptyParts);
}

// The original paths the trash's info files record, as a trash reader restores them: Path= percent-
// decoded, bytes as the file system has them.
QList<QByteArray> trashedPaths(const QString& trash)
{
    QList<QByteArray> out;
    const QDir info(trash + "/info");
    for (const QString& name : info.entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QList<QByteArray> text = readAll(info.filePath(name)).split('\n');
        if (text.value(0) != "[Trash Info]")
            out << "not an info file: " + QFile::encodeName(name);
        for (const QByteArray& line : text)
            if (line.startsWith("Path="))
                out << QByteArray::fromPercentEncoding(line.mid(5));
    }
    std::sort(out.begin(), out.end());
    return out;
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The working folder the program is started in, for the time of a test.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& path) : m_previous(QDir::currentPath())
    {
        QDir().mkpath(path);
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

void writeSetting(const QString& key, const QString& name, bool value)
{
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey(key, true));
    reg.writeBool(name, value);
}

QString writeScript(const Sandbox& sandbox, const QString& relative, const QString& log)
{
    const QString path = sandbox.writeFile(relative, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> '%1'; done\necho >> '%1'\n")
                                                         .arg(log).toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

TEST(DesktopRoadX11, DeleteMakesTheHomeTrashOnANewAccountAndAnUnusableTrashKeepsTheFile)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    writeSetting("Software\\Pivora\\Tips", "ShowOnStartup", false);
    // A new account: no data folder at all.
    const QString data = sandbox.root() + "/data";
    ASSERT_TRUE(QDir(data).removeRecursively());
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    const QByteArray png = makePng(makeTestImage(32, 24));
    const QString percent = sandbox.writeFile("pictures/a%41b.png", png);
    const QString newline = sandbox.writeFile("pictures/b\nc.png", png);
    const QString kept = sandbox.writeFile("pictures/z.png", png);
    const WorkingFolder work(sandbox.path("work/"));
    const QString log = sandbox.path("dialogs.log");
    auto env = desk.environment();
    env.insert(env.end(), {{"PIVORA_DIALOG_LOG", log}});
    RunningProgram p(program, {folder}, env);
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("a%41b.png"); }, 20000)) << desk.title(win).toStdString();

    // One file at a time with the Delete key: no question; the next file is shown.
    ASSERT_TRUE(desk.key(win, {"Delete"}));
    ASSERT_TRUE(desk.waitFor([&] { return !QFileInfo::exists(percent); }, 20000)) << lines(log).join('|').toStdString();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("b"); }, 20000)) << desk.title(win).toStdString();
    ASSERT_TRUE(desk.key(win, {"Delete"}));
    ASSERT_TRUE(desk.waitFor([&] { return !QFileInfo::exists(newline); }, 20000)) << lines(log).join('|').toStdString();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("z.png"); }, 20000)) << desk.title(win).toStdString();
    desk.saveScreenshot("trash-deleted-two", win);

    const QString trash = data + "/Trash";
    EXPECT_EQ(modeOf(trash), 0700);
    EXPECT_EQ(QDir(trash + "/files").entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"a%41b.png", "b\nc.png"}));
    EXPECT_EQ(trashedPaths(trash), (QList<QByteArray>{QFile::encodeName(percent), QFile::encodeName(newline)}));
    EXPECT_EQ(readAll(trash + "/files/a%41b.png"), png);
    EXPECT_TRUE(lines(log).isEmpty()) << lines(log).join('|').toStdString();

    // The trash is a plain file now: the file stays, its row too, and the box names it with the reason.
    ASSERT_TRUE(QDir().rename(trash, data + "/Trash.before"));
    QFile plain(trash);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(desk.key(win, {"Delete"}));
    ASSERT_TRUE(desk.waitFor([&] { return !lines(log).isEmpty(); }, 20000));
    EXPECT_EQ(lines(log), QStringList{"Warning\tThese files could not be moved to the Trash:\\n" + kept +
                                      " (Unable to create trash directory " + trash + ": Not a directory)"});
    EXPECT_EQ(readAll(kept), png);
    EXPECT_TRUE(desk.title(win).startsWith("z.png")) << desk.title(win).toStdString();
    EXPECT_EQ(QFileInfo(trash).size(), 0);
    desk.saveScreenshot("trash-unusable", win);

    // Nothing of the trash went into the folder the program was started in, in either case (the
    // debug log is written there).
    QStringList inWork = QDir(sandbox.path("work")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    inWork.removeAll("Pivora-Debug.txt");
    EXPECT_TRUE(inWork.isEmpty()) << inWork.join(' ').toStdString();
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
}

class DesktopPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
        program = sandbox.installProgram("pivora");
        ASSERT_FALSE(program.isEmpty());
        writeSetting("Software\\Pivora\\Tips", "ShowOnStartup", false);
        dialogLog = sandbox.path("dialogs.log");
    }
    // A desktop entry of the sandbox's system applications folder; the folder's MIME cache made as
    // the system's packages make it.
    void application(const QString& id, const QString& body)
    {
        sandbox.writeFile("usr-share/applications/" + id, ("[Desktop Entry]\nType=Application\nName=" + id + "\n" + body).toUtf8());
        ASSERT_EQ(QProcess::execute("update-desktop-database", {sandbox.path("usr-share/applications")}), 0);
    }
    std::vector<std::pair<QString, QString>> env(const QString& path) const
    {
        auto e = desk.environment();
        e.insert(e.end(), {{"PIVORA_DIALOG_LOG", dialogLog}, {"PATH", path}});
        return e;
    }

    DesktopSession desk{{.windowManager = true}};
    Sandbox sandbox;
    QString program, dialogLog;
};

// "Show all files and attempt to display" opens a text file with the desktop's program for it, an
// editor that runs in a terminal: in x-terminal-emulator when the desktop has one, else the box
// says the association cannot be carried out.
TEST_F(DesktopPrograms, ATerminalProgramRunsInTheDesktopsTerminalOrTheBoxSaysWhy)
{
    const QString terminalLog = sandbox.path("terminal.log");
    writeScript(sandbox, "bin/x-terminal-emulator", terminalLog);
    writeScript(sandbox, "bin-editor/vim", sandbox.path("vim.log"));
    application("vim.desktop", "Exec=vim %F\nTerminal=true\nMimeType=text/plain;\n");
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\ntext/plain=vim.desktop\n");
    writeSetting("Software\\Pivora\\Preferences\\ExtraFileTypes", "Show All", true);
    writeSetting("Software\\Pivora\\Preferences\\ExtraFileTypes", "OpenAnyFile", true);
    const QString note = sandbox.writeFile("docs/note.txt", "hello\n");
    const QString path = sandbox.path("bin") + ":" + sandbox.path("bin-editor") + ":/usr/bin:/bin";

    {
        RunningProgram p(program, {note}, env(path));
        ASSERT_TRUE(p.started());
        const WindowId win = desk.waitForWindow(p, "", 30000);
        ASSERT_NE(win, 0u) << p.output().constData();
        ASSERT_TRUE(desk.waitFor([&] { return !lines(terminalLog).isEmpty(); }, 20000)) << p.output().constData();
        EXPECT_EQ(lines(terminalLog), QStringList{"-e|vim|" + note + "|"});
        EXPECT_TRUE(lines(dialogLog).isEmpty()) << lines(dialogLog).join('|').toStdString();
        ASSERT_TRUE(desk.closeWindow(win));
        ASSERT_TRUE(p.waitForExit(30000));
    }
    // No terminal on the desktop: nothing is started and the box says why.
    if (!QStandardPaths::findExecutable("x-terminal-emulator", {"/usr/bin", "/bin"}).isEmpty())
        GTEST_SKIP() << "the system has an x-terminal-emulator: a desktop without one cannot be had here";
    QFile::remove(terminalLog);
    RunningProgram p(program, {note}, env(sandbox.path("bin-editor") + ":/usr/bin:/bin"));
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return !lines(dialogLog).isEmpty(); }, 20000)) << p.output().constData();
    EXPECT_EQ(lines(dialogLog), QStringList{"Pivora\tThe filename association is incomplete or invalid."});
    EXPECT_FALSE(QFileInfo::exists(sandbox.path("vim.log")));
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000));
}

// The list's Open on a PDF: the one program for it names the type only by an alias.
TEST_F(DesktopPrograms, TheListsOpenFindsAProgramThatNamesTheTypeByAnAlias)
{
    const QString readerLog = sandbox.path("reader.log");
    const QString reader = writeScript(sandbox, "bin/reader", readerLog);
    application("reader.desktop", "Exec=" + reader + " %f\nMimeType=application/x-pdf;\n");
    writeSetting("Software\\Pivora\\Preferences\\ExtraFileTypes", "PDF", true);
    const QString pdf = sandbox.writeFile("docs/paper.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

    RunningProgram p(program, {pdf}, env("/usr/bin:/bin"));
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("paper.pdf"); }, 20000)) << desk.title(win).toStdString();
    // The list has the keys: its menu from the keyboard, its first item "Open".
    const qsizetype before = desk.windowsOf(p.pid()).size();
    ASSERT_TRUE(desk.key(win, {"Menu"}));
    ASSERT_TRUE(desk.waitFor([&] { return desk.windowsOf(p.pid()).size() > before; }, 10000)) << "no menu";
    desk.saveScreenshot("list-menu-open", desk.windowsOf(p.pid()).first());
    // The menu has the keyboard while it is open.
    ASSERT_TRUE(desk.key(win, {"Down", "Return"}));
    ASSERT_TRUE(desk.waitFor([&] { return !lines(readerLog).isEmpty(); }, 20000)) << lines(dialogLog).join('|').toStdString();
    EXPECT_EQ(lines(readerLog), QStringList{pdf + "|"});
    EXPECT_TRUE(lines(dialogLog).isEmpty()) << lines(dialogLog).join('|').toStdString();
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000));
}

} // namespace
