// Hostile picture files: each reader answers with a clear error (or, for a short JPEG, the part
// that was decoded), never a crash, a hang or a huge allocation.
#include "platform/imaging/Picture.h"
#include "platform/imaging/StreamingReduce.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace testsupport;
using plat::PictureFormat;

namespace {

void be16(QByteArray& b, int at, int v)
{
    b[at] = char((v >> 8) & 0xFF);
    b[at + 1] = char(v & 0xFF);
}
void be32(QByteArray& b, int at, uint32_t v)
{
    be16(b, at, int(v >> 16));
    be16(b, at + 2, int(v & 0xFFFF));
}
void le16(QByteArray& b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void le32(QByteArray& b, int at, uint32_t v)
{
    le16(b, at, int(v & 0xFFFF));
    le16(b, at + 2, int(v >> 16));
}

// A little-endian TIFF written tag by tag; values that do not fit in the entry follow the
// directory. Pixel data goes at kTiffData (strip offsets point there).
struct TiffTag {
    int id, type;   // type 3 SHORT, 4 LONG
    std::vector<uint32_t> values;
};
constexpr int kTiffData = 512;

QByteArray tiffOf(std::vector<TiffTag> tags, const QByteArray& pixels)
{
    std::sort(tags.begin(), tags.end(), [](const TiffTag& a, const TiffTag& b) { return a.id < b.id; });
    QByteArray b("II*\0", 4);
    b.append(QByteArray(4, '\0'));
    le32(b, 4, 8);
    QByteArray ifd(2 + 12 * int(tags.size()) + 4, '\0');
    QByteArray extra;
    const int extraAt = 8 + int(ifd.size());
    le16(ifd, 0, int(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        const TiffTag& t = tags[i];
        const int at = 2 + 12 * int(i);
        const int width = t.type == 3 ? 2 : 4;
        le16(ifd, at, t.id);
        le16(ifd, at + 2, t.type);
        le32(ifd, at + 4, uint32_t(t.values.size()));
        QByteArray values(width * int(t.values.size()), '\0');
        for (size_t k = 0; k < t.values.size(); ++k) {
            if (width == 2)
                le16(values, 2 * int(k), int(t.values[k]));
            else
                le32(values, 4 * int(k), t.values[k]);
        }
        if (values.size() <= 4) {
            ifd.replace(at + 8, int(values.size()), values);
        } else {
            le32(ifd, at + 8, uint32_t(extraAt + extra.size()));
            extra += values;
        }
    }
    b += ifd + extra;
    b.append(QByteArray(kTiffData - b.size(), '\0'));
    return b + pixels;
}

// A minimal uncompressed grey TIFF that only declares its size.
QByteArray tiffDeclaring(uint32_t width, uint32_t height)
{
    return tiffOf({{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                   {273, 4, {kTiffData}}, {277, 3, {1}}, {278, 4, {height}}, {279, 4, {16}}},
                  QByteArray(56, '\x80'));
}

// Sets a PNG's IHDR size and mends its checksum, so the size is what the reader sees.
QByteArray pngDeclaring(uint32_t width, uint32_t height)
{
    QByteArray b = makePng(makeTestImage(4, 4));
    be32(b, 16, width);
    be32(b, 20, height);
    be32(b, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.constData() + 12), 17)));
    return b;
}

int sofOffset(const QByteArray& jpeg) { return int(jpeg.indexOf(QByteArray("\xFF\xC0", 2))); }

struct SizeCase {
    const char* name;
    std::function<QByteArray(uint32_t w, uint32_t h)> make;
    uint32_t huge;  // the largest size the format's fields can declare, up to 100,000
    PictureFormat hint = PictureFormat::Tga;   // formats without a signature are found by extension
};

// A Dr. Halo CUT of one line, in runs of one grey: the reader checks that the line covers the
// declared width, so the line has to be as wide as the size it declares.
QByteArray cutDeclaring(uint32_t w, uint32_t h)
{
    QByteArray b(6, '\0');
    le16(b, 0, int(w));
    le16(b, 2, int(h));
    QByteArray line;
    for (uint32_t left = w; left > 0;) {
        const int n = int(std::min<uint32_t>(left, 127));
        line.append(char(0x80 | n));
        line.append('\x11');
        left -= uint32_t(n);
    }
    line.append('\0');
    QByteArray count(2, '\0');
    le16(count, 0, int(line.size()));
    return b + count + line;
}

std::vector<SizeCase> sizeCases()
{
    const QImage rgb = makeTestImage(8, 6), idx = makeIndexedImage(8, 6, 16), grey = makeGrayImage(8, 6);
    return {
        {"JPEG", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeJpeg(rgb);
             const int sof = sofOffset(b);
             be16(b, sof + 5, int(h));
             be16(b, sof + 7, int(w));
             return b;
         }, 65500},  // libjpeg's own limit; 65500 x 65500 is still far over ours
        {"PNG", pngDeclaring, 100000},
        {"GIF", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeGif(8, 6, {GifFrame{idx, {}, 10, 0, -1}});
             le16(b, 6, int(w));
             le16(b, 8, int(h));
             return b;
         }, 65535},
        {"TIFF", tiffDeclaring, 100000},
        {"J2K", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeJpeg2000(grey, false, 2);
             be32(b, 8, w);
             be32(b, 12, h);
             be32(b, 24, std::max<uint32_t>(w, 1));
             be32(b, 28, std::max<uint32_t>(h, 1));
             return b;
         }, 100000},
        {"BMP", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeBmp(rgb, 24);
             le32(b, 18, w);
             le32(b, 22, h);
             return b;
         }, 100000},
        {"ICO", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeIco({{rgb, 24}});
             le32(b, 22 + 4, w);
             le32(b, 22 + 8, 2 * h);
             return b;
         }, 100000},
        {"PCX", [=](uint32_t w, uint32_t h) {
             QByteArray b = makePcx(rgb, 24);
             le16(b, 4, w ? 0 : 5);  // zero: the right edge left of the left one
             le16(b, 8, int(w ? w - 1 : 0));
             le16(b, 10, int(h ? h - 1 : 0));
             return b;
         }, 65536},
        {"TGA", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeTga(rgb, 24);
             le16(b, 12, int(w));
             le16(b, 14, int(h));
             return b;
         }, 65535},
        {"PNM", [=](uint32_t w, uint32_t h) {
             return "P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n" + QByteArray(300, '\x7F');
         }, 100000},
        {"SGI", [=](uint32_t w, uint32_t h) {
             QByteArray b = makeSgi(rgb, 3);
             be16(b, 6, int(w));
             be16(b, 8, int(h));
             return b;
         }, 65535},
        // The fallback reader's formats (a Photo CD's sizes are fixed, it declares none).
        {"PSD", [=](uint32_t w, uint32_t h) {
             QByteArray b = makePsd(rgb);
             be32(b, 14, h);
             be32(b, 18, w);
             return b;
         }, 30000},
        {"WMF", [=](uint32_t w, uint32_t h) {
             // A drawing as large as its frame; an empty frame with nothing drawn (a drawing
             // outside the frame would give the picture its own size).
             if (w == 0 || h == 0)
                 return makeWmf(int(w), int(h), {});
             return makeWmf(int(w), int(h), {{QRect(0, 0, int(w), int(h)), qRgb(200, 0, 0)}});
         }, 32767, PictureFormat::Wmf},
        {"CUT", cutDeclaring, 65535, PictureFormat::Cut},
        {"PIX", [=](uint32_t w, uint32_t h) {
             QByteArray b = makePix(rgb);
             be16(b, 0, int(w));
             be16(b, 2, int(h));
             return b;
         }, 65535, PictureFormat::Pix},
    };
}

// A progressive JPEG of one flat colour with its last scan repeated until it has `scans` scans: each
// repeat is a few bytes of end-of-band runs, yet costs the decoder a pass over every block.
QByteArray jpegWithScans(int side, int scans)
{
    QImage flat(side, side, QImage::Format_RGB32);
    flat.fill(qRgb(90, 120, 150));
    JpegSpec spec;
    spec.progressive = true;
    QByteArray b = makeJpeg(flat, spec);
    const QByteArray sos("\xFF\xDA", 2);
    const int last = int(b.lastIndexOf(sos));
    const QByteArray scan = b.mid(last, b.size() - 2 - last);   // up to the end marker
    QByteArray more;
    for (int n = int(b.count(sos)); n < scans; ++n)
        more += scan;
    return b.insert(b.size() - 2, more);
}

long maxRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

TEST(PictureHostile, HugeAndZeroSizesAreRefusedBeforeAnythingIsAllocated)
{
    const long before = maxRssKb();
    Sandbox box;
    for (const SizeCase& c : sizeCases()) {
        SCOPED_TRACE(c.name);
        const plat::Picture huge = plat::decodePictureData(c.make(c.huge, c.huge), {}, c.hint);
        EXPECT_FALSE(huge.ok());
        EXPECT_TRUE(huge.error.contains("too large")) << huge.error.toStdString();
        // From a file too (a PNG file is read as it is decoded); formats without a signature are
        // found by their extension, which this file name does not give.
        if (c.hint == PictureFormat::Tga) {
            const plat::Picture file = plat::decodePicture(box.writeFile("huge.tga", c.make(c.huge, c.huge)));
            EXPECT_TRUE(file.error.contains("too large")) << file.error.toStdString();
        }
        const plat::Picture zero = plat::decodePictureData(c.make(0, 6), {}, c.hint);
        EXPECT_FALSE(zero.ok());
        EXPECT_FALSE(zero.error.isEmpty());
        // A header-only read may report the declared size, but never allocates it.
        plat::readPictureHeaderData(c.make(c.huge, c.huge), {}, c.hint);
    }
    EXPECT_LT(maxRssKb() - before, 64 * 1024) << "a refused picture was allocated";
}

TEST(PictureHostile, TruncatedFilesGiveAClearErrorOrTheDecodedPart)
{
    const QImage rgb = makeTestImage(64, 48), idx = makeIndexedImage(64, 48, 200);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool partialPicture;  // libjpeg shows what it decoded of a short file
        PictureFormat hint = PictureFormat::Tga;
    } cases[] = {
        {"JPEG", makeJpeg(rgb), true},
        {"PNG", makePng(rgb), true},
        {"GIF", makeGif(64, 48, {GifFrame{idx, {}, 10, 0, -1}}), true},
        {"TIFF", makeTiff({rgb}), true},
        {"JP2", makeJpeg2000(rgb), false},
        {"BMP", makeBmp(rgb, 24), false},
        {"BMP rle", makeBmp(idx, 8, true), true},  // RLE has no length to check: unwritten pixels stay
        {"ICO", makeIco({{rgb, 32}}), false},
        {"PCX", makePcx(idx, 8), false},
        {"TGA", makeTga(rgb, 24), false},
        {"PNM", makePnm(rgb, 6), false},
        {"SGI", makeSgi(rgb, 3, true), false},
        // The fallback reader keeps nothing of a file that ends early (see MagickReader.cpp).
        {"PSD", makePsd(rgb), false},
        {"PCD", convertWithImageMagick(makeTestImage(768, 512), "PCD"), false, PictureFormat::Pcd},
        {"WMF", makeWmf(64, 48, {{QRect(0, 0, 64, 48), qRgb(0, 0, 200)}, {QRect(5, 5, 20, 20), qRgb(0, 200, 0)},
                                 {QRect(30, 10, 20, 30), qRgb(200, 0, 0)}}), false, PictureFormat::Wmf},
        {"CUT", makeCut(idx), false, PictureFormat::Cut},
        {"PIX", makePix(rgb), false, PictureFormat::Pix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        for (double keep : {0.6, 0.1}) {
            SCOPED_TRACE(keep);
            const QByteArray cut = c.bytes.left(qsizetype(c.bytes.size() * keep));
            const plat::Picture p = plat::decodePictureData(cut, {}, c.hint);
            if (p.ok()) {
                EXPECT_TRUE(c.partialPicture);
                EXPECT_TRUE(p.partial || QByteArray(c.name) == "BMP rle");
                if (p.partial) {
                    EXPECT_FALSE(p.error.isEmpty());
                }
                EXPECT_EQ(p.image.size(), QSize(64, 48));
            } else {
                EXPECT_FALSE(p.error.isEmpty());
            }
        }
    }
    // A short JPEG is always shown as far as it goes.
    const plat::Picture jpeg = plat::decodePictureData(makeJpeg(rgb).left(900));
    ASSERT_TRUE(jpeg.ok());
    EXPECT_TRUE(jpeg.partial);
    EXPECT_TRUE(jpeg.error.contains("Premature end")) << jpeg.error.toStdString();
}

TEST(PictureHostile, PaletteIndexOutOfRange)
{
    const QImage idx = makeIndexedImage(12, 8, 16);
    // A BMP whose colour table was cut to two entries, still using indices up to 15.
    QByteArray bmp = makeBmp(idx, 8);
    le32(bmp, 14 + 32, 2);
    // A colour-mapped TGA whose map was declared shorter than the indices it uses.
    QByteArray tga = makeTga(idx, 8);
    le16(tga, 5, 4);
    tga.remove(18 + 4 * 3, 12 * 3);
    // A GIF frame whose colour table has 2 entries while its pixels use 16 indices.
    QImage gifImage = idx;
    gifImage.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const QByteArray gif = makeGif(12, 8, {GifFrame{gifImage, {}, 10, 0, -1}});
    for (const auto& [name, bytes] : {std::pair{"BMP", bmp}, std::pair{"TGA", tga}, std::pair{"GIF", gif}}) {
        SCOPED_TRACE(name);
        const plat::Picture p = plat::decodePictureData(bytes, {}, PictureFormat::Tga);
        EXPECT_FALSE(p.ok());
        EXPECT_EQ(p.error, "palette index out of range");
    }
}

TEST(PictureHostile, OnlyRegularFilesAreOpenedAndNothingBlocks)
{
    Sandbox box;
    const QString fifo = box.path("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = box.path("folder.png");
    QDir().mkpath(folder);
    const QString zero = box.path("zero.jpg");
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    const QString missing = box.path("missing.jpg");
    // A symlink to a real picture is followed: only what it points at matters.
    const QString real = box.writeFile("real.jpg", makeJpeg(makeTestImage(5, 5)));
    const QString link = box.path("link.jpg");
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);

    QElapsedTimer timer;
    timer.start();
    for (const QString& path : {fifo, folder, zero, missing}) {
        SCOPED_TRACE(path.toStdString());
        const plat::Picture p = plat::decodePicture(path);
        EXPECT_FALSE(p.ok());
        EXPECT_FALSE(p.error.isEmpty());
        EXPECT_FALSE(plat::readPictureHeader(path).ok());
    }
    EXPECT_EQ(plat::decodePicture(fifo).error, "not a regular file");
    EXPECT_EQ(plat::decodePicture(zero).error, "not a regular file");
    EXPECT_EQ(plat::decodePicture(folder).error, "is a folder");
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(plat::decodePicture(link).ok());
}

TEST(PictureHostile, FilesLargerThanTheLimitAreNotRead)
{
    Sandbox box;
    // PNG files are read as they are decoded, the others whole.
    for (const QString& path : {box.writeFile("big.bmp", makeBmp(makeTestImage(64, 64), 24)),
                                box.writeFile("big.png", makePngOf({}).bytes)}) {
        SCOPED_TRACE(path.toStdString());
        plat::DecodeOptions options;
        options.limits.maxFileBytes = 1000;
        const plat::Picture p = plat::decodePicture(path, options);
        EXPECT_FALSE(p.ok());
        EXPECT_TRUE(p.error.contains("file too large")) << p.error.toStdString();
    }
}

// Found by fuzzing: a damaged JPEG 2000 stream that OpenJPEG's lenient mode read out of bounds
// when decoded at a reduced resolution. The reader keeps the library's strict mode.
TEST(PictureHostile, DamagedJpeg2000AtReducedResolution)
{
    const QByteArray crash = QByteArray::fromBase64(
        "AAAADGpQICANCocKAAAAFGZ0eXBqcDIgAAAAAGpwMiAAAAAtanAyaAAAABZpaGRyAAAACQAAAA0AwQcHAAAAAAAPY29scgEAAAAA"
        "ABAAAAFGanAyY/9P/1EALwAAAAAADQAAAAkAAAAAAAAAAAAAAA0AAAAJAAAAAAAAAAAAAwcBAQcBAQcBAf9SAAwAACQBAQIEBAAB"
        "/1wACkBASEhQSEhQ/2QAJQABQ3JlYXRlZCBieSBPcGVuSlBFRyB2ZXJzaW9uIDIuNS4w/5AACgAAAAAAyAAB/5PPtDQG4Z8xcCoM"
        "+vtl/CR/34B4PKetVPPCJcXvGiUs2BZiZ/fAE2/AE0A6RACUDkq/ECZdIDl7lDDOFYcRevoJG+kB8QR8ZwSVf8D5A8Hzh4A6GAsr"
        "7XSMiNMB8QdKuyx1AhKPoAiACz/AOkwDpMAdHBlUQonT3z9asw5/HEXVs6P/Cx46INkan7/AfCZA+QhACUAKhdQFRE8lydCtONoJ"
        "5rqNJD7w7fC/buM4WoZ/FQXo/c+gCMAUL8v/2Q==");
    for (int d : {1, 2, 4, 8}) {
        plat::DecodeOptions options;
        options.scaleDenom = d;
        const plat::Picture p = plat::decodePictureData(crash, options);
        EXPECT_TRUE(p.ok() || !p.error.isEmpty()) << d;
    }
}

// A TIFF of which no strip decodes has no picture to show: an error, from the full decode and from
// the streaming reduction alike. One whose first strip decodes is a partial picture.
TEST(PictureHostile, TiffOfWhichNothingDecodesIsAnError)
{
    Sandbox box;
    // 8 x 4 grey, two strips of two rows.
    const auto grey = [](std::vector<TiffTag> changes) {
        std::vector<TiffTag> tags = {{256, 4, {8}}, {257, 4, {4}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                     {273, 4, {kTiffData, kTiffData + 16}}, {277, 3, {1}}, {278, 4, {2}},
                                     {279, 4, {16, 16}}};
        for (const TiffTag& c : changes)
            std::find_if(tags.begin(), tags.end(), [&](const TiffTag& t) { return t.id == c.id; })->values = c.values;
        return tiffOf(tags, QByteArray(32, '\x80'));
    };
    // A palette picture of one strip with a colour map of mapValues values (none when 0). libtiff
    // reads an 8-bit one without a fitting map as grey, so it would show as a black picture.
    const auto palette = [](int bits, int mapValues) {
        std::vector<TiffTag> tags = {{256, 4, {8}}, {257, 4, {4}}, {258, 3, {uint32_t(bits)}}, {259, 3, {1}},
                                     {262, 3, {3}}, {273, 4, {kTiffData}}, {277, 3, {1}}, {278, 4, {4}},
                                     {279, 4, {uint32_t(4 * bits)}}};
        if (mapValues > 0)
            tags.push_back({320, 3, std::vector<uint32_t>(size_t(mapValues), 0x8080)});
        return tiffOf(tags, QByteArray(4 * bits, '\x11'));
    };
    const QByteArray palette8 = palette(8, 768);
    // The same file with the colour map's tag renamed to an unknown one.
    QByteArray unmapped8 = palette8;
    const int mapEntry = 8 + 2 + 12 * 9;   // the last of ten tags, in tag order
    ASSERT_EQ(uint8_t(unmapped8[mapEntry]), 320 & 0xFF);
    unmapped8[mapEntry + 1] = char(0xFD);
    ASSERT_TRUE(plat::decodePictureData(palette8, {}).ok());
    ASSERT_TRUE(plat::decodePictureData(palette(4, 48), {}).ok());
    const QImage indexed = makeIndexedImage(8, 4, 16);
    ASSERT_TRUE(plat::decodePictureData(makePaletteTiff(indexed), {}).ok());
    ASSERT_TRUE(plat::decodePictureData(grey({}), {}).ok());
    struct Case {
        const char* name;
        QByteArray bytes;
        bool partial;   // the first strip decodes
    } cases[] = {
        {"unknown compression", grey({{259, 3, {34000}}}), false},
        {"strips past the end", grey({{273, 4, {100000, 100016}}}), false},
        {"4-bit palette without colour map", palette(4, 0), false},
        {"8-bit palette without colour map", palette(8, 0), false},
        {"8-bit palette, colour map of a 4-bit one", palette(8, 48), false},
        {"8-bit palette, colour map tag renamed", unmapped8, false},
        {"libtiff's 8-bit palette written without colour map", makePaletteTiff(indexed, false), false},
        {"second strip past the end", grey({{273, 4, {kTiffData, 100000}}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = box.writeFile("t.tif", c.bytes);
        const plat::Picture full = plat::decodePictureData(c.bytes, {});
        const plat::Picture reduced = plat::decodeReducedFile(path, [](const plat::PictureInfo&) { return QSize(4, 2); }, {});
        for (const plat::Picture* p : {&full, &reduced}) {
            EXPECT_FALSE(p->error.isEmpty());
            EXPECT_EQ(p->ok(), c.partial);
            EXPECT_EQ(p->partial, c.partial);
            if (c.partial) {
                EXPECT_EQ(p->image.pixelColor(0, 0), QColor(128, 128, 128));
                EXPECT_EQ(p->image.pixelColor(0, p->image.height() - 1), QColor(Qt::black));
            }
        }
    }
}

// A PNG whose pixel data fails its checksum is an error (libpng's default for critical chunks);
// data cut short after good rows is still the partial picture.
TEST(PictureHostile, PngWithAWrongChecksumIsAnError)
{
    Sandbox box;
    const QByteArray good = makePng(makeTestImage(800, 600));
    const int idat = int(good.indexOf("IDAT"));
    const uint32_t length = uint32_t(uint8_t(good[idat - 4])) << 24 | uint32_t(uint8_t(good[idat - 3])) << 16
                            | uint32_t(uint8_t(good[idat - 2])) << 8 | uint8_t(good[idat - 1]);
    ASSERT_GT(good.count("IDAT"), 2);   // the first chunk's rows decode before its checksum is read
    QByteArray badCrc = good;
    badCrc[idat + 4 + int(length)] = char(badCrc[idat + 4 + int(length)] ^ 0x55);
    const QByteArray cut = good.left(good.size() / 2);
    const auto reduced = [&](const QByteArray& bytes) {
        return plat::decodeReducedFile(box.writeFile("t.png", bytes), [](const plat::PictureInfo&) { return QSize(80, 60); }, {});
    };
    for (const plat::Picture& bad : {plat::decodePictureData(badCrc, {}), reduced(badCrc)}) {
        EXPECT_FALSE(bad.ok());
        EXPECT_EQ(bad.error, "IDAT: CRC error");
    }
    for (const plat::Picture& partial : {plat::decodePictureData(cut, {}), reduced(cut)}) {
        ASSERT_TRUE(partial.ok()) << partial.error.toStdString();
        EXPECT_TRUE(partial.partial);
    }
}

// Each scan of a progressive JPEG costs a pass over the whole picture, so the number of scans it may
// have falls as its size grows: a small one may have hundreds, a large one only what encoders write.
TEST(PictureHostile, ProgressiveJpegScansAreCappedByPictureSize)
{
    struct Case {
        int side, scans;
        bool decoded;
    } cases[] = {
        {256, 600, true},
        {1024, 10, true},    // what libjpeg's progression writes
        {1024, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " px, " << c.scans << " scans");
        const plat::Picture p = plat::decodePictureData(jpegWithScans(c.side, c.scans), {});
        EXPECT_EQ(p.ok(), c.decoded);
        if (c.decoded)
            EXPECT_NEAR(p.image.pixelColor(c.side / 2, c.side / 2).blue(), 150, 3);
        else
            EXPECT_EQ(p.error, "too many scans in progressive JPEG");
    }
}
