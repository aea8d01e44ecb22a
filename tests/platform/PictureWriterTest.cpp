// The picture writers: every format on pictures with alpha, grey, few colours and black and white,
// read back by our readers and by ImageMagick; and saves that fail leave the old file whole.
#include "platform/fs/FileError.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureWriter.h"

#include "tests/support/PictureFixtures.h"
#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

QImage fixture(const std::string& name)
{
    if (name == "photo")
        return testsupport::makeTestImage(48, 32);
    if (name == "alpha")
        return testsupport::makeTestImage(48, 32, true).convertToFormat(QImage::Format_ARGB32);
    if (name == "grey")
        return testsupport::makeGrayImage(48, 32);
    if (name == "palette")
        return testsupport::makeIndexedImage(48, 32, 200);
    // Black and white: a pattern no run-length coder can flatten.
    QImage bw(37, 21, QImage::Format_Mono);
    bw.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < bw.height(); ++y)
        for (int x = 0; x < bw.width(); ++x)
            bw.setPixel(x, y, ((x * 7 + y * 3) % 5) < 2 ? 0 : 1);
    return bw;
}

// Peak signal-to-noise ratio over the colour channels; infinity when equal.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// With alpha the pictures are compared premultiplied: the TIFF reader hands back associated alpha.
int firstDifference(const QImage& a, const QImage& b, bool alpha)
{
    const QImage::Format f = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    const QImage x = a.convertToFormat(f), y = b.convertToFormat(f);
    if (x.size() != y.size())
        return -2;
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
    QProcess p;
    p.start(QStringLiteral("convert"), {path + QStringLiteral("[0]"), QStringLiteral("-depth"), QStringLiteral("8"),
                                        QStringLiteral("RGBA:-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QImage();
    const QByteArray raw = p.readAllStandardOutput();
    if (raw.size() != qsizetype(size.width()) * size.height() * 4)
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(raw.constData()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGBA8888)
        .copy();
}

enum class Expect { Exact, ExactColour, Grey, Threshold, Psnr40, Quantised };

struct WriterCase {
    const char* ext;
    const char* fixture;
    Expect expect;
};

class PictureWriterTest : public testsupport::TempFolderTest {};

TEST_F(PictureWriterTest, EveryWriterReadsBackAsWrittenByOursAndByImageMagick)
{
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
    options.jpegQuality = 90;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " " + c.fixture);
        const QImage source = fixture(c.fixture);
        const QString path = QString::fromStdString((root / (std::string(c.fixture) + "." + c.ext)).string());
        ASSERT_NO_THROW(plat::savePicture(source, path, options));
        const plat::Picture ours = plat::decodePicture(path);
        ASSERT_TRUE(ours.ok()) << ours.error.toStdString();
        ASSERT_EQ(ours.image.size(), source.size());
        const QImage magick = magickRead(path, source.size());
        ASSERT_FALSE(magick.isNull()) << "ImageMagick did not read it";

        QImage expected = source;
        if (c.expect == Expect::Grey)
            expected = source.convertToFormat(QImage::Format_Grayscale8);
        if (c.expect == Expect::Threshold) {
            expected = source.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    expected.scanLine(y)[x] = expected.scanLine(y)[x] < 128 ? 0 : 255;
        }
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
            const int n = int((uint32_t(x * 7919 + y * 104729) * 2654435761u) >> 28) - 8;
            photo.setPixel(x, y, qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) - n, 0, 255),
                                      std::clamp(qBlue(p) + n / 2, 0, 255)));
        }
    const double raw = 256.0 * 256 * 3;
    plat::SaveOptions rate;
    rate.jpeg2000Rate = 0.015;
    for (auto format : {plat::SaveFormat::Jp2, plat::SaveFormat::J2k}) {
        const QByteArray coded = plat::encodePicture(photo, format, rate);
        EXPECT_NEAR(coded.size() / raw, 0.015, 0.0015) << coded.size();
        const plat::Picture back = plat::decodePictureData(coded);
        ASSERT_TRUE(back.ok());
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
    const QByteArray low = plat::encodePicture(photo, plat::SaveFormat::Jpeg, o);
    o.jpegQuality = 95;
    EXPECT_LT(low.size(), plat::encodePicture(photo, plat::SaveFormat::Jpeg, o).size());
    o.jpegProgressive = true;
    EXPECT_TRUE(plat::encodePicture(photo, plat::SaveFormat::Jpeg, o).contains("\xFF\xC2"));  // SOF2

    for (auto [compression, tag] : {std::pair{plat::TiffCompression::None, 1}, {plat::TiffCompression::Lzw, 5},
                                    {plat::TiffCompression::PackBits, 32773}, {plat::TiffCompression::Deflate, 8}}) {
        o.tiffCompression = compression;
        const QString path = QString::fromStdString((root / "c.tif").string());
        plat::savePicture(photo, path, o);
        QProcess p;
        p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%C"), path});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString name = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        const char* expected = tag == 1 ? "None" : tag == 5 ? "LZW" : tag == 8 ? "Zip" : "RLE";
        EXPECT_EQ(name.toStdString(), expected);
    }
    EXPECT_EQ(plat::encodePicture(photo, plat::SaveFormat::Tga, o).at(2), 2);
    o.tgaCompressed = true;
    EXPECT_EQ(plat::encodePicture(photo, plat::SaveFormat::Tga, o).at(2), 10);
    o.pngInterlaced = true;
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

    struct Failure {
        const char* name;
        void (*setUp)();
        const char* reason;
    };
    const Failure failures[] = {
        {"file size limit", [] {
             std::signal(SIGXFSZ, SIG_IGN);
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
        if (f.reason == std::string("Permission denied") && ::geteuid() != 0)
            ::chmod(folder.c_str(), 0555);
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFd[0]);
            f.setUp();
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
        while ((n = ::read(pipeFd[0], buf, sizeof buf)) > 0)
            message.append(buf, size_t(n));
        ::close(pipeFd[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::chmod(folder.c_str(), 0755);
        EXPECT_NE(message.find(f.reason), std::string::npos) << message;
        EXPECT_NE(message.find("picture.png"), std::string::npos) << message;
        EXPECT_EQ(readFile(old), "the old file");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    // An extension no writer takes: nothing written.
    const QString unknown = QString::fromStdString((folder / "picture.xyz").string());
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
    options.checkSaved = [&](const fs::path& saved) {
        const plat::Picture back = plat::decodePicture(QString::fromStdString(saved.string()));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(firstDifference(back.image, photo, false), -1);
    };
    testsupport::expectSavesNeverFollowPlantedTargets(root / "out" / "picture.png", [&] {
        try {
            plat::savePicture(photo, QString::fromStdString((root / "out" / "picture.png").string()));
            return testsupport::SaveOutcome{true, {}};
        } catch (const plat::FileError& e) {
            EXPECT_NE(std::string(e.what()).find("picture.png"), std::string::npos) << e.what();
            return testsupport::SaveOutcome{false, e.what()};
        }
    }, options);
}

TEST(SaveFormat, ByExtensionIgnoringCase)
{
    EXPECT_EQ(plat::saveFormatForPath(u"/a/PHOTO.JPG"), plat::SaveFormat::Jpeg);
    EXPECT_EQ(plat::saveFormatForPath(u"/a/b.c/photo.Pbm"), plat::SaveFormat::Pbm);
    EXPECT_EQ(plat::saveFormatForPath(u"/a/b.c/photo"), std::nullopt);
    EXPECT_EQ(plat::saveFormatForPath(u"/a/photo.ico"), std::nullopt);
}

} // namespace
