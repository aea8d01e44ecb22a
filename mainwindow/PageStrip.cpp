/*
 * Shows a horizontal strip of page thumbnails above the viewer for a multi-page picture, with a
 * thin progress bar along its bottom edge. The constructor installs the strip in TDisplayPages'
 * and TMainShell's hooks, so those parts load, clear, test and count pages through it.
 * LoadTiffPages decodes the pages on the global thread pool and posts batches back to the GUI
 * thread, where PagesMade appends them. Clear and the destructor raise a shared generation
 * counter: the worker stops when it sees the change, and PagesMade drops batches from an earlier
 * load. FPath and FStamp record which file the strip holds.
 */
#include "mainwindow/PageStrip.h"

#include "core/PictureService.h"
#include "core/widgets/G32_ProgressBar.h"
#include "mainwindow/DisplayPages.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/PictureFile.h"
#include "platform/viewer/ImageView.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QThreadPool>

#include <algorithm>

namespace {

// The largest file held in memory for the later pages: 64 << 20 = 67,108,864 bytes. Larger files
// are decoded from the path for each page.
constexpr int64_t kMaxHeldBytes = int64_t(64) << 20;

// A page thumbnail centred in its cell; the chosen page framed red, 2 pixels.
class PageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Fills the cell with the base colour and centres the pixmap in the cell inset by 2 pixels.
    // The red frame is inset by 1 pixel so the 2-pixel pen stays inside the cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->fillRect(option.rect, option.palette.base());
        const QPixmap pixmap = index.data(Qt::DecorationRole).value<QIcon>().pixmap(TPageStrip::kThumbSize);
        const QRect cell = option.rect.adjusted(2, 2, -2, -2);
        QRect place(QPoint(), pixmap.size());
        place.moveCenter(cell.center());
        painter->drawPixmap(place, pixmap);
        if (option.state & QStyle::State_Selected) {
            QPen pen(Qt::red, 2);
            pen.setJoinStyle(Qt::MiterJoin);
            painter->setPen(pen);
            painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }
    // kThumbSize plus 4 pixels on each side, the same size PagesMade gives each item.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(TPageStrip::kThumbSize + 8, TPageStrip::kThumbSize + 8);
    }
};

// The page's thumbnail, fitted into the 50 x 50 box.
QImage pageThumb(const QImage& page)
{
    // KeepAspectRatio fits the longer side into the box: a 200 x 100 page becomes 50 x 25.
    if (page.isNull())
        return {};
    return page.scaled(TPageStrip::kThumbSize, TPageStrip::kThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// FGeneration is shared so that the worker's copy stays valid after the strip is destroyed.
TPageStrip::TPageStrip(TfrmMain* Main)
    : QObject(Main), FMain(Main), FGeneration(std::make_shared<std::atomic<quint64>>(0))
{
    QWidget* viewerPanel = Main->Shell()->PageBody(QStringLiteral("tabDisplay"));
    FView = new QListWidget(viewerPanel);
    FView->setObjectName(QStringLiteral("TifMView"));
    FView->setViewMode(QListView::IconMode);
    FView->setFlow(QListView::LeftToRight);
    FView->setWrapping(false);
    FView->setMovement(QListView::Static);
    FView->setIconSize(QSize(kThumbSize, kThumbSize));
    FView->setUniformItemSizes(true);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setFixedHeight(kHeight);
    FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FView->setItemDelegate(new PageDelegate(FView));
    FView->hide();
    // The strip is put first in the display page's layout, above the viewer, but only when that
    // layout is a box layout.
    if (auto* box = qobject_cast<QBoxLayout*>(viewerPanel ? viewerPanel->layout() : nullptr))
        box->insertWidget(0, FView);
    // The bar is a child of the list; PlaceProgress lays it over the list's bottom 6 pixels.
    FProgress = new TG32_ProgressBar(FView);
    FProgress->setObjectName(QStringLiteral("TiffProgress"));
    FProgress->SetMin(0);
    FProgress->SetMax(100);
    FProgress->hide();
    // A page chosen by the user (click or keys) is shown; the strip's own choice of entry 0 is not.
    connect(FView, &QListWidget::currentRowChanged, this, [this](int Row) {
        // Row is -1 when the list empties, and nothing is shown then.
        if (Row >= 0 && !FView->signalsBlocked())
            plat::guarded([&] { FMain->TifMViewImageSelect(Row); });
    });

    Main->DisplayPages()->Hooks.LoadTiffPages = [this](const QString& Path) { LoadTiffPages(Path); };
    Main->DisplayPages()->Hooks.ClearTiffPages = [this] { Clear(); };
    // True only when the strip was loaded for this same path and the stamp taken at load is valid
    // and still matches the file, so a rewritten file counts as not held.
    Main->DisplayPages()->Hooks.HoldsTiffPages = [this](const QString& Path) {
        return !FPath.isEmpty() && FPath == Path && FStamp.Valid() && FStamp == FileStampOf(Path);
    };
    Main->Shell()->Hooks.MultiPageCount = [this] { return Count(); };
}

// A worker still running stops at its next page check, and its queued deliveries find self null.
TPageStrip::~TPageStrip()
{
    ++*FGeneration;
}

int TPageStrip::Count() const
{
    return FView->count();
}

// The generation is raised first, so every batch of the previous load fails PagesMade's check. The
// blocker keeps the clearing from reporting a row change.
void TPageStrip::Clear()
{
    ++*FGeneration;
    FLoading = false;
    FPath.clear();
    const QSignalBlocker quiet(FView);
    FView->clear();
    FView->hide();
    FProgress->hide();
}

void TPageStrip::PlaceProgress()
{
    FProgress->setGeometry(0, FView->height() - 6, FView->width(), 6);
    FProgress->raise();
}

// Keeps Percent within the bar's 0 to 100 range.
void TPageStrip::TifMIOProgress(int Percent)
{
    FProgress->SetPosition(std::clamp(Percent, 0, 100));
}

// Clear runs before the new path and stamp are set, so the generation read below belongs to this
// load alone.
void TPageStrip::LoadTiffPages(const QString& Path)
{
    Clear();
    FPath = Path;
    FStamp = FileStampOf(Path);
    FLoading = true;
    FView->show();
    PlaceProgress();
    TifMIOProgress(0);
    FProgress->show();
    // The worker captures the generation value and the shared counter, which tells it a newer load
    // has begun, and a QPointer, which lets deliveries skip a strip that is gone.
    const quint64 generation = *FGeneration;
    auto latest = FGeneration;
    QPointer<TPageStrip> self(this);
    QThreadPool::globalInstance()->start([self, latest, generation, Path] {
        auto deliver = [&](const QList<QImage>& thumbs, int percent, bool last, const QString& error) {
            // Results are queued to qApp's thread, and the strip is looked up through self only
            // when the result is delivered.
            QMetaObject::invokeMethod(qApp, [self, generation, thumbs, percent, last, error] {
                if (self)
                    self->PagesMade(generation, thumbs, percent, last, error);
            }, Qt::QueuedConnection);
        };
        TPictureRequest request;
        request.Path = Path;
        request.Target = QSize(kThumbSize, kThumbSize);
        request.Limits = ViewerDecodeLimits();
        // Decodes page 0 at thumbnail size; its PageCount gives the number of pages.
        const TPictureResult first = LoadPicture(request);
        // The pages after the first come from the file's bytes read once (a file of many pages
        // would otherwise be read again for each), unless it is too large to hold.
        if (first.Ok() && first.PageCount > 1) {
            plat::RegularFile source(Path);
            // If the whole file is read, the path is cleared, so later LoadPicture calls decode
            // from request.Bytes, with Path as NameHint. Otherwise they reopen the file by path.
            if (source.isOpen() && source.size() <= kMaxHeldBytes && source.readAll(request.Bytes, kMaxHeldBytes)) {
                request.Path.clear();
                request.NameHint = Path;
            }
        }
        // A PageCount of 0 counts as one page.
        const int pages = std::max(first.PageCount, 1);
        // A failed first page ends the load at 100 percent with an error, which PagesMade reports
        // by naming the file.
        if (!first.Ok()) {
            deliver({}, 100, true, first.Error.isEmpty() ? QStringLiteral("no picture") : first.Error);
            return;
        }
        // Progress after page 0 is 100 / pages, so 40 pages give 2 percent. This delivery is the
        // last only for a one-page file.
        deliver({pageThumb(first.Image)}, 100 / pages, pages == 1, QString());
        QList<QImage> batch;
        QString error;
        for (int page = 1; page < pages; ++page) {
            // Clear or a newer load has raised the counter, so the worker stops without
            // delivering.
            if (latest->load() != generation)
                return;
            request.Page = page;
            const TPictureResult result = LoadPicture(request);
            if (!result.Ok()) {
                error = result.Error.isEmpty() ? QStringLiteral("no picture") : result.Error;
                break;
            }
            batch << pageThumb(result.Image);
            // A handful of pages at a time: the strip fills as it goes, without one message per page.
            if (batch.size() >= 8 || page + 1 == pages) {
                deliver(batch, (page + 1) * 100 / pages, page + 1 == pages, QString());
                batch.clear();
            }
        }
        // When a page fails, the thumbnails gathered since the last batch go out with the error as
        // the last message, and the pages already delivered stay in the strip.
        if (!error.isEmpty())
            deliver(batch, 100, true, error);
    });
}

void TPageStrip::PagesMade(quint64 Generation, const QList<QImage>& Thumbs, int Percent, bool Last, const QString& Error)
{
    // Drops batches from an older generation and any that arrive after the load has finished.
    if (Generation != *FGeneration || !FLoading)
        return;
    for (const QImage& thumb : Thumbs) {
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QString(), FView);
        item->setSizeHint(QSize(kThumbSize + 8, kThumbSize + 8));
        // The first entry becomes current under a blocker, so choosing it does not ask the viewer
        // for the page it already shows.
        if (FView->count() == 1) {
            // Entry 0 is the chosen page; the viewer already shows it.
            const QSignalBlocker quiet(FView);
            FView->setCurrentRow(0);
        }
    }
    TifMIOProgress(Percent);
    // Only the last message ends the load. It hides the bar, and a failure names the file in a
    // message.
    if (!Last)
        return;
    FLoading = false;
    TifMIOProgress(100);
    FProgress->hide();
    if (!Error.isEmpty())
        plat::showMessage(QStringLiteral("Failed to load ") + FPath);
}
