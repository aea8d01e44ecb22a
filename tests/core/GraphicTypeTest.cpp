/*
 * Tests GetGraphicType, which reads a file's leading bytes and returns one of the gt* codes. File
 * names carry misleading extensions, so only content can decide. Generated JPEG, GIF, BMP and ICO
 * files are mixed with hand-built headers that probe signature offsets, case, size fields and
 * short files. Paths that are not regular files must give gtUnknown without blocking. A second
 * test runs the function on two threads at once to show each call returns its own file's code.
 */
#include "core/GraphicType.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    // char(v) keeps the low eight bits, so values such as 0xFF land as single raw bytes.
    for (int v : b)
        out.append(char(v));
    return out;
}

// "bm" or "BM" followed by a size field that is right (or not) for `total` bytes.
QByteArray bitmapHeader(const char* sig, int total, bool rightSize)
{
    QByteArray b(sig, 2);
    // The size is written as four little-endian bytes. For example, a total of 40 gives 40,0,0,0
    // followed by 34 zero bytes, 40 bytes in all. A wrong size writes 41 instead.
    const uint32_t size = uint32_t(rightSize ? total : total + 1);
    for (int i = 0; i < 4; ++i)
        b.append(char((size >> (8 * i)) & 0xFF));
    b.append(QByteArray(total - 6, '\0'));
    return b;
}

} // namespace

TEST(GetGraphicType, ByContent)
{
    Sandbox box;
    const QImage rgb = makeTestImage(10, 8);
    // GIF signatures count only within the first six bytes (offset 5 passes, offset 6 fails). A BM
    // signature with a wrong size field does not stop the GIF found after it.
    struct Case {
        const char* name;  // the file name; extensions are deliberately misleading
        QByteArray content;
        uint8_t expected;
    } cases[] = {
        {"jfif.png", makeJpeg(rgb, {JpegMarker::Jfif}), gtJpegJfif},
        {"exif.gif", makeJpeg(rgb, {JpegMarker::Exif}), gtJpegExif},
        {"quant.bmp", makeJpeg(rgb, {JpegMarker::QuantFirst}), gtJpegQuant},
        {"gif89.jpg", makeGif(10, 8, {GifFrame{makeIndexedImage(10, 8, 4), {}, 10, 0, -1}}), gtGif},
        {"gif87-after-two-bytes", QByteArray("xyGIF87a...."), gtGif},
        {"gif89-at-offset-5", QByteArray("12345GIF89a"), gtGif},
        {"gif-at-offset-6-is-too-late", QByteArray("123456GIF89a"), gtUnknown},
        {"gif-lower-case", QByteArray("gif89a....."), gtUnknown},
        {"only-GIF", QByteArray("GIF"), gtUnknown},
        {"bmp.jpg", makeBmp(rgb, 24), gtBitmap},
        {"bm-lower-case", bitmapHeader("bm", 40, true), gtBitmap},
        {"BA", bitmapHeader("BA", 30, true), gtBitmap},
        {"CI", bitmapHeader("CI", 30, true), gtBitmap},
        {"Cp", bitmapHeader("Cp", 30, true), gtBitmap},
        {"IC", bitmapHeader("IC", 30, true), gtBitmap},
        {"pt", bitmapHeader("pt", 30, true), gtBitmap},
        {"bm-wrong-size", bitmapHeader("BM", 40, false), gtUnknown},
        {"bm-wrong-size-then-gif", QByteArray("BM\x01\x00GIF87a", 10), gtGif},
        {"ico.gif", makeIco({{rgb, 24}}), gtIcon},
        {"cursor", makeIco({{rgb, 24}}, 2), gtUnknown},
        {"icon-count-0", bytes({0, 0, 1, 0, 0, 0}), gtUnknown},
        {"icon-too-short", bytes({0, 0, 1, 0}), gtUnknown},
        {"png", makePng(rgb), gtUnknown},
        {"jpeg-icc-first", bytes({0xFF, 0xD8, 0xFF, 0xE2, 0, 0}), gtUnknown},
        {"jpeg-three-bytes", bytes({0xFF, 0xD8, 0xFF}), gtUnknown},
        {"empty", QByteArray(), gtUnknown},
        {"one-byte", QByteArray("B"), gtUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetGraphicType(box.writeFile(c.name, c.content)), c.expected) << c.name;

    // What cannot be opened as a regular file is 1, at once (a FIFO does not wait for a writer).
    const QString fifo = box.path("fifo.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = box.path("zero.bmp");
    // /dev/zero yields endless zero bytes, so reading it must not be how the file is rejected.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    QDir().mkpath(box.path("folder.gif"));
    // The empty path is included and must also give gtUnknown.
    for (const QString& path : {fifo, zero, box.path("folder.gif"), box.path("missing.jpg"), QString()})
        EXPECT_EQ(GetGraphicType(path), gtUnknown) << path.toStdString();
}

TEST(GetGraphicType, TwoThreadsGetEachFilesOwnCode)
{
    Sandbox box;
    const QString jpeg = box.writeFile("a", makeJpeg(makeTestImage(8, 8), {JpegMarker::Exif}));
    const QString ico = box.writeFile("b", makeIco({{makeTestImage(8, 8), 24}}));
    // Mismatches are counted inside each worker over 2000 calls and checked on the main thread
    // once both futures finish.
    auto run = [](const QString& path, uint8_t expected) {
        int wrong = 0;
        for (int i = 0; i < 2000; ++i)
            wrong += GetGraphicType(path) != expected;
        return wrong;
    };
    auto a = std::async(std::launch::async, run, jpeg, gtJpegExif);
    auto b = std::async(std::launch::async, run, ico, gtIcon);
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 0);
}
