/*
 * Checks a server for a newer program version and, when the user accepts, downloads, verifies and
 * starts installing it. A check fetches a version text; if it names a newer version, the clickable
 * label in the menu bar corner is shown. Clicking that label downloads the archive to a .part
 * file, renames it once complete, fetches its signed manifest, and has the pair checked before the
 * updater is extracted and started. Each request goes through Run, which holds the transfer in
 * FTransfer until it finishes. FDownloadCancelled, FContentLength and FAnnounced carry state from
 * one step to the next.
 */
#include "mainwindow/UpdateCheck.h"

#include "core/VuxIvGlobals.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/UpdateForms.h"
#include "platform/archive/SignedManifest.h"
#include "platform/archive/UpdateArchive.h"
#include "platform/archive/Version.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/AtomicFile.h"
#include "platform/net/HttpClient.h"
#include "platform/shell/ProgramSignals.h"
#include "platform/strings/ServerText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace {

const QString kCaption = QStringLiteral("  Pivora Version ");
const QString kLinkStyle = QStringLiteral("color: blue; font-weight: bold;");
constexpr const char* kVersionPath = "/downloads/version2.txt";
constexpr const char* kArchivePath = "/downloads/Pivora.zip";
constexpr const char* kManifestPath = "/downloads/Pivora.zip.sig";

// Options shared by every request: a 30-second transfer timeout and a byte cap, 64 KiB (65536) for
// the version text and the manifest and the signed-archive limit for the archive; a downloaded
// file is kept only when the answer has status 200.
plat::HttpOptions requestOptions(qint64 MaxBytes)
{
    plat::HttpOptions o;
    o.userAgent = QStringLiteral("Pivora Http Agent");
    o.transferTimeoutMs = 30000;
    o.maxBytes = MaxBytes;
    o.keepFile = [](const plat::HttpResult& r) { return r.status == 200; };
    return o;
}

} // namespace

TUpdateCheck::TUpdateCheck(TMainShell* Shell, QWidget* Main)
    : QObject(Main)
    , FShell(Shell)
    , FMain(Main)
    , FLink(qobject_cast<QLabel*>(Shell->Control(QStringLiteral("lblLatestVersion"))))
    , FImage(qobject_cast<QLabel*>(Shell->Control(QStringLiteral("ImageVersion"))))
    , FHttp(new plat::HttpClient(this))
{
    if (FLink)
        FLink->installEventFilter(this);
}

// A transfer still running when this object goes is deleted with it; one that finished was already
// cleared by Run.
TUpdateCheck::~TUpdateCheck()
{
    if (FTransfer)
        delete FTransfer;
}

// Binary megabytes with two decimals in the user's locale: 1572864 bytes gives 1.50, or 1,50 where
// the comma is the decimal sign.
QString TUpdateCheck::Megabytes(qint64 Bytes)
{
    return QLocale().toString(double(Bytes) / 1048576.0, 'f', 2);
}

// Every request goes to the same update host; Address("") yields just the host, which the status
// texts use.
QUrl TUpdateCheck::Address(const char* Path) const
{
    return QUrl(QStringLiteral("http://") + TMainShell::UpdateHost() + QLatin1String(Path));
}

// Status lines go only to the download form; while it is absent they are dropped.
void TUpdateCheck::SetStatus(const QString& Text)
{
    if (frmDownloadProgress)
        frmDownloadProgress->lbStatus->setText(Text);
}

// The client tells only when bytes come and when the request ends, so each status text is shown
// just before the next one it can tell: connecting at the start; connected, sending and sent once
// the answer begins; closing and disconnected at the end.
void TUpdateCheck::RequestStarted()
{
    FResponding = false;
    SetStatus(QStringLiteral("Status: Connecting to ") + Address("").host());
    connect(FTransfer, &plat::HttpTransfer::progress, this, [this](qint64 received, qint64 total) {
        if (!FResponding) {
            FResponding = true;
            SetStatus(QStringLiteral("Status: Connected to ") + Address("").host());
            SetStatus(QStringLiteral("Status: Sending request for update to server"));
            SetStatus(QStringLiteral("Status: Request for update sent to server"));
        }
        DownloadProgress(received, total);
    });
}

void TUpdateCheck::RequestEnded()
{
    SetStatus(QStringLiteral("Status: Closing connection to server"));
    SetStatus(QStringLiteral("Status: Disconnected"));
}

// Makes Transfer the current one and runs Then with its result once it finishes. FTransfer is
// cleared before Then runs, so Then may start the next request through Run, as the archive and
// manifest steps do. deleteLater keeps Transfer alive until control returns to the event loop, so
// its result can still be read here.
void TUpdateCheck::Run(plat::HttpTransfer* Transfer, bool Statuses, std::function<void(const plat::HttpResult&)> Then)
{
    FTransfer = Transfer;
    if (Statuses)
        RequestStarted();
    connect(Transfer, &plat::HttpTransfer::finished, this, [this, Transfer, Statuses, Then = std::move(Then)] {
        FTransfer = nullptr;
        Transfer->deleteLater();
        if (Statuses)
            RequestEnded();
        Then(Transfer->result());
    });
}

void TUpdateCheck::btnCheckForUpdateClick()
{
    if (Busy())
        return;
    // Without a program version nothing can be compared, so the missing file is reported and the
    // main window is closed.
    if (plat::programVersion().isEmpty()) {
        plat::DialogRequest r;
        r.caption = kCaption;
        r.text = QStringLiteral("File error Pivora.exe is missing. Please reinstall Pivora");
        r.type = plat::DialogType::Error;
        r.buttons = plat::mbOK;
        plat::showDialogRequest(r);
        FMain->close();
        return;
    }
    FDownloadCancelled = false;
    // DownloadProgress acts only on -1 and positive values, so this request's reports change
    // nothing.
    FContentLength = 0;   // the version file's size is not shown
    if (frmPleaseWait)
        frmPleaseWait->show();
    Run(FHttp->get(Address(kVersionPath), requestOptions(64 * 1024)), true, [this](const plat::HttpResult& r) {
        if (frmPleaseWait)
            frmPleaseWait->hide();
        VersionComplete(r);
    });
}

void TUpdateCheck::VersionComplete(const plat::HttpResult& Result)
{
    // Only a version file stands for the version: a failed request or an error page leaves the
    // label's caption, which is no version. The server's text is checked whole; what of it is
    // shown is shortened.
    if (!FLink)
        return;
    QString text = FLink->text();
    if (Result.ok && Result.status == 200) {
        text = QString::fromUtf8(Result.body).trimmed();
        FLink->setText(plat::shownServerText(text));
    }
    // Runs ShowVersion inside plat::guarded, which is also where the exception ShowVersion throws
    // for a bad number goes.
    plat::guarded([this, text] { ShowVersion(text); });
}

void TUpdateCheck::ShowVersion(const QString& Text)
{
    if (Text == QLatin1String("-1"))
        return;   // no version offered
    FLink->setText(QStringLiteral("Version: ") + plat::shownServerText(Text) + QStringLiteral(" available"));
    // A text without a major number only reports a problem contacting the server; a bad number is
    // thrown as an error carrying the parser's message.
    const plat::AnnouncedVersion v = plat::parseAnnouncedVersion(Text);
    if (v.status == plat::AnnouncedVersion::Status::NoMajor) {
        plat::showMessage(QStringLiteral("There has been a problem contacting the update server"));
        return;
    }
    if (v.status == plat::AnnouncedVersion::Status::BadNumber)
        throw std::runtime_error(v.error.toStdString());
    const auto own = plat::parseVersion(plat::programVersion());
    // The link is offered only when the program's own version parses and the announced one is
    // newer; FAnnounced then holds the announced numbers as text and is passed to the archive
    // check in Install.
    if (own && plat::IsVersionNewer(v.numbers, *own)) {
        FAnnounced = plat::versionText(v.numbers);
        FLink->show();
        if (FImage)
            FImage->show();
        // The menu bar places its corner by the size the corner had: it is placed again.
        if (QWidget* corner = FLink->parentWidget()) {
            corner->adjustSize();
            if (QWidget* bar = corner->parentWidget()) {
                QResizeEvent resized(bar->size(), bar->size());
                QCoreApplication::sendEvent(bar, &resized);
            }
        }
        plat::showMessage(QStringLiteral("Remember to click on the blue link in the main menu to download the latest version"));
    } else {
        plat::showMessage(QStringLiteral("Congratulations you already have the latest version!."));
    }
}

bool TUpdateCheck::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FLink) {
        switch (Event->type()) {
        case QEvent::Enter: FLink->setStyleSheet(kLinkStyle + QStringLiteral(" text-decoration: underline;")); break;
        case QEvent::Leave: FLink->setStyleSheet(kLinkStyle); break;
        case QEvent::MouseButtonRelease:
            // A left-button release inside the label counts as a click. The click is queued, so
            // the question dialog opens after this event has been handled rather than inside the
            // filter. Every event is passed on, so the label still receives it.
            if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton && FLink->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint()))
                QMetaObject::invokeMethod(this, [this] { lblLatestVersionClick(); }, Qt::QueuedConnection);
            break;
        default: break;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

void TUpdateCheck::lblLatestVersionClick()
{
    // Acts only when Busy() is false, a newer version has been announced and the download form
    // exists.
    if (Busy() || FAnnounced.isEmpty() || !frmDownloadProgress)
        return;
    plat::DialogRequest q;
    q.caption = kCaption;
    q.text = QStringLiteral("There is a newer version of Pivora available would you like to upgrade now?\r\n\r\n"
                            "If you choose not to upgrade now you will be able to do so at any time \r\nin the future.");
    q.type = plat::DialogType::Information;
    q.buttons = plat::mbYesNo;
    if (plat::showDialogRequest(q) != plat::ModalResult::Yes)
        return;
    const QString install = ReadInstallPath();
    if (install.isEmpty())
        return;
    // -1 tells DownloadProgress to wait for a report that gives the length before it shows any
    // sizes.
    FContentLength = -1;
    FBytesReceived = 0;
    frmDownloadProgress->ProgressBar1->setValue(0);
    frmDownloadProgress->OnCancel = [this] { Button1Click(); };
    frmDownloadProgress->show();
    // An archive left from an earlier download must not pass for this one.
    plat::removeUpdateArchive(install);
    // The body goes to a .part file beside the archive path and is renamed only when complete, so
    // a broken download never sits under the archive's own name.
    const QString part = plat::updateArchivePath(install) + QStringLiteral(".part");
    QFile::remove(part);
    FDownloadCancelled = false;
    Run(FHttp->getToFile(Address(kArchivePath), part, requestOptions(plat::kMaxSignedArchiveSize)), true,
        [this](const plat::HttpResult& r) { ArchiveComplete(r); });
}

void TUpdateCheck::DownloadProgress(qint64 Received, qint64 Total)
{
    if (!frmDownloadProgress)
        return;
    if (FContentLength < 0) {
        // Nothing is shown without a Content-Length. A body of unknown length still ends with one
        // report of the whole as its total: a first report that already holds everything tells no
        // length.
        if (Total > 0 && Received < Total) {
            SetStatus(QStringLiteral("Status: Downloading update"));
            FContentLength = Total;
            frmDownloadProgress->lbSize->setText(QStringLiteral("0.0 MB/") + Megabytes(Total) + QStringLiteral(" MB"));
        }
    } else if (FContentLength > 0) {
        // With a length of 5242880, a report of 2621440 shows 2.50 MB/5.00 MB and 50%; the bar is
        // capped at 100 if more arrives than was announced.
        FBytesReceived = Received;
        frmDownloadProgress->lbSize->setText(Megabytes(FBytesReceived) + QStringLiteral(" MB/") + Megabytes(FContentLength)
                                             + QStringLiteral(" MB"));
        const double percent = std::round(double(FBytesReceived) / double(FContentLength) * 100.0);
        frmDownloadProgress->ProgressBar1->setValue(int(std::min(100.0, percent)));
    }
}

void TUpdateCheck::Button1Click()
{
    // Set before the abort, so the completion handler that follows sees the cancel and neither
    // saves nor installs anything.
    FDownloadCancelled = true;
    if (FTransfer)
        FTransfer->abort();
    if (frmDownloadProgress)
        frmDownloadProgress->hide();
}

void TUpdateCheck::ArchiveComplete(const plat::HttpResult& Result)
{
    const QString install = ReadInstallPath();
    const QString archive = plat::updateArchivePath(install);
    // A failed or cancelled download says nothing and installs nothing.
    if (FDownloadCancelled || !Result.ok || Result.status != 200 || !Result.saved
        || !QFile::rename(archive + QStringLiteral(".part"), archive)) {
        // Also removes a .part left behind when the rename failed. On a cancel, Button1Click has
        // already hidden the form; otherwise it is hidden here.
        QFile::remove(archive + QStringLiteral(".part"));
        if (frmDownloadProgress && !FDownloadCancelled)
            frmDownloadProgress->hide();
        return;
    }
    // A last report with the full byte count, so the bar and the sizes end on the finished total.
    if (FContentLength > 0)
        DownloadProgress(Result.bytes, FContentLength);
    // No status texts for the manifest, so the form keeps showing the archive's.
    Run(FHttp->get(Address(kManifestPath), requestOptions(64 * 1024)), false,
        [this](const plat::HttpResult& r) { ManifestComplete(r); });
}

void TUpdateCheck::ManifestComplete(const plat::HttpResult& Result)
{
    if (FDownloadCancelled)
        return;
    // Without its manifest the archive cannot be verified: the check below refuses it.
    if (Result.ok && Result.status == 200) {
        try {
            // Written atomically beside the archive as its .sig; a failed write is dropped and
            // shows up as a failed check in Install.
            plat::saveFileAtomically(plat::updateArchivePath(ReadInstallPath()) + QStringLiteral(".sig"), Result.body);
        } catch (const std::exception&) {
        }
    }
    Install();
}

// Checked before anything is announced: a refused archive is never called a complete download.
void TUpdateCheck::Install()
{
    const QString install = ReadInstallPath();
    // The archive and its manifest are checked together under a Newer rule built from the running
    // version and the announced one.
    const plat::CheckedUpdate update =
        plat::checkUpdateArchive(install, {plat::UpdateVersionRule::Kind::Newer, plat::programVersion(), FAnnounced});
    if (frmDownloadProgress)
        frmDownloadProgress->hide();
    if (!update.ok) {
        plat::removeUpdateArchive(install);
        plat::showMessage(QStringLiteral("The downloaded update could not be verified and has been deleted. Nothing was installed."));
        return;
    }
    plat::showMessage(QStringLiteral("Download complete. Pivora will now quit and install the new version.\r\nSee you soon!"));
    QString error;
    // 0 means a new updater was written, and that is reported; a positive result is a write
    // failure that stops the install; a negative result goes straight on to starting the updater.
    const int extracted = plat::ExtractUpdaterFromZip(update, install, &error);
    if (extracted == 0) {
        plat::showMessage(QStringLiteral("Extracted a newer version of the updater...Press OK"));
    } else if (extracted > 0) {
        plat::showMessage(QStringLiteral("The new updater could not be written (%1). Nothing was installed.").arg(error));
        return;
    }
    // Started directly, without a shell: it closes this program and installs the rest.
    const QString updater = install + QLatin1String(plat::kUpdaterFileName);
    // A result of 0 is taken as a failure to start.
    if (plat::startDetachedProgram(updater, {}, install) == 0)
        plat::showMessage(QStringLiteral("The updater could not be started:\r\n") + updater);
}
