// The thumbnail list and its bar in the program's own start-up (MainRoad.h), as a user works with
// them: the View menu's column and size-format items, Select All, the cache's Clear All, names
// edited in place, the context menus, dragging files and folders out, sorting by a header click,
// what each view style draws at the default and the largest size, and the thumbnail preferences
// (details, small icon, border, hot tracking, grid lines, hint animation, compression, background).
#include "core/PivoraOptions.h"
#include "core/ThumbnailDiskCache.h"
#include "core/widgets/Options.h"
#include "core/widgets/RadioGroup.h"
#include "mainwindow/FolderTree.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/ThumbDelegate.h"
#include "mainwindow/ThumbFeeder.h"
#include "platform/fs/FileName.h"
#include "tests/app/MainRoad.h"
#include "tests/support/FakeLauncher.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSlider>
#include <QSplitter>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace mainroad;

namespace {

// The registry key of the thumbnail preferences. stored() reads values back from it, and
// seedCentralCache writes its storage values here before start() runs.
const QString kThumbnails = "Software\\Pivora\\Preferences\\Thumbnails";
// The key for the list's columns and browser choices: one value per column item (Size, ModDate,
// Path and the rest), FileSizeFormat, HotTrack and Hints.
const QString kExplorer = "Software\\Pivora\\Preferences\\Explorer";

// Pixels of Img inside R that differ from Other's.
int differing(const QImage& Img, const QImage& Other, const QRect& R)
{
    // Compares the full ARGB value of every pixel in R, so a one-step change of shade counts too.
    // Both images are expected to cover R, which is why callers pass two grabs of the same
    // viewport.
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            n += Img.pixel(x, y) != Other.pixel(x, y);
    return n;
}

// Crops to R before counting, so only that cell or box is seen. A flat background gives a low
// count, while an icon, text or a frame gives more colours.
int coloursInside(const QImage& Img, const QRect& R)
{
    return coloursIn(Img.copy(R));
}

// view() is whichever view the current style shows. So cell(), listShot() and key clicks follow a
// setStyle() change without being told of it.
class ThumbRoad : public MainRoad {
protected:
    TThumbBar* bar() const { return main->ThumbBar(); }
    QAbstractItemView* view() const { return list()->ActiveView(); }
    TThumbModel* model() const { return list()->Model(); }

    // A click on an item of a popup that is showing.
    static void clickItem(QMenu* Menu, const QString& Item)
    {
        // An item may be named by its objectName or by its shown text, and the first action that
        // matches is clicked. The click goes to the popup at the action's centre, in the menu's
        // own coordinates.
        for (QAction* a : Menu->actions())
            if (a->objectName() == Item || a->text() == Item) {
                QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(a).center());
                return;
            }
        // A name with no match is recorded as a failure but does not abort the test. The caller
        // goes on with the menu still open.
        ADD_FAILURE() << "no item " << Item.toStdString();
    }
    // A right click as the window system gives it (press and release on the window), which is
    // what brings up a context menu.
    QMenu* rightClick(QWidget* W, const QPoint& At)
    {
        // The click is sent to the QWindow and not to the widget, so it passes through the
        // window's own event handling, which is what turns a right click into a context-menu
        // request. The point is mapped into the top-level window's coordinates because the window
        // takes window-relative positions.
        QWindow* window = W->window()->windowHandle();
        const QPoint p = W->mapTo(W->window(), At);
        QTest::mouseClick(window, Qt::RightButton, {}, p);
        QMenu* shown = nullptr;
        // Polls for up to 3 s for any popup to become the active one. It returns nullptr when none
        // appears, which is why every caller asserts on the result.
        waitUntil([&] { return (shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000);
        return shown;
    }
    void setStyle(const char* Button)
    {
        // Presses the style button on the bar's ThumbViewBar toolbar, as a user would. The
        // processEvents afterwards lets the view switch before the caller reads view() or cell().
        auto* toolbar = qobject_cast<QToolBar*>(bar()->Control("ThumbViewBar"));
        click(toolbar->widgetForAction(bar()->Action(Button)));
        QCoreApplication::processEvents();
    }
    bool thumbnailsMade()
    {
        // Ready once every row with a picture extension has a thumbnail. Rows of other types are
        // never waited for, and an empty model counts as ready at once. After 20 s this gives
        // false, so callers assert on it.
        return waitUntil([&] {
            for (int r = 0; r < model()->rowCount(); ++r)
                if (TThumbFeeder::IsPictureExtension(model()->Item(r).Entry.Extension) && model()->Item(r).Thumbnail.isNull())
                    return false;
            return true;
        }, 20000);
    }
    QImage listShot() const
    {
        // Pending repaints are run first, so the grab shows the latest look and not the previous
        // frame.
        QCoreApplication::processEvents();
        return view()->viewport()->grab().toImage();
    }
    // The rectangle is in viewport coordinates, the same ones as listShot(), so it can index the
    // shot's pixels directly.
    QRect cell(int Row) const { return view()->visualRect(model()->index(Row, 0)); }
    // The folder pane with its tree, as the toolbar's Folders button shows it.
    void showFolders()
    {
        // The button is clicked only while the pane is hidden, so a pane that is already shown is
        // left as it is.
        if (!main->FolderBrowser()->Explorer()->isVisible())
            click(toolButton("tbarMain", "btnShowFolders"));
        ASSERT_TRUE(waitUntil([&] { return main->FolderBrowser()->Explorer()->isVisible(); }, 3000));
        // The tree can be visible before it holds a node for the listed folder. Callers need
        // IndexOf(folder) to be valid, so the helper waits up to 5 s for it.
        const QString folder = model()->Folder();
        ASSERT_TRUE(waitUntil([&] { return main->FolderBrowser()->Explorer()->IndexOf(folder).isValid(); }, 5000));
    }
    // The thumbnails page of the preferences, changed by Act and closed with OK.
    void thumbPreferences(const QString& Item, const std::function<void()>& Act)
    {
        // inPreferences opens the dialog through the given menu item. The second function runs
        // while the dialog shows: Act makes its changes, then OK (Button1) closes the dialog, so
        // the changes are both applied and stored.
        inPreferences([&] { shell()->Action(Item)->trigger(); }, [&] {
            Act();
            click(frmOptions->findChild<QPushButton*>("Button1"));
        });
    }
    void seedCentralCache(const QString& Central, int Compression)
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(kThumbnails, true));
        // Storage 1 puts the cache files in the Central folder. The planted-link test writes 0
        // instead, which puts kFolderCacheName inside the picture folder itself.
        reg.writeInteger("Storage", 1);
        reg.writeString("Folder", Central);
        // Saving and loading are both switched on, so start() writes cache files and lists them in
        // CacheList.txt.
        reg.writeBool("SaveToDisk", true);
        reg.writeBool("LoadFromDisk", true);
        // Compression takes the slider's range. The compression test seeds 0 and then 100 and
        // checks that the barCompression slider shows the same value.
        reg.writeInteger("Compression", Compression);
    }
    QStringList cacheList(const QString& Central) const
    {
        // CacheList.txt has one "folder=file" line for each cached folder, as the seeded
        // "/elsewhere=other.pvtc" line shows. Empty parts are dropped, so the trailing newline
        // adds no entry.
        return QString::fromUtf8(readAll(Central + "/CacheList.txt")).split('\n', Qt::SkipEmptyParts);
    }
};

// Makes a picture with a transparent left half and an opaque red right half.
QImage halfTransparent(int w, int h)
{
    // ARGB32 is used so the left half can hold real transparency; an RGB format would have no
    // alpha channel.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The red part starts at w / 2 and is w - w / 2 wide, so an odd width still reaches the last
    // column. For w = 200, columns 100 to 199 are red.
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::red);
    return img;
}

// For each column item, one menu choice flips four things together: the menu tick, the preferences
// box, the detail view's column and the stored registry value.
TEST_F(ThumbRoad, ColumnItemsShowTheirColumnsTickTheirBoxesAndAreKept)
{
    picture("a.jpg", quarters(40, 30));
    start({pictures});
    struct Case {
        const char* item;
        const char* box;
        int column;          // -1: no column of its own (Properties stays)
        const char* value;   // in the registry's Explorer key
    } cases[] = {
        {"mnuFileSize", "cbSize", TThumbModel::colSize, "Size"},
        {"mnuImageProperties", "cbImageProps", -1, "ImageProp"},
        {"mnuFileType", "cbFileType", TThumbModel::colType, "FileType"},
        {"mnuModifyDate", "cbModifyDate", TThumbModel::colModified, "ModDate"},
        {"mnuAccessDate", "cbAccessDate", TThumbModel::colAccessed, "AccessDate"},
        {"mnuCreateDate", "cbCreateDate", TThumbModel::colCreated, "CreateDate"},
        {"mnuAttributes", "cbAttributes", TThumbModel::colAttributes, "Attributes"},
        {"mnuPath", "cbPath", TThumbModel::colPath, "Path"},
        {"mnuDOSPath", "cbDosName", TThumbModel::colDosName, "DOSName"},
    };
    // Columns are hidden on the detail view even while another style shows, so this view is
    // checked directly.
    QTreeView* details = list()->DetailView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Every expectation is relative to the tick found before the choice, so the loop does not
        // depend on which columns are shown at first.
        const bool before = shell()->ItemChecked(c.item);
        ASSERT_TRUE(choose("mnuColumns", c.item));
        EXPECT_EQ(shell()->ItemChecked(c.item), !before);
        EXPECT_EQ(frmOptions->isChecked(c.box), !before);
        if (c.column >= 0)
            EXPECT_EQ(details->isColumnHidden(c.column), before);
        // Properties is never hidden, since the image-properties item owns no column of its own.
        EXPECT_FALSE(details->isColumnHidden(TThumbModel::colProperties));
        // The registry holds the choice as an unsigned 1 or 0.
        EXPECT_EQ(stored(kExplorer, c.value), QVariant(uint(!before)));
    }
    // Kept over a restart: the item, the box and the column.
    stop();
    start({pictures});
    // Each item was flipped exactly once above. These expectations therefore mean that File Size
    // started ticked and Modify Date unticked, and that both flips outlived the restart.
    EXPECT_FALSE(shell()->ItemChecked("mnuFileSize"));
    EXPECT_TRUE(shell()->ItemChecked("mnuModifyDate"));
    EXPECT_TRUE(list()->DetailView()->isColumnHidden(TThumbModel::colSize));
    EXPECT_FALSE(list()->DetailView()->isColumnHidden(TThumbModel::colModified));
}

// The record holds the preferences: a box in the dialog writes through to it and the list follows at
// once, Cancel brings back what is stored (record, box and column), and the list reads the record,
// not the dialog's box.
TEST_F(ThumbRoad, CancelBringsBackTheStoredColumnsAndTheListFollowsTheRecord)
{
    picture("a.jpg", quarters(40, 30));
    start({pictures});
    ASSERT_TRUE(choose("mnuColumns", "mnuPath"));   // a choice the program saves at once
    // The stored value of 1 is what Cancel must bring back.
    ASSERT_EQ(stored(kExplorer, "Size"), QVariant(1u));
    QTreeView* details = list()->DetailView();
    inPreferences([&] { shell()->Action("mnuBrowserOpt")->trigger(); }, [&] {
        // A click on a box inside the open dialog writes through at once: the record goes false
        // and the column hides before any OK or Cancel.
        frmOptions->findChild<QCheckBox*>("cbSize")->click();
        EXPECT_FALSE(PivoraOptions.Size);
        EXPECT_TRUE(details->isColumnHidden(TThumbModel::colSize));
    });
    // The second function ends without pressing OK. Once the dialog has closed, the record, the
    // box, the column and the stored value are all back on.
    EXPECT_FALSE(frmOptions->isVisible());
    EXPECT_TRUE(PivoraOptions.Size);
    EXPECT_TRUE(frmOptions->isChecked("cbSize"));
    EXPECT_FALSE(details->isColumnHidden(TThumbModel::colSize));
    EXPECT_EQ(stored(kExplorer, "Size"), QVariant(1u));

    PivoraOptions.Size = false;   // as another window changes it
    // The rebuild reads PivoraOptions and not the dialog's box, which still shows ticked. That is
    // why the column hides here.
    main->Settings()->rebuildThumbColumns();
    EXPECT_TRUE(details->isColumnHidden(TThumbModel::colSize));
}

TEST_F(ThumbRoad, FileSizeFormatFollowsTheChosenItem)
{
    // The 5000 padding bytes make the file several KB long, so the rounding of each format shows
    // in the text.
    const QString big = write(pictures, "big.jpg", makeJpeg(quarters(40, 30)) + QByteArray(5000, 'x'));
    start({pictures});
    // The size is read after the write, from the file on disk.
    const qint64 bytes = QFileInfo(big).size();
    // stat gives st_blocks, the count of 512-byte blocks the file takes on disk. That is what the
    // disk-usage format reports, rounded up to whole KB.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(big).constData(), &st), 0);
    const auto sizeText = [&] { return model()->data(model()->index(0, TThumbModel::colSize), Qt::DisplayRole).toString(); };
    // The default is Explorer's format, which rounds up: 5300 bytes gives (5300 + 1023) / 1024 =
    // 6, shown as "6 KB".
    EXPECT_EQ(sizeText(), FormatThousands((bytes + 1023) / 1024) + " KB");
    struct Case {
        const char* item;
        int format;
        QString text;
    } cases[] = {{"mnuActual", 1, FormatThousands(bytes)},
                 {"mnuDiskUsage", 2, FormatThousands((qint64(st.st_blocks) * 512 + 1023) / 1024) + " KB"},
                 {"mnuDiskUsage", 2, FormatThousands((qint64(st.st_blocks) * 512 + 1023) / 1024) + " KB"},   // again: nothing changes
                 {"mnuExplorer", 0, FormatThousands((bytes + 1023) / 1024) + " KB"}};
    // Each choice must tick its item, change the size text, move the dialog's RadioGroup2 to the
    // same index, and store that index as FileSizeFormat.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(choose("mnuFileSizeFormat", c.item));
        EXPECT_TRUE(shell()->ItemChecked(c.item));
        EXPECT_EQ(sizeText(), c.text);
        EXPECT_EQ(frmOptions->itemIndex("RadioGroup2"), c.format);
        EXPECT_EQ(stored(kExplorer, "FileSizeFormat"), QVariant(uint(c.format)));
    }
}

TEST_F(ThumbRoad, SelectAllAndDeSelectAllFromTheFileMenu)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.png"})
        picture(name, quarters(40, 30));
    start({pictures});
    ASSERT_TRUE(choose("File1", "mnuSelectAll"));
    // Rows come back in list order. Panel 4 holds the text that counts the selection.
    EXPECT_EQ(list()->SelectedRows(), QList<int>({0, 1, 2}));
    EXPECT_EQ(panel(4), "3 files selected");
    for (int r = 0; r < 3; ++r)   // the view's own marks agree
        EXPECT_TRUE(view()->selectionModel()->isSelected(model()->index(r, 0)));
    ASSERT_TRUE(choose("File1", "mnuDeSelectAll"));
    EXPECT_TRUE(list()->SelectedRows().isEmpty());
    EXPECT_EQ(panel(4), "0 files selected");
    // With the list's focus, Ctrl+A selects every file too.
    view()->setFocus();
    // Ctrl+A reaches the list only while it has the focus, so the focus is set first.
    QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list()->SelectedRows().size(), 3);
}

TEST_F(ThumbRoad, ClearAllEmptiesTheCentralCacheAndNothingComesBackUnlisted)
{
    // The central cache folder lives in the sandbox and is made before the program starts, since
    // the seeded list and files are written into it.
    const QString central = sandbox.path("central");
    QDir().mkpath(central);
    // Another folder's cache, listed, and a file the list does not name, which stays.
    write(central, "other.pvtc", "cache of another folder");
    write(central, "CacheList.txt", "/elsewhere=other.pvtc\n");
    write(central, "keep.txt", "not a cache file");
    // Compression 60 is an arbitrary middle value; this test only checks which files exist and
    // which are listed.
    seedCentralCache(central, 60);
    picture("a.jpg", quarters(400, 300));
    picture("b.png", quarters(200, 100));
    start({pictures});
    ASSERT_TRUE(thumbnailsMade());
    // Two entries are expected: the seeded folder's own line and the new one for the pictures
    // folder.
    ASSERT_TRUE(waitUntil([&] { return cacheList(central).size() == 2; }, 10000)) << cacheList(central).join("|").toStdString();
    // Assumes the pictures folder's entry was added after the seeded one, and takes the file name
    // after the '='.
    const QString mine = central + "/" + cacheList(central).last().section('=', -1);
    // Waits until the cache file holds data, so that Clear All has a written file to remove.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(mine).size() > 0; }, 10000));

    // TBItem8 of the cache menu is the Clear All this test is named after. Afterwards every listed
    // file is gone, while keep.txt, which the list never named, remains.
    ASSERT_TRUE(choose("mnuCacheMenu", "TBItem8"));
    EXPECT_TRUE(cacheList(central).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(central + "/other.pvtc"));
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(central + "/keep.txt"));
    // Leaving the folder writes no cache back that the cleared list would not name.
    const QString other = sandbox.path("other");
    QDir().mkpath(other);
    // Changing folder through the explorer's path combo is what leaves the old folder, the moment
    // a cache could be written back.
    main->FolderBrowser()->ExplorerComboPathChange(other);
    ASSERT_TRUE(waitUntil([&] { return model()->Folder() == other && !model()->Filling(); }, 10000));
    // A short wait lets any write-back that follows the switch reach the disk before the folder is
    // checked.
    QTest::qWait(300);
    const QStringList listed = cacheList(central);
    // Any .pvtc file still in the folder must be named by some "=file" line of the list.
    for (const QString& f : QDir(central).entryList({"*.pvtc"}, QDir::Files))
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const QString& l) { return l.endsWith("=" + f); }))
            << f.toStdString();
    // "Clear this Folder" does nothing, so it is not offered as if it did.
    EXPECT_FALSE(shell()->Action("TBItem10")->isEnabled());
}

// "Save Cache to Disk" in the folders themselves, in a folder where someone planted a link under the
// cache file's name: the cache replaces the link, and the file it pointed at keeps every byte.
TEST_F(ThumbRoad, APlantedLinkAtTheFolderCacheNameNeverTakesTheCache)
{
    // The bytes are kept so that any change to the link's target can be detected afterwards.
    const QByteArray precious = "# the user's own start-up file\nalias ll='ls -l'\n";
    const QString victim = write(sandbox.path("home-files"), ".bashrc", precious);
    picture("a.jpg", quarters(400, 300));
    picture("b.png", quarters(200, 100));
    // With Storage 0 the cache sits in the picture folder itself under kFolderCacheName, which is
    // where the link is planted.
    const QString cacheFile = pictures + "/" + kFolderCacheName;
    // The link target is relative to the link's own folder, so it points up and across to the
    // .bashrc written above.
    ASSERT_TRUE(QFile::link("../home-files/.bashrc", cacheFile));
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey(kThumbnails, true));
    reg.writeInteger("Storage", 0);
    reg.writeBool("SaveToDisk", true);
    reg.writeBool("LoadFromDisk", true);
    start({pictures});
    ASSERT_TRUE(thumbnailsMade());
    // Done once the path is no longer a link and holds data, meaning a real cache file took the
    // link's place.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo(cacheFile).isSymLink() && QFileInfo(cacheFile).size() > 0; }, 10000));
    EXPECT_EQ(readAll(victim), precious);
    TThumbnailDiskCache saved;
    // The saved cache must load, and Count() must be 2, one for each picture.
    EXPECT_TRUE(saved.Load(cacheFile));
    EXPECT_EQ(saved.Count(), 2);
}

TEST_F(ThumbRoad, NamesAreEditedInPlaceAndNeverReplaceAnotherFile)
{
    // Every message box shown while this object lives is recorded, so refusals can be counted and
    // their text compared.
    DialogRecorder boxes;
    const QString a = picture("a.jpg", quarters(400, 300));
    const QString b = picture("b.jpg", quarters(200, 100));
    const QByteArray bBytes = readAll(b);
    start({pictures});
    ASSERT_EQ(selectedRow(), 0);
    // F2 on the selected file, then the new name.
    const auto editName = [&](int row, const QString& name) -> bool {
        // The row is clicked only when it is not already selected.
        if (selectedRow() != row)
            clickThumb(row);
        QTest::keyClick(view(), Qt::Key_F2);
        QLineEdit* editor = nullptr;
        // The in-place editor is a QLineEdit child of the viewport; up to 3 s is allowed for it to
        // show.
        if (!waitUntil([&] { return (editor = view()->viewport()->findChild<QLineEdit*>()) && editor->isVisible(); }, 3000))
            return false;
        editor->selectAll();
        // Backspace over the selected text empties the editor, so the empty-name case really
        // submits an empty name.
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, name);
        // Return commits the name. processEvents lets the rename, the re-sort and the status
        // update run.
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        return true;
    };
    ASSERT_TRUE(editName(0, "c.jpg"));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(pictures + "/c.jpg"));
    const int c = model()->FindThumbNode(pictures + "/c.jpg");
    ASSERT_GE(c, 0);
    EXPECT_EQ(selectedRow(), c);   // still the one chosen, at its new place (after b.jpg)
    // The list is sorted by name, so c.jpg now falls after b.jpg, at row 1.
    EXPECT_EQ(c, 1);
    // Panel 6 shows the full path of the current file, and it may lag behind the rename, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return panel(6) == pictures + "/c.jpg"; }, 5000));
    EXPECT_EQ(main->windowTitle(), "c.jpg -   Pivora Version " + version());
    // A rename that succeeds shows no message box.
    EXPECT_EQ(boxes.count(), 0);

    // The name of another file is refused, and nothing is replaced.
    struct Refused {
        QString name;
        QString reason;
    } refused[] = {{"c.jpg", "A file with this name already exists"},
                   {"../b.jpg", "It is not a valid file name"},
                   {"", "It is not a valid file name"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name.toStdString());
        boxes.clear();
        // b's row is looked up each time, since every attempt re-reads the list.
        ASSERT_TRUE(editName(model()->FindThumbNode(b), r.name));
        ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }, 3000));
        // Each refusal shows exactly one box that names the old file, the attempted name and the
        // reason.
        EXPECT_EQ(boxes.last().text, "Cannot rename b.jpg to " + r.name + ": " + r.reason + ".");
        EXPECT_EQ(readAll(b), bBytes);
        EXPECT_GE(model()->FindThumbNode(b), 0);
    }
    // c.jpg still holds a's bytes, so b.jpg was never written over it.
    EXPECT_NE(readAll(pictures + "/c.jpg"), bBytes);
    // The "../b.jpg" attempt must leave no file in the folder one level up.
    EXPECT_FALSE(QFileInfo::exists(sandbox.path("b.jpg")));
    // Exactly a's and b's files remain; nothing was added or lost.
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 2);
}

TEST_F(ThumbRoad, TheListsContextMenuOpensRenamesAndCopies)
{
    // Started commands are recorded instead of run, so the launched command lines can be compared.
    FakeLauncher launcher;
    sandbox.writeFile("usr-share/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nExec=viewer %f\n");
    // The jpeg type maps to viewer.desktop and folders to files.desktop, so the expected command
    // for each open is known.
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\nimage/jpeg=viewer.desktop\ninode/directory=files.desktop\n");
    sandbox.writeFile("usr-share/applications/files.desktop", "[Desktop Entry]\nType=Application\nExec=files %f\n");
    const QString a = picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(200, 100));
    start({pictures});

    // A right click on the second cell both selects that file and brings up the list's popup.
    QMenu* menu = rightClick(view()->viewport(), cell(1).center());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "popThumbs");
    EXPECT_EQ(selectedRow(), 1);   // the file clicked on is the one the menu is for
    QStringList items;
    for (QAction* act : menu->actions())
        if (!act->isSeparator())
            items << act->text();
    // Separators are left out, so only the visible item texts are compared, in order.
    EXPECT_EQ(items, QStringList({"Open", "Rename", "Copy", "Cut", "Delete", "Select All"}));
    clickItem(menu, "popThumbOpen");
    ASSERT_EQ(launcher.starts().size(), 1u);
    // The desktop entry's %f is replaced by the clicked file's path.
    EXPECT_EQ(launcher.starts()[0], QStringList({"viewer", pictures + "/b.jpg"}));

    menu = rightClick(view()->viewport(), cell(0).center());
    ASSERT_NE(menu, nullptr);
    clickItem(menu, "popThumbCopy");
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // A URI list is lines ended by "\r\n". The path is percent-encoded except for '/'.
    EXPECT_EQ(copied->data("text/uri-list"), "file://" + QUrl::toPercentEncoding(a, "/") + "\r\n");
    EXPECT_EQ(copied->urls(), QList<QUrl>({QUrl::fromLocalFile(a)}));

    menu = rightClick(view()->viewport(), cell(0).center());
    ASSERT_NE(menu, nullptr);
    clickItem(menu, "popThumbRename");
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = view()->viewport()->findChild<QLineEdit*>()) && editor->isVisible(); }, 3000));
    EXPECT_EQ(editor->text(), "a.jpg");
    // Escape drops the edit without renaming.
    QTest::keyClick(editor, Qt::Key_Escape);

    // The folder tree's menu: the folder in the desktop's file manager, or copied.
    showFolders();
    TFolderTree* tree = main->FolderBrowser()->Explorer();
    ASSERT_TRUE(tree->isVisible());
    const QModelIndex folder = tree->IndexOf(pictures);
    ASSERT_TRUE(folder.isValid());
    // The folder is scrolled into view first, so that its visualRect lies inside the viewport that
    // gets the click.
    tree->scrollTo(folder);
    menu = rightClick(tree->viewport(), tree->visualRect(folder).center());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "popExplorer");
    clickItem(menu, "popExplorerOpen");
    ASSERT_EQ(launcher.starts().size(), 2u);
    // The folder opens with the file manager's desktop entry, given the folder path.
    EXPECT_EQ(launcher.starts()[1], QStringList({"files", pictures}));
    menu = rightClick(tree->viewport(), tree->visualRect(folder).center());
    ASSERT_NE(menu, nullptr);
    clickItem(menu, "popExplorerCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>({QUrl::fromLocalFile(pictures)}));
}

TEST_F(ThumbRoad, FilesAndFoldersDragOutAsAUriList)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(200, 100));
    // A name that is not valid UTF-8 arrives as its bytes.
    const QByteArray odd = QFile::encodeName(pictures) + "/odd-\xff.jpg";
    {
        // Written through stdio with the raw bytes, so the name reaches the disk exactly as given.
        FILE* f = std::fopen(odd.constData(), "wb");
        ASSERT_NE(f, nullptr);
        const QByteArray jpeg = makeJpeg(quarters(20, 20));
        std::fwrite(jpeg.constData(), 1, std::size_t(jpeg.size()), f);
        std::fclose(f);
    }
    start({pictures});
    // Three rows: a.jpg, b.jpg and the odd-named file.
    ASSERT_EQ(model()->rowCount(), 3);

    // Presses, drags a little and records what the drag carries, then lets it go.
    const auto drag = [&](QAbstractItemView* v, const QPoint& at) {
        QByteArray uris;
        Qt::DropActions actions;
        // The timer fires inside the drag's own event loop. It reads what the QDrag carries and
        // then cancels it, letting the lambda go on. uris and actions are captured by reference;
        // they outlive the timer because the wait below lasts longer.
        QTimer::singleShot(500, [&] {
            if (auto* d = v->findChild<QDrag*>()) {
                uris = d->mimeData()->data("text/uri-list");
                actions = d->supportedActions();
            }
            QDrag::cancel();
        });
        // As the window system delivers them, so the moves carry the pressed button.
        QWindow* window = main->windowHandle();
        const auto inWindow = [&](const QPoint& p) { return v->viewport()->mapTo(main, p); };
        // Press and moves go through the window, so each move carries the pressed button, as the
        // existing comment says. The second move is large enough to count as the start of a drag.
        QTest::mousePress(window, Qt::LeftButton, {}, inWindow(at));
        QTest::mouseMove(window, inWindow(at + QPoint(4, 4)));
        QTest::mouseMove(window, inWindow(at + QPoint(40, 30)));
        // 700 ms is longer than the 500 ms timer, so the snapshot and the cancel happen before the
        // release.
        QTest::qWait(700);
        QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(at + QPoint(40, 30)));
        // If no drag started, both values come back empty, and the comparisons fail.
        return std::make_pair(uris, actions);
    };
    // Two files selected: both go, in list order.
    clickThumb(0);
    // The Ctrl click adds b.jpg to a.jpg's selection instead of replacing it.
    clickThumb(1, Qt::ControlModifier);
    auto [uris, actions] = drag(view(), cell(1).center());
    EXPECT_EQ(uris, "file://" + QUrl::toPercentEncoding(pictures + "/a.jpg", "/") + "\r\nfile://"
                        + QUrl::toPercentEncoding(pictures + "/b.jpg", "/") + "\r\n");
    EXPECT_TRUE(actions & Qt::CopyAction);
    // decodeFileName turns the raw bytes into the name the model uses for that file.
    const int oddRow = model()->FindThumbNode(plat::decodeFileName(odd));
    ASSERT_GE(oddRow, 0);
    clickThumb(oddRow);
    std::tie(uris, actions) = drag(view(), cell(oddRow).center());
    // Percent-encoding the raw bytes keeps the 0xff byte as %FF, not as an encoded replacement
    // character.
    EXPECT_EQ(uris, "file://" + odd.toPercentEncoding("/") + "\r\n");
    EXPECT_TRUE(uris.contains("%FF"));
    // The same from the detail table.
    setStyle("btnThumbList");
    std::tie(uris, actions) = drag(view(), cell(oddRow).center());
    EXPECT_EQ(uris, "file://" + odd.toPercentEncoding("/") + "\r\n");

    // A folder of the folder tree.
    showFolders();
    TFolderTree* tree = main->FolderBrowser()->Explorer();
    const QModelIndex folder = tree->IndexOf(pictures);
    ASSERT_TRUE(folder.isValid());
    tree->scrollTo(folder);
    // The tree's drag carries the folder's own path as a single URI.
    std::tie(uris, actions) = drag(tree, tree->visualRect(folder).center());
    EXPECT_EQ(uris, "file://" + QUrl::toPercentEncoding(pictures, "/") + "\r\n");
    stop();
    ::unlink(odd.constData());   // the sandbox's clean-up goes by names as text
}

TEST_F(ThumbRoad, AHeaderClickSortsEveryStyleAndTheGlyphFollows)
{
    // The padding fixes the size order: the jpeg is smallest, the gif has 9000 extra bytes and the
    // png 30000, so sorting by size gives small, middle, large.
    write(pictures, "small.jpg", makeJpeg(quarters(40, 30)));
    write(pictures, "large.png", makePng(quarters(40, 30)) + QByteArray(30000, 0));
    write(pictures, "middle.gif", makeGif(40, 30, {{makeIndexedImage(40, 30, 4), QPoint(0, 0), 10}}) + QByteArray(9000, 0));
    start({pictures});
    const auto names = [&] {
        QStringList n;
        for (int r = 0; r < model()->rowCount(); ++r)
            n << model()->Item(r).Entry.Name;
        return n;
    };
    // The default order goes by type, so gif, jpg, png.
    EXPECT_EQ(names(), QStringList({"middle.gif", "small.jpg", "large.png"}));   // by type
    setStyle("btnThumbList");
    QHeaderView* header = list()->DetailView()->header();
    const auto clickHeader = [&](int column) {
        // The header is clicked at the centre of the section, in the header viewport's
        // coordinates.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    ASSERT_FALSE(header->isSectionHidden(TThumbModel::colSize));
    clickHeader(TThumbModel::colSize);
    EXPECT_EQ(names(), QStringList({"small.jpg", "middle.gif", "large.png"}));
    EXPECT_EQ(header->sortIndicatorSection(), TThumbModel::colSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // A second click on the same section reverses the order and flips the indicator.
    clickHeader(TThumbModel::colSize);
    EXPECT_EQ(names(), QStringList({"large.png", "middle.gif", "small.jpg"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A new column starts ascending: by name, large < middle < small.
    clickHeader(TThumbModel::colName);
    EXPECT_EQ(names(), QStringList({"large.png", "middle.gif", "small.jpg"}));
    EXPECT_EQ(header->sortIndicatorSection(), TThumbModel::colName);
    // A second click on Name gives descending order: small, middle, large.
    clickHeader(TThumbModel::colName);
    EXPECT_EQ(names(), QStringList({"small.jpg", "middle.gif", "large.png"}));

    // The thumbnails follow the order, and stepping goes by it.
    setStyle("btnThumbView");
    EXPECT_LT(cell(0).left(), cell(1).left());
    clickThumb(0);
    EXPECT_EQ(panel(6), pictures + "/small.jpg");
    // The Down key steps to the next file in the sorted order. Panel 0 then reads "2 of 3 files".
    QTest::keyClick(view(), Qt::Key_Down);
    EXPECT_EQ(panel(6), pictures + "/middle.gif");
    EXPECT_EQ(panel(0), "2 of 3 files");
    // A new file goes to its place in the order.
    write(pictures, "new.bmp", QByteArray());
    ASSERT_TRUE(waitUntil([&] { return model()->rowCount() == 4; }, 5000));
    EXPECT_EQ(names(), QStringList({"small.jpg", "new.bmp", "middle.gif", "large.png"}));
    // The current file stays middle.gif, now at position 3 of 4.
    EXPECT_EQ(panel(6), pictures + "/middle.gif");
    EXPECT_EQ(panel(0), "3 of 4 files");
}

TEST_F(ThumbRoad, EachViewStyleDrawsItsOwnAtTheDefaultAndTheLargestSize)
{
    write(pictures, "bouncing.gif", makeGif(120, 90, {{makeIndexedImage(120, 90, 4), QPoint(0, 0), 10}}));
    // A flat red picture, so exact-red pixels in a cell show that its thumbnail was drawn.
    QImage red(200, 150, QImage::Format_RGB32);
    red.fill(Qt::red);
    picture("red.png", red);
    picture("p1.jpg", quarters(400, 300));
    start({pictures});
    const int redRow = model()->FindThumbNode(pictures + "/red.png");
    ASSERT_GE(redRow, 0);
    // The type icon is looked up from the desktop's icon theme by the png type's generic icon
    // name, and the list's decoration is compared with it.
    const QIcon pictureIcon = QIcon::fromTheme(QMimeDatabase().mimeTypeForFile("x.png", QMimeDatabase::MatchExtension).genericIconName());
    ASSERT_FALSE(pictureIcon.isNull()) << "the desktop's icon theme has no picture icon";

    // The bar docks at the display area's edge, right of the folder pane.
    showFolders();
    QWidget* pane = main->FolderBrowser()->Explorer();
    ASSERT_TRUE(pane->isVisible());
    // The bar's left edge lies at or right of the folder pane's right edge.
    EXPECT_GE(bar()->mapTo(main, QPoint(0, 0)).x(), pane->mapTo(main, QPoint(pane->width(), 0)).x());
    EXPECT_EQ(bar()->CurrentArea(), Qt::BottomDockWidgetArea);

    // Counts pixels exactly equal to pure red, so anti-aliased edges and other colours are not
    // counted.
    const auto reds = [&](const QImage& img, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += QColor(img.pixel(x, y)) == QColor(Qt::red);
        return n;
    };
    struct Style {
        const char* button;
        const char* name;
        bool thumbnail;   // draws the picture; the others the type's icon
        int iconBeside;   // the icon's room beside the name
    } styles[] = {{"btnThumbView", "thumbnails", true, 0}, {"btnThumbIcon", "icons", false, 0},
                  {"btnThumbSmIcon", "list", false, 16}, {"btnThumbList", "details", false, 16}};
    // 85 is the default size, so only the 150 round changes the preferences first.
    for (const int size : {85, 150}) {
        if (size != 85) {
            thumbPreferences("TBItem56", [&] {
                frmOptions->findChild<QSlider*>("ThumbSizeWidthBar")->setValue(size);
                frmOptions->findChild<QSlider*>("ThumbSizeHeightBar")->setValue(size);
            });
            ASSERT_EQ(list()->ThumbnailSize(), QSize(size, size));
        }
        for (const Style& s : styles) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(size));
            setStyle(s.button);
            ASSERT_TRUE(thumbnailsMade());
            QTest::qWait(100);
            saveShot(bar()->grab().toImage(), QString("thumbs-%1-%2").arg(s.name).arg(size));
            // The files in list order: along the row, then down (the list style runs down, then on).
            for (int r = 1; r < model()->rowCount(); ++r) {
                const QRect a = cell(r - 1), b = cell(r);
                // The list style fills down a column before it moves right; the other styles fill
                // along a row before they move down.
                const bool next = std::string(s.name) == "list"
                                      ? (b.left() == a.left() ? b.top() > a.top() : b.left() > a.left())
                                      : (b.top() == a.top() ? b.left() > a.left() : b.top() > a.top());
                EXPECT_TRUE(next) << "row " << r;
            }
            // No file's cell is cut by the bar: each is whole on screen or scrolled out of it, and
            // the first row shows.
            const QRect shown = view()->viewport()->visibleRegion().boundingRect();
            EXPECT_TRUE(shown.contains(cell(0)));
            for (int r = 0; r < model()->rowCount(); ++r)
                EXPECT_TRUE(shown.contains(cell(r)) || !shown.intersects(cell(r)))
                    << r << ": " << cell(r).height() << " in " << shown.height();
            // The red file is scrolled into view, so its cell in the shot is on screen.
            view()->scrollTo(model()->index(redRow, 0));
            QTest::qWait(50);
            const QImage shot = listShot();
            // In every style the decoration role is the type's icon from the theme; the picture
            // itself shows only in the thumbnail style's cell.
            EXPECT_EQ(model()->data(model()->index(redRow, 0), Qt::DecorationRole).value<QIcon>().pixmap(32).toImage(),
                      pictureIcon.pixmap(32).toImage());
            if (s.thumbnail) {
                // More than a third of the cell's square must be pure red: at size 85 that is more
                // than 7225 / 3 = 2408 pixels.
                EXPECT_GT(reds(shot, cell(redRow)), size * size / 3);
                QStyleOptionViewItem o;
                o.initFrom(view());
                o.rect = cell(model()->FindThumbNode(pictures + "/bouncing.gif"));
                // The name the delegate would paint for the gif is the whole name, not shortened.
                EXPECT_EQ(list()->ActiveDelegate()->NameText(o, model()->index(model()->FindThumbNode(pictures + "/bouncing.gif"), 0)),
                          "bouncing.gif");
            } else {
                EXPECT_EQ(reds(shot, cell(redRow)), 0) << "the type's icon, not the picture";
                // The cell must hold no red but more than two colours, so some icon was drawn
                // instead of the picture.
                EXPECT_GT(coloursInside(shot, cell(redRow)), 2);
                // Room for each whole name.
                for (int r = 0; r < model()->rowCount(); ++r)
                    EXPECT_GE(cell(r).width(), view()->fontMetrics().horizontalAdvance(model()->Item(r).Entry.Name) + s.iconBeside)
                        << model()->Item(r).Entry.Name.toStdString();
            }
        }
    }
}

TEST_F(ThumbRoad, DocumentsShowTheirTypesIconFromTheIconTheme)
{
    picture("a.jpg", quarters(400, 300));
    makePdf(pictures + "/b.pdf", Qt::darkCyan);
    write(pictures, "c.doc", "not read");
    write(pictures, "d.xls", "not read");
    start({pictures});
    // These items add their document types to the list; they are triggered only when the bar
    // offers them.
    for (const char* item : {"mnuPDF", "mnuDOC", "mnuXLS"})
        if (bar()->Action(item)->isVisible())
            bar()->Action(item)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !model()->Filling() && model()->rowCount() >= 2; }, 10000));
    ASSERT_TRUE(thumbnailsMade());
    QTest::qWait(100);
    const QImage shot = listShot();
    saveShot(bar()->grab().toImage(), "thumbs-documents");
    QMimeDatabase db;
    for (const char* name : {"b.pdf", "c.doc", "d.xls"}) {
        const int row = model()->FindThumbNode(pictures + "/" + name);
        if (row < 0)
            continue;   // not offered without LibreOffice
        SCOPED_TRACE(name);
        const QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        // The type's own icon name is tried first, with its generic icon as the fallback.
        QIcon themed = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        ASSERT_FALSE(themed.isNull());
        EXPECT_EQ(model()->FileIcon(row).pixmap(32).toImage(), themed.pixmap(32).toImage());
        // The icon is on screen in the file's cell, where a name alone left the box empty.
        const QRect box = TThumbDelegate::BoxRect(cell(row), list()->Look());
        // The box is inset 3 pixels on every side so its frame is not counted; more than three
        // colours there shows that an icon was drawn.
        EXPECT_GT(coloursInside(shot, box.adjusted(3, 3, -3, -3)), 3);
    }
}

TEST_F(ThumbRoad, ThumbnailOptionsChangeTheCells)
{
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    ASSERT_TRUE(thumbnailsMade());
    const auto shotOf = [&] {
        QTest::qWait(50);
        return listShot();
    };
    const auto box = [&] { return TThumbDelegate::BoxRect(cell(0), list()->Look()); };
    const QImage plain = shotOf();
    // The cell height with details on, the starting state, since turning details off makes the
    // cell shorter.
    const int height = cell(0).height();

    // Details: a line under the name, and a taller cell.
    thumbPreferences("TBItem56", [] { frmOptions->setChecked("cbThumbDetails", false); });
    EXPECT_LT(cell(0).height(), height);
    thumbPreferences("TBItem56", [] { frmOptions->setChecked("cbThumbDetails", true); });
    EXPECT_EQ(cell(0).height(), height);
    // The band covers the bottom 12 pixels of the cell, where the details line is drawn; more than
    // one colour there means text shows.
    const QRect detailsBand(cell(0).left(), cell(0).bottom() - 12, cell(0).width(), 12);
    EXPECT_GT(coloursInside(shotOf(), detailsBand), 1);
    EXPECT_EQ(stored(kThumbnails, "Details"), QVariant(1u));

    // The small icon in the thumbnail's corner.
    thumbPreferences("TBItem56", [] { frmOptions->setChecked("cbShowsmallIcon", false); });
    const QImage noIcon = shotOf();
    // A 16 by 16 square inset 2 pixels into the box's bottom-left corner, where the small icon
    // sits.
    const QRect corner(box().left() + 2, box().bottom() - 18, 16, 16);
    // The shot from before was taken with the icon shown; with it off, more than 20 pixels of the
    // corner must change.
    EXPECT_GT(differing(plain, noIcon, corner), 20);
    EXPECT_EQ(stored(kThumbnails, "SmallIcon"), QVariant(0u));

    // Each border style draws its own frame around the thumbnail.
    QList<QImage> frames;
    for (int border = 0; border < 8; ++border) {
        thumbPreferences("TBItem56", [&] {
            auto* combo = frmOptions->findChild<QComboBox*>("cmbBorder");
            combo->setCurrentIndex(border);
            // setCurrentIndex does not emit activated, the signal a user's pick sends, so the test
            // emits it by hand.
            emit combo->activated(border);
        });
        ASSERT_EQ(list()->Look().Border, border);
        const QImage shot = shotOf();
        const QRect b = TThumbDelegate::BoxRect(cell(0), list()->Look());
        // Only the 2-pixel strip down the box's left edge is kept, since that strip shows the
        // border's style.
        frames << shot.copy(QRect(b.left(), b.top(), 2, b.height()));
        EXPECT_EQ(stored(kThumbnails, "Border"), QVariant(uint(border)));
    }
    // All eight strips are compared pairwise, 28 pairs, and no two may be equal.
    for (int i = 0; i < frames.size(); ++i)
        for (int j = i + 1; j < frames.size(); ++j)
            EXPECT_NE(frames[i], frames[j]) << "borders " << i << " and " << j;
}

TEST_F(ThumbRoad, HotTrackingLightsTheFileUnderTheMouse)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(400, 300));
    start({pictures});
    ASSERT_TRUE(thumbnailsMade());
    const auto hovered = [&](bool on) {
        thumbPreferences("mnuBrowserOpt", [&] { frmOptions->setChecked("cbHotTrack", on); });
        EXPECT_EQ(stored(kExplorer, "HotTrack"), QVariant(uint(on)));
        // The pointer moves first to the viewport's bottom-right corner, away from both cells, to
        // grab the unlit look.
        QTest::mouseMove(view()->viewport(), QPoint(view()->viewport()->width() - 2, view()->viewport()->height() - 2));
        QTest::qWait(50);
        const QImage away = listShot();
        QTest::mouseMove(view()->viewport(), cell(1).center());
        QTest::qWait(50);
        // The count of pixels in the second cell that changed once the pointer moved onto it.
        return differing(away, listShot(), cell(1));
    };
    EXPECT_EQ(hovered(false), 0);
    EXPECT_GT(hovered(true), 100);
}

TEST_F(ThumbRoad, GridLinesAndHintAnimationFollowThePreferences)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(400, 300));
    start({pictures});
    setStyle("btnThumbList");
    // A line along the second file's row (across every column) and one down its name cell's right
    // edge: each one colour of its own, apart from what is beside it.
    const auto gridPixels = [&] {
        QTest::qWait(50);
        const QImage shot = listShot();
        const QRect r = cell(1);
        const int width = view()->viewport()->width();
        bool horizontal = true, vertical = true;
        for (int x = 0; x < width; ++x)
            horizontal = horizontal && shot.pixel(x, r.bottom()) == shot.pixel(0, r.bottom());
        horizontal = horizontal && shot.pixel(2, r.bottom()) != shot.pixel(2, r.bottom() - 1);
        for (int y = r.top(); y < r.bottom(); ++y)
            vertical = vertical && shot.pixel(r.right(), y) == shot.pixel(r.right(), r.top());
        vertical = vertical && shot.pixel(r.right(), r.top() + 1) != shot.pixel(r.right() - 1, r.top() + 1);
        return std::make_pair(horizontal, vertical);
    };
    // Both grid lines are off by default.
    EXPECT_EQ(gridPixels(), std::make_pair(false, false));
    thumbPreferences("mnuBrowserOpt", [] {
        frmOptions->setChecked("cbHorz", true);
        frmOptions->setChecked("cbVert", true);
    });
    EXPECT_EQ(gridPixels(), std::make_pair(true, true));
    thumbPreferences("mnuBrowserOpt", [] { frmOptions->setChecked("cbVert", false); });
    EXPECT_EQ(gridPixels(), std::make_pair(true, false));

    struct Case {
        int item;
        bool animate, fade;
    } cases[] = {{1, true, true}, {2, true, false}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        thumbPreferences("mnuBrowserOpt", [&] { frmOptions->findChild<RadioGroup*>("RadioGroup6")->setItemIndex(c.item); });
        // The preference is applied to the application-wide tooltip effects.
        EXPECT_EQ(QApplication::isEffectEnabled(Qt::UI_AnimateTooltip), c.animate);
        EXPECT_EQ(QApplication::isEffectEnabled(Qt::UI_FadeTooltip), c.fade);
        EXPECT_EQ(stored(kExplorer, "Hints"), QVariant(uint(c.item)));
    }
}

TEST_F(ThumbRoad, CompressionPacksTheCacheAndTheBackgroundIsTheListsColour)
{
    const QString central = sandbox.path("central");
    QDir().mkpath(central);
    QImage noisy(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x)
            noisy.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    picture("noisy.png", noisy);
    picture("half.png", halfTransparent(200, 100));
    qint64 sizes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The folder is emptied and made again each round, so the list holds only this start's
        // entry.
        QDir(central).removeRecursively();
        QDir().mkpath(central);
        // Round 0 stores with compression 0, round 1 with 100.
        seedCentralCache(central, i == 0 ? 0 : 100);
        start({pictures});
        ASSERT_TRUE(thumbnailsMade());
        ASSERT_TRUE(waitUntil([&] { return cacheList(central).size() == 1; }, 10000));
        const QString file = central + "/" + cacheList(central).first().section('=', -1);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(file).size() > 0; }, 10000));
        sizes[i] = QFileInfo(file).size();
        // The dialog's slider shows the seeded value after the start.
        EXPECT_EQ(frmOptions->findChild<QSlider*>("barCompression")->value(), i == 0 ? 0 : 100);

        // Where the picture is transparent, its thumbnail shows the list's own colour.
        const int half = model()->FindThumbNode(pictures + "/half.png");
        const QImage thumb = model()->Item(half).Thumbnail;
        ASSERT_FALSE(thumb.isNull());
        const QColor base = view()->palette().color(QPalette::Base);
        // x = 2 lies in the transparent half, so it must show the view's Base colour; near the
        // right edge the thumbnail stays red.
        EXPECT_EQ(QColor(thumb.pixel(2, thumb.height() / 2)), base);
        EXPECT_EQ(QColor(thumb.pixel(thumb.width() - 2, thumb.height() / 2)), QColor(Qt::red));
        const QImage shot = listShot();
        const QRect b = TThumbDelegate::BoxRect(cell(half), list()->Look());
        // A quarter of the thumbnail's width left of the box centre lands in the transparent half
        // as drawn on screen.
        EXPECT_EQ(QColor(shot.pixel(b.center().x() - thumb.width() / 4, b.center().y())), base);
        // The program is stopped at the end of each round, so the next start() begins fresh with
        // the new compression.
        stop();
    }
    // The file stored with compression 0 must be more than one and a half times the size of the
    // one stored with 100.
    EXPECT_GT(sizes[0], sizes[1] * 3 / 2) << sizes[0] << " stored, " << sizes[1] << " packed";
}

} // namespace
