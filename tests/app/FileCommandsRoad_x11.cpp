// Deleting and renaming files from the main window as a user does: the toolbar, the File and View
// menus and the keys, with the desktop's trash in the sandbox.
#include "tests/app/MainRoad.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/FolderTree.h"
#include "platform/fs/FileName.h"
#include "platform/shell/Trash.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace mainroad;

namespace {

// Main-window tests for deleting and renaming files. The trash function is saved in SetUp and
// restored in TearDown, so a test that replaces it cannot leak the change into later tests.
class FileCommandsRoad : public MainRoad {
protected:
    void SetUp() override
    {
        MainRoad::SetUp();
        savedTrash = TFileCommands::Trash();
    }
    void TearDown() override
    {
        TFileCommands::Trash() = savedTrash;
        MainRoad::TearDown();
    }
    // The sandbox's trash folder: moved files go to files/ and their .trashinfo records go to
    // info/.
    QString trash(const QString& sub) const { return sandbox.path("data/Trash/" + sub); }
    // Names of everything in the trash, hidden files included, in QDir's default order.
    QStringList trashed() const { return QDir(trash("files")).entryList(QDir::Files | QDir::Hidden); }
    // File names in model row order, so the tests can check which rows remain and in what order.
    QStringList listed() const
    {
        QStringList names;
        for (int r = 0; r < list()->Model()->rowCount(); ++r)
            names << QFileInfo(list()->Model()->FullPath(r)).fileName();
        return names;
    }
    // The first row is chosen with a plain click, which replaces the selection; the other rows are
    // added with Ctrl held.
    void selectRows(const QList<int>& rows)
    {
        clickThumb(rows.first());
        for (int r : rows.mid(1))
            clickThumb(r, Qt::ControlModifier);
    }
    void pressDelete()
    {
        // The Delete key goes to the focused widget, so the active view is focused first.
        QAbstractItemView* v = list()->ActiveView();
        v->setFocus();
        QTest::keyClick(v, Qt::Key_Delete);
    }
    // The trash function takes a path and an out-parameter for the reason, and returns whether the
    // move succeeded.
    std::function<bool(const QString&, QString*)> savedTrash;
};

} // namespace

TEST_F(FileCommandsRoad, DeleteAsksOnlyForSeveralFilesAndTakesThemToTheTrash)
{
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg", "j.jpg"})
        picture(n, quarters(80, 60));
    start({pictures});
    DialogRecorder dialogs;

    // One file: no question; the next file is selected and shown.
    clickThumb(1);
    // With a single file selected, no question is asked.
    click(toolButton("tbarMain", "btnDelete"));
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(trashed(), QStringList{"b.jpg"});
    QFile info(trash("info/b.jpg.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray infoText = info.readAll();
    // The .trashinfo file records the file's original absolute path.
    EXPECT_TRUE(infoText.contains("Path=" + QFile::encodeName(pictures) + "/b.jpg")) << infoText.toStdString();
    EXPECT_TRUE(infoText.contains("DeletionDate="));
    // b's row is taken by c, and c becomes the selection at the same row.
    EXPECT_EQ(listed().value(1), "c.jpg");
    EXPECT_EQ(selectedRow(), 1);

    // Three files: the question; No deletes nothing, Yes all three.
    selectRows({0, 1, 2});
    dialogs.answer(plat::ModalResult::No);
    click(toolButton("tbarMain", "btnDelete"));
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text, "Are you sure you wish to delete the selected files?");
    EXPECT_EQ(dialogs.last().caption, "  Pivora Version ");
    // The answer No trashes nothing; only b from before is there.
    EXPECT_EQ(trashed().size(), 1);
    dialogs.answer(plat::ModalResult::Yes);
    ASSERT_TRUE(choose("File1", "mnuDelete"));
    // The File menu's Delete, answered Yes, adds a, c and d to the earlier b.
    EXPECT_EQ(trashed(), (QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(listed(), (QStringList{"e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg", "j.jpg"}));

    // The Delete key with five selected and the list focused: no question.
    dialogs.clear();
    // Rows 0 to 4 are now e to i.
    selectRows({0, 1, 2, 3, 4});
    pressDelete();
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(listed(), QStringList{"j.jpg"});
    // Four files from before plus these five makes nine.
    EXPECT_EQ(trashed().size(), 9);
    // The last file: the viewer is emptied.
    clickThumb(0);
    pressDelete();
    EXPECT_TRUE(listed().isEmpty());
    // With no file left to show, the viewer holds no image.
    EXPECT_TRUE(dst()->image().isNull());
}

TEST_F(FileCommandsRoad, PermanentlyDeletesAndAFileThatCannotGoKeepsItsRowAndIsNamed)
{
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        picture(n, quarters(80, 60));
    start({pictures});
    DialogRecorder dialogs;

    // A file the trash refuses keeps its row and is named; it is never deleted instead.
    TFileCommands::Trash() = [](const QString& path, QString* reason) {
        *reason = "refused by the test";
        return !path.endsWith("b.jpg") && plat::moveToTrash(path, reason);
    };
    dialogs.answer(plat::ModalResult::Yes);
    selectRows({0, 1});
    click(toolButton("tbarMain", "btnDelete"));
    // Two boxes: the question (answered Yes) and then the list of failures.
    ASSERT_EQ(dialogs.count(), 2);
    EXPECT_EQ(dialogs.last().text, "These files could not be moved to the Trash:\n" + pictures + "/b.jpg (refused by the test)");
    // a went to the trash; b keeps its row and its file.
    EXPECT_EQ(listed(), (QStringList{"b.jpg", "c.jpg"}));
    EXPECT_TRUE(QFile::exists(pictures + "/b.jpg"));
    TFileCommands::Trash() = savedTrash;

    // "Permanently" from the View menu: stored, and a delete leaves nothing in the trash.
    ASSERT_TRUE(choose("mnuDeleteFiles", "mnuPermanently"));
    EXPECT_EQ(PivoraOptions.DeleteFiles, 1);
    // The choice is stored as an unsigned value under the Explorer preferences.
    EXPECT_EQ(stored("Software\\Pivora\\Preferences\\Explorer", "DeleteFiles"), QVariant(1u));
    const QStringList before = trashed();
    // Row 1 is now c.jpg.
    clickThumb(1);
    click(toolButton("tbarMain", "btnDelete"));
    EXPECT_FALSE(QFile::exists(pictures + "/c.jpg"));
    EXPECT_EQ(trashed(), before);
    // Choosing the checked item again changes nothing.
    ASSERT_TRUE(choose("mnuDeleteFiles", "mnuPermanently"));
    // The item stays checked after it is chosen a second time.
    EXPECT_TRUE(shell()->ItemChecked("mnuPermanently"));
    ASSERT_TRUE(choose("mnuDeleteFiles", "mnuToRecycleBin"));
    EXPECT_EQ(stored("Software\\Pivora\\Preferences\\Explorer", "DeleteFiles"), QVariant(0u));
}

TEST_F(FileCommandsRoad, F2AndTheToolbarRenameInPlaceAndAnExistingNameIsRefused)
{
    for (const char* n : {"a.jpg", "b.jpg"})
        picture(n, quarters(80, 60));
    start({pictures});
    DialogRecorder dialogs;
    QAbstractItemView* v = list()->ActiveView();

    clickThumb(0);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    // The in-place editor appears as a QLineEdit child of the view; the wait keeps the pointer to
    // it.
    ASSERT_TRUE(waitUntil([&] { return (editor = v->findChild<QLineEdit*>()) != nullptr; }, 3000));
    EXPECT_EQ(v->findChildren<QLineEdit*>().size(), 1);
    // Selecting all first makes the typed text replace the whole name, extension included.
    editor->selectAll();
    QTest::keyClicks(editor, "renamed.jpg");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(pictures + "/renamed.jpg"); }, 5000));
    EXPECT_FALSE(QFile::exists(pictures + "/a.jpg"));

    // The toolbar's Rename, onto a name that is taken: refused, both files whole (once the first
    // editor has gone and the row has its new name).
    ASSERT_TRUE(waitUntil([&] {
        return v->findChild<QLineEdit*>() == nullptr && list()->Model()->FindThumbNode(pictures + "/renamed.jpg") >= 0;
    }, 5000));
    clickThumb(list()->Model()->FindThumbNode(pictures + "/renamed.jpg"));
    click(toolButton("tbarMain", "btnRename"));
    ASSERT_TRUE(waitUntil([&] { return (editor = v->findChild<QLineEdit*>()) != nullptr; }, 3000));
    editor->selectAll();
    QTest::keyClicks(editor, "b.jpg");
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename onto an existing name is refused with a message, and neither file is touched.
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }, 5000));
    EXPECT_TRUE(dialogs.last().text.contains("A file with this name already exists")) << dialogs.last().text.toStdString();
    EXPECT_TRUE(QFile::exists(pictures + "/renamed.jpg"));
    EXPECT_TRUE(QFile::exists(pictures + "/b.jpg"));
}

namespace {

// A file named in Latin-1, as old archives and cameras leave them: its bytes are not UTF-8.
const QByteArray kLatin1Name = "bad\xe9" "byte.jpg";

// Checks the path as raw bytes, with no decoding into a QString, so a Latin-1 name is tested
// exactly. lstat reports a symlink itself rather than its target.
bool rawExists(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Tests for file names that are not valid UTF-8. Every path is built and checked as bytes, and the
// files are written with POSIX calls, so Qt's name decoding never alters a name.
class RawNameRoad : public ManagedRoad {
protected:
    // The picture folder's path as bytes.
    QByteArray rawPictures() const { return QFile::encodeName(pictures); }
    QByteArray rawTrash(const QByteArray& sub) const { return QFile::encodeName(sandbox.path("data/Trash/")) + sub; }
    // O_EXCL makes the open fail if the file already exists; a short or failed write fails the
    // test.
    void writeRaw(const QByteArray& path, const QByteArray& bytes)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
    }
    bool userClickRow(int row)
    {
        QAbstractItemView* v = list()->ActiveView();
        // The row is scrolled into view first, so its visual rectangle lies inside the viewport
        // when the click lands.
        v->scrollTo(list()->Model()->index(row, 0));
        return userClick(v->viewport(), v->visualRect(list()->Model()->index(row, 0)).center());
    }
};

} // namespace

TEST_F(RawNameRoad, ALatin1NamedFileGetsItsThumbnailShowsAndGoesToTheTrash)
{
    picture("a.jpg", quarters(80, 60));
    QImage red(80, 60, QImage::Format_RGB32);
    red.fill(QColor(230, 20, 20));
    // A flat red JPEG stored under the raw Latin-1 name.
    writeRaw(rawPictures() + '/' + kLatin1Name, makeJpeg(red));
    start({pictures});
    DialogRecorder dialogs;
    TThumbModel* model = list()->Model();
    ASSERT_EQ(model->rowCount(), 2);

    // Listed under its name with a replacement character, and its thumbnail made from its own bytes.
    const QString shownName = QStringLiteral("bad\uFFFDbyte.jpg");
    // The byte that is not UTF-8 is shown as the replacement character U+FFFD.
    EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), shownName);
    EXPECT_TRUE(waitUntil([&] { return !model->data(model->index(1, 0), TThumbModel::ThumbnailRole).value<QImage>().isNull(); },
                          10000)) << "no thumbnail";

    // Chosen with a real click: the viewer shows its picture; the title and status bar name it.
    ASSERT_TRUE(userClickRow(1));
    ASSERT_TRUE(waitUntil([&] { return selectedRow() == 1; }, 5000));
    settled();
    const QImage shown = dst()->image();
    ASSERT_FALSE(shown.isNull());
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // The bounds leave room for JPEG loss on the 230, 20, 20 fill.
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 70);
    EXPECT_TRUE(main->windowTitle().startsWith(shownName)) << main->windowTitle().toStdString();
    // The status bar shows the folder plus the displayed name, not an error text.
    EXPECT_EQ(panel(int(TStatusPanel::FilePath)), pictures + '/' + shownName);
    EXPECT_FALSE(panel(int(TStatusPanel::FilePath)).contains("Cannot show"));
    saveShot(main->grab().toImage(), "latin1-name-shown");

    // The Delete key takes that very file to the trash, with no question and no failure.
    ASSERT_TRUE(userKeys({"Delete"}));
    EXPECT_TRUE(waitUntil([&] { return model->rowCount() == 1; }, 5000));
    EXPECT_EQ(dialogs.count(), 0) << (dialogs.count() ? dialogs.last().text.toStdString() : std::string());
    EXPECT_FALSE(rawExists(rawPictures() + '/' + kLatin1Name));
    EXPECT_TRUE(rawExists(rawTrash("files/" + kLatin1Name)));
    std::ifstream info(rawTrash("info/" + kLatin1Name + ".trashinfo").constData());
    const std::string infoText{std::istreambuf_iterator<char>(info), {}};
    // The trashinfo path is percent-escaped, so the raw 0xE9 byte appears as %E9.
    EXPECT_NE(infoText.find("Path=" + rawPictures().toStdString() + "/bad%E9byte.jpg"), std::string::npos) << infoText;
    EXPECT_TRUE(rawExists(rawPictures() + "/a.jpg"));
}

TEST_F(RawNameRoad, ALatin1NamedFileIsRenamedInPlaceKeepingItsBytesAndCutAndPasteMovesIt)
{
    picture("a.jpg", quarters(80, 60));
    // The second file carries the raw Latin-1 name.
    writeRaw(rawPictures() + '/' + kLatin1Name, makeJpeg(quarters(64, 48)));
    // The destination folder for the later paste.
    QDir().mkpath(pictures + "/sub");
    start({pictures});
    DialogRecorder dialogs;
    TThumbModel* model = list()->Model();
    ASSERT_EQ(model->rowCount(), 2);

    // F2, Home and a prefix typed: the name keeps its Latin-1 byte.
    ASSERT_TRUE(userClickRow(1));
    ASSERT_TRUE(waitUntil([&] { return selectedRow() == 1; }, 5000));
    QAbstractItemView* v = list()->ActiveView();
    ASSERT_TRUE(userKeys({"F2"}));
    ASSERT_TRUE(waitUntil([&] { return v->findChild<QLineEdit*>() != nullptr; }, 3000));
    // Home puts the cursor before the name; "minus" is the key for '-', so the typed prefix is
    // "old-".
    ASSERT_TRUE(userKeys({"Home", "o", "l", "d", "minus", "Return"}));
    const QByteArray renamed = "old-" + kLatin1Name;
    ASSERT_TRUE(waitUntil([&] { return rawExists(rawPictures() + '/' + renamed); }, 5000))
        << (dialogs.count() ? dialogs.last().text.toStdString() : std::string());
    EXPECT_FALSE(rawExists(rawPictures() + '/' + kLatin1Name));
    // The row is looked up through the decoded name the model uses.
    const int row = model->FindThumbNode(plat::decodeFileName(rawPictures() + '/' + renamed));
    ASSERT_GE(row, 0);
    EXPECT_EQ(model->data(model->index(row, 0), Qt::DisplayRole).toString(), QStringLiteral("old-bad\uFFFDbyte.jpg"));
    // The model keeps the exact bytes of the renamed path.
    EXPECT_EQ(model->RawPath(row), rawPictures() + '/' + renamed);

    // Cut in the list's menu, Paste in the tree's: the file itself moves.
    ASSERT_TRUE(waitUntil([&] { return v->findChild<QLineEdit*>() == nullptr; }, 3000));
    ASSERT_TRUE(userClickRow(row));
    QMenu* listMenu = main->findChild<QMenu*>("popThumbs");
    ASSERT_NE(listMenu, nullptr);
    QAction* cut = listMenu->findChild<QAction*>("popThumbCut");
    ASSERT_NE(cut, nullptr);
    cut->trigger();
    // The folder panel is shown before the paste into the tree.
    click(toolButton("tbarMain", "btnShowFolders"));
    // Pasting into sub moves the cut file there, and no box is raised.
    main->FolderBrowser()->Explorer()->PasteInto(pictures + "/sub");
    EXPECT_TRUE(rawExists(rawPictures() + "/sub/" + renamed));
    EXPECT_FALSE(rawExists(rawPictures() + '/' + renamed));
    EXPECT_EQ(dialogs.count(), 0) << (dialogs.count() ? dialogs.last().text.toStdString() : std::string());
}
