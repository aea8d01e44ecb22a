// The picture input layer against real files of every format, made in the test: decoded
// pixels against the pixels written (or, for JPEG, against libjpeg-turbo's own djpeg), at every
// scale; pages and frames; detection by content.
#include "platform/imaging/Picture.h"
#include "platform/imaging/ReaderSupport.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace testsupport;
using plat::PictureFormat;

namespace {

// Grey as the fixture writers compute it (qGray), not Qt's own conversion.
QImage greyOf(const QImage& i)
{
    QImage out(i.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x)
            out.scanLine(y)[x] = uchar(qGray(i.pixel(x, y)));
    return out;
}

// Each channel averaged over d x d blocks (the last ones clipped): what a reduced decode of a
// smooth picture should come close to. JPEG's blocks start at the sample; a wavelet's low band
// is centred on it (`centred`).
QImage boxDownscale(const QImage& source, int d, bool centred = false)
{
    const int shift = centred ? d / 2 : 0;
    const QImage in = source.convertToFormat(QImage::Format_ARGB32);
    const int w = (in.width() + d - 1) / d, h = (in.height() + d - 1) / d;
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum[4] = {0, 0, 0, 0}, n = 0;
            for (int yy = std::max(0, y * d - shift); yy < std::min(in.height(), (y + 1) * d - shift); ++yy) {
                for (int xx = std::max(0, x * d - shift); xx < std::min(in.width(), (x + 1) * d - shift); ++xx) {
                    const QRgb p = in.pixel(xx, yy);
                    sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                    ++n;
                }
            }
            out.setPixel(x, y, qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n));
        }
    }
    return out;
}

struct LosslessCase {
    const char* name;
    PictureFormat format;
    QByteArray bytes;
    QImage expected;
};

// Every lossless variant: what is written must come back pixel for pixel.
std::vector<LosslessCase> losslessCases()
{
    const QImage rgb = makeTestImage(37, 23), rgba = makeTestImage(37, 23, true), grey = makeGrayImage(37, 23);
    const QImage idx2 = makeIndexedImage(37, 23, 2), idx16 = makeIndexedImage(37, 23, 16),
                 idx200 = makeIndexedImage(37, 23, 200);
    auto rgb555 = [](const QImage& i) {  // what a 5-5-5 pixel keeps, widened back to 8 bits
        QImage out = i.convertToFormat(QImage::Format_RGB32);
        auto five = [](int v) { return ((v >> 3) * 255 + 15) / 31; };
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                line[x] = qRgb(five(qRed(line[x])), five(qGreen(line[x])), five(qBlue(line[x])));
        }
        return out;
    };
    auto bw = [](const QImage& i) {  // PBM keeps black where grey < 128
        QImage out = greyOf(i);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                out.scanLine(y)[x] = out.scanLine(y)[x] < 128 ? 0 : 255;
        return out;
    };
    std::vector<LosslessCase> c = {
        {"PNG rgb", PictureFormat::Png, makePng(rgb), rgb},
        {"PNG rgba", PictureFormat::Png, makePng(rgba), rgba},
        {"PNG grey", PictureFormat::Png, makePng(grey), grey},
        {"PNG palette", PictureFormat::Png, makePng(idx16), idx16},
        {"GIF", PictureFormat::Gif, makeGif(37, 23, {GifFrame{idx200, {}, 10, 0, -1}}), idx200},
        {"GIF interlaced", PictureFormat::Gif, makeGif(37, 23, {GifFrame{idx16, {}, 10, 0, -1}}, true), idx16},
        {"TIFF rgb", PictureFormat::Tiff, makeTiff({rgb}), rgb},
        {"TIFF tiles", PictureFormat::Tiff, makeTiff({rgb}, {1, 16}), rgb},   // uncompressed, 768-byte tiles
        {"JP2 rgb", PictureFormat::Jp2, makeJpeg2000(rgb, true), rgb},
        {"J2K grey", PictureFormat::J2k, makeJpeg2000(grey, false), grey},
        {"JP2 rgba", PictureFormat::Jp2, makeJpeg2000(rgba, true), rgba},
        {"BMP 1", PictureFormat::Bmp, makeBmp(idx2, 1), idx2},
        {"BMP 4", PictureFormat::Bmp, makeBmp(idx16, 4), idx16},
        {"BMP 4 rle", PictureFormat::Bmp, makeBmp(idx16, 4, true), idx16},
        {"BMP 8", PictureFormat::Bmp, makeBmp(idx200, 8), idx200},
        {"BMP 8 rle", PictureFormat::Bmp, makeBmp(idx200, 8, true), idx200},
        {"BMP 8 top-down", PictureFormat::Bmp, makeBmp(idx200, 8, false, true), idx200},
        {"BMP 16", PictureFormat::Bmp, makeBmp(rgb, 16), rgb555(rgb)},
        {"BMP 24", PictureFormat::Bmp, makeBmp(rgb, 24), rgb},
        {"BMP 32 alpha", PictureFormat::Bmp, makeBmp(rgba, 32), rgba},
        {"ICO 32", PictureFormat::Ico, makeIco({{rgba, 32}}), rgba},
        {"ICO 8", PictureFormat::Ico, makeIco({{idx200, 8}}), idx200},
        {"ICO png", PictureFormat::Ico, makeIco({{rgba, 32, true}}), rgba},
        {"CUR 1", PictureFormat::Cur, makeIco({{idx2, 1}}, 2), idx2},
        {"PCX 1", PictureFormat::Pcx, makePcx(idx2, 1), idx2},
        {"PCX 4", PictureFormat::Pcx, makePcx(idx16, 4), idx16},
        {"PCX 8", PictureFormat::Pcx, makePcx(idx200, 8), idx200},
        {"PCX 24", PictureFormat::Pcx, makePcx(rgb, 24), rgb},
        {"TGA 24", PictureFormat::Tga, makeTga(rgb, 24), rgb},
        {"TGA 24 rle", PictureFormat::Tga, makeTga(rgb, 24, true), rgb},
        {"TGA 32 top-down", PictureFormat::Tga, makeTga(rgba, 32, false, true), rgba},
        {"TGA mapped rle", PictureFormat::Tga, makeTga(idx16, 8, true), idx16},
        {"TGA grey", PictureFormat::Tga, makeTga(grey, 8), greyOf(grey)},
        {"PNM P1", PictureFormat::Pnm, makePnm(rgb, 1), bw(rgb)},
        {"PNM P2", PictureFormat::Pnm, makePnm(rgb, 2), greyOf(rgb)},
        {"PNM P3", PictureFormat::Pnm, makePnm(rgb, 3), rgb},
        {"PNM P4", PictureFormat::Pnm, makePnm(rgb, 4), bw(rgb)},
        {"PNM P5", PictureFormat::Pnm, makePnm(rgb, 5), greyOf(rgb)},
        {"PNM P6", PictureFormat::Pnm, makePnm(rgb, 6), rgb},
        {"PNM P6 16-bit", PictureFormat::Pnm, makePnm(rgb, 6, 65535), rgb},
        {"SGI grey", PictureFormat::Sgi, makeSgi(grey, 1), grey},
        {"SGI rgb rle", PictureFormat::Sgi, makeSgi(rgb, 3, true), rgb},
        {"SGI rgba 16-bit rle", PictureFormat::Sgi, makeSgi(rgba, 4, true, 2), rgba},
        {"SGI rgba", PictureFormat::Sgi, makeSgi(rgba, 4), rgba},
    };
    return c;
}

// An alpha of 0 makes colour meaningless; compare those pixels as fully transparent.
QImage normalised(const QImage& image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (qAlpha(line[x]) == 0)
                line[x] = 0;
    }
    return out;
}

// libjpeg-turbo's own command-line decoder at 1/d, as the reference for our decode.
QImage djpeg(const QByteArray& jpeg, int d, const Sandbox& box)
{
    const QString in = box.writeFile("ref.jpg", jpeg);
    QProcess p;
    p.start(QStandardPaths::findExecutable("djpeg"), {"-scale", QStringLiteral("1/%1").arg(d), "-pnm", in});
    p.waitForFinished(30000);
    return QImage::fromData(p.readAllStandardOutput());
}

} // namespace

TEST(PictureDecode, LosslessFormatsGiveBackTheirPixelsAtEveryScale)
{
    for (const LosslessCase& c : losslessCases()) {
        SCOPED_TRACE(c.name);
        for (int d : {1, 2, 4, 8}) {
            SCOPED_TRACE(d);
            plat::DecodeOptions options;
            options.scaleDenom = d;
            const plat::Picture p = plat::decodePictureData(c.bytes, options, PictureFormat::Tga);
            ASSERT_TRUE(p.ok()) << p.error.toStdString();
            EXPECT_EQ(p.info.format, c.format);
            EXPECT_FALSE(p.partial) << p.error.toStdString();
            EXPECT_EQ(p.info.width, 37);
            EXPECT_EQ(p.info.height, 23);
            const bool reduces = c.format == PictureFormat::Jp2 || c.format == PictureFormat::J2k;
            if (!reduces || d == 1) {
                const PixelDiff diff = comparePixels(normalised(p.image), normalised(c.expected));
                EXPECT_EQ(diff.max, 0) << "mean " << diff.mean;
            } else {
                // A JPEG 2000 resolution level is the wavelet's low band: close to the average.
                EXPECT_EQ(p.image.size(), QSize((37 + d - 1) / d, (23 + d - 1) / d));
                EXPECT_LT(comparePixels(p.image, boxDownscale(c.expected, d, true)).mean, 12.0);  // edges weigh on tiny levels
            }
        }
    }
}

TEST(PictureDecode, JpegAtEveryScaleMatchesLibjpegTurbosOwnDecoder)
{
    Sandbox box;
    ASSERT_FALSE(QStandardPaths::findExecutable("djpeg").isEmpty()) << "djpeg (libjpeg-turbo-progs) is missing";
    const QImage source = makeTestImage(101, 51);
    struct Case {
        const char* name;
        JpegSpec spec;
    } cases[] = {
        {"baseline", {}},
        {"progressive", {JpegMarker::Jfif, JpegColour::Rgb, 85, true}},
        {"grey", {JpegMarker::QuantFirst, JpegColour::Gray}},
        {"exif", {JpegMarker::Exif}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = makeJpeg(source, c.spec);
        for (int d : {1, 2, 4, 8}) {
            SCOPED_TRACE(d);
            plat::DecodeOptions options;
            options.scaleDenom = d;
            const plat::Picture p = plat::decodePictureData(jpeg, options);
            ASSERT_TRUE(p.ok()) << p.error.toStdString();
            EXPECT_EQ(p.image.size(), QSize((101 + d - 1) / d, (51 + d - 1) / d));
            EXPECT_EQ(p.image.format(), c.spec.colour == JpegColour::Gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            const QImage ref = djpeg(jpeg, d, box);
            ASSERT_FALSE(ref.isNull());
            const PixelDiff diff = comparePixels(p.image, ref);
            EXPECT_LE(diff.max, 1) << "mean " << diff.mean;
            // And near the picture that was written (JPEG loses a little).
            const QImage written = boxDownscale(c.spec.colour == JpegColour::Gray ? greyOf(source) : source, d);
            EXPECT_LT(comparePixels(p.image, written).mean, 4.0);
        }
    }
}

TEST(PictureDecode, JpegLayoutsAndCmyk)
{
    const QImage source = makeTestImage(40, 30);
    const QByteArray colour = makeJpeg(source);
    const plat::Picture rgb = plat::decodePictureData(colour);
    struct Case {
        plat::PixelLayout layout;
        QImage::Format format;
    } cases[] = {{plat::PixelLayout::Bgr24, QImage::Format_BGR888},
                 {plat::PixelLayout::GrayOrBgr24, QImage::Format_BGR888},
                 {plat::PixelLayout::Gray8, QImage::Format_Grayscale8}};
    for (const Case& c : cases) {
        plat::DecodeOptions options;
        options.layout = c.layout;
        const plat::Picture p = plat::decodePictureData(colour, options);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p.image.format(), c.format);
        if (c.format == QImage::Format_BGR888) {
            EXPECT_EQ(comparePixels(p.image, rgb.image).max, 0);  // same pixels, other memory order
        }
    }
    // CMYK, both as Adobe writes it (inverted) and plain, comes out as the RGB that was written.
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe);
        JpegSpec spec;
        spec.colour = JpegColour::Cmyk;
        spec.adobeCmyk = adobe;
        const plat::Picture p = plat::decodePictureData(makeJpeg(source, spec));
        ASSERT_TRUE(p.ok()) << p.error.toStdString();
        EXPECT_EQ(p.info.channels, 4);
        EXPECT_LT(comparePixels(p.image, source).mean, 4.0);
    }
}

TEST(PictureDecode, TargetSizePicksTheSmallestReducedDecodeThatCoversIt)
{
    const QByteArray jpeg = makeJpeg(makeTestImage(400, 300));
    const QByteArray jp2 = makeJpeg2000(makeTestImage(400, 300), true, 5);
    struct Case {
        QSize target;
        QSize expected;
    } cases[] = {
        {QSize(150, 150), QSize(200, 150)},  // 1/2: 1/4 would be 100 x 75, smaller than the box
        {QSize(100, 75), QSize(100, 75)},    // exactly 1/4
        {QSize(40, 30), QSize(50, 38)},      // 1/8 is the smallest JPEG scale
        {QSize(500, 500), QSize(400, 300)},  // larger than the picture: full size
    };
    for (const Case& c : cases) {
        plat::DecodeOptions options;
        options.targetSize = c.target;
        options.fast = true;
        EXPECT_EQ(plat::decodePictureData(jpeg, options).image.size(), c.expected) << c.target.width();
    }
    plat::DecodeOptions options;
    options.targetSize = QSize(20, 15);
    EXPECT_EQ(plat::decodePictureData(jp2, options).image.size(), QSize(25, 19));  // reduce 4 of 4 levels
}

TEST(PictureDecode, TiffPagesAndGifFramesOnRequest)
{
    const QList<QImage> pages = {makeTestImage(30, 20), makeTestImage(11, 17, true), makeTestImage(64, 8)};
    const QByteArray tiff = makeTiff(pages);
    const plat::PictureHeader header = plat::readPictureHeaderData(tiff);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header.info.pageCount, 3);
    for (int i = 0; i < 3; ++i) {
        plat::DecodeOptions options;
        options.page = i;
        const plat::Picture p = plat::decodePictureData(tiff, options);
        ASSERT_TRUE(p.ok()) << i;
        // The alpha page comes premultiplied, as libtiff delivers it: compare it that way.
        auto raw = [](const QImage& image) {
            QImage pm = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            pm.reinterpretAsFormat(QImage::Format_ARGB32);
            return pm;
        };
        EXPECT_LE(comparePixels(raw(p.image), raw(pages[i])).max, 1) << i;
    }
    plat::DecodeOptions beyond;
    beyond.page = 3;
    EXPECT_FALSE(plat::decodePictureData(tiff, beyond).ok());

    // Two frames: the second, smaller one is drawn at an offset over the first, with a
    // transparent index; frame 0 is disposed to background before frame 1 is drawn.
    QImage a = makeIndexedImage(20, 10, 4), b = makeIndexedImage(6, 4, 4);
    b.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)});
    const QByteArray gif = makeGif(20, 10, {GifFrame{a, {}, 7, 1, -1}, GifFrame{b, {15, 7}, 12, 2, 1}});
    const plat::PictureHeader g = plat::readPictureHeaderData(gif);
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(g.info.pageCount, 2);
    EXPECT_EQ(g.info.frames[1].rect, QRect(15, 7, 6, 4));  // reaches past the canvas: clipped when drawn
    EXPECT_EQ(g.info.frames[0].delayMs, 70);
    EXPECT_EQ(g.info.frames[1].transparentIndex, 1);
    plat::DecodeOptions second;
    second.page = 1;
    const plat::Picture frame = plat::decodePictureData(gif, second);
    ASSERT_TRUE(frame.ok()) << frame.error.toStdString();
    EXPECT_EQ(frame.info.pageCount, 2);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            QRgb want = a.pixel(x, y);
            if (x >= 15 && y >= 7 && b.constScanLine(y - 7)[x - 15] != 1)
                want = b.pixel(x - 15, y - 7);
            ASSERT_EQ(frame.image.pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(PictureDecode, IconEntriesArePages)
{
    const QImage small = makeIndexedImage(16, 16, 16), big = makeTestImage(48, 48, true);
    const QByteArray ico = makeIco({{small, 4}, {big, 32}});
    const plat::PictureHeader h = plat::readPictureHeaderData(ico);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.info.pageCount, 2);
    EXPECT_EQ(h.info.bitsPerPixel, 4);
    plat::DecodeOptions options;
    options.page = 1;
    const plat::Picture p = plat::decodePictureData(ico, options);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(comparePixels(normalised(p.image), normalised(big)).max, 0);
    // One entry's block alone, as the icon list decodes it.
    EXPECT_EQ(plat::decodeIconImage(makeIconDib(small, 4)).size(), QSize(16, 16));
    EXPECT_TRUE(plat::decodeIconImage(QByteArray(40, '\0')).isNull());
}

TEST(PictureDecode, FormatIsFoundByContentNotByName)
{
    Sandbox box;
    const QImage rgb = makeTestImage(9, 7);
    struct Case {
        const char* name;
        QByteArray bytes;
        PictureFormat expected;
        bool decodes;
    } cases[] = {
        {"jpeg.gif", makeJpeg(rgb), PictureFormat::Jpeg, true},
        {"png.jpg", makePng(rgb), PictureFormat::Png, true},
        {"bmp.tif", makeBmp(rgb, 24), PictureFormat::Bmp, true},
        {"pcx.bmp", makePcx(rgb, 24), PictureFormat::Pcx, true},
        {"sgi.png", makeSgi(rgb, 3), PictureFormat::Sgi, true},
        {"pnm.ico", makePnm(rgb, 6), PictureFormat::Pnm, true},
        {"tga.tga", makeTga(rgb, 24), PictureFormat::Tga, true},         // no signature: by extension
        {"tga.dat", makeTga(rgb, 24), PictureFormat::Unknown, false},     // ... and nothing else
        {"empty.jpg", QByteArray(), PictureFormat::Unknown, false},
        {"one.jpg", QByteArray(1, '\xFF'), PictureFormat::Unknown, false},
        {"text.png", QByteArray("just some text, not a picture"), PictureFormat::Unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = box.writeFile(c.name, c.bytes);
        const plat::Picture p = plat::decodePicture(path);
        EXPECT_EQ(p.ok(), c.decodes) << p.error.toStdString();
        if (c.decodes) {
            EXPECT_EQ(p.info.format, c.expected);
            EXPECT_EQ(p.image.size(), QSize(9, 7));
        } else {
            EXPECT_FALSE(p.error.isEmpty());
        }
    }
}

// Binary maps are read from the file in bands of rows: the result must be the whole-buffer read's,
// across band boundaries, for every sample layout; text maps and headers beyond the first bytes
// go the whole-buffer way; a file that ends early says so.
TEST(PictureDecode, PnmFilesReadInBandsGiveTheWholeBuffersPixels)
{
    Sandbox box;
    const QImage rgb = makeTestImage(1001, 799);   // P6 rows of 3003 bytes: 350 rows a band, three bands
    const QByteArray longComment = "P6\n#" + QByteArray(70 * 1024, 'c') + "\n" + makePnm(rgb, 6).mid(3);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"p4.pbm", makePnm(rgb, 4)},
        {"p5.pgm", makePnm(rgb, 5)},
        {"p5-16.pgm", makePnm(rgb, 5, 65535)},
        {"p6.ppm", makePnm(rgb, 6)},
        {"p6-1000.ppm", makePnm(rgb, 6, 1000)},
        {"p3.ppm", makePnm(rgb.copy(0, 0, 40, 30), 3)},
        {"comment.ppm", longComment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::Picture whole = plat::decodePictureData(c.bytes);
        ASSERT_TRUE(whole.ok()) << whole.error.toStdString();
        const plat::Picture read = plat::decodePicture(box.writeFile(c.name, c.bytes));
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.info.bitsPerPixel, whole.info.bitsPerPixel);
        EXPECT_EQ(read.image.format(), whole.image.format());
        EXPECT_EQ(comparePixels(read.image, whole.image).max, 0);
        if (QByteArray(c.name) == "p6.ppm")
            EXPECT_EQ(comparePixels(read.image, rgb).max, 0);

        const plat::Picture cut = plat::decodePicture(box.writeFile(QStringLiteral("cut-") + c.name, c.bytes.left(c.bytes.size() - 5)));
        EXPECT_FALSE(cut.ok());
        EXPECT_EQ(cut.error, "truncated file");
        const plat::PictureHeader header = plat::readPictureHeader(box.path(c.name));
        EXPECT_TRUE(header.error.isEmpty()) << header.error.toStdString();
        EXPECT_EQ(header.info.width, whole.info.width);
    }
}

// 8-bit colour samples become RGB32 through vector code where the processor allows: every path
// gives the plain loop's pixels for every row length, the last pixels (whose loads would pass
// the end of the row) included, and reads nothing beyond the samples.
TEST(PictureDecode, RgbSamplesExpandAlikeOnEveryVectorPath)
{
    std::vector<uint8_t> samples(3 * 1001);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 37 + i / 7);
    uint32_t first = 0;
    plat::detail::expandRgb(samples.data(), &first, 1, 0);
    EXPECT_EQ(first, 0xFF00254Au);   // R 0, G 37, B 74
    for (const size_t count : {size_t(0), size_t(1), size_t(5), size_t(6), size_t(10), size_t(11), size_t(12),
                               size_t(19), size_t(33), size_t(1001)}) {
        // The samples at the very end of their own block, so a read past them is a fault under ASan.
        const std::vector<uint8_t> row(samples.begin(), samples.begin() + std::ptrdiff_t(3 * count));
        std::vector<uint32_t> plain(count + 1, 0), vector(count + 1, 0);
        plat::detail::expandRgb(row.data(), plain.data(), count, 0);
        for (int widest = 1; widest <= 2; ++widest) {
            SCOPED_TRACE(testing::Message() << count << " pixels, path " << widest);
            std::fill(vector.begin(), vector.end(), 0);
            plat::detail::expandRgb(row.data(), vector.data(), count, widest);
            EXPECT_EQ(vector, plain);   // the extra last pixel stays 0: nothing written past the count
        }
    }
}
