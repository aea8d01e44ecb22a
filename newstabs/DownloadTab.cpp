/*
 * Builds the download page's status box, preview and toolbar into the main shell's existing page,
 * and starts and stops the news transfer thread's download job. It turns each report the thread
 * sends into changes of the view struct FView. Reports enter through WMNewsThread: post codes go
 * to the upload reports, and the rest go through ApplyDownloadReport. A few codes then flush at
 * once; the others go through ScheduleFlush, which writes the controls at most once per 250 ms
 * with a single-shot timer. Only Flush copies FView into the widgets, and it writes only values
 * that changed. The history store is opened and freed on its own and handed to each new thread
 * when it starts.
 */
#include "newstabs/DownloadTab.h"

#include "core/PictureService.h"
#include "core/PivoraOptions.h"
#include "core/ShellFolderItem.h"
#include "core/ThumbnailPool.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "core/widgets/G32_ProgressBar.h"
#include "mainwindow/DecodeFile.h"
#include "mainwindow/GradientDock.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/MainWindowHooks.h"
#include "mainwindow/SavedPicture.h"
#include "mainwindow/ThumbFeeder.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "newstabs/DownloadTabLinks.h"
#include "newstabs/NewsUploadReports.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/strings/ConvertError.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// The throttle window of ScheduleFlush: reports that arrive within 250 ms of the last Flush are
// merged into one write, so the controls change at most four times a second.
constexpr int kFlushIntervalMs = 250;
// Previews are decoded reduced where the format allows it: the box is never larger than a screen.
const QSize kPreviewDecodeSize(1600, 1200);

// Asked with OK/Cancel only while the server box still holds the placeholder; OK opens the
// preferences modally.
const QString kSetupQuestion = QStringLiteral("Looks like you haven't setup a news server account yet.\r\nLet's do that now.");
const QString kNeedAccount =
    QStringLiteral("Sorry but you will need to setup a news server account first in order to download binaries.");
const QString kNeedGroups =
    QStringLiteral("You won't be able to download binaries without first subscribing to some news groups");

// The post job's codes; WMNewsThread passes them to the upload tab before any download handling,
// so they never touch FView.
bool isUploadCode(int Code)
{
    return Code == NT_POSTERROR || Code == NT_POSTDONE || Code == NT_FILESENT || Code == NT_ALREADYPOSTED ||
           Code == NT_UPLOADSTATUS;
}

// Writes only a changed value, so a flush every 250 ms leaves unchanged edits alone.
void setTextIfChanged(QLineEdit* Edit, const QString& Text)
{
    if (Edit->text() != Text)
        Edit->setText(Text);
}

void setCaptionIfChanged(QLabel* Label, const QString& Text)
{
    if (Label->text() != Text)
        Label->setText(Text);
}

// A negative maximum becomes 0 and the position is clamped into [0, max]: Max -5 with Position 7
// gives 0 and 0; Max 100 with Position 130 gives 100 and 100.
void setBar(TG32_ProgressBar* Bar, int Max, int Position)
{
    Bar->SetMax(std::max(Max, 0));
    Bar->SetPosition(std::clamp(Position, 0, std::max(Max, 0)));
}

QLineEdit* readOnlyEdit(const char* Name, QWidget* Parent)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    e->setReadOnly(true);
    return e;
}

// Labels start hidden unless Visible is passed; the counter labels and their captions rely on this
// default to stay unshown.
QLabel* label(const char* Name, const QString& Caption, QWidget* Parent, bool Visible = false)
{
    auto* l = new QLabel(Caption, Parent);
    l->setObjectName(QString::fromLatin1(Name));
    l->setVisible(Visible);
    return l;
}

} // namespace

TDownloadThumb::TDownloadThumb(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Thumb"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setMinimumSize(64, 64);
}

void TDownloadThumb::SetPicture(const QImage& Picture)
{
    FPicture = Picture;
    update();
}

// Centres the picture in the widget. For example, an 800x600 picture in a 400x400 widget is scaled
// to 400x300 and drawn at (0,50), while a 100x100 picture keeps its size and is drawn at
// (150,150). A null picture leaves only the white background.
void TDownloadThumb::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull())
        return;
    QPainter p(this);
    // Larger pictures are scaled down to fit; smaller ones keep their size.
    const bool larger = FPicture.width() > width() || FPicture.height() > height();
    const QSize shown = larger ? FPicture.size().scaled(size(), Qt::KeepAspectRatio) : FPicture.size();
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, FPicture);
}

// The timer exists before BuildControls, and the first Flush writes FView's defaults into the new
// controls: the caption, zero counters, Start enabled and Stop disabled.
TDownloadTab::TDownloadTab(INewsTabsHost& Host, IDownloadTabLinks& Links, QObject* parent)
    : QObject(parent)
    , FHost(Host)
    , FLinks(Links)
{
    FFlushTimer = new QTimer(this);
    FFlushTimer->setSingleShot(true);
    connect(FFlushTimer, &QTimer::timeout, this, [this] { Flush(); });
    BuildControls();
    Flush();
}

// The thread was handed FHistory's raw pointer, so it is reset before the store that pointer
// refers to.
TDownloadTab::~TDownloadTab()
{
    // The window's destruction ended the job already; this is for an owner that goes first.
    FDownloadThread.reset();
    FHistory.reset();
}

// Needs the shell to already have the page tabNewsDownload, and its body must be a QGroupBox;
// otherwise it throws std::logic_error before creating anything.
void TDownloadTab::BuildControls()
{
    TMainShell* shell = FHost.Shell();
    FPage = shell->Page(QStringLiteral("tabNewsDownload"));
    GroupBox1 = qobject_cast<QGroupBox*>(shell->PageBody(QStringLiteral("tabNewsDownload")));
    if (!FPage || !GroupBox1)
        throw std::logic_error("the main window has no download tab");

    auto* grid = new QGridLayout;
    grid->setContentsMargins(6, 6, 6, 6);
    edtNewsStatus = readOnlyEdit("edtNewsStatus", GroupBox1);
    QFont bold = edtNewsStatus->font();
    bold.setBold(true);
    edtNewsStatus->setFont(bold);
    edtNewsGroup = readOnlyEdit("edtNewsGroup", GroupBox1);
    edtArticleName = readOnlyEdit("edtArticleName", GroupBox1);
    edtArticleFrom = readOnlyEdit("edtArticleFrom", GroupBox1);
    edtNewsFilename = readOnlyEdit("edtNewsFilename", GroupBox1);
    NewsProgress = new TG32_ProgressBar(GroupBox1);
    NewsProgress->setObjectName(QStringLiteral("NewsProgress"));
    OverallProgress = new TG32_ProgressBar(GroupBox1);
    OverallProgress->setObjectName(QStringLiteral("OverallProgress"));
    for (TG32_ProgressBar* bar : {NewsProgress, OverallProgress}) {
        bar->SetColor(plat::clNavy);
        bar->setMinimumHeight(14);
    }
    lblBytes = label("lblBytes", QStringLiteral("Bytes:"), GroupBox1);
    lblWorkingBytes = label("lblWorkingBytes", QStringLiteral("0"), GroupBox1);
    lblWorkingBytes->setFont(bold);

    int row = 0;
    grid->addWidget(edtNewsStatus, row++, 0, 1, 4);
    grid->addWidget(edtNewsGroup, row++, 0, 1, 4);
    grid->addWidget(edtArticleName, row++, 0, 1, 4);
    grid->addWidget(edtArticleFrom, row++, 0, 1, 4);
    grid->addWidget(edtNewsFilename, row++, 0, 1, 4);
    grid->addWidget(NewsProgress, row++, 0, 1, 4);
    grid->addWidget(OverallProgress, row++, 0, 1, 4);
    grid->addWidget(lblBytes, row, 0);
    grid->addWidget(lblWorkingBytes, row++, 1);
    // The counters are kept up to date but not shown.
    const struct {
        const char* name;
        const char* caption;
        QLabel** counter;
    } counters[] = {{"lblTotalArticles", "Total Articles:", &lblTotalArticles},
                    {"lblQueued", "Queued Articles:", &lblQueued},
                    {"lblSkipped", "Skipped - In History:", &lblSkipped},
                    {"lblNoAttachment", "Skipped - No Attachment:", &lblNoAttachment},
                    {"lblTotalattachments", "Total Attachments:", &lblTotalattachments}};
    for (const auto& c : counters) {
        grid->addWidget(label("", QString::fromLatin1(c.caption), GroupBox1), row, 2);
        *c.counter = label(c.name, QStringLiteral("0"), GroupBox1);
        grid->addWidget(*c.counter, row++, 3);
    }
    // Created hidden and connected to nothing.
    auto* block = new QToolButton(GroupBox1);
    block->setToolTip(QStringLiteral("Block this sender"));
    block->hide();
    grid->addWidget(block, row++, 0);
    grid->setColumnStretch(1, 1);
    // The old layout has to be deleted first, because QWidget::setLayout does not replace a layout
    // that is already set.
    delete GroupBox1->layout();
    GroupBox1->setLayout(grid);

    Thumb = new TDownloadThumb(FPage);
    // The preview is added to the page's layout only when that layout is a box layout; otherwise
    // Thumb is just a child of the page.
    if (auto* pageLayout = qobject_cast<QBoxLayout*>(FPage->layout())) {
        pageLayout->setStretchFactor(GroupBox1, 0);
        pageLayout->addWidget(Thumb, 1);
    }
    // A short window cuts the tab off at its bottom instead of growing to fit the whole status box:
    // the page's height would otherwise be the least the main window's pages, and the search
    // results pane under them, can be given.
    FPage->setMinimumHeight(64);

    tbNewsDownload = new QToolBar(FPage);
    tbNewsDownload->setObjectName(QStringLiteral("tbNewsDownload"));
    tbNewsDownload->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cbxNewsServerDownload = new QComboBox(tbNewsDownload);
    cbxNewsServerDownload->setObjectName(QStringLiteral("cbxNewsServerDownload"));
    QAction* server = tbNewsDownload->addWidget(cbxNewsServerDownload);
    server->setObjectName(QStringLiteral("cbxNewsServerDownloadItem"));
    // The server combo box is hidden on the toolbar but stays connected.
    server->setVisible(false);
    connect(cbxNewsServerDownload, &QComboBox::activated, this, [this] { plat::guarded([this] { cbxNewsServerDownloadChange(); }); });
    // Sets the initial state of each item. The entry with no handler calls FLinks.ShowGroups.
    // Flush later overrides the visibility and enabled state of Start, Stop, Skip Group and Skip
    // Article, and only the enabled state of Change Server.
    const struct {
        const char* name;
        const char* caption;
        const char* hint;
        void (TDownloadTab::*handler)();
        bool visible, enabled;
    } items[] = {
        {"btnNewsDownloadStart", "Start", "Start downloading binaries", &TDownloadTab::btnNewsDownloadStartClick, true, true},
        {"btnNewsDownloadStop", "Stop", "Stop downloading binaries", &TDownloadTab::btnNewsDownloadStopClick, true, false},
        {"btnSkipGroup", "Skip Group", "", &TDownloadTab::btnSkipGroupClick, false, true},
        {"btnSkipMultiPart", "Skip Article", "Skip the current multipart message", &TDownloadTab::btnSkipMultiPartClick, false, true},
        {"TBItem19", "Show Groups", "", nullptr, false, true},
        {"btnNewsChangeServer", "Change Server", "", &TDownloadTab::btnNewsChangeServerClick, false, false},
        {"btnNewsDownloadClose", "Close", "", &TDownloadTab::btnNewsDownloadCloseClick, true, true},
    };
    for (const auto& i : items) {
        auto* a = new QAction(QString::fromLatin1(i.caption), tbNewsDownload);
        a->setObjectName(QString::fromLatin1(i.name));
        a->setToolTip(QString::fromLatin1(i.hint));
        a->setVisible(i.visible);
        a->setEnabled(i.enabled);
        // The member pointer is copied into the lambda, because the table entry is local to this
        // function.
        const auto handler = i.handler;
        connect(a, &QAction::triggered, this, [this, handler] {
            plat::guarded([&] {
                if (handler)
                    (this->*handler)();
                else
                    FLinks.ShowGroups();
            });
        });
        tbNewsDownload->addAction(a);
    }
    // The toolbar is docked only when the shell has DockBinDownload; otherwise it stays a child of
    // the page.
    if (TGradientDock* dock = shell->Dock(QStringLiteral("DockBinDownload")))
        dock->AddToolbar(tbNewsDownload);
}

// Returns null for an unknown name; Flush's state lambda and Button both check for that.
QAction* TDownloadTab::Action(const QString& Name) const
{
    return tbNewsDownload->findChild<QAction*>(Name, Qt::FindDirectChildrenOnly);
}

QWidget* TDownloadTab::Button(const QString& Name) const
{
    QAction* a = Action(Name);
    return a ? tbNewsDownload->widgetForAction(a) : nullptr;
}

// Clearing FShownCaption forces Flush to rewrite the group box title, even when the view's caption
// did not change.
void TDownloadTab::ShowTab()
{
    QTabWidget* pages = FHost.Shell()->Pages();
    pages->setTabVisible(pages->indexOf(FPage), true);
    pages->setCurrentWidget(FPage);
    // The page control's own change writes its caption; the view's is the one shown.
    FShownCaption.clear();
    Flush();
}

// Switches to tabDisplay, when it exists, before hiding the page, so a hidden page is not left
// current.
void TDownloadTab::HideTab()
{
    QTabWidget* pages = FHost.Shell()->Pages();
    if (QWidget* display = FHost.Shell()->Page(QStringLiteral("tabDisplay")))
        pages->setCurrentWidget(display);
    pages->setTabVisible(pages->indexOf(FPage), false);
}

// Always builds the caption from the server alone, with no regard to the download type, unlike
// btnNewsDownloadClick.
void TDownloadTab::mnuNewsDownloadClick()
{
    FView.Caption = QStringLiteral(" Download Status: ") + FLinks.NewsServer() + QStringLiteral(" ");
    ShowTab();
    btnNewsDownloadStartClick();
}

// Returns at once when the tab is already current, so a second click does not restart a job.
// DownloadCaption receives the old caption as its fallback for an unknown type.
void TDownloadTab::btnNewsDownloadClick()
{
    if (FHost.Shell()->Pages()->currentWidget() == FPage)
        return;
    FView.Caption = DownloadCaption(FLinks.NewsServer(), PivoraOptions.NewsDownloadType, FView.Caption);
    ShowTab();
    btnNewsDownloadStartClick();
}

// Runs in order: the placeholder check, then the download lists, then reading the account, then
// ending the old job, then starting the new one. If the setup question is cancelled, the server is
// still the placeholder, so the subscribe question below is asked.
void TDownloadTab::btnNewsDownloadStartClick()
{
    QString server = FLinks.NewsServer();
    FLinks.SetGroupsServer(server);
    if (FLinks.IsPlaceholderServer(server) &&
        plat::messageDlg(kSetupQuestion, plat::DialogType::Warning, plat::mbOKCancel) == plat::ModalResult::Ok) {
        if (!FLinks.ShowNewsPreferences(true)) {
            FLinks.ShowFirstPreferencesPage();
            HideTab();
            plat::showMessage(kNeedAccount);
            return;
        }
        // The account set up in the dialog is the one to download from.
        server = FLinks.NewsServer();
        FLinks.SetGroupsServer(server);
    }
    // The lists are loaded only when none are held yet, and are counted again after loading.
    if (FLinks.DownloadListCount() == 0)
        FLinks.LoadDownloadLists();
    if (FLinks.DownloadListCount() == 0 || server.isEmpty() || FLinks.IsPlaceholderServer(server)) {
        const QString question = QStringLiteral("You have not subscribed to any news groups for: ") + server +
                                 QStringLiteral(" would you like to subscribe now?");
        if (plat::messageDlg(question, plat::DialogType::Confirmation, plat::mbYesNo) == plat::ModalResult::Yes) {
            FLinks.ChooseGroupList();
        } else {
            FLinks.ShowFirstPreferencesPage();
            HideTab();
            plat::showMessage(kNeedGroups);
        }
        return;
    }
    // The account is read before anything changes: a port or channel count that is no number ends
    // the start with the conversion error and leaves the buttons as they were.
    const TNewsConf account = FLinks.CurrentAccount();
    // The groups are read, like the account, before the old job is stopped, so a failed read
    // leaves that job running.
    const QStringList groups = FLinks.DownloadGroups();

    // A job still there (running or not) ends first; its last reports arrive while it is waited for.
    StopDownload();

    // Start and Stop swap before the thread exists. The thumbnail disk cache is switched off for
    // the job; NT_DOWNLOADDONE restores it from the options.
    FView.StartEnabled = false;
    FView.StopEnabled = true;
    FView.ChangeServerEnabled = false;
    SetThumbCacheFromDisk(false, false);
    Flush();

    // The thread receives the main window's message handle, and its reports come back through
    // WMNewsThread. Each setting not taken from the account comes from PivoraOptions at this
    // moment.
    FDownloadThread.reset(new TNNTPThread(nullptr, FHost.MessageHandle(), account.Server, account.Port, account.Channels,
                                          false, groups, QString(), true, account.User, account.Password,
                                          PivoraOptions.NewsAttachmentsFolder, PivoraOptions.NewsPartsFolder,
                                          account.Overwrite, PivoraOptions.NewsDownloadType, FHost.KnownExtensions(),
                                          ClientFactory, account.Secure));
    // FHistory is null when OpenNewsHistory was not called or failed, and the thread then receives
    // null.
    FDownloadThread->SetHistory(FHistory.get());
    // The login is withheld only when the account's PlainLogin is PlainLoginRefused.
    FDownloadThread->SetLoginWithheld(account.PlainLogin == TNewsConf::PlainLoginRefused);
    FDownloadThread->Start();
}

// The status text is written before the thread is asked to stop. Unlike StopDownload, this keeps
// the thread object; the next Start or StopDownload resets it.
void TDownloadTab::btnNewsDownloadStopClick()
{
    FView.StopEnabled = false;
    FView.Status = QStringLiteral("Attempting to stop please wait...");
    Flush();
    if (FDownloadThread) {
        FDownloadThread->Aborted = true;
        FDownloadThread->Stop();
    }
}

// The button is disabled at once; the thread reads the flag itself. With no thread, only the
// button changes.
void TDownloadTab::btnSkipMultiPartClick()
{
    FView.SkipArticleEnabled = false;
    Flush();
    if (FDownloadThread)
        FDownloadThread->SkipArticle = true;
}

void TDownloadTab::btnSkipGroupClick()
{
    FView.SkipGroupEnabled = false;
    Flush();
    if (FDownloadThread)
        FDownloadThread->SkipGroup = true;
}

void TDownloadTab::btnNewsDownloadCloseClick()
{
    HideTab();
}

void TDownloadTab::btnNewsChangeServerClick()
{
    FLinks.ShowNewsPreferences(false);
}

void TDownloadTab::cbxNewsServerDownloadChange()
{
    FLinks.SelectNewsServer(cbxNewsServerDownload->currentText());
}

// Does nothing when there is no thread. Otherwise it sets the abort flag, calls Stop, then frees
// the thread.
void TDownloadTab::StopDownload()
{
    if (!FDownloadThread)
        return;
    FDownloadThread->Aborted = true;
    FDownloadThread->Stop();
    FDownloadThread.reset();
}

// The old store is always freed first, so a missing install folder or a constructor that throws
// leaves FHistory null.
void TDownloadTab::OpenNewsHistory()
{
    FHistory.reset();
    const QString install = ReadInstallPath();
    if (install.isEmpty()) {
        // Not installed: no folder of its own, so no store (rather than one below the current folder).
        WriteLog(QStringLiteral("1"), 2, QStringLiteral("History database unavailable: no installation folder"));
        return;
    }
    try {
        FHistory = std::make_unique<THistory>(QDir(install).filePath(QStringLiteral("news/history")));
    } catch (const std::exception& e) {
        // Without the store nothing is filtered out; the log says why.
        WriteLog(QStringLiteral("1"), 2, QStringLiteral("History database unavailable: ") + QString::fromUtf8(e.what()));
        return;
    }
    WriteLog(QStringLiteral("1"), 1, QStringLiteral("History database online"));
    FHistory->LogStats();
}

void TDownloadTab::FreeHistory()
{
    FHistory.reset();
}

// Copies the feeder's options, changes only the two disk flags and writes them back; without a
// feeder it does nothing.
void TDownloadTab::SetThumbCacheFromDisk(bool Load, bool Save)
{
    TThumbFeeder* feeder = FHost.ThumbFeeder();
    if (!feeder)
        return;
    TThumbnailOptions options = feeder->Options();
    options.LoadFromDisk = Load;
    options.SaveToDisk = Save;
    feeder->SetOptions(options);
}

// Always returns 0, and while the host is closing it ignores every report. When
// ApplyDownloadReport returns false, the view does not show the code and nothing is flushed. Any
// exception thrown while handling a report is swallowed.
intptr_t TDownloadTab::WMNewsThread(int Code, intptr_t WParam)
{
    if (FHost.Closing())
        return 0;
    try {
        if (isUploadCode(Code)) {
            if (FUploadReports)
                FUploadReports->UploadReport(Code, WParam);
            return 0;
        }
        const QString text = NtText(Code, WParam);
        const QString server = FLinks.NewsServer();
        if (!ApplyDownloadReport(FView, Code, text, WParam, server, PivoraOptions.NewsDownloadType, PivoraOptions.Version))
            return 0;
        switch (Code) {
        // The flush comes before the modal message, so the updated status is shown behind the
        // dialog.
        case NT_CONNECTFAILED:
            Flush();
            plat::showMessage(ConnectFailedText(server, text));
            return 0;
        case NT_DOWNLOADSTART:
            FLinks.SetDownloadControlsEnabled(false);
            Flush();
            return 0;
        // At the job's end it removes stale temp files, clears the preview and re-enables the
        // folder controls. It then restores the thumbnail disk options from PivoraOptions. A
        // non-empty text is the failure reason and is shown after the flush.
        case NT_DOWNLOADDONE:
            DeleteStaleTempFiles();
            Thumb->SetPicture(QImage());
            FLinks.SetDownloadControlsEnabled(true);
            SetThumbCacheFromDisk(PivoraOptions.ThumbLoadFromDisk, PivoraOptions.ThumbSaveToDisk);
            Flush();
            if (!text.isEmpty())
                plat::showMessage(text);   // why the job failed
            return 0;
        case NT_FILEWRITTEN:
            // AddSavedPicture receives ShowDownloadedFile as its callback, and the PathPanel that
            // callback sets reaches the status bar in the flush that follows.
            FileWritten(text);
            Flush();
            return 0;
        default:
            ScheduleFlush();
            return 0;
        }
    } catch (...) {
        // A report that cannot be shown (a picture that does not decode, ...) is passed over; the
        // job goes on.
    }
    return 0;
}

// When AddSavedPicture returns false, nothing else happens. Otherwise the panel shows the first
// selected row plus one, or 0 with no selection: row 4 selected of 10 rows gives "5 of 10 files".
void TDownloadTab::FileWritten(const QString& Path)
{
    TThumbList* list = FHost.lvThumbs();
    if (!AddSavedPicture(*list, FHost.KnownExtensions(), PivoraOptions.NewsAttachmentsFolder, Path,
                         [&] { ShowDownloadedFile(Path); }))
        return;
    const QList<int> selected = list->SelectedRows();
    FHost.SetStatusText(TStatusPanel::FilePosition, QStringLiteral("%1 of %2 files")
                                                        .arg(selected.isEmpty() ? 0 : selected.first() + 1)
                                                        .arg(list->Model()->rowCount()));
}

// The size falls back from the decoder's full size to the file header's size, then to the decoded
// image's size when decoding succeeded. The preview changes only while FView.Preview is set. The
// path panel goes through the view, but the file size and image size panels are written directly.
void TDownloadTab::ShowDownloadedFile(const QString& Path)
{
    TPictureRequest request;
    request.Path = Path;
    request.Target = kPreviewDecodeSize;
    request.Limits = ViewerDecodeLimits();
    const TPictureResult decoded = LoadPicture(request);
    const QImage& picture = decoded.Image;
    QSize size = decoded.FullSize;
    if (!size.isValid() || size.isEmpty())
        size = QImageReader(Path).size();
    if (!size.isValid() && decoded.Ok())
        size = picture.size();
    ShowDecodedPictureSize(FHost, decoded.TypeCode, Path, size);
    if (FView.Preview)
        Thumb->SetPicture(picture);
    const QFileInfo info(Path);
    if (info.isFile())
        FHost.SetStatusText(TStatusPanel::FileSize,
                            QStringLiteral("File size: ") + FormatThousands(info.size()) + QStringLiteral(" Bytes"));
    FView.PathPanel = Path;
    FHost.SetStatusText(TStatusPanel::ImageSize, QStringLiteral("Img size: ") +
                                                     (size.isValid() ? QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())
                                                                     : QString()));
}

// For example, if the last flush was 100 ms ago, the timer starts for the remaining 150 ms.
// Reports that arrive while it runs do not restart it. If the last flush was 300 ms ago, or there
// never was one, it flushes at once.
void TDownloadTab::ScheduleFlush()
{
    if (!FSinceFlush.isValid() || FSinceFlush.elapsed() >= kFlushIntervalMs) {
        Flush();
        return;
    }
    if (!FFlushTimer->isActive())
        FFlushTimer->start(int(kFlushIntervalMs - FSinceFlush.elapsed()));
}

// Stopping the timer and restarting the clock means a pending timer cannot write a second time
// right after a direct flush.
void TDownloadTab::Flush()
{
    FFlushTimer->stop();
    FSinceFlush.start();
    if (FView.Caption != FShownCaption) {
        GroupBox1->setTitle(FView.Caption);
        FShownCaption = FView.Caption;
    }
    setTextIfChanged(edtNewsStatus, FView.Status);
    setTextIfChanged(edtNewsGroup, FView.Group);
    setTextIfChanged(edtArticleName, FView.ArticleName);
    setTextIfChanged(edtArticleFrom, FView.ArticleFrom);
    setTextIfChanged(edtNewsFilename, FView.FileName);
    setBar(NewsProgress, FView.NewsMax, FView.NewsPos);
    setBar(OverallProgress, FView.OverallMax, FView.OverallPos);
    setCaptionIfChanged(lblWorkingBytes, FView.WorkingBytes);
    lblBytes->setVisible(FView.BytesShown);
    lblWorkingBytes->setVisible(FView.BytesShown);
    setCaptionIfChanged(lblTotalArticles, FView.TotalArticles);
    setCaptionIfChanged(lblQueued, FView.Queued);
    setCaptionIfChanged(lblSkipped, FView.Skipped);
    setCaptionIfChanged(lblNoAttachment, QString::number(FView.NoAttachment));
    setCaptionIfChanged(lblTotalattachments, FView.TotalAttachments);
    // A name with no action is skipped.
    const auto state = [this](const char* name, bool visible, bool enabled) {
        if (QAction* a = Action(QString::fromLatin1(name))) {
            a->setVisible(visible);
            a->setEnabled(enabled);
        }
    };
    state("btnNewsDownloadStart", true, FView.StartEnabled);
    state("btnNewsDownloadStop", true, FView.StopEnabled);
    state("btnSkipGroup", FView.SkipGroupShown, FView.SkipGroupEnabled);
    state("btnSkipMultiPart", FView.SkipArticleShown, FView.SkipArticleEnabled);
    // Only the enabled state changes; the item stays hidden as BuildControls made it.
    if (QAction* a = Action(QStringLiteral("btnNewsChangeServer")))
        a->setEnabled(FView.ChangeServerEnabled);
    // Panels and caption are written once each time they are given: the viewer writes them too.
    if (!FView.ArticlesPanel.isEmpty())
        FHost.SetStatusText(TStatusPanel::CacheSize, std::exchange(FView.ArticlesPanel, QString()));
    if (!FView.PathPanel.isEmpty())
        FHost.SetStatusText(TStatusPanel::FilePath, std::exchange(FView.PathPanel, QString()));
    if (!FView.WindowCaption.isEmpty())
        FHost.Window()->setWindowTitle(std::exchange(FView.WindowCaption, QString()));
}
