// The viewer's extra pages in the program's own start-up (MainRoad.h), driven with clicks: "Spot
// Magnify" and its "Close", the full view from a double click and "Home", the page strip of a
// multipage TIFF, a GIF playing on its page, and icons saved from the icon list's popup.
#include "tests/app/MainRoad.h"

#include "mainwindow/AnimatedGifTabs.h"
#include "mainwindow/FullView.h"
#include "mainwindow/IconsTab.h"
#include "mainwindow/Magnifier.h"
#include "mainwindow/PageStrip.h"

#include <QListWidget>
#include <QSplitter>

using namespace testsupport;
using namespace mainroad;

namespace {

class ViewerRoad : public MainRoad {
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
};

} // namespace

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
