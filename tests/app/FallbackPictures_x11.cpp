// Pictures that only the fallback reader takes, in the whole program: the real start-up
// (CreatePivoraForms, as pivora's main() runs it) on an X server, a folder holding a Photoshop file
// written by ImageMagick's convert, and the clicks of a user.
#include "tests/app/MainRoad.h"

#include <QAbstractItemView>
#include <QFile>
#include <QTest>

namespace {

// Near enough to `want` for a scaled, filtered picture.
bool near(QRgb got, QRgb want)
{
    return std::abs(qRed(got) - qRed(want)) < 40 && std::abs(qGreen(got) - qGreen(want)) < 40
        && std::abs(qBlue(got) - qBlue(want)) < 40;
}

using namespace mainroad;
using FallbackPictures = MainRoad;

TEST_F(FallbackPictures, APhotoshopFileGetsAThumbnailAndIsShown)
{
    picture("a.jpg", quarters(400, 300));
    const QByteArray psd = convertWithImageMagick(quarters(300, 200), "PSD");
    ASSERT_FALSE(psd.isEmpty()) << "convert could not write the PSD";
    const QString psdFile = write(pictures, "b-layers.psd", psd);
    start({pictures});

    TThumbModel* model = list()->Model();
    const int row = model->FindThumbNode(psdFile);
    ASSERT_GE(row, 0) << "the Photoshop file is not listed";
    ASSERT_TRUE(waitUntil([&] { return !model->Item(row).Thumbnail.isNull(); }, 20000)) << "no thumbnail";
    const QImage thumb = model->Item(row).Thumbnail;
    EXPECT_TRUE(near(thumb.pixel(thumb.width() / 4, thumb.height() / 4), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(thumb.pixel(3 * thumb.width() / 4, 3 * thumb.height() / 4), qRgb(255, 255, 0)));

    // A click on its thumbnail shows it in the viewer, at its size.
    clickThumb(row);
    ASSERT_TRUE(waitUntil([&] { return main->Dst()->image().size() == QSize(300, 200); }, 10000)) << "not shown";
    const QImage shown = main->Dst()->image();
    EXPECT_TRUE(near(shown.pixel(60, 40), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(shown.pixel(240, 40), qRgb(0, 255, 0)));
    EXPECT_TRUE(near(shown.pixel(60, 160), qRgb(0, 0, 255)));
    EXPECT_EQ(main->StatusBar()->Panel(1)->Caption(), "Img size: 300 x 200");
    QCoreApplication::processEvents();
    const QImage onScreen = main->Dst()->viewport()->grab().toImage();
    saveShot(main->grab().toImage(), "fallback-psd-shown");
    EXPECT_FALSE(onScreen.isNull());
}

} // namespace
