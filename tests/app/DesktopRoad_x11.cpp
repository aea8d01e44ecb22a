// The real program with the desktop it runs on: a delete goes into the freedesktop trash, also on a
// new account without its data folder, and a trash that cannot be used keeps the file and says why;
// files open with the desktop's programs, in a terminal for a program that needs one, and through
// the aliases of a MIME type; the properties dialog writes back what the user left alone as it was,
// read by the exiv2 command.
#include "platform/imaging/Iptc.h"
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

// The bytes of an IPTC dataset as the exiv2 command dumps them (16 bytes a line from column 8).
QByteArray exiv2Bytes(const QString& path, const QString& key)
{
    QProcess p;
    p.start("exiv2", {"-PIkh", "-K", key, path});
    p.waitForFinished(20000);
    QByteArray hex;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.size() > 8 && line.startsWith("  ") && line.at(2).isLetterOrNumber())
            hex += line.mid(8, 48).toLatin1();
    return QByteArray::fromHex(hex);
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

class DesktopRoad : public ::testing::Test {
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
    // The desktop's environment with the dialog log, and the extra variables.
    std::vector<std::pair<QString, QString>> env(const std::vector<std::pair<QString, QString>>& extra = {}) const
    {
        auto e = desk.environment();
        e.emplace_back("PIVORA_DIALOG_LOG", dialogLog);
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }

    DesktopSession desk{{.windowManager = true}};
    Sandbox sandbox;
    QString program, dialogLog;
};

TEST_F(DesktopRoad, DeleteMakesTheHomeTrashOnANewAccountAndAnUnusableTrashKeepsTheFile)
{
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
    const QString& log = dialogLog;
    RunningProgram p(program, {folder}, env());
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

// "Show all files and attempt to display" opens a text file with the desktop's program for it, an
// editor that runs in a terminal: in x-terminal-emulator when the desktop has one, else the box
// says the association cannot be carried out.
TEST_F(DesktopRoad, ATerminalProgramRunsInTheDesktopsTerminalOrTheBoxSaysWhy)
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
        RunningProgram p(program, {note}, env({{"PATH", path}}));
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
    RunningProgram p(program, {note}, env({{"PATH", sandbox.path("bin-editor") + ":/usr/bin:/bin"}}));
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
TEST_F(DesktopRoad, TheListsOpenFindsAProgramThatNamesTheTypeByAnAlias)
{
    const QString readerLog = sandbox.path("reader.log");
    const QString reader = writeScript(sandbox, "bin/reader", readerLog);
    application("reader.desktop", "Exec=" + reader + " %f\nMimeType=application/x-pdf;\n");
    writeSetting("Software\\Pivora\\Preferences\\ExtraFileTypes", "PDF", true);
    const QString pdf = sandbox.writeFile("docs/paper.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

    RunningProgram p(program, {pdf}, env({{"PATH", "/usr/bin:/bin"}}));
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

// The properties dialog of the real program: only the caption is typed, OK, Yes, the same name; the
// city, whose bytes are no UTF-8 though the data says UTF-8, goes back into the file byte for byte.
TEST_F(DesktopRoad, PropertiesKeepTheBytesOfAFieldLeftAsItWas)
{
    const QByteArray city("Par\xff\xfeis", 7);
    const QByteArray jpeg = plat::spliceJpegIptc(makeJpeg(makeTestImage(64, 48)),
                                                 {{1, 90, QByteArray("\x1b%G", 3)}, {2, 90, city}, {2, 105, "Old"}});
    ASSERT_FALSE(jpeg.isEmpty());
    const QString a = sandbox.writeFile("pictures/city.jpg", jpeg);
    // Installed with its IPTC module and country codes, as the installer puts them beside the program.
    ASSERT_FALSE(sandbox.installProgram("libpivora_exiv2.so").isEmpty());
    ASSERT_TRUE(QFile::copy(PIVORA_TEST_SOURCE_DIR "/data/country codes.txt", sandbox.installDir() + "country codes.txt"));
    // The question answered Yes, the save dialog with the same name.
    const QString answers = sandbox.writeFile("answers.txt", ("Yes\n" + a + "\n").toUtf8());
    RunningProgram p(program, {a}, env({{"PIVORA_DIALOG_ANSWERS", answers}}));
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    ASSERT_TRUE(desk.waitFor([&] { return desk.title(win).startsWith("city.jpg"); }, 20000)) << desk.title(win).toStdString();

    // The viewer's popup, its last item "Properties".
    const QRect g = desk.geometry(win);
    const qsizetype before = desk.windowsOf(p.pid()).size();
    ASSERT_TRUE(desk.click(win, g.width() / 2, g.height() / 2, 3));
    ASSERT_TRUE(desk.waitFor([&] { return desk.windowsOf(p.pid()).size() > before; }, 10000)) << "no popup";
    ASSERT_TRUE(desk.key(win, {"Up", "Return"}));
    const WindowId dialog = desk.waitForWindow(p, "Image Properties", 20000);
    ASSERT_NE(dialog, 0u);
    // Its third page and there "Credit", as a user clicks them; the caption (the lowest field there)
    // clicked and typed into; OK.
    ASSERT_TRUE(desk.key(dialog, {"ctrl+Tab", "ctrl+Tab"}));
    ASSERT_TRUE(desk.click(dialog, 104, 50));
    const QRect d = desk.geometry(dialog);
    ASSERT_TRUE(desk.click(dialog, d.width() / 2, d.height() - 120));
    ASSERT_TRUE(desk.key(dialog, {"a", "space", "n", "e", "w", "space", "c", "a", "p", "t", "i", "o", "n"}));
    desk.saveScreenshot("properties-caption-typed", dialog);
    const QByteArray unsaved = readAll(a);
    ASSERT_TRUE(desk.click(dialog, d.width() - 52, d.height() - 23));   // OK
    ASSERT_TRUE(desk.waitFor([&] { return readAll(a) != unsaved; }, 20000)) << lines(dialogLog).join('|').toStdString();
    EXPECT_EQ(lines(dialogLog).value(0), "  Pivora Version \tYou have changed the IPTC information. Do you wish to save it?");
    EXPECT_TRUE(lines(dialogLog).value(1).startsWith("Pivora - Save File\t" + a + "\t")) << lines(dialogLog).join('|').toStdString();
    EXPECT_EQ(exiv2Bytes(a, "Iptc.Application2.Caption"), "a new caption");
    EXPECT_EQ(exiv2Bytes(a, "Iptc.Application2.City").toHex(' '), city.toHex(' '));
    EXPECT_EQ(exiv2Bytes(a, "Iptc.Envelope.CharacterSet"), QByteArray("\x1b%G", 3));
    EXPECT_EQ(exiv2Bytes(a, "Iptc.Application2.Headline"), "Old");
    ASSERT_TRUE(desk.waitFor([&] { return !desk.isViewable(dialog); }, 10000));
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
}

} // namespace
