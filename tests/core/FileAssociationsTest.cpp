#include "core/VuxIvUtils.h"

#include "platform/fs/FileError.h"
#include "platform/registry/Registry.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/shell/MimeApps.h"
#include "platform/shell/MimeAppsWriter.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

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
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeList(const QByteArray& text) const { sandbox.writeFile("config/mimeapps.list", text); }
    void reg(const QString& ext)
    {
        RegisterFileType(ext, "Pivora" + ext, "Pivora " + ext.mid(1).toUpper() + " File", program, "Pivora Media Viewer", 0, false);
    }
    static QString run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(20000))
            return "(did not finish)";
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static QString xdgDefault(const QString& type) { return run("xdg-mime", {"query", "default", type}); }
    QString entryPath() const { return sandbox.path("data/applications/pivora.desktop"); }
    QString packagePath() const { return sandbox.path("data/mime/packages/pivora.xml"); }

    QString program;
};

} // namespace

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
    ASSERT_EQ(xdgDefault("image/png"), "other.desktop");
    EXPECT_FALSE(IsFileTypeRegistered(".png"));

    reg(".png");
    EXPECT_EQ(xdgDefault("image/png"), "pivora.desktop");
    EXPECT_TRUE(IsFileTypeRegistered(".png"));
    EXPECT_TRUE(IsFileTypeRegistered(".PNG"));
    QByteArray expected = kUserList;
    expected.replace("\nimage/png=other.desktop;\nimage/jpeg", "\nimage/png=pivora.desktop\nimage/jpeg");
    EXPECT_EQ(listText(), expected);
    plat::Registry r;
    ASSERT_TRUE(r.openKeyReadOnly("Software\\Pivora\\FileTypes"));
    EXPECT_EQ(r.readString("image/png"), "other.desktop;");

    // Registered again while ours: the earlier choice stays the other program's.
    reg(".png");
    EXPECT_EQ(r.readString("image/png"), "other.desktop;");

    UnregisterFileType(".PNG");
    EXPECT_EQ(xdgDefault("image/png"), "other.desktop");
    EXPECT_EQ(listText(), kUserList);    // every other line, group and comment byte for byte
    EXPECT_FALSE(IsFileTypeRegistered(".png"));
    EXPECT_FALSE(QFile::exists(entryPath()));    // no type left
}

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
    NotifyAssociationsChanged();
    ASSERT_TRUE(QFile::exists(packagePath()));
    const QString cel = sandbox.writeFile("pictures/a.cel", QByteArray(64, '\x01'));
    if (!QStandardPaths::findExecutable("gio").isEmpty()) {
        const QString info = run("gio", {"info", "-a", "standard::content-type", cel});
        EXPECT_TRUE(info.contains("standard::content-type: image/x-pivora-cel")) << info.toStdString();
    }
    EXPECT_EQ(xdgDefault("image/x-pivora-cel"), "pivora.desktop");
    EXPECT_EQ(plat::desktopEntryMimeTypes(entryPath()), (QStringList{"image/x-pivora-cel", "image/png"}));

    UnregisterFileType(".CEL");
    EXPECT_FALSE(QFile::exists(packagePath()));
    EXPECT_EQ(plat::desktopEntryMimeTypes(entryPath()), QStringList{"image/png"});
    UnregisterFileType(".PNG");
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_EQ(listText(), "[Default Applications]\n");    // made by us, and emptied again
}

TEST_F(FileAssociations, OnlyADefaultLineNamingUsCountsAsOurs)
{
    // Offered by a cache and an added association, never chosen as the default: not ours.
    reg(".png");
    sandbox.writeFile("data/applications/mimeinfo.cache", "[MIME Cache]\nimage/gif=pivora.desktop;\n");
    writeList(listText() + "[Added Associations]\nimage/gif=pivora.desktop;\n");
    EXPECT_FALSE(IsFileTypeRegistered(".gif"));
    // A desktop's own list comes first: its choice of another program wins, and it is not touched.
    qputenv("XDG_CURRENT_DESKTOP", "Test");
    const QString desk = sandbox.writeFile("config/test-mimeapps.list", "[Default Applications]\nimage/bmp=other.desktop;\n");
    reg(".bmp");
    EXPECT_FALSE(IsFileTypeRegistered(".bmp"));
    QFile f(desk);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[Default Applications]\nimage/bmp=other.desktop;\n");
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST_F(FileAssociations, HostileListsKeepTheirLinesAndGetOurLineOnce)
{
    QByteArray longLine = "image/x-rgb=";
    for (int i = 0; i < 100000; ++i)
        longLine += "app" + QByteArray::number(i) + ".desktop;";
    QByteArray big = "[Other]\n";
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
        if (!c.text.contains("[Default Applications]\n"))
            before << "[Default Applications]";
        EXPECT_EQ(others(after), before);
        UnregisterFileType(".png");
        plat::Registry r;
        if (r.openKey("Software\\Pivora\\FileTypes", true))
            r.deleteValue("image/png");
    }
}

TEST_F(FileAssociations, AListThatCannotBeWrittenIsNamedWithItsReason)
{
    QDir().mkpath(listPath());    // a folder in the list's place (root ignores modes)
    try {
        reg(".png");
        FAIL() << "no error";
    } catch (const plat::FileError& e) {
        EXPECT_TRUE(QString(e.what()).contains(listPath())) << e.what();
        EXPECT_TRUE(QString(e.what()).contains("Is a directory")) << e.what();
    }
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(FileAssociations, TheExecLineNamesExactlyTheProgram)
{
    for (const QString& name : {QString("my viewer"), QString("a\"b"), QString("$HOME"), QString("100%f"), QString("back\\slash`x")}) {
        const QString path = sandbox.writeFile("odd/" + name + "/pivora", "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString entry = sandbox.writeFile("data/applications/t.desktop", plat::desktopEntryText("T", path, {"image/png"}));
        const auto e = plat::DesktopEntry::load(entry);
        ASSERT_TRUE(e) << name.toStdString();
        const auto args = plat::splitExecLine(e->exec);
        ASSERT_TRUE(args) << e->exec.toStdString();
        EXPECT_EQ(args->value(0).replace("%%", "%"), path);    // %% is the field code of a "%"
        EXPECT_EQ(e->commandFor({"/tmp/x y.png"}), (QStringList{path, "/tmp/x y.png"}));
    }
}
