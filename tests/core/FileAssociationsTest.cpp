/*
 * Tests, in a sandbox, how registering and unregistering file types changes the user's
 * mimeapps.list, the viewer's desktop entry, a MIME package for the viewer's own types, and a
 * registry value that keeps the earlier default per MIME type. Each test registers through
 * RegisterFileType, checks the result with IsFileTypeRegistered and with the real xdg-mime and gio
 * tools run as child processes, then unregisters. After unregistering, the list must come back
 * byte for byte. The entry and any list the viewer created must be gone once no type is left.
 * SetUp gives every test the same three other programs and a fake executable to register.
 */
#include "core/VuxIvUtils.h"

#include "platform/fs/FileError.h"
#include "platform/registry/Registry.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/MimeApps.h"
#include "platform/shell/MimeAppsWriter.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::SandboxTest;

// Another program's entry, and the user's list naming it, as a desktop leaves them.
const QByteArray kUserList = "# chosen in the file manager\n"
                             "[Default Applications]\n"
                             "image/png=other.desktop;\n"
                             "image/jpeg=other.desktop;viewer2.desktop;\n"
                             "text/plain=editor.desktop\n"
                             "\n"
                             "[Added Associations]\n"
                             "image/png=other.desktop;viewer2.desktop;\n"
                             "[Removed Associations]\n"
                             "image/gif=other.desktop;\n";

class FileAssociations : public SandboxTest {
protected:
    // The three other entries need only a name and an Exec line for xdg-mime to report them as
    // defaults. The program is made owner-executable because registration names it in the entry's
    // Exec line. XDG_CURRENT_DESKTOP is cleared so that a desktop-specific list is read only where
    // a test sets one.
    void SetUp() override
    {
        // The system's own associations stay out; its MIME database and tools stay in.
        for (const char* id : {"other", "viewer2", "editor"})
            sandbox.writeFile(QString("usr-share/applications/%1.desktop").arg(id),
                              QByteArray("[Desktop Entry]\nType=Application\nName=") + id + "\nExec=/bin/true %f\n");
        program = sandbox.writeFile("install/pivora", "#!/bin/sh\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    QString listPath() const { return sandbox.path("config/mimeapps.list"); }
    QByteArray listText() const
    {
        QFile f(listPath());
        // A missing list reads as an empty array, so tests that must tell "absent" from "empty"
        // check QFile::exists as well.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeList(const QByteArray& text) const { sandbox.writeFile("config/mimeapps.list", text); }
    void reg(const QString& ext)
    {
        // Derives the names from the extension: ".png" gives the key "Pivora.png" and the
        // description "Pivora PNG File", since mid(1) drops the dot before upper-casing.
        RegisterFileType(ext, "Pivora" + ext, "Pivora " + ext.mid(1).toUpper() + " File", program, "Pivora Media Viewer", 0, false);
    }
    static QString run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        // A process still running after 20 s yields a text no expected id can equal, so the
        // assertion fails instead of hanging the run.
        if (!p.waitForFinished(20000))
            return "(did not finish)";
        // trimmed() drops xdg-mime's trailing newline so the output compares equal to a bare
        // desktop id.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static QString xdgDefault(const QString& type) { return run("xdg-mime", {"query", "default", type}); }
    QString entryPath() const { return sandbox.path("data/applications/pivora.desktop"); }
    QString packagePath() const { return sandbox.path("data/mime/packages/pivora.xml"); }

    QString program;
};

} // namespace

// The table covers case-insensitive extensions (".DIB", ".JPE", ".SCR"), several extensions
// sharing one type, and the viewer's own x-pivora types. An extension without a dot, an unknown
// one, an empty one and a path-like one all map to an empty string.
TEST_F(FileAssociations, TheTableMapsEveryRowOfThePageAndSharesTypes)
{
    const struct {
        const char* ext;
        const char* type;
    } rows[] = {
        {".bmp", "image/bmp"}, {".DIB", "image/bmp"}, {".jpg", "image/jpeg"}, {".JPE", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".vst", "image/x-tga"}, {".icb", "image/x-tga"}, {".j2k", "image/x-jp2-codestream"}, {".jpc", "image/x-jp2-codestream"},
        {".cel", "image/x-pivora-cel"}, {".SCR", "image/x-pivora-scr"}, {".png", "image/png"}, {"tiff", "image/tiff"},
        {".txt", ""}, {"", ""}, {"../png", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FileTypeMimeType(r.ext), r.type) << r.ext;
}

TEST_F(FileAssociations, RegisteringTakesTheTypeAndUnregisteringGivesTheEarlierChoiceBack)
{
    writeList(kUserList);
    // Confirms xdg-mime reads the sandbox list before anything changes; otherwise the later
    // expectations would measure the host's own associations.
    ASSERT_EQ(xdgDefault("image/png"), "other.desktop");
    EXPECT_FALSE(IsFileTypeRegistered(".png"));

    reg(".png");
    EXPECT_EQ(xdgDefault("image/png"), "pivora.desktop");
    EXPECT_TRUE(IsFileTypeRegistered(".png"));
    EXPECT_TRUE(IsFileTypeRegistered(".PNG"));
    QByteArray expected = kUserList;
    // The "\nimage/jpeg" anchor picks only the Default Applications line, since the Added
    // Associations png line goes on with viewer2.desktop. The viewer's line is written without a
    // trailing semicolon.
    expected.replace("\nimage/png=other.desktop;\nimage/jpeg", "\nimage/png=pivora.desktop\nimage/jpeg");
    EXPECT_EQ(listText(), expected);
    plat::Registry r;
    // The earlier default is kept as the raw value text, semicolon included, under a value named
    // by the MIME type.
    ASSERT_TRUE(r.openKeyReadOnly("Software\\Pivora\\FileTypes"));
    EXPECT_EQ(r.readString("image/png"), "other.desktop;");

    // Registered again while ours: the earlier choice stays the other program's.
    reg(".png");
    // A second registration must not save pivora.desktop as the earlier choice, or unregistering
    // would hand the type back to the viewer itself.
    EXPECT_EQ(r.readString("image/png"), "other.desktop;");

    UnregisterFileType(".PNG");
    EXPECT_EQ(xdgDefault("image/png"), "other.desktop");
    EXPECT_EQ(listText(), kUserList);    // every other line, group and comment byte for byte
    EXPECT_FALSE(IsFileTypeRegistered(".png"));
    EXPECT_FALSE(QFile::exists(entryPath()));    // no type left
}

// .jpg, .jpeg and .jpe share image/jpeg. Registering .jpg already counts .jpe, and the choice
// saved by the first registration is what unregistering through any of them restores.
TEST_F(FileAssociations, ExtensionsOfOneTypeGoTogetherAndKeepTheFirstEarlierChoice)
{
    writeList(kUserList);
    reg(".jpg");
    reg(".jpeg");
    EXPECT_TRUE(IsFileTypeRegistered(".jpe"));
    EXPECT_EQ(xdgDefault("image/jpeg"), "pivora.desktop");
    UnregisterFileType(".JPE");
    EXPECT_EQ(xdgDefault("image/jpeg"), "other.desktop");
    EXPECT_EQ(listText(), kUserList);
    EXPECT_FALSE(IsFileTypeRegistered(".jpg"));
}

TEST_F(FileAssociations, ATypeOfOurOwnIsDefinedWhileTakenAndGoesWithTheLastOne)
{
    reg(".cel");
    reg(".png");
    // The package file is expected to exist once notification has been sent after both
    // registrations.
    NotifyAssociationsChanged();
    ASSERT_TRUE(QFile::exists(packagePath()));
    // The 64 bytes of 0x01 match no known content signature, so gio can report the viewer's type
    // only through the .cel extension in the package.
    const QString cel = sandbox.writeFile("pictures/a.cel", QByteArray(64, '\x01'));
    if (!QStandardPaths::findExecutable("gio").isEmpty()) {
        const QString info = run("gio", {"info", "-a", "standard::content-type", cel});
        EXPECT_TRUE(info.contains("standard::content-type: image/x-pivora-cel")) << info.toStdString();
    }
    EXPECT_EQ(xdgDefault("image/x-pivora-cel"), "pivora.desktop");
    // MimeType= keeps registration order, and removing .cel keeps png while deleting the package,
    // since png needs none.
    EXPECT_EQ(plat::desktopEntryMimeTypes(entryPath()), (QStringList{"image/x-pivora-cel", "image/png"}));

    UnregisterFileType(".CEL");
    EXPECT_FALSE(QFile::exists(packagePath()));
    EXPECT_EQ(plat::desktopEntryMimeTypes(entryPath()), QStringList{"image/png"});
    UnregisterFileType(".PNG");
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(QFile::exists(listPath()));    // made by us, and gone with the last type
}

TEST_F(FileAssociations, OnlyADefaultLineNamingUsCountsAsOurs)
{
    // Offered by a cache and an added association, never chosen as the default: not ours.
    reg(".png");
    // A cache entry and an Added Associations line both offer the viewer for gif. Neither is a
    // Default Applications line, so gif must not count as registered.
    sandbox.writeFile("data/applications/mimeinfo.cache", "[MIME Cache]\nimage/gif=pivora.desktop;\n");
    writeList(listText() + "[Added Associations]\nimage/gif=pivora.desktop;\n");
    EXPECT_FALSE(IsFileTypeRegistered(".gif"));
    // A desktop's own list comes first: its choice of another program wins, it is not touched, and
    // the registration says so and writes nothing.
    qputenv("XDG_CURRENT_DESKTOP", "Test");
    // By the XDG rule, the desktop name "Test" is lower-cased to find test-mimeapps.list, which is
    // read before the user's own list.
    const QString desk = sandbox.writeFile("config/test-mimeapps.list", "[Default Applications]\nimage/bmp=other.desktop;\n");
    const QByteArray before = listText();
    // Registration is expected to throw a runtime_error whose message names the desktop's list and
    // the program it chose.
    try {
        reg(".bmp");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).contains(desk)) << e.what();
        EXPECT_TRUE(QString(e.what()).contains("other.desktop")) << e.what();
    }
    // Nothing is written on this failure: the user list, the entry's types and the desktop's list
    // all stay as they were.
    EXPECT_FALSE(IsFileTypeRegistered(".bmp"));
    EXPECT_EQ(listText(), before);
    EXPECT_EQ(plat::desktopEntryMimeTypes(entryPath()), QStringList{"image/png"});
    QFile f(desk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[Default Applications]\nimage/bmp=other.desktop;\n");
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// Whatever the user's list looked like, taking the last type back leaves it byte for byte as it was.
TEST_F(FileAssociations, TheLastTypeTakenBackLeavesTheListAsItWas)
{
    // The "empty list" case holds an engaged optional, so an empty file must exist afterward,
    // while "no list" must leave no file.
    const struct {
        const char* what;
        std::optional<QByteArray> list;
    } cases[] = {
        {"no list", std::nullopt},
        {"empty list", QByteArray()},
        {"no default group", "[Added Associations]\nimage/gif=other.desktop;\n"},
        {"no final line break", "[Added Associations]\nimage/gif=other.desktop;"},
        {"ends with a blank line", "[Added Associations]\nimage/gif=other.desktop;\n\n"},
        {"another default", kUserList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own list, or none, because the previous case's list stays on
        // disk.
        QFile::remove(listPath());
        if (c.list)
            writeList(*c.list);
        // Two types are registered so that the list is compared only after the last one is taken
        // back, not after the first.
        reg(".png");
        reg(".gif");
        EXPECT_EQ(xdgDefault("image/gif"), "pivora.desktop");
        UnregisterFileType(".PNG");
        UnregisterFileType(".GIF");
        EXPECT_EQ(QFile::exists(listPath()), bool(c.list));
        if (c.list)
            EXPECT_EQ(listText(), *c.list);
    }
}

// An installed launcher (scripts/install.sh writes it) is the entry the types go into: only its
// MimeType= line changes, and it stays when the last type goes.
TEST_F(FileAssociations, AnInstalledLauncherKeepsEverythingButItsTypes)
{
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nName=Pivora Media Viewer\nExec=/opt/p/pivora %f\nIcon=pivora\n"
                                "Categories=Graphics;Viewer;\nStartupWMClass=Pivora\n\n[Desktop Action x]\nName=X\nExec=x\n";
    // A launcher already at the entry path is reused rather than replaced by a generated entry.
    sandbox.writeFile("data/applications/pivora.desktop", launcher);
    writeList(kUserList);
    reg(".png");
    reg(".bmp");
    QByteArray expected = launcher;
    // MimeType= goes after the last key of the Desktop Entry group, before the blank line and the
    // action group, with types in registration order.
    expected.replace("StartupWMClass=Pivora\n", "StartupWMClass=Pivora\nMimeType=image/png;image/bmp;\n");
    QFile f(entryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    f.close();
    UnregisterFileType(".PNG");
    UnregisterFileType(".BMP");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), launcher);
    EXPECT_EQ(listText(), kUserList);
}

TEST_F(FileAssociations, HostileListsKeepTheirLinesAndGetOurLineOnce)
{
    QByteArray longLine = "image/x-rgb=";
    for (int i = 0; i < 100000; ++i)
        longLine += "app" + QByteArray::number(i) + ".desktop;";
    QByteArray big = "[Other]\n";
    // 10 << 20 is 10,485,760 bytes, so lines are appended until the list is at least 10 MiB.
    while (big.size() < (10 << 20))
        big += "x-scheme-handler/a" + QByteArray::number(big.size()) + "=b.desktop;\n";
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"NUL byte", QByteArray("[Default Applications]\nimage/gif=a\0b.desktop\n", 41)},
        {"invalid UTF-8", "[Default Applications]\ntext/\xff\xfe=\xc0\xaf.desktop\n"},
        {"header without ]", "[Default Applications\nimage/png=other.desktop;\n"},
        {"duplicate groups and keys", "[Default Applications]\nimage/png=a.desktop\nimage/png=b.desktop\n"
                                      "[Default Applications]\nimage/png=c.desktop\n"},
        {"100,000 ids", "[Default Applications]\n" + longLine + "\n"},
        {"10 MB", big},
        {"ids with / and ..", "[Default Applications]\nimage/png=../../etc/passwd;a/b.desktop;..desktop\n"},
        {"no final line break", "[Default Applications]\ntext/plain=editor.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeList(c.text);
        reg(".png");
        const QByteArray after = listText();
        // Even with duplicate groups and keys, exactly one default line for png must result.
        EXPECT_EQ(after.count("image/png=pivora.desktop"), 1);
        EXPECT_TRUE(IsFileTypeRegistered(".png"));
        // Every line that is not the type's own stays as it was, in its order.
        auto others = [](const QByteArray& text) {
            QList<QByteArray> keep;
            for (const QByteArray& l : text.split('\n'))
                if (!l.startsWith("image/png=") && !l.isEmpty())
                    keep << l;
            return keep;
        };
        QList<QByteArray> before = others(c.text);
        // A list without an exact "[Default Applications]" header line is expected to get one
        // appended after all its lines.
        if (!c.text.contains("[Default Applications]\n"))
            before << "[Default Applications]";
        EXPECT_EQ(others(after), before);
        // The saved earlier choice is deleted as well. A leftover value would be kept by the next
        // case's registration, as a repeated registration keeps it, and would then be restored
        // into that list.
        UnregisterFileType(".png");
        plat::Registry r;
        if (r.openKey("Software\\Pivora\\FileTypes", true))
            r.deleteValue("image/png");
    }
}

TEST_F(FileAssociations, AListThatCannotBeWrittenIsNamedWithItsReason)
{
    // A folder in the list's place makes the write fail even when running as root, for whom file
    // modes would not.
    QDir().mkpath(listPath());    // a folder in the list's place (root ignores modes)
    try {
        reg(".png");
        FAIL() << "no error";
    } catch (const plat::FileError& e) {
        EXPECT_TRUE(QString(e.what()).contains(listPath())) << e.what();
        EXPECT_TRUE(QString(e.what()).contains("Is a directory")) << e.what();
    }
    // A failed list write must leave no entry behind.
    EXPECT_FALSE(QFile::exists(entryPath()));
}

// The entry names the program as the desktop entry rules ask (quoted only where a reserved character
// needs it), so that GLib (gio) starts it with the file; xdg-utils 1.1.3 takes only an unquoted first
// word. A "%" cannot be named for both: the entry names a link to the program instead.
TEST_F(FileAssociations, TheEntryStartsTheProgramWhateverItsFolderHolds)
{
    // gio is the only launcher checked for every case, so the test is skipped without it.
    if (QStandardPaths::findExecutable("gio").isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    const struct {
        const char* folder;
        const char* execStart;    // how the entry names the program
        bool xdgUtils;            // xdg-mime takes it
    } cases[] = {
        {"plain", "Exec=@/plain/pivora %f", true},
        {"my viewer", "Exec=\"@/my viewer/pivora\" %f", false},
        {"a\"b$c`d\\e", "Exec=\"@/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/pivora\" %f", false},
        {"50%", "Exec=#/pivora/pivora %f", true},
        {"100%f", "Exec=#/pivora/pivora %f", true},
    };
    const QString root = sandbox.path("odd");
    const QString picture = sandbox.writeFile("pictures/x y.png", "png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // The fake program writes its $0 and each argument on its own line into $RECORD. argv[0]
        // is then the path it ran from, and the picture, whose name has a space, must arrive as
        // one argument.
        const QString path = sandbox.writeFile(QString("odd/%1/pivora").arg(c.folder), "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$RECORD\"\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RegisterFileType(".png", "Pivora.png", "Pivora PNG File", path, "Pivora Media Viewer", 0, false);
        QFile entry(entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // In expected Exec lines, "@" stands for the sandbox's odd folder and "#" for its data
        // folder, where the link for folders holding "%" lives.
        const QString exec = QString(c.execStart).replace("@", root).replace("#", sandbox.path("data"));
        EXPECT_TRUE(text.contains("\n" + exec + "\n")) << text.toStdString();
        const QString record = sandbox.path("record.txt");
        QFile::remove(record);
        QProcess gio;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RECORD", record);
        gio.setProcessEnvironment(env);
        gio.start("gio", {"launch", entryPath(), picture});
        ASSERT_TRUE(gio.waitForFinished(20000));
        EXPECT_EQ(gio.exitCode(), 0) << gio.readAllStandardError().constData();
        QFile r(record);
        // Polls up to 10 s, because the program runs as gio's child and may write its record after
        // gio has exited.
        ASSERT_TRUE(testsupport::waitUntil([&] { return r.exists() && r.size() > 0; }, 10000));
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        const QStringList argv = QString::fromUtf8(r.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(argv.size(), 2);
        // Canonical paths are compared because, in the "%" cases, the program is reached through a
        // link.
        EXPECT_EQ(QFileInfo(argv[0]).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
        EXPECT_EQ(argv[1], picture);
        if (c.xdgUtils)
            EXPECT_EQ(xdgDefault("image/png"), "pivora.desktop");
        UnregisterFileType(".png");
    }
    EXPECT_FALSE(QFile::exists(entryPath()));
    // After the final unregistration, the link made for "%" folders must be gone along with the
    // entry.
    EXPECT_FALSE(QFileInfo(sandbox.path("data/pivora/pivora")).isSymLink());
}
