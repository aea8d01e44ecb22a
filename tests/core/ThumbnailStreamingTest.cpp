// Thumbnails of pictures too large to decode whole: PNG and TIFF files far beyond the full-decode
// pixel limit are reduced while they are read, in a few rows of memory, and come out right; the
// box filter is exact on small pictures; a header declaring an absurd picture is still refused.
// The large fixtures are written row by row with libpng and libtiff, so they cost no memory either.
#include "core/ThumbnailDecoder.h"
#include "platform/imaging/StreamingReduce.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

using namespace testsupport;

namespace {

// The gradient every large fixture holds: red across, green down, blue fixed, alpha fixed.
constexpr uint8_t kBlue = 90;
constexpr uint8_t kAlpha = 200;
uint8_t redAt(int64_t x, int64_t w) { return uint8_t(x * 255 / (w - 1)); }
uint8_t greenAt(int64_t y, int64_t h) { return uint8_t(y * 255 / (h - 1)); }

void gradientRow(std::vector<uint8_t>& row, int width, int height, int y, int channels)
{
    for (int x = 0; x < width; ++x) {
        uint8_t* p = row.data() + size_t(x) * channels;
        if (channels < 3) {
            p[0] = redAt(x, width);
        } else {
            p[0] = redAt(x, width);
            p[1] = greenAt(y, height);
            p[2] = kBlue;
        }
        if (channels == 2 || channels == 4)
            p[channels - 1] = kAlpha;
    }
}

// channels: 3 RGB, 4 RGBA.
bool writePng(const std::string& path, int width, int height, int channels, bool interlaced)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_write_info(png, info);
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<uint8_t> row(size_t(width) * channels);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            gradientRow(row, width, height, y, channels);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(fp) == 0;
}

enum class TiffLayout { Strips, OneStrip, Tiles };

// Deflate-compressed; channels 1 (grey ramp across), 3 RGB or 4 RGBA (unassociated alpha).
bool writeTiff(const std::string& path, int width, int height, int channels, TiffLayout layout)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    if (channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    std::vector<uint8_t> row(size_t(width) * channels);
    if (layout == TiffLayout::Tiles) {
        const int tile = 256;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        std::vector<uint8_t> buffer(size_t(tile) * tile * channels);
        for (int y0 = 0; y0 < height && ok; y0 += tile) {
            for (int x0 = 0; x0 < width && ok; x0 += tile) {
                for (int i = 0; i < tile; ++i) {
                    gradientRow(row, width, height, std::min(y0 + i, height - 1), channels);
                    const int cols = std::min(tile, width - x0);
                    std::copy_n(row.begin() + ptrdiff_t(x0) * channels, size_t(cols) * channels,
                                buffer.begin() + ptrdiff_t(i) * tile * channels);
                }
                ok = TIFFWriteTile(tif, buffer.data(), uint32_t(x0), uint32_t(y0), 0, 0) >= 0;
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     layout == TiffLayout::OneStrip ? uint32_t(height) : TIFFDefaultStripSize(tif, 0));
        for (int y = 0; y < height && ok; ++y) {
            gradientRow(row, width, height, y, channels);
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

// The process's resident memory and its peak since the last reset, in kB.
long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}
// Starts a new peak from the current resident size (Linux 4.0 and later).
bool resetPeak()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

class ThumbnailStreamingTest : public TempFolderTest {};

} // namespace

// 108 MP and 24 MP pictures, every layout the streaming readers take: a thumbnail of the right
// size and colours, the picture's full size reported, and memory that does not grow with the picture.
TEST_F(ThumbnailStreamingTest, HugePngAndTiffGetThumbnailsInBoundedMemory)
{
    struct Case {
        const char* name;
        bool png;
        int width, height, channels;
        bool interlaced;
        TiffLayout layout;
    } cases[] = {
        {"rgb.png", true, 12000, 9000, 3, false, {}},
        {"strips.tif", false, 12000, 9000, 3, false, TiffLayout::Strips},
        {"alpha-interlaced.png", true, 6000, 4000, 4, true, {}},
        {"alpha-tiles.tif", false, 6000, 4000, 4, false, TiffLayout::Tiles},
        {"grey-one-strip.tif", false, 6000, 4000, 1, false, TiffLayout::OneStrip},
    };
    const QRgb background = qRgb(0, 0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (root / c.name).string();
        ASSERT_TRUE(c.png ? writePng(path, c.width, c.height, c.channels, c.interlaced)
                          : writeTiff(path, c.width, c.height, c.channels, c.layout));
        ASSERT_TRUE(resetPeak());
        const long before = statusKb("VmRSS:");
        QImage thumb;
        int w = 0, h = 0;
        ASSERT_TRUE(CreateThumbnailBitmap(QString::fromStdString(path), &thumb, 150, 150, false, background, false,
                                          true, w, h));
        const long grown = statusKb("VmHWM:") - before;
        EXPECT_LT(grown, 48 * 1024) << "kB more at the peak; the picture alone is "
                                    << int64_t(c.width) * c.height * 4 / 1024 << " kB";
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        ASSERT_EQ(thumb.size(), FitThumbnailSize(c.width, c.height, 150, 150, false));
        // The gradient survives: red grows across, green down (grey: the ramp across); alpha is
        // drawn over the background.
        for (const QPoint at : {QPoint(10, 10), QPoint(thumb.width() / 2, thumb.height() / 2),
                                QPoint(thumb.width() - 10, thumb.height() - 10)}) {
            const QColor got = thumb.pixelColor(at);
            const int red = (2 * at.x() + 1) * 255 / (2 * thumb.width());
            const int green = (2 * at.y() + 1) * 255 / (2 * thumb.height());
            const double a = c.channels == 4 ? kAlpha / 255.0 : 1.0;
            const auto over = [a](double v, int under) { return int(v * a + under * (1 - a) + 0.5); };
            if (c.channels == 1) {
                EXPECT_NEAR(got.red(), red, 4);
                EXPECT_EQ(got.red(), got.blue());
            } else {
                EXPECT_NEAR(got.red(), over(red, 0), 4) << at.x() << "," << at.y();
                EXPECT_NEAR(got.green(), over(green, 0), 4) << at.x() << "," << at.y();
                EXPECT_NEAR(got.blue(), over(kBlue, 255), 4);
            }
        }
        plat::StreamingReduceStats stats;
        const plat::Picture direct = plat::decodeReducedFile(
            QString::fromStdString(path), [](const plat::PictureInfo&) { return QSize(150, 150); }, {}, &stats);
        ASSERT_TRUE(direct.ok()) << direct.error.toStdString();
        EXPECT_FALSE(direct.partial);
        EXPECT_LT(stats.workingBytes, int64_t(16) << 20);
        std::filesystem::remove(path);
    }
}

// Each pixel of a reduction is the mean of its box (premultiplied), on small pictures of every kind
// whose pixels are known; the last column and row take what is left.
TEST_F(ThumbnailStreamingTest, ReductionIsTheBoxMean)
{
    const struct {
        const char* name;
        QByteArray data;
        QImage source;
    } cases[] = {
        {"rgb.png", makePng(makeTestImage(66, 50)), makeTestImage(66, 50)},
        {"alpha.png", makePng(makeTestImage(66, 50, true)), makeTestImage(66, 50, true)},
        {"palette.png", makePng(makeIndexedImage(66, 50, 12)), makeIndexedImage(66, 50, 12)},
        {"grey.png", makePng(makeGrayImage(66, 50)), makeGrayImage(66, 50)},
        {"rgb.tif", makeTiff({makeTestImage(66, 50)}), makeTestImage(66, 50)},
        {"alpha.tif", makeTiff({makeTestImage(66, 50, true)}), makeTestImage(66, 50, true)},
        {"tiles.tif", makeTiff({makeTestImage(66, 50)}, {1, 16}), makeTestImage(66, 50)},   // uncompressed, 768-byte tiles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = write(c.name, c.data.toStdString());
        const plat::Picture p = plat::decodeReducedFile(
            QString::fromStdString(path.string()), [](const plat::PictureInfo&) { return QSize(16, 12); }, {});
        ASSERT_TRUE(p.ok()) << p.error.toStdString();
        ASSERT_EQ(p.image.size(), QSize(17, 13));   // factor 4: 66 / 4 and 50 / 4, rounded up
        const QImage src = c.source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage got = p.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int worst = 0;
        for (int oy = 0; oy < got.height(); ++oy) {
            for (int ox = 0; ox < got.width(); ++ox) {
                int64_t sum[4] = {}, n = 0;
                for (int y = oy * 4; y < std::min(oy * 4 + 4, src.height()); ++y)
                    for (int x = ox * 4; x < std::min(ox * 4 + 4, src.width()); ++x, ++n) {
                        const QRgb v = src.pixel(x, y);
                        sum[0] += qRed(v), sum[1] += qGreen(v), sum[2] += qBlue(v), sum[3] += qAlpha(v);
                    }
                const QRgb v = got.pixel(ox, oy);
                const int diff[4] = {qRed(v), qGreen(v), qBlue(v), qAlpha(v)};
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(diff[k] - int((sum[k] + n / 2) / n)));
            }
        }
        EXPECT_LE(worst, 2);
    }
}

// Headers that declare pictures beyond the source limit are refused before any pixel is read, by
// the streaming reader and by the thumbnail maker alike; a small picture is declined to the caller.
TEST_F(ThumbnailStreamingTest, RefusesAbsurdHeadersAndDeclinesSmallPictures)
{
    const auto pngHeader = [](uint32_t width, uint32_t height) {
        QByteArray ihdr("IHDR");
        for (uint32_t v : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                ihdr += char((v >> shift) & 0xFF);
        ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size()));
        QByteArray out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
        out += ihdr;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((crc >> shift) & 0xFF);
        out += QByteArray(60000, '\0');   // what a bomb's compressed data would weigh
        return out;
    };
    for (const QSize size : {QSize(65000, 65000), QSize(33000, 33000)}) {
        SCOPED_TRACE(size.width());
        const auto path = QString::fromStdString(write("bomb.png", pngHeader(uint32_t(size.width()),
                                                                             uint32_t(size.height())).toStdString()).string());
        bool asked = false;
        const plat::Picture p = plat::decodeReducedFile(
            path, [&](const plat::PictureInfo&) { asked = true; return QSize(150, 150); }, ThumbnailDecodeLimits());
        EXPECT_FALSE(p.ok());
        EXPECT_FALSE(p.error.isEmpty());
        EXPECT_FALSE(asked);
        QImage thumb;
        int w = 0, h = 0;
        EXPECT_FALSE(CreateThumbnailBitmap(path, &thumb, 150, 150, false, 0, false, true, w, h));
    }
    const auto small = QString::fromStdString(write("small.png", makePng(makeTestImage(40, 30)).toStdString()).string());
    plat::StreamingReduceStats stats;
    const plat::Picture p = plat::decodeReducedFile(small, [](const plat::PictureInfo&) { return QSize(); }, {}, &stats);
    EXPECT_TRUE(stats.declined);
    EXPECT_TRUE(p.image.isNull());
    EXPECT_EQ(QSize(p.info.width, p.info.height), QSize(40, 30));
}

// Damage part way through a large file: the rows read before it make the thumbnail and the result
// says it is partial. A cut PNG ends there (the rest stays black); a TIFF's damaged strips are
// skipped and the strips after them still count.
TEST_F(ThumbnailStreamingTest, DamagedLargeFilesKeepTheRowsReadBeforeTheDamage)
{
    for (const bool png : {true, false}) {
        SCOPED_TRACE(png ? "png" : "tiff");
        const std::string path = (root / (png ? "cut.png" : "stomped.tif")).string();
        ASSERT_TRUE(png ? writePng(path, 5000, 4000, 3, false) : writeTiff(path, 5000, 4000, 3, TiffLayout::Strips));
        const auto size = int64_t(std::filesystem::file_size(path));
        if (png) {
            std::filesystem::resize_file(path, uintmax_t(size / 2));
        } else {
            // The directory is at the end: garbage over the middle strips leaves it readable.
            FILE* f = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, long(size / 2), SEEK_SET);
            const std::vector<char> junk(size_t(size / 10), char(0xA5));
            std::fwrite(junk.data(), 1, junk.size(), f);
            std::fclose(f);
        }
        const plat::Picture p = plat::decodeReducedFile(
            QString::fromStdString(path), [](const plat::PictureInfo&) { return QSize(100, 80); }, {});
        ASSERT_TRUE(p.ok()) << p.error.toStdString();
        EXPECT_TRUE(p.partial);
        EXPECT_FALSE(p.error.isEmpty());
        const QColor top = p.image.pixelColor(p.image.width() / 2, 2);
        EXPECT_NEAR(top.red(), 127, 6);
        const QColor bottom = p.image.pixelColor(p.image.width() / 2, p.image.height() - 1);
        if (png)
            EXPECT_EQ(bottom, QColor(Qt::black));
        else
            EXPECT_NEAR(bottom.green(), 253, 6);
        QImage thumb;
        int w = 0, h = 0;
        EXPECT_TRUE(CreateThumbnailBitmap(QString::fromStdString(path), &thumb, 85, 85, false, 0, false, true, w, h));
        EXPECT_EQ(QSize(w, h), QSize(5000, 4000));
    }
}
