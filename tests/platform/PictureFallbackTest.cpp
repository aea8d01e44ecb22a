// The fallback reader (ImageMagick) through the picture layer's entry points: every format it
// takes, in files written by ImageMagick's own convert or made byte by byte here; what its fence
// keeps out (other coders, sniffing, scripts); its time limit; decodes side by side.
// Damaged files and huge declared sizes are in PictureHostileTest's tables with the other readers.
#include "platform/imaging/Picture.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using plat::PictureFormat;

namespace {

// An Indexed8 picture's index as grey: a CUT file without its palette file shows that.
QImage indexAsGrey(const QImage& indexed)
{
    QImage out(indexed.size(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const int i = indexed.pixelIndex(x, y);
            out.setPixel(x, y, qRgb(i, i, i));
        }
    return out;
}

} // namespace

TEST(PictureFallback, EachFormatDecodesFromFileAndFromMemory)
{
    Sandbox box;
    const QImage rgb = makeTestImage(37, 23), rgba = makeTestImage(37, 23, true);
    const QImage idx = makeIndexedImage(37, 23, 200);
    // A metafile of two rectangles, 64 x 48 units at 96 an inch: 48 x 36 pixels at 72 dpi.
    const QByteArray wmf = makeWmf(64, 48, {{QRect(0, 0, 64, 48), qRgb(255, 0, 0)}, {QRect(0, 0, 32, 24), qRgb(0, 0, 255)}});
    // Pictures made byte by byte come back pixel for pixel. Those written by convert are compared
    // with what convert itself reads back from them: Photo CD keeps colour in its own subsampled
    // YCC at a fixed base size, a Photoshop file keeps its merged picture matted against white.
    const QByteArray psd = convertWithImageMagick(rgb, "PSD"), psdAlpha = convertWithImageMagick(rgba, "PSD"),
                     pcd = convertWithImageMagick(makeTestImage(768, 512), "PCD");
    struct Case {
        const char* file;
        PictureFormat format;
        QByteArray bytes;
        QImage expected;
    } cases[] = {
        {"convert.psd", PictureFormat::Psd, psd, decodeWithImageMagick(psd, "PSD")},
        {"convert-alpha.psd", PictureFormat::Psd, psdAlpha, decodeWithImageMagick(psdAlpha, "PSD")},
        {"raw.pdd", PictureFormat::Psd, makePsd(rgb), rgb},
        {"photo.pcd", PictureFormat::Pcd, pcd, decodeWithImageMagick(pcd, "PCD")},
        {"drawing.wmf", PictureFormat::Wmf, wmf, decodeWithImageMagick(wmf, "WMF")},
        {"halo.cut", PictureFormat::Cut, makeCut(idx), indexAsGrey(idx)},
        {"alias.pix", PictureFormat::Pix, makePix(rgb), rgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(c.bytes.isEmpty()) << "fixture not made";
        ASSERT_FALSE(c.expected.isNull()) << "no reference picture";
        const QString path = box.writeFile(c.file, c.bytes);

        const plat::PictureHeader header = plat::readPictureHeader(path);
        ASSERT_TRUE(header.ok()) << header.error.toStdString();
        EXPECT_EQ(header.info.format, c.format);
        EXPECT_EQ(QSize(header.info.width, header.info.height), c.expected.size());

        const plat::Picture file = plat::decodePicture(path);
        ASSERT_TRUE(file.ok()) << file.error.toStdString();
        EXPECT_EQ(file.info.format, c.format);
        EXPECT_FALSE(file.partial);
        EXPECT_EQ(comparePixels(file.image, c.expected).max, 0);
        if (file.image.format() == QImage::Format_RGB32)
            EXPECT_EQ(file.info.hasAlpha, false);
        else
            EXPECT_EQ(file.image.format(), QImage::Format_ARGB32);

        const plat::Picture memory = plat::decodePictureData(c.bytes, {}, c.format);
        ASSERT_TRUE(memory.ok()) << memory.error.toStdString();
        EXPECT_EQ(memory.image, file.image);
    }
    // The metafile's rectangles where they were drawn (convert's reading of it is no proof of that).
    const plat::Picture drawing = plat::decodePictureData(wmf, {}, PictureFormat::Wmf);
    ASSERT_EQ(drawing.image.size(), QSize(48, 36));
    EXPECT_EQ(drawing.image.pixel(4, 4), qRgb(0, 0, 255));
    EXPECT_EQ(drawing.image.pixel(40, 4), qRgb(255, 0, 0));
    EXPECT_EQ(drawing.image.pixel(4, 30), qRgb(255, 0, 0));
}

TEST(PictureFallback, OnlyTheNamedCoderReadsAndNothingIsSniffed)
{
    Sandbox box;
    const QString written = box.path("written.png");
    // What ImageMagick would recognise by content and happily run: a drawing, a text picture, a
    // script that writes a file, a picture by indirection, and a PNG (a coder the policy shuts).
    const QByteArray payloads[] = {
        "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
        "<rect width=\"8\" height=\"8\" fill=\"red\"/></svg>",
        "# ImageMagick pixel enumeration: 2,1,255,srgb\n0,0: (255,0,0)\n1,0: (0,255,0)\n",
        "viewbox 0 0 8 8\nfill red\nrectangle 0 0 8 8\n",
        "<?xml version=\"1.0\"?><image><read filename=\"xc:red\" size=\"8x8\"/><write filename=\""
            + QFile::encodeName(written) + "\"/></image>",
        "@" + QFile::encodeName(box.writeFile("list.txt", QFile::encodeName(written))),
    };
    for (PictureFormat format : {PictureFormat::Psd, PictureFormat::Wmf, PictureFormat::Pcd, PictureFormat::Cut,
                                 PictureFormat::Pix}) {
        SCOPED_TRACE(plat::pictureFormatName(format).toStdString());
        for (const QByteArray& payload : payloads) {
            const plat::Picture p = plat::decodePictureData(payload, {}, format);
            EXPECT_FALSE(p.ok()) << payload.left(40).toStdString();
            EXPECT_FALSE(p.error.isEmpty());
        }
    }
    EXPECT_FALSE(QFile::exists(written));
}

// Found by fuzzing: a metafile that selects a brush it has deleted made ImageMagick draw with an
// uninitialised bitmap and crash. Metafiles are walked before ImageMagick sees them.
TEST(PictureFallback, AMetafileUsingAnObjectItDeletedIsAnError)
{
    const QByteArray crash = QByteArray::fromBase64(
        "183GmgAAAAAAABoAEgBgAAAAAAB5VwEACQAAA2IAAAACAAgAAAAAAAUAAAALAgAAAAAFAAAADAISABoABwAAAPwCAADICgoAAAAEAAAA"
        "LQEAAAgAAAD6AgUAAAAAAAAAAAAEAAAALQEBAAcAAAAbBBIAGgAAAAAABAAAAPABAAAEAAAA8AEBAAcAAAAC/AAACgrIAAAABAAAAC0B"
        "AAAIAAAA+gIFAAAAAAAAAAAABAAAAC0BAQAHAAAAGwQJAAwAAgADAAQAAADwAQAABAAAAPABAQADAAAAAAA=");
    ASSERT_EQ(crash.size(), 218);
    const plat::Picture p = plat::decodePictureData(crash, {}, PictureFormat::Wmf);
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.error, "damaged metafile record");
}

// ImageMagick's CUT coder looks for a palette file beside the name it is given and opens it with a
// blocking fopen. The bytes in memory have no name: no file in the current folder (a FIFO there
// would block the decode for ever) or anywhere else is opened for them.
TEST(PictureFallback, ACutPictureOpensNoOtherFile)
{
    Sandbox box;
    const QString folder = box.path("cwd");
    QDir().mkpath(folder);
    for (const char* name : {"CUT:", "CUT:.PAL", "CUT:.pal", "picture", "picture.PAL", "picture.pal"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/" + name).constData(), 0600), 0) << name;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    const QByteArray cut = makeCut(makeIndexedImage(12, 8, 16));
    auto decode = std::async(std::launch::async, [&] { return plat::decodePictureData(cut, {}, PictureFormat::Cut); });
    const bool finished = decode.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!finished) {
        // Let the blocked open go on, so the test can end.
        for (const QString& fifo : QDir(folder).entryList(QDir::System))
            ::close(::open(QFile::encodeName(folder + "/" + fifo).constData(), O_WRONLY | O_NONBLOCK));
    }
    const plat::Picture p = decode.get();
    QDir::setCurrent(before);
    ASSERT_TRUE(finished) << "the decode opened a FIFO";
    EXPECT_TRUE(p.ok()) << p.error.toStdString();
}

TEST(PictureFallback, ADecodeThatRunsPastItsTimeIsAnError)
{
    // Three thousand fills of a 3000 x 2250 canvas: minutes of drawing in a 60 KB file.
    QList<WmfRect> fills;
    for (int i = 0; i < 3000; ++i)
        fills.append({QRect(0, 0, 4000, 3000), qRgb(i % 256, 0, 0)});
    const QByteArray slow = makeWmf(4000, 3000, fills);
    plat::DecodeOptions options;
    options.limits.maxMilliseconds = 300;
    QElapsedTimer timer;
    timer.start();
    const plat::Picture p = plat::decodePictureData(slow, options, PictureFormat::Wmf);
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(p.error, "decode took longer than 300 ms");
    EXPECT_LT(timer.elapsed(), 10000);
    // The limit is the decode's own: the next one starts with its full time.
    EXPECT_TRUE(plat::decodePictureData(makeWmf(64, 48, {{QRect(0, 0, 64, 48), qRgb(0, 255, 0)}}), options,
                                        PictureFormat::Wmf).ok());
}

// Thumbnail workers decode side by side. ImageMagick's memory limit is the process's, so pictures
// that each fit it must not fail because others are being decoded at the same moment.
TEST(PictureFallback, DecodesSideBySideDoNotFailEachOther)
{
    const QByteArray psd = makePsd(makeTestImage(3000, 2800));   // 84 MB of pixel cache each
    std::vector<plat::Picture> results(4);
    std::vector<std::thread> workers;
    for (plat::Picture& result : results)
        workers.emplace_back([&] { result = plat::decodePictureData(psd); });
    for (std::thread& t : workers)
        t.join();
    for (const plat::Picture& p : results) {
        EXPECT_TRUE(p.ok()) << p.error.toStdString();
        EXPECT_EQ(p.image.size(), QSize(3000, 2800));
    }
}
