#include "core/ThumbnailDecoder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <future>
#include <vector>

using namespace testsupport;

namespace {

constexpr QRgb kBackground = 0xff204080;

struct Made {
    bool ok = false;
    QImage thumb;
    int width = -1, height = -1;
};

Made thumbnailOf(const std::filesystem::path& file, int box = 85, bool enlarge = false, bool smooth = true)
{
    Made m;
    m.ok = CreateThumbnailBitmap(QString::fromStdString(file.string()), &m.thumb, box, box, false, kBackground,
                                 enlarge, smooth, m.width, m.height);
    return m;
}

std::string bytes(const QByteArray& a)
{
    return a.toStdString();
}

class ThumbnailDecoder : public TempFolderTest {};

} // namespace

TEST(FitThumbnailSize, Table)
{
    struct Case {
        int pw, ph, box;
        bool enlarge;
        QSize expected;
    } cases[] = {
        {4000, 1000, 100, false, {100, 25}}, {1, 50, 100, false, {2, 50}},    {10000, 1, 100, false, {100, 2}},
        {50, 50, 100, false, {50, 50}},      {50, 50, 100, true, {100, 100}}, {300, 200, 85, false, {85, 56}},
        {1000, 4000, 100, false, {25, 100}}, {0, 50, 100, false, {}},         {50, 50, 0, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitThumbnailSize(c.pw, c.ph, c.box, c.box, c.enlarge), c.expected) << c.pw << "x" << c.ph;
}

// Every readable format gives a thumbnail of the fitted size and reports the picture's size.
TEST_F(ThumbnailDecoder, EveryFormatIsFittedAndReportsThePictureSize)
{
    const QImage colour = makeTestImage(300, 200);
    const QImage indexed = makeIndexedImage(300, 200, 16);
    struct Fixture {
        const char* name;
        QByteArray data;
    } fixtures[] = {
        {"jfif.jpg", makeJpeg(colour)},
        {"exif.jpg", makeJpeg(colour, {JpegMarker::Exif})},
        {"quant.jpg", makeJpeg(colour, {JpegMarker::QuantFirst})},
        {"cmyk.jpg", makeJpeg(colour, {JpegMarker::Jfif, JpegColour::Cmyk})},
        {"progressive.jpg", makeJpeg(colour, {JpegMarker::Jfif, JpegColour::Rgb, 92, true})},
        {"a.png", makePng(colour)},
        {"a.gif", makeGif(300, 200, {GifFrame{indexed, {}}})},
        {"a.tif", makeTiff({colour})},
        {"a.jp2", makeJpeg2000(colour)},
        {"a.j2k", makeJpeg2000(colour, false)},
        {"a.bmp", makeBmp(colour, 24)},
        {"a.ico", makeIco({IconEntry{makeTestImage(64, 32, true), 32, false}})},
        {"a.pcx", makePcx(colour, 24)},
        {"a.tga", makeTga(colour, 24)},
        {"a.ppm", makePnm(colour, 6)},
        {"a.sgi", makeSgi(colour, 3)},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Made m = thumbnailOf(write(f.name, bytes(f.data)));
        ASSERT_TRUE(m.ok);
        if (std::string(f.name) == "a.ico") {
            EXPECT_EQ(m.width, 64);
            EXPECT_EQ(m.thumb.size(), QSize(64, 32));
            continue;
        }
        EXPECT_EQ(m.width, 300);
        EXPECT_EQ(m.height, 200);
        // A JPEG between one and four times the box still fills it (fitted by its header size).
        EXPECT_EQ(m.thumb.size(), QSize(85, 56));
        EXPECT_EQ(m.thumb.format(), QImage::Format_RGB32);
    }
}

TEST_F(ThumbnailDecoder, ContentOfTheThumbnail)
{
    // A grey JPEG stays grey.
    {
        const Made m = thumbnailOf(write("grey.jpg", bytes(makeJpeg(makeGrayImage(400, 300), {JpegMarker::Jfif, JpegColour::Gray}))));
        ASSERT_TRUE(m.ok);
        for (int y = 0; y < m.thumb.height(); ++y)
            for (int x = 0; x < m.thumb.width(); ++x) {
                const QRgb p = m.thumb.pixel(x, y);
                ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
            }
    }
    // A transparent pixel shows the list's background.
    {
        QImage clear(40, 40, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const Made m = thumbnailOf(write("clear.png", bytes(makePng(clear))));
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.thumb.size(), QSize(40, 40));   // smaller than the box: not enlarged
        EXPECT_EQ(m.thumb.pixel(20, 20), kBackground);
    }
    // Enlarging on: a small picture is fitted up to the box, with either scaling.
    for (bool smooth : {true, false}) {
        const Made m = thumbnailOf(write("small.png", bytes(makePng(makeTestImage(40, 20)))), 100, true, smooth);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.thumb.size(), QSize(100, 50));
    }
    // The picture is really drawn: the thumbnail resembles the picture reduced.
    {
        const QImage picture = makeTestImage(850, 560);
        const Made m = thumbnailOf(write("big.png", bytes(makePng(picture))));
        ASSERT_TRUE(m.ok);
        const QImage expected = picture.scaled(85, 56, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(comparePixels(m.thumb, expected).mean, 3.0);
    }
}

// Files nothing can read give false and no thumbnail, never an exception or a hang.
TEST_F(ThumbnailDecoder, UnreadableFilesGiveFalse)
{
    const std::string jpeg = bytes(makeJpeg(makeTestImage(300, 200)));
    // A header declaring 65,000 x 65,000 pixels: a bomb, refused before allocation.
    std::string bomb = bytes(makePng(makeTestImage(8, 8)));
    bomb[16] = 0; bomb[17] = 0; bomb[18] = char(0xfd); bomb[19] = char(0xe8);
    bomb[20] = 0; bomb[21] = 0; bomb[22] = char(0xfd); bomb[23] = char(0xe8);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bomb.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        bomb[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    const std::pair<const char*, std::string> files[] = {
        {"garbage.jpg", std::string(5000, 'x')},
        {"empty.png", ""},
        {"song.mp3", "ID3\x03" + std::string(2000, '\0')},
        {"header-only.jpg", jpeg.substr(0, 20)},
        {"bomb.png", bomb},
    };
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        QImage before(3, 3, QImage::Format_RGB32);
        before.fill(Qt::red);
        Made m;
        m.thumb = before;
        m.ok = CreateThumbnailBitmap(QString::fromStdString(write(name, data).string()), &m.thumb, 85, 85, false,
                                     kBackground, false, true, m.width, m.height);
        EXPECT_FALSE(m.ok);
        EXPECT_EQ(m.thumb, before);
    }
    // A FIFO is not opened (it would block), a missing file is just missing.
    const auto fifo = root / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(thumbnailOf(fifo).ok);
    EXPECT_FALSE(thumbnailOf(root / "missing.jpg").ok);
    int w = 0, h = 0;
    EXPECT_FALSE(CreateThumbnailBitmap(QString::fromStdString(write("ok.jpg", jpeg).string()), nullptr, 85, 85,
                                       false, kBackground, false, true, w, h));
}

// A truncated JPEG gives what could be decoded; DecodeThumbnailSource leaves the output alone
// when nothing reads the file and fills it when the fallback can.
TEST_F(ThumbnailDecoder, DamagedFilesAndTheFallbackDecoder)
{
    const std::string jpeg = bytes(makeJpeg(makeTestImage(600, 400)));
    const Made cut = thumbnailOf(write("cut.jpg", jpeg.substr(0, jpeg.size() / 2)));
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.thumb.size(), QSize(85, 56));

    plat::Bitmap out;
    DecodeThumbnailSource(&out, QString::fromStdString(write("junk.gif", "GIF89a junk").string()));
    EXPECT_TRUE(out.isEmpty());
    DecodeThumbnailSource(&out, QString::fromStdString(write("q.jpg", bytes(makeJpeg(makeGrayImage(30, 20), {JpegMarker::QuantFirst, JpegColour::Gray}))).string()));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.pixelFormat(), plat::PixelFormat::Bit8);   // LoadJPEG's forced format: grey stays 8-bit
    DecodeThumbnailSource(&out, QString::fromStdString(write("junk2.jpg", std::string(100, 'z')).string()));
    EXPECT_EQ(out.width(), 30);   // kept as it was
    // A JPEG beyond the thumbnail limits (its header says 8000 x 6000) is refused once, not decoded
    // at full size by a second attempt that knows no limits.
    std::string huge = bytes(makeJpeg(makeTestImage(16, 16)));
    const size_t sof = huge.find("\xFF\xC0", 2);
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = char(6000 >> 8), huge[sof + 6] = char(6000 & 0xff);
    huge[sof + 7] = char(8000 >> 8), huge[sof + 8] = char(8000 & 0xff);
    DecodeThumbnailSource(&out, QString::fromStdString(write("huge.jpg", huge).string()));
    EXPECT_EQ(out.width(), 30);

    plat::Bitmap picture;
    LoadPictureByExtension(QString::fromStdString(write("pic.tga", bytes(makeTga(makeTestImage(12, 10), 24))).string()), &picture);
    EXPECT_EQ(picture.width(), 12);
    LoadPictureByExtension(QString::fromStdString(write("no.tga", "nothing").string()), &picture);
    EXPECT_TRUE(picture.isEmpty());
}

// Thumbnails made on many threads at once equal those made one after another.
TEST_F(ThumbnailDecoder, ThreadsGiveTheSameThumbnails)
{
    std::vector<std::filesystem::path> files = {
        write("a.jpg", bytes(makeJpeg(makeTestImage(640, 480)))),
        write("b.png", bytes(makePng(makeTestImage(320, 200, true)))),
        write("c.gif", bytes(makeGif(100, 80, {GifFrame{makeIndexedImage(100, 80, 64), {}}}))),
        write("d.tif", bytes(makeTiff({makeTestImage(200, 300)}))),
        write("e.jp2", bytes(makeJpeg2000(makeTestImage(256, 256)))),
    };
    std::vector<QImage> serial;
    for (const auto& f : files)
        serial.push_back(thumbnailOf(f).thumb);
    std::vector<std::future<bool>> runs;
    for (int t = 0; t < 8; ++t)
        runs.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 10; ++i)
                for (size_t k = 0; k < files.size(); ++k)
                    if (thumbnailOf(files[k]).thumb != serial[k])
                        return false;
            return true;
        }));
    for (auto& r : runs)
        EXPECT_TRUE(r.get());
}
