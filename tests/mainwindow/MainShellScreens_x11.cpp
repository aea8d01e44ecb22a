// The whole main window on a real X server, with small and large icons and with captions on and
// off. Each variant is written to build/screenshots/ for a person to look at, and checked here for a
// main toolbar that shows its artwork (not a blank strip).
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "platform/viewer/ImageView.h"
#include "platform/registry/Registry.h"
#include "tests/support/Sandbox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QListView>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

class MainShellScreens : public testsupport::SandboxTest {};

// Distinct colours and dark (glyph) pixels in an image: a blank toolbar has one or two colours.
struct Ink {
    int colours = 0;
    int dark = 0;
};
Ink inkOf(const QImage& img)
{
    QSet<QRgb> seen;
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            seen.insert(p);
            if (qGray(p) < 110)
                ++ink.dark;
        }
    ink.colours = int(seen.size());
    return ink;
}

TEST_F(MainShellScreens, WholeWindowWithEachIconSizeAndCaptionSetting)
{
    {
        // No tip window over the main window in these pictures.
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
        reg.writeBool("ShowOnStartup", false);
    }
    auto w = std::make_unique<TfrmMain>();
    TMainShell* shell = w->Shell();
    w->resize(1180, 760);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    SettingsLoaded = true;
    shell->Action("mnuTBScale")->setChecked(true);

    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    struct Variant {
        const char* file;
        bool large;
        bool captions;
    } variants[] = {
        {"main-16px-captions.png", false, true},
        {"main-16px-nocaptions.png", false, false},
        {"main-24px-captions.png", true, true},
        {"main-24px-nocaptions.png", true, false},
    };
    int widthWithCaptions16 = 0;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.file);
        shell->UseLargeIcons(v.large);
        if (v.captions)
            shell->ShowToolbarCaptions();
        else
            shell->HideToolbarCaptions();
        QTest::qWait(150);
        QApplication::processEvents();

        const QPixmap shot = w->grab();
        ASSERT_TRUE(shot.save(dir + '/' + v.file));
        QToolBar* tb = shell->Toolbar("tbarMain");
        const QRect r(tb->mapTo(w.get(), QPoint(0, 0)), tb->size());
        const Ink ink = inkOf(shot.toImage().copy(r));
        EXPECT_GT(ink.colours, 30);
        EXPECT_GT(ink.dark, 200);
        EXPECT_GE(tb->height(), v.large ? 24 : 16);
        if (!v.large && v.captions)
            widthWithCaptions16 = tb->sizeHint().height();
        if (!v.large && !v.captions)
            EXPECT_LT(tb->sizeHint().height(), widthWithCaptions16);   // captions take room below the icons
    }
    SettingsLoaded = false;
}

// A folder of pictures listed with their thumbnails and one of them shown in the viewer: what a user
// sees first. Written to build/screenshots/main-display.png.
TEST_F(MainShellScreens, FolderOfPicturesWithOnePictureShown)
{
    ASSERT_TRUE(sandbox.hideStartTips());
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, QColor(255, 160, 0)};
    for (int i = 0; i < 4; ++i) {
        QImage img(640, 480, QImage::Format_RGB32);
        img.fill(colours[i]);
        ASSERT_TRUE(img.save(QStringLiteral("%1/picture%2.jpg").arg(folder).arg(i), "JPG", 90));
    }
    auto w = std::make_unique<TfrmMain>();
    w->resize(1180, 760);
    // The window's own first fill lists the start folder; ours is typed into the address bar after.
    // Watched from before the showing: the fill may end while the window is being exposed.
    QSignalSpy firstFill(w->FolderBrowser(), &TFolderBrowser::FirstFillDone);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(firstFill.count() > 0 || firstFill.wait(10000));
    TThumbList* list = w->lvThumbs();
    w->FolderBrowser()->ExplorerComboPathChange(folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Model()->Filling() && list->Model()->rowCount() == 4; }, 10000))
        << list->Model()->rowCount() << " rows, filling " << list->Model()->Filling() << " " << list->Model()->Folder().toStdString() << " " << QDir(folder).entryList().join(",").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int r = 0; r < 4; ++r)
            if (list->Model()->data(list->Model()->index(r, 0), TThumbModel::ThumbnailRole).isNull())
                return false;
        return true;
    }, 10000));
    list->SelectOnly(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Dst()->image().isNull(); }, 10000));
    QTest::qWait(200);

    const QPixmap shot = w->grab();
    const QString dir = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(dir);
    ASSERT_TRUE(shot.save(dir + "/main-display.png"));
    const QImage img = shot.toImage();
    // The viewer's centre shows the chosen (blue) picture.
    const QPoint centre = w->Dst()->viewport()->mapTo(w.get(), w->Dst()->viewport()->rect().center());
    const QColor shown = img.pixelColor(centre);
    EXPECT_LT(shown.red(), 40);
    EXPECT_GT(shown.blue(), 200);
    // The first thumbnail's cell shows the red picture, not a cut strip.
    QListView* view = list->IconView();
    const QRect cell = view->visualRect(list->Model()->index(0, 0));
    const QPoint inCell = view->viewport()->mapTo(w.get(), cell.topLeft() + QPoint(cell.width() / 2, 30));
    EXPECT_GT(img.pixelColor(inCell).red(), 200);
    EXPECT_LT(img.pixelColor(inCell).green(), 60);
}

} // namespace
