#include "mainwindow/ThumbList.h"

#include "core/widgets/ImageListEx.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/StatusPanels.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Follows a change of the folder this long after the first notice, so that a burst of new files
// (a copy, a download) gives one listing instead of one per file.
constexpr int kWatchDelayMs = 250;

constexpr int kMinimumSide = 100;
// How soon the rows in view are reported after a scroll, a resize or new rows.
constexpr int kVisibleRowsDelayMs = 40;
// Room for the usual file name in the detail table (the user may widen the column).
constexpr int kNameColumnWidth = 200;

bool isWithin(const QWidget* W, const char* Name)
{
    for (; W; W = W->parentWidget())
        if (W->objectName() == QLatin1String(Name))
            return true;
    return false;
}

// The key window's preview (TThumbList::SetKeyWindow): every key and wheel event of that window
// meets the list's rules before the control it is for, and the focus leaving the list for another
// of its controls is followed.
class TKeyPreview final : public QObject {
public:
    explicit TKeyPreview(TThumbList* List) : QObject(List), FList(List) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        try {
            return Preview(watched, event) || QObject::eventFilter(watched, event);
        } catch (...) {
            // An event handler never lets an exception into the event loop.
            return false;
        }
    }

private:
    bool Preview(QObject* watched, QEvent* event)
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::Wheel && type != QEvent::FocusOut)
            return false;
        // (The window system's events reach the widgets' QWindow first: only widgets count.)
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || QApplication::activePopupWidget())
            return false;
        if (type == QEvent::KeyPress) {
            // Once, where the key is delivered first (the focused control, else the window); it then
            // climbs to the parents, which see it again.
            QWidget* focus = QApplication::focusWidget();
            if ((focus ? w != focus : !w->isWindow()) || !FList->InKeyWindow(w))
                return false;
            return FList->FormKeyDown(static_cast<QKeyEvent*>(event));
        }
        if (type == QEvent::Wheel) {
            // Wherever the pointer is over the window. Handled here, it goes no further; else it
            // climbs to the parents, and those see the same answer.
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            return dy != 0 && FList->InKeyWindow(w) && FList->FormMouseWheel(dy < 0);
        }
        // The focus has moved already: the control it went to is the focused one now. A window
        // taking the focus (a dialog, another program) leaves no control of this one focused.
        QWidget* now = QApplication::focusWidget();
        if ((w == FList || FList->isAncestorOf(w)) && now && now != FList && !FList->isAncestorOf(now)
            && FList->InKeyWindow(now))
            FList->lvThumbsExit(now);
        return false;
    }

    TThumbList* FList;
};

} // namespace

TThumbList::TThumbList(TTBXStatusBarVUX* StatusBar, QFont& Canvas, TImageListEx* Icons, QWidget* parent)
    : QWidget(parent)
    , FStatusBar(StatusBar)
    , FCanvas(Canvas)
    , FIcons(Icons)
{
    setObjectName(QStringLiteral("lvThumbs"));
    setMinimumSize(kMinimumSide, kMinimumSide);
    FModel = new TThumbModel(this);
    // The file types' icons, one look-up per type, from the window's image list (or one of our own).
    TImageListEx* icons = FIcons ? FIcons : new TImageListEx(this);
    FModel->SetFileIcons([icons](const QString& Name) {
        QIcon icon;
        for (const bool large : {false, true})
            if (const QPixmap p = icons->Image(icons->IconIndexOfName(Name, large)); !p.isNull())
                icon.addPixmap(p);
        return icon;
    });

    FIconView = new QListView(this);
    FIconView->setObjectName(QStringLiteral("lvThumbsIcons"));
    FIconView->setUniformItemSizes(true);
    FIconView->setLayoutMode(QListView::Batched);
    FIconView->setBatchSize(256);
    FIconDelegate = new TThumbDelegate(FIconView);
    FIconView->setItemDelegate(FIconDelegate);

    FDetailView = new QTreeView(this);
    FDetailView->setObjectName(QStringLiteral("lvThumbsDetails"));
    FDetailView->setRootIsDecorated(false);
    FDetailView->setUniformRowHeights(true);
    FDetailView->setItemsExpandable(false);
    FDetailDelegate = new TThumbDelegate(FDetailView);
    FDetailDelegate->SetThumbnails(false);
    FDetailView->setItemDelegate(FDetailDelegate);
    FDetailView->header()->setSortIndicatorShown(true);
    FDetailView->header()->setSortIndicator(TThumbModel::colType, Qt::AscendingOrder);
    FDetailView->header()->setVisible(true);

    // (Before the views' selection models, which move the selection on the same signal.)
    // A file added to the list (a download's, a copy's) moves the selection along with the rows:
    // the file shown stays shown, and the page the user is on stays current.
    connect(FModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { FInserting = true; });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] {
        FInserting = false;
        const QList<int> rows = SelectedRows();
        if (rows.size() == 1 && FModel->FullPath(rows.first()) == FSelectedPath)
            FDisplayedIndex = rows.first();
    });
    FIconView->setModel(FModel);
    FDetailView->setModel(FModel);
    // A header click sorts (the model keeps the order for every style); the glyph follows.
    FDetailView->setSortingEnabled(true);
    FDetailView->setColumnWidth(TThumbModel::colName, kNameColumnWidth);
    QItemSelectionModel* oldSelection = FIconView->selectionModel();
    FIconView->setSelectionModel(FDetailView->selectionModel());
    delete oldSelection;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(FIconView), static_cast<QAbstractItemView*>(FDetailView)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Only F2 (and Rename) edits a name: a click selects, a double click is the full view's.
        v->setEditTriggers(QAbstractItemView::EditKeyPressed);
        v->setDragEnabled(true);
        v->setDragDropMode(QAbstractItemView::DragOnly);
        v->setDefaultDropAction(Qt::CopyAction);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& pos) { emit ContextMenuRequested(v->viewport()->mapToGlobal(pos)); });
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        connect(v->verticalScrollBar(), &QScrollBar::valueChanged, this, &TThumbList::EmitVisibleRows);
        connect(v->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TThumbList::EmitVisibleRows);
    }

    FStack = new QStackedWidget(this);
    FStack->addWidget(FIconView);
    FStack->addWidget(FDetailView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FStack);

    connect(FDetailView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { lvThumbsChange(FDetailView->selectionModel()->currentIndex()); });
    connect(FModel, &TThumbModel::Renamed, this, &TThumbList::FileRenamed);
    // The box comes once the edit has closed.
    connect(FModel, &TThumbModel::RenameFailed, this, &TThumbList::RenameFailed, Qt::QueuedConnection);
    connect(FModel, &TThumbModel::Updated, this, &TThumbList::lvThumbsUpdating);
    connect(FModel, &TThumbModel::Updated, this, &TThumbList::EmitVisibleRows);
    connect(FModel, &TThumbModel::Updated, this, [this] {
        // (Sorted by another column, the first is known only once the folder is listed whole.)
        if (FListingFolder && !FFirstItemSeen && FModel->rowCount() > 0 && FModel->InListOrder()) {
            FFirstItemSeen = true;
            emit FirstItemListed();
        }
    });
    connect(FModel, &TThumbModel::FillFinished, this, [this] {
        if (FListingFolder) {
            FListingFolder = false;
            emit FolderListed(FModel->rowCount());
        }
        if (FRefreshPending) {
            FRefreshPending = false;
            FWatchDelay.start();
        }
    });

    FVisibleDelay.setSingleShot(true);
    FVisibleDelay.setInterval(kVisibleRowsDelayMs);
    connect(&FVisibleDelay, &QTimer::timeout, this, &TThumbList::EmitVisibleRowsNow);
    FWatchDelay.setSingleShot(true);
    FWatchDelay.setInterval(kWatchDelayMs);
    connect(&FWatchDelay, &QTimer::timeout, this, [this] {
        // A listing still running would miss the latest change: list again once it is done.
        if (FModel->Filling())
            FRefreshPending = true;
        else
            FModel->Refresh();
    });
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, &TThumbList::FolderChanged);

    BuildThumbColumns({});
    SetViewStyle(vsThumbnails);
}

QAbstractItemView* TThumbList::ActiveView() const
{
    return FViewStyle == vsReport ? static_cast<QAbstractItemView*>(FDetailView) : FIconView;
}

void TThumbList::SetFolder(const QString& Folder)
{
    if (!FWatcher.directories().isEmpty())
        FWatcher.removePaths(FWatcher.directories());
    FWatchDelay.stop();
    FRefreshPending = false;
    FSelectedPath.clear();
    FDisplayedIndex = -1;
    FListingFolder = true;
    FFirstItemSeen = false;
    FModel->SetFolder(Folder);
    if (FNotify && !Folder.isEmpty())
        FWatcher.addPath(FModel->Folder());
}

void TThumbList::SetChangeNotify(bool On)
{
    FNotify = On;
    if (!On) {
        FWatchDelay.stop();
        if (!FWatcher.directories().isEmpty())
            FWatcher.removePaths(FWatcher.directories());
    } else if (!FModel->Folder().isEmpty() && FWatcher.directories().isEmpty()) {
        FWatcher.addPath(FModel->Folder());
        FolderChanged();   // catch up with what changed while it was off
    }
}

void TThumbList::FolderChanged()
{
    if (FNotify && !FWatchDelay.isActive())
        FWatchDelay.start();
}

void TThumbList::SetViewStyle(int FileListType)
{
    if (FileListType < 0)
        return;
    FViewStyle = FileListType == 1 ? vsIcon : FileListType;
    if (FViewStyle == vsReport) {
        FStack->setCurrentWidget(FDetailView);
    } else {
        FStack->setCurrentWidget(FIconView);
        FIconView->setMovement(QListView::Static);
        FIconView->setResizeMode(QListView::Adjust);
        FIconView->setWrapping(true);
        // Cells of one size in the icon styles (the grid sets it); in the list style each name takes
        // the width it needs.
        FIconView->setUniformItemSizes(FViewStyle != vsList);
        if (FViewStyle == vsList) {
            FIconView->setViewMode(QListView::ListMode);
            FIconView->setFlow(QListView::TopToBottom);
            FIconView->setIconSize(QSize(16, 16));
            FIconView->setGridSize(QSize());
        } else if (FViewStyle == vsIcon) {
            FIconView->setViewMode(QListView::IconMode);
            FIconView->setFlow(QListView::LeftToRight);   // (the list style's flow would stay)
            FIconView->setIconSize(QSize(32, 32));
            FIconView->setGridSize(QSize(96, 72));
        } else {
            FIconView->setViewMode(QListView::IconMode);
            FIconView->setFlow(QListView::LeftToRight);
            FIconView->setIconSize(FThumbSize);
            FIconView->setGridSize(TThumbDelegate::CellSize(FIconDelegate->Look(), FIconView->font()) + QSize(4, 4));
        }
        FIconView->setMovement(QListView::Static);
        // (A static list switches its dragging off: files still drag out to other programs.)
        FIconView->setDragEnabled(true);
    }
    FIconDelegate->SetThumbnails(FViewStyle == vsThumbnails);
    // At least 100 by 100, and one row of whole cells always fits.
    const int row = FViewStyle == vsThumbnails ? FIconView->gridSize().height() + 2 * FIconView->frameWidth() : 0;
    setMinimumHeight(std::max(kMinimumSide, row));
    // Thumbnails sit on the button face, the other styles on the window colour.
    QPalette p = ActiveView()->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(FViewStyle == vsThumbnails ? QPalette::Button : QPalette::Base));
    ActiveView()->setPalette(p);
    EmitVisibleRows();
}

void TThumbList::SetThumbnailSize(int Width, int Height)
{
    FThumbSize = QSize(std::max(Width, 1), std::max(Height, 1));
    TThumbLook look = FIconDelegate->Look();
    look.Thumb = FThumbSize;
    FIconDelegate->SetLook(look);
    if (FViewStyle == vsThumbnails)
        SetViewStyle(vsThumbnails);
}

TThumbLook TThumbList::Look() const
{
    return FIconDelegate->Look();
}

TThumbDelegate* TThumbList::ActiveDelegate() const
{
    return FViewStyle == vsReport ? FDetailDelegate : FIconDelegate;
}

void TThumbList::SetLook(const TThumbLook& Look)
{
    TThumbLook look = Look;
    look.Thumb = FThumbSize;
    if (look == FIconDelegate->Look())
        return;
    FIconDelegate->SetLook(look);
    FDetailDelegate->SetLook(look);
    // Hot tracking needs the views to follow the mouse.
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(FIconView), static_cast<QAbstractItemView*>(FDetailView)}) {
        v->viewport()->setAttribute(Qt::WA_Hover, look.HotTrack);
        v->viewport()->setMouseTracking(look.HotTrack);
    }
    SetViewStyle(FViewStyle);   // the cells may have another size
    FIconView->viewport()->update();
    FDetailView->viewport()->update();
}

void TThumbList::SetHintAnimation(int Animation)
{
    // The effects take only while the desktop's effects as a whole are on.
    if (Animation == 1 || Animation == 2)
        QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, Animation == 1 || Animation == 2);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, Animation == 1);
}

void TThumbList::BuildThumbColumns(const TThumbColumns& c)
{
    const bool shown[TThumbModel::ColumnCount] = {true, c.Size, c.FileType, c.ModifyDate, c.AccessDate, c.CreateDate,
                                                  c.Attributes, c.Path, c.DosName, true};
    for (int i = 0; i < TThumbModel::ColumnCount; ++i)
        FDetailView->setColumnHidden(i, !shown[i]);
    if (c.Size)
        FDetailView->setColumnWidth(TThumbModel::colSize, 75);
    FDetailView->setColumnWidth(TThumbModel::colProperties, 125);
}

std::pair<int, int> TThumbList::VisibleRows() const
{
    const int n = FModel->rowCount();
    QAbstractItemView* v = ActiveView();
    if (n == 0 || !v->isVisible())
        return {-1, -1};
    const QRect port = v->viewport()->rect();
    // The list style runs in columns and scrolls sideways; the others scroll down.
    const bool sideways = FViewStyle == vsList;
    const auto before = [&](int row) {
        const QRect r = v->visualRect(FModel->index(row, 0));
        return sideways ? r.right() < port.left() : r.bottom() < port.top();
    };
    const auto after = [&](int row) {
        const QRect r = v->visualRect(FModel->index(row, 0));
        return sideways ? r.left() > port.right() : r.top() > port.bottom();
    };
    int lo = 0, hi = n;   // first row not before the view
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        before(mid) ? lo = mid + 1 : hi = mid;
    }
    const int first = lo;
    hi = n;   // first row after the view
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        after(mid) ? hi = mid : lo = mid + 1;
    }
    if (first >= n || lo - 1 < first)
        return {-1, -1};
    return {first, lo - 1};
}

void TThumbList::EmitVisibleRows()
{
    // Finding the rows in view lays out every item the view has not placed yet; while a big folder
    // comes in, that is done once in a while, not for each slice of rows.
    if (!FVisibleDelay.isActive())
        FVisibleDelay.start();
}

void TThumbList::EmitVisibleRowsNow()
{
    const auto [first, last] = VisibleRows();
    emit VisibleRowsChanged(first, last);
}

QList<int> TThumbList::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : FDetailView->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TThumbList::SelectAll()
{
    if (FModel->rowCount() > 0)
        FDetailView->selectAll();
}

void TThumbList::DeSelectAll()
{
    if (FModel->rowCount() > 0)
        FDetailView->selectionModel()->clearSelection();
}

void TThumbList::SelectOnly(int Row, bool Centre)
{
    if (Row < 0 || Row >= FModel->rowCount())
        return;
    const QModelIndex index = FModel->index(Row, 0);
    FDetailView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ActiveView()->scrollTo(index, Centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

int TThumbList::FocusedRow() const
{
    const QModelIndex current = FDetailView->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TThumbList::StepNext(bool Wrap, bool Centre)
{
    const int n = FModel->rowCount();
    if (n == 0)
        return;
    const int row = FocusedRow();
    int next = row + 1;
    if (next >= n)
        next = Wrap ? 0 : n - 1;
    SelectOnly(next, Centre);
}

void TThumbList::StepPrevious(bool Centre)
{
    if (FModel->rowCount() == 0)
        return;
    SelectOnly(std::max(FocusedRow() - 1, 0), Centre);
}

bool TThumbList::ListHasFocus() const
{
    const QWidget* f = QApplication::focusWidget();
    return f && (f == FIconView || f == FDetailView || isAncestorOf(f));
}

bool TThumbList::FormKeyDown(QKeyEvent* Event)
{
    const bool slideShow = SlideShowRunning && SlideShowRunning();
    const bool hidden = FullView && FullView();
    const bool scaleFocus = ScaleBoxHasFocus && ScaleBoxHasFocus();
    const int key = Event->key();
    if (key == Qt::Key_Escape) {
        if (StopCapture)
            StopCapture();
        return false;
    }
    if (key == Qt::Key_Space && hidden) {
        // A blank typed into a text box (the address box, say) is the box's; the scale box's Space
        // steps as any other control's does.
        const QWidget* focus = QApplication::focusWidget();
        const auto* combo = qobject_cast<const QComboBox*>(focus);
        if (!scaleFocus && (qobject_cast<const QLineEdit*>(focus) || (combo && combo->isEditable())))
            return false;
        if (!slideShow)
            StepNext(true);
        return true;
    }
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const bool up = key == Qt::Key_Up;
    if (ListHasFocus() && FViewStyle == vsThumbnails) {
        if (!slideShow)
            up ? StepPrevious() : StepNext(false);
        return true;
    }
    if (hidden) {
        if (slideShow)
            return true;
        up ? StepPrevious() : StepNext(false);
        return scaleFocus;
    }
    return false;
}

bool TThumbList::FormMouseWheel(bool Down)
{
    const bool hidden = FullView && FullView();
    if (!(ListHasFocus() || hidden) || (SlideShowRunning && SlideShowRunning()) || FocusedRow() < 0)
        return false;
    Down ? StepNext(false, true) : StepPrevious(true);
    return true;
}

void TThumbList::SetKeyWindow(QWidget* Window)
{
    FKeyWindow = Window;
    if (Window && !FKeyPreview)
        FKeyPreview = new TKeyPreview(this);
}

bool TThumbList::InKeyWindow(const QWidget* W) const
{
    if (!FKeyWindow)
        return false;
    // Up through the parents to the window: a floating bar of it still belongs to it, a dialog or
    // another top-level window it owns does not.
    for (; W; W = W->parentWidget()) {
        if (W == FKeyWindow)
            return true;
        if (W->isWindow() && !qobject_cast<const QDockWidget*>(W) && !qobject_cast<const QToolBar*>(W))
            return false;
    }
    return false;
}

void TThumbList::lvThumbsExit(QWidget* Now)
{
    // A hidden list (the full view took its place) is left however the focus moves; the full view
    // has the commands on.
    if (!isVisible() || (FullView && FullView()))
        return;
    // The scale and filter boxes work on the shown picture, and so does the viewer itself (it takes
    // the focus when the picture is clicked).
    if (isWithin(Now, "ScaleCombo") || isWithin(Now, "cbFilter") || isWithin(Now, "Dst"))
        return;
    if (EnableImageCommands)
        EnableImageCommands(false);
}

bool TThumbList::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // With a key window its preview sees the keys and the wheel first (TKeyPreview).
        if (event->type() == QEvent::KeyPress && (watched == FIconView || watched == FDetailView)) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Deleting is the window's command, not the list's own.
            if (key->key() == Qt::Key_Delete)
                return true;
            if (!FKeyWindow)
                return FormKeyDown(key);
        }
        if (!FKeyWindow && event->type() == QEvent::Wheel
            && (watched == FIconView->viewport() || watched == FDetailView->viewport())) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (dy != 0)
                return FormMouseWheel(dy < 0);
        }
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            QTimer::singleShot(0, this, &TThumbList::EmitVisibleRows);
        if (event->type() == QEvent::FocusIn && (watched == FIconView || watched == FDetailView) && EnableImageCommands)
            EnableImageCommands(FModel->rowCount() > 0);
    } catch (...) {
        // An event handler never lets an exception into the event loop.
    }
    return QWidget::eventFilter(watched, event);
}

void TThumbList::lvThumbsChange(const QModelIndex&)
{
    if (FDeleting || FInserting)
        return;
    FClampToWorkArea = true;
    const QList<int> rows = SelectedRows();
    const int selected = int(rows.size());
    SetStatusText(*FStatusBar, FCanvas, TStatusPanel::Selection, QString::number(selected) + QStringLiteral(" files selected"));
    // Several files selected: the one shown stays (it is one of them).
    if (selected > 1)
        return;
    if (selected == 0 || rows.first() >= FModel->rowCount()) {
        const bool wasShown = !FSelectedPath.isEmpty();
        FSelectedPath.clear();
        FDisplayedIndex = -1;
        if (wasShown && ClearViewer)
            ClearViewer();
        WriteFilePanels(-1);
        return;
    }
    const int row = rows.first();
    FSelectedPath = FModel->FullPath(row);
    FDisplayedIndex = row;
    if (ClearViewer)
        ClearViewer();
    if (DisplayFile)
        DisplayFile(FSelectedPath);
    WriteFilePanels(row);
    // A file that has gone since it was listed: list the folder again soon.
    if (!FModel->FileStat(row).Valid && FNotify)
        FolderChanged();
}

void TThumbList::WriteFilePanels(int Row)
{
    const bool file = Row >= 0 && Row < FModel->rowCount();
    SetStatusText(*FStatusBar, FCanvas, TStatusPanel::FilePosition, QStringLiteral("%1 of %2 files").arg(file ? Row + 1 : 0).arg(FModel->rowCount()));
    if (!file) {
        SetStatusText(*FStatusBar, FCanvas, TStatusPanel::ImageSize, QStringLiteral("Img size: 0x0"));
        SetStatusText(*FStatusBar, FCanvas, TStatusPanel::FileSize, QStringLiteral("File Size: 0 bytes"));
        StatusPanel(*FStatusBar, TStatusPanel::FilePath)->SetIcon(QIcon());
        SetStatusText(*FStatusBar, FCanvas, TStatusPanel::FilePath, QString());
        return;
    }
    const QString path = FModel->FullPath(Row);
    SetStatusText(*FStatusBar, FCanvas, TStatusPanel::ImageSize, QStringLiteral("Img size: ") + (ImageSizeText ? ImageSizeText() : QString()));
    if (FIcons) {
        const int icon = FIcons->IconIndexOf(path);
        StatusPanel(*FStatusBar, TStatusPanel::FilePath)->SetIcon(icon >= 0 ? QIcon(FIcons->Image(icon)) : QIcon());
    }
    SetStatusText(*FStatusBar, FCanvas, TStatusPanel::FilePath, plat::displayFileName(path));
    const TThumbFileStat& st = FModel->FreshFileStat(Row);
    SetStatusText(*FStatusBar, FCanvas, TStatusPanel::FileSize, QStringLiteral("File size: ") + FormatThousands(st.Size) + QStringLiteral(" Bytes"));
}

void TThumbList::lvThumbsUpdating()
{
    const int previous = FDisplayedIndex;
    FDisplayedIndex = FSelectedPath.isEmpty() ? -1 : FModel->FindThumbNode(FSelectedPath);
    if (previous >= 0 && FDisplayedIndex < 0 && !FSelectedPath.isEmpty()) {
        // The shown file has gone from the folder: the viewer and the panels no longer show it.
        FSelectedPath.clear();
        if (ClearViewer)
            ClearViewer();
        WriteFilePanels(-1);
        return;
    }
    SetStatusText(*FStatusBar, FCanvas, TStatusPanel::FilePosition, QStringLiteral("%1 of %2 files").arg(FDisplayedIndex + 1).arg(FModel->rowCount()));
}

void TThumbList::FileRenamed(const QString& OldPath, const QString& NewPath)
{
    // The shown file keeps being the shown one under its new name.
    if (FSelectedPath != OldPath)
        return;
    FSelectedPath = NewPath;
    FDisplayedIndex = FModel->FindThumbNode(NewPath);
    if (DisplayFile)
        DisplayFile(NewPath);
    WriteFilePanels(FDisplayedIndex);
}

void TThumbList::RenameFailed(const QString& Name, const QString& NewName, const QString& Reason)
{
    plat::guarded([&] {
        plat::messageDlg(QStringLiteral("Cannot rename %1 to %2: %3.").arg(plat::displayFileName(Name), plat::displayFileName(NewName), Reason), plat::DialogType::Error,
                         plat::mbOK);
    });
}
