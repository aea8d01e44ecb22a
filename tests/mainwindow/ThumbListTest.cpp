// The thumbnail list on real folders: what it lists (by extension and by contents, with the awkward
// entries a Linux folder holds), the status texts of a selection, stepping by key and wheel, and the
// folder changing under it (a file deleted while selected, a burst of new files, a folder switch
// while a scan still runs).
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "core/ThumbnailDiskCache.h"
#include "mainwindow/ThumbList.h"
#include "platform/fs/FileName.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::waitUntil;

// The start of a picture file as the content scan sees it: x.dat holding only these 11 bytes is
// listed once scanning by contents is on. Its length is also the size FileStat must report for the
// odd-named file.
const QByteArray kJpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);

// Upper-cases every entry of ViewableExtensions, matching the upper-case extensions the filter
// cases pass in. Each test that makes a list hands this set to its model.
plat::StringList knownExtensions()
{
    plat::StringList known(true, plat::Duplicates::Ignore);
    for (const char* e : ViewableExtensions)
        known.add(QString::fromLatin1(e).toUpper());
    return known;
}

void writeBytes(const QByteArray& path, const QByteArray& data)
{
    // Opens through the raw byte path with stdio rather than QFile, so names whose bytes are not
    // valid UTF-8 reach the filesystem exactly as given.
    FILE* raw = std::fopen(path.constData(), "wb");
    // A failed open records a fatal failure and returns from this helper before anything is
    // written.
    ASSERT_NE(raw, nullptr) << path.constData();
    std::fwrite(data.constData(), 1, std::size_t(data.size()), raw);
    std::fclose(raw);
}

// Gives the row names in model order, the form most expectations below compare against.
QStringList names(const TThumbModel& m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.Item(i).Entry.Name;
    return out;
}

class ThumbListTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        // The list writes captions into panels 0 to 6 (position, picture size, file size, selected
        // count, full path), so all seven must exist before it is built.
        for (int i = 0; i < 7; ++i)
            bar.AddPanel(i == 6);
        list = std::make_unique<TThumbList>(&bar, canvas, nullptr);
        list->Model()->SetKnownExtensions(knownExtensions());
        // The viewer hooks only record calls, so the tests can check what the list asked to show
        // or clear without a real viewer.
        list->DisplayFile = [this](const QString& p) { displayed << p; };
        list->ClearViewer = [this] { ++cleared; };
        // A fixed answer, so panel 1 reads "Img size: 640 x 480" whatever file is selected.
        list->ImageSizeText = [] { return QStringLiteral("640 x 480"); };
        list->resize(400, 300);
    }
    QString folder(const QString& name)
    {
        const QString p = sandbox.path(name);
        QDir().mkpath(p);
        return p;
    }
    void fill(const QString& f)
    {
        list->SetFolder(f);
        // Waits only for the listing; no feeder is made in these tests, so no thumbnails are asked
        // for.
        ASSERT_TRUE(waitUntil([&] { return !list->Model()->Filling(); }, 10000));
    }
    // Reads the caption of status panel i, the text a user sees.
    QString panel(int i) const { return bar.Panel(i)->Caption(); }

    TTBXStatusBarVUX bar;
    QFont canvas;
    std::unique_ptr<TThumbList> list;
    QStringList displayed;
    int cleared = 0;
};

} // namespace

TEST(ThumbFilter, AdmitsByExtensionOrByContents)
{
    const plat::StringList known = knownExtensions();
    struct Case {
        const char* what;
        bool folder;
        const char* ext;
        bool scan;
        bool showAll;
        uint8_t type;
        bool admitted;
    } cases[] = {
        {"known extension", false, ".JPG", false, false, 1, true},
        {"folder with a picture extension", true, ".JPG", false, false, 8, false},
        {"no extension", false, "", false, false, 1, false},
        {"JPEG bytes under .dat, scanning off", false, ".DAT", false, false, 8, false},
        {"JPEG bytes under .dat, scanning on", false, ".DAT", true, false, 8, true},
        {"unreadable header under .jpg, scanning on", false, ".JPG", true, false, 1, true},
        {"unknown contents under .dat, scanning on", false, ".DAT", true, false, 1, false},
        {".pdf while not a known type", false, ".PDF", false, false, 1, false},
        {"any file with show-all", false, ".XYZ", false, true, 1, true},
        {"folder with show-all", true, "", false, true, 1, false},
    };
    for (const Case& c : cases) {
        bool asked = false;
        // The callback stands in for reading the file's header and returns its type code. In these
        // cases 8 admits a file by contents and 1 does not. For example, ".DAT" with code 8 is
        // admitted only when scanning is on.
        const bool admitted = ThumbFilterAdmits(c.folder, QString::fromLatin1(c.ext), &known, c.scan, c.showAll, [&] {
            asked = true;
            return c.type;
        });
        EXPECT_EQ(admitted, c.admitted) << c.what;
        // Without scanning by contents the filter must decide on the extension alone and never
        // open the file.
        if (!c.scan) {
            EXPECT_FALSE(asked) << c.what << ": read the file without scanning by contents";
        }
    }
    // With no extension list yet and no reader, any file is admitted, whatever its extension.
    EXPECT_TRUE(ThumbFilterAdmits(false, ".XYZ", nullptr, false, false, {})) << "before the extension list exists";
}

TEST_F(ThumbListTest, ListsFilesByExtensionAndByContents)
{
    const QString f = folder("pics");
    const QByteArray raw = QFile::encodeName(f);
    writeBytes(raw + "/a.jpg", testsupport::makeJpeg(testsupport::makeTestImage(8, 8)));
    writeBytes(raw + "/b.PNG", testsupport::makePng(testsupport::makeTestImage(4, 4)));
    // A dot file is listed like any other; it appears first in the expected order below.
    writeBytes(raw + "/.hidden.gif", "GIF89a......");
    writeBytes(raw + "/x.dat", kJpegStart);
    writeBytes(raw + "/garbage.jpg", "not a picture");
    writeBytes(raw + "/notes.txt", "text");
    writeBytes(raw + "/\xFF\xFEname.jpg", kJpegStart);   // not valid UTF-8
    // A folder whose name carries a picture extension must still stay out of the list.
    QDir(f).mkdir("sub.jpg");
    // A link to a file is listed under its own name. The dead link, the link to a folder and the
    // pipe below must not be.
    ASSERT_EQ(::symlink("a.jpg", (raw + "/link.jpg").constData()), 0);
    ASSERT_EQ(::symlink("nowhere.jpg", (raw + "/dead.jpg").constData()), 0);
    ASSERT_EQ(::symlink("sub.jpg", (raw + "/dirlink.jpg").constData()), 0);
    ASSERT_EQ(::mkfifo((raw + "/pipe.jpg").constData(), 0600), 0);

    fill(f);
    TThumbModel& m = *list->Model();
    // By type, then by name; folders, broken links, links to folders and pipes are not files.
    // (the undecodable bytes are kept as escapes, which sort after the letters).
    const QStringList byExtension = {".hidden.gif", "a.jpg", "garbage.jpg", "link.jpg", plat::decodeFileName("\xFF\xFEname.jpg"), "b.PNG"};
    EXPECT_EQ(names(m), byExtension);

    // Looked up through the decoded name, the form the model keeps as Name.
    const int odd = m.FindThumbNode(f + "/" + plat::decodeFileName("\xFF\xFEname.jpg"));
    ASSERT_GE(odd, 0);
    // RawPath must give back the exact bytes, because the decoded name alone could not open the
    // file.
    EXPECT_EQ(m.RawPath(odd), raw + "/\xFF\xFEname.jpg") << "the name's bytes must survive to open the file";
    EXPECT_TRUE(m.FileStat(odd).Valid);
    // The size comes from the file itself: the 11 bytes of kJpegStart.
    EXPECT_EQ(m.FileStat(odd).Size, kJpegStart.size());
    // The size column shows whole kilobytes; the small PNG reads as "1 KB".
    EXPECT_EQ(m.data(m.index(m.FindThumbNode(f + "/b.PNG"), TThumbModel::colSize), Qt::DisplayRole).toString(), "1 KB");
    EXPECT_EQ(m.FindThumbNode(f + "/A.JPG"), -1) << "names are case-sensitive here";

    // Scanning is a model setting, so the folder is filled again for it to take effect.
    m.SetScanByContents(true);
    fill(f);
    QStringList byContents = byExtension;
    // x.dat is admitted only by its contents, and ".DAT" sorts before ".GIF", so it becomes the
    // first row.
    byContents.prepend("x.dat");   // .DAT sorts first
    EXPECT_EQ(names(m), byContents);
    for (const char* n : {"/link.jpg", "/dead.jpg", "/dirlink.jpg", "/pipe.jpg"})
        ::unlink((raw + n).constData());
}

TEST_F(ThumbListTest, PropertiesColumnText)
{
    const QString f = folder("p");
    sandbox.writeFile("p/a.jpg", kJpegStart);
    sandbox.writeFile("p/b.png", "x");
    fill(f);
    TThumbModel& m = *list->Model();
    const auto text = [&](int row) { return m.data(m.index(row, TThumbModel::colProperties), Qt::DisplayRole).toString(); };
    // Until SetPictureInfo is called for a row, the properties text is empty.
    EXPECT_EQ(text(0), "") << "not shown yet";
    m.SetPictureInfo(0, 640, 480, 0, 8);
    // With type code 8 the text ends in "JPG" with no dot. The type 1 row below shows its
    // extension with the dot, ".PNG".
    EXPECT_EQ(text(0), "640 x 480  JPG");
    m.SetPictureInfo(1, 3, 2, 0, 1);
    EXPECT_EQ(text(1), "3 x 2  .PNG");
    // The highlight colour the model gives for row 0.
    EXPECT_EQ(m.data(m.index(0, 0), TThumbModel::HighlightColorRole).value<QColor>(), QColor(0xDD, 0xDD, 0xBA));
}

// Items are laid out before their thumbnails come; each must still get its whole cell, so that the
// thumbnail that arrives later is not cut to the height of a line of text.
TEST_F(ThumbListTest, ThumbnailCellsKeepTheirSizeBeforeThumbnailsArrive)
{
    const QString f = folder("cells");
    sandbox.writeFile("cells/a.jpg", kJpegStart);
    sandbox.writeFile("cells/b.jpg", kJpegStart);
    list->SetViewStyle(TThumbList::vsThumbnails);
    // The thumbnail size is set before the fill, so the cells are measured for 120 x 90 while
    // every item still lacks a picture.
    list->SetThumbnailSize(120, 90);
    list->show();
    fill(f);
    QListView* view = list->IconView();
    const QModelIndex first = list->Model()->index(0, 0);
    // Forces the layout now, while row 0 has no thumbnail, which is the case that must not shrink
    // the cell to one line of text.
    view->doItemsLayout();
    EXPECT_GE(view->visualRect(first).height(), 90);
    QImage thumb(120, 90, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    list->Model()->SetThumbnail(0, thumb);
    view->doItemsLayout();
    // After the thumbnail arrives and the layout runs again, the cell still holds the whole 120 x
    // 90 picture.
    EXPECT_GE(view->visualRect(first).height(), 90);
    EXPECT_GE(view->visualRect(first).width(), 120);
}

TEST_F(ThumbListTest, SelectionWritesStatusPanels)
{
    const QString f = folder("s");
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        sandbox.writeFile(QString("s/") + n, QByteArray(1234, 'x'));
    fill(f);
    // With nothing selected the position counts zero.
    EXPECT_EQ(panel(0), "0 of 4 files");

    list->SelectOnly(1);
    // The position is 1-based: row 1 reads "2 of 4".
    EXPECT_EQ(panel(0), "2 of 4 files");
    EXPECT_EQ(panel(1), "Img size: 640 x 480");
    // The 1234-byte file shows with a thousands separator.
    EXPECT_EQ(panel(3), "File size: 1,234 Bytes");
    EXPECT_EQ(panel(4), "1 files selected");
    EXPECT_EQ(panel(6), f + "/b.jpg");
    // A single selection makes the viewer show that file exactly once.
    EXPECT_EQ(displayed, QStringList{f + "/b.jpg"});

    // Several selected: the count changes, the viewer keeps the last single file.
    QItemSelectionModel* sel = list->DetailView()->selectionModel();
    // Rows added through the selection model only raise the count. FSelectedPath and the viewer
    // stay on the last single file, b.jpg.
    sel->select(list->Model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(list->Model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(panel(4), "3 files selected");
    EXPECT_EQ(list->FSelectedPath, f + "/b.jpg");
    EXPECT_EQ(displayed.size(), 1);

    list->SelectAll();
    EXPECT_EQ(panel(4), "4 files selected");
    list->DeSelectAll();
    EXPECT_EQ(panel(4), "0 files selected");

    // While deleting, selection changes are not followed.
    list->FDeleting = true;
    list->SelectOnly(3);
    EXPECT_EQ(panel(4), "0 files selected");
    list->FDeleting = false;

    // After an update of the list the position stays 1-based.
    list->SelectOnly(2);
    // An update of the model recomputes the position from the selected row: row 2 reads "3 of 4".
    emit list->Model()->Updated();
    EXPECT_EQ(panel(0), "3 of 4 files");
}

TEST_F(ThumbListTest, KeysAndWheelStepThroughFiles)
{
    const QString f = folder("k");
    // Sixty files give End and page keys room to move; the zero-padded names keep list order the
    // same as number order, f00 to f59.
    for (int i = 0; i < 60; ++i)
        sandbox.writeFile(QString("k/f%1.jpg").arg(i, 2, 10, QChar('0')), "x");
    fill(f);
    list->show();
    QAbstractItemView* view = list->ActiveView();
    view->setFocus();
    // The key clicks below are only meaningful once the view really holds the focus.
    ASSERT_TRUE(waitUntil([&] { return view->hasFocus(); }, 2000));
    const auto focused = [&] { return view->currentIndex().row(); };
    list->SelectOnly(0);

    struct Step {
        Qt::Key key;
        const char* what;
        std::function<bool(int)> check;
    } steps[] = {
        {Qt::Key_End, "End goes to the last", [](int r) { return r == 59; }},
        {Qt::Key_Down, "Down on the last stays", [](int r) { return r == 59; }},
        {Qt::Key_Home, "Home goes to the first", [](int r) { return r == 0; }},
        {Qt::Key_Up, "Up on the first stays", [](int r) { return r == 0; }},
        {Qt::Key_Down, "Down steps to the next in list order", [](int r) { return r == 1; }},
        {Qt::Key_Right, "Right moves on", [](int r) { return r == 2; }},
        {Qt::Key_Left, "Left moves back", [](int r) { return r == 1; }},
        {Qt::Key_PageDown, "PgDn moves a page on", [](int r) { return r > 2; }},
        {Qt::Key_PageUp, "PgUp moves back", [](int r) { return r < 3; }},
    };
    // Each key moves the current row. The selection must follow it alone, and panel 0 must show
    // the new row plus one.
    for (const Step& s : steps) {
        QTest::keyClick(view, s.key);
        EXPECT_TRUE(s.check(focused())) << s.what << ": at " << focused();
        EXPECT_EQ(list->SelectedRows(), QList<int>{focused()}) << s.what;
        EXPECT_EQ(panel(0), QString("%1 of 60 files").arg(focused() + 1)) << s.what;
    }

    // The wheel steps one file and counts as handled.
    list->SelectOnly(10);
    // One wheel notch (120 units) downward steps from row 10 to 11. The two notches up that follow
    // step back to 9.
    QWheelEvent down(QPointF(5, 5), view->mapToGlobal(QPoint(5, 5)), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    EXPECT_EQ(focused(), 11);
    QWheelEvent up(QPointF(5, 5), view->mapToGlobal(QPoint(5, 5)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &up);
    QApplication::sendEvent(view->viewport(), &up);
    EXPECT_EQ(focused(), 9);

    // A running slide show swallows Up and Down without stepping.
    bool slideShow = true;
    // While the hook reports a running slide show, Down leaves the current row at 9.
    list->SlideShowRunning = [&] { return slideShow; };
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(focused(), 9);
    slideShow = false;

    // In the full view Space goes on, from the last to the first.
    list->FullView = [] { return true; };
    list->SelectOnly(59);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // FormKeyDown returns true when it handles the key. In the full view, Space on the last row
    // (59) wraps to row 0.
    EXPECT_TRUE(list->FormKeyDown(&space));
    EXPECT_EQ(focused(), 0);

    // A 400 x 300 list cannot show 60 files, so the last visible row must lie before row 59.
    const auto [first, last] = list->VisibleRows();
    EXPECT_EQ(first, 0);
    EXPECT_GT(last, 0);
    EXPECT_LT(last, 59) << "only what is in view";
}

TEST_F(ThumbListTest, FileDeletedWhileSelected)
{
    const QString f = folder("d");
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        sandbox.writeFile(QString("d/") + n, "xyz");
    fill(f);
    list->SelectOnly(1);
    ASSERT_EQ(list->FSelectedPath, f + "/b.jpg");
    const int clearedBefore = cleared;

    // The file goes before the watcher notices, so the row for b.jpg still exists.
    ASSERT_TRUE(QFile::remove(f + "/b.jpg"));
    // Selected again before the folder watcher has caught up: no size, no crash.
    list->SelectOnly(0);
    list->SelectOnly(1);
    // Stating the missing file fails, so the size panel reads 0 Bytes and nothing else happens.
    EXPECT_EQ(panel(3), "File size: 0 Bytes");

    // Waits for the folder watcher to drop the row.
    ASSERT_TRUE(waitUntil([&] { return list->Model()->rowCount() == 2; }, 5000));
    EXPECT_EQ(names(*list->Model()), (QStringList{"a.jpg", "c.jpg"}));
    EXPECT_NE(list->FSelectedPath, f + "/b.jpg");
    // The list must clear the viewer once the shown file is gone.
    EXPECT_GT(cleared, clearedBefore) << "the viewer must not keep showing a file that is gone";
    EXPECT_EQ(panel(0), QString("%1 of 2 files").arg(list->FDisplayedIndex + 1));
    // The displayed index must point at the row of the path now selected; panel 0 above is built
    // from that same index.
    EXPECT_EQ(list->FDisplayedIndex, list->Model()->FindThumbNode(list->FSelectedPath));
}

TEST_F(ThumbListTest, BurstOfNewFilesIsCoalesced)
{
    const QString f = folder("burst");
    sandbox.writeFile("burst/first.jpg", "x");
    fill(f);
    list->SelectOnly(0);
    const int before = list->Model()->RefreshCount();
    // A thousand files arrive faster than the watcher's delay, so they should land in a few
    // listings.
    for (int i = 0; i < 1000; ++i)
        sandbox.writeFile(QString("burst/n%1.jpg").arg(i), "x");
    ASSERT_TRUE(waitUntil([&] { return list->Model()->rowCount() == 1001 && !list->Model()->Filling(); }, 10000));
    // Allowing up to five refreshes leaves room for a burst split across a few watcher delays.
    EXPECT_LE(list->Model()->RefreshCount() - before, 5) << "one listing per burst, not one per file";
    EXPECT_EQ(list->FSelectedPath, f + "/first.jpg") << "a refresh keeps the selection";
    EXPECT_EQ(list->SelectedRows(), QList<int>{list->Model()->FindThumbNode(f + "/first.jpg")});
}

TEST_F(ThumbListTest, FolderSwitchDropsStaleScanResults)
{
    const QString a = folder("big");
    // Three thousand files read by contents make the scan of big slow enough to switch folders
    // while it is still running.
    for (int i = 0; i < 3000; ++i)
        sandbox.writeFile(QString("big/a%1.dat").arg(i), kJpegStart);
    const QString b = folder("small");
    sandbox.writeFile("small/b1.dat", kJpegStart);
    sandbox.writeFile("small/b2.jpg", "x");

    TThumbModel& m = *list->Model();
    m.SetScanByContents(true);
    QStringList arrivedAfterSwitch;
    bool switched = false;
    // Records inserted names only after the switch, so rows from big that arrive late would show
    // up here.
    QObject::connect(&m, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        for (int i = first; switched && i <= last; ++i)
            arrivedAfterSwitch << m.Item(i).Entry.Name;
    });
    list->SetFolder(a);
    // Waits until some of big's rows are in, so the switch really lands mid-scan.
    ASSERT_TRUE(waitUntil([&] { return m.rowCount() > 0; }, 10000));
    switched = true;
    list->SetFolder(b);
    ASSERT_TRUE(waitUntil([&] { return !m.Filling(); }, 10000));
    // Let anything the abandoned scan still posted arrive.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(names(m), (QStringList{"b1.dat", "b2.jpg"}));
    // Only small's rows may be inserted after the switch; b2.jpg is admitted by extension, b1.dat
    // by contents.
    EXPECT_EQ(arrivedAfterSwitch, (QStringList{"b1.dat", "b2.jpg"}));
}

TEST_F(ThumbListTest, MainWindowHoldsTheList)
{
    auto w = std::make_unique<TfrmMain>();
    TThumbList* l = w->findChild<TThumbList*>("lvThumbs");
    ASSERT_EQ(l, w->lvThumbs());
    const QString f = folder("m");
    sandbox.writeFile("m/a.jpg", "x");
    sandbox.writeFile("m/a.txt", "x");
    l->SetFolder(f);
    ASSERT_TRUE(waitUntil([&] { return !l->Model()->Filling(); }, 10000));
    // a.txt is left out, because the window builds the list with its own known extensions.
    EXPECT_EQ(names(*l->Model()), QStringList{"a.jpg"}) << "filtered by the window's known extensions";
    EXPECT_EQ(w->ListedFiles(), QStringList{f + "/a.jpg"});
    l->SelectOnly(0);
    EXPECT_EQ(w->StatusBar()->Panel(0)->Caption(), "1 of 1 files");
    EXPECT_EQ(w->SelectedFiles(), QStringList{f + "/a.jpg"});
    l->DeSelectAll();
    EXPECT_TRUE(w->SelectedFiles().isEmpty());
}

TEST_F(ThumbListTest, ClearThumbCacheDeletesOnlyListedCacheFilesInside)
{
    const QString central = folder("central");
    // With no CacheList.txt, clearing neither deletes nor creates anything.
    TThumbnailDiskCache::ClearCentral(central);   // no list: nothing changes, nothing is created
    EXPECT_FALSE(QFile::exists(central + "/CacheList.txt"));

    sandbox.writeFile("central/one.cache", "x");
    sandbox.writeFile("central/two.cache", "x");
    sandbox.writeFile("central/keep.cache", "x");
    sandbox.writeFile("outside.txt", "precious");
    ASSERT_EQ(::symlink(sandbox.path("outside.txt").toLocal8Bit().constData(), (central + "/link.cache").toLocal8Bit().constData()), 0);
    // Each list line is a key, "=", then a cache file name, split at the last "=". The entries
    // also name a path leaving the folder, an absolute path outside it, a link, and a file that
    // does not exist.
    sandbox.writeFile("central/CacheList.txt", "/pics/a=one.cache\n/pics/b=c=two.cache\n/x=../outside.txt\n/y=" +
                                                   sandbox.path("outside.txt").toUtf8() + "\n/z=link.cache\n/gone=missing.cache\n");
    TThumbnailDiskCache::ClearCentral(central);
    // Only the names resolving to plain files inside the folder are deleted: one.cache, and
    // two.cache from the line holding two "=".
    EXPECT_FALSE(QFile::exists(central + "/one.cache"));
    EXPECT_FALSE(QFile::exists(central + "/two.cache")) << "split at the last =";
    // keep.cache is in the folder but not in the list, so it stays.
    EXPECT_TRUE(QFile::exists(central + "/keep.cache"));
    EXPECT_TRUE(QFile::exists(sandbox.path("outside.txt")));
    EXPECT_TRUE(QFileInfo(central + "/link.cache").isSymLink()) << "a link named in the list is not followed";
    QFile list(central + "/CacheList.txt");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // After clearing, the list file remains but is empty.
    EXPECT_TRUE(list.readAll().isEmpty());
}

// A rename in place goes through the one no-replace rename: another file's name, a path and the
// awkward names are refused with a reason and leave every file as it was; the row follows the file,
// also one whose old name was not valid UTF-8.
TEST_F(ThumbListTest, RenameInPlaceNeverReplacesAndTheRowFollows)
{
    const QString f = folder("ren");
    const QByteArray raw = QFile::encodeName(f);
    writeBytes(raw + "/a.jpg", "A");
    writeBytes(raw + "/b.jpg", "B");
    // A name whose bytes are not valid UTF-8, to check that a rename can start from it.
    writeBytes(raw + "/odd-\xff.jpg", "O");
    fill(f);
    TThumbModel* m = list->Model();
    const int b = m->FindThumbNode(f + "/b.jpg");
    struct Refused {
        const char* name;
        const char* reason;
    } refused[] = {{"a.jpg", "A file with this name already exists"}, {"x/y.jpg", "It is not a valid file name"},
                   {"..", "It is not a valid file name"}, {"", "It is not a valid file name"},
                   {"tab\there.jpg", "It is not a valid file name"}};
    // Each refusal returns its reason as text, and the row keeps its old name.
    for (const Refused& r : refused) {
        EXPECT_EQ(m->RenameFile(b, QString::fromUtf8(r.name)), r.reason) << r.name;
        EXPECT_EQ(m->Item(b).Entry.Name, "b.jpg");
    }
    // A name of 304 characters is refused with the same reason as the malformed ones.
    EXPECT_EQ(m->RenameFile(b, QString(300, 'n') + ".jpg"), "It is not a valid file name");
    // An empty string means success; renaming to the current name does nothing.
    EXPECT_EQ(m->RenameFile(b, "b.jpg"), "");   // unchanged: nothing to do
    const auto files = [&] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(raw.toStdString()))
            ++n;
        return n;
    };
    // Still three entries: no refused rename created, replaced or removed a file.
    EXPECT_EQ(files(), 3);

    // The odd name goes to a plain one; the row moves to its place in the order (by name here).
    const int odd = m->FindThumbNode(plat::decodeFileName(raw + "/odd-\xff.jpg"));
    ASSERT_GE(odd, 0);
    QSignalSpy renamed(m, &TThumbModel::Renamed);
    // Renamed fires once. Because "0" sorts before "a" among files of one type, the row moves to
    // 0.
    EXPECT_EQ(m->RenameFile(odd, "0-first.jpg"), "");
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(m->Item(0).Entry.Name, "0-first.jpg");
    // The raw name is updated along with the display name, so later opens use the new bytes.
    EXPECT_EQ(m->Item(0).Entry.RawName, "0-first.jpg");
    struct stat st {};
    // On disk the old name is gone and the new one exists.
    EXPECT_NE(::stat((raw + "/odd-\xff.jpg").constData(), &st), 0);
    EXPECT_EQ(::stat((raw + "/0-first.jpg").constData(), &st), 0);
    // A refresh of the folder finds nothing new to do.
    list->Model()->Refresh();
    ASSERT_TRUE(waitUntil([&] { return !m->Filling(); }, 10000));
    EXPECT_EQ(names(*m), QStringList({"0-first.jpg", "a.jpg", "b.jpg"}));
}

// Another order holds for the rows a refresh adds and for the next fill, and the selection stays
// on its file when the rows are sorted.
TEST_F(ThumbListTest, SortedRowsStaySortedThroughRefreshAndFill)
{
    const QString f = folder("sorted");
    sandbox.writeFile("sorted/a.jpg", QByteArray(300, 'a'));
    sandbox.writeFile("sorted/b.png", QByteArray(100, 'b'));
    sandbox.writeFile("sorted/c.gif", QByteArray(200, 'c'));
    fill(f);
    TThumbModel* m = list->Model();
    // The default order is by type, then name: .gif, .jpg, .png.
    EXPECT_EQ(names(*m), QStringList({"c.gif", "a.jpg", "b.png"}));
    list->SelectOnly(m->FindThumbNode(f + "/a.jpg"));
    // Sorting by size, largest first, gives a (300), c (200), b (100). The selection and the
    // displayed index follow a.jpg to row 0.
    m->sort(TThumbModel::colSize, Qt::DescendingOrder);
    EXPECT_EQ(names(*m), QStringList({"a.jpg", "c.gif", "b.png"}));
    EXPECT_EQ(list->SelectedRows(), QList<int>({0}));
    EXPECT_EQ(list->FDisplayedIndex, 0);

    sandbox.writeFile("sorted/d.bmp", QByteArray(250, 'd'));
    sandbox.writeFile("sorted/e.tif", QByteArray(50, 'e'));
    m->Refresh();
    ASSERT_TRUE(waitUntil([&] { return !m->Filling() && m->rowCount() == 5; }, 10000));
    // The new rows take their places in the size order: d (250) falls between a and c, and e (50)
    // goes last.
    EXPECT_EQ(names(*m), QStringList({"a.jpg", "d.bmp", "c.gif", "b.png", "e.tif"}));
    fill(f);
    // A fresh fill of the same folder keeps the chosen size order.
    EXPECT_EQ(names(*m), QStringList({"a.jpg", "d.bmp", "c.gif", "b.png", "e.tif"}));
    m->sort(TThumbModel::colType, Qt::AscendingOrder);
    // Sorting by type ascending counts as the list's own order, the one a fresh listing uses.
    EXPECT_TRUE(m->InListOrder());
    EXPECT_EQ(names(*m), QStringList({"d.bmp", "c.gif", "a.jpg", "b.png", "e.tif"}));
}
