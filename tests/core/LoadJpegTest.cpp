/*
 * Drives LoadJPEG over generated JPEG files to pin down its scaling, pixel layout and format
 * rules, and the state the bitmap is left in after failures. It also runs the loader from two
 * threads at once. Further tests cover the 256-entry grey palette from SetGrayPalette and
 * TVuxPicture's choice of which picture code yields a bitmap. `bitmapOf` gives every case a small
 * 3x3 starting bitmap, so an untouched bitmap can be recognised afterwards.
 */
#include "core/GraphicType.h"
#include "core/LoadJpeg.h"
#include "core/VuxPicture.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <future>

using namespace testsupport;
using plat::Bitmap;
using plat::PixelFormat;

namespace {

// modified starts false so each test can see whether the call under test set it. The 3x3 size
// marks a bitmap that was never replaced.
Bitmap bitmapOf(PixelFormat format, int w = 3, int h = 3)
{
    Bitmap b;
    b.setPixelFormat(format);
    b.setSize(w, h);
    b.modified = false;
    return b;
}

} // namespace

TEST(LoadJPEG, ScalesRoundUpAndRowsAreTopDownBgr)
{
    Sandbox box;
    const QImage source = makeTestImage(101, 51);
    const QString file = box.writeFile("a.jpg", makeJpeg(source));
    struct Case {
        int scale;
        QSize size;
    } cases[] = {{0, {101, 51}}, {1, {51, 26}}, {2, {26, 13}}, {3, {13, 7}}, {4, {101, 51}}, {-1, {101, 51}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Bitmap b = bitmapOf(PixelFormat::Bit24);
        ASSERT_TRUE(LoadJPEG(&b, file, false, c.scale));
        EXPECT_TRUE(b.modified);
        EXPECT_EQ(QSize(b.width(), b.height()), c.size);
        EXPECT_EQ(b.pixelFormat(), PixelFormat::Bit24);
        // Memory order blue, green, red; top row first; rows padded to 4 bytes. A reduced
        // pixel stands for the average of its block.
        const int d = (c.scale >= 1 && c.scale <= 3) ? 1 << c.scale : 1;
        const QImage block = source.copy(0, 0, d, d).scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const uchar* row0 = b.scanLine(0);
        // Byte 0 is blue and byte 2 is red, which fixes BGR order. The tolerance allows for JPEG
        // loss.
        EXPECT_NEAR(row0[0], qBlue(block.pixel(0, 0)), 12);
        EXPECT_NEAR(row0[2], qRed(block.pixel(0, 0)), 12);
        EXPECT_EQ(b.image().bytesPerLine() % 4, 0);
        const uchar* last = b.scanLine(b.height() - 1);
        // The bottom stored row is compared with source row 50, which shows rows are stored
        // top-down rather than bottom-up.
        EXPECT_NEAR(last[1], qGreen(source.pixel(0, 50)), 16);
    }
}

TEST(LoadJPEG, PixelFormatAndForce)
{
    Sandbox box;
    const QString colour = box.writeFile("c.jpg", makeJpeg(makeTestImage(20, 10)));
    const QString grey = box.writeFile("g.jpg", makeJpeg(makeTestImage(20, 10), {JpegMarker::QuantFirst, JpegColour::Gray}));
    struct Case {
        const char* name;
        QString file;
        PixelFormat before;
        bool force;
        bool result;
        PixelFormat after;
    } cases[] = {
        {"colour into 24-bit", colour, PixelFormat::Bit24, false, true, PixelFormat::Bit24},
        {"colour into 8-bit is converted to grey", colour, PixelFormat::Bit8, false, true, PixelFormat::Bit8},
        {"grey into 24-bit is expanded", grey, PixelFormat::Bit24, false, true, PixelFormat::Bit24},
        {"32-bit without force", colour, PixelFormat::Bit32, false, false, PixelFormat::Bit32},
        {"32-bit forced, colour", colour, PixelFormat::Bit32, true, true, PixelFormat::Bit24},
        {"8-bit forced, colour", colour, PixelFormat::Bit8, true, true, PixelFormat::Bit24},
        {"24-bit forced, grey", grey, PixelFormat::Bit24, true, true, PixelFormat::Bit8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = bitmapOf(c.before);
        // The grey palette is set before loading, so the 8-bit check below sees whether loading
        // kept it.
        SetGrayPalette(&b);
        EXPECT_EQ(LoadJPEG(&b, c.file, c.force, 0), c.result);
        EXPECT_EQ(b.pixelFormat(), c.after);
        if (!c.result) {
            EXPECT_EQ(b.width(), 3);  // refused before anything changed
            continue;
        }
        EXPECT_EQ(b.width(), 20);
        if (c.after == PixelFormat::Bit8) {
            // 8-bit: grey values through the grey palette, R = G = B everywhere.
            ASSERT_EQ(b.image().format(), QImage::Format_Indexed8);
            EXPECT_EQ(b.image().colorTable(), plat::grayPalette());
            const QRgb p = b.image().pixel(7, 3);
            EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
        }
    }
}

TEST(LoadJPEG, FailuresLeaveTheBitmapAsTheyShould)
{
    Sandbox box;
    const QImage source = makeTestImage(200, 150);
    const QByteArray good = makeJpeg(source);
    QByteArray corrupt = good;
    // Damage after the header: the scan data turns to a marker the decoder cannot continue from.
    corrupt.replace(corrupt.size() / 2, 16, QByteArray("\xFF\xC4\xFF\xC4\xFF\xC4\xFF\xC4\xFF\xC4\xFF\xC4\xFF\xC4\xFF\xC4", 16));
    JpegSpec cmyk;
    cmyk.colour = JpegColour::Cmyk;
    struct Case {
        const char* name;
        QString file;
        bool result;
        QSize after;  // 3 x 3: untouched; 0 x 0: emptied
    } cases[] = {
        {"missing", box.path("missing.jpg"), false, {3, 3}},
        {"CMYK is refused before the bitmap changes", box.writeFile("k.jpg", makeJpeg(source, cmyk)), false, {3, 3}},
        {"not a JPEG", box.writeFile("p.jpg", makePng(source)), false, {3, 3}},
        {"garbage after the start marker", box.writeFile("x.jpg", QByteArray("\xFF\xD8\xFF\xE0 garbage", 12)), false, {3, 3}},
        {"a short file shows what was decoded", box.writeFile("t.jpg", good.left(good.size() / 2)), true, {200, 150}},
        {"damaged data keeps the decoded part", box.writeFile("d.jpg", corrupt), true, {200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = bitmapOf(PixelFormat::Bit24);
        EXPECT_EQ(LoadJPEG(&b, c.file, false, 0), c.result);
        EXPECT_EQ(QSize(b.width(), b.height()), c.after);
    }
    // A null bitmap is refused even with a valid file and force set.
    EXPECT_FALSE(LoadJPEG(nullptr, box.writeFile("ok.jpg", good), true, 0));
}

TEST(LoadJPEG, TwoThreadsAtOnce)
{
    Sandbox box;
    const QString a = box.writeFile("a.jpg", makeJpeg(makeTestImage(120, 80)));
    const QString b = box.writeFile("b.jpg", makeJpeg(makeTestImage(90, 60), {JpegMarker::QuantFirst, JpegColour::Gray}));
    Bitmap refA = bitmapOf(PixelFormat::Bit24), refB = bitmapOf(PixelFormat::Bit8);
    // The reference bitmaps are made on this thread before the workers start. They are only read
    // afterwards.
    ASSERT_TRUE(LoadJPEG(&refA, a, true, 1));
    ASSERT_TRUE(LoadJPEG(&refB, b, true, 1));
    auto run = [](QString file, const Bitmap* ref) {
        int wrong = 0;
        for (int i = 0; i < 100; ++i) {
            // Each worker starts from a 24-bit bitmap. Force makes the grey file come out 8-bit
            // anyway, so it can still equal refB.
            Bitmap bm = bitmapOf(PixelFormat::Bit24);
            // A failed load or any pixel difference from the reference counts as one wrong run,
            // out of 100 per thread.
            wrong += !LoadJPEG(&bm, file, true, 1) || bm.image() != ref->image();
        }
        return wrong;
    };
    auto fa = std::async(std::launch::async, run, a, &refA);
    auto fb = std::async(std::launch::async, run, b, &refB);
    EXPECT_EQ(fa.get(), 0);
    EXPECT_EQ(fb.get(), 0);
}

TEST(SetGrayPalette, GivesTheGreyRampAndMarksModified)
{
    Bitmap b = bitmapOf(PixelFormat::Bit8);
    SetGrayPalette(&b);
    ASSERT_EQ(b.palette().size(), 256);
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ(b.palette()[i], qRgb(i, i, i));
    EXPECT_TRUE(b.modified);
    // A null bitmap must be accepted without a crash.
    SetGrayPalette(nullptr);
}

TEST(TVuxPicture, OnlyCodeTwoGivesABitmap)
{
    Sandbox box;
    const QString bmp = box.writeFile("a.bmp", makeBmp(makeTestImage(7, 5), 24));
    TVuxPicture picture;
    for (uint8_t code : {gtUnknown, gtJpegJfif, gtGif, gtBitmap, gtIcon})
        EXPECT_EQ(picture.MyLoadFromFile(bmp, code), nullptr) << int(code);
    const auto bitmap = picture.MyLoadFromFile(bmp, 2);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 7);
    // With code 2, data that is not a bitmap throws EInvalidGraphic rather than returning nullptr.
    EXPECT_THROW(picture.MyLoadFromFile(box.writeFile("b.bmp", "not a bitmap"), 2), EInvalidGraphic);
}
