#include "tools/VuxIvBatchConvert.h"

#include "core/PictureService.h"
#include "mainwindow/PictureParamsDlg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileError.h"
#include "platform/imaging/StatedSaveOptions.h"
#include "tools/BatchConvertEngine.h"
#include "tools/BatchConvertHost.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmBatchConvert* frmBatchConvert = nullptr;

namespace {

template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The folder as the file system resolves it, for telling whether two texts name one folder.
QString resolvedFolder(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

const QString kContinue = QStringLiteral("\nDo you wish to continue with the rest of the files?");

} // namespace

const QList<TBatchFormat>& TfrmBatchConvert::Formats()
{
    using F = plat::SaveFormat;
    static const QList<TBatchFormat> formats{
        {QStringLiteral("JPEG Bitmap (JPG)"), QStringLiteral(".jpg"), F::Jpeg},
        {QStringLiteral("JPEG2000 (JP2)"), QStringLiteral(".jp2"), F::Jp2},
        {QStringLiteral("JPEG2000 Code Stream (J2K)"), QStringLiteral(".j2k"), F::J2k},
        {QStringLiteral("TIFF Bitmap (TIF)"), QStringLiteral(".tif"), F::Tiff},
        {QStringLiteral("PaintBrush (PCX)"), QStringLiteral(".pcx"), F::Pcx},
        {QStringLiteral("Portable Network Graphics (PNG)"), QStringLiteral(".png"), F::Png},
        {QStringLiteral("Windows Bitmap (BMP)"), QStringLiteral(".bmp"), F::Bmp},
        {QStringLiteral("OS/2 Bitmap (BMP)"), QStringLiteral(".bmp"), F::Bmp},
        {QStringLiteral("Targa Bitmap (TGA)"), QStringLiteral(".tga"), F::Tga},
        {QStringLiteral("Portable PixMap (PXM)"), QStringLiteral(".pxm"), F::Pxm, true},
        {QStringLiteral("Portable PixMap (PPM)"), QStringLiteral(".ppm"), F::Ppm, true},
        {QStringLiteral("Portable GreyMap (PGM)"), QStringLiteral(".pgm"), F::Pgm, true},
        {QStringLiteral("Portable Bitmap (PBM)"), QStringLiteral(".pbm"), F::Pbm, true},
    };
    return formats;
}

std::function<QString(QWidget*, const QString&, const QString&)>& TfrmBatchConvert::FolderChooser()
{
    static std::function<QString(QWidget*, const QString&, const QString&)> choose =
        [](QWidget* parent, const QString& title, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, title, start);
        };
    return choose;
}

TfrmBatchConvert::TfrmBatchConvert(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBatchConvert"));
    setWindowTitle(QStringLiteral("Pivora - Batch Convert Files"));
    setModal(true);
    frmBatchConvert = this;
    BuildControls();
}

TfrmBatchConvert::~TfrmBatchConvert()
{
    FEngine.reset();
    if (frmBatchConvert == this)
        frmBatchConvert = nullptr;
}

void TfrmBatchConvert::BuildControls()
{
    auto* format = new QGroupBox(QStringLiteral(" Convert selected files to format: "));
    cmbImageTypes = named(new QComboBox, "cmbImageTypes");
    for (const TBatchFormat& f : Formats())
        cmbImageTypes->addItem(f.Text);
    cmbImageTypes->setCurrentIndex(0);
    Button1 = named(new QPushButton(QStringLiteral("Options")), "Button1");
    vebFolder = named(new QLineEdit, "vebFolder");
    auto* folders = new QFileSystemModel(this);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders->setRootPath(QString());
    auto* completer = new QCompleter(folders, this);
    vebFolder->setCompleter(completer);
    SpeedButton1 = named(new QPushButton(QStringLiteral("...")), "SpeedButton1");
    SpeedButton1->setFixedWidth(32);
    auto* fl = new QGridLayout(format);
    fl->addWidget(new QLabel(QStringLiteral("New File Format: ")), 0, 0, 1, 2);
    fl->addWidget(cmbImageTypes, 1, 0);
    fl->addWidget(Button1, 1, 1);
    fl->addWidget(new QLabel(QStringLiteral("Output Folder:")), 2, 0, 1, 2);
    fl->addWidget(vebFolder, 3, 0);
    fl->addWidget(SpeedButton1, 3, 1);

    auto* run = new QGroupBox;
    lblFilesTotal = named(new QLabel(QStringLiteral("Files selected for processing:")), "lblFilesTotal");
    btnStop = named(new QPushButton(QStringLiteral("Stop")), "btnStop");
    btnStart = named(new QPushButton(QStringLiteral("Start")), "btnStart");
    btnStart->setDefault(true);
    auto* rl = new QHBoxLayout(run);
    rl->addWidget(lblFilesTotal, 1);
    rl->addWidget(btnStop);
    rl->addWidget(btnStart);

    lblReading = named(new QLabel, "lblReading");
    lblReading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFilename = named(new QLabel, "lblFilename");
    lblFilename->setAlignment(Qt::AlignCenter);
    lblFilename->setMinimumWidth(490);
    ProgressBar = named(new QProgressBar, "ProgressBar");
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 1);
    ProgressBar->setValue(0);
    auto* status = new QHBoxLayout;
    status->addWidget(lblReading);
    status->addWidget(lblFilename, 1);

    auto* l = new QVBoxLayout(this);
    l->addWidget(format);
    l->addWidget(run);
    l->addLayout(status);
    l->addWidget(ProgressBar);

    connect(Button1, &QPushButton::clicked, this, [this] { plat::guarded([this] { Button1Click(); }); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { plat::guarded([this] { SpeedButton1Click(); }); });
    connect(btnStart, &QPushButton::clicked, this, [this] { plat::guarded([this] { btnStartClick(); }); });
    connect(btnStop, &QPushButton::clicked, this, [this] { plat::guarded([this] { btnStopClick(); }); });
}

void TfrmBatchConvert::ShowFor(int Count)
{
    lblFilesTotal->setText(QStringLiteral("Files selected for processing: ") + QString::number(Count));
    const QString folder = FHost ? FHost->CurrentFolder() : QString();
    vebFolder->setText(folder);
    FBrowseStart = folder;
    adjustSize();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TfrmBatchConvert::Button1Click()
{
    const TBatchFormat& f = Formats().value(cmbImageTypes->currentIndex(), Formats().first());
    const QStringList paths = FHost ? FHost->SelectedPaths() : QStringList();
    // What the first selected file states of its own parameters are the starting values.
    if (!paths.isEmpty())
        FImageParams = plat::statedSaveOptions(paths.first(), FImageParams);
    plat::SaveFormat page = f.Page;
    if (f.PageOfFirstFile) {
        // The portable maps have no options of their own: the first file's format's page, if any.
        if (paths.isEmpty())
            return;
        const auto own = PictureParamsDlg::PageFormatFor(plat::readPictureHeader(paths.first()).info.format);
        if (!own)
            return;
        page = *own;
    }
    PictureParamsDlg::Edit(this, page, FImageParams);
}

void TfrmBatchConvert::SpeedButton1Click()
{
    const QString chosen = FolderChooser()(this, QStringLiteral("Pivora Batch Converter"),
                                           vebFolder->text().isEmpty() ? FBrowseStart : vebFolder->text());
    if (!chosen.isEmpty())
        vebFolder->setText(QDir::cleanPath(chosen));
}

void TfrmBatchConvert::btnStartClick()
{
    if (FRunning)
        return;
    const QString folder = vebFolder->text().trimmed();
    const QString shown = FHost ? FHost->CurrentFolder() : QString();
    if (!shown.isEmpty() && resolvedFolder(folder) == resolvedFolder(shown) &&
        plat::messageDlg(QStringLiteral("Your output folder is the same as your source folder.\n"
                                        "Are you sure you want to put the converted files in the same\nfolder?"),
                         plat::DialogType::Confirmation, plat::mbYesNo) != plat::ModalResult::Yes)
        return;

    btnStart->setEnabled(false);
    btnStop->setEnabled(true);
    FStopRequested = false;
    std::erase_if(FRetired, [](const std::unique_ptr<TBatchConvertEngine>& e) { return e->Finished(); });
    const QStringList paths = FHost ? FHost->SelectedPaths() : QStringList();
    FTotal = int(paths.size());
    FCurrent = 0;
    FAnnounced = -1;
    FProcessed = 0;
    FReduced.clear();
    lblFilename->setToolTip(QString());
    ProgressBar->setRange(0, std::max(1, FTotal));
    ProgressBar->setValue(0);
    FRunning = true;
    const QString extension = Formats().value(cmbImageTypes->currentIndex(), Formats().first()).Extension;
    QPointer<TfrmBatchConvert> self(this);
    FEngine = std::make_unique<TBatchConvertEngine>(paths, folder, extension, FImageParams, [self] {
        QMetaObject::invokeMethod(self, [self] { if (self) self->Advance(); }, Qt::QueuedConnection);
    });
    Advance();
}

void TfrmBatchConvert::btnStopClick()
{
    FStopRequested = true;
    btnStop->setEnabled(false);
    // Nothing after the file the run is at is begun; what runs ahead of it is dropped. "Start"
    // comes back when that file is done and the run has ended.
    if (FRunning && FEngine)
        FEngine->StopAfter(FCurrent);
    else
        btnStart->setEnabled(true);
}

void TfrmBatchConvert::Advance()
{
    if (!FRunning || FAdvancing)
        return;
    FAdvancing = true;    // a question's own event loop must not start the next file
    bool endRun = false;
    while (!endRun && FCurrent < FTotal) {
        if (FAnnounced != FCurrent) {
            if (FStopRequested)
                break;
            FAnnounced = FCurrent;
            lblFilesTotal->setText(QString::asprintf("Processing %d of %d files", FCurrent + 1, FTotal));
            ProgressBar->setValue(FCurrent + 1);
            if (OnFileStarted)
                OnFileStarted(FCurrent);
        }
        std::optional<TConvertOutcome> outcome = FEngine->Take(FCurrent);
        if (!outcome)
            break;    // not decoded yet: the engine calls again
        using K = TConvertOutcome::TKind;
        if (outcome->Kind == K::LoadFailed) {
            endRun = plat::messageDlg(QStringLiteral("Unable to load file: ") + outcome->Source + kContinue,
                                      plat::DialogType::Error, plat::mbYesNo) != plat::ModalResult::Yes;
        } else {
            bool created = outcome->Kind == K::Written;
            if (created) {
                lblReading->setText(QStringLiteral("Writing file:   "));
                lblFilename->setText(lblFilename->fontMetrics().elidedText(outcome->Target, Qt::ElideMiddle, 490));
                try {
                    outcome->Temp->commit();
                } catch (const plat::FileError&) {
                    created = false;
                }
                if (created && outcome->ReducedFromBits > 0)
                    FReduced << QStringLiteral("%1 (%2 bits a sample in the source)").arg(outcome->Target).arg(outcome->ReducedFromBits);
            }
            if (!created)
                endRun = plat::messageDlg(QStringLiteral("Unable to create file: ") + outcome->Target + kContinue,
                                          plat::DialogType::Error, plat::mbYesNo) != plat::ModalResult::Yes;
        }
        ++FCurrent;
        FProcessed = FCurrent;
        if (FStopRequested)
            break;
    }
    FAdvancing = false;
    // Stop ends the run once the file it came during is done.
    if (endRun || FCurrent >= FTotal || (FStopRequested && FAnnounced != FCurrent))
        FinishRun();
}

void TfrmBatchConvert::FinishRun()
{
    // What was decoded ahead and not written goes with the engine. Its workers still busy with
    // such a file end by themselves; the window does not wait for them.
    FEngine->Stop();
    FRetired.push_back(std::move(FEngine));
    std::erase_if(FRetired, [](const std::unique_ptr<TBatchConvertEngine>& e) { return e->Finished(); });
    FRunning = false;
    lblFilesTotal->setText(QString::asprintf("Processed %d of %d files", FProcessed, FTotal));
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
    ProgressBar->setValue(0);
    QString done = QStringLiteral("File Conversion Complete!");
    if (!FReduced.isEmpty())
        done += FReduced.size() == 1 ? QStringLiteral(" 1 file reduced to 8 bits a sample.")
                                     : QStringLiteral(" %1 files reduced to 8 bits a sample.").arg(FReduced.size());
    lblFilename->setText(done);
    lblFilename->setToolTip(FReduced.isEmpty() ? QString() : QStringLiteral("Written at 8 bits a sample:\n") + FReduced.join(QLatin1Char('\n')));
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        QDialog::reject();
    }
}

void TfrmBatchConvert::closeEvent(QCloseEvent* event)
{
    if (FRunning) {
        FCloseAfterRun = true;    // the run finishes first
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmBatchConvert::reject()
{
    if (FRunning) {
        FCloseAfterRun = true;
        return;
    }
    QDialog::reject();
}
