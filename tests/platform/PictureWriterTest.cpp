// The picture writers: every format on pictures with alpha, grey, few colours and black and white,
// read back by our readers and by ImageMagick; and saves that fail leave the old file whole.
#include "platform/fs/FileError.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/PictureWriter.h"
#include "platform/imaging/StatedSaveOptions.h"
#include "platform/shell/ProgramSignals.h"

#include "tests/support/PictureFixtures.h"
#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Builds the named test picture. Any name other than "photo", "alpha", "grey" and "palette" falls
// through to the black-and-white picture, so "bw" and a misspelt name both yield it.
QImage fixture(const std::string& name)
{
    if (name == "photo")
        return testsupport::makeTestImage(48, 32);
    // The conversion to Format_ARGB32 makes hasAlphaChannel() true for this source, which the
    // round-trip test uses to choose the premultiplied comparison.
    if (name == "alpha")
        return testsupport::makeTestImage(48, 32, true).convertToFormat(QImage::Format_ARGB32);
    if (name == "grey")
        return testsupport::makeGrayImage(48, 32);
    if (name == "palette")
        return testsupport::makeIndexedImage(48, 32, 200);
    // Black and white: a pattern no run-length coder can flatten.
    QImage bw(37, 21, QImage::Format_Mono);
    bw.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // A pixel is index 0 (black) when (x * 7 + y * 3) mod 5 is 0 or 1. For example, (0, 0) gives 0
    // and is black, while (1, 0) gives 7 mod 5 = 2 and is white. Because 37 is not a multiple of
    // 8, each packed Format_Mono row ends in a partly used byte.
    for (int y = 0; y < bw.height(); ++y)
        for (int x = 0; x < bw.width(); ++x)
            bw.setPixel(x, y, ((x * 7 + y * 3) % 5) < 2 ? 0 : 1);
    return bw;
}

// Peak signal-to-noise ratio over the colour channels; infinity when equal.
double psnr(const QImage& a, const QImage& b)
{
    // Both pictures are converted to RGB32, so alpha is ignored and any two formats compare alike.
    // The loops run over a's size, so b must be at least as large as a.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    // The squared error is averaged over three channels of every pixel. For example, an mse of 6.5
    // gives 10 * log10(65025 / 6.5) ≈ 40.0 dB, which is exactly the Psnr40 floor used below.
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// With alpha the pictures are compared premultiplied: the TIFF reader hands back associated alpha.
int firstDifference(const QImage& a, const QImage& b, bool alpha)
{
    // Returns -2 when the sizes differ, -1 when the pictures match, and otherwise the row-major
    // index of the first differing pixel. For example, row 2, column 5 of a 48-wide picture gives
    // 2 * 48 + 5 = 101. Premultiplying makes fully transparent pixels compare equal whatever
    // colour they were stored with.
    const QImage::Format f = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    const QImage x = a.convertToFormat(f), y = b.convertToFormat(f);
    if (x.size() != y.size())
        return -2;
    // Without alpha, the mask drops the alpha byte, so only the red, green and blue bytes are
    // compared.
    const QRgb mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            if ((x.pixel(c, r) & mask) != (y.pixel(c, r) & mask))
                return r * x.width() + c;
    return -1;
}

// ImageMagick's reading of a file, as RGBA.
QImage magickRead(const QString& path, QSize size)
{
    // Asks ImageMagick's convert for only the first frame ("[0]") as raw 8-bit RGBA on standard
    // output. A timeout after 30 s or a nonzero exit gives a null QImage.
    QProcess p;
    p.start(QStringLiteral("convert"), {path + QStringLiteral("[0]"), QStringLiteral("-depth"), QStringLiteral("8"),
                                        QStringLiteral("RGBA:-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QImage();
    const QByteArray raw = p.readAllStandardOutput();
    // The byte count must be exactly width * height * 4, for example 6144 bytes for 48 x 32. Any
    // other size means ImageMagick saw a different picture, and a null QImage is returned.
    if (raw.size() != qsizetype(size.width()) * size.height() * 4)
        return QImage();
    // copy() is needed because this QImage constructor wraps raw's buffer without owning it, and
    // raw is destroyed on return.
    return QImage(reinterpret_cast<const uchar*>(raw.constData()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

// How a read-back picture is judged. Exact compares every pixel, with alpha when the source has
// it, and ExactColour ignores alpha. Grey and Threshold compare against a grey or thresholded copy
// of the source. Psnr40 and Quantised accept a PSNR of at least 40 dB and 30 dB respectively.
enum class Expect { Exact, ExactColour, Grey, Threshold, Psnr40, Quantised };

struct WriterCase {
    const char* ext;
    const char* fixture;
    Expect expect;
};

class PictureWriterTest : public testsupport::TempFolderTest {};

TEST_F(PictureWriterTest, EveryWriterReadsBackAsWrittenByOursAndByImageMagick)
{
    // Each extension is paired with the fixtures its writer is expected to hold. PPM has no alpha,
    // so alpha is ExactColour there. A photo written as PGM is judged as grey, as PBM as a
    // threshold at 128, and as GIF, which keeps at most 256 colours, as Quantised.
    const WriterCase cases[] = {
        {"png", "photo", Expect::Exact}, {"png", "alpha", Expect::Exact}, {"png", "grey", Expect::Exact},
        {"png", "palette", Expect::Exact}, {"png", "bw", Expect::Exact},
        {"tif", "photo", Expect::Exact}, {"tif", "alpha", Expect::Exact}, {"tif", "grey", Expect::Exact},
        {"tif", "bw", Expect::Exact},
        {"bmp", "photo", Expect::Exact}, {"bmp", "alpha", Expect::Exact}, {"bmp", "grey", Expect::Exact},
        {"tga", "photo", Expect::Exact}, {"tga", "alpha", Expect::Exact}, {"tga", "grey", Expect::Exact},
        {"pcx", "photo", Expect::Exact}, {"pcx", "grey", Expect::Exact}, {"pcx", "bw", Expect::Exact},
        {"gif", "palette", Expect::Exact}, {"gif", "grey", Expect::Exact}, {"gif", "bw", Expect::Exact},
        {"gif", "photo", Expect::Quantised},
        {"ppm", "photo", Expect::Exact}, {"ppm", "alpha", Expect::ExactColour},
        {"pxm", "photo", Expect::Exact}, {"pxm", "grey", Expect::Exact}, {"pxm", "bw", Expect::Exact},
        {"pgm", "grey", Expect::Exact}, {"pgm", "photo", Expect::Grey},
        {"pbm", "bw", Expect::Exact}, {"pbm", "photo", Expect::Threshold},
        {"jp2", "photo", Expect::Exact}, {"jp2", "alpha", Expect::Exact}, {"jp2", "grey", Expect::Exact},
        {"j2k", "photo", Expect::Exact},
        {"jpg", "photo", Expect::Psnr40}, {"jpg", "grey", Expect::Psnr40}, {"jpg", "alpha", Expect::Psnr40},
    };
    plat::SaveOptions options;
    // Only the jpg cases read this quality, and their 40 dB floor rests on it.
    options.jpegQuality = 90;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.fixture);
        const QImage source = fixture(c.fixture);
        // The file is named fixture.ext under root, so every case writes a separate file.
        const QString path = QString::fromStdString((root / (std::string(c.fixture) + "." + c.ext)).string());
        ASSERT_NO_THROW(plat::savePicture(source, path, options));
        const plat::Picture ours = plat::decodePicture(path);
        ASSERT_TRUE(ours.ok()) << ours.error.toStdString();
        ASSERT_EQ(ours.image.size(), source.size());
        // ImageMagick's output is read at the source's size; a picture of any other size comes
        // back null and fails the next assertion.
        const QImage magick = magickRead(path, source.size());
        ASSERT_FALSE(magick.isNull()) << "ImageMagick did not read it";

        QImage expected = source;
        // The expected grey picture comes from Qt's own grey conversion, so the writer must give
        // the same grey values.
        if (c.expect == Expect::Grey)
            expected = source.convertToFormat(QImage::Format_Grayscale8);
        if (c.expect == Expect::Threshold) {
            // Each grey byte below 128 becomes 0 and the rest become 255; for example, 127 gives 0
            // and 128 gives 255.
            expected = source.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    expected.scanLine(y)[x] = expected.scanLine(y)[x] < 128 ? 0 : 255;
        }
        // Our reader's result and ImageMagick's result are held to the same expectation, so a file
        // only one of them reads as intended fails.
        for (const QImage* read : {&ours.image, &magick}) {
            switch (c.expect) {
            case Expect::Exact:
                EXPECT_EQ(firstDifference(*read, expected, source.hasAlphaChannel()), -1);
                break;
            case Expect::ExactColour:
            case Expect::Grey:
            case Expect::Threshold:
                EXPECT_EQ(firstDifference(*read, expected, false), -1);
                break;
            case Expect::Psnr40:
                EXPECT_GE(psnr(*read, expected), 40.0);
                break;
            case Expect::Quantised:
                EXPECT_GE(psnr(*read, expected), 30.0);
                break;
            }
        }
    }
}

TEST_F(PictureWriterTest, Jpeg2000RateSetsTheShareOfTheRawSize)
{
    // A photo-like picture: smooth shapes with fine grain, so the coder has detail to spend bits on.
    QImage photo = testsupport::makeTestImage(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb p = photo.pixel(x, y);
            // The shifted product keeps its top 4 bits (0 to 15), and subtracting 8 gives grain n
            // from -8 to 7. Red gets +n, green -n and blue +n/2, each clamped to 0..255.
            const int n = int((uint32_t(x * 7919 + y * 104729) * 2654435761u) >> 28) - 8;
            photo.setPixel(x, y, qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) - n, 0, 255),
                                      std::clamp(qBlue(p) + n / 2, 0, 255)));
        }
    // The raw size is 256 * 256 * 3 = 196608 bytes. A rate of 0.015 asks for about 2949 bytes, and
    // the tolerance of ±0.0015 accepts roughly 2654 to 3244 bytes.
    const double raw = 256.0 * 256 * 3;
    plat::SaveOptions rate;
    rate.jpeg2000Rate = 0.015;
    for (auto format : {plat::SaveFormat::Jp2, plat::SaveFormat::J2k}) {
        const QByteArray coded = plat::encodePicture(photo, format, rate);
        EXPECT_NEAR(coded.size() / raw, 0.015, 0.0015) << coded.size();
        const plat::Picture back = plat::decodePictureData(coded);
        ASSERT_TRUE(back.ok());
        // At this rate the picture only has to stay recognisable: 20 dB, not exact.
        EXPECT_GE(psnr(back.image, photo), 20.0);
        // The default rate is lossless.
        const plat::Picture exact = plat::decodePictureData(plat::encodePicture(photo, format));
        EXPECT_EQ(firstDifference(exact.image, photo, false), -1);
    }
}

TEST_F(PictureWriterTest, TheOptionsReachTheFile)
{
    const QImage photo = fixture("photo");
    plat::SaveOptions o;
    o.jpegQuality = 20;
    // A lower quality must give a strictly smaller file than quality 95 on the same picture.
    const QByteArray low = plat::encodePicture(photo, plat::SaveFormat::Jpeg, o);
    o.jpegQuality = 95;
    EXPECT_LT(low.size(), plat::encodePicture(photo, plat::SaveFormat::Jpeg, o).size());
    o.jpegProgressive = true;
    EXPECT_TRUE(plat::encodePicture(photo, plat::SaveFormat::Jpeg, o).contains("\xFF\xC2"));  // SOF2

    // Each TIFF compression as ImageMagick names it, and the picture as our reader gets it back:
    // the lossless ones exact, JPEG close, CCITT G4 the black and white of the picture.
    const QImage bw = fixture("bw");
    const struct {
        plat::TiffCompression compression;
        const char* name;
        const QImage& picture;
        // INFINITY demands an exact read-back, because psnr returns infinity only for equal
        // pictures. The CCITT G4 rows take the bilevel branch, so their value is not used.
        double leastPsnr;
    } tiffs[] = {{plat::TiffCompression::None, "None", photo, INFINITY},
                 {plat::TiffCompression::Lzw, "LZW", photo, INFINITY},
                 {plat::TiffCompression::PackBits, "RLE", photo, INFINITY},
                 {plat::TiffCompression::Deflate, "Zip", photo, INFINITY},
                 {plat::TiffCompression::Jpeg, "JPEG", photo, 30},
                 {plat::TiffCompression::Jpeg, "JPEG", fixture("alpha"), 30},
                 {plat::TiffCompression::CcittG4, "Group4", bw, INFINITY},
                 {plat::TiffCompression::CcittG4, "Group4", fixture("grey"), 0}};
    for (const auto& t : tiffs) {
        SCOPED_TRACE(t.name);
        o.tiffCompression = t.compression;
        const QString path = QString::fromStdString((root / "c.tif").string());
        plat::savePicture(t.picture, path, o);
        QProcess p;
        // identify prints the compression name and bit depth, for example "LZW 8". The G4 rows
        // must report depth 1.
        p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%C %z"), path});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString said = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        const bool bilevel = t.compression == plat::TiffCompression::CcittG4;
        EXPECT_EQ(said.toStdString(), std::string(t.name) + (bilevel ? " 1" : " 8"));
        const QImage back = plat::decodePicture(path).image;
        ASSERT_EQ(back.size(), t.picture.size());
        // The grey G4 row checks that the writer maps each grey value below 128 to black and the
        // rest to white.
        if (bilevel) {    // black below half brightness, as the bilevel map
            const QImage grey = t.picture.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < back.height(); ++y)
                for (int x = 0; x < back.width(); ++x)
                    ASSERT_EQ(back.pixel(x, y), grey.constScanLine(y)[x] < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        } else {
            EXPECT_GE(psnr(back, t.picture), t.leastPsnr);
        }
        // A JPEG-compressed TIFF never comes back with alpha, even when it was written from the
        // alpha fixture.
        EXPECT_FALSE(back.hasAlphaChannel() && t.compression == plat::TiffCompression::Jpeg);
    }
    // Byte 2 of a TGA header is the image type: 2 is uncompressed true-colour and 10 is run-length
    // true-colour.
    EXPECT_EQ(plat::encodePicture(photo, plat::SaveFormat::Tga, o).at(2), 2);
    o.tgaCompressed = true;
    EXPECT_EQ(plat::encodePicture(photo, plat::SaveFormat::Tga, o).at(2), 10);
    o.pngInterlaced = true;
    // Byte 28 is IHDR's interlace method: 8 signature bytes, then 8 of chunk length and type, then
    // 12 of size, depth, colour type, compression and filter.
    EXPECT_EQ(plat::encodePicture(photo, plat::SaveFormat::Png, o).at(28), 1);  // IHDR interlace
}

// A failed save: the old file byte for byte, no temporary, and the reason in the message.
TEST_F(PictureWriterTest, AFailedSaveLeavesTheOldFileWholeAndSaysWhy)
{
    const QImage photo = testsupport::makeTestImage(200, 200);
    const fs::path folder = root / "out";
    fs::create_directory(folder);
    const fs::path old = folder / "picture.png";
    writeFile(old, "the old file");
    const QString target = QString::fromStdString(old.string());

    // setUp runs only in the forked child, so its file size limit or identity change never touches
    // the test process.
    struct Failure {
        const char* name;
        void (*setUp)();
        const char* reason;
    };
    const Failure failures[] = {
        {"file size limit", [] {
             plat::setUpProgramSignals();   // as the program's main does
             // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process.
             // The write fails with EFBIG ("File too large") only when that signal is ignored or
             // caught. The 64-byte limit is far below any 200 x 200 PNG.
             rlimit lim{64, 64};
             ::setrlimit(RLIMIT_FSIZE, &lim);
         }, "File too large"},
        {"unwritable folder", [] {
             // As an ordinary user (the folder belongs to root and is 0755).
             (void)!::setgid(65534);
             (void)!::setuid(65534);
         }, "Permission denied"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        // A process that is not root cannot drop its identity, so the folder is made read-only
        // instead. Root ignores permission bits, so under root the child drops its identity
        // instead.
        if (f.reason == std::string("Permission denied") && ::geteuid() != 0)
            ::chmod(folder.c_str(), 0555);
        int pipeFd[2];
        // The pipe carries the child's error message back to the parent.
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFd[0]);
            f.setUp();
            // The child reports "no error" when nothing is thrown, so that the reason checks below
            // fail.
            std::string message = "no error";
            try {
                plat::savePicture(photo, target);
            } catch (const plat::FileError& e) {
                message = e.what();
            }
            (void)!::write(pipeFd[1], message.data(), message.size());
            ::_exit(0);
        }
        ::close(pipeFd[1]);
        std::string message;
        char buf[512];
        ssize_t n;
        // read returns 0 only once every write end is closed. The parent closed its own copy
        // above, so this loop ends when the child exits.
        while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
            message.append(buf, size_t(n));
        ::close(pipeFd[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::chmod(folder.c_str(), 0755);
        EXPECT_NE(message.find(f.reason), std::string::npos) << message;
        EXPECT_NE(message.find("picture.png"), std::string::npos) << message;
        EXPECT_EQ(readFile(old), "the old file");
        // The folder holds exactly one entry, the old file, so a failed save leaves no temporary
        // behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    // An extension no writer takes: nothing written.
    const QString unknown = QString::fromStdString((folder / "picture.xyz").string());
    // A save with an unknown extension must throw; if it returns instead, the test is marked
    // failed.
    try {
        plat::savePicture(photo, unknown);
        ADD_FAILURE() << "saved";
    } catch (const plat::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("no picture format"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(folder / "picture.xyz"));
    // No picture at all.
    EXPECT_THROW(plat::savePicture(QImage(), target), plat::FileError);
    EXPECT_EQ(readFile(old), "the old file");
}

// A saved picture replaces whatever link is planted at its name and never writes through it; a
// FIFO there or a read-only folder refuses the save with the file and the reason.
TEST_F(PictureWriterTest, ASaveReplacesALinkAtItsNameAndNeverWritesThroughIt)
{
    const QImage photo = testsupport::makeTestImage(24, 16);
    fs::create_directory(root / "out");
    testsupport::PlantedTargetsOptions options;
    // Called for each save that succeeds, it checks that the file written at the planted name
    // decodes to the same colours as the photo.
    options.checkSaved = [&](const fs::path& saved) {
        const plat::Picture back = plat::decodePicture(QString::fromStdString(saved.string()));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(firstDifference(back.image, photo, false), -1);
    };
    testsupport::expectSavesNeverFollowPlantedTargets(root / "out" / "picture.png", [&] {
        try {
            plat::savePicture(photo, QString::fromStdString((root / "out" / "picture.png").string()));
            // A success carries no message; a failure returns the FileError text after checking
            // that it names the file.
            return testsupport::SaveOutcome{true, {}};
        } catch (const plat::FileError& e) {
            EXPECT_NE(std::string(e.what()).find("picture.png"), std::string::npos) << e.what();
            return testsupport::SaveOutcome{false, e.what()};
        }
    }, options);
}

// PNG rows of every shape, noisy so that every filter wins somewhere: the file reads back exact
// through our reader and through ImageMagick (libpng), and by ours at the lowest and highest levels too.
TEST_F(PictureWriterTest, PngOfEveryShapeAndLayoutReadsBackExactly)
{
    // A fixed seed makes every run build the same pictures. The seed is shared by all iterations,
    // so each picture gets different noise.
    uint32_t seed = 12345;
    // Each call advances the seed and returns its top 8 bits, a value from 0 to 255.
    const auto noise = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    // The sizes are a single pixel, one column, one row and 67 x 13. With three formats and three
    // levels, that makes 36 pictures in all.
    for (const QSize size : {QSize(1, 1), QSize(1, 9), QSize(9, 1), QSize(67, 13)})
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8})
            for (const int level : {0, 6, 9}) {
                SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " format " << int(format)
                                                << " level " << level);
                QImage picture(size, format);
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x) {
                        // Smooth with noise in half the rows, so Sub, Up, Average and Paeth all win.
                        const int n = (y % 2) ? int(noise() % 9) : 0;
                        // For example, x = 2, y = 1 and n = 3 give 26 + 7 + 3 = 36. The & 0xFF
                        // keeps the value in a byte.
                        const int v = (x * 13 + y * 7 + n) & 0xFF;
                        if (format == QImage::Format_Grayscale8)
                            picture.scanLine(y)[x] = uint8_t(v);
                        else
                            picture.setPixel(x, y, qRgba(v, (v * 3) & 0xFF, int(noise()), format == QImage::Format_ARGB32 ? (x * 40) & 0xFF : 255));
                    }
                plat::SaveOptions o;
                o.pngCompression = level;
                const QString path = QString::fromStdString((root / "shape.png").string());
                plat::savePicture(picture, path, o);
                const QImage ours = plat::decodePicture(path).image;
                ASSERT_FALSE(ours.isNull());
                const bool alpha = format == QImage::Format_ARGB32;
                EXPECT_EQ(firstDifference(ours, picture, alpha), -1);
                // ImageMagick is checked only at the middle compression level.
                if (level == 6)
                    EXPECT_EQ(firstDifference(magickRead(path, size), picture, alpha), -1);
            }
}

// What a file states of how it was written comes back as the starting values for writing again;
// what it does not state, and everything of a file that is no picture, stays as it was.
TEST_F(PictureWriterTest, AFileStatesTheParametersItWasWrittenWith)
{
    // The base differs from every value written below.
    plat::SaveOptions base;
    // Every field set here differs from the value its row writes, so a field the reader leaves
    // unstated stays visibly at the base value.
    base.jpegQuality = 55;
    base.tiffCompression = plat::TiffCompression::Deflate;
    base.bmp32 = false;
    base.pcxCompressed = true;
    base.jpeg2000Rate = 0.5;
    using Check = std::function<void(const plat::SaveOptions&)>;
    const struct {
        const char* name;
        const char* fixture;
        std::function<void(plat::SaveOptions&)> write;
        Check stated;
    } rows[] = {
        {"q37.jpg", "photo", [](auto& o) { o.jpegQuality = 37, o.jpegProgressive = true; },
         [](auto& o) { EXPECT_EQ(o.jpegQuality, 37); EXPECT_TRUE(o.jpegProgressive); }},
        {"q95.jpg", "grey", [](auto& o) { o.jpegQuality = 95; },
         [](auto& o) { EXPECT_EQ(o.jpegQuality, 95); EXPECT_FALSE(o.jpegProgressive); }},
        {"q5.jpg", "photo", [](auto& o) { o.jpegQuality = 5; }, [](auto& o) { EXPECT_EQ(o.jpegQuality, 5); }},
        {"i.png", "alpha", [](auto& o) { o.pngInterlaced = true; }, [](auto& o) { EXPECT_TRUE(o.pngInterlaced); }},
        {"i.gif", "palette", [](auto& o) { o.gifInterlaced = true; }, [](auto& o) { EXPECT_TRUE(o.gifInterlaced); }},
        {"p.tif", "photo", [](auto& o) { o.tiffCompression = plat::TiffCompression::PackBits; },
         [](auto& o) { EXPECT_EQ(o.tiffCompression, plat::TiffCompression::PackBits); }},
        {"j.tif", "photo", [](auto& o) { o.tiffCompression = plat::TiffCompression::Jpeg; },
         [](auto& o) { EXPECT_EQ(o.tiffCompression, plat::TiffCompression::Jpeg); }},
        {"g4.tif", "bw", [](auto& o) { o.tiffCompression = plat::TiffCompression::CcittG4; },
         [](auto& o) { EXPECT_EQ(o.tiffCompression, plat::TiffCompression::CcittG4); }},
        {"32.bmp", "photo", [](auto& o) { o.bmp32 = true; }, [](auto& o) { EXPECT_TRUE(o.bmp32); }},
        {"rle.tga", "photo", [](auto& o) { o.tgaCompressed = true; }, [](auto& o) { EXPECT_TRUE(o.tgaCompressed); }},
        {"raw.pcx", "photo", [](auto& o) { o.pcxCompressed = false; }, [](auto& o) { EXPECT_FALSE(o.pcxCompressed); }},
        {"exact.jp2", "photo", [](auto& o) { o.jpeg2000Rate = 1.0; }, [](auto& o) { EXPECT_EQ(o.jpeg2000Rate, 1.0); }},
        {"lossy.j2k", "photo", [](auto& o) { o.jpeg2000Rate = 0.1; },
         [](auto& o) { EXPECT_NEAR(o.jpeg2000Rate, 0.1, 0.03); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from the base and changes only its own fields. statedSaveOptions then
        // gets the same base to fall back on.
        plat::SaveOptions written = base;
        r.write(written);
        const QString path = QString::fromStdString((root / r.name).string());
        plat::savePicture(fixture(r.fixture), path, written);
        // An option the file does not state keeps its base value, which the cross-format checks
        // below rely on.
        const plat::SaveOptions stated = plat::statedSaveOptions(path, base);
        r.stated(stated);
        // A JPEG states nothing of TIFF, nor a TIFF of JPEG.
        if (!QString(r.name).endsWith(".tif"))
            EXPECT_EQ(stated.tiffCompression, base.tiffCompression);
        if (!QString(r.name).endsWith(".jpg"))
            EXPECT_EQ(stated.jpegQuality, base.jpegQuality);
    }
    // No picture, an empty file, a FIFO: the base as it was, at once.
    writeFile(root / "text.jpg", "this is no picture");
    writeFile(root / "empty.png", "");
    ASSERT_EQ(::mkfifo((root / "fifo.jpg").c_str(), 0600), 0);
    // missing.tif is never created, so a missing file is checked along with the unreadable ones.
    for (const char* name : {"text.jpg", "empty.png", "fifo.jpg", "missing.tif"}) {
        const plat::SaveOptions stated = plat::statedSaveOptions(QString::fromStdString((root / name).string()), base);
        EXPECT_EQ(stated.jpegQuality, base.jpegQuality) << name;
        EXPECT_EQ(stated.tiffCompression, base.tiffCompression) << name;
    }
}

// A binary map of 8 bits is written as a JPEG while it is read: the same bytes as the JPEG of its
// decoded picture, over several bands of rows; any other map is left to the whole decode, and one
// that cannot be read says why.
TEST_F(PictureWriterTest, AMapConvertedAsItIsReadIsTheJpegOfItsDecodedPicture)
{
    const QImage photo = testsupport::makeTestImage(1000, 800);   // several bands of rows, the last one short
    // Builds a binary P5 map (one grey sample per pixel) or P6 map (red, green, blue), with a
    // comment line in the header. A maxval above 255 writes each sample twice, as a 2-byte sample
    // with equal bytes. cut drops that many bytes from the end. An 8-bit P6 body is 1000 * 800 * 3
    // = 2,400,000 bytes.
    auto map = [&](char kind, int maxval, size_t cut = 0) {
        std::string out = std::string("P") + kind + "\n# a comment\n1000 800\n" + std::to_string(maxval) + "\n";
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) {
                const QRgb c = photo.pixel(x, y);
                const int grey = qGray(c);
                for (int v : kind == '5' ? std::vector<int>{grey} : std::vector<int>{qRed(c), qGreen(c), qBlue(c)}) {
                    if (maxval > 255)
                        out += char(v);
                    out += char(v);
                }
            }
        return out.substr(0, out.size() - cut);
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool taken;
        const char* readError;
        // The pixel limit given to the streamed conversion. 1000 * 800 - 1 = 799,999 lies one
        // pixel under the picture's 800,000 pixels.
        int64_t maxPixels;
    };
    // 8-bit P5 and P6 maps are taken, including a short one and a refused one, which report a read
    // error. The 16-bit map, the text P3 map and the bilevel P4 map are not taken.
    const std::vector<Case> cases = {
        {"colour.ppm", map('6', 255), true, "", plat::DecodeLimits{}.maxPixels},
        {"grey.pgm", map('5', 255), true, "", plat::DecodeLimits{}.maxPixels},
        {"truncated.ppm", map('6', 255, 1), true, "truncated file", plat::DecodeLimits{}.maxPixels},
        {"refused.ppm", map('6', 255), true, "too large", 1000 * 800 - 1},
        {"deep.ppm", map('6', 65535), false, "", plat::DecodeLimits{}.maxPixels},
        {"text.ppm", "P3\n2 1\n255\n1 2 3 4 5 6\n", false, "", plat::DecodeLimits{}.maxPixels},
        {"bilevel.pbm", "P4\n8 1\n\x55", false, "", plat::DecodeLimits{}.maxPixels},
    };
    plat::SaveOptions options;
    options.jpegQuality = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString(write(c.name, c.bytes).string());
        plat::RegularFile file(path);
        plat::DecodeOptions decode;
        decode.limits.maxPixels = c.maxPixels;
        const plat::StreamedJpeg streamed = plat::encodePictureFileAsJpeg(file, options, decode);
        EXPECT_EQ(streamed.taken, c.taken);
        // The read error is checked whenever either side has one.
        if (!streamed.readError.isEmpty() || *c.readError)
            EXPECT_TRUE(streamed.readError.contains(QString::fromLatin1(c.readError))) << streamed.readError.toStdString();
        // A map that is not taken, or one that fails while being read, must yield no JPEG bytes.
        if (!c.taken || *c.readError) {
            EXPECT_TRUE(streamed.bytes.isEmpty());
            continue;
        }
        const plat::Picture decoded = plat::decodePicture(path);
        ASSERT_TRUE(decoded.ok()) << decoded.error.toStdString();
        // The streamed bytes must equal the JPEG of the full decode at the same options, byte for
        // byte.
        EXPECT_TRUE(streamed.bytes == plat::encodePicture(decoded.image, plat::SaveFormat::Jpeg, options));
    }
}

TEST(SaveFormat, ByExtensionIgnoringCase)
{
    // The extension matches regardless of case. A dot in a folder name does not count as an
    // extension, and an extension with no writer, such as .ico, gives nullopt.
    EXPECT_EQ(plat::saveFormatForPath(u"/a/PHOTO.JPG"), plat::SaveFormat::Jpeg);
    EXPECT_EQ(plat::saveFormatForPath(u"/a/b.c/photo.Pbm"), plat::SaveFormat::Pbm);
    EXPECT_EQ(plat::saveFormatForPath(u"/a/b.c/photo"), std::nullopt);
    EXPECT_EQ(plat::saveFormatForPath(u"/a/photo.ico"), std::nullopt);
}

} // namespace
