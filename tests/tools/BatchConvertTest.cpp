// Batch conversion: the engine's outputs read back, and the dialog's run as a user starts it (offscreen,
// with the main window's side faked and the questions scripted).
#include "platform/imaging/Picture.h"
#include "platform/shell/ProgramSignals.h"
#include "tests/support/CreatedNames.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/OtherUser.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"
#include "tools/BatchConvertEngine.h"
#include "tools/BatchConvertHost.h"
#include "tools/VuxIvBatchConvert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class FakeBatchHost final : public IBatchConvertHost {
public:
    QStringList paths;
    QString folder;
    QStringList SelectedPaths() const override { return paths; }
    QString CurrentFolder() const override { return folder; }
};

QImage pattern(int w, int h, bool alpha)
{
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 255 / (w - 1), y * 255 / (h - 1), (x * y) % 256, alpha ? (x % 4) * 85 : 255));
    return img;
}

// What is left in a folder besides the names given: temporaries the run should have removed.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({".pivora-save-*"}, QDir::Files | QDir::Hidden);
}

int maxDifference(const QImage& a, const QImage& b, bool withAlpha)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (withAlpha)
                worst = std::max(worst, std::abs(qAlpha(p) - qAlpha(q)));
        }
    return worst;
}

bool anyClear(const QImage& argb)
{
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 255)
                return true;
    return false;
}

double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

class BatchConvert : public SandboxTest {
protected:
    void SetUp() override
    {
        src = sandbox.path("src");
        out = sandbox.path("out");
        QDir().mkpath(src);
        QDir().mkpath(out);
        host.folder = src;
        dialog = std::make_unique<TfrmBatchConvert>();
        dialog->SetHost(&host);
        dialog->vebFolder->setText(out);
    }
    QString add(const QString& name, const QByteArray& bytes)
    {
        const QString p = sandbox.writeFile("src/" + name, bytes);
        host.paths << p;
        return p;
    }
    void choose(const QString& text) { dialog->cmbImageTypes->setCurrentIndex(dialog->cmbImageTypes->findText(text)); }
    // Start, then wait for the run's end as the window shows it.
    void run()
    {
        QTest::mouseClick(dialog->btnStart, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    }
    QString src, out;
    FakeBatchHost host;
    std::unique_ptr<TfrmBatchConvert> dialog;
};

} // namespace

TEST(BatchConvertEngine, TheOutputKeepsTheNameAndReplacesOnlyItsExtension)
{
    const struct {
        const char* source;
        const char* target;
    } rows[] = {{"/p/a.jpg", "/o/a.png"}, {"/p/a.b.tif", "/o/a.b.png"}, {"/p/.hidden", "/o/.hidden.png"},
                {"/p/.x.jpg", "/o/.x.png"}, {"/p/noext", "/o/noext.png"}, {"/p/caf\u00e9 1.JPG", "/o/caf\u00e9 1.png"}};
    for (const auto& r : rows)
        EXPECT_EQ(TBatchConvertEngine::TargetFor("/o/", QString::fromUtf8(r.source), ".png"), QString::fromUtf8(r.target));
}

TEST_F(BatchConvert, EveryFormatIsWrittenAndReadsBack)
{
    const QImage alpha = pattern(40, 24, true);
    const QImage grey = makeGrayImage(40, 24);
    struct Source {
        const char* name;
        QByteArray bytes;
    };
    const Source sources[] = {
        {"alpha.png", makePng(alpha)},
        {"photo.jpg", makeJpeg(pattern(40, 24, false))},
        {"deep.png", makePng(pattern(40, 24, true).convertToFormat(QImage::Format_RGBA64))},
        {"page.tif", makeTiff({pattern(40, 24, false)})},
        {"pal.gif", makeGif(40, 24, {GifFrame{makeIndexedImage(40, 24, 16), {}, 10, 0, -1}})},
        {"win.bmp", makeBmp(pattern(40, 24, false), 24)},
        {"grey.png", makePng(grey)},
        {"map.ppm", makePnm(pattern(40, 24, false), 6)},
        {"shade.pgm", makePnm(grey, 5)},
    };
    for (const Source& s : sources)
        add(s.name, s.bytes);
    // Every output as our reader and the outside readers see it, against the source as our reader
    // gives it: exact for PNG, Targa and JPEG 2000 (lossless by default), TIFF within its
    // premultiplied alpha, the colour exact without alpha for BMP, PCX, PPM and PXM, the grey for
    // PGM, black below half brightness for PBM, JPEG close.
    const bool identify = !QStandardPaths::findExecutable("identify").isEmpty();
    const bool opjDump = !QStandardPaths::findExecutable("opj_dump").isEmpty();
    for (int item = 0; item < TfrmBatchConvert::Formats().size(); ++item) {
        const TBatchFormat& f = TfrmBatchConvert::Formats()[item];
        SCOPED_TRACE(f.Text.toStdString());
        const QString folder = out + "/" + QString::number(item);
        QDir().mkpath(folder);
        TBatchConvertEngine engine(host.paths, folder, f.Extension, {});
        for (int i = 0; i < engine.Count(); ++i) {
            SCOPED_TRACE(sources[i].name);
            std::optional<TConvertOutcome> o;
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(o = engine.Take(i)); }, 30000));
            ASSERT_EQ(int(o->Kind), int(TConvertOutcome::TKind::Written)) << o->Reason.toStdString();
            o->Temp->commit();
            const QImage back = plat::decodePicture(o->Target).image.convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(back.size(), QSize(40, 24)) << o->Target.toStdString();
            const QImage source = plat::decodePicture(host.paths[i]).image.convertToFormat(QImage::Format_ARGB32);
            const QImage opaque = source.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_ARGB32);
            const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
            switch (f.Page) {
            case plat::SaveFormat::Png:
            case plat::SaveFormat::Tga:
            case plat::SaveFormat::Jp2:
            case plat::SaveFormat::J2k:
                EXPECT_EQ(maxDifference(back, source, true), 0);
                break;
            case plat::SaveFormat::Tiff:    // associated alpha: the same within its rounding
                EXPECT_LE(maxDifference(back.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                        source.convertToFormat(QImage::Format_ARGB32_Premultiplied), true), 1);
                break;
            case plat::SaveFormat::Jpeg:
                // The palette's 3-pixel stripes of far-apart colours are what JPEG's halved colour
                // resolution smears most; a wrong picture differs by far more than either.
                EXPECT_LE(meanDifference(back, opaque), QByteArray(sources[i].name) == "pal.gif" ? 32.0 : 12.0);
                break;
            default:
                if (f.Extension == ".pgm") {
                    EXPECT_LE(maxDifference(back, grey.convertToFormat(QImage::Format_ARGB32), false), 1);
                } else if (f.Extension == ".pbm") {
                    for (int y = 0; y < back.height(); ++y)
                        for (int x = 0; x < back.width(); ++x) {
                            const int g = grey.constScanLine(y)[x];
                            if (std::abs(g - 128) > 1)
                                ASSERT_EQ(back.pixel(x, y), g < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;
                        }
                } else {
                    EXPECT_EQ(maxDifference(back, opaque, false), 0);    // BMP, PCX, PPM, PXM
                }
            }
            if (identify) {
                QProcess id;
                id.start("identify", {"-format", "%w %h", o->Target});
                ASSERT_TRUE(id.waitForFinished(30000));
                EXPECT_EQ(id.exitCode(), 0);
                EXPECT_EQ(id.readAllStandardOutput().trimmed(), "40 24");
            }
            if (opjDump && (f.Page == plat::SaveFormat::Jp2 || f.Page == plat::SaveFormat::J2k)) {
                QProcess dump;
                dump.start("opj_dump", {"-i", o->Target});
                ASSERT_TRUE(dump.waitForFinished(30000));
                EXPECT_EQ(dump.exitCode(), 0);
                const QByteArray said = dump.readAllStandardOutput();
                EXPECT_TRUE(said.contains("x1=40, y1=24")) << said.left(300).toStdString();
                EXPECT_TRUE(said.contains(source.hasAlphaChannel() && anyClear(source) ? "numcomps=4"
                                          : source.allGray()                           ? "numcomps=1"
                                                                                       : "numcomps=3"));
            }
        }
        EXPECT_TRUE(leftovers(folder).isEmpty());
    }
    // "OS/2 Bitmap" writes what "Windows Bitmap" writes.
    EXPECT_EQ(readAll(out + "/6/photo.bmp"), readAll(out + "/7/photo.bmp"));
    // The grey picture as a PXM is a grey map.
    EXPECT_TRUE(readAll(out + "/9/grey.pxm").startsWith("P5"));
    EXPECT_TRUE(readAll(out + "/9/photo.pxm").startsWith("P6"));
}

TEST_F(BatchConvert, ARunReportsInTheWindowAndEndsComplete)
{
    for (const char* n : {"a.jpg", "b.jpg", "a.b.tif"})
        add(n, QString(n).endsWith(".tif") ? makeTiff({pattern(20, 10, false)}) : makeJpeg(pattern(20, 10, false)));
    DialogRecorder dialogs;
    choose("Portable Network Graphics (PNG)");
    run();
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 3 of 3 files");
    EXPECT_EQ(dialog->lblFilename->text(), "File Conversion Complete!");
    EXPECT_EQ(dialog->ProgressBar->value(), 0);
    EXPECT_TRUE(dialog->btnStart->isEnabled());
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.b.png", "a.png", "b.png"}));
}

TEST_F(BatchConvert, StopEndsTheRunAfterTheFileItCameDuringAndBeginsNoOtherTemporary)
{
    // Enough files that the workers are well ahead of the window when Stop comes.
    for (int i = 0; i < 24; ++i)
        add(QString("p%1.jpg").arg(i, 2, 10, QChar('0')), makeJpeg(pattern(300, 200, false)));
    choose("Portable Network Graphics (PNG)");
    CreatedNames created(out);
    ASSERT_TRUE(created.ok());
    QStringList seen;
    bool startWhileFinishing = true;
    dialog->OnFileStarted = [&](int i) {
        seen << dialog->lblFilesTotal->text();
        if (i == 1) {
            QTest::mouseClick(dialog->btnStop, Qt::LeftButton);
            created.take();    // what was begun up to Stop
            startWhileFinishing = dialog->btnStart->isEnabled();
        }
    };
    run();
    EXPECT_EQ(seen, (QStringList{"Processing 1 of 24 files", "Processing 2 of 24 files"}));
    EXPECT_FALSE(startWhileFinishing);    // not offered while the run still ends
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 2 of 24 files");
    EXPECT_TRUE(dialog->btnStart->isEnabled());
    EXPECT_FALSE(dialog->btnStop->isEnabled());
    EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"p00.png", "p01.png"}));
    // The files that were under way when Stop came end by themselves, and nothing new is begun.
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftovers(out).isEmpty(); }, 30000));
    // A save's temporary has no name until it is kept: after Stop, names appear only for the files
    // the run keeps, each a temporary that then takes its output's name.
    const QSet<QString> late = created.take();
    for (const QString& name : late)
        EXPECT_TRUE(name.startsWith(".pivora-save-")) << name.toStdString();
    EXPECT_LE(late.size(), 2);

    // Start runs again at once.
    dialog->OnFileStarted = nullptr;
    run();
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 24 of 24 files");
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 24);
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(BatchConvert, TheSameFolderIsAskedAboutAndReEncodedInPlaceOnlyAfterYes)
{
    const QString a = add("a.jpg", makeJpeg(pattern(40, 30, false), JpegSpec{JpegMarker::Jfif, JpegColour::Rgb, 100}));
    const QByteArray before = readAll(a);
    // The folder named another way (a link to it, a trailing "/."): still the same folder.
    QFile::link(src, sandbox.path("srclink"));
    dialog->vebFolder->setText(sandbox.path("srclink") + "/.");
    {
        DialogRecorder no({plat::ModalResult::No});
        QTest::mouseClick(dialog->btnStart, Qt::LeftButton);
        ASSERT_EQ(no.count(), 1);
        EXPECT_EQ(no.last().text, "Your output folder is the same as your source folder.\n"
                                  "Are you sure you want to put the converted files in the same\nfolder?");
        EXPECT_FALSE(dialog->Running());
        EXPECT_EQ(readAll(a), before);
    }
    DialogRecorder yes({plat::ModalResult::Yes});
    run();
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 1 of 1 files");
    EXPECT_NE(readAll(a), before);    // quality 80 now
    EXPECT_FALSE(plat::decodePicture(a).image.isNull());
    EXPECT_TRUE(leftovers(src).isEmpty());
}

TEST_F(BatchConvert, FilesThatCannotBeLoadedOrWrittenAreAskedAbout)
{
    add("good1.jpg", makeJpeg(pattern(20, 10, false)));
    const QByteArray full = makeJpeg(pattern(200, 100, false));
    add("truncated.jpg", full.left(full.size() / 3));
    QByteArray huge = makePng(pattern(4, 4, false));
    // The header says 100,000 x 100,000.
    huge.replace(16, 8, QByteArray::fromHex("000186a0000186a0"));
    add("huge.png", huge);
    add("text.jpg", "this is no picture\n");
    const QString fifo = sandbox.path("src/fifo.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    host.paths << fifo;
    add("good2.jpg", makeJpeg(pattern(20, 10, false)));
    // The a.jpg / a.png case: a.jpg's output would replace a.png before it is read.
    add("a.jpg", makeJpeg(pattern(20, 10, false)));
    const QString aPng = add("a.png", makePng(pattern(8, 8, false)));
    const QByteArray aPngBefore = readAll(aPng);
    dialog->vebFolder->setText(src);

    DialogRecorder dialogs(std::vector<plat::ModalResult>(9, plat::ModalResult::Yes));
    choose("Portable Network Graphics (PNG)");
    run();
    QStringList expected{"Your output folder is the same as your source folder.\n"
                         "Are you sure you want to put the converted files in the same\nfolder?"};
    for (const char* n : {"truncated.jpg", "huge.png", "text.jpg", "fifo.png"})
        expected << "Unable to load file: " + src + "/" + n + "\nDo you wish to continue with the rest of the files?";
    expected << "Unable to create file: " + src + "/a.png\nDo you wish to continue with the rest of the files?";
    EXPECT_EQ(dialogs.texts().join("\n|").toStdString(), expected.join("\n|").toStdString());
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 8 of 8 files");
    EXPECT_TRUE(QFile::exists(src + "/good1.png"));
    EXPECT_TRUE(QFile::exists(src + "/good2.png"));
    EXPECT_FALSE(QFile::exists(src + "/truncated.png"));    // not the previous picture under this name
    EXPECT_FALSE(QFile::exists(src + "/text.png"));
    // a.png was converted in place from itself, never replaced by a.jpg's picture.
    EXPECT_EQ(plat::decodePicture(aPng).image.size(), QSize(8, 8));
    EXPECT_TRUE(leftovers(src).isEmpty());
    Q_UNUSED(aPngBefore);
}

// A map converted to JPEG as it is read: one cut short is a file that cannot be loaded, and the
// target never appears.
TEST_F(BatchConvert, AMapCutShortIsAFileThatCannotBeLoadedAlsoWhenReadAsItIsWritten)
{
    add("good.ppm", makePnm(pattern(30, 20, false), 6));
    add("cut.ppm", makePnm(pattern(30, 20, false), 6).chopped(7));
    DialogRecorder dialogs(std::vector<plat::ModalResult>(3, plat::ModalResult::Yes));
    choose("JPEG Bitmap (JPG)");
    run();
    EXPECT_TRUE(dialogs.texts().join("\n|").contains("Unable to load file: " + src + "/cut.ppm"))
        << dialogs.texts().join("\n|").toStdString();
    EXPECT_EQ(plat::decodePicture(out + "/good.jpg").image.size(), QSize(30, 20));
    EXPECT_FALSE(QFile::exists(out + "/cut.jpg"));
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(BatchConvert, NoEndsTheRunCountingTheFileAndAnUnusableFolderIsACreateQuestion)
{
    add("a.jpg", makeJpeg(pattern(20, 10, false)));
    add("b.jpg", makeJpeg(pattern(20, 10, false)));
    // The output folder's parent is a regular file (root ignores modes).
    sandbox.writeFile("plain", "x");
    dialog->vebFolder->setText(sandbox.path("plain") + "/out");
    DialogRecorder dialogs({plat::ModalResult::No});
    run();
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().text, "Unable to create file: " + sandbox.path("plain") + "/out/a.jpg\n"
                                   "Do you wish to continue with the rest of the files?");
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 1 of 2 files");
}

TEST_F(BatchConvert, AFullDiskLeavesTheOldTargetWholeAndNoTemporary)
{
    add("a.jpg", makeJpeg(pattern(300, 200, false)));
    const QString target = sandbox.writeFile("out/a.png", "the old file");
    // The write fails part-way, as on a full disk (root ignores modes): a file-size limit in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::setUpProgramSignals();   // as the program's main does
        rlimit lim{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        TBatchConvertEngine engine(host.paths, out, ".png", {});
        std::optional<TConvertOutcome> o;
        for (int i = 0; i < 3000 && !(o = engine.Take(0)); ++i)
            ::usleep(10000);
        ::_exit(o && o->Kind == TConvertOutcome::TKind::CreateFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readAll(target), "the old file");
    EXPECT_TRUE(leftovers(out).isEmpty());
}

TEST_F(BatchConvert, OptionsOpenOnTheFormatsPageOrTheFirstFilesOwn)
{
    // The first file's own parameters are the starting values: its JPEG quality and progression.
    add("first.jpg", makeJpeg(pattern(20, 10, false), JpegSpec{JpegMarker::Jfif, JpegColour::Rgb, 47, true}));
    add("second.jpg", makeJpeg(pattern(20, 10, false), JpegSpec{JpegMarker::Jfif, JpegColour::Rgb, 90}));
    const struct {
        const char* item;
        const char* page;    // the tab shown; nullptr: no dialog
    } rows[] = {{"Portable GreyMap (PGM)", "JPEG"}, {"Portable Network Graphics (PNG)", "PNG"},
                {"TIFF Bitmap (TIF)", "TIFF"}, {"JPEG2000 Code Stream (J2K)", "JPEG 2000"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.item);
        choose(r.item);
        QString shown;
        int quality = 0;
        bool progressive = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != dialog.get()) {
                if (auto* tabs = modal->findChild<QTabWidget*>())
                    shown = tabs->tabText(tabs->currentIndex());
                quality = modal->findChild<QSpinBox*>("speJpegQuality")->value();
                progressive = modal->findChild<QCheckBox*>("chkJpegProgressive")->isChecked();
                static_cast<QDialog*>(modal)->reject();
            }
        });
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        EXPECT_EQ(shown, r.page);
        EXPECT_EQ(quality, 47);
        EXPECT_TRUE(progressive);
    }
    EXPECT_EQ(dialog->ImageParams().jpegQuality, 47);
    // A JPEG states nothing of TIFF: the TIFF compression stays as it was.
    EXPECT_EQ(dialog->ImageParams().tiffCompression, plat::SaveOptions().tiffCompression);
    // A first file of a format with no page: no dialog at all.
    host.paths = {sandbox.writeFile("src/p.ppm", "P6\n2 2\n255\n" + QByteArray(12, 'x'))};
    choose("Portable PixMap (PPM)");
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != dialog.get()) {
            opened = true;
            static_cast<QDialog*>(modal)->reject();
        }
    });
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
}

// What is set in "Options" is what the files are written with: TIFF compressed as CCITT G4.
TEST_F(BatchConvert, TheOptionsSetAreWhatTheFilesAreWrittenWith)
{
    add("scan.png", makePng(makeGrayImage(64, 32)));
    choose("TIFF Bitmap (TIF)");
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_TRUE(modal && modal != dialog.get());
        auto* compression = modal->findChild<QComboBox*>("cmbTiffCompression");
        compression->setCurrentIndex(compression->findText("CCITT G4"));
        static_cast<QDialog*>(modal)->accept();
    });
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(dialog->ImageParams().tiffCompression, plat::TiffCompression::CcittG4);
    run();
    EXPECT_EQ(dialog->lblFilesTotal->text(), "Processed 1 of 1 files");
    QProcess id;
    id.start("identify", {"-format", "%C %z %w %h", out + "/scan.tif"});
    ASSERT_TRUE(id.waitForFinished(30000));
    EXPECT_EQ(id.readAllStandardOutput().trimmed(), "Group4 1 64 32");
}

// A converted file waits under no name for the run to keep it: no other user can open it, and a
// program killed meanwhile leaves nothing. Kept, it takes the old file's mode.
TEST_F(BatchConvert, AnOutputNotYetKeptIsHiddenAndAKilledRunLeavesNothing)
{
    add("a.jpg", makeJpeg(pattern(300, 200, false)));
    const QString target = sandbox.writeFile("out/a.png", "the old file");
    ::chmod(QFile::encodeName(target).constData(), 0600);
    for (const QString& folder : {sandbox.root(), out})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    {
        TBatchConvertEngine engine(host.paths, out, ".png", {});
        std::optional<TConvertOutcome> o;
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(o = engine.Take(0)); }, 30000));
        ASSERT_EQ(int(o->Kind), int(TConvertOutcome::TKind::Written)) << o->Reason.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.png"});
        EXPECT_EQ(openedByAnotherUser(out.toStdString(), ::getpid(), o->Temp->fd()), "");
        EXPECT_EQ(readAll(target), "the old file");
        o->Temp->commit();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(plat::decodePicture(target).image.size(), QSize(300, 200));

    // Killed with the output written and not kept.
    const QByteArray kept = readAll(target);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TBatchConvertEngine engine(host.paths, out, ".png", {});
        std::optional<TConvertOutcome> o;
        for (int i = 0; i < 3000 && !(o = engine.Take(0)); ++i)
            ::usleep(10000);
        if (o && o->Kind == TConvertOutcome::TKind::Written)
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(readAll(target), kept);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.png"});
}
