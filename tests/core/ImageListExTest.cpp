// The icon list on a real icon theme (made in the test) and, for the counting cases, with the shell's
// answers scripted.
#include "core/widgets/ImageListEx.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE inside a void helper returns only from the helper, so a failed save is reported but
// the calling test goes on.
void writePng(const QString& path, QColor colour)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(colour);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(img.save(path, "PNG"));
}

class ThemeTest : public testsupport::SandboxTest {
protected:
    // The environment variable and theme settings are process-wide, so SetUp saves them and
    // TearDown puts them back for later tests.
    void SetUp() override
    {
        // File types come from the system's shared MIME database; the icons from the theme made here.
        savedDataDirs = qgetenv("XDG_DATA_DIRS");
        // MIME detection reads the shared database under XDG_DATA_DIRS, so pinning it to
        // /usr/share gives the same types on any machine.
        qputenv("XDG_DATA_DIRS", "/usr/share");
        savedPaths = QIcon::themeSearchPaths();
        savedName = QIcon::themeName();
        const QString theme = sandbox.path("icons/pivoratest");
        QDir().mkpath(theme);
        // Declares two fixed 16-pixel directories, so the theme lookup finds the files written
        // below at their exact size.
        sandbox.writeFile("icons/pivoratest/index.theme",
                          "[Icon Theme]\nName=pivoratest\nDirectories=16x16/mimetypes,16x16/places\n\n"
                          "[16x16/mimetypes]\nSize=16\nContext=MimeTypes\nType=Fixed\n\n"
                          "[16x16/places]\nSize=16\nContext=Places\nType=Fixed\n");
        // Each icon is a distinct solid colour, so a centre pixel shows which theme file supplied
        // an index.
        writePng(theme + "/16x16/mimetypes/image-png.png", Qt::red);
        writePng(theme + "/16x16/mimetypes/text-plain.png", Qt::blue);
        writePng(theme + "/16x16/places/folder.png", Qt::green);
        QIcon::setThemeSearchPaths({sandbox.path("icons")});
        QIcon::setThemeName("pivoratest");
    }
    void TearDown() override
    {
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedName);
        qputenv("XDG_DATA_DIRS", savedDataDirs);
    }
    QByteArray savedDataDirs;
    QStringList savedPaths;
    QString savedName;
};

// (8, 8) is the middle of a 16x16 pixmap, away from any scaled edge.
QRgb centre(const QPixmap& p)
{
    return p.toImage().pixel(8, 8);
}

} // namespace

TEST_F(ThemeTest, SameTypeSameIndexFromTheIconTheme)
{
    TImageListEx list;
    const QString a = sandbox.writeFile("files/a.png", "x");
    // Differs from a.png only in name and in the case of its extension, yet must share a.png's
    // index without adding an image.
    const QString b = sandbox.writeFile("files/B.PNG", "y");
    const QString t = sandbox.writeFile("files/notes.txt", "z");
    const int ia = list.IconIndexOf(a);
    EXPECT_EQ(ia, 0);
    EXPECT_EQ(list.IconIndexOf(b), ia);
    EXPECT_EQ(list.Count(), 1);
    const int it = list.IconIndexOf(t);
    EXPECT_EQ(it, 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(centre(list.Image(ia)), qRgb(255, 0, 0));
    EXPECT_EQ(centre(list.Image(it)), qRgb(0, 0, 255));
    EXPECT_EQ(list.Image(ia).size(), QSize(16, 16));

    // A directory resolves to the theme's folder icon in the places context.
    const int folder = list.IconIndexOf(sandbox.path("files"));
    EXPECT_EQ(centre(list.Image(folder)), qRgb(0, 255, 0));
    // A name alone is enough when the caller says so (menu icons for "test.pdf" and the like).
    EXPECT_EQ(list.AddFileIcon("elsewhere/test.png", 0, TImageListEx::SHGFI_SMALLICON | TImageListEx::SHGFI_USEFILEATTRIBUTES), ia);
}

TEST_F(ThemeTest, MissingPathGivesMinusOneAndRecordsNothing)
{
    TImageListEx list;
    // A path that does not exist and an empty path both give -1 without adding an entry, so the
    // first real file still gets index 0.
    EXPECT_EQ(list.IconIndexOf(sandbox.path("files/none.png")), -1);
    EXPECT_EQ(list.IconIndexOf(""), -1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IconIndexOf(sandbox.writeFile("files/x.txt", "x")), 0);
}

namespace {

// The shell scripted: a key per extension, and a count of the icons fetched.
class ScriptedList : public TImageListEx {
public:
    // The counters are mutable because the overridden methods are const.
    mutable int keyCalls = 0, iconCalls = 0;

protected:
    std::optional<QString> ShellIconKey(const QString& path, quint32, quint32 flags) const override
    {
        ++keyCalls;
        EXPECT_TRUE(flags & SHGFI_SYSICONINDEX);
        EXPECT_FALSE(flags & SHGFI_ICON);
        if (path.contains("missing"))
            return std::nullopt;
        // The key is the text after the last dot: "/a/1.jpg" gives "jpg". Paths containing
        // "missing" get no key at all.
        return path.section('.', -1);
    }
    QPixmap ShellIcon(const QString& path, quint32, quint32 flags) const override
    {
        ++iconCalls;
        EXPECT_TRUE(flags & SHGFI_ICON);
        EXPECT_FALSE(flags & SHGFI_SYSICONINDEX);
        // A null pixmap stands for the shell finding a type but no picture.
        if (path.contains("noicon"))
            return {};
        QPixmap p(16, 16);
        p.fill(Qt::black);
        return p;
    }
};

} // namespace

TEST(ImageListExTest, OneIconFetchPerTypeCountedAfterTheListsOwnImages)
{
    ScriptedList list;
    QPixmap own(16, 16);
    own.fill(Qt::white);
    list.Add(own);
    list.Add(own);
    // Two images were added before Loaded(), so shell icons are numbered from 2.
    list.Loaded();

    EXPECT_EQ(list.IconIndexOf("/a/1.jpg"), 2);
    EXPECT_EQ(list.IconIndexOf("/a/2.jpg"), 2);
    EXPECT_EQ(list.IconIndexOf("/a/3.jpg"), 2);
    EXPECT_EQ(list.iconCalls, 1);
    // Every lookup asks for a key, but only the first "jpg" fetches an icon; the later two reuse
    // index 2.
    EXPECT_EQ(list.keyCalls, 3);
    EXPECT_EQ(list.IconIndexOf("/a/missing.gif"), -1);
    // Here the key exists but the icon is empty. Recording nothing means "txt" takes index 3 and
    // "bmp" stays unknown to FindSystemIndex.
    EXPECT_EQ(list.IconIndexOf("/a/noicon.bmp"), -1);   // nothing recorded: later indexes do not shift
    EXPECT_EQ(list.IconIndexOf("/a/1.txt"), 3);
    EXPECT_EQ(list.FindSystemIndex("txt"), 3);
    EXPECT_EQ(list.FindSystemIndex("bmp"), -1);
    EXPECT_EQ(list.Count(), 4);

    const int keysBefore = list.keyCalls;
    EXPECT_EQ(list.IconIndexOf(""), -1);
    EXPECT_EQ(list.keyCalls, keysBefore);   // an empty path never asks the shell
}
