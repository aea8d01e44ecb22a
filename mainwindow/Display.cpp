// Showing one file of the thumbnail list (or of the search results) on the page its kind belongs to:
// media files get the Play buttons, PDF documents the Document page, Word and Excel documents the
// converted view on tabOLE, other files (when "Show all files" lists them) their own program, and
// pictures the viewer, scaled to fit or centred, with the window fitted around them in full view.
#include "mainwindow/Main.h"

#include "core/GraphicType.h"
#include "core/PictureService.h"
#include "core/PivoraOptions.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "core/VuxPicture.h"
#include "mainwindow/DecodeFile.h"
#include "mainwindow/DisplayFit.h"
#include "mainwindow/DisplayPages.h"
#include "mainwindow/PageStrip.h"
#include "mainwindow/ShellGeometry.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"
#include "platform/imaging/Picture.h"
#include "platform/shell/Launcher.h"
#include "platform/viewer/ImageView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include <sys/stat.h>

namespace {

// Window redrawing switched off while the window is moved and sized around a new picture, and on
// again (with one repaint of the whole window) when the display ends, also through an error.
class RedrawSuspension {
public:
    explicit RedrawSuspension(QWidget* window) : m_window(window) {}
    ~RedrawSuspension() { resume(); }
    RedrawSuspension(const RedrawSuspension&) = delete;
    RedrawSuspension& operator=(const RedrawSuspension&) = delete;

    void suspend()
    {
        if (m_suspended)
            return;
        m_window->setUpdatesEnabled(false);
        m_suspended = true;
    }
    void resume()
    {
        if (!m_suspended)
            return;
        m_suspended = false;
        m_window->setUpdatesEnabled(true);
        m_window->update();
    }

private:
    QWidget* m_window;
    bool m_suspended = false;
};

// "Show all files..." (the thumbnail bar's "Other..." menu) is checked.
bool showAllFilesChecked(const TfrmMain& main)
{
    const QAction* item = main.ThumbBar()->Action(QStringLiteral("mnuShowAllFiles"));
    return item && item->isChecked();
}

// Why a picture gave nothing to show, in a few words: the system's reason when the file could not be
// read, else what the reader found.
QString cannotShowReason(const TPictureResult& Result)
{
    if (!Result.Stamp.Valid())
        return Result.Error.isEmpty() ? QStringLiteral("cannot be read") : Result.Error;
    if (Result.Stamp.Size == 0)
        return QStringLiteral("empty file");
    // Contents no reader knows: whatever the reader the name chose said, it is no picture (any more).
    if (!Result.Recognised || Result.Error.isEmpty())
        return QStringLiteral("not a picture or damaged");
    return Result.Error;
}

// A window the display un-maximised gets its normal frame from the window manager later than the
// clamping below sees it (and no event tells of the frame alone): for a second the window is checked
// against the work area again, and clamped when it reaches beyond it.
class WorkAreaKeeper : public QObject {
public:
    explicit WorkAreaKeeper(TfrmMain* Window) : QObject(Window), FWindow(Window)
    {
        setObjectName(QStringLiteral("WorkAreaKeeper"));
        FTimer.setInterval(100);
        connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
    }
    void Start()
    {
        FChecks = 10;
        FTimer.start();
    }

private:
    void Check()
    {
        if (--FChecks <= 0 || FWindow->isMaximized() || FWindow->isFullScreen())
            FTimer.stop();
        if (!FWindow->isMaximized() && !FWindow->isFullScreen() && IsOutsideWorkArea(FWindow)) {
            FWindow->ClampNextGeometry();
            FWindow->setGeometry(FWindow->ClampedGeometry(FWindow->geometry()));
        }
    }

    TfrmMain* FWindow;
    QTimer FTimer;
    int FChecks = 0;
};

} // namespace

void TfrmMain::DisplayFile(const QString& Path)
{
    // Reload, the scale box and the preferences show the displayed file again: nothing is started for it.
    const bool again = !FDisplayedFile.isEmpty() && QDir::cleanPath(Path) == QDir::cleanPath(FDisplayedFile);
    FDisplayedFile = Path;
    plat::guarded([&] { DisplayItem(Path, false, again); });
}

void TfrmMain::DisplaySearchItem(const QString& Path)
{
    plat::guarded([&] { DisplayItem(Path, true, false); });
}

void TfrmMain::DisplayItem(const QString& Path, bool SearchItem, bool Again)
{
    // The picture whose decode is under way chosen again (the start shows the named file, then the
    // listed folder selects it): the answer on its way serves, rather than being dropped for a new
    // request that would wait for the same decode.
    if (Again && FPictures->Busy() && FPictures->Latest() != FPageTicket && FDecodingSearchItem == SearchItem
        && QDir::cleanPath(FDecodingPath) == QDir::cleanPath(Path))
        return;
    // Whatever is shown now, a picture still decoding for an earlier choice is not.
    FPictures->Cancel();
    SetDecodeBusy(false);
    const QFileInfo info(Path);
    const QString name = plat::displayFileName(info.fileName());
    setWindowTitle(SearchItem ? name + QStringLiteral("  Pivora Version ")
                              : name + QStringLiteral(" - ") + QStringLiteral("  Pivora Version ") + FVersion);
    if (SearchItem)
        FDisplayPages->btnPlayMe()->hide();
    FDisplayPages->SetTabShown(QStringLiteral("tabPDF"), false);
    FDisplayPages->SetTabShown(QStringLiteral("tabOLE"), false);

    const QString ext = FileExtension(Path);
    const QString lowerExt = ext.toLower();
    struct stat st {};
    const int64_t size = ::stat(plat::encodeFileName(Path).constData(), &st) == 0 ? int64_t(st.st_size) : 0;
    const QString sizeText = QStringLiteral("File size: ") + FormatThousands(size) + QStringLiteral(" Bytes");
    if (IsMediaExtension(ext)) {
        SetStatusText(TStatusPanel::FilePath, name + QStringLiteral("... Multimedia file: double click to play"));
        SetStatusText(TStatusPanel::FileSize, sizeText);
        FDisplayPages->ShowPlayButtons(true);
        return;
    }
    if (lowerExt == QLatin1String(".pdf")) {
        FDisplayPages->ShowPdf(Path);
        return;
    }
    if (lowerExt == QLatin1String(".doc") || lowerExt == QLatin1String(".xls")) {
        SetStatusText(TStatusPanel::FilePath, name);
        SetStatusText(TStatusPanel::FileSize, sizeText);
        FDisplayPages->ShowOfficeDocument(Path, !SearchItem);
        return;
    }
    if (showAllFilesChecked(*this) &&
        FindSortedString(FKnownExtensions, ext.toUpper(), 0, FKnownExtensions.count() - 1) < 0) {
        // A file the list shows only because all files are listed: its own program opens it, once per
        // choice of the file (never again on a reload); files that would run as programs are refused.
        if (FOpenAnyFile && !Again) {
            const int result = plat::openPath(info.absoluteFilePath());
            if (result <= 32) {
                QString text = QStringLiteral("%1 could not be opened.").arg(name);
                if (result == plat::kLaunchAccessDenied && plat::isRunnableFile(Path))
                    text = QStringLiteral("%1 was not opened: opening it would run it as a program.").arg(name);
                else
                    ShellExecuteErrorText(result, text);
                plat::showMessage(text);
            }
        }
        return;
    }

    // A picture: decoded on a worker of the picture service; the rest of its display follows when
    // the decode arrives (PictureDecoded). Until then the viewer keeps what it shows.
    FDisplayPages->ShowPlayButtons(false);
    HideAnimatedGifTabs();
    TPictureRequest request;
    request.Path = Path;
    request.Limits = ViewerDecodeLimits();
    if (!SearchItem)
        request.Preview = FittedBox();
    FDecodingPath = Path;
    FDecodingSearchItem = SearchItem;
    // The picture the start shows before its folder is listed, decoded while the windows were
    // made, is shown within the request (busy first: the answer restores the cursor), so that the
    // window's first paint has it. Any other answer comes after the chooser's own steps (the list
    // writes its panels after this call).
    SetDecodeBusy(true);
    FPictures->Request(request, !SearchItem && Path == FShownBeforeListing);
}

void TfrmMain::SetArguments(const QStringList& Arguments)
{
    FArguments = Arguments;
}

void TfrmMain::DecodeNamedPicture(TPictureService& Pictures, const QStringList& Arguments)
{
    // The picture named on the command line is what the start shows first: its decode runs beside
    // the making of the windows and the listing of its folder, which then find it done.
    const QString named = Arguments.size() > 1 ? Arguments[1] : QString();
    if (!named.isEmpty() && IsPictureFileExtension(FileExtension(named)) && QFileInfo(named).isFile())
        Pictures.DecodeAhead({QDir::cleanPath(QFileInfo(named).absoluteFilePath())});
}

QSize TfrmMain::FittedBox() const
{
    if (!PivoraOptions.Scale || FFullView)
        return {};
    return FDst->maximumViewportSize() * FDst->devicePixelRatio();
}

void TfrmMain::ShowPreview(const TPictureResult& Result)
{
    // Only where the picture itself will be fitted: the preview fills the same place, and the rest
    // of the display (the window, the pages, the panels) waits for the picture.
    if (DisplayScaleMode(PivoraOptions.Scale, Result.FullSize, FDst->maximumViewportSize()) != plat::ImageView::ScaleMode::Resize)
        return;
    // The zoom gauges follow the picture itself, not its preview.
    const QSignalBlocker quiet(FDst);
    FDst->setScaleMode(plat::ImageView::ScaleMode::Resize);
    FDst->setImage(Result.Image);
}

bool TfrmMain::PictureDecoding() const
{
    return FPictures->Busy();
}

void TfrmMain::SetDecodeBusy(bool Busy)
{
    if (Busy == FDecodeBusy)
        return;
    FDecodeBusy = Busy;
    if (Busy)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TfrmMain::PictureDecoded(uint64_t Ticket, const TPictureResult& Result)
{
    if (Ticket != FPictures->Latest())
        return;
    if (Result.Preview) {
        plat::guarded([&] { ShowPreview(Result); });
        return;
    }
    SetDecodeBusy(false);
    const QString path = FDecodingPath;
    const bool searchItem = FDecodingSearchItem;
    FShowingPage = Ticket == FPageTicket;
    if (FShowingPage && !Result.Ok()) {
        FShowingPage = false;
        plat::showMessage(QStringLiteral("Failed to load ") + path);
        return;
    }
    plat::guarded([&] { ShowDecodedPicture(path, searchItem, Result); });
    FShowingPage = false;
    // The list (or the search results) wrote the file panels when the file was chosen; the
    // picture's size is known now.
    SetStatusText(TStatusPanel::ImageSize, QStringLiteral("Img size: ") + FImageSizeText);
    if (!Result.Ok()) {
        // The emptied viewer alone would read as an empty picture: the status bar says why, without
        // a box at every step through a folder.
        const QString text = QStringLiteral("Cannot show %1: %2").arg(plat::displayFileName(QFileInfo(path).fileName()), cannotShowReason(Result));
        SetStatusText(TStatusPanel::FilePath, text);
        // The panel may be too narrow for the whole line at the window's size; the emptied viewer
        // has the room.
        FDst->setPlaceholderText(text);
        WriteLog(QStringLiteral("Display"), 2, text);
    } else if (Result.Partial) {
        // What could be read is shown; the rest would otherwise pass for the picture's own grey.
        const QString reason = Result.Error.isEmpty() ? QStringLiteral("damaged data") : Result.Error;
        const QString text = QStringLiteral("%1 is incomplete: %2").arg(plat::displayFileName(QFileInfo(path).fileName()), reason);
        SetStatusText(TStatusPanel::FilePath, text);
        WriteLog(QStringLiteral("Display"), 2, text);
    }
    if (searchItem)
        return;
    DecodeNeighboursAhead(path);
}

void TfrmMain::DecodeNeighboursAhead(const QString& Path)
{
    // The next and the previous pictures first, then the ones beyond them.
    TThumbModel* model = FThumbList->Model();
    const int row = model->FindThumbNode(Path);
    if (row < 0)
        return;
    QStringList ahead;
    for (int step = 1; step <= 2; ++step) {
        for (const int r : {row + step, row - step}) {
            if (r >= 0 && r < model->rowCount() && IsPictureFileExtension(model->Item(r).Entry.Extension))
                ahead << model->FullPath(r);
        }
    }
    // The cache follows the screen and the view: fitted pictures come ahead reduced to the view.
    const QSize fitted = FittedBox();
    if (const QScreen* shown = screen())
        FPictures->SetAheadBudget(ViewerAheadBudget(shown->size() * shown->devicePixelRatio(), fitted.isValid()));
    FPictures->DecodeAhead(ahead, fitted);
}

void TfrmMain::ShowDecodedPicture(const QString& Path, bool SearchItem, const TPictureResult& Result)
{
    RedrawSuspension redraw(this);
    TThumbModel* model = FThumbList->Model();
    const int row = SearchItem ? -1 : model->FindThumbNode(Path);
    const uint8_t code = Result.TypeCode ? Result.TypeCode : gtUnknown;

    // The pages of the picture's kind (a page chosen in the strip is one of the shown file's).
    const TDisplayHooks& hooks = FDisplayPages->Hooks;
    const bool tiffPages = !FShowingPage && Result.Format == plat::PictureFormat::Tiff && Result.PageCount > 1
                           && hooks.LoadTiffPages
                           && plat::pictureFormatForExtension(QFileInfo(Path).suffix()) == plat::PictureFormat::Tiff;
    // The file shown again (the start shows the named file, then the list chooses it): its pages stay.
    const bool pagesHeld = tiffPages && hooks.HoldsTiffPages && hooks.HoldsTiffPages(Path);
    if (!FShowingPage && !pagesHeld && hooks.ClearTiffPages)
        hooks.ClearTiffPages();
    if (tiffPages && !pagesHeld)
        hooks.LoadTiffPages(Path);
    if (code == gtGif) {
        // The animation pages open only where something plays them; otherwise the first frame
        // stays here on the display.
        if (FDisplayPages->Hooks.LoadAnimatedGif)
            FDisplayPages->Hooks.LoadAnimatedGif(Path);
        if (Result.PageCount >= 2 && FDisplayPages->Hooks.LoadAnimatedGif)
            ShowAnimatedGifTabs();
        else
            HideAnimatedGifTabs();
    } else if (code == gtIcon && FDisplayPages->Hooks.LoadIconList) {
        FDisplayPages->Hooks.LoadIconList(Path);
    }
    // A picture a reader recognises by its contents (and none of the type codes' own readers
    // takes) but cannot decode: its reason goes to the error box, the viewer keeps what it shows.
    if (!Result.Ok() && Result.Recognised && code == gtUnknown)
        throw EInvalidGraphic(QStringLiteral("%1: %2").arg(plat::displayFileName(QFileInfo(Path).fileName()), Result.Error).toStdString());

    // The picture in the viewer, upright by its EXIF orientation (rotation and zoom keep their own
    // state).
    const QImage& work = Result.Image;
    const QSize picture = work.size();
    if (row >= 0) {
        const TThumbItem& item = model->Item(row);
        model->SetPictureInfo(row, picture.width(), picture.height(), item.BitsPerPixel, code);
    }
    FImageSizeText = QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height());
    const QSize viewer = FDst->maximumViewportSize();
    if (DisplayScaleMode(PivoraOptions.Scale, picture, viewer) == plat::ImageView::ScaleMode::Resize) {
        FDst->setScaleMode(plat::ImageView::ScaleMode::Resize);
    } else {
        FDst->setCentered(true);
        FDst->setScaleMode(plat::ImageView::ScaleMode::Scale);
    }
    // The background stays the viewer's own: the preferences load and the viewer's colour item set it
    // there (and the record reads it back from the viewer).
    FDst->setImage(work);
    if (OnPictureShown)
        OnPictureShown(work);

    // The window around the picture.
    if (FUserSizedWindow && !SearchItem)
        return;
    const bool scaled = FDst->scaleMode() == plat::ImageView::ScaleMode::Scale;
    if ((!SearchItem || FShowingPage) && IsOutsideWorkArea(this) && (picture.width() > FDst->width() || picture.height() > FDst->height()))
        redraw.suspend();
    if (scaled) {
        if (FFullView)
            resize(FullViewClientSize(size(), picture, FDst->size()));
        else if (SearchItem && screen()) {
            const QSize grown = SearchItemClientSize(size(), picture, FDst->size(), screen()->geometry().size());
            // A maximised window that is sized is a normal one again, as the window manager would
            // make it; then the clamping below sees the frame it will have.
            if (grown != size() && (windowState() & Qt::WindowMaximized)) {
                setWindowState(windowState() & ~Qt::WindowMaximized);
                auto* keeper = dynamic_cast<WorkAreaKeeper*>(findChild<QObject*>(QStringLiteral("WorkAreaKeeper"), Qt::FindDirectChildrenOnly));
                (keeper ? keeper : new WorkAreaKeeper(this))->Start();
            }
            resize(grown);
        }
    }
    auto clamp = [&] {
        FClampToWorkArea = true;
        setGeometry(ClampedGeometry(geometry()));
        redraw.resume();
    };
    if (scaled && IsOutsideWorkArea(FDst))
        clamp();
    if (IsOutsideWorkArea(this))
        clamp();
}

void TfrmMain::TifMViewImageSelect(int Index)
{
    const QString path = FPageStrip->FileName();
    if (path.isEmpty() || Index < 0)
        return;
    FPictures->Cancel();
    TPictureRequest request;
    request.Path = path;
    request.Page = Index;
    request.Limits = ViewerDecodeLimits();
    FDecodingPath = path;
    FDecodingSearchItem = true;
    FPageTicket = FPictures->Request(request);
    SetDecodeBusy(true);
}
