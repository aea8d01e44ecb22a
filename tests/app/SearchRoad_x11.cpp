// The file search from the main window, in the program's own start-up (MainRoad.h): the toolbar's
// Search opens the window, the user picks the folder, a mask and the criteria and presses Search; the
// results pane fills, a chosen result is shown, and the results are copied, cut, dragged, trashed,
// given desktop shortcuts and played.
#include "tests/app/MainRoad.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/FileSearchThread.h"
#include "tools/MediaPlayer.h"
#include "tools/Search.h"
#include "tools/SearchResultsPane.h"
#include "tools/SlideShow.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QProgressBar>
#include <QLabel>
#include <QListView>
#include <QMediaPlayer>
#include <QMimeData>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTreeWidget>

#include <thread>

using namespace testsupport;
using namespace mainroad;

namespace {

class SearchRoad : public MainRoad {
protected:
    TSearchResultsPane* pane() const { return main->findChild<TSearchResultsPane*>("pnlSearchResults"); }
    QTreeView* results() const { return pane()->vtSearchResults; }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < pane()->Model()->rowCount(); ++row)
            names << pane()->Model()->index(row, 0).data().toString();
        return names;
    }
    // Opens the search window from the toolbar and runs Act in it; Close ends it unless Act did.
    void inSearch(const std::function<void()>& Act)
    {
        bool ran = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!frmSearch->isVisible() || ran)
                return;
            ran = true;
            poll.stop();
            // What the user types goes to the window in front.
            frmSearch->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frmSearch));
            Act();
            if (frmSearch->isVisible())
                click(frmSearch->Button1);
        });
        poll.start();
        click(toolButton("tbarMain", "btnSearch"));
        EXPECT_TRUE(ran) << "the search window never came up";
    }
    // Ticks the folder's box in the tree as a user does: a click on its name, then Space.
    void checkFolder(const QString& path)
    {
        QTreeWidgetItem* item = frmSearch->RevealFolder(path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        QTreeWidget* tree = frmSearch->vetSearch;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        QTest::keyClick(tree, Qt::Key_Space);
        ASSERT_EQ(item->checkState(0), Qt::Checked);
    }
    void typeMask(const QString& mask)
    {
        QLineEdit* edit = frmSearch->cobMasks->lineEdit();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, mask);
    }
    // Search, then waits for the end of the search's report.
    void runSearch(DialogRecorder& boxes)
    {
        const int before = boxes.count();
        click(frmSearch->btnStartSearch);
        ASSERT_TRUE(waitUntil([&] { return boxes.count() > before && frmSearch->btnStartSearch->isEnabled(); }, 20000));
        EXPECT_EQ(boxes.last().text, "File search complete");
    }
    void clickRow(int row, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // The pane is low: the row is scrolled into view first, as a user would.
        results()->scrollTo(pane()->Model()->index(row, 0));
        const QRect r = results()->visualRect(pane()->Model()->index(row, 0));
        QTest::mouseClick(results()->viewport(), Qt::LeftButton, keys, r.center());
    }
    int rowOf(const QString& name) const { return int(rowNames().indexOf(name)); }
    // Chooses Verb from the list's context menu.
    void contextVerb(const QString& verb)
    {
        bool chosen = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                if (a->objectName() == verb) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    chosen = true;
                }
        });
        // The right click's menu event, at the chosen row.
        const QModelIndex current = results()->selectionModel()->currentIndex();
        const QPoint at = results()->visualRect(current).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, results()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(results()->viewport(), &event);
        EXPECT_TRUE(waitUntil([&] { return chosen; }, 3000)) << verb.toStdString();
        QCoreApplication::processEvents();
    }
    // The keys a user types go to the results list.
    void focusResults()
    {
        main->activateWindow();
        QApplication::setActiveWindow(main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        results()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return results()->hasFocus(); }, 3000));
    }
    QString searchStatus() const { return frmSearch->PathPanel->text(); }
    // A search of Folder for Mask from the toolbar, to its end.
    void searchIn(const QString& folder, const QString& mask, DialogRecorder& boxes)
    {
        inSearch([&] {
            checkFolder(folder);
            typeMask(mask);
            runSearch(boxes);
        });
    }
};

TEST_F(SearchRoad, SearchFillsThePaneAndAChosenResultIsShown)
{
    picture("a.jpg", quarters(400, 300));
    write(pictures + "/sub", "b.jpg", makeJpeg(quarters(64, 48)));
    write(pictures + "/sub/photos.jpg", "c.png", makePng(quarters(32, 32)));
    write(pictures, "notes.txt", "text");
    write(pictures, "small.jpg", QByteArray(10, 'x'));
    start({pictures});
    DialogRecorder boxes;
    EXPECT_FALSE(pane()->isVisible());

    inSearch([&] {
        EXPECT_EQ(frmSearch->windowTitle(), "Pivora File Search");
        // Nothing to search in: the window says so and nothing starts.
        click(frmSearch->btnStartSearch);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, "You must select some drives, directories or a combination of these to search first.");
        EXPECT_FALSE(pane()->isVisible());

        checkFolder(pictures);
        typeMask("*.JPG");
        runSearch(boxes);
        EXPECT_EQ(searchStatus(), "Files Found: 4");
        EXPECT_TRUE(frmSearch->windowTitle().startsWith("  Pivora Version  Searching - " + pictures + "/"));
        EXPECT_FALSE(frmSearch->btnStopSearch->isEnabled());
        EXPECT_FALSE(frmSearch->Gauge->isEnabled());
        saveShot(frmSearch->grab().toImage(), "search-window");
    });
    EXPECT_FALSE(shell()->ItemChecked("btnSearch"));
    ASSERT_TRUE(pane()->isVisible());
    EXPECT_NEAR(pane()->height(), 100, 1);
    // The folder's hits, then its subfolder's; a folder whose name matches is a hit too.
    QStringList names = rowNames();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(QSet<QString>(names.begin(), names.begin() + 2), (QSet<QString>{"a.jpg", "small.jpg"}));
    EXPECT_EQ(QSet<QString>(names.begin() + 2, names.end()), (QSet<QString>{"b.jpg", "photos.jpg"}));
    const QHeaderView* header = results()->header();
    EXPECT_EQ(header->sectionSize(TSearchResultsModel::colPath), 200);
    EXPECT_EQ(header->sectionSize(TSearchResultsModel::colSize), 80);
    EXPECT_TRUE(header->isSectionHidden(TSearchResultsModel::colCreated));

    // Choosing a result shows it in the viewer and fills the status bar.
    const QString before = panel(0);
    clickRow(rowOf("a.jpg"));
    settled();
    EXPECT_GT(coloursIn(viewerShot()), 3);
    EXPECT_EQ(panel(int(TStatusPanel::FilePath)), pictures + "/a.jpg");
    EXPECT_EQ(panel(int(TStatusPanel::Selection)), "1 files selected");
    EXPECT_EQ(panel(int(TStatusPanel::FileSize)),
              "File size: " + FormatThousands(QFileInfo(pictures + "/a.jpg").size()) + " Bytes");
    EXPECT_EQ(panel(int(TStatusPanel::ImageSize)), "Img size: 400 x 300");
    if (before.contains("of"))
        EXPECT_EQ(panel(0), QString::number(rowOf("a.jpg") + 1) + " " + before.mid(before.indexOf("of")));
    clickRow(rowOf("b.jpg"), Qt::ControlModifier);
    EXPECT_EQ(panel(int(TStatusPanel::Selection)), "2 files selected");
    saveShot(main->grab().toImage(), "search-results-pane");

    // "Thumbs" shows the results as big icons on the button face; "Details" brings the list back.
    const QColor window = results()->palette().color(QPalette::Base);
    QTest::keyClick(pane()->cbxSearch, Qt::Key_Down);
    EXPECT_EQ(pane()->cbxSearch->currentText(), "Thumbs");
    EXPECT_TRUE(pane()->IconView->isVisible());
    EXPECT_FALSE(results()->isVisible());
    EXPECT_EQ(pane()->IconView->palette().color(QPalette::Base), pane()->palette().color(QPalette::Button));
    QTest::keyClick(pane()->cbxSearch, Qt::Key_Up);
    EXPECT_TRUE(results()->isVisible());
    EXPECT_EQ(results()->palette().color(QPalette::Base), window);

    // The close button hides the pane; the next search shows it again, with that search's hits only.
    click(pane()->SpeedButton3);
    EXPECT_FALSE(pane()->isVisible());
    inSearch([&] {
        typeMask("sunset");
        runSearch(boxes);
        EXPECT_EQ(searchStatus(), "Files Found: 0");
    });
    EXPECT_TRUE(pane()->isVisible());
    EXPECT_EQ(pane()->Model()->rowCount(), 0);
}

TEST_F(SearchRoad, ResultsAreCopiedCutDraggedTrashedAndLinkedButNeverPastedInto)
{
    const QString a = picture("a.jpg", quarters(40, 30));
    const QString odd = write(pictures, "-odd\nname.jpg", makeJpeg(quarters(20, 20)));
    start({pictures});
    DialogRecorder boxes;
    inSearch([&] {
        checkFolder(pictures);
        typeMask("*.jpg");
        runSearch(boxes);
    });
    ASSERT_EQ(pane()->Model()->rowCount(), 2);
    const QByteArray uriA = "file://" + QFile::encodeName(a).toPercentEncoding("/");
    const QByteArray uriOdd = "file://" + QFile::encodeName(odd).toPercentEncoding("/");

    clickRow(rowOf("a.jpg"));
    clickRow(rowOf("-odd\nname.jpg"), Qt::ControlModifier);
    focusResults();
    QTest::keyClick(results(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->data("text/uri-list").toStdString(), (uriA + "\r\n" + uriOdd + "\r\n").toStdString());
    EXPECT_EQ(copied->data("x-special/gnome-copied-files").toStdString(), ("copy\n" + uriA + "\n" + uriOdd).toStdString());

    QTest::keyClick(results(), Qt::Key_X, Qt::ControlModifier);
    const QMimeData* cut = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(cut->data("x-special/gnome-copied-files"), "cut\n" + uriA + "\n" + uriOdd);
    EXPECT_EQ(cut->data("application/x-kde-cutselection"), "1");
    // A drag carries the same list.
    std::unique_ptr<QMimeData> dragged(pane()->Model()->mimeData(results()->selectionModel()->selectedRows()));
    EXPECT_EQ(dragged->data("text/uri-list"), uriA + "\r\n" + uriOdd + "\r\n");

    // Paste does nothing: no file appears, the list and the clipboard stay.
    const QStringList before = QDir(pictures).entryList(QDir::Files);
    QTest::keyClick(results(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files), before);
    EXPECT_EQ(pane()->Model()->rowCount(), 2);

    // Shortcuts go to the desktop, each under the next free name.
    boxes.answer(plat::ModalResult::Yes);
    clickRow(rowOf("a.jpg"));
    contextVerb("link");
    boxes.answer(plat::ModalResult::Yes);
    contextVerb("link");
    EXPECT_TRUE(boxes.texts().contains("It isn't possible to create shortcuts here.\nDo you want to create shortcuts on the desktop instead?"));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files, QDir::Name),
              (QStringList{"Shortcut (1) to a.jpg.desktop", "Shortcut to a.jpg.desktop"}));
    QFile link(desktop + "/Shortcut to a.jpg.desktop");
    ASSERT_TRUE(link.open(QIODevice::ReadOnly));
    EXPECT_TRUE(link.readAll().contains("URL=" + uriA + "\n"));

    // Delete moves the file with the odd name to the trash; its row stays.
    clickRow(rowOf("-odd\nname.jpg"));
    focusResults();
    boxes.answer(plat::ModalResult::Yes);
    QTest::keyClick(results(), Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(odd));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/";
    EXPECT_TRUE(QFileInfo::exists(trash + "-odd\nname.jpg")) << trash.toStdString();
    EXPECT_EQ(pane()->Model()->rowCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(a));

    // A trash that is a plain file: the file stays and the box names it with the reason.
    const QString trashFolder = QDir::cleanPath(trash + "/..");
    ASSERT_TRUE(QDir().rename(trashFolder, trashFolder + ".before"));
    QFile plain(trashFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    boxes.clear();
    boxes.answer(plat::ModalResult::Yes);
    clickRow(rowOf("a.jpg"));
    focusResults();
    QTest::keyClick(results(), Qt::Key_Delete);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(boxes.last().text, "These files could not be moved to the Trash:\n" + a + " (Unable to create trash directory " +
                                     trashFolder + ": Not a directory)");
}

TEST_F(SearchRoad, PlayAllWithTheResultsFocusedPlaysEveryMediaResult)
{
    picture("a.jpg", quarters(40, 30));
    const QString other = sandbox.path("music");
    QDir().mkpath(other + "/deep");
    ASSERT_TRUE(mediafixtures::makeWav(other + "/tone.wav"));
    ASSERT_TRUE(mediafixtures::makeWav(other + "/deep/second.wav"));
    write(other, "cover.jpg", makeJpeg(quarters(20, 20)));
    start({pictures});
    DialogRecorder boxes;
    inSearch([&] {
        checkFolder(other);
        typeMask("*.*");
        runSearch(boxes);
    });
    ASSERT_EQ(pane()->Model()->rowCount(), 3);
    clickRow(rowOf("cover.jpg"));
    focusResults();
    click(toolButton("tbarMain", "btnPlayAllmedia"));
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible() &&
                                       frmMediaPlayer->Player()->playbackState() == QMediaPlayer::PlayingState; }, 15000));
    EXPECT_EQ(main->PlayList().strings(), (QStringList{other + "/tone.wav", other + "/deep/second.wav"}));
}

TEST_F(SearchRoad, StopCloseBadSizeAndTheMasksList)
{
    for (int i = 0; i < 30; ++i)
        write(pictures + "/d" + QString::number(i), "x.jpg", QByteArray(20, 'x'));
    start({pictures});
    DialogRecorder boxes;
    inSearch([&] {
        checkFolder(pictures);
        typeMask("*.jpg");
        // A slow disk: each folder takes a while, so Stop comes in the middle.
        frmSearch->OnThreadMade = [](TFileSearchThread& t) {
            t.FBatchInterval = t.FFirstBatchInterval = std::chrono::milliseconds(0);
            t.FOpenFolder = [](int parent, const char* name) {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                return OpenFolderDefault(parent, name);
            };
        };
        click(frmSearch->btnStartSearch);
        EXPECT_FALSE(frmSearch->btnStartSearch->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return pane()->Model()->rowCount() >= 2; }, 10000));
        click(frmSearch->btnStopSearch);
        EXPECT_TRUE(frmSearch->btnStartSearch->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return boxes.texts().contains("File search complete"); }, 10000));
        EXPECT_LT(pane()->Model()->rowCount(), 30);
        EXPECT_EQ(searchStatus(), QStringLiteral("Files Found: %1").arg(pane()->Model()->rowCount()));
        frmSearch->OnThreadMade = nullptr;

        // A size that is not a number is refused before anything changes.
        const int rows = pane()->Model()->rowCount();
        boxes.clear();
        frmSearch->cbxFileSize->setCurrentIndex(1);
        frmSearch->edtFileSize->setText("12kb");
        click(frmSearch->btnStartSearch);
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, "'12kb' is not a valid integer value.");
        EXPECT_EQ(pane()->Model()->rowCount(), rows);
        EXPECT_TRUE(frmSearch->btnStartSearch->isEnabled());
        EXPECT_FALSE(frmSearch->btnStopSearch->isEnabled());

        // The masks used are kept; choosing the clear item asks before emptying the list.
        EXPECT_GE(frmSearch->cobMasks->findText("*.jpg"), 0);
        boxes.clear();
        boxes.answer(plat::ModalResult::No);
        frmSearch->cobMasks->setCurrentIndex(frmSearch->cobMasks->findText("*/Clear List/*"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, "Do you really want to clear the Masks list?");
        EXPECT_EQ(boxes.last().caption, "Pivora");
        EXPECT_EQ(frmSearch->cobMasks->count(), 2);
        boxes.answer(plat::ModalResult::Yes);
        typeMask("x");
        typeMask("*/Clear List/*");
        EXPECT_EQ(frmSearch->cobMasks->count(), 1);
        EXPECT_EQ(frmSearch->cobMasks->currentText(), "");
    });

    // A pane the user made taller keeps its height at the next search.
    auto* split = main->findChild<QSplitter*>("splSearch");
    ASSERT_NE(split, nullptr);
    QWidget* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 80));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 80));
    const int tall = pane()->height();
    EXPECT_GT(tall, 150);
    inSearch([&] {
        frmSearch->cbxFileSize->setCurrentIndex(2);
        frmSearch->edtFileSize->setText("0");
        runSearch(boxes);
    });
    EXPECT_EQ(pane()->height(), tall);

    stop();
    EXPECT_EQ(stored("Software\\Pivora\\SearchMasks", "Mask0").toString(), "*/Clear List/*");
    EXPECT_FALSE(stored("Software\\Pivora\\SearchMasks", "Mask1").isValid());
}

} // namespace

// Results chosen in the pane, with the focus there, are what the toolbar's slide show plays; Escape
// ends it.
TEST_F(SearchRoad, TheSlideShowPlaysTheChosenResults)
{
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        write(pictures, name, makePng(quarters(64, 48)));
    start({pictures});
    DialogRecorder boxes;
    searchIn(pictures, "*.png", boxes);
    ASSERT_EQ(rowNames().size(), 4);
    clickRow(rowOf("b.png"));
    clickRow(rowOf("d.png"), Qt::ControlModifier);
    clickRow(rowOf("a.png"), Qt::ControlModifier);
    focusResults();
    const QStringList chosen{pictures + "/a.png", pictures + "/b.png", pictures + "/d.png"};
    QStringList selected = pane()->SelectedPaths();
    selected.sort();
    ASSERT_EQ(selected, chosen);

    click(toolButton("tbarMain", "tbtnSlideshow"));
    ASSERT_NE(frmSlideshow, nullptr);
    ASSERT_TRUE(waitUntil([&] { return frmSlideshow->isVisible(); }, 5000));
    QStringList slides = frmSlideshow->SlideList();
    slides.sort();
    EXPECT_EQ(slides, chosen);
    QTest::keyClick(frmSlideshow, Qt::Key_Escape);
    EXPECT_FALSE(frmSlideshow->isVisible());
    EXPECT_TRUE(frmSlideshow->SlideList().isEmpty());
}

namespace {

// Pixels of Img near the colour C.
int pixelsLike(const QImage& img, QColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 180;
        }
    return n;
}

} // namespace

TEST_F(SearchRoad, AHeaderClickSortsCtrlASelectsEveryResultAndThumbsShowThePictures)
{
    // Names, sizes and the order the search reports them in all differ.
    write(pictures, "b.png", makePng(quarters(300, 300)));
    write(pictures + "/sub", "a.png", makePng(quarters(40, 40)));
    write(pictures, "c.png", makePng(quarters(120, 120)));
    start({pictures});
    DialogRecorder boxes;
    searchIn(pictures, "*.png", boxes);
    ASSERT_EQ(rowNames().size(), 3);
    QHeaderView* header = results()->header();
    // Name, Path, Size, Type, Modified and Attributes show; the rest start hidden.
    for (int c = 0; c < TSearchResultsModel::ColumnCount; ++c)
        EXPECT_EQ(header->isSectionHidden(c), c >= TSearchResultsModel::colAccessed) << c;
    EXPECT_EQ(header->visualIndex(TSearchResultsModel::colPath), 1);

    const auto clickHeader = [&](int column) {
        // A second click on the same header is a click of its own, not the end of a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const Qt::SortOrder before = header->sortIndicatorOrder();
        const int section = header->sortIndicatorSection();
        ASSERT_TRUE(userClick(header->viewport(), QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2)));
        ASSERT_TRUE(waitUntil([&] { return header->sortIndicatorSection() != section || header->sortIndicatorOrder() != before; }, 5000));
    };
    clickHeader(TSearchResultsModel::colName);
    EXPECT_EQ(rowNames(), (QStringList{"a.png", "b.png", "c.png"}));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), TSearchResultsModel::colName);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(TSearchResultsModel::colName);
    EXPECT_EQ(rowNames(), (QStringList{"c.png", "b.png", "a.png"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(TSearchResultsModel::colSize);
    EXPECT_EQ(rowNames(), (QStringList{"a.png", "c.png", "b.png"}));
    EXPECT_EQ(header->sortIndicatorSection(), TSearchResultsModel::colSize);
    // A chosen result is the file of its row in the sorted list.
    clickRow(2);
    settled();
    EXPECT_EQ(panel(int(TStatusPanel::FilePath)), pictures + "/b.png");
    EXPECT_EQ(panel(int(TStatusPanel::ImageSize)), "Img size: 300 x 300");
    saveShot(main->grab().toImage(), "search-results-sorted");

    // Ctrl+A in the results selects every result, and leaves the thumbnail list alone.
    const QList<int> thumbsBefore = list()->SelectedRows();
    focusResults();
    ASSERT_TRUE(userKeys({"ctrl+a"}));
    ASSERT_TRUE(waitUntil([&] { return pane()->SelectedPaths().size() == 3; }, 5000));
    EXPECT_EQ(panel(int(TStatusPanel::Selection)), "3 files selected");
    EXPECT_EQ(list()->SelectedRows(), thumbsBefore);
    // In the thumbnail list it is the list's own Select All.
    list()->ActiveView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return list()->ActiveView()->hasFocus(); }, 3000));
    ASSERT_TRUE(userKeys({"ctrl+a"}));
    EXPECT_TRUE(waitUntil([&] { return list()->SelectedRows().size() == list()->Model()->rowCount(); }, 5000));
    EXPECT_EQ(pane()->SelectedPaths().size(), 3);

    // "Thumbs": the pictures themselves, made by the thumbnail list's pool.
    focusResults();
    pane()->cbxSearch->setFocus();
    QTest::keyClick(pane()->cbxSearch, Qt::Key_Down);
    ASSERT_EQ(pane()->cbxSearch->currentText(), "Thumbs");
    QListView* icons = pane()->IconView;
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = icons->viewport()->grab().toImage();
        return pixelsLike(shot, Qt::blue) > 200 && pixelsLike(shot, Qt::yellow) > 200;
    }, 10000)) << "no thumbnails" << (saveShot(icons->viewport()->grab().toImage(), "search-results-no-thumbs"), "");
    pane()->ShowPane(200);
    QCoreApplication::processEvents();
    saveShot(main->grab().toImage(), "search-results-thumbs");

    // A new search empties the list, and with it the selection the status bar reports.
    inSearch([&] {
        typeMask("*.gif");
        runSearch(boxes);
    });
    EXPECT_EQ(pane()->Model()->rowCount(), 0);
    EXPECT_EQ(panel(int(TStatusPanel::Selection)), "0 files selected");
}

TEST_F(SearchRoad, ASlideShowFromTheResultsOpensOnTheShownPicture)
{
    write(pictures, "a.png", makePng(quarters(200, 150)));
    write(pictures, "b.png", makePng(quarters(200, 150)));
    start({pictures});
    DialogRecorder boxes;
    searchIn(pictures, "*.png", boxes);
    ASSERT_EQ(rowNames().size(), 2);
    clickRow(rowOf("b.png"));
    settled();
    ASSERT_FALSE(dst()->image().isNull());
    focusResults();
    click(toolButton("tbarMain", "tbtnSlideshow"));
    ASSERT_TRUE(waitUntil([&] { return frmSlideshow->isVisible(); }, 5000));
    EXPECT_FALSE(frmSlideshow->Image()->Picture().isNull()) << "the show opens on black";
    EXPECT_EQ(frmSlideshow->Image()->Picture().size(), QSize(200, 150));
    QTest::keyClick(frmSlideshow, Qt::Key_Escape);
}

namespace {

// The search with openbox's frames around the main window.
class SearchRoadFramed : public WithWindowManager<SearchRoad> {};

} // namespace

// A hit larger than the screen grows the maximised main window to the screen's size less a few
// pixels; all of the window, title bar and status bar included, stays on the work area.
TEST_F(SearchRoadFramed, ALargeHitKeepsTheWholeWindowOnTheWorkArea)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    write(pictures, "big.jpg", makeJpeg(quarters(screen.width() + 300, screen.height() + 200)));
    write(pictures, "small.jpg", makeJpeg(quarters(64, 48)));
    start({pictures});
    DialogRecorder boxes;
    // Maximised as a user does it: a double click on the title bar.
    ASSERT_TRUE(waitUntil([&] { return main->frameGeometry().top() < main->geometry().top(); }, 5000)) << "no frame";
    const QRect frame = main->frameGeometry();
    ASSERT_TRUE(userClick(QPoint(frame.center().x(), (frame.top() + main->geometry().top()) / 2), 2));
    ASSERT_TRUE(waitUntil([&] { return main->isMaximized() && main->frameGeometry().width() >= work.width() - 2; }, 10000))
        << "not maximised";
    searchIn(pictures, "*.jpg", boxes);
    ASSERT_EQ(rowNames().size(), 2);

    if (frmSearch->isVisible())
        frmSearch->close();
    const auto statusBar = [&] {
        const QWidget* bar = main->StatusBar();
        return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    };
    // The large one, the small one and the large one again.
    for (const char* name : {"big.jpg", "small.jpg", "big.jpg"}) {
        const int row = rowOf(name);
        results()->scrollTo(pane()->Model()->index(row, 0));
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        ASSERT_TRUE(userClick(results()->viewport(), results()->visualRect(pane()->Model()->index(row, 0)).center()));
        ASSERT_TRUE(waitUntil([&] { return panel(int(TStatusPanel::FilePath)) == pictures + "/" + name; }, 10000)) << name;
        settled();
        // What the window manager makes of the new size comes back in its own time.
        QTest::qWait(300);
        const bool inside = waitUntil([&] {
            return work.contains(main->frameGeometry()) && work.contains(statusBar()) && main->height() > screen.height() / 2;
        }, 10000);
        saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("search-large-hit-window-") + name);
        const QRect after = main->frameGeometry();
        EXPECT_TRUE(inside) << name << ": frame " << after.x() << "," << after.y() << " " << after.width() << "x"
                            << after.height() << ", status bar bottom " << statusBar().bottom() << ", work area "
                            << work.width() << "x" << work.height() << (main->isMaximized() ? ", maximised" : "");
    }
    const QRect after = main->frameGeometry();
    EXPECT_TRUE(main->StatusBar()->isVisible());
    // Grown to the screen's height less 5 pixels, then cut to the work area's.
    EXPECT_GE(after.height(), work.height() - 2);
    EXPECT_GE(after.width(), screen.width() - 10);
}
