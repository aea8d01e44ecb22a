// The PNG reader: libpng reads everything before the image data, and the image data of 8- and
// 16-bit pictures that are not interlaced is decoded by the reader's own path (ISA-L). Every
// layout against the pixels written, through both paths, from memory and from a file; damaged
// files give the same outcome through both paths.
#include "platform/imaging/Picture.h"
#include "platform/imaging/ReaderSupport.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace testsupport;

namespace {

plat::Picture viaLibpng(const QByteArray& bytes)
{
    return plat::detail::readPngWith(
        plat::detail::Bytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), {}, false, true);
}

QImage::Format formatFor(const PngSpec& s)
{
    if (s.colorType == 4 || s.colorType == 6 || s.transparency)
        return QImage::Format_ARGB32;
    return s.colorType == 0 ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
}

// ---- PNGs put together chunk by chunk, for damage no encoder writes -----------------------------

QByteArray be32(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(uint32_t(data.size())) + body
           + be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// An 8-bit RGB picture of `width` x `height` whose zlib stream is `stream`, in IDAT chunks of
// `piece` bytes, followed by `after` (IEND unless told otherwise).
QByteArray pngOfStream(int width, int height, const QByteArray& stream, int piece, const QByteArray& after)
{
    QByteArray ihdr = be32(uint32_t(width)) + be32(uint32_t(height));
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray b = QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr);
    for (int at = 0; at < stream.size(); at += piece)
        b += chunk("IDAT", stream.mid(at, piece));
    return b + after;
}

QByteArray deflated(const QByteArray& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 6);
    out.truncate(qsizetype(size));
    return out;
}

// Rows of `width` RGB pixels, each with filter byte `filter` ("None" rows are the pixels).
QByteArray rawRows(int width, int height, char filter = 0)
{
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw += filter;
        for (int x = 0; x < width; ++x)
            raw += QByteArray(1, char(x * 5)) + char(y * 7) + char(x ^ y);
    }
    return raw;
}

// Byte offset of the n-th chunk (0: IHDR) of a PNG, and the offset of its CRC.
int chunkAt(const QByteArray& png, int n)
{
    int at = 8;
    for (int i = 0; i < n; ++i)
        at += 12 + int(qFromBigEndian<uint32_t>(png.constData() + at));
    return at;
}
int crcOf(const QByteArray& png, int at) { return at + 8 + int(qFromBigEndian<uint32_t>(png.constData() + at)); }

} // namespace

TEST(PngReader, EveryLayoutGivesBackItsPixelsThroughBothPathsFromMemoryAndFile)
{
    Sandbox box;
    struct Layout {
        int colorType, bitDepth;
        bool transparency;
    } layouts[] = {
        {0, 8, false}, {0, 8, true}, {0, 16, false}, {0, 16, true},   // grey, with a transparent grey
        {2, 8, false}, {2, 8, true}, {2, 16, false}, {2, 16, true},   // RGB, with a transparent colour
        {3, 8, false}, {3, 8, true},                                  // palette, with alpha for part of it
        {4, 8, false}, {4, 16, false}, {6, 8, false}, {6, 16, false}, // grey and alpha, RGBA
        {0, 1, false}, {0, 2, true}, {0, 4, false}, {3, 1, false}, {3, 2, false}, {3, 4, true},  // libpng's rows
    };
    // Each filter alone, all of them, and IDAT chunks that end inside rows.
    const int filters[] = {0x08, 0x10, 0x20, 0x40, 0x80, 0xF8};
    for (const Layout& l : layouts) {
        for (int f : filters) {
            for (bool interlaced : {false, true}) {
                PngSpec spec;
                spec.colorType = l.colorType;
                spec.bitDepth = l.bitDepth;
                spec.transparency = l.transparency;
                spec.filters = f;
                spec.interlaced = interlaced;
                spec.idatBytes = f == 0xF8 ? 61 : 0;
                SCOPED_TRACE(testing::Message() << "colour type " << l.colorType << ", " << l.bitDepth << " bits"
                                                << (l.transparency ? ", tRNS" : "") << ", filters " << f
                                                << (interlaced ? ", interlaced" : ""));
                const PngPicture png = makePngOf(spec);
                const QString path = box.writeFile("t.png", png.bytes);
                for (const plat::Picture& p : {plat::decodePictureData(png.bytes), viaLibpng(png.bytes), plat::decodePicture(path)}) {
                    ASSERT_TRUE(p.ok()) << p.error.toStdString();
                    EXPECT_FALSE(p.partial) << p.error.toStdString();
                    EXPECT_EQ(p.image.format(), formatFor(spec));
                    EXPECT_EQ(comparePixels(p.image, png.expected).max, 0);
                }
            }
        }
    }
}

TEST(PngReader, DamagedFilesGiveTheSameOutcomeThroughBothPaths)
{
    Sandbox box;
    const int w = 40, h = 30;
    const QByteArray raw = rawRows(w, h), stream = deflated(raw);
    const QByteArray iend = chunk("IEND", {});
    const QByteArray good = pngOfStream(w, h, stream, 300, iend);
    ASSERT_GT(good.count("IDAT"), 3);
    const auto withCrcBroken = [](QByteArray png, int at) {
        png[crcOf(png, at)] = char(png[crcOf(png, at)] ^ 0x40);
        return png;
    };
    const int firstIdat = chunkAt(good, 1), lastIdat = int(good.lastIndexOf("IDAT")) - 4, iendAt = int(good.size()) - 12;
    QByteArray badFilter = raw;
    badFilter[(w * 3 + 1) * 20] = 7;   // row 20's filter byte
    QByteArray badAdler = stream;
    badAdler[badAdler.size() - 1] = char(badAdler[badAdler.size() - 1] ^ 1);
    QByteArray badText = chunk("tEXt", "Comment\0damaged");
    badText[badText.size() - 1] = char(badText[badText.size() - 1] ^ 1);

    enum Outcome { Whole, Partial, Refused };
    struct Case {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
        int goodRows;   // rows that must come back as written (the rest of a partial picture is black)
        const char* error;
    } cases[] = {
        {"first IDAT's CRC", withCrcBroken(good, firstIdat), Refused, 0, "IDAT: CRC error"},
        {"last IDAT's CRC", withCrcBroken(good, lastIdat), Refused, 0, "IDAT: CRC error"},
        {"IEND's CRC", withCrcBroken(good, iendAt), Refused, 0, "IEND: CRC error"},
        {"an ancillary chunk's CRC after the data", pngOfStream(w, h, stream, 300, badText + iend), Whole, h, ""},
        {"cut inside the data", good.left(firstIdat + 12 + 700), Partial, 5, "Read Error: truncated file"},
        {"cut before the first row", good.left(firstIdat + 12 + 20), Refused, 0, "Read Error: truncated file"},
        {"no IEND", good.left(iendAt), Partial, h, "Read Error: truncated file"},
        {"bad filter byte", pngOfStream(w, h, deflated(badFilter), 300, iend), Partial, 20, "bad adaptive filter value"},
        {"stream short of rows", pngOfStream(w, h, deflated(raw.left(raw.size() / 2)), 300, iend), Partial, h / 2, "Not enough image data"},
        {"IDATs short of rows", pngOfStream(w, h, stream.left(stream.size() / 2), 300, iend), Partial, 10, "Not enough image data"},
        {"data past the last row", pngOfStream(w, h, deflated(raw + rawRows(w, 3)), 300, iend), Whole, h, ""},
        // libpng reads the check with the last row's data, and so loses that row.
        {"wrong Adler-32", pngOfStream(w, h, badAdler, 300, iend), Partial, h - 1, "IDAT: incorrect data check"},
        {"damaged deflate data", pngOfStream(w, h, stream.left(900) + QByteArray(200, '\xFF') + stream.mid(1100), 300, iend),
         Partial, 5, nullptr},
    };
    const QImage written = [&] {
        QImage i(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                i.setPixel(x, y, qRgb(uint8_t(x * 5), uint8_t(y * 7), uint8_t(x ^ y)));
        return i;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::Picture own = plat::decodePictureData(c.bytes);
        const plat::Picture libpng = viaLibpng(c.bytes);
        const plat::Picture file = plat::decodePicture(box.writeFile("t.png", c.bytes));
        for (const plat::Picture* p : {&own, &libpng, &file}) {
            EXPECT_EQ(p->ok(), c.outcome != Refused);
            EXPECT_EQ(p->partial, c.outcome == Partial);
            EXPECT_EQ(p->error.isEmpty(), c.outcome == Whole) << p->error.toStdString();
            if (c.error)
                EXPECT_EQ(p->error.toStdString(), c.error);
            if (!p->ok())
                continue;
            EXPECT_EQ(comparePixels(p->image.copy(0, 0, w, c.goodRows), written.copy(0, 0, w, c.goodRows)).max, 0);
            if (c.outcome == Partial && c.goodRows < h)
                EXPECT_EQ(p->image.pixel(w - 1, h - 1), qRgb(0, 0, 0));
        }
        // A partial picture keeps at least the rows libpng keeps (which reads no part of a cut chunk).
        if (own.ok() && libpng.ok()) {
            int rows = 0;
            while (rows < h && libpng.image.pixel(w - 1, rows) != qRgb(0, 0, 0))
                ++rows;
            EXPECT_EQ(comparePixels(own.image.copy(0, 0, w, rows), libpng.image.copy(0, 0, w, rows)).max, 0);
        }
    }
}
