// Showing one file of the thumbnail list (or of the search results) on the page its kind belongs to:
// media files get the Play buttons, PDF documents the Document page, Word and Excel documents the
// converted view on tabOLE, other files (when "Show all files" lists them) their own program, and
// pictures the viewer, scaled to fit or centred, with the window fitted around them in full view.
#include "mainwindow/Main.h"

#include "core/GraphicType.h"
#include "core/PivoraOptions.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/DecodeFile.h"
#include "mainwindow/DisplayFit.h"
#include "mainwindow/DisplayPages.h"
#include "mainwindow/ShellGeometry.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/Picture.h"
#include "platform/shell/Launcher.h"
#include "platform/viewer/ImageView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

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

// The picture-layer format the file's contents name, kept only when its extension names the same
// format (a TIFF or JPEG 2000 file goes to its own reader only under its own name).
plat::PictureFormat detectedType(const QString& Path)
{
    const plat::PictureFormat byName = plat::pictureFormatForExtension(QFileInfo(Path).suffix());
    if (byName != plat::PictureFormat::Tiff && byName != plat::PictureFormat::Jp2 && byName != plat::PictureFormat::J2k)
        return plat::PictureFormat::Unknown;   // the type code decides for every other format
    plat::DecodeOptions byContents;
    byContents.byExtension = false;
    const plat::PictureHeader header = plat::readPictureHeader(Path, byContents);
    return header.ok() && header.info.format == byName ? byName : plat::PictureFormat::Unknown;
}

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
    RedrawSuspension redraw(this);
    const QFileInfo info(Path);
    const QString name = info.fileName();
    setWindowTitle(SearchItem ? name + QStringLiteral("  Pivora Version ")
                              : name + QStringLiteral(" - ") + QStringLiteral("  Pivora Version ") + FVersion);
    if (SearchItem)
        FDisplayPages->btnPlayMe()->hide();
    FDisplayPages->SetTabShown(QStringLiteral("tabPDF"), false);
    FDisplayPages->SetTabShown(QStringLiteral("tabOLE"), false);

    const QString ext = FileExtension(Path);
    const QString lowerExt = ext.toLower();
    const QString sizeText = QStringLiteral("File size: ") + FormatThousands(info.size()) + QStringLiteral(" Bytes");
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

    // A picture.
    FDisplayPages->ShowPlayButtons(false);
    TThumbModel* model = FThumbList->Model();
    const int row = SearchItem ? -1 : model->FindThumbNode(Path);
    uint8_t code = row >= 0 ? model->Item(row).TypeCode : 0;
    if (code == 0) {
        code = GetGraphicType(Path);
        if (row >= 0) {
            const TThumbItem& item = model->Item(row);
            model->SetPictureInfo(row, item.PictureWidth, item.PictureHeight, item.BitsPerPixel, code);
        }
    }
    HideAnimatedGifTabs();

    QImage work;
    bool loaded = false;
    const TPictureSizeReport report = [this](const QSize& size) {
        SetStatusText(TStatusPanel::ImageSize, PictureSizeCaption(size));
        SetStatusText(TStatusPanel::Zoom, PictureZoomCaption(size));
    };
    switch (detectedType(Path)) {
    case plat::PictureFormat::Tiff: {
        int pages = 1;
        DecodePictureInto(work, Path, {}, &pages);
        if (pages > 1 && FDisplayPages->Hooks.LoadTiffPages)
            FDisplayPages->Hooks.LoadTiffPages(Path);
        loaded = true;
        break;
    }
    case plat::PictureFormat::Jp2:
    case plat::PictureFormat::J2k:
        DecodePictureInto(work, Path);
        loaded = true;
        break;
    default: break;
    }
    if (!loaded) {
        switch (code) {
        case gtUnknown:
            if (!DecodePictureInto(work, Path))
                DecodeFileToBitmap(work, Path, report);
            break;
        case 2:
        case 3:
        case gtBitmap:
        case gtJpegJfif:
        case gtJpegQuant:
        case gtJpegExif:
            DecodePictureInto(work, Path);
            break;
        case gtGif: {
            int frames = 0;
            DecodePictureInto(work, Path, {}, &frames);
            // The animation pages open only where something plays them; otherwise the first frame
            // stays here on the display.
            if (FDisplayPages->Hooks.LoadAnimatedGif)
                FDisplayPages->Hooks.LoadAnimatedGif(Path);
            if (frames >= 2 && FDisplayPages->Hooks.LoadAnimatedGif)
                ShowAnimatedGifTabs();
            else
                HideAnimatedGifTabs();
            break;
        }
        case gtIcon:
            if (FDisplayPages->Hooks.LoadIconList)
                FDisplayPages->Hooks.LoadIconList(Path);
            DecodePictureInto(work, Path);
            break;
        default: break;
        }
    }

    // The picture in the viewer, unturned (rotation and zoom keep their own state).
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

    // The window around the picture.
    if (FUserSizedWindow && !SearchItem)
        return;
    const bool scaled = FDst->scaleMode() == plat::ImageView::ScaleMode::Scale;
    if (!SearchItem && IsOutsideWorkArea(this) && (picture.width() > FDst->width() || picture.height() > FDst->height()))
        redraw.suspend();
    if (scaled) {
        if (FFullView)
            resize(FullViewClientSize(size(), picture, FDst->size()));
        else if (SearchItem && screen())
            resize(SearchItemClientSize(size(), picture, FDst->size(), screen()->geometry().size()));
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
