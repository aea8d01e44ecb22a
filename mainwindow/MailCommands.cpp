/*
 * Packs the files selected in the thumbnail list into one zip archive on a worker thread, then
 * hands that archive to the desktop mail program. A click checks that the list has the focus and a
 * selection, then starts a std::thread that runs writeZip. Its progress reports and its result
 * come back as queued calls, so the progress window and the counters are only touched on this
 * object's thread. FMailing stays set from the click until Packed, which blocks a second click.
 * The worker is joined in Packed, before a new worker starts, and in the destructor.
 */
#include "mainwindow/MailCommands.h"

#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "core/widgets/G32_ProgressBar.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/SendMail.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "mainwindow/VuxIvZipInfo.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"

#include <QApplication>
#include <QMainWindow>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <cmath>

namespace {

const QString kDefaultArchive = QStringLiteral("Pivora_Zip_Files.zip");

// Maps bytes done onto bar positions 1 to 10001; size must not be zero. Example: 512 of 2048 gives
// 1 + 2500 = 2501.
int barPosition(qint64 done, qint64 size)
{
    return 1 + int(std::llround(double(done) * 10000.0 / double(size)));
}

} // namespace

TMailCommands::TMailCommands(IThumbCommandsHost* Main)
    : QObject(Main->Window())
    , FMain(Main)
{
    setObjectName(QStringLiteral("MailCommands"));
    // The toolbar, menu and popup items all run the same click handler.
    for (const char* item : {"btnEmail", "mnuSendEmail", "popEmail"})
        FMain->Shell()->SetHandler(QString::fromLatin1(item), [this] { btnEmailImageClick(); });
}

TMailCommands::~TMailCommands()
{
    if (FWorker.joinable())
        FWorker.join();
}

QString TMailCommands::ArchiveName() const
{
    // Only the name counts: "../x.zip" or "/tmp/x.zip" still lands in the installation folder.
    QString name = QFileInfo(PivoraOptions.ZipFilename).fileName();
    // A preference that names only a folder leaves no file name, so the default archive name is
    // used.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = kDefaultArchive;
    QString folder = ReadInstallPath();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    return folder + name;
}

std::vector<plat::ZipInput> TMailCommands::ArchiveInputs(const QStringList& Files) const
{
    // The preferences as last loaded or confirmed in their dialog.
    const bool dirs = PivoraOptions.ZipDirs;
    const bool dos = PivoraOptions.ZipDOS;
    std::vector<plat::ZipInput> inputs;
    std::vector<QByteArray> taken;
    for (const QString& file : Files) {
        const QByteArray native = plat::encodeFileName(file);
        // Without "Include Directory Names" only the part after the last '/' is kept.
        QByteArray name = dirs ? native : native.mid(native.lastIndexOf('/') + 1);
        while (name.startsWith('/'))
            name.remove(0, 1);
        // The same taken list goes to every call, so each 8.3 name is made knowing the names given
        // before it in this archive.
        if (dos)
            name = plat::dosName(name, taken);
        inputs.push_back({file, name});
    }
    return inputs;
}

void TMailCommands::btnEmailImageClick()
{
    if (FMailing)
        return;   // the archive of the last click is still being packed
    FMailing = true;
    TThumbList* list = FMain->lvThumbs();
    QWidget* focus = QApplication::focusWidget();
    const bool listFocused = focus && (focus == list || list->isAncestorOf(focus));
    const QList<int> rows = list->SelectedRows();
    // Mailing needs both the list's focus and a selection. Without them the flag is cleared again
    // so a later click can still start.
    if (!listFocused || rows.isEmpty()) {
        ShowInfo(QStringLiteral("You must select one or more files first"), -1);
        FMailing = false;
        return;
    }
    QStringList files;
    for (int row : rows)
        if (const QString path = list->Model()->FullPath(row); !path.isEmpty())
            files << path;
    const QString archive = ArchiveName();
    plat::ZipOptions options;
    options.level = 9;
    options.storedExtensions = plat::mailStoredExtensions();
    options.dateByNewestEntry = PivoraOptions.ZipTime;
    // The worker ends before this object does (the destructor waits), so its posts always find it.
    options.progress = [this](const plat::ZipProgress& p) {
        QMetaObject::invokeMethod(this, [this, p] { ZipMaster1Progress(p); }, Qt::QueuedConnection);
    };
    if (FZipInfo) {
        FZipInfo->show();
        FZipInfo->raise();
    }
    // A worker that finished but was not yet joined must be joined before the std::thread is
    // assigned again. Assigning to a joinable thread ends the program.
    if (FWorker.joinable())
        FWorker.join();
    // The inputs are built here on the GUI thread and moved into the worker. The worker only reads
    // its own copies.
    FWorker = std::thread([this, archive, options, inputs = ArchiveInputs(files)] {
        const plat::ZipResult result = plat::writeZip(archive, inputs, options);
        QMetaObject::invokeMethod(this, [this, result, archive] { Packed(result, archive); }, Qt::QueuedConnection);
    });
}

void TMailCommands::ZipMaster1Progress(const plat::ZipProgress& Progress)
{
    // Reports still queued after Packed has cleared FMailing are dropped.
    if (!FMailing || !FZipInfo)
        return;
    TfrmZipInfo* w = FZipInfo;
    switch (Progress.kind) {
    case plat::ZipProgress::NewFile:
        w->lblFilename->setText(Progress.file);
        w->ProgressBar1->SetPosition(1);
        FFileSize = Progress.value;
        FFileDone = 0;
        break;
    case plat::ZipProgress::Update:
        FFileDone += Progress.value;
        FBatchDone += Progress.value;
        // An empty file has no bytes to count, so its bar jumps straight to full.
        w->ProgressBar1->SetPosition(FFileSize == 0 ? 10001 : barPosition(FFileDone, FFileSize));
        if (FBatchSize != 0)
            w->Progressbar2->SetPosition(barPosition(FBatchDone, FBatchSize));
        break;
    case plat::ZipProgress::EndOfBatch:
        w->hide();
        break;
    case plat::ZipProgress::TotalFiles:
        w->lblTotalFiles->setText(QString::number(Progress.value) + QStringLiteral(" files"));
        break;
    case plat::ZipProgress::TotalSize:
        w->lblTotalSize->setText(QStringLiteral("Total size: ") + QString::number(Progress.value / 1024) +
                                 QStringLiteral(" Kb"));
        // TotalSize starts a new batch: the batch counters and both bars restart at position 1.
        w->Progressbar2->SetPosition(1);
        w->ProgressBar1->SetMax(10001);
        FBatchSize = Progress.value;
        FBatchDone = 0;
        break;
    }
}

void TMailCommands::Packed(const plat::ZipResult& Result, const QString& Archive)
{
    // The worker has already posted this call as its last step, so the join returns at once and
    // frees the thread for the next click.
    if (FWorker.joinable())
        FWorker.join();
    if (FZipInfo)
        FZipInfo->hide();
    FMailing = false;
    if (!Result.ok) {
        plat::showMessage(Result.error + QStringLiteral("\n") + Result.file);
        return;
    }
    // The archive (a self-extracting program cannot be made here) goes to the mail program.
    SendMail(QStringLiteral("[Insert your subject here]"), QStringLiteral("These are files from Pivora Mailer"),
             Archive, {}, {}, {}, {}, [](int result) {
                 if (result != 0)
                     plat::showMessage(kNoMailClientText);
             });
}
