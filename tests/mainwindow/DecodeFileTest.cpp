// Picture files into bitmaps by their picture-type code, on files made in the test and decoded by the
// real readers: which route each file takes, what the bitmap holds afterwards (also when nothing could
// be decoded), and when the size is reported.
#include "core/GraphicType.h"
#include "core/VuxPicture.h"
#include "mainwindow/DecodeFile.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace testsupport;

// A bitmap the caller had before: a failed decode must leave exactly this.
QImage marker()
{
    QImage m(3, 2, QImage::Format_RGB32);
    m.fill(qRgb(1, 2, 3));
    return m;
}

struct DecodeCase {
    const char* name;
    QByteArray data;
    QImage source;            // the picture the file holds; null when nothing may be decoded
    QImage::Format format;    // of the result
    int tolerance;            // per channel, for lossy formats
    bool reported;            // the size reaches the report (the last-resort route)
};

} // namespace

TEST_F(SandboxTest, DecodeFileToBitmapTakesEachTypeByItsReader)
{
    const QImage colour = makeTestImage(40, 30);
    const QImage grey = makeGrayImage(40, 30);
    const QImage indexed = makeIndexedImage(24, 16, 16);
    GifFrame second{makeIndexedImage(24, 16, 4), QPoint(0, 0), 10};
    second.image.fill(1);
    const QImage cmykSource = makeTestImage(32, 24);
    const QByteArray wmf = makeWmf(40, 32, {{QRect(0, 0, 40, 32), qRgb(0, 160, 0)}, {QRect(8, 8, 16, 12), qRgb(250, 250, 0)}});
    QImage cutGrey(indexed.size(), QImage::Format_RGB32);   // without its palette file: index as grey
    for (int y = 0; y < cutGrey.height(); ++y)
        for (int x = 0; x < cutGrey.width(); ++x)
            cutGrey.setPixel(x, y, qRgb(indexed.pixelIndex(x, y), indexed.pixelIndex(x, y), indexed.pixelIndex(x, y)));

    const std::vector<DecodeCase> cases = {
        {"jfif.jpg", makeJpeg(colour), colour, QImage::Format_RGB32, 16, false},
        {"exif.jpg", makeJpeg(colour, {.marker = JpegMarker::Exif}), colour, QImage::Format_RGB32, 16, false},
        // Code gtJpegQuant: the reader's 8-bit grey and 24-bit colour forms.
        {"quant-grey.jpg", makeJpeg(grey, {.marker = JpegMarker::QuantFirst, .colour = JpegColour::Gray}), grey,
         QImage::Format_Grayscale8, 8, false},
        {"quant-colour.jpg", makeJpeg(colour, {.marker = JpegMarker::QuantFirst}), colour, QImage::Format_BGR888, 16, false},
        // Four channels: the JPEG reader converts them (the 8/24-bit reader would refuse them).
        {"cmyk.jpg", makeJpeg(cmykSource, {.colour = JpegColour::Cmyk}), cmykSource, QImage::Format_RGB32, 24, false},
        // Several frames: the first, composited.
        {"two-frames.gif", makeGif(24, 16, {{indexed, QPoint(0, 0), 10}, second}), indexed, QImage::Format_ARGB32, 0, false},
        {"bitmap.bmp", makeBmp(colour, 24), colour, QImage::Format_RGB32, 0, false},
        // The first image of the icon file.
        {"icons.ico", makeIco({{colour.copy(0, 0, 16, 16), 32}, {colour, 32}}), colour.copy(0, 0, 16, 16),
         QImage::Format_ARGB32, 0, false},
        // Type code 1: the last resort, by contents (PNG, PCX) or by extension (TGA has no signature).
        {"plain.png", makePng(colour), colour, QImage::Format_RGB32, 0, true},
        {"plain.pcx", makePcx(colour, 24), colour, QImage::Format_RGB32, 0, true},
        {"plain.tga", makeTga(colour, 24), colour, QImage::Format_RGB32, 0, true},
        {"grey.tga", makeTga(grey, 8), grey, QImage::Format_Grayscale8, 0, true},
        // The fallback reader's formats take the same route: a metafile by its placeable header, a
        // Dr. Halo picture (no signature) by extension.
        {"drawing.wmf", wmf, decodeWithImageMagick(wmf, "WMF"), QImage::Format_ARGB32, 0, true},
        {"halo.cut", makeCut(indexed), cutGrey, QImage::Format_RGB32, 0, true},
        // Nothing decodes: a ".jpg" that is no JPEG, a media file.
        {"garbage.jpg", QByteArray("this is not a picture at all, only text"), {}, QImage::Format_Invalid, 0, false},
        {"clip.avi", makeJpeg(colour), {}, QImage::Format_Invalid, 0, false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sandbox.writeFile(QStringLiteral("pictures/") + c.name, c.data);
        QImage bitmap = marker();
        std::optional<QSize> reported;
        const bool ok = DecodeFileToBitmap(bitmap, path, [&](const QSize& s) { reported = s; });
        if (c.source.isNull()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(bitmap, marker());
            EXPECT_FALSE(reported.has_value());
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(bitmap.format(), c.format);
        ASSERT_EQ(bitmap.size(), c.source.size());
        const PixelDiff d = comparePixels(bitmap, c.source);
        EXPECT_LE(d.max, c.tolerance);
        EXPECT_EQ(reported.has_value(), c.reported);
        if (reported)
            EXPECT_EQ(*reported, c.source.size());
    }
}

TEST_F(SandboxTest, DecodeFileRecognisedButBrokenPictureIsAnErrorAndAMissingFileIsNot)
{
    // A PNG signature over garbage: the reader that recognises it says why it cannot decode it.
    const QString broken = sandbox.writeFile("broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x'));
    QImage bitmap = marker();
    bool reported = false;
    EXPECT_THROW(DecodeFileToBitmap(bitmap, broken, [&](const QSize&) { reported = true; }), EInvalidGraphic);
    EXPECT_EQ(bitmap, marker());
    EXPECT_FALSE(reported);
    // So does the fallback reader: a metafile's placeable header over nothing.
    const QString metafile = sandbox.writeFile(
        "broken.wmf", QByteArray::fromHex("d7cdc69a000000000000e803e8030000000000000000") + QByteArray(64, '\0'));
    EXPECT_THROW(DecodeFileToBitmap(bitmap, metafile, [&](const QSize&) { reported = true; }), EInvalidGraphic);
    EXPECT_EQ(bitmap, marker());
    EXPECT_FALSE(reported);

    // Gone before it was decoded: nothing to say, nothing changed.
    const QString gone = sandbox.writeFile("gone.png", makePng(makeTestImage(8, 8)));
    QFile::remove(gone);
    EXPECT_FALSE(DecodeFileToBitmap(bitmap, gone, [&](const QSize&) { reported = true; }));
    EXPECT_EQ(bitmap, marker());
    EXPECT_FALSE(reported);
}

TEST(DecodeFile, SizeCaptionsAndMediaExtensions)
{
    EXPECT_EQ(PictureSizeCaption(QSize(640, 480)), "640 x 480");
    EXPECT_EQ(PictureZoomCaption(QSize(640, 480)), "Zoom 640 x 480");
    for (const char* e : {".avi", ".AVI", ".Mp3", ".wmv", ".mpeg"})
        EXPECT_TRUE(IsMediaFileExtension(e)) << e;
    for (const char* e : {"", ".", ".jpg", "avi", "/x/clip.avi"})
        EXPECT_FALSE(IsMediaFileExtension(e)) << e;
}
