// The GIF stepper: each disposal mode composites the frames ImageMagick's coalesce gives (and the
// composited decode of the picture reader), in order, with their delays, and starts over after the
// last; hostile files (100,000 frames, frames beside the canvas, no frames, cut short) end or loop
// without hanging.
#include "platform/imaging/GifStepper.h"
#include "platform/imaging/Picture.h"
#include "tests/support/PictureFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Four frames over a 24 x 16 screen: a full background, then three smaller frames with
// transparent parts, each with the disposal under test. (A first frame restoring "previous" would
// restore the empty screen, which ImageMagick fills with its opaque background colour where
// players show transparency: that first frame keeps its pixels instead.)
QByteArray disposalGif(int disposal)
{
    QImage back(24, 16, QImage::Format_Indexed8);
    back.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)});
    back.fill(0);
    QList<GifFrame> frames = {{back, QPoint(0, 0), 5, disposal == 3 ? 1 : disposal}};
    for (int i = 1; i <= 3; ++i) {
        QImage f(10, 8, QImage::Format_Indexed8);
        f.setColorTable(back.colorTable());
        f.fill(uchar(i));
        for (int x = 0; x < 10; x += 2)
            f.setPixel(x, 0, 3);   // index 3 is transparent
        frames.append({f, QPoint(3 * i, i), 4 + i, disposal, 3});
    }
    return makeGif(24, 16, frames);
}

// ImageMagick's coalesced frames of a GIF, as ARGB32; empty when convert is not there.
QList<QImage> coalesced(const QByteArray& gif)
{
    QTemporaryDir dir;
    QFile in(dir.filePath("in.gif"));
    if (!in.open(QIODevice::WriteOnly) || in.write(gif) != gif.size())
        return {};
    in.close();
    QProcess convert;
    convert.start("convert", {in.fileName(), "-coalesce", "PNG32:" + dir.filePath("f-%d.png")});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
        return {};
    QList<QImage> frames;
    for (int i = 0; QFile::exists(dir.filePath(QStringLiteral("f-%1.png").arg(i))); ++i)
        frames << QImage(dir.filePath(QStringLiteral("f-%1.png").arg(i))).convertToFormat(QImage::Format_ARGB32);
    return frames;
}

// Transparent pixels compare equal whatever colour they carry.
bool sameVisible(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            if (p != q)
                return false;
        }
    return true;
}

// A GIF of 1 x 1 frames, as many as asked, each with a control block of delay 0.
QByteArray tinyFrames(int count)
{
    QByteArray g("GIF89a");
    g += QByteArray::fromHex("010001008000" "00");   // 1 x 1, global table of 2 colours
    g += QByteArray::fromHex("000000ffffff");
    const QByteArray frame = QByteArray::fromHex("21f90400000000" "00" "2c0000000001000100" "00" "0202440100");
    for (int i = 0; i < count; ++i)
        g += frame;
    g += ';';
    return g;
}

} // namespace

TEST(GifStepper, EveryDisposalModePlaysTheCoalescedFramesInOrderAndLoops)
{
    for (int disposal = 0; disposal <= 3; ++disposal) {
        SCOPED_TRACE(disposal);
        const QByteArray gif = disposalGif(disposal);
        const QList<QImage> reference = coalesced(gif);
        plat::GifStepper stepper;
        ASSERT_TRUE(stepper.openData(gif)) << stepper.error().toStdString();
        EXPECT_EQ(stepper.size(), QSize(24, 16));
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(stepper.step()) << stepper.error().toStdString();
            EXPECT_EQ(stepper.index(), i);
            EXPECT_EQ(stepper.frame().delayMs, i == 0 ? 50 : (4 + i) * 10);
            EXPECT_EQ(stepper.frame().disposal, i == 0 && disposal == 3 ? 1 : disposal);
            // The reader's composited frame i is the same picture.
            plat::DecodeOptions page;
            page.page = i;
            const plat::Picture decoded = plat::decodePictureData(gif, page);
            ASSERT_TRUE(decoded.ok());
            EXPECT_TRUE(sameVisible(stepper.canvas(), decoded.image.convertToFormat(QImage::Format_ARGB32)));
            if (!reference.isEmpty()) {
                ASSERT_EQ(reference.size(), 4);
                EXPECT_TRUE(sameVisible(stepper.canvas(), reference[i]));
            }
        }
        // After the last frame the play starts over at the first.
        ASSERT_TRUE(stepper.step());
        EXPECT_EQ(stepper.index(), 0);
        EXPECT_EQ(stepper.loops(), 1);
        plat::DecodeOptions first;
        EXPECT_TRUE(sameVisible(stepper.canvas(), plat::decodePictureData(gif, first).image.convertToFormat(QImage::Format_ARGB32)));
    }
}

TEST(GifStepper, PlaysAFileFromDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("moving.gif");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(disposalGif(2));
    f.close();
    plat::GifStepper stepper;
    ASSERT_TRUE(stepper.open(path));
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(stepper.step());
    EXPECT_EQ(stepper.index(), 0);
    EXPECT_EQ(stepper.loops(), 2);
    EXPECT_FALSE(stepper.open(dir.path()));   // a folder
    EXPECT_FALSE(stepper.error().isEmpty());
}

TEST(GifStepper, HostileFilesEndOrLoopWithoutHanging)
{
    {
        SCOPED_TRACE("100,000 frames of delay 0");
        plat::GifStepper stepper;
        ASSERT_TRUE(stepper.openData(tinyFrames(100000)));
        for (int i = 0; i < 100000; ++i)
            ASSERT_TRUE(stepper.step());
        EXPECT_EQ(stepper.index(), 99999);
        EXPECT_EQ(stepper.frame().delayMs, 0);
        ASSERT_TRUE(stepper.step());
        EXPECT_EQ(stepper.index(), 0);
    }
    {
        SCOPED_TRACE("a frame beside the canvas");
        QImage f(4, 4, QImage::Format_Indexed8);
        f.setColorTable({qRgb(9, 9, 9), qRgb(200, 0, 0)});
        f.fill(1);
        plat::GifStepper stepper;
        ASSERT_TRUE(stepper.openData(makeGif(8, 8, {{f, QPoint(0, 0), 1}, {f, QPoint(6000, 6000), 1}})));
        ASSERT_TRUE(stepper.step());
        const QImage before = stepper.canvas().copy();
        ASSERT_TRUE(stepper.step());
        EXPECT_EQ(stepper.canvas(), before);
    }
    {
        SCOPED_TRACE("no frames");
        QByteArray empty = tinyFrames(0);
        plat::GifStepper stepper;
        ASSERT_TRUE(stepper.openData(empty));
        EXPECT_FALSE(stepper.step());
        EXPECT_FALSE(stepper.error().isEmpty());
        EXPECT_FALSE(stepper.step());
    }
    {
        SCOPED_TRACE("cut short in the third frame");
        const QByteArray gif = disposalGif(1);
        plat::GifStepper stepper;
        ASSERT_TRUE(stepper.openData(gif.left(gif.size() - 20)));
        QList<int> order;
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(stepper.step());
            order << stepper.index();
        }
        // Whatever of the damaged frame was read shows; then the play starts over.
        EXPECT_EQ(order.first(), 0);
        EXPECT_GE(stepper.loops(), 2);
        EXPECT_LE(*std::max_element(order.begin(), order.end()), 3);
    }
    {
        SCOPED_TRACE("a screen over the limit");
        plat::DecodeLimits limits;
        limits.maxPixels = 100;
        plat::GifStepper stepper(limits);
        EXPECT_FALSE(stepper.openData(disposalGif(0)));
    }
}
