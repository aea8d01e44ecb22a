/*
 * Shows the file search results: a table model over the batches of records the worker hands over,
 * a details tree and an icon list sharing that model and one selection, and the pane's commands on
 * the selected files. Reports arrive as WM_FILESEARCH messages through a message target;
 * FS_FILEFOUND appends a batch to TSearchRecords and then tells TSearchResultsModel, which adds
 * rows and, while a sort column is set, merges them into place. Rows map to records through
 * FOrder, so sorting only permutes indexes, and persistent indexes move with them. The Thumbs
 * style asks the host's thumbnail pool for pictures and caches them by path. PlaceSearchPane puts
 * the pane under the main window's central widget in a splitter.
 */
#include "tools/SearchResultsPane.h"

#include "core/ThumbnailPool.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/FileUris.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"
#include "platform/themes/DeferredIcon.h"
#include "platform/shell/Trash.h"
#include "platform/messages/MessageTarget.h"
#include "tools/FileSearchThread.h"
#include "tools/Search.h"
#include "tools/SearchHost.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QPainter>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {

// The type description and themed icon used by the Type column, the name's decoration and the Type
// sort.
struct TTypeInfo {
    QString Description;
    QIcon Icon;
};

// The description and icon of a type, looked up once per extension.
const TTypeInfo& typeInfo(const TFileInfo& Info, bool Folder)
{
    // Keyed by extension, with "/" standing for every folder; entries are never removed, so each
    // type is looked up in the MIME database only once per run.
    static QHash<QString, TTypeInfo> known;
    const QString key = Folder ? QStringLiteral("/") : Info.Ext;
    auto it = known.find(key);
    if (it == known.end()) {
        static const QMimeDatabase db;
        const QMimeType type = Folder ? db.mimeTypeForName(QStringLiteral("inode/directory"))
                                      : db.mimeTypeForFile(Info.Name, QMimeDatabase::MatchExtension);
        TTypeInfo t;
        t.Description = type.comment();
        // The type's own theme icon, falling back to its generic icon.
        t.Icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        it = known.insert(key, t);
    }
    return *it;
}

bool isFolderRecord(const TFileInfo& Info)
{
    return Info.IsFolder;
}

// R: read-only (for this user), H: hidden (a dot name).
QString AttributesText(const TFileInfo& Info)
{
    // Reads the disk at each call, so the column shows the file's present state; a file gone since
    // the search gets no R.
    const QFileInfo file(Info.FullPath());
    QString a;
    if (file.exists() && !file.isWritable())
        a += 'R';
    if (Info.Name.startsWith('.'))
        a += 'H';
    return a;
}

QString dateText(const QDateTime& When)
{
    // An invalid time, such as a birth time the file system does not record, shows as empty.
    return When.isValid() ? When.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString();
}

// Paths encoded back to raw file-name bytes for the URI and clipboard formats.
QList<QByteArray> rawPaths(const QStringList& Paths)
{
    QList<QByteArray> raw;
    for (const QString& p : Paths)
        raw << plat::encodeFileName(p);
    return raw;
}

// A value of a desktop entry: its line breaks and backslashes escaped.
QString desktopValue(QString Text)
{
    // Backslashes are doubled first, so the backslashes added by the later escapes are not doubled
    // again: a tab becomes a backslash followed by t, not two backslashes and t.
    Text.replace('\\', QLatin1String("\\\\"));
    Text.replace('\n', QLatin1String("\\n"));
    Text.replace('\r', QLatin1String("\\r"));
    Text.replace('\t', QLatin1String("\\t"));
    return Text;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The records

const TFileInfo& TSearchRecords::operator[](std::size_t Index) const
{
    // FStarts holds each batch's first overall index in rising order; upper_bound finds the first
    // start past Index, and the batch is the one before it. Example: starts {0, 3, 7} and Index 5:
    // upper_bound lands on 7 at position 2, giving batch 1 and item 5 − 3 = 2. Index must be below
    // the size.
    const std::size_t batch = std::size_t(std::upper_bound(FStarts.begin(), FStarts.end(), Index) - FStarts.begin()) - 1;
    return FBatches[batch][Index - FStarts[batch]];
}

void TSearchRecords::Append(std::vector<TFileInfo>&& Batch)
{
    // Empty batches are dropped, which keeps every start distinct and the lookup above exact.
    if (Batch.empty())
        return;
    FStarts.push_back(FSize);
    FSize += Batch.size();
    FBatches.push_back(std::move(Batch));
}

void TSearchRecords::clear()
{
    FBatches.clear();
    FStarts.clear();
    FSize = 0;
}

// ---------------------------------------------------------------------------------------------------
// The model

TSearchResultsModel::TSearchResultsModel(const TSearchRecords& Records, QObject* Parent)
    : QAbstractTableModel(Parent)
    , FRecords(Records)
{
}

int TSearchResultsModel::rowCount(const QModelIndex& Parent) const
{
    // A flat table: only the invisible root has rows, FRows of them, which trails the record count
    // until RecordsAppended catches up.
    return Parent.isValid() ? 0 : FRows;
}

int TSearchResultsModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TSearchResultsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal)
        return {};
    if (Role == Qt::TextAlignmentRole && Section == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole)
        return {};
    static const char* names[ColumnCount] = {"Name", "Path", "Size", "Type", "Modified", "Attributes",
                                             "Accessed", "Created", "DOS Name"};
    return Section >= 0 && Section < ColumnCount ? QString::fromLatin1(names[Section]) : QVariant();
}

Qt::ItemFlags TSearchResultsModel::flags(const QModelIndex& Index) const
{
    if (!Index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QVariant TSearchResultsModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= FRows)
        return {};
    const TFileInfo& r = Record(Index.row());
    const int col = Index.column();
    // FCut holds record indexes, not rows, so a cut file stays greyed after a sort moves it.
    if (Role == Qt::ForegroundRole && FCut.count(FOrder[std::size_t(Index.row())]))
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    if (Role == Qt::TextAlignmentRole && col == colSize)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (Role == Qt::DecorationRole && col == colName)
        return typeInfo(r, isFolderRecord(r)).Icon;
    if (Role == Qt::ToolTipRole && col == colName)
        return r.FullPath();
    if (Role != Qt::DisplayRole)
        return {};
    switch (col) {
    case colName:
    // The DOS Name column shows the same name as Name.
    case colDosName:
        return r.Name;
    case colPath:
        // The folder without its trailing slash, except the root "/", which stays as it is.
        return r.Folder.size() > 1 && r.Folder.endsWith('/') ? r.Folder.chopped(1) : r.Folder;
    case colSize:
        // Whole kilobytes rounded up: 1 byte and 1024 bytes both show 1 KB, 1025 bytes shows 2 KB;
        // folders show nothing.
        return isFolderRecord(r) ? QString() : FormatThousands((r.FileSize() + 1023) / 1024) + QStringLiteral(" KB");
    case colType:
        return typeInfo(r, isFolderRecord(r)).Description;
    case colModified:
        return dateText(r.LastWrite());
    case colAttributes:
        return AttributesText(r);
    case colAccessed:
        // Accessed and Created are read from the disk on each request, not taken from the record.
        return dateText(QFileInfo(r.FullPath()).lastRead());
    case colCreated:
        return dateText(QFileInfo(r.FullPath()).birthTime());
    default:
        return {};
    }
}

QStringList TSearchResultsModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TSearchResultsModel::mimeData(const QModelIndexList& Indexes) const
{
    // The indexes come one per column for each selected row; seen keeps one path per row.
    QStringList paths;
    QList<int> seen;
    for (const QModelIndex& i : Indexes)
        if (i.isValid() && i.row() < FRows && !seen.contains(i.row())) {
            seen << i.row();
            paths << Record(i.row()).FullPath();
        }
    return FileUriMimeData(rawPaths(paths));
}

void TSearchResultsModel::RecordsAppended()
{
    // New records get rows at the end in arrival order. Then, if the table is sorted, only the new
    // tail is sorted and merged into the sorted head: with 100 sorted rows and 20 arriving, the 20
    // are sorted alone and inplace_merge joins the two runs instead of sorting all 120.
    const int now = int(FRecords.size());
    if (now <= FRows)
        return;
    const int first = FRows;
    beginInsertRows(QModelIndex(), first, now - 1);
    for (int i = first; i < now; ++i)
        FOrder.push_back(i);
    FRows = now;
    endInsertRows();
    // A sort column of -1 means report order, where appending is all that is needed.
    if (FSortColumn < 0)
        return;
    // Sorted: the new rows move to their places among the others.
    ExtendKeys();
    // ApplyOrder needs the old FOrder to move persistent indexes, so the new order is built in a
    // copy.
    std::vector<int> order = FOrder;
    const auto before = [this](int a, int b) { return Before(a, b); };
    std::sort(order.begin() + first, order.end(), before);
    std::inplace_merge(order.begin(), order.begin() + first, order.end(), before);
    ApplyOrder(std::move(order));
}

void TSearchResultsModel::Cleared()
{
    // The pane calls this before emptying the records, so the reset begins while the rows still
    // refer to existing records.
    beginResetModel();
    FRows = 0;
    FOrder.clear();
    FKeys.clear();
    FCut.clear();
    endResetModel();
}

TSearchResultsModel::TSortKey TSearchResultsModel::MakeKey(const TFileInfo& Info) const
{
    // Each column fills either Number or Text; the other field is left as constructed in every
    // key, so it compares equal and the comparison falls through. Folders get a size of -1, so
    // they come before every file in an ascending size sort.
    TSortKey key;
    const auto msecs = [](const QDateTime& When) { return When.isValid() ? When.toMSecsSinceEpoch() : qint64(0); };
    switch (FSortColumn) {
    case colName:
    case colDosName:
        key.Text = Info.Name;
        break;
    case colPath:
        key.Text = Info.Folder;
        break;
    case colSize:
        key.Number = isFolderRecord(Info) ? -1 : Info.FileSize();
        break;
    case colType:
        key.Text = typeInfo(Info, isFolderRecord(Info)).Description;
        break;
    case colModified:
        key.Number = msecs(Info.LastWrite());
        break;
    case colAttributes:
        key.Text = AttributesText(Info);
        break;
    case colAccessed:
        key.Number = msecs(QFileInfo(Info.FullPath()).lastRead());
        break;
    case colCreated:
        key.Number = msecs(QFileInfo(Info.FullPath()).birthTime());
        break;
    default:
        break;
    }
    return key;
}

bool TSearchResultsModel::Before(int A, int B) const
{
    const TSortKey& a = FKeys[std::size_t(A)];
    const TSortKey& b = FKeys[std::size_t(B)];
    // Compares Number, then Text ignoring case; Path ties are broken by name, and full ties by
    // record index, so equal keys keep report order whichever direction is chosen. Descending
    // flips only the key comparison.
    int c = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
    if (c == 0)
        c = a.Text.compare(b.Text, Qt::CaseInsensitive);
    if (c == 0 && FSortColumn == colPath)
        c = FRecords[std::size_t(A)].Name.compare(FRecords[std::size_t(B)].Name, Qt::CaseInsensitive);
    if (c == 0)
        return A < B;
    return FSortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void TSearchResultsModel::ExtendKeys()
{
    // FKeys is indexed by record and only grows, so after an append only the new records are
    // keyed; sort empties it whenever the column changes.
    FKeys.reserve(std::size_t(FRows));
    for (std::size_t i = FKeys.size(); i < std::size_t(FRows); ++i)
        FKeys.push_back(MakeKey(FRecords[i]));
}

void TSearchResultsModel::ApplyOrder(std::vector<int> Order)
{
    // Persistent indexes, such as the selection and current item, are remembered by record before
    // FOrder changes, then moved to each record's new row. rowOf is the inverse of FOrder: a
    // selected row 0 holding record 5 goes to rowOf[5].
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList old = persistentIndexList();
    std::vector<int> records;
    records.reserve(std::size_t(old.size()));
    for (const QModelIndex& i : old)
        records.push_back(FOrder[std::size_t(i.row())]);
    FOrder = std::move(Order);
    std::vector<int> rowOf(FOrder.size());
    for (std::size_t row = 0; row < FOrder.size(); ++row)
        rowOf[std::size_t(FOrder[row])] = int(row);
    QModelIndexList moved;
    moved.reserve(old.size());
    for (qsizetype i = 0; i < old.size(); ++i)
        moved << index(rowOf[std::size_t(records[std::size_t(i)])], old[i].column());
    changePersistentIndexList(old, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TSearchResultsModel::sort(int Column, Qt::SortOrder Order)
{
    // Column -1, the header's no-sort indicator, brings back report order; columns past the last
    // are ignored.
    if (Column >= ColumnCount)
        return;
    if (Column != FSortColumn)
        FKeys.clear();
    FSortColumn = Column;
    FSortOrder = Order;
    std::vector<int> order(static_cast<std::size_t>(FRows));
    std::iota(order.begin(), order.end(), 0);
    if (Column >= 0) {
        ExtendKeys();
        std::sort(order.begin(), order.end(), [this](int a, int b) { return Before(a, b); });
    } else {
        FKeys.clear();
    }
    ApplyOrder(std::move(order));
}

void TSearchResultsModel::SetCut(std::set<int> Rows)
{
    // Rows become record indexes so the greying follows the files through later sorts;
    // out-of-range rows are skipped. The old set is replaced, so the whole table is repainted for
    // the foreground role.
    FCut.clear();
    for (int row : Rows)
        if (row >= 0 && row < FRows)
            FCut.insert(FOrder[std::size_t(row)]);
    if (FRows > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, ColumnCount - 1), {Qt::ForegroundRole});
}

// ---------------------------------------------------------------------------------------------------
// The Thumbs style: the rows on screen show the pictures' thumbnails instead of their types' icons.

class TResultThumbDelegate final : public QStyledItemDelegate {
public:
    TResultThumbDelegate(TSearchResultsPane* Pane)
        : QStyledItemDelegate(Pane)
        , FPane(Pane)
    {
    }
    bool Enabled = false;

protected:
    // Only in the Thumbs style and the Name column does a ready thumbnail replace the type icon;
    // until it is ready the type icon shows, while Thumbnail asks the pool for it.
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override
    {
        QStyledItemDelegate::initStyleOption(Option, Index);
        if (!Enabled || Index.column() != TSearchResultsModel::colName)
            return;
        const QImage thumbnail = FPane->Thumbnail(Index.row());
        if (thumbnail.isNull())
            return;
        Option->icon = QIcon(QPixmap::fromImage(thumbnail));
        Option->features |= QStyleOptionViewItem::HasDecoration;
    }

private:
    TSearchResultsPane* FPane;
};

// ---------------------------------------------------------------------------------------------------
// The pane

TSearchResultsPane::TSearchResultsPane(QWidget* Parent)
    : QWidget(Parent)
{
    setObjectName(QStringLiteral("pnlSearchResults"));
    // Worker reports arrive here as messages; only WM_FILESEARCH is handled, inside plat::guarded,
    // and every other message returns 0.
    FMessages = new plat::MessageTarget([this](uint32_t msg, intptr_t w, intptr_t l) -> intptr_t {
        if (msg != WM_FILESEARCH)
            return 0;
        intptr_t result = 0;
        plat::guarded([&] { result = WMFileSearch(w, l); });
        return result;
    }, this);
    // The model keeps a reference to the FRecords member and reads the records through it.
    FModel = new TSearchResultsModel(FRecords, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("Panel14"));
    title->setAutoFillBackground(true);
    auto* tl = new QHBoxLayout(title);
    tl->setContentsMargins(4, 1, 2, 1);
    auto* caption = new QLabel(QStringLiteral(" Search Results "), title);
    caption->setObjectName(QStringLiteral("Panel14Caption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    cbxSearch = new QComboBox(title);
    cbxSearch->setObjectName(QStringLiteral("cbxSearch"));
    cbxSearch->addItems({"Icon", "Small Icon", "List", "Details", "Thumbs"});
    // Index 3 is Details, the tree view that shows at the start.
    cbxSearch->setCurrentIndex(3);
    cbxSearch->setToolTip(QStringLiteral("Select the type of file list display"));
    SpeedButton3 = new QToolButton(title);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    // From the icon theme when first drawn: the pane starts hidden.
    SpeedButton3->setIcon(plat::deferredIcon([] { return QIcon::fromTheme(QStringLiteral("window-close")); }));
    SpeedButton3->setText(QStringLiteral("x"));
    SpeedButton3->setAutoRaise(true);
    SpeedButton3->setToolTip(QStringLiteral("Close the Search Results window"));
    tl->addWidget(caption);
    tl->addStretch();
    tl->addWidget(cbxSearch);
    tl->addWidget(SpeedButton3);
    layout->addWidget(title);

    vtSearchResults = new QTreeView(this);
    vtSearchResults->setObjectName(QStringLiteral("vtSearchResults"));
    vtSearchResults->setModel(FModel);
    vtSearchResults->setRootIsDecorated(false);
    vtSearchResults->setUniformRowHeights(true);
    vtSearchResults->setItemsExpandable(false);
    vtSearchResults->setAllColumnsShowFocus(true);
    IconView = new QListView(this);
    IconView->setObjectName(QStringLiteral("vtSearchResultsIcons"));
    IconView->setModel(FModel);
    // The icon list shares the tree's selection model, so changing styles keeps the selection and
    // the status bar follows either view.
    IconView->setSelectionModel(vtSearchResults->selectionModel());
    IconView->setResizeMode(QListView::Adjust);
    IconView->setUniformItemSizes(true);
    FThumbDelegate = new TResultThumbDelegate(this);
    IconView->setItemDelegate(FThumbDelegate);
    // The cost is counted in kilobytes (see ThumbnailReady), so the cache holds about 32 MB of
    // pictures.
    FThumbs.setMaxCost(32 * 1024);
    IconView->hide();
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(vtSearchResults), static_cast<QAbstractItemView*>(IconView)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        view->setDefaultDropAction(Qt::CopyAction);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The pane filters both views' events for its keys and for focus changes.
        view->installEventFilter(this);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            ShowContextMenu(view->viewport()->mapToGlobal(at));
        });
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { OpenItem(i); });
        layout->addWidget(view, 1);
    }
    QHeaderView* header = vtSearchResults->header();
    header->setSectionsMovable(true);
    header->resizeSection(TSearchResultsModel::colName, 200);
    header->resizeSection(TSearchResultsModel::colPath, 200);
    header->resizeSection(TSearchResultsModel::colSize, 80);
    // Accessed and the columns after it start hidden; the header's menu shows them again.
    for (int c = TSearchResultsModel::colAccessed; c < TSearchResultsModel::ColumnCount; ++c)
        header->setSectionHidden(c, true);
    // A header click sorts by its column and shows the glyph; the results start in report order.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    vtSearchResults->setSortingEnabled(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& at) {
        QMenu menu(this);
        for (int c = 0; c < TSearchResultsModel::ColumnCount; ++c) {
            QAction* a = menu.addAction(FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
            a->setCheckable(true);
            a->setChecked(!header->isSectionHidden(c));
            // Name cannot be hidden, so each row always shows something.
            a->setEnabled(c != TSearchResultsModel::colName);
            connect(a, &QAction::toggled, header, [header, c](bool on) { header->setSectionHidden(c, !on); });
        }
        menu.exec(header->mapToGlobal(at));
    });

    // Only the tree's selection model is watched, which is enough because the icon list uses the
    // same one.
    connect(vtSearchResults->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { plat::guarded([&] { vtSearchResultsChange(); }); });
    connect(cbxSearch, &QComboBox::activated, this, [this](int i) { cbxSearchClick(i); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    // Starts hidden; the FS_STARTED report shows it.
    hide();
}

TSearchResultsPane::~TSearchResultsPane() = default;

void TSearchResultsPane::SetHost(ISearchHost* Host)
{
    FHost = Host;
    ConnectPool();
}

void TSearchResultsPane::ConnectPool()
{
    // Reconnects only when the host's pool has changed. Requests in flight belong to the old pool,
    // so FAsked is emptied and the next paint asks the new one.
    TThumbnailPool* pool = FHost ? FHost->ThumbnailPool() : nullptr;
    if (pool == FPool)
        return;
    if (FPool)
        disconnect(FPool, nullptr, this, nullptr);
    FPool = pool;
    FAsked.clear();
    if (!pool)
        return;
    connect(pool, &TThumbnailPool::ThumbnailReady, this,
            [this](const QString& Path, const QImage& Picture) { ThumbnailReady(Path, Picture); });
    connect(pool, &TThumbnailPool::ThumbnailFailed, this, [this](const QString& Path) { ThumbnailFailed(Path); });
}

QImage TSearchResultsPane::Thumbnail(int Row)
{
    if (!FPool)
        ConnectPool();   // the thumbnail list may make its pool after the pane was connected
    if (!FPool || Row < 0 || Row >= FModel->rowCount())
        return {};
    // Checks, in order, the cache, the known failures, then at most one request per path for each
    // pool generation. Every miss returns a null image, and ThumbnailReady repaints once the
    // picture arrives.
    const TFileInfo& record = FModel->Record(Row);
    if (record.IsFolder)
        return {};
    const QString path = record.FullPath();
    if (const QImage* cached = FThumbs.object(path))
        return *cached;
    if (FNoThumb.contains(path))
        return {};
    // A folder switch of the thumbnail list drops what the pool had queued: asked again then.
    if (FPool->Generation() != FAskedGeneration) {
        FAsked.clear();
        FAskedGeneration = FPool->Generation();
    }
    if (!FAsked.contains(path)) {
        FAsked.insert(path);
        FPool->Request({path});
    }
    return {};
}

void TSearchResultsPane::ThumbnailReady(const QString& Path, const QImage& Picture)
{
    // Pictures this pane did not ask for, such as the thumbnail list's own, are ignored; remove
    // also ends the wait for the path.
    if (!FAsked.remove(Path) || Picture.isNull())
        return;
    // Cost in kilobytes, at least 1: a 96 × 96 image at 4 bytes per pixel costs 36.
    FThumbs.insert(Path, new QImage(Picture), std::max<qsizetype>(1, Picture.sizeInBytes() / 1024));
    if (FThumbDelegate->Enabled)
        IconView->viewport()->update();
}

void TSearchResultsPane::ThumbnailFailed(const QString& Path)
{
    // The failure is remembered, so the path is not asked again until the results are cleared.
    if (FAsked.remove(Path))
        FNoThumb.insert(Path);
}

void TSearchResultsPane::SetSearchWindow(TfrmSearch* Search)
{
    FSearch = Search;
}

plat::TargetHandle TSearchResultsPane::MessageHandle() const
{
    return FMessages->handle();
}

void TSearchResultsPane::ClearSearchResults()
{
    // The model is reset before the records go, so the views never read a released batch.
    FModel->Cleared();
    FRecords.clear();
    // A new search may find the same files changed.
    FThumbs.clear();
    FAsked.clear();
    FNoThumb.clear();
    // The emptied list has no selection: the status bar says so.
    vtSearchResultsChange();
}

QStringList TSearchResultsPane::ResultPaths() const
{
    QStringList paths;
    for (int row = 0; row < FModel->rowCount(); ++row)
        paths << FModel->Record(row).FullPath();
    return paths;
}

QList<int> TSearchResultsPane::SelectedRows() const
{
    QList<int> rows;
    // Each fully selected row once, as a view row.
    for (const QModelIndex& i : vtSearchResults->selectionModel()->selectedRows())
        rows << i.row();
    return rows;
}

void TSearchResultsPane::SelectAllResults()
{
    vtSearchResults->selectAll();   // the icon styles share the tree's selection
}

QStringList TSearchResultsPane::SelectedPaths() const
{
    QStringList paths;
    for (int row : SelectedRows())
        paths << FModel->Record(row).FullPath();
    return paths;
}

bool TSearchResultsPane::ResultsFocused() const
{
    return vtSearchResults->hasFocus() || IconView->hasFocus();
}

intptr_t TSearchResultsPane::WMFileSearch(intptr_t WParam, intptr_t Code)
{
    switch (Code) {
    case FS_STARTED:
        // A remembered height of 40 or less, as before the first opening, becomes 100.
        if (FPaneHeight <= 40)
            FPaneHeight = 100;
        // ShowPane is set by PlaceSearchPane to size the splitter; without it the pane only shows
        // itself.
        if (ShowPane)
            ShowPane(FPaneHeight);
        else
            show();
        break;
    case FS_FILECOUNT:
        // The count is the records received so far.
        if (FSearch)
            FSearch->ShowFilesFound(int(FRecords.size()));
        break;
    case FS_CURRENTFILE:
        if (FSearch && WParam)
            FSearch->ShowSearchingCaption(*reinterpret_cast<const QString*>(WParam));
        break;
    case FS_FILEFOUND:
        // The batch's records are moved into FRecords, and the batch is left empty before the
        // model learns of them.
        if (auto* batch = reinterpret_cast<TFileInfoBatch*>(WParam)) {
            FRecords.Append(std::move(*batch));
            batch->clear();
            FModel->RecordsAppended();
        }
        break;
    case FS_FINISHED:
        // Without a search window the end is still announced by a message.
        if (FSearch)
            FSearch->SearchFinished(int(FRecords.size()));
        else
            plat::showMessage(QStringLiteral("File search complete"));
        break;
    default:
        break;
    }
    return 0;
}

void TSearchResultsPane::vtSearchResultsChange()
{
    // The selection count is updated on every change. The rest waits for a current row that is
    // selected, so an emptied selection, or a current row outside it, leaves the viewer and the
    // other panels as they are.
    if (!FHost)
        return;
    const QList<int> rows = SelectedRows();
    FHost->SetStatusText(TStatusPanel::Selection, QString::number(rows.size()) + QStringLiteral(" files selected"));
    const QModelIndex current = vtSearchResults->selectionModel()->currentIndex();
    if (!current.isValid() || current.row() >= FModel->rowCount() ||
        !vtSearchResults->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return;
    const TFileInfo& r = FModel->Record(current.row());
    FHost->ShowSearchItem(r.FullPath());
    FHost->SetStatusText(TStatusPanel::FilePath, r.FullPath());
    FHost->SetStatusText(TStatusPanel::FileSize, QStringLiteral("File size: ") + FormatThousands(r.FileSize()) + QStringLiteral(" Bytes"));
    FHost->SetStatusText(TStatusPanel::ImageSize, QStringLiteral("Img size: ") + FHost->ImageSizeText());
    QString position = FHost->StatusText(TStatusPanel::FilePosition);
    // Keeps the panel's text from "of" on and puts the row number in front: "3 of 40" with row 6
    // current becomes "7 of 40".
    if (const int of = int(position.indexOf(QLatin1String("of"))); of >= 0)
        FHost->SetStatusText(TStatusPanel::FilePosition, QString::number(current.row() + 1) + ' ' + position.mid(of));
    // Scrolls whichever view is showing.
    QAbstractItemView* view = IconView->isVisible() ? static_cast<QAbstractItemView*>(IconView) : vtSearchResults;
    view->scrollTo(current, QAbstractItemView::PositionAtCenter);
}

void TSearchResultsPane::ShowContextMenu(const QPoint& At)
{
    // No menu without a selection.
    if (SelectedRows().isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("SearchResultsMenu"));
    const struct {
        const char* caption;
        const char* verb;
    } items[] = {{"Open", "open"}, {"Copy", "copy"}, {"Cut", "cut"}, {"Delete", "delete"}, {"Create Shortcut", "link"}};
    for (const auto& item : items) {
        QAction* a = menu.addAction(QString::fromLatin1(item.caption));
        // The verb doubles as the action's object name and as the command
        // vtSearchResultsContextMenuCmd dispatches on.
        a->setObjectName(QString::fromLatin1(item.verb));
        const QString verb = QString::fromLatin1(item.verb);
        connect(a, &QAction::triggered, this, [this, verb] { plat::guarded([&] { vtSearchResultsContextMenuCmd(verb); }); });
    }
    menu.exec(At);
}

void TSearchResultsPane::vtSearchResultsContextMenuCmd(const QString& Verb)
{
    if (Verb == QLatin1String("delete"))
        DeleteToRecycleBin();
    else if (Verb == QLatin1String("copy"))
        ClipboardCopySelected();
    else if (Verb == QLatin1String("cut"))
        ClipboardCutSelected();
    else if (Verb == QLatin1String("link"))
        MakeDesktopShortcuts();
    else if (Verb == QLatin1String("open"))
        OpenItem(vtSearchResults->selectionModel()->currentIndex());
}

void TSearchResultsPane::OpenItem(const QModelIndex& Index)
{
    if (!Index.isValid() || Index.row() >= FModel->rowCount())
        return;
    const QString path = FModel->Record(Index.row()).FullPath();
    // A ShellOpen result of 32 or less counts as a failure, and ShellExecuteErrorText adds its
    // reason to the message.
    const int result = ShellOpen(path);
    if (result <= 32) {
        QString text = QStringLiteral("%1 could not be opened.").arg(QFileInfo(path).fileName());
        ShellExecuteErrorText(result, text);
        plat::showMessage(text);
    }
}

void TSearchResultsPane::ClipboardCopySelected()
{
    // A copy ends the greying of any earlier cut.
    FModel->SetCut({});
    if (QMimeData* data = CopiedFilesMimeData(rawPaths(SelectedPaths())))
        QGuiApplication::clipboard()->setMimeData(data);
}

void TSearchResultsPane::ClipboardCutSelected()
{
    const QStringList paths = SelectedPaths();
    QMimeData* data = FileUriMimeData(rawPaths(paths));
    if (!data)
        return;
    // The file managers' "cut" lists: the files move when they are pasted.
    QByteArray cut("cut");
    for (const QByteArray& raw : rawPaths(paths))
        cut += '\n' + FileUri(raw);
    // The same list in two file manager formats: a "cut" line followed by one URI per line, and a
    // flag that marks the selection as cut.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), cut);
    data->setData(QStringLiteral("application/x-kde-cutselection"), "1");
    QGuiApplication::clipboard()->setMimeData(data);
    const QList<int> rows = SelectedRows();
    // The cut rows are greyed until the next copy or cut.
    FModel->SetCut(std::set<int>(rows.begin(), rows.end()));
}

void TSearchResultsPane::DeleteToRecycleBin()
{
    // Paths are sorted and deduplicated, then moved in reverse order, so with both selected /a/b
    // goes before /a and a folder's contents leave before the folder.
    QStringList paths = SelectedPaths();
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    if (paths.isEmpty())
        return;
    const QString what = paths.size() == 1 ? QStringLiteral("\"%1\"").arg(QFileInfo(paths.first()).fileName())
                                           : QStringLiteral("these %1 items").arg(paths.size());
    if (plat::messageDlg(QStringLiteral("Move %1 to the Trash?").arg(what), plat::DialogType::Confirmation,
                         plat::mbYes | plat::mbNo) != plat::ModalResult::Yes)
        return;
    QStringList failed;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        QString reason;
        if (!plat::moveToTrash(*it, &reason))
            failed << *it + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
    }
    // The moved files stay listed; the ones that did not move are named.
    if (!failed.isEmpty())
        plat::messageDlg(QStringLiteral("These files could not be moved to the Trash:\n") + failed.join('\n'),
                         plat::DialogType::Warning, plat::mbOK);
}

QString MakeDesktopShortcutName(const QString& Folder, const QString& FileName)
{
    QString base = Folder;
    // Trailing slashes are dropped, except for "/" itself.
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    const auto taken = [](const QString& path) {
        const QFileInfo info(path);
        // isSymLink counts a dangling link as taken, which exists alone would not.
        return info.exists() || info.isSymLink();
    };
    QString candidate = base + QStringLiteral("/Shortcut to ") + FileName + QStringLiteral(".desktop");
    // Tries "Shortcut to NAME.desktop", then "Shortcut (1) to …" through "(19)"; a name still
    // taken after that gives an empty string, and the caller skips the file.
    for (int n = 1; taken(candidate); ++n) {
        if (n > 19)
            return {};
        candidate = base + QStringLiteral("/Shortcut (%1) to ").arg(n) + FileName + QStringLiteral(".desktop");
    }
    return candidate;
}

void TSearchResultsPane::MakeDesktopShortcuts()
{
    const QStringList paths = SelectedPaths();
    if (paths.isEmpty())
        return;
    // Asks once before writing any shortcut to the desktop.
    if (plat::messageDlg(QStringLiteral("It isn't possible to create shortcuts here.\r\nDo you want to create shortcuts on the desktop instead?"),
                         plat::DialogType::Warning, plat::mbYes | plat::mbNo) != plat::ModalResult::Yes)
        return;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(desktop);
    static const QMimeDatabase db;
    for (const QString& path : paths) {
        const QString name = MakeDesktopShortcutName(desktop, QFileInfo(path).fileName());
        if (name.isEmpty())
            continue;
        QFile file(name);
        // A new file only: never written through a link or over a file that appeared meanwhile.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        // A link-type desktop entry pointing at the file's URI, named after the file, with its
        // type's icon.
        const QString entry = QStringLiteral("[Desktop Entry]\nType=Link\nName=%1\nURL=%2\nIcon=%3\n")
                                  .arg(desktopValue(QFileInfo(path).fileName()),
                                       QString::fromLatin1(FileUri(plat::encodeFileName(path))),
                                       db.mimeTypeForFile(path, QMimeDatabase::MatchExtension).iconName());
        file.write(entry.toUtf8());
    }
}

void TSearchResultsPane::cbxSearchClick(int Index)
{
    // Style indices: 0 Icon, 1 Small Icon, 2 List, 3 Details, 4 Thumbs; a negative index is
    // ignored.
    if (Index < 0)
        return;
    const bool thumbs = Index == 4;
    QPalette p = palette();
    // Thumbs draws on the button colour; the other styles keep the base colour.
    p.setColor(QPalette::Base, thumbs ? palette().color(QPalette::Button) : palette().color(QPalette::Base));
    vtSearchResults->setPalette(p);
    IconView->setPalette(p);
    const bool details = Index == 3;
    vtSearchResults->setVisible(details);
    IconView->setVisible(!details);
    // Details shows the tree; the other styles show the wrapping list, in icon mode for 0 and 4
    // and list mode otherwise, with icons of 32, 16 or 96 pixels. Thumbs takes the pool's
    // thumbnail size when a pool exists.
    if (!details) {
        const bool icons = Index == 0 || Index == 4;
        IconView->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
        IconView->setFlow(Index == 1 ? QListView::LeftToRight : icons ? QListView::LeftToRight : QListView::TopToBottom);
        IconView->setWrapping(true);
        QSize size = Index == 4 ? QSize(96, 96) : Index == 0 ? QSize(32, 32) : QSize(16, 16);
        if (Index == 4 && !FPool)
            ConnectPool();
        if (Index == 4 && FPool)
            size = QSize(FPool->Options().Width, FPool->Options().Height);
        IconView->setIconSize(size);
    }
    FThumbDelegate->Enabled = Index == 4;
    (details ? static_cast<QWidget*>(vtSearchResults) : IconView)->setFocus();
}

void TSearchResultsPane::SpeedButton3Click()
{
    // Closing goes through ShowPane so the splitter gives the space back.
    if (ShowPane)
        ShowPane(0);
    else
        hide();
}

bool TSearchResultsPane::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != vtSearchResults && Watched != IconView)
        return QWidget::eventFilter(Watched, Event);
    const auto ours = [](QKeyEvent* k) {
        return k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Cut) || k->matches(QKeySequence::Paste) ||
               k->matches(QKeySequence::Delete) || k->matches(QKeySequence::SelectAll);
    };
    switch (Event->type()) {
    // Accepting the override makes these keys reach the view as key presses instead of firing the
    // main window's shortcuts bound to the same keys; the press is then handled here and
    // swallowed.
    case QEvent::ShortcutOverride:
        // The list's own keys come before the window's shortcuts.
        if (ours(static_cast<QKeyEvent*>(Event))) {
            Event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (!ours(k))
            break;
        plat::guarded([&] {
            if (k->matches(QKeySequence::Copy))
                ClipboardCopySelected();
            else if (k->matches(QKeySequence::Cut))
                ClipboardCutSelected();
            else if (k->matches(QKeySequence::Delete))
                DeleteToRecycleBin();
            else if (k->matches(QKeySequence::SelectAll))
                SelectAllResults();   // here, not the thumbnail list's Select All
            // Paste: nothing is pasted into the results.
        });
        return true;
    }
    case QEvent::FocusIn:
        if (FHost)
            FHost->EnableImageCommands(true);
        break;
    case QEvent::FocusOut: {
        // Moving to the widgets named cbFilter or ScaleCombo keeps the image commands on; any
        // other focus target turns them off.
        const QWidget* now = QApplication::focusWidget();
        const QString name = now ? now->objectName() : QString();
        if (FHost && name != QLatin1String("cbFilter") && name != QLatin1String("ScaleCombo"))
            FHost->EnableImageCommands(false);
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(Watched, Event);
}

namespace {

class TBlackHandle final : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

class TSearchSplitter final : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new TBlackHandle(orientation(), this); }
};

} // namespace

void PlaceSearchPane(QMainWindow& Window, TSearchResultsPane& Pane)
{
    // Moves the current central widget into a vertical splitter above the pane. The top takes all
    // extra height, and neither part can be collapsed by dragging.
    QWidget* central = Window.takeCentralWidget();
    auto* split = new TSearchSplitter(Qt::Vertical, &Window);
    split->setObjectName(QStringLiteral("splSearch"));
    split->setHandleWidth(10);
    split->setChildrenCollapsible(false);
    if (central)
        split->addWidget(central);
    split->addWidget(&Pane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    Window.setCentralWidget(split);
    Pane.hide();
    // The callbacks hold the pane through a QPointer, so they do nothing once it is destroyed.
    QPointer<TSearchResultsPane> pane(&Pane);
    // Sets the pane's height out of the splitter's total: a total of 600 and a height of 100 give
    // sizes 500 and 100. A height of 0 or less hides the pane.
    Pane.ShowPane = [split, pane](int Height) {
        if (!pane)
            return;
        if (Height <= 0) {
            pane->hide();
            return;
        }
        pane->show();
        const QList<int> sizes = split->sizes();
        int total = 0;
        for (int s : sizes)
            total += s;
        // Before the splitter is laid out its sizes sum to 0, so its own height is used instead.
        if (total <= 0)
            total = split->height();
        split->setSizes({std::max(total - Height, 0), Height});
    };
    // Each drag records the pane's height, so the next FS_STARTED reopens it at the size the user
    // left.
    QObject::connect(split, &QSplitter::splitterMoved, &Pane, [pane] {
        if (pane)
            pane->SetPaneHeight(pane->height());
    });
}
