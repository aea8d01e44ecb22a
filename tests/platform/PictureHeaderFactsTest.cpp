// What a header read states beyond the size: resolution, colour space, the JPEG segments, GIF
// facts, compression and the file type's description.
#include "platform/imaging/Picture.h"
#include "tests/support/PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Builds a JPEG marker segment (0xFF, the marker, a two-byte big-endian length, then the payload)
// and inserts it at offset 2, right after the start-of-image marker; each call therefore lands
// ahead of any segment inserted before it.
QByteArray withSegment(QByteArray jpeg, uchar marker, const QByteArray& payload)
{
    QByteArray segment;
    segment.append(char(0xFF)).append(char(marker));
    // The length counts its own two bytes, so a payload of "third" (5 bytes) gives 7, written as
    // 0x00 0x07.
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
    return jpeg.insert(2, segment);
}

// Has the exiv2 command-line tool write an EXIF resolution of dpi/1 on both axes, with unit 2
// (inches), into a copy of the JPEG, and returns the rewritten bytes.
QByteArray exifDpi(const QByteArray& jpeg, int dpi)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/exif.jpg";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg);
    f.close();
    const QString r = QString::number(dpi) + "/1";
    // A non-zero exit status fails the test, but the unchanged bytes are still read back and
    // returned.
    EXPECT_EQ(QProcess::execute("exiv2", {"-M", "set Exif.Image.XResolution Rational " + r, "-M",
                                          "set Exif.Image.YResolution Rational " + r, "-M",
                                          "set Exif.Image.ResolutionUnit Short 2", "mo", path}),
              0);
    // Reading happens before the temporary folder is removed when it goes out of scope.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The PNG case passes 11811 dots a metre, which is 299.9994 an inch, and expects the header read
// to report 300.
QByteArray pngAt(int dotsPerMetre)
{
    QImage image = makeTestImage(8, 8);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return makePng(image);
}

// Palette index 1 is given a known colour, so a transparent index of 1 can be checked as qRgb(10,
// 20, 30); the 87a case passes -1 and expects no transparent colour.
GifFrame gifFrame(int transparent)
{
    GifFrame f;
    f.image = makeIndexedImage(8, 8, 4);
    f.image.setColor(1, qRgb(10, 20, 30));
    f.transparentIndex = transparent;
    return f;
}

} // namespace

TEST(PictureHeaderFacts, HeaderReadsStateResolutionColourSegmentsAndType)
{
    struct Case {
        const char* name;
        QByteArray bytes = {};
        QString description = {};
        int dpi = 0;
        QString colorSpace = {};
        std::vector<QByteArray> markers = {};
        QString gifVersion = {};
        bool interlaced = false;
        std::optional<QRgb> transparent = {};
        // A negative value leaves compression unchecked, as for the JPEG, GIF and PNG cases.
        int compression = -1;
    };
    const QImage colour = makeTestImage(16, 8);
    QByteArray gif87 = makeGif(8, 8, {gifFrame(-1)});
    // Bytes 3 to 5 of a GIF hold its version after "GIF", so this turns the generated 89a file
    // into an 87a one.
    gif87.replace(3, 3, "87a");
    JpegSpec grey;
    grey.colour = JpegColour::Gray;
    JpegSpec cmyk;
    cmyk.colour = JpegColour::Cmyk;
    cmyk.adobeCmyk = false;
    JpegSpec ycck;
    ycck.colour = JpegColour::Cmyk;
    JpegSpec jfif300;
    jfif300.dpi = 300;
    JpegSpec exif;
    exif.marker = JpegMarker::Exif;
    // Inserted in the order third, Ducky, first so that, with each insertion going to the front,
    // the file holds them as first, Ducky, third; the APP12 payload's NUL means only "Ducky" is
    // expected.
    QByteArray comments = makeJpeg(colour);
    comments = withSegment(comments, 0xFE, "third");
    comments = withSegment(comments, 0xEC, QByteArray("Ducky\0tail", 10));
    comments = withSegment(comments, 0xFE, "first");
    const std::vector<Case> cases = {
        {.name = "JPEG grey", .bytes = makeJpeg(colour, grey), .description = "JPEG Bitmap (JPG)", .colorSpace = "Gray"},
        {.name = "JPEG CMYK", .bytes = makeJpeg(colour, cmyk), .description = "JPEG Bitmap (JPG)", .colorSpace = "CMYK"},
        {.name = "JPEG YCCK", .bytes = makeJpeg(colour, ycck), .description = "JPEG Bitmap (JPG)", .colorSpace = "YCbCr"},
        {.name = "JFIF dpi", .bytes = makeJpeg(colour, jfif300), .description = "JPEG Bitmap (JPG)", .dpi = 300,
         .colorSpace = "YCbCr"},
        {.name = "EXIF dpi", .bytes = exifDpi(makeJpeg(colour, exif), 240), .description = "JPEG Bitmap (JPG)",
         .dpi = 240, .colorSpace = "YCbCr", .markers = {"Exif"}},
        {.name = "JPEG segments in file order, APP0 left out", .bytes = comments, .description = "JPEG Bitmap (JPG)",
         .colorSpace = "YCbCr", .markers = {"first", "Ducky", "third"}},
        {.name = "PNG pHYs", .bytes = pngAt(11811), .description = "Portable Network Graphics (PNG)", .dpi = 300},
        {.name = "GIF 87a", .bytes = gif87, .description = "CompuServe Bitmap (GIF)", .gifVersion = "87a"},
        {.name = "GIF 89a interlaced, transparent", .bytes = makeGif(8, 8, {gifFrame(1)}, true),
         .description = "CompuServe Bitmap (GIF)", .gifVersion = "89a", .interlaced = true,
         .transparent = qRgb(10, 20, 30)},
        {.name = "BMP RLE", .bytes = makeBmp(makeIndexedImage(8, 8, 16), 8, true), .description = "Windows Bitmap (BMP)",
         .dpi = 72, .compression = 1},
        {.name = "TIFF LZW", .bytes = makeTiff({colour}), .description = "TIFF Bitmap (TIF) LZW", .compression = 5},
        {.name = "not a picture", .bytes = "hello", .description = "Unknown"},
    };
    // Every case is checked on every field, with its defaults standing for "nothing reported", and
    // resolution must come out equal on both axes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::PictureHeader h = plat::readPictureHeaderData(c.bytes);
        EXPECT_EQ(plat::pictureDescription(h.info), c.description);
        EXPECT_EQ(h.info.dpiX, c.dpi);
        EXPECT_EQ(h.info.dpiY, c.dpi);
        EXPECT_EQ(h.info.colorSpace, c.colorSpace);
        EXPECT_EQ(h.info.markers, c.markers);
        EXPECT_EQ(h.info.gifVersion, c.gifVersion);
        EXPECT_EQ(h.info.interlaced, c.interlaced);
        EXPECT_EQ(h.info.transparentColor, c.transparent);
        if (c.compression >= 0)
            EXPECT_EQ(h.info.compression, c.compression);
    }
}
