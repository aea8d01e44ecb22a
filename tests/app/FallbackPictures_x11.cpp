// Pictures that only the fallback reader takes, in the whole program: the real start-up
// (CreatePivoraForms, as pivora's main() runs it) on an X server, a folder holding a Photoshop file
// written by ImageMagick's convert, and the clicks of a user. The start-up steps are those of the
// main-road test (MainRoad_x11.cpp), kept to what this test needs.
#include "app/startup/PivoraStartup.h"
#include "core/PivoraOptions.h"
#include "core/TBXStatusBarVUX.h"
#include "core/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (e.isDir())
            copyTree(e.filePath(), to + "/" + e.fileName());
        else
            QFile::copy(e.filePath(), to + "/" + e.fileName());
    }
}

// Four coloured quarters: the thumbnail and the viewer show where each went.
QImage quarters(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
    return img;
}

// Near enough to `want` for a scaled, filtered picture.
bool near(QRgb got, QRgb want)
{
    return std::abs(qRed(got) - qRed(want)) < 40 && std::abs(qGreen(got) - qGreen(want)) < 40
        && std::abs(qBlue(got) - qBlue(want)) < 40;
}

class FallbackPictures : public SandboxTest {
protected:
    void SetUp() override
    {
        copyTree(qEnvironmentVariable("PIVORA_SOURCE_DIR") + "/data", sandbox.installDir());
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
        reg.writeBool("ShowOnStartup", false);
        pictures = sandbox.path("pictures");
        QDir().mkpath(pictures);
    }
    void TearDown() override
    {
        if (!forms)
            return;
        if (main)
            main->close();
        forms->DestroyForms();
        forms.reset();
    }
    void start(const QStringList& args)
    {
        PivoraOptions = TPivoraOptions();
        SettingsLoaded = false;
        FillVersInfoFileTypes();
        forms = std::make_unique<TFormList>();
        CreatePivoraForms(*forms, QStringList{"pivora"} + args);
        main = frmMain;
        ASSERT_NE(main, nullptr);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        ASSERT_TRUE(waitUntil([&] { return SettingsLoaded && !main->Dst()->image().isNull() && !list()->Model()->Filling(); }, 20000))
            << "nothing shown";
    }
    TThumbList* list() const { return main->lvThumbs(); }

    QString pictures;
    std::unique_ptr<TFormList> forms;
    TfrmMain* main = nullptr;
};

TEST_F(FallbackPictures, APhotoshopFileGetsAThumbnailAndIsShown)
{
    QFile jpeg(pictures + "/a.jpg");
    ASSERT_TRUE(jpeg.open(QIODevice::WriteOnly));
    jpeg.write(makeJpeg(quarters(400, 300)));
    jpeg.close();
    const QByteArray psd = convertWithImageMagick(quarters(300, 200), "PSD");
    ASSERT_FALSE(psd.isEmpty()) << "convert could not write the PSD";
    QFile file(pictures + "/b-layers.psd");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(psd);
    file.close();
    start({pictures});

    TThumbModel* model = list()->Model();
    const int row = model->FindThumbNode(file.fileName());
    ASSERT_GE(row, 0) << "the Photoshop file is not listed";
    ASSERT_TRUE(waitUntil([&] { return !model->Item(row).Thumbnail.isNull(); }, 20000)) << "no thumbnail";
    const QImage thumb = model->Item(row).Thumbnail;
    EXPECT_TRUE(near(thumb.pixel(thumb.width() / 4, thumb.height() / 4), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(thumb.pixel(3 * thumb.width() / 4, 3 * thumb.height() / 4), qRgb(255, 255, 0)));

    // A click on its thumbnail shows it in the viewer, at its size.
    QAbstractItemView* view = list()->ActiveView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(row, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return main->Dst()->image().size() == QSize(300, 200); }, 10000)) << "not shown";
    const QImage shown = main->Dst()->image();
    EXPECT_TRUE(near(shown.pixel(60, 40), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(shown.pixel(240, 40), qRgb(0, 255, 0)));
    EXPECT_TRUE(near(shown.pixel(60, 160), qRgb(0, 0, 255)));
    EXPECT_EQ(main->StatusBar()->Panel(1)->Caption(), "Img size: 300 x 200");
    QCoreApplication::processEvents();
    const QImage onScreen = main->Dst()->viewport()->grab().toImage();
    const QString dir = qEnvironmentVariable("PIVORA_BUILD_DIR", "build") + "/screenshots";
    QDir().mkpath(dir);
    main->grab().toImage().save(dir + "/fallback-psd-shown.png");
    EXPECT_FALSE(onScreen.isNull());
}

} // namespace
