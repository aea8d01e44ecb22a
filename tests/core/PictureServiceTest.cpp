// The picture service: its one decode chain (what it tells of a file, damaged and hostile files,
// the EXIF orientation), the type codes as a view of the picture formats, and the asynchronous
// front (the newest request wins, decodes ahead, their cache and its budget).
#include "core/GraphicType.h"
#include "core/PictureService.h"
#include "core/ThumbnailDecoder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TempFolder.h"

#include <QFile>

#include <climits>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testsupport;

namespace {

// Asks the service for Path and waits for its answer.
TPictureResult askFor(TPictureService& service, QSignalSpy& ready, const QString& path)
{
    TPictureRequest r;
    r.Path = path;
    service.Request(r);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.Busy(); }, 10000));
    return ready.isEmpty() ? TPictureResult() : ready.last()[1].value<TPictureResult>();
}

class PictureService : public TempFolderTest {
protected:
    QString write(const std::string& name, const QByteArray& data)
    {
        const auto path = root / name;
        QFile f(QString::fromStdString(path.string()));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return QString::fromStdString(path.string());
    }
    static TPictureResult load(const QString& path, QSize target = {})
    {
        TPictureRequest r;
        r.Path = path;
        r.Target = target;
        return LoadPicture(r);
    }
};

// Four quadrants of their own colour: red, green / blue, yellow.
QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                         : (x < w / 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
    return img;
}

// The colours near the four corners: top-left, top-right, bottom-left, bottom-right.
std::array<QRgb, 4> corners(const QImage& img)
{
    const int dx = std::max(1, img.width() / 8), dy = std::max(1, img.height() / 8);
    return {img.pixel(dx, dy), img.pixel(img.width() - 1 - dx, dy), img.pixel(dx, img.height() - 1 - dy),
            img.pixel(img.width() - 1 - dx, img.height() - 1 - dy)};
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 60 && std::abs(qGreen(a) - qGreen(b)) < 60 && std::abs(qBlue(a) - qBlue(b)) < 60;
}

} // namespace

// Photos say in EXIF how they are to be shown: the picture, its full size and its thumbnail come
// upright, and the size the header gives is the turned one.
TEST_F(PictureService, ExifOrientationTurnsThePictureOnce)
{
    const QImage stored = quadrants(400, 200);
    const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), Y = qRgb(255, 255, 0);
    struct Case {
        int orientation;
        QSize upright;
        std::array<QRgb, 4> corners;
    } cases[] = {
        {1, {400, 200}, {R, G, B, Y}},
        {3, {400, 200}, {Y, B, G, R}},   // half a turn
        {6, {200, 400}, {B, R, Y, G}},   // a quarter turn clockwise
        {8, {200, 400}, {G, Y, R, B}},   // a quarter turn counter-clockwise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString path = write("o" + std::to_string(c.orientation) + ".jpg",
                                   makeJpeg(stored, {.marker = JpegMarker::Exif, .orientation = c.orientation}));
        const TPictureResult full = load(path);
        ASSERT_TRUE(full.Ok()) << full.Error.toStdString();
        EXPECT_EQ(full.Orientation, c.orientation);
        EXPECT_EQ(full.Image.size(), c.upright);
        EXPECT_EQ(full.FullSize, c.upright);
        const auto got = corners(full.Image.convertToFormat(QImage::Format_RGB32));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(got[i], c.corners[i])) << "corner " << i << " " << std::hex << got[i];

        // The thumbnail: decoded reduced, fitted to the turned picture.
        QImage thumb;
        int w = 0, h = 0;
        ASSERT_TRUE(CreateThumbnailBitmap(path, &thumb, 85, 85, false, 0xff000000, false, true, w, h));
        EXPECT_EQ(QSize(w, h), c.upright);
        EXPECT_EQ(thumb.size(), FitThumbnailSize(c.upright.width(), c.upright.height(), 85, 85, false));
        const auto small = corners(thumb);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(small[i], c.corners[i])) << "thumbnail corner " << i;
    }
}

// The type codes refine the picture formats: the one chain reads them from the bytes it decodes,
// and they agree with GetGraphicType and with the format the readers found.
TEST_F(PictureService, TypeCodesAreAViewOfTheFormat)
{
    const QImage img = makeTestImage(24, 16);
    struct Case {
        const char* name;
        QByteArray data;
        uint8_t code;
        plat::PictureFormat format;
    } cases[] = {
        {"a.jpg", makeJpeg(img), gtJpegJfif, plat::PictureFormat::Jpeg},
        {"b.jpg", makeJpeg(img, {.marker = JpegMarker::Exif}), gtJpegExif, plat::PictureFormat::Jpeg},
        {"c.jpg", makeJpeg(img, {.marker = JpegMarker::QuantFirst}), gtJpegQuant, plat::PictureFormat::Jpeg},
        {"d.gif", makeGif(24, 16, {{makeIndexedImage(24, 16, 4), QPoint(0, 0), 10}}), gtGif, plat::PictureFormat::Gif},
        {"e.bmp", makeBmp(img, 24), gtBitmap, plat::PictureFormat::Bmp},
        {"f.ico", makeIco({{img.copy(0, 0, 16, 16), 32}}), gtIcon, plat::PictureFormat::Ico},
        {"g.png", makePng(img), gtUnknown, plat::PictureFormat::Png},
        {"h.tif", makeTiff({img, img}), gtUnknown, plat::PictureFormat::Tiff},
        {"i.tga", makeTga(img, 24), gtUnknown, plat::PictureFormat::Tga},   // by its extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.data);
        const TPictureResult r = load(path);
        ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
        EXPECT_EQ(r.TypeCode, c.code);
        EXPECT_EQ(r.TypeCode, GetGraphicType(path));
        EXPECT_EQ(r.Format, c.format);
        if (c.code != gtUnknown)
            EXPECT_EQ(GraphicTypeFormat(c.code), c.format);
        EXPECT_EQ(r.FullSize, r.Image.size());
    }
    EXPECT_EQ(load(write("pages.tif", makeTiff({img, img, img}))).PageCount, 3);
    // Bytes in memory go through the same chain; the name hint stands in for the extension.
    TPictureRequest bytes;
    bytes.Bytes = makeTga(img, 24);
    bytes.NameHint = QStringLiteral("x.tga");
    EXPECT_EQ(LoadPicture(bytes).Image.size(), img.size());
}

// Damaged and hostile files: nothing throws, blocks or allocates what a header claims; what the
// result says tells the display whether to report an error.
TEST_F(PictureService, DamagedFilesThroughTheOneChain)
{
    const QByteArray jpeg = makeJpeg(makeTestImage(300, 200));
    QByteArray bomb = makePng(makeTestImage(8, 8));   // declares 65,000 x 65,000 (CRC left wrong)
    bomb[16] = 0; bomb[17] = 0; bomb[18] = char(0xfd); bomb[19] = char(0xe8);
    bomb[20] = 0; bomb[21] = 0; bomb[22] = char(0xfd); bomb[23] = char(0xe8);
    struct Case {
        const char* name;
        QByteArray data;
        bool ok, partial, recognised;
    } cases[] = {
        {"cut.jpg", jpeg.left(jpeg.size() / 2), true, true, true},   // what could be decoded
        {"header-only.jpg", jpeg.left(20), false, false, true},
        {"broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x'), false, false, true},
        {"bomb.png", bomb, false, false, true},
        {"garbage.jpg", QByteArray(5000, 'x'), false, false, false},
        {"empty.png", QByteArray(), false, false, false},
        {"song.mp3", QByteArray("ID3\x03") + QByteArray(2000, '\0'), false, false, false},
        {"bad-exif.jpg", jpeg.left(2) + QByteArray("\xFF\xE1\x00\x10" "Exif\0\0MM\0\x2A\0\0\0\x08", 18) + jpeg.mid(2),
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.data);
        const TPictureResult r = load(path);
        EXPECT_EQ(r.Ok(), c.ok) << r.Error.toStdString();
        EXPECT_EQ(r.Partial, c.partial);
        EXPECT_EQ(r.Recognised, c.recognised);
        EXPECT_EQ(r.Stamp.Size, c.data.size());
        if (!c.ok)
            EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_FALSE(load(path, QSize(85, 85)).Ok() && !c.ok);   // the reduced decode agrees
    }
    // A FIFO is not opened (it would block); a missing file has no stamp.
    const auto fifo = root / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(load(QString::fromStdString(fifo.string())).Ok());
    const TPictureResult missing = load(QString::fromStdString((root / "missing.jpg").string()));
    EXPECT_FALSE(missing.Ok());
    EXPECT_FALSE(missing.Stamp.Valid());
}

// The newest request wins: an older one still decoding is never answered, a cancelled one neither.
TEST_F(PictureService, TheNewestRequestWins)
{
    TPictureService service;
    QSignalSpy ready(&service, &TPictureService::PictureReady);
    const QString slow = write("slow.png", makePng(makeTestImage(2500, 2000)));
    const QString quick = write("quick.png", makePng(makeTestImage(30, 20)));
    TPictureRequest a, b;
    a.Path = slow;
    b.Path = quick;
    service.Request(a);
    const uint64_t newest = service.Request(b);
    EXPECT_TRUE(service.Busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Busy(); }, 20000));
    service.WaitForIdle();
    QCoreApplication::processEvents();   // the old decode's late answer arrives (and is dropped)
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0][0].value<uint64_t>(), newest);
    EXPECT_EQ(ready[0][1].value<TPictureResult>().Image.size(), QSize(30, 20));

    service.Request(a);
    service.Cancel();
    EXPECT_FALSE(service.Busy());
    service.WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.size(), 1);
}

// Decodes ahead: a later request finds the picture decoded, unless the file changed since; the
// cache keeps to its budget and goes when the requests move to another folder.
TEST_F(PictureService, DecodesAheadWithinTheBudgetUntilTheFolderChanges)
{
    const QImage picture = makeTestImage(200, 100);   // 80,000 bytes decoded
    TPictureService service(nullptr, 200000);
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << write("p" + std::to_string(i) + ".png", makePng(picture));
    QSignalSpy ready(&service, &TPictureService::PictureReady);
    auto ask = [&](const QString& path) { return askFor(service, ready, path); };
    ask(files[0]);
    service.DecodeAhead({files[1], files[2], files[3]});
    service.WaitForIdle();
    EXPECT_LE(service.CachedBytes(), 80000 + 200000);   // the shown picture is the viewer's, not counted
    EXPECT_GE(service.AheadDecodes(), 2);
    // The nearer neighbours stay; the farthest one is what the budget leaves out.
    for (const int i : {1, 2}) {
        const int hits = service.CacheHits();
        EXPECT_EQ(ask(files[i]).Image.size(), picture.size());
        EXPECT_EQ(service.CacheHits(), hits + 1) << i;
    }

    // Rewritten since it was decoded ahead: decoded again, as it is now.
    write("p1.png", makePng(makeTestImage(50, 40)));
    EXPECT_EQ(ask(files[1]).Image.size(), QSize(50, 40));

    // Another folder: what was decoded ahead goes.
    std::filesystem::create_directory(root / "other");
    ASSERT_GT(service.CachedBytes(), 80000);
    const TPictureResult other = ask(write("other/q.png", makePng(picture)));
    EXPECT_EQ(service.CachedBytes(), other.Image.sizeInBytes());   // only the picture just shown
}

// A picture at hand (decoded ahead, as the start decodes the named one) is answered within a
// request that asks for it so, and only then; a file rewritten since is decoded again, later.
TEST_F(PictureService, APictureAtHandIsAnsweredWithinTheRequest)
{
    const QString file = write("named.png", makePng(makeTestImage(200, 100)));
    TPictureService service;
    QSignalSpy ready(&service, &TPictureService::PictureReady);
    service.DecodeAhead({file});
    service.WaitForIdle();
    TPictureRequest r;
    r.Path = file;
    const uint64_t later = service.Request(r);
    EXPECT_TRUE(service.Busy());   // without AtHand: through a worker, as before
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Busy(); }, 10000));
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.last()[0].value<uint64_t>(), later);

    const uint64_t now = service.Request(r, true);
    EXPECT_FALSE(service.Busy());
    ASSERT_EQ(ready.size(), 2);
    EXPECT_EQ(ready.last()[0].value<uint64_t>(), now);
    EXPECT_EQ(ready.last()[1].value<TPictureResult>().Image.size(), QSize(200, 100));

    write("named.png", makePng(makeTestImage(50, 40)));
    service.Request(r, true);
    EXPECT_TRUE(service.Busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.Busy(); }, 10000));
    EXPECT_EQ(ready.last()[1].value<TPictureResult>().Image.size(), QSize(50, 40));
}

// A budget smaller than two pictures still keeps the shown one and the next one ahead, and nothing
// beyond them; a smaller budget set later applies at once.
TEST_F(PictureService, TheShownAndTheNextPictureStayWhateverTheBudget)
{
    const QImage picture = makeTestImage(200, 100);   // 80,000 bytes decoded
    TPictureService service(nullptr, 500000);
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << write("n" + std::to_string(i) + ".png", makePng(picture));
    QSignalSpy ready(&service, &TPictureService::PictureReady);
    auto ask = [&](const QString& path) { askFor(service, ready, path); };
    ask(files[0]);
    service.DecodeAhead({files[1], files[2], files[3]});
    service.WaitForIdle();
    EXPECT_EQ(service.CachedBytes(), 4 * 80000);
    service.SetAheadBudget(10000);
    EXPECT_EQ(service.AheadBudget(), 10000);
    EXPECT_EQ(service.CachedBytes(), 2 * 80000);   // the shown and the next
    const int hits = service.CacheHits();
    ask(files[1]);
    EXPECT_EQ(service.CacheHits(), hits + 1);
    // Ahead again from there: only the next is decoded.
    const int decodes = service.AheadDecodes();
    service.DecodeAhead({files[2], files[3]});
    service.WaitForIdle();
    EXPECT_EQ(service.AheadDecodes(), decodes + 1);
    EXPECT_EQ(service.CachedBytes(), 2 * 80000);

    // The budget follows the screen, within its bounds.
    EXPECT_LT(ViewerAheadBudget(QSize(1280, 1024), true), ViewerAheadBudget(QSize(3840, 2160), true));
    EXPECT_GE(ViewerAheadBudget(QSize(0, 0), true), int64_t(32) << 20);
    EXPECT_LE(ViewerAheadBudget(QSize(8000, 8000), false), int64_t(320) << 20);
}

// A fitted view: a large JPEG is answered first by a preview reduced into the view's box while the
// service stays busy, then whole under the same ticket; its neighbours come ahead reduced, so the
// next request's preview comes from the cache, and once a picture is whole its preview goes.
// Pictures that fit the box, and formats that do not reduce as they decode, come once, whole
// (ahead, those are reduced after their decode).
TEST_F(PictureService, AFittedViewGetsAPreviewFirstThenThePictureAndReducedNeighbours)
{
    const QSize box(300, 200);
    QStringList big;
    for (int i = 0; i < 3; ++i)
        big << write("big" + std::to_string(i) + ".jpg", makeJpeg(quadrants(1600, 1200)));
    TPictureService service;
    QSignalSpy ready(&service, &TPictureService::PictureReady);
    std::vector<bool> busyAtPreview;
    QObject::connect(&service, &TPictureService::PictureReady, [&](uint64_t, const TPictureResult& r) {
        if (r.Preview)
            busyAtPreview.push_back(service.Busy());
    });
    // The answers to one request with the box as its preview: (image size, preview) in order.
    auto answers = [&](const QString& path) {
        ready.clear();
        TPictureRequest r;
        r.Path = path;
        r.Preview = box;
        const uint64_t ticket = service.Request(r);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !service.Busy(); }, 10000));
        std::vector<std::pair<QSize, bool>> got;
        for (const auto& a : ready) {
            EXPECT_EQ(a[0].value<uint64_t>(), ticket);
            const auto result = a[1].value<TPictureResult>();
            got.emplace_back(result.Image.size(), result.Preview);
        }
        return got;
    };
    using Answers = std::vector<std::pair<QSize, bool>>;
    // JPEG halves while the half still covers the box: 1600 x 1200 gives 400 x 300.
    EXPECT_EQ(answers(big[0]), (Answers{{QSize(400, 300), true}, {QSize(1600, 1200), false}}));
    const int64_t whole = int64_t(1600) * 1200 * 4, reduced = int64_t(400) * 300 * 4;
    EXPECT_EQ(service.CachedBytes(), whole);   // the preview made on the way is not kept

    service.DecodeAhead({big[1], big[2]}, box);
    service.WaitForIdle();
    EXPECT_EQ(service.AheadDecodes(), 2);
    EXPECT_EQ(service.CachedBytes(), whole + 2 * reduced);
    EXPECT_EQ(answers(big[1]), (Answers{{QSize(400, 300), true}, {QSize(1600, 1200), false}}));
    EXPECT_EQ(service.CachedBytes(), 2 * whole + reduced);   // big1 whole now, without its preview
    EXPECT_EQ(busyAtPreview, (std::vector<bool>{true, true}));

    // Whole at once: a JPEG no larger than the box, a PNG (it would be decoded twice), and a
    // picture decoded whole ahead.
    const QString small = write("small.jpg", makeJpeg(quadrants(200, 150)));
    const QString png = write("big.png", makePng(quadrants(1600, 1200)));
    EXPECT_EQ(answers(small), (Answers{{QSize(200, 150), false}}));
    EXPECT_EQ(answers(png), (Answers{{QSize(1600, 1200), false}}));
    // Ahead, such a format is reduced after its decode, and so gives a preview too.
    const QString png2 = write("big2.png", makePng(quadrants(1600, 1200)));
    service.DecodeAhead({png2}, box);
    service.WaitForIdle();
    EXPECT_EQ(answers(png2), (Answers{{QSize(266, 200), true}, {QSize(1600, 1200), false}}));
    service.DecodeAhead({big[2]});
    service.WaitForIdle();
    EXPECT_EQ(answers(big[2]), (Answers{{QSize(1600, 1200), false}}));
}

TEST(DecodedPixels, AReducedDecodesSizeHoldsForEveryClaimedSize)
{
    using F = plat::PictureFormat;
    struct Case {
        const char* name;
        F format;
        int width, height;
        QSize fitted;
        int64_t pixels;
    };
    const int64_t big = (int64_t(INT_MAX) + 7) / 8;    // the largest int reduced by 8, rounded up
    const std::vector<Case> cases = {
        {"JPEG reduced by 4", F::Jpeg, 4000, 3000, QSize(1000, 750), 1000 * 750},
        {"JPEG at full size", F::Jpeg, 640, 480, QSize(640, 480), 640 * 480},
        {"PNG never reduces", F::Png, 4000, 3000, QSize(100, 100), 4000 * 3000},
        {"JPEG 2000 by up to 32", F::Jp2, 6400, 6400, QSize(10, 10), 200 * 200},
        {"the largest width and height", F::Jpeg, INT_MAX, INT_MAX, QSize(100, 100), big * big},
        {"the largest height, a JPEG 2000", F::J2k, 64, INT_MAX, QSize(1, 1), 2 * ((int64_t(INT_MAX) + 31) / 32)},
        {"a negative height claimed", F::Jpeg, 100, INT_MIN, QSize(10, 10), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::PictureInfo info;
        info.format = c.format;
        info.width = c.width;
        info.height = c.height;
        EXPECT_EQ(DecodedPixels(info, c.fitted), c.pixels);
    }
}
