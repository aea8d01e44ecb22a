// The main road as a user takes it, in the program's own start-up (MainRoad.h): the twenty windows
// created and linked as pivora's main() does it, on an X server, driven with clicks and keys on the
// real widgets. Screenshots go to build/screenshots/ for a person to look at.
#include "tests/app/MainRoad.h"
#include "core/NewsAccounts.h"
#include "newsgroups/GroupRowsModel.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "usenet/NewsGroupLists.h"

#include <QListWidget>

using namespace testsupport;
using namespace mainroad;

namespace {

TEST_F(MainRoad, AFolderOnTheCommandLineIsOpenedAndItsFirstFileShownAndRemembered)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.png", quarters(200, 100));
    QDir().mkpath(pictures + "/sub");
    start({pictures});

    EXPECT_EQ(list()->Model()->Folder(), pictures);   // the folder itself, not its parent
    EXPECT_EQ(list()->Model()->rowCount(), 2);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(dst()->image().size(), QSize(400, 300));
    EXPECT_EQ(main->windowTitle(), "a.jpg -   Pivora Version " + version());
    EXPECT_EQ(panel(0), "1 of 2 files");
    EXPECT_EQ(panel(1), "Img size: 400 x 300");
    EXPECT_EQ(panel(4), "1 files selected");
    EXPECT_EQ(panel(6), pictures + "/a.jpg");
    // The folder shown joins the favourites and is their current entry.
    TFavoritesBox* favourites = main->FolderBrowser()->Favorites();
    EXPECT_GE(favourites->findText(pictures, Qt::MatchFixedString), 0);
    EXPECT_EQ(favourites->currentText(), pictures);
    // The image commands follow the listed file.
    for (const char* item : {"mnuRotateRight", "btnRotateRight", "btnReload"})
        EXPECT_TRUE(shell()->ItemEnabled(item)) << item;
    saveShot(main->grab().toImage(), "main-road-folder");
}

TEST_F(MainRoad, AFileOnTheCommandLineIsSelectedAndShown)
{
    picture("a.jpg", quarters(400, 300));
    const QString b = picture("b.png", quarters(200, 100));
    picture("c.jpg", quarters(100, 50));
    start({b});
    EXPECT_EQ(list()->Model()->Folder(), pictures);
    EXPECT_EQ(list()->Model()->FullPath(selectedRow()), b);
    EXPECT_EQ(dst()->image().size(), QSize(200, 100));
    EXPECT_EQ(panel(0), QString("%1 of 3 files").arg(selectedRow() + 1));
    EXPECT_EQ(panel(6), b);
    EXPECT_TRUE(main->CommandLineFile().isEmpty());
}

TEST_F(MainRoad, AnEmptyFolderShowsNoFilesAndDisablesTheImageCommands)
{
    picture("a.jpg", quarters(400, 300));
    const QString empty = sandbox.path("empty");
    QDir().mkpath(empty);
    start({pictures});
    ASSERT_TRUE(shell()->ItemEnabled("mnuRotateRight"));

    // The user types the empty folder into the address box.
    QComboBox* address = main->FolderBrowser()->ExplorerCombo();
    ASSERT_TRUE(address->isVisible());
    address->lineEdit()->selectAll();
    QTest::keyClicks(address->lineEdit(), empty);
    QTest::keyClick(address->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return list()->Model()->Folder() == empty && !list()->Model()->Filling(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return dst()->image().size() == QSize(400, 300) && panel(6).isEmpty(); }, 5000));

    QImage noFiles;
    ASSERT_TRUE(noFiles.load(sandbox.installDir() + "No Files.jpg"));
    EXPECT_EQ(dst()->image().size(), noFiles.size());
    EXPECT_EQ(main->windowTitle(), "Pivora Version " + version());
    EXPECT_EQ(panel(0), "0 of 0 files");
    EXPECT_EQ(panel(1), "Img size: 0x0");
    EXPECT_EQ(panel(3), "File Size: 0 bytes");
    for (const char* item : {"mnuRotateRight", "btnRotateRight", "btnReload"})
        EXPECT_FALSE(shell()->ItemEnabled(item)) << item;
    EXPECT_FALSE(shell()->Control("RotateBar")->isEnabled());
    saveShot(main->grab().toImage(), "main-road-empty-folder");
}

TEST_F(MainRoad, ImageCommandsChangeTheShownPicture)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(300, 200));
    start({pictures});
    QMenu* image = shell()->Menu("Edit1");
    ASSERT_NE(image, nullptr);
    for (QAction* a : image->actions())
        if (a->objectName() == "mnuRotateRight" || a->objectName() == "mnuRotateLeft")
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // A click on the second thumbnail shows it and keeps the scale and filter boxes usable.
    clickThumb(1);
    ASSERT_EQ(selectedRow(), 1);
    ASSERT_TRUE(waitUntil([&] { return dst()->image().size() == QSize(300, 200); }, 5000));
    auto* scale = qobject_cast<QComboBox*>(shell()->Control("ScaleCombo"));
    EXPECT_TRUE(scale->isEnabled());
    EXPECT_TRUE(shell()->Control("cbFilter")->isEnabled());
    EXPECT_TRUE(shell()->ItemEnabled("btnLinear"));
    EXPECT_GE(scale->findText("Best fit in window"), 0);

    // Ctrl+R turns the picture on screen, Ctrl+L turns it back.
    list()->ActiveView()->setFocus();
    const QImage before = viewerShot();
    QTest::keyClick(main, Qt::Key_R, Qt::ControlModifier);
    const QImage turned = viewerShot();
    EXPECT_NE(turned, before);
    EXPECT_EQ(qobject_cast<QScrollBar*>(shell()->Control("RotateBar"))->value(), 1);
    QTest::keyClick(main, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(qobject_cast<QScrollBar*>(shell()->Control("RotateBar"))->value(), 0);

    // At a fixed scale, Ctrl+H zooms in and the zoom panel says by how much.
    scale->setFocus();
    scale->setCurrentIndex(3);   // "  100%"
    emit scale->activated(3);
    ASSERT_FALSE(PivoraOptions.Scale);
    list()->ActiveView()->setFocus();
    const QImage unzoomed = viewerShot();
    QTest::keyClick(main, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(qobject_cast<QScrollBar*>(shell()->Control("Zoombar"))->value(), 1);
    EXPECT_NE(viewerShot(), unzoomed);
    EXPECT_EQ(panel(2), "Zoom 307 x 205");
    // The zoom toolbar's buttons do the same.
    click(toolButton("tbarZoom", "btnZoomIn"));
    EXPECT_EQ(qobject_cast<QScrollBar*>(shell()->Control("Zoombar"))->value(), 2);
    click(toolButton("tbarZoom", "btnZoomOut"));
    click(toolButton("tbarZoom", "btnZoomOut"));
    EXPECT_EQ(qobject_cast<QScrollBar*>(shell()->Control("Zoombar"))->value(), 0);
    EXPECT_EQ(viewerShot(), unzoomed);
}

TEST_F(MainRoad, AQuarterTurnKeepsLargeAndSmallPicturesInTheViewer)
{
    picture("large.png", quarters(4000, 3000));
    picture("small.png", quarters(800, 600));
    start({pictures});
    auto* scale = qobject_cast<QComboBox*>(shell()->Control("ScaleCombo"));
    const QColor background = dst()->background();
    // At 100 % and fitted, for a picture larger than the viewer and one near its size.
    for (const int mode : {3, 10}) {
        scale->setCurrentIndex(mode);
        emit scale->activated(mode);
        for (int row = 0; row < 2; ++row) {
            const QString name = QFileInfo(list()->Model()->FullPath(row)).baseName();
            SCOPED_TRACE((name + " " + scale->currentText()).toStdString());
            clickThumb(row);
            ASSERT_TRUE(waitUntil([&] { return main->DisplayedFile().contains(name) && !main->PictureDecoding(); }, 10000));
            const QImage before = viewerShot();
            click(toolButton("tbarZoom", "btn90DegRight"));
            const QImage turned = viewerShot();
            saveShot(turned, QString("main-road-quarter-turn-%1-%2").arg(name).arg(mode));
            // Where the turned picture lies on screen, it is all picture: no band of background, and
            // the view is not blank.
            const QRectF box = dst()->frameToViewport().mapRect(
                dst()->paintTransform().mapRect(QRectF(dst()->image().rect())));
            const QRect seen = box.toAlignedRect().adjusted(2, 2, -2, -2) & turned.rect();
            ASSERT_FALSE(seen.isEmpty());
            int backgroundPixels = 0;
            for (int y = seen.top(); y <= seen.bottom(); y += 3)
                for (int x = seen.left(); x <= seen.right(); x += 3)
                    backgroundPixels += QColor(turned.pixel(x, y)) == background;
            EXPECT_EQ(backgroundPixels, 0);
            // Turned clockwise: the bottom-left quarter is now at the top left.
            EXPECT_EQ(QColor(turned.pixel(seen.topLeft())), QColor(Qt::blue));
            // Reload brings back the picture as it was shown.
            click(toolButton("tbarZoom", "btnReload"));
            EXPECT_EQ(viewerShot(), before);
        }
    }
}

TEST_F(MainRoad, PreferencesOpenFromTheirItemsOnTheirPages)
{
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    // "Pref" on the main toolbar: the dialog on the page it had.
    EXPECT_EQ(inPreferences([&] { click(toolButton("tbarMain", "TBItem4")); }), TfrmOptions::tabfile);
    struct Item {
        const char* name;
        TfrmOptions::TPage page;
    } items[] = {{"mnuImagesOpt", TfrmOptions::tabImage}, {"TBItem56", TfrmOptions::tabThumbs},
                 {"mnuWeb", TfrmOptions::tabWeb},        {"TBItem57", TfrmOptions::tabAssociations},
                 {"mnuOptions", TfrmOptions::tabAssociations}};
    for (const Item& i : items) {
        SCOPED_TRACE(i.name);
        QAction* a = shell()->Action(i.name);
        ASSERT_TRUE(a->isEnabled());
        EXPECT_EQ(inPreferences([&] { a->trigger(); }), i.page);
    }
    EXPECT_EQ(frmOptions->AssociationRows().size(), 42u);   // rebuilt before the page showed
    // The viewer's popup has the item too.
    EXPECT_TRUE(shell()->Action("popOptions")->isEnabled());

    // Every page's help is shipped.
    for (int tab = 0; tab < frmOptions->pcMain->count(); ++tab) {
        frmOptions->pcMain->setCurrentIndex(tab);
        const QString page = sandbox.installDir() + "help/" + frmOptions->HelpTopic() + ".htm";
        EXPECT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
    }
    // The newsgroup window exists, so the News page offers to show the groups.
    EXPECT_TRUE(frmOptions->NewsPage->btnGetGroups->isEnabled());
}

// Without an account set up, the main window's "Show Groups" entries show the newsgroup window
// after the account question and the preferences on their News page.
TEST_F(MainRoad, ShowGroupsEntriesShowTheNewsgroupWindow)
{
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    testsupport::DialogRecorder dialogs;
    for (const char* name : {"mnuShowGroups", "btnGetGroups"}) {
        SCOPED_TRACE(name);
        QAction* a = shell()->Action(name);
        a->setEnabled(true);   // offered once an account is stored
        EXPECT_EQ(inPreferences([&] { a->trigger(); }), TfrmOptions::tabNews);
        ASSERT_NE(frmNewsgroups, nullptr);
        EXPECT_TRUE(frmNewsgroups->isVisible());
        frmNewsgroups->hide();
    }
    EXPECT_EQ(dialogs.texts().count("You must setup a news account first"), 2);
}

// With an account stored, the news entries are offered from the start, and the menu's Show News
// Groups shows the newsgroup window.
TEST_F(MainRoad, WithAnAccountStoredTheNewsEntriesAreOfferedAtStart)
{
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(kNewsKey + "\\news.stored.test", true));
        reg.writeDWord("Port", 119);
        ASSERT_TRUE(reg.openKey(kNewsKey, false));
        reg.writeString("SelectedServer", "news.stored.test");
    }
    // A saved group list, so showing the window asks no server.
    ASSERT_TRUE(WriteNameFile(GroupListFile(GroupListFolder(sandbox.installDir()), "news.stored.test"), {"alt.test"}));
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    for (const char* name : {"mnuShowGroups", "btnGetGroups", "mnuNewsDownload", "btnNewsDownload", "btnNewsUpload"})
        EXPECT_TRUE(shell()->Action(name)->isEnabled()) << name;
    ASSERT_NE(frmNewsgroups, nullptr);
    testsupport::DialogRecorder dialogs;
    ASSERT_TRUE(choose("mnuNewsMenu", "mnuShowGroups"));
    EXPECT_TRUE(waitUntil([&] { return frmNewsgroups->isVisible(); }, 5000));
    EXPECT_EQ(frmNewsgroups->windowTitle(), "Newsgroups: news.stored.test");
    EXPECT_TRUE(dialogs.texts().empty());
    frmNewsgroups->hide();
}

// A returning user with an account and a saved list of 300,000 groups opens the groups from the
// preferences: the window comes up at once, and the list follows with the saved download list's
// group ticked.
TEST_F(MainRoad, ShowGroupsShowsTheServersSavedListWithItsTicks)
{
    const QString server = "news.saved.test";
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(kNewsKey + "\\" + server, true));
        reg.writeDWord("Port", 119);
        ASSERT_TRUE(reg.openKey(kNewsKey, false));
        reg.writeString("SelectedServer", server);
    }
    QStringList groups;
    for (int i = 0; i < 300000; ++i)
        groups << "alt.binaries.saved." + QString::number(i);
    ASSERT_TRUE(WriteNameFile(GroupListFile(GroupListFolder(sandbox.installDir()), server), groups));
    const QString mine = sandbox.path("lists/mine.dwn");
    ASSERT_TRUE(WriteNameFile(mine, {"ALT.binaries.saved.10"}));
    ASSERT_TRUE(RememberListPath(server, "Download", "Dwn", mine));
    picture("a.jpg", quarters(400, 300));
    start({pictures});

    // The preferences, their News page, and its Show Groups button, which shows the window at once.
    const int page = inPreferences([&] { shell()->Action("mnuOptions")->trigger(); }, [&] {
        QTabBar* tabs = frmOptions->pcMain;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(TfrmOptions::tabNews).center());
        ASSERT_EQ(frmOptions->NewsPage->edtNewsServer->text(), server);
        click(frmOptions->NewsPage->btnGetGroups);
    });
    EXPECT_GE(page, 0);
    ASSERT_NE(frmNewsgroups, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmNewsgroups));
    EXPECT_EQ(frmNewsgroups->windowTitle(), "Newsgroups: " + server);
    ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->ListReady(); }, 30000));
    GroupRowsModel* rows = frmNewsgroups->Rows();
    ASSERT_EQ(rows->rowCount(), 300000);
    ASSERT_EQ(frmNewsgroups->lbDownload->count(), 1);
    const int ticked = int(frmNewsgroups->FAllGroups.indexOf("alt.binaries.saved.10"));
    ASSERT_GE(ticked, 0);
    for (int row = 0; row < rows->rowCount(); ++row)
        ASSERT_EQ(rows->Checked(row), row == ticked) << row;
    // The filter narrows the loaded list.
    QTest::keyClicks(frmNewsgroups->edtFilter, "alt.binaries.saved.1234");
    ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->FilterDone(); }, 30000));
    EXPECT_EQ(rows->rowCount(), 111);   // 1234, 12340 to 12349, 123400 to 123499
    saveShot(frmNewsgroups->grab().toImage(), "main-road-saved-groups");
    frmNewsgroups->FDownloadChanged = frmNewsgroups->FUploadChanged = false;
    frmNewsgroups->hide();
}

TEST_F(MainRoad, ScalingToTheViewerInThePreferencesShowsThePictureAgainFitted)
{
    picture("big.png", quarters(2000, 1500));
    start({pictures});
    auto* scale = qobject_cast<QComboBox*>(shell()->Control("ScaleCombo"));
    scale->setCurrentIndex(3);   // "  100%"
    emit scale->activated(3);
    ASSERT_EQ(dst()->scaleMode(), plat::ImageView::ScaleMode::Scale);
    const int page = inPreferences([&] { shell()->Action("mnuImagesOpt")->trigger(); }, [&] {
        frmOptions->cbScaleImage->setChecked(true);
        click(frmOptions->findChild<QPushButton*>("Button1"));
    });
    settled();
    EXPECT_EQ(page, TfrmOptions::tabImage);
    EXPECT_TRUE(PivoraOptions.Scale);
    EXPECT_EQ(dst()->scaleMode(), plat::ImageView::ScaleMode::Resize);
    EXPECT_EQ(scale->currentText(), "Best fit in window");
    EXPECT_LT(dst()->visibleScale(), 1.0);
    EXPECT_EQ(stored("Software\\Pivora\\Preferences\\ImageOptions", "Scale"), QVariant(1u));
}

TEST_F(MainRoad, ChoicesSurviveARestart)
{
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    // A first start shows the size, picture properties and type columns, and keeps them.
    QTreeView* details = list()->DetailView();
    for (const int column : {TThumbModel::colSize, TThumbModel::colType, TThumbModel::colProperties})
        EXPECT_FALSE(details->isColumnHidden(column)) << column;
    shell()->Action("mnuLargeIcons")->trigger();
    EXPECT_EQ(shell()->IconSize(), 24);
    stop();
    const QString explorer = "Software\\Pivora\\Preferences\\Explorer";
    EXPECT_EQ(stored(explorer, "Size"), QVariant(1u));
    EXPECT_EQ(stored(explorer, "ImageProp"), QVariant(1u));
    EXPECT_EQ(stored(explorer, "FileType"), QVariant(1u));

    start({pictures});
    EXPECT_EQ(shell()->IconSize(), 24);
    EXPECT_TRUE(shell()->ItemChecked("mnuLargeIcons"));
    EXPECT_FALSE(shell()->ItemChecked("mnuSmallIcons"));
    for (const int column : {TThumbModel::colSize, TThumbModel::colType})
        EXPECT_FALSE(list()->DetailView()->isColumnHidden(column)) << column;
    saveShot(main->grab().toImage(), "main-road-large-icons");
}

TEST_F(MainRoad, OtherMenuOffersTheDocumentsTheWindowCanShow)
{
    picture("a.jpg", quarters(400, 300));
    write(pictures, "letter.doc", "not listed until DOC is ticked");
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char* what;
        QByteArray path;
        bool office;
    } cases[] = {{"LibreOffice installed", path, true}, {"LibreOffice missing", QByteArray("/nonexistent"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("PATH", c.path);
        // The items' visibility follows the programs from the second start on (once stored).
        start({pictures});
        stop();
        start({pictures});
        qputenv("PATH", path);
        TThumbBar* bar = main->ThumbBar();
        EXPECT_TRUE(bar->Action("mnuPDF")->isVisible());   // the viewer shows PDF itself
        EXPECT_FALSE(bar->Action("mnuPDF")->icon().isNull());   // the type's icon while unticked
        EXPECT_EQ(bar->Action("mnuDOC")->isVisible(), c.office);
        EXPECT_EQ(bar->Action("mnuXLS")->isVisible(), c.office);
        if (c.office) {
            bar->Action("mnuDOC")->trigger();
            ASSERT_TRUE(waitUntil([&] { return !list()->Model()->Filling() && list()->Model()->rowCount() == 2; }, 10000));
            EXPECT_GE(list()->Model()->FindThumbNode(pictures + "/letter.doc"), 0);
        }
        stop();
    }
}

TEST_F(MainRoad, StatusPanelsAndTitleDescribeTheSelectedFile)
{
    const QString a = picture("a.jpg", quarters(400, 300));
    const QString b = picture("b.png", quarters(200, 100));
    start({pictures});
    // Nothing selected: nothing described.
    clickThumb(0, Qt::ControlModifier);
    ASSERT_TRUE(list()->SelectedRows().isEmpty());
    EXPECT_EQ(panel(0), "0 of 2 files");
    EXPECT_EQ(panel(4), "0 files selected");
    EXPECT_EQ(panel(6), "");
    EXPECT_EQ(panel(3), "File Size: 0 bytes");
    EXPECT_EQ(main->windowTitle(), "Pivora Version " + version());
    EXPECT_TRUE(dst()->image().isNull());

    clickThumb(1);
    ASSERT_TRUE(waitUntil([&] { return dst()->image().size() == QSize(200, 100); }, 5000));
    EXPECT_EQ(panel(0), "2 of 2 files");
    EXPECT_EQ(panel(1), "Img size: 200 x 100");
    EXPECT_EQ(panel(6), b);
    EXPECT_EQ(panel(3), "File size: " + FormatThousands(QFileInfo(b).size()) + " Bytes");
    EXPECT_EQ(main->windowTitle(), "b.png -   Pivora Version " + version());

    // Two selected: the shown file stays described.
    clickThumb(0, Qt::ControlModifier);
    EXPECT_EQ(panel(4), "2 files selected");
    EXPECT_EQ(panel(0), "2 of 2 files");
    EXPECT_EQ(panel(6), b);
    EXPECT_EQ(main->windowTitle(), "b.png -   Pivora Version " + version());

    // The thumbnail cache's size, once the thumbnails are made.
    EXPECT_TRUE(waitUntil([&] { return panel(5).startsWith("Thumbs Cache size: ") && panel(5) != "Thumbs Cache size: 0 Kb"; }, 10000))
        << panel(5).toStdString();
    Q_UNUSED(a);
}

TEST_F(MainRoad, OtherKindsOfFileAndBackToTheDisplay)
{
    const QImage first = makeIndexedImage(40, 20, 4);
    QImage second = first;
    second.fill(2);
    write(pictures, "a-moving.gif", makeGif(40, 20, {{first, QPoint(0, 0), 10}, {second, QPoint(0, 0), 10}}));
    makePdf(pictures + "/b-page.pdf", Qt::darkCyan);
    start({pictures});
    // An animated GIF plays on its own page; its first frame is in the viewer behind it.
    EXPECT_EQ(shell()->Pages()->currentWidget()->objectName(), "tabAnimatedGif");
    EXPECT_EQ(dst()->image().size(), QSize(40, 20));

    // A PDF (listed once PDF is ticked) opens its page; the Display tab brings the list back.
    main->ThumbBar()->Action("mnuPDF")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !list()->Model()->Filling() && list()->Model()->rowCount() == 2; }, 10000));
    const int pdf = list()->Model()->FindThumbNode(pictures + "/b-page.pdf");
    ASSERT_GE(pdf, 0);
    clickThumb(pdf);
    ASSERT_TRUE(waitUntil([&] { return shell()->Pages()->currentWidget()->objectName() == "tabPDF"; }, 5000));
    QTabWidget* pages = shell()->Pages();
    QTabBar* tabs = pages->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(pages->indexOf(shell()->Page("tabDisplay"))).center());
    EXPECT_EQ(pages->currentWidget()->objectName(), "tabDisplay");
    EXPECT_TRUE(list()->ActiveView()->hasFocus());
    EXPECT_EQ(list()->FSelectedPath, pictures + "/b-page.pdf");
}

// A palette TIFF that lost its colour map has no colours to show: a click on it says why in an
// error box and leaves the viewer empty, rather than showing a black picture.
TEST_F(MainRoad, APaletteTiffWithoutItsColourMapIsAnErrorAndTheViewerEmpties)
{
    picture("a.png", quarters(200, 100));
    write(pictures, "b-palette.tif", makePaletteTiff(makeIndexedImage(3, 7, 4), false));
    testsupport::DialogRecorder dialogs;
    start({pictures});
    ASSERT_EQ(dst()->image().size(), QSize(200, 100));
    const int tiff = list()->Model()->FindThumbNode(pictures + "/b-palette.tif");
    ASSERT_GE(tiff, 0);
    clickThumb(tiff);
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() > 0; }, 10000)) << "no error box";
    settled();
    EXPECT_TRUE(dst()->image().isNull());
    EXPECT_EQ(dialogs.last().type, plat::DialogType::Error);
    EXPECT_TRUE(dialogs.last().text.contains("b-palette.tif")) << dialogs.last().text.toStdString();
    EXPECT_TRUE(dialogs.last().text.contains("colour map")) << dialogs.last().text.toStdString();
    saveShot(main->grab().toImage(), "main-road-palette-tiff-without-colour-map");
}

// The viewer decodes on a worker: while a 12 MP PNG decodes the window handles keys at once, and
// a picture left before its decode ended is never shown.
TEST_F(MainRoad, KeysAreHandledWhileAPictureDecodesAndALeftOneIsNeverShown)
{
    picture("a.png", quarters(200, 100));
    picture("b.png", makeTestImage(4000, 3000));
    picture("c.png", quarters(300, 200));
    start({pictures});
    ASSERT_EQ(selectedRow(), 0);
    QWidget* view = list()->ActiveView();
    view->setFocus();
    // What the viewer paints, to see that the left picture never reaches the screen.
    QList<QSize> painted;
    struct PaintWatch : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                seen();
            return false;
        }
    } watch;
    watch.seen = [&] { painted << dst()->image().size(); };
    dst()->viewport()->installEventFilter(&watch);

    QElapsedTimer t;
    t.start();
    QTest::keyClick(view, Qt::Key_Right);   // to the large picture: its decode starts
    EXPECT_LT(t.elapsed(), 50);
    ASSERT_EQ(selectedRow(), 1);
    ASSERT_TRUE(main->PictureDecoding());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);   // the busy cursor while it decodes
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_EQ(panel(0), "2 of 3 files");
    // Keys while it decodes: each is handled (its effect shown) at once.
    t.restart();
    QTest::keyClick(main, Qt::Key_R, Qt::ControlModifier);   // turn the picture still shown
    EXPECT_LT(t.elapsed(), 50);
    EXPECT_EQ(qobject_cast<QScrollBar*>(shell()->Control("RotateBar"))->value(), 1);
    QTest::keyClick(main, Qt::Key_L, Qt::ControlModifier);
    t.restart();
    QTest::keyClick(view, Qt::Key_Right);   // and on before the large one is decoded
    EXPECT_LT(t.elapsed(), 50);
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(panel(0), "3 of 3 files");
    ASSERT_TRUE(waitUntil([&] { return !main->PictureDecoding() && dst()->image().size() == QSize(300, 200); }, 20000));
    main->Pictures()->WaitForIdle();
    QTest::qWait(100);   // the left decode's late answer, had it been kept, would be shown by now
    EXPECT_EQ(dst()->image().size(), QSize(300, 200));
    EXPECT_FALSE(painted.contains(QSize(4000, 3000)));
    EXPECT_EQ(panel(1), "Img size: 300 x 200");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    dst()->viewport()->removeEventFilter(&watch);
}

} // namespace
