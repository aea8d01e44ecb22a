// The viewer's extra pages in the program's own start-up (MainRoad.h) with openbox on the test's X
// server, driven with clicks: "Spot Magnify" and its "Close" (the window widened by the panel and
// narrowed back by what the window manager let it gain), the square dragged and resized through its
// rubber band, the full view from a double click and "Home", a double-clicked media file playing,
// the page strip of a multipage TIFF, a GIF playing on its page, and icons saved from the icon
// list's popup.
#include "tests/app/MainRoad.h"

#include "mainwindow/AnimatedGifTabs.h"
#include "mainwindow/FullView.h"
#include "mainwindow/IconsTab.h"
#include "mainwindow/Magnifier.h"
#include "mainwindow/PageStrip.h"

#include "tests/tools/MediaFixtures.h"
#include "tools/MediaPlayer.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSplitter>
#include <QTreeWidget>

using namespace testsupport;
using namespace mainroad;

namespace {

class ViewerRoad : public ManagedRoad {
protected:
    int rowOf(const QString& path) const { return list()->Model()->FindThumbNode(path); }
    void doubleClickThumb(int row)
    {
        QAbstractItemView* v = list()->ActiveView();
        const QRect r = v->visualRect(list()->Model()->index(row, 0));
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
    }
    void chooseThumb(const QString& path)
    {
        const int row = rowOf(path);
        ASSERT_GE(row, 0);
        clickThumb(row);
        settled();
    }
    // The main window's width once the window manager has answered: unchanged for a while.
    int settledWidth() const
    {
        int last = -1;
        waitUntil([&] {
            QTest::qWait(150);
            const bool same = main->width() == last;
            last = main->width();
            return same;
        }, 5000);
        return last;
    }
    // Where a thumbnail is on the screen.
    QPoint thumbOnScreen(const QString& path) const
    {
        QAbstractItemView* v = list()->ActiveView();
        return v->viewport()->mapToGlobal(v->visualRect(list()->Model()->index(rowOf(path), 0)).center());
    }
    QPoint centreOf(const QWidget* w) const { return w->mapToGlobal(w->rect().center()); }
    // The file shown, as the title and the viewer have it (the viewer by the picture's size).
    bool shows(const QString& name, QSize size) const
    {
        return waitUntil([&] {
            return main->windowTitle().startsWith(name + " - ") && !main->PictureDecoding() && dst()->image().size() == size;
        }, 10000);
    }
    // The scale box at 100 %, where the zoom items work.
    void fixedScale()
    {
        auto* scale = qobject_cast<QComboBox*>(shell()->Control("ScaleCombo"));
        scale->setCurrentIndex(3);
        emit scale->activated(3);
        ASSERT_FALSE(PivoraOptions.Scale);
    }
    int zoom() const { return qobject_cast<QScrollBar*>(shell()->Control("Zoombar"))->value(); }
    // The Image menu's items and the zoom item, which follow the list's focus.
    bool imageCommands(bool enabled) const
    {
        return waitUntil([&] {
            for (const char* item : {"mnuImageColors", "mnuImageEffects", "mnuImageFormat", "mnuZoomIn", "mnuRotateLeft"})
                if (shell()->Action(item)->isEnabled() != enabled)
                    return false;
            return true;
        }, 5000);
    }
    // The frame around the window, as the window manager draws it.
    QRect frame() const { return main->frameGeometry(); }
    // The layout a full view changes, to compare before and after.
    struct Layout {
        bool tabs, thumbBar;
        int handle;
        QList<int> splitter;
        bool operator==(const Layout&) const = default;
    };
    Layout layout() const
    {
        const QSplitter* s = main->findChild<QSplitter*>("splMain");
        return {shell()->Pages()->tabBar()->isVisible(), main->ThumbBar()->isVisible(), s->handleWidth(), s->sizes()};
    }
};

} // namespace

TEST_F(ViewerRoad, ADamagedMultipageTiffNamedAtTheStartSaysFailedToLoadOnce)
{
    const QByteArray tiff = makeTiffWithDamagedThirdPage(quarters);
    ASSERT_FALSE(tiff.isEmpty());
    const QString path = write(pictures, "damaged.tif", tiff);
    picture("other.jpg", quarters(40, 30));
    DialogRecorder boxes;
    start({path});
    ASSERT_TRUE(waitUntil([&] { return boxes.count() > 0; }, 20000));
    settled();
    QTest::qWait(1500);    // the list's first fill has chosen the named file too
    EXPECT_EQ(boxes.texts(), QStringList{"Failed to load " + path});
    EXPECT_EQ(main->DisplayedFile(), path);

    // Chosen again after another file, it says so again, once.
    chooseThumb(pictures + "/other.jpg");
    boxes.clear();
    chooseThumb(path);
    ASSERT_TRUE(waitUntil([&] { return boxes.count() > 0; }, 20000));
    QTest::qWait(500);
    EXPECT_EQ(boxes.texts(), QStringList{"Failed to load " + path});
}

TEST_F(ViewerRoad, SpotMagnifyOpensItsPanelAndCloseGivesTheWidthBack)
{
    picture("a.png", quarters(300, 200));
    start({pictures});
    const int width = main->width();
    QWidget* button = toolButton("tbarZoom", "btnMagnifier");
    ASSERT_NE(button, nullptr);
    click(button);
    TMagnifier* magnifier = main->Magnifier();
    ASSERT_TRUE(waitUntil([&] { return magnifier->pnlMagnify()->isVisible(); }, 5000));
    EXPECT_TRUE(shell()->Action("btnMagnifier")->isChecked());
    ASSERT_NE(magnifier->Layer(), nullptr);
    waitUntil([&] { return main->width() == width + 129; }, 3000);
    saveShot(main->grab().toImage(), "spot-magnify");
    click(magnifier->pnlMagnify()->findChild<QPushButton*>("SpeedButton1"));
    EXPECT_FALSE(magnifier->pnlMagnify()->isVisible());
    EXPECT_FALSE(shell()->Action("btnMagnifier")->isChecked());
    EXPECT_EQ(magnifier->Layer(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return main->width() == width; }, 3000)) << main->width() << " against " << width;
}

TEST_F(ViewerRoad, ADoubleClickGivesTheFullViewAndHomeBringsTheBrowserBack)
{
    const QString photo = picture("photo.png", quarters(320, 240));
    picture("second.png", quarters(100, 80));
    start({pictures});
    chooseThumb(photo);
    QSplitter* splitter = main->findChild<QSplitter*>("splMain");
    const int handle = splitter->handleWidth();
    doubleClickThumb(rowOf(photo));
    settled();
    EXPECT_TRUE(main->FullView());
    EXPECT_FALSE(main->ThumbBar()->isVisible());
    EXPECT_FALSE(shell()->Pages()->tabBar()->isVisible());
    QWidget* home = toolButton("tbarMain", "btnHome");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->isVisible());
    QCoreApplication::processEvents();
    saveShot(main->grab().toImage(), "full-view");
    EXPECT_GE(coloursIn(viewerShot()), 4);

    click(home);
    QCoreApplication::processEvents();
    EXPECT_FALSE(main->FullView());
    EXPECT_TRUE(main->ThumbBar()->isVisible());
    EXPECT_TRUE(shell()->Pages()->tabBar()->isVisible());
    EXPECT_EQ(splitter->handleWidth(), handle);
    EXPECT_FALSE(home->isVisible());

    // Closing writes the placement with the bar's own size and the splitters' sizes.
    const QString ini = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/pivora/pivora.INI";
    const int barHeight = main->ThumbBar()->height(), barWidth = main->ThumbBar()->width();
    const char* inUse = main->ThumbBar()->CurrentArea() == Qt::RightDockWidgetArea ? "splThumbRight.Width"
                        : main->ThumbBar()->CurrentArea() == Qt::BottomDockWidgetArea ? "splThumbBtm.Height"
                        : main->ThumbBar()->CurrentArea() == Qt::LeftDockWidgetArea ? nullptr
                                                                                     : "splThumbTop.Height";
    stop();
    QSettings placement(ini, QSettings::IniFormat);
    placement.beginGroup("TfrmMain");
    for (const char* key : {"ThumbBar.Height", "ThumbBar.Width", "dfsSplitter2.Width", "dfsSplitter2.Height",
                            "splThumbBtm.Width", "splThumbBtm.Height", "splThumbLeft.Height", "splThumbRight.Width",
                            "splThumbRight.Height", "splThumbTop.Height", "splThumbTop.Width"}) {
        bool ok = false;
        placement.value(key).toInt(&ok);
        EXPECT_TRUE(ok) << key << " = " << placement.value(key).toString().toStdString();
    }
    EXPECT_EQ(placement.value("ThumbBar.Height").toInt(), barHeight);
    EXPECT_EQ(placement.value("ThumbBar.Width").toInt(), barWidth);
    if (inUse)
        EXPECT_GT(placement.value(inUse).toInt(), 0) << inUse;
}

TEST_F(ViewerRoad, SpotMagnifyOnAMaximisedWindowKeepsItMaximisedAndOnTheScreen)
{
    picture("a.png", quarters(300, 200));
    {
        // Closed maximised last time: the window maximises itself at the start.
        QSettings ini(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/pivora/pivora.INI",
                      QSettings::IniFormat);
        ini.setValue("TfrmMain/ShowCmd", 3);
        ini.setValue("TfrmMain/NormPos", "40,40,940,680");
    }
    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return main->frameGeometry() != main->geometry(); }, 10000)) << "no frame";
    ASSERT_TRUE(waitUntil([&] { return main->isMaximized(); }, 5000));
    // The program's own maximise is no size the user chose.
    EXPECT_FALSE(main->UserSizedWindow());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int before = settledWidth();
    TMagnifier* magnifier = main->Magnifier();
    ASSERT_TRUE(clickOn(toolButton("tbarZoom", "btnMagnifier")));
    ASSERT_TRUE(waitUntil([&] { return magnifier->pnlMagnify()->isVisible(); }, 5000));
    EXPECT_EQ(settledWidth(), before);
    EXPECT_TRUE(main->isMaximized());
    EXPECT_TRUE(screen.contains(frame())) << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
    QWidget* panel = magnifier->pnlMagnify();
    EXPECT_LE(panel->mapToGlobal(QPoint(panel->width(), 0)).x(), screen.right() + 1);
    EXPECT_EQ(panel->width(), TMagnifier::kPanelWidth);
    saveShot(main->grab().toImage(), "spot-magnify-maximised");
    ASSERT_TRUE(clickOn(panel->findChild<QPushButton*>("SpeedButton1")));
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 5000));
    EXPECT_EQ(settledWidth(), before);
    EXPECT_TRUE(main->isMaximized());
    EXPECT_TRUE(screen.contains(frame()));
}

TEST_F(ViewerRoad, AFivePageTiffListsItsPagesAndAClickShowsPageThree)
{
    QList<QImage> pages;
    for (int i = 0; i < 5; ++i)
        pages << quarters(60 + 20 * i, 40 + 10 * i);
    const QString tiff = write(pictures, "pages.tif", makeTiff(pages));
    picture("plain.jpg", quarters(50, 50));
    start({pictures});
    chooseThumb(tiff);
    TPageStrip* strip = main->PageStrip();
    ASSERT_TRUE(waitUntil([&] { return !strip->Loading() && strip->Count() == 5; }, 10000));
    EXPECT_TRUE(strip->TifMView()->isVisible());
    EXPECT_EQ(dst()->image().size(), QSize(60, 40));
    QListWidget* view = strip->TifMView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(3)).center());
    settled();
    EXPECT_EQ(dst()->image().convertToFormat(QImage::Format_RGB32), pages[3]);
    EXPECT_EQ(main->ImageSizeText(), "120 x 70");
    saveShot(main->grab().toImage(), "tiff-page-strip");
    chooseThumb(pictures + "/plain.jpg");
    EXPECT_FALSE(strip->TifMView()->isVisible());
}

TEST_F(ViewerRoad, AGifPlaysOnItsPageAndIconsAreSavedFromThePopup)
{
    QImage a(40, 30, QImage::Format_Indexed8);
    a.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    a.fill(0);
    QImage b = a;
    b.fill(1);
    const QString gif = write(pictures, "moving.gif", makeGif(40, 30, {{a, QPoint(0, 0), 3}, {b, QPoint(0, 0), 3}}));
    const QString ico = write(pictures, "two.ico", makeIco({{makeIndexedImage(32, 32, 16), 4}, {makeTestImage(48, 48, true), 32}}));
    start({pictures});
    QList<int> shown;
    main->AnimatedGif()->FrameShown = [&](int Index, const QImage&, int) { shown << Index; };
    chooseThumb(gif);
    EXPECT_EQ(shell()->Pages()->currentWidget()->objectName(), "tabAnimatedGif");
    EXPECT_TRUE(waitUntil([&] { return shown.size() >= 4; }, 5000));
    // The play may have begun before the watch did (the GIF is the folder's first file): the
    // frames alternate in order.
    for (int i = 0; i + 1 < shown.size(); ++i)
        EXPECT_EQ(shown[i + 1], 1 - shown[i]) << i;
    saveShot(main->grab().toImage(), "animated-gif");

    chooseThumb(ico);
    EXPECT_EQ(shell()->Pages()->currentWidget()->objectName(), "tabIcons");
    QListWidget* icons = main->IconsTab()->lbIcons();
    ASSERT_EQ(icons->count(), 2);
    EXPECT_EQ(icons->item(0)->text(), "32x32, 16-color");
    saveShot(main->grab().toImage(), "icon-list");
    const QString out = sandbox.path("saved");
    QDir().mkpath(out);
    QStringList targets = {out + "/first.ico", out + "/second.ico"};
    main->IconsTab()->SaveIconDlg = [&](const QString&) { return targets.isEmpty() ? QString() : targets.takeFirst(); };
    QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, icons->visualItemRect(icons->item(0)).center());
    QTest::mouseClick(icons->viewport(), Qt::LeftButton, Qt::ControlModifier, icons->visualItemRect(icons->item(1)).center());
    ASSERT_EQ(icons->selectedItems().size(), 2);
    EXPECT_TRUE(choose("popIcons", "popSaveIcons"));
    EXPECT_TRUE(QFile::exists(out + "/first.ico"));
    EXPECT_TRUE(QFile::exists(out + "/second.ico"));
}

TEST_F(ViewerRoad, TheMagnifierPanelGivesBackWhatItsWideningGainedAndKeepsItForAWindowSizedByTheUser)
{
    picture("a.png", quarters(300, 200));
    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return main->frameGeometry() != main->geometry(); }, 10000)) << "no frame";
    QWidget* button = toolButton("tbarZoom", "btnMagnifier");
    TMagnifier* magnifier = main->Magnifier();
    QWidget* closeButton = magnifier->pnlMagnify()->findChild<QPushButton*>("SpeedButton1");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto place = [&](int frameRight, int width) {
        // Where a user drags and sizes the window (the frame's right edge at frameRight).
        const int border = frame().width() - main->width();
        xdotool({"windowsize", QString::number(main->winId()), QString::number(width), QString::number(main->height())});
        xdotool({"windowmove", QString::number(main->winId()), QString::number(frameRight - width - border), "40"});
        waitUntil([&] { return main->width() == width && frame().right() == frameRight - 1; }, 5000);
    };
    const struct {
        const char* what;
        std::function<void()> setUp;
        bool whole;  // nothing refuses the window its whole widening
        int kept;    // what the window keeps of the panel's width after on and off
        bool offByButton = false;    // "Close" may lie beyond the screen: "Spot Magnify" again
    } rows[] = {
        {"in the middle of the screen", [&] { place(screen.width() - 300, 700); }, true, 0},
        {"against the screen's right edge", [&] { place(screen.width(), 800); }, false, 0},
        {"as wide as the screen", [&] { place(screen.width(), screen.width() - (frame().width() - main->width())); }, false, 0, true},
        // Maximised and restored from the title bar: the user's size, which the panel leaves alone.
        {"sized by the user",
         [&] {
             place(screen.width() - 300, 700);
             const auto title = [&] {
                 return QPoint(frame().center().x(), frame().top() + (main->geometry().top() - frame().top()) / 2);
             };
             ASSERT_TRUE(clickAt(title(), 2));
             ASSERT_TRUE(waitUntil([&] { return main->isMaximized(); }, 5000));
             ASSERT_TRUE(clickAt(title(), 2));
             ASSERT_TRUE(waitUntil([&] { return !main->isMaximized(); }, 5000));
             ASSERT_TRUE(main->UserSizedWindow());
         },
         true, TMagnifier::kPanelWidth},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.setUp();
        const int before = settledWidth();
        SCOPED_TRACE(QStringLiteral("frame %1,%2 %3x%4").arg(frame().x()).arg(frame().y()).arg(frame().width()).arg(frame().height()).toStdString());
        ASSERT_TRUE(clickOn(button));
        ASSERT_TRUE(waitUntil([&] { return magnifier->pnlMagnify()->isVisible(); }, 5000));
        const int widened = settledWidth();
        EXPECT_GE(widened, before);
        EXPECT_LE(widened, before + TMagnifier::kPanelWidth);
        if (row.whole)
            EXPECT_EQ(widened, before + TMagnifier::kPanelWidth);
        EXPECT_TRUE(magnifier->Magnifier1()->isChecked());
        ASSERT_TRUE(clickOn(row.offByButton ? button : closeButton));
        ASSERT_TRUE(waitUntil([&] { return !magnifier->pnlMagnify()->isVisible(); }, 5000));
        EXPECT_FALSE(shell()->Action("btnMagnifier")->isChecked());
        EXPECT_EQ(settledWidth(), before + row.kept) << "widened to " << widened;
    }
}

TEST_F(ViewerRoad, TheSquareIsDraggedAndResizedThroughItsRubberBandAndPaintedWhereItNowIs)
{
    picture("a.png", quarters(600, 400));
    start({pictures});
    plat::ImageView* view = dst();
    view->setScale(1.0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(clickOn(toolButton("tbarZoom", "btnMagnifier")));
    TMagnifier* magnifier = main->Magnifier();
    ASSERT_TRUE(waitUntil([&] { return magnifier->Layer() != nullptr; }, 5000));
    TMagnifierLayer* layer = magnifier->Layer();
    settledWidth();
    // Magnified once (factor 1): what the square shows is what lies under it, framed.
    magnifier->MagnMagnification()->setValue(0);
    QCoreApplication::processEvents();
    const auto onScreen = [&](QPoint inView) { return view->viewport()->mapToGlobal(inView); };
    QRect r = layer->ViewportRect(*view);

    // Hand cursor over the square.
    ASSERT_TRUE(pointTo(onScreen(r.center())));
    EXPECT_TRUE(waitUntil([&] { return view->viewport()->cursor().shape() == Qt::PointingHandCursor; }, 3000));
    // Its inside moves it.
    ASSERT_TRUE(dragOnScreen(onScreen(r.center()), onScreen(r.center() + QPoint(250, 150))));
    ASSERT_TRUE(waitUntil([&] { return layer->Location.topLeft() == QPointF(250, 150); }, 3000)) << layer->Location.x() << "," << layer->Location.y();
    EXPECT_EQ(layer->Location.size(), QSizeF(64, 64));
    // Its bottom-right handle sizes it.
    r = layer->ViewportRect(*view);
    ASSERT_TRUE(dragOnScreen(onScreen(r.bottomRight()), onScreen(r.bottomRight() + QPoint(40, 24))));
    ASSERT_TRUE(waitUntil([&] { return layer->Location.size() == QSizeF(104, 88); }, 3000)) << layer->Location.width() << "x" << layer->Location.height();
    EXPECT_EQ(layer->Location.topLeft(), QPointF(250, 150));

    // On the screen: the frame and handles where the square is now, the plain picture where it was.
    r = layer->ViewportRect(*view);
    QCoreApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "magnifier-dragged");
    const QPoint origin = view->frameToViewport().map(QPoint(0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(32, 32)), qRgb(255, 0, 0));          // where it was
    EXPECT_EQ(shot.pixel(r.bottomRight()), qRgb(255, 255, 255));            // a handle's face
    // Inside the frame rings the picture under the square: its centre lies in the red quarter
    // and its bottom right in the yellow one.
    EXPECT_EQ(shot.pixel(r.topLeft() + QPoint(20, 20)), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(r.bottomRight() - QPoint(10, 10)), qRgb(255, 255, 0));
}

TEST_F(ViewerRoad, DoubleClicksGiveTheFullViewAPlayingSongAndHomeTheLayoutBack)
{
    const QString photo = picture("photo.png", quarters(320, 240));
    const QString tone = pictures + "/tone.wav";
    ASSERT_TRUE(mediafixtures::makeWav(tone));
    start({photo});
    chooseThumb(photo);
    const Layout browsing = layout();
    ASSERT_TRUE(browsing.tabs && browsing.thumbBar && browsing.handle > 0);
    QAbstractItemView* v = list()->ActiveView();
    const auto thumbOnScreen = [&](const QString& path) {
        return v->viewport()->mapToGlobal(v->visualRect(list()->Model()->index(rowOf(path), 0)).center());
    };

    ASSERT_TRUE(clickAt(thumbOnScreen(photo), 2));
    ASSERT_TRUE(waitUntil([&] { return main->FullView(); }, 5000));
    settled();
    QWidget* home = toolButton("tbarMain", "btnHome");
    ASSERT_TRUE(waitUntil([&] { return home->isVisible() && !main->ThumbBar()->isVisible(); }, 5000));
    EXPECT_FALSE(shell()->Pages()->tabBar()->isVisible());
    EXPECT_EQ(main->findChild<QSplitter*>("splMain")->handleWidth(), 0);
    QTest::qWait(100);
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "full-view-desktop");
    EXPECT_GE(coloursIn(viewerShot()), 4);

    ASSERT_TRUE(clickOn(home));
    ASSERT_TRUE(waitUntil([&] { return !main->FullView() && main->ThumbBar()->isVisible(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return layout() == browsing; }, 5000))
        << layout().splitter.value(0) << "," << layout().splitter.value(1) << " against " << browsing.splitter.value(0)
        << "," << browsing.splitter.value(1);
    EXPECT_FALSE(home->isVisible());

    // A song plays where it is: the layout stays the browser's.
    ASSERT_TRUE(clickAt(thumbOnScreen(tone), 2));
    ASSERT_TRUE(waitUntil([&] {
        return frmMediaPlayer && frmMediaPlayer->isVisible()
               && frmMediaPlayer->Player()->playbackState() == QMediaPlayer::PlayingState;
    }, 15000));
    EXPECT_EQ(frmMediaPlayer->Player()->source().toLocalFile(), tone);
    EXPECT_FALSE(main->FullView());
    EXPECT_EQ(layout(), browsing);
    frmMediaPlayer->close();
}

// Fitting large pictures: stepping through large JPEGs with the arrow key, each ends whole in the
// viewer (its size in the status bar, fitted), however it was first
// painted; the pictures ahead are kept reduced to the view, not whole.
TEST_F(ViewerRoad, AFittedViewStepsThroughLargeJpegsAndEndsOnEachWholePicture)
{
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\ImageOptions", true));
        reg.writeBool("Scale", true);
    }
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        picture(name, quarters(2400, 1800));
    start({pictures + "/b.jpg"});
    ASSERT_TRUE(PivoraOptions.Scale);
    const int64_t whole = int64_t(2400) * 1800 * 4;
    for (const char* name : {"b.jpg", "c.jpg", "d.jpg"}) {
        if (QString(name) != "b.jpg")
            QTest::keyClick(list()->ActiveView(), Qt::Key_Right);
        settled();
        EXPECT_EQ(list()->Model()->FullPath(list()->SelectedRows().value(0)), pictures + "/" + name);
        EXPECT_EQ(dst()->image().size(), QSize(2400, 1800)) << name;
        EXPECT_EQ(dst()->scaleMode(), plat::ImageView::ScaleMode::Resize);
        EXPECT_EQ(panel(1), "Img size: 2400 x 1800") << name;
        EXPECT_LT(dst()->visibleScale(), 1.0);
        main->Pictures()->WaitForIdle();
        // The shown picture whole, its neighbours (three at most here) reduced to the view: not
        // one more whole picture.
        EXPECT_GE(main->Pictures()->CachedBytes(), whole) << name;
        EXPECT_LT(main->Pictures()->CachedBytes(), 2 * whole) << name;
    }
}

// The full view takes the window's keys and the wheel as the list's rules have them: Space goes on
// (after the last to the first), Down and Up step, the wheel steps both ways over the picture, and
// Ctrl+H still zooms. Back in the browser the wheel steps over the picture while the list has the
// focus; leaving the list for the address box greys the file and picture commands, the list brings
// them back, and the scale box keeps them (Ctrl+H zooms there too). A dialog keeps its own keys.
TEST_F(ViewerRoad, TheFullViewTakesTheKeysAndTheWheelAndTheCommandsFollowTheListsFocus)
{
    const QString a = picture("a.png", quarters(320, 240));
    picture("b.png", quarters(200, 150));
    picture("c.png", quarters(120, 90));
    start({pictures});
    fixedScale();
    const QSize sizeA(320, 240), sizeB(200, 150), sizeC(120, 90);
    ASSERT_TRUE(shows("a.png", sizeA));

    ASSERT_TRUE(clickAt(thumbOnScreen(a), 2));
    ASSERT_TRUE(waitUntil([&] { return main->FullView() && !main->ThumbBar()->isVisible(); }, 5000));
    ASSERT_TRUE(imageCommands(true));
    const struct {
        const char* what;
        QStringList keys;   // else the wheel: "4" up, "5" down
        QString button;
        const char* shown;
        QSize size;
    } steps[] = {
        {"Space", {"space"}, {}, "b.png", sizeB},
        {"Space again", {"space"}, {}, "c.png", sizeC},
        {"Space on the last", {"space"}, {}, "a.png", sizeA},
        {"Down", {"Down"}, {}, "b.png", sizeB},
        {"Up", {"Up"}, {}, "a.png", sizeA},
        {"wheel down", {}, "5", "b.png", sizeB},
        {"wheel up", {}, "4", "a.png", sizeA},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.keys.isEmpty())
            ASSERT_TRUE(pointTo(centreOf(dst()->viewport())) && xdotool({"click", step.button}));
        else
            ASSERT_TRUE(userKeys(step.keys));
        EXPECT_TRUE(shows(step.shown, step.size)) << main->windowTitle().toStdString();
        EXPECT_TRUE(main->FullView());
    }
    saveShot(main->grab().toImage(), "full-view-stepped");
    const int unzoomed = zoom();
    ASSERT_TRUE(userKeys({"ctrl+h"}));
    EXPECT_TRUE(waitUntil([&] { return zoom() == unzoomed + 1; }, 5000)) << "Ctrl+H did not zoom in the full view";

    ASSERT_TRUE(clickOn(toolButton("tbarMain", "btnHome")));
    ASSERT_TRUE(waitUntil([&] { return !main->FullView() && main->ThumbBar()->isVisible(); }, 5000));
    ASSERT_TRUE(clickAt(thumbOnScreen(a)));
    ASSERT_TRUE(shows("a.png", sizeA));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list()->ActiveView(); }, 5000));
    ASSERT_TRUE(pointTo(centreOf(dst()->viewport())) && xdotool({"click", "5"}));
    EXPECT_TRUE(shows("b.png", sizeB)) << "the wheel over the picture did not step";

    // The address box: the commands go grey; the list brings them back.
    QWidget* address = main->FolderBrowser()->ExplorerCombo();
    ASSERT_TRUE(address->isVisible());
    ASSERT_TRUE(clickOn(address));
    ASSERT_TRUE(waitUntil([&] { return address->hasFocus(); }, 5000));
    EXPECT_TRUE(imageCommands(false));
    saveShot(main->grab().toImage(), "address-box-greys-the-commands");
    ASSERT_TRUE(clickAt(thumbOnScreen(a)));
    EXPECT_TRUE(imageCommands(true));
    // The scale box keeps them, and Ctrl+H zooms from there.
    QWidget* scale = shell()->Control("ScaleCombo");
    ASSERT_TRUE(clickOn(scale));
    ASSERT_TRUE(waitUntil([&] { return scale->hasFocus(); }, 5000));
    EXPECT_TRUE(imageCommands(true));
    const int before = zoom();
    ASSERT_TRUE(userKeys({"ctrl+h"}));
    EXPECT_TRUE(waitUntil([&] { return zoom() == before + 1; }, 5000)) << "Ctrl+H did not zoom from the scale box";

    // Up and Down move in a list of the preferences, as they do in any list.
    QList<int> rows;
    inPreferences([&] { shell()->Action("TBItem57")->trigger(); }, [&] {
        auto* types = frmOptions->findChild<QTreeWidget*>("vtAssociations");
        ASSERT_NE(types, nullptr);
        ASSERT_GE(types->topLevelItemCount(), 3);
        ASSERT_TRUE(clickAt(types->viewport()->mapToGlobal(types->visualItemRect(types->topLevelItem(0)).center())));
        ASSERT_TRUE(waitUntil([&] { return types->hasFocus(); }, 5000));
        const auto current = [&] { return types->currentIndex().row(); };
        rows << current();
        for (const char* key : {"Down", "Down", "Up"}) {
            const int was = current();
            ASSERT_TRUE(userKeys({key}));
            waitUntil([&] { return current() != was; }, 3000);
            rows << current();
        }
    });
    EXPECT_EQ(rows, QList<int>({0, 1, 2, 1}));
}

// Names are edited from F2 and Rename only: a click selects that one file, a click on the selected
// file and then a double click give the full view and no editor, and Rename in the full view brings
// the browser back with the shown file's name in an editor that can be seen.
TEST_F(ViewerRoad, ClicksSelectAndNeverEditANameAndRenameInTheFullViewShowsTheBrowserFirst)
{
    for (const char* name : {"alpha.png", "beta.png", "gamma.png", "delta.png"})
        picture(name, quarters(160, 120));
    start({pictures});
    const QStringList names = QDir(pictures).entryList(QDir::Files, QDir::Name);
    QAbstractItemView* view = list()->ActiveView();
    // An editor at any moment is seen: the list is watched all along.
    bool edited = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        edited = edited || view->viewport()->findChild<QLineEdit*>() || qobject_cast<QLineEdit*>(QApplication::focusWidget());
    });
    watch.start(10);
    const QString alpha = pictures + "/alpha.png", gamma = pictures + "/gamma.png";

    ASSERT_TRUE(clickAt(thumbOnScreen(alpha)));
    ASSERT_TRUE(userKeys({"ctrl+a"}));
    ASSERT_TRUE(waitUntil([&] { return list()->SelectedRows().size() == 4; }, 5000));
    ASSERT_TRUE(clickAt(thumbOnScreen(gamma)));
    EXPECT_TRUE(waitUntil([&] { return list()->SelectedRows() == QList<int>{rowOf(gamma)}; }, 5000))
        << list()->SelectedRows().size() << " selected";
    QTest::qWait(1000);
    EXPECT_FALSE(edited) << "a click opened an editor";

    // A click on the selected file, a pause, a double click: the full view, and Space and Down in it.
    ASSERT_TRUE(clickAt(thumbOnScreen(gamma)));
    QTest::qWait(1000);
    ASSERT_TRUE(clickAt(thumbOnScreen(gamma), 2));
    ASSERT_TRUE(waitUntil([&] { return main->FullView() && !main->ThumbBar()->isVisible(); }, 5000));
    ASSERT_TRUE(userKeys({"space", "Down"}));
    QTest::qWait(500);
    settled();
    EXPECT_FALSE(edited) << "a name was edited";
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files, QDir::Name), names);

    // F2 in the full view: the browser first, the shown file selected, its name in a visible editor.
    const QString shown = list()->FSelectedPath;
    ASSERT_TRUE(userKeys({"F2"}));
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return !main->FullView() && main->ThumbBar()->isVisible()
               && (editor = view->viewport()->findChild<QLineEdit*>()) && editor->isVisible();
    }, 5000)) << "no editor in sight after F2";
    EXPECT_EQ(list()->SelectedRows(), QList<int>{rowOf(shown)});
    EXPECT_EQ(editor->text(), QFileInfo(shown).fileName());
    EXPECT_TRUE(editor->hasFocus());
    saveShot(main->grab().toImage(), "rename-from-the-full-view");
    ASSERT_TRUE(userKeys({"z", "z", "Return"}));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(pictures + "/zz"); }, 5000));
    QStringList renamed = names;
    renamed.removeOne(QFileInfo(shown).fileName());
    renamed << "zz";
    renamed.sort();
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files, QDir::Name), renamed);
}
