// Batch conversion as a user runs it from the Image menu: the selected pictures converted into
// another folder, a run stopped half-way (nothing begun after Stop, Start running again), and the
// message when nothing is selected; a 16-bit PNG converted in place, which the run's end says was
// written at 8 bits; portable maps converted to JPEG as they are read, one cut short asked about.
#include "tests/app/MainRoad.h"
#include "tests/support/CreatedNames.h"
#include "platform/fs/FileName.h"
#include "tools/VuxIvBatchConvert.h"

#include <QLabel>
#include <QLayout>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace mainroad;

namespace {

class BatchConvertRoad : public MainRoad {
protected:
    // Opens the dialog from the menu and runs Act in it while it is shown; then closes it.
    void inDialog(const std::function<void()>& Act)
    {
        bool acted = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!frmBatchConvert || !frmBatchConvert->isVisible())
                return;
            poll.stop();
            Act();
            acted = true;
            QTest::keyClick(frmBatchConvert, Qt::Key_Escape);
        });
        poll.start();
        ASSERT_TRUE(choose("Edit1", "mnuConvertMany"));
        EXPECT_TRUE(acted);
        EXPECT_FALSE(frmBatchConvert->isVisible());
    }
    void runToEnd()
    {
        click(frmBatchConvert->btnStart);
        ASSERT_TRUE(waitUntil([] { return !frmBatchConvert->Running(); }, 60000));
    }
};

} // namespace

TEST_F(BatchConvertRoad, TheSelectedPicturesAreConvertedAndARunCanBeStopped)
{
    for (int i = 0; i < 6; ++i)
        picture(QString("p%1.jpg").arg(i), quarters(1600, 1200));
    start({pictures});
    const QString out = sandbox.path("converted");
    QDir().mkpath(out);

    // Nothing selected: the menu's message, no dialog.
    {
        DialogRecorder dialogs;
        ASSERT_TRUE(choose("File1", "mnuDeSelectAll"));
        ASSERT_TRUE(choose("Edit1", "mnuConvertMany"));
        ASSERT_EQ(dialogs.count(), 1);
        EXPECT_EQ(dialogs.last().text, "You must first select one or more files");
        EXPECT_FALSE(frmBatchConvert->isVisible());
    }

    ASSERT_TRUE(choose("File1", "mnuSelectAll"));
    inDialog([&] {
        EXPECT_EQ(frmBatchConvert->windowTitle(), "Pivora - Batch Convert Files");
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Files selected for processing: 6");
        EXPECT_EQ(QDir::cleanPath(frmBatchConvert->vebFolder->text()), QDir::cleanPath(pictures));
        frmBatchConvert->cmbImageTypes->setCurrentIndex(5);    // PNG
        frmBatchConvert->vebFolder->selectAll();
        QTest::keyClicks(frmBatchConvert->vebFolder, out);
        frmBatchConvert->OnFileStarted = [](int i) {
            if (i == 1) {
                frmBatchConvert->layout()->activate();
                saveShot(frmBatchConvert->grab().toImage(), "batch-convert-running");
            }
        };
        runToEnd();
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Processed 6 of 6 files");
        EXPECT_EQ(frmBatchConvert->lblFilename->text(), "File Conversion Complete!");
    });
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected << QString("p%1.png").arg(i);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), expected);
    EXPECT_EQ(plat::decodePicture(out + "/p3.png").image.size(), QSize(1600, 1200));

    // A second run, stopped while the third file is under way.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    inDialog([&] {
        EXPECT_EQ(frmBatchConvert->cmbImageTypes->currentIndex(), 5);    // kept from the last opening
        frmBatchConvert->vebFolder->selectAll();
        QTest::keyClicks(frmBatchConvert->vebFolder, out);
        frmBatchConvert->OnFileStarted = [this](int i) {
            if (i == 2)
                click(frmBatchConvert->btnStop);
        };
        runToEnd();
        frmBatchConvert->OnFileStarted = nullptr;
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Processed 3 of 6 files");
        EXPECT_TRUE(frmBatchConvert->btnStart->isEnabled());
    });
    // The files under way ahead of the stopped run end by themselves and leave nothing.
    EXPECT_TRUE(waitUntil([&] { return QDir(out).entryList({".pivora-save-*"}, QDir::Files | QDir::Hidden).isEmpty(); }, 30000));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"p0.png", "p1.png", "p2.png"}));
}

TEST_F(BatchConvertRoad, StopBeginsNoFurtherFileEndsTheRunAndStartRunsAgain)
{
    for (int i = 0; i < 40; ++i)
        picture(QString("q%1.jpg").arg(i, 2, 10, QChar('0')), quarters(2000, 1500));
    start({pictures});
    const QString out = sandbox.path("converted");
    QDir().mkpath(out);
    const auto temporaries = [&] { return QDir(out).entryList({".pivora-save-*"}, QDir::Files | QDir::Hidden); };
    CreatedNames created(out);
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(choose("File1", "mnuSelectAll"));
    inDialog([&] {
        frmBatchConvert->cmbImageTypes->setCurrentIndex(1);    // JPEG 2000
        frmBatchConvert->vebFolder->selectAll();
        QTest::keyClicks(frmBatchConvert->vebFolder, out);
        ASSERT_TRUE(userClick(frmBatchConvert->btnStart, frmBatchConvert->btnStart->rect().center()));
        ASSERT_TRUE(waitUntil([] { return frmBatchConvert->lblFilesTotal->text() == "Processing 1 of 40 files"; }, 60000));
        ASSERT_TRUE(userClick(frmBatchConvert->btnStop, frmBatchConvert->btnStop->rect().center()));
        ASSERT_TRUE(waitUntil([] { return !frmBatchConvert->btnStop->isEnabled(); }, 10000));
        created.take();    // the temporaries begun up to Stop
        saveShot(frmBatchConvert->grab().toImage(), "batch-convert-stopped");

        ASSERT_TRUE(waitUntil([] { return !frmBatchConvert->Running(); }, 60000));
        const int written = int(QDir(out).entryList({"*.jp2"}, QDir::Files).size());
        EXPECT_GE(written, 1);
        EXPECT_LT(written, 40);
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), QString("Processed %1 of 40 files").arg(written));
        EXPECT_TRUE(frmBatchConvert->btnStart->isEnabled());
        EXPECT_FALSE(frmBatchConvert->btnStop->isEnabled());
        // What was under way ahead of the window ends by itself, and no file is begun after Stop.
        EXPECT_TRUE(waitUntil([&] { return temporaries().isEmpty(); }, 60000));
        // A save's temporary has no name until it is kept: after Stop, names appear only for the
        // files the run keeps, each a temporary that then takes its output's name.
        const QSet<QString> late = created.take();
        for (const QString& name : late)
            EXPECT_TRUE(name.startsWith(".pivora-save-")) << name.toStdString();
        EXPECT_LE(int(late.size()), written);
        EXPECT_EQ(int(QDir(out).entryList({"*.jp2"}, QDir::Files).size()), written);

        // Start: a new run of all 40 from the first.
        ASSERT_TRUE(userClick(frmBatchConvert->btnStart, frmBatchConvert->btnStart->rect().center()));
        ASSERT_TRUE(waitUntil([] { return frmBatchConvert->Running(); }, 10000));
        ASSERT_TRUE(waitUntil([] { return !frmBatchConvert->Running(); }, 240000));
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Processed 40 of 40 files");
    });
    EXPECT_EQ(QDir(out).entryList({"*.jp2"}, QDir::Files).size(), 40);
    EXPECT_TRUE(temporaries().isEmpty());
}

TEST_F(BatchConvertRoad, AFileNamedInLatin1IsConvertedUnderItsOwnBytes)
{
    const QByteArray name = "bad\xe9" "byte";
    const QByteArray jpeg = makeJpeg(quarters(64, 48));
    const int fd = ::open((QFile::encodeName(pictures) + '/' + name + ".jpg").constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, jpeg.constData(), size_t(jpeg.size())), jpeg.size());
    ::close(fd);
    start({pictures});
    const QString out = sandbox.path("converted");
    QDir().mkpath(out);
    ASSERT_TRUE(choose("File1", "mnuSelectAll"));
    inDialog([&] {
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Files selected for processing: 1");
        frmBatchConvert->cmbImageTypes->setCurrentIndex(5);    // PNG
        frmBatchConvert->vebFolder->selectAll();
        QTest::keyClicks(frmBatchConvert->vebFolder, out);
        runToEnd();
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Processed 1 of 1 files");
        EXPECT_EQ(frmBatchConvert->lblFilename->text(), "File Conversion Complete!");
    });
    const QByteArray converted = QFile::encodeName(out) + '/' + name + ".png";
    struct stat st {};
    ASSERT_EQ(::stat(converted.constData(), &st), 0) << QDir(out).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(plat::decodePicture(plat::decodeFileName(converted)).image.size(), QSize(64, 48));
}

TEST_F(BatchConvertRoad, ASixteenBitPngConvertedInPlaceSaysItWasWrittenAtEightBits)
{
    // The depth of a file as ImageMagick reads it.
    const auto depth = [](const QString& path) {
        QProcess identify;
        identify.start("identify", {"-format", "%z", path});
        return identify.waitForFinished(30000) ? QString::fromLatin1(identify.readAllStandardOutput()).trimmed() : QString();
    };
    QImage deep(64, 48, QImage::Format_RGBA64);
    for (int y = 0; y < deep.height(); ++y)
        for (int x = 0; x < deep.width(); ++x)
            deep.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 1000 + 7), quint16(y * 1300 + 3), 40000, 65535));
    const QString deepPng = pictures + "/deep.png";
    ASSERT_TRUE(deep.save(deepPng, "PNG"));
    ASSERT_EQ(depth(deepPng), "16");
    const QString flatPng = picture("flat.png", quarters(64, 48));
    ASSERT_EQ(depth(flatPng), "8");
    start({pictures});
    ASSERT_TRUE(choose("File1", "mnuSelectAll"));

    // In place, PNG to PNG: the files are replaced, and the end of the run says which lost depth.
    {
        DialogRecorder sameFolder({plat::ModalResult::Yes});
        inDialog([&] {
            frmBatchConvert->cmbImageTypes->setCurrentIndex(5);    // PNG
            ASSERT_EQ(QDir::cleanPath(frmBatchConvert->vebFolder->text()), QDir::cleanPath(pictures));
            runToEnd();
            EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Processed 2 of 2 files");
            EXPECT_EQ(frmBatchConvert->lblFilename->text(), "File Conversion Complete! 1 file reduced to 8 bits a sample.");
            EXPECT_EQ(frmBatchConvert->lblFilename->toolTip(),
                      "Written at 8 bits a sample:\n" + deepPng + " (16 bits a sample in the source)");
            frmBatchConvert->layout()->activate();
            saveShot(frmBatchConvert->grab().toImage(), "batch-convert-reduced");
        });
        EXPECT_EQ(sameFolder.count(), 1);
    }
    EXPECT_EQ(depth(deepPng), "8");
    EXPECT_EQ(depth(flatPng), "8");

    // A format of 8 bits a sample was chosen for what it is: nothing to say.
    ASSERT_TRUE(deep.save(deepPng, "PNG"));
    const QString out = sandbox.path("converted");
    QDir().mkpath(out);
    ASSERT_TRUE(choose("File1", "mnuSelectAll"));
    inDialog([&] {
        frmBatchConvert->cmbImageTypes->setCurrentIndex(0);    // JPEG
        frmBatchConvert->vebFolder->selectAll();
        QTest::keyClicks(frmBatchConvert->vebFolder, out);
        runToEnd();
        EXPECT_EQ(frmBatchConvert->lblFilename->text(), "File Conversion Complete!");
        EXPECT_EQ(frmBatchConvert->lblFilename->toolTip(), "");
    });
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"deep.jpg", "flat.jpg"}));
}

TEST_F(BatchConvertRoad, MapsAreConvertedToJpegAsTheyAreReadAndOneCutShortIsAskedAbout)
{
    const QImage photo = quarters(640, 480);
    const QString colour = write(pictures, "colour.ppm", makePnm(photo, 6));
    const QString grey = write(pictures, "grey.pgm", makePnm(photo.convertToFormat(QImage::Format_Grayscale8), 5));
    const QString cut = write(pictures, "cut.ppm", makePnm(photo, 6).chopped(100));
    start({pictures});
    const QString out = sandbox.path("converted");
    QDir().mkpath(out);
    ASSERT_TRUE(choose("File1", "mnuSelectAll"));
    DialogRecorder dialogs({plat::ModalResult::Yes});
    inDialog([&] {
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Files selected for processing: 3");
        frmBatchConvert->cmbImageTypes->setCurrentIndex(0);    // JPEG
        frmBatchConvert->vebFolder->selectAll();
        QTest::keyClicks(frmBatchConvert->vebFolder, out);
        runToEnd();
        EXPECT_EQ(frmBatchConvert->lblFilesTotal->text(), "Processed 3 of 3 files");
    });
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text, "Unable to load file: " + cut + "\nDo you wish to continue with the rest of the files?");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"colour.jpg", "grey.jpg"}));
    // Each the JPEG of its decoded picture, colour or grey as its source.
    const plat::Picture colourBack = plat::decodePicture(out + "/colour.jpg"), greyBack = plat::decodePicture(out + "/grey.jpg");
    EXPECT_EQ(colourBack.image.size(), photo.size());
    EXPECT_EQ(colourBack.info.channels, 3);
    EXPECT_EQ(greyBack.image.size(), photo.size());
    EXPECT_EQ(greyBack.info.channels, 1);
}
