/*
 * The table model behind the file list: one row per file of one folder, enumerated by a worker
 * thread that leaves batches in a shared queue and posts kBatchReady to the message target.
 * TakeBatches moves those batches into FItems a slice at a time; a fill from nothing appends them,
 * while a refresh collects them and hands them to Merge at the end. Each Start bumps FGeneration,
 * so batches left by an older worker are dropped when taken. File status is read lazily with statx
 * and cached per item, while picture size, type and thumbnail come in from outside through
 * SetPictureInfo and SetThumbnail. Rows can be renamed in place, dragged out as a uri-list and
 * sorted by column, and PlaceFor keeps added and renamed rows in the current sort order.
 */
#include "mainwindow/ThumbModel.h"

#include "mainwindow/FileTexts.h"

#include "core/VuxIvUtils.h"
#include "mainwindow/FileUris.h"
#include "platform/fs/FileName.h"
#include "platform/fs/RenameNoReplace.h"
#include "platform/fs/SafeName.h"
#include "platform/graphics/Colour.h"
#include "platform/messages/MessageTarget.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeData>
#include <QMimeDatabase>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Posted by the worker, whose handle and message number Start passes in, and by TakeBatches itself
// to go on at the next turn; w carries a generation.
constexpr uint32_t kBatchReady = plat::WM_USER + 1031;
// Rows added per turn of the event loop (a few milliseconds' work), and how often a fill adds them.
constexpr std::size_t kRowsPerTurn = 4096;
// With 120 ms, a batch that arrives 40 ms after the last insertion waits the remaining 80 ms on
// FInsertLater.
constexpr qint64 kInsertEveryMs = 120;

// Highlight colours of the thumbnail cells by extension (colour references, 0x00BBGGRR).
struct ExtensionColour {
    const char* extensions;
    uint32_t colour;
};
constexpr ExtensionColour kExtensionColours[] = {
    {".jpg .jpeg .jif .jfif .jpe", 0xBADDDD}, {".bmp .rle .dib", 0xEFD3D3}, {".emf .wmf", 0x7DC7B0},
    {".gif", 0xCCDBCC}, {".png", 0xDAB6DA}, {".tif .tiff .fax", 0xDBB5B0}, {".pcx .pcc", 0xD6D6DB},
    {".tga .vst .vda .win .icb", 0xEFEFD6}, {".psd .pdd", 0xD3EFEF}, {".psp", 0x93C0DD},
    {".sgi .rgba .rgb .bw", 0xC2BBE3}, {".rla .rpf", 0xD3EFEF}, {".ppm .pgm .pbm", 0x95D4DD},
    {".cel .pic .cut .pcd", 0xAFEFEE},
};

// Millisecond precision, with the nanoseconds cut off: tv_sec 10 and tv_nsec 999999999 give 10999
// ms.
QDateTime fromTimestamp(const statx_timestamp& t)
{
    return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Turns the nine permission bits into letters, bit 8 - i for position i: mode 0644 gives
// "rw-r--r--". The file-type bits are ignored, and Hidden adds " H".
QString modeText(uint32_t mode, bool hidden)
{
    static const char letters[] = "rwxrwxrwx";
    QString s(9, '-');
    for (int i = 0; i < 9; ++i) {
        if (mode & (1u << (8 - i)))
            s[i] = QLatin1Char(letters[i]);
    }
    return hidden ? s + QStringLiteral(" H") : s;
}

} // namespace

TThumbModel::TThumbModel(QObject* parent)
    : QAbstractTableModel(parent)
    , FQueue(std::make_shared<TThumbBatchQueue>())
{
    // Single-shot, so a throttled fill gets one delayed insertion however many batches arrive
    // meanwhile.
    FInsertLater = new QTimer(this);
    FInsertLater->setSingleShot(true);
    connect(FInsertLater, &QTimer::timeout, this, [this] { TakeBatches(FGeneration); });
    // The message callback only acts on kBatchReady; any other message number is answered with 0.
    FMessages = new plat::MessageTarget(
        [this](uint32_t msg, intptr_t w, intptr_t) -> intptr_t {
            if (msg == kBatchReady)
                TakeBatches(uint64_t(w));
            return 0;
        },
        this);
    // The highlight colours are in place before any row is shown.
    SetExtensionColors();
}

// The worker is stopped before the queue and the message target it writes to go away with the
// model.
TThumbModel::~TThumbModel()
{
    StopWorker();
}

// A flat table: no index has children.
int TThumbModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FItems.size());
}

int TThumbModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Titles are indexed by column number; the Properties header is right-aligned like its cells.
QVariant TThumbModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[ColumnCount] = {"Name", "Size", "Type", "Modified", "Accessed", "Created",
                                                    "Attributes", "Path", "DOS Name", "Properties"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(titles[section]);
    if (role == Qt::TextAlignmentRole && section == colProperties)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TThumbModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end can be asked for while the views catch up with a removal, and they get no
    // data.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const TThumbItem& item = FItems[std::size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case colName:
        case colDosName:   // no short names here: the name itself
            // The editor gets the name with its escaped bytes, so that what is kept of it while
            // renaming keeps its bytes.
            return role == Qt::EditRole ? item.Entry.Name : plat::displayFileName(item.Entry.Name);
        // The stat-based columns call FileStat, which runs statx the first time a row is asked
        // for, so only rows that are shown or sorted on are read from disk. A file that cannot be
        // read shows empty texts.
        case colSize: {
            const TThumbFileStat& st = FileStat(row);
            return st.Valid ? SizeText(st) : QString();
        }
        case colType:
            return TypeText(item);
        case colModified:
            return FileTimeText(FileStat(row).Modified);
        case colAccessed:
            return FileTimeText(FileStat(row).Accessed);
        case colCreated:
            return FileTimeText(FileStat(row).Created);
        case colAttributes: {
            const TThumbFileStat& st = FileStat(row);
            return st.Valid ? modeText(st.Mode, item.Entry.Name.startsWith('.')) : QString();
        }
        case colPath:
            return FFolderText;
        case colProperties:
            return PropertiesText(row);
        }
        return {};
    case Qt::DecorationRole:
        // The file type's icon in every style; the thumbnails style draws the thumbnail instead.
        if (index.column() == colName)
            return FileIcon(row);
        return {};
    case ThumbnailRole:
        if (item.Thumbnail.isNull())
            return {};
        return item.Thumbnail;
    // "w x h, size": a 1920 by 1080 picture gives "1920 x 1080, " followed by the size text, a
    // file without a picture size gives the size text alone, and neither gives an empty text.
    case DetailsRole: {
        const TThumbFileStat& st = FileStat(row);
        QString text = st.Valid ? SizeText(st) : QString();
        if (item.PictureWidth > 0 && item.PictureHeight > 0)
            text = QStringLiteral("%1 x %2").arg(item.PictureWidth).arg(item.PictureHeight) + (text.isEmpty() ? QString() : QStringLiteral(", ") + text);
        return text;
    }
    case Qt::TextAlignmentRole:
        if (index.column() == colProperties || index.column() == colSize)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        if (index.column() == colName)
            return QColor(0xF5, 0xF5, 0xF5);
        return {};
    case Qt::ToolTipRole:
        return plat::displayFileName(item.Entry.Name);
    case FullPathRole:
        return FullPath(row);
    case TypeCodeRole:
        return int(item.TypeCode);
    // Nothing is returned when highlighting is off or the lowercased extension is not in the
    // table, even in single-colour mode; single-colour mode only replaces the table's colour.
    case HighlightColorRole: {
        if (FHighlight == TThumbHighlight::None)
            return {};
        const QColor c = FColors.value(item.Entry.Extension.toLower());
        if (!c.isValid())
            return {};
        return FHighlight == TThumbHighlight::SingleColor ? FSingleColor : c;
    }
    }
    return {};
}

// Cached per extension in FTypeTexts, empty results included. The MIME type is chosen from the
// name's extension only, never from the contents, and its comment is the text.
QString TThumbModel::TypeText(const TThumbItem& item) const
{
    auto it = FTypeTexts.constFind(item.Entry.Extension);
    if (it != FTypeTexts.constEnd())
        return *it;
    static const QMimeDatabase db;
    const QString text = db.mimeTypeForFile(item.Entry.Name, QMimeDatabase::MatchExtension).comment();
    FTypeTexts.insert(item.Entry.Extension, text);
    return text;
}

// Disk usage counts statx's 512-byte blocks: a 10-byte file taking one 4096-byte block has 8
// blocks, so it shows 4096 bytes' worth.
QString TThumbModel::SizeText(const TThumbFileStat& st) const
{
    switch (FSizeFormat) {
    case TThumbSizeFormat::Explorer:
        return FileKilobytesText(st.Size);
    case TThumbSizeFormat::Actual:
        return FileBytesText(st.Size);
    case TThumbSizeFormat::DiskUsage:
        return FileKilobytesText(st.Blocks * 512);
    }
    return {};
}

// Code 1 shows the extension as passed in; the other listed codes have fixed names, and any other
// code gives an empty name.
QString TThumbModel::TypeName(uint8_t TypeCode, const QString& ExtensionUpper)
{
    switch (TypeCode) {
    case 1:
        return ExtensionUpper;
    case 8:
    case 9:
    case 10:
        return QStringLiteral("JPG");
    case 11:
        return QStringLiteral("GIF");
    case 12:
        return QStringLiteral("BMP");
    case 13:
        return QStringLiteral("ICO");
    default:
        return QString();
    }
}

QString TThumbModel::PropertiesText(int Row) const
{
    const TThumbItem& item = FItems.at(std::size_t(Row));
    // Empty until SetPictureInfo has given a size; a width or a height alone is enough to show the
    // text.
    if (item.PictureWidth == 0 && item.PictureHeight == 0)
        return QString();
    // The colour-depth word stays empty: nothing records a bit depth.
    return QStringLiteral("%1 x %2 %3 %4")
        .arg(item.PictureWidth)
        .arg(item.PictureHeight)
        .arg(QString(), TypeName(item.TypeCode, item.Entry.Extension));
}

// FullPath is the display text, for the user and for signals; RawPath is the encoded bytes that
// the system calls get.
QString TThumbModel::FullPath(int Row) const
{
    return FFolderText + '/' + FItems.at(std::size_t(Row)).Entry.Name;
}

QByteArray TThumbModel::RawPath(int Row) const
{
    return FFolder + '/' + FItems.at(std::size_t(Row)).Entry.RawName;
}

const TThumbFileStat& TThumbModel::FileStat(int Row) const
{
    return StatOf(FItems.at(std::size_t(Row)));
}

// The cache sits in the item behind a const method. A failed statx is cached too, as Valid false,
// and is not tried again until FreshFileStat, a rename or Merge resets it.
const TThumbFileStat& TThumbModel::StatOf(const TThumbItem& item) const
{
    if (!item.Stat) {
        auto st = std::make_unique<TThumbFileStat>();
        struct statx sx {};
        const QByteArray path = FFolder + '/' + item.Entry.RawName;
        if (::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            st->Valid = true;
            st->Size = int64_t(sx.stx_size);
            st->Blocks = int64_t(sx.stx_blocks);
            st->Mode = sx.stx_mode;
            st->Modified = fromTimestamp(sx.stx_mtime);
            st->Accessed = fromTimestamp(sx.stx_atime);
            // Some file systems do not report a birth time; Created then stays a null QDateTime,
            // which FileTimeText gets as it is.
            if (sx.stx_mask & STATX_BTIME)
                st->Created = fromTimestamp(sx.stx_btime);
        }
        item.Stat = std::move(st);
    }
    return *item.Stat;
}

// Drops the cached status so the next read goes to the disk again.
const TThumbFileStat& TThumbModel::FreshFileStat(int Row)
{
    FItems.at(std::size_t(Row)).Stat.reset();
    return FileStat(Row);
}

void TThumbModel::SetPictureInfo(int Row, int Width, int Height, int BitsPerPixel, uint8_t TypeCode)
{
    // Rows out of range are ignored.
    if (Row < 0 || Row >= rowCount())
        return;
    TThumbItem& item = FItems[std::size_t(Row)];
    item.PictureWidth = Width;
    item.PictureHeight = Height;
    item.BitsPerPixel = BitsPerPixel;
    item.TypeCode = TypeCode;
    // The properties column, and the details under the thumbnail.
    emit dataChanged(index(Row, colName), index(Row, colProperties));
}

void TThumbModel::SetThumbnail(int Row, const QImage& Thumbnail)
{
    if (Row < 0 || Row >= rowCount())
        return;
    FItems[std::size_t(Row)].Thumbnail = Thumbnail;
    // Only ThumbnailRole is named, so views redraw the picture without fetching the texts again.
    emit dataChanged(index(Row, colName), index(Row, colName), {ThumbnailRole});
}

// A linear scan by display name, and only for a path inside the current folder once both are
// cleaned; otherwise -1.
int TThumbModel::FindThumbNode(const QString& Path) const
{
    const QString wanted = QDir::cleanPath(Path);
    const QString folder = QDir::cleanPath(QFileInfo(wanted).path());
    if (folder != QDir::cleanPath(FFolderText))
        return -1;
    const QString name = QFileInfo(wanted).fileName();
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].Entry.Name == name)
            return int(i);
    }
    return -1;
}

// A file already listed keeps its row. A path outside the current folder, or no folder at all,
// gives -1. The new row goes to its sorted place without a stat.
int TThumbModel::AddFile(const QString& Path)
{
    if (const int row = FindThumbNode(Path); row >= 0)
        return row;
    const QString wanted = QDir::cleanPath(Path);
    if (FFolderText.isEmpty() || QDir::cleanPath(QFileInfo(wanted).path()) != QDir::cleanPath(FFolderText))
        return -1;
    TThumbItem item;
    item.Entry = ThumbEntryFor(plat::encodeFileName(QFileInfo(wanted).fileName()));
    const int row = PlaceFor(item, -1);
    beginInsertRows({}, row, row);
    FItems.insert(FItems.begin() + row, std::move(item));
    endInsertRows();
    emit Updated();
    return row;
}

// Only the next Start hands the list to a worker; the current rows are not filtered again.
void TThumbModel::SetKnownExtensions(const plat::StringList& Known)
{
    FKnown = std::make_shared<const plat::StringList>(Known);
}

// Only the size column changes with the format.
void TThumbModel::SetSizeFormat(TThumbSizeFormat Format)
{
    if (FSizeFormat == Format)
        return;
    FSizeFormat = Format;
    if (!FItems.empty())
        emit dataChanged(index(0, colSize), index(rowCount() - 1, colSize));
}

// A later entry with the same extension would replace an earlier one's colour.
void TThumbModel::SetExtensionColors()
{
    FColors.clear();
    for (const ExtensionColour& e : kExtensionColours) {
        const QColor c = plat::toQColor(plat::Colour(e.colour));
        for (const QString& ext : QString::fromLatin1(e.extensions).split(' '))
            FColors.insert(ext, c);
    }
}

void TThumbModel::SetHighlight(TThumbHighlight Mode, QColor Single)
{
    FHighlight = Mode;
    FSingleColor = Single;
    if (!FItems.empty())
        emit dataChanged(index(0, colName), index(rowCount() - 1, colName));
}

// The cleaned text is shown and used for matching; the encoded bytes are used for the system
// calls.
void TThumbModel::SetFolder(const QString& Folder)
{
    FFolderText = QDir::cleanPath(Folder);
    FFolder = plat::encodeFileName(FFolderText);
    Fill();
}

void TThumbModel::Fill()
{
    Start(false);
}

// A refresh that is running starts over, so it sees the newest state of the folder.
void TThumbModel::Refresh()
{
    // A refresh while a fill from nothing runs would only repeat it.
    if (Filling() && !FRefreshing)
        return;
    Start(true);
}

// Terminate is called before the worker is dropped; anything it queued stays in FQueue until
// taken.
void TThumbModel::StopWorker()
{
    if (FWorker) {
        FWorker->Terminate();
        FWorker.reset();
    }
}

// The order matters: the old worker stops first, then the generation goes up, so every batch it
// left is stale. The throttle state is cleared so the first rows go in at once. A refresh keeps
// the rows until Merge, and a fill from nothing clears them first. Without a folder no worker runs
// and FillFinished comes at once.
void TThumbModel::Start(bool refresh)
{
    StopWorker();
    ++FGeneration;   // whatever older workers left in the queue is dropped when taken
    FWaiting.clear();
    FInsertLater->stop();
    FSinceInsert.invalidate();
    ++FRefreshCount;
    FRefreshing = refresh;
    FRefreshEntries.clear();
    FListError.clear();
    if (!refresh && !FItems.empty()) {
        beginResetModel();
        FItems.clear();
        endResetModel();
        emit Updated();
    }
    if (FFolder.isEmpty()) {
        emit FillFinished();
        return;
    }
    TThumbEnumOptions options;
    options.Folder = FFolder;
    options.Known = FKnown;
    options.ScanByContents = FScanByContents;
    options.ShowAll = FShowAll;
    FWorker = StartThread<TThumbEnumerator>(std::move(options), FGeneration, FQueue, FMessages->handle(), kBatchReady);
}

// The generation argument is unused: each batch carries its own generation, and only those of
// FGeneration are kept.
void TThumbModel::TakeBatches(uint64_t)
{
    for (TThumbBatch& batch : FQueue->TakeAll())
        FWaiting.push_back(std::move(batch));
    // Every insertion makes the views lay out all their items again, so while a fill goes on, new
    // rows go in at most every so often (the first at once, the last as soon as it is there).
    const bool complete = std::any_of(FWaiting.begin(), FWaiting.end(),
                                      [this](const TThumbBatch& b) { return b.Last && b.Generation == FGeneration; });
    // Throttling applies only to a fill from nothing that already shows rows and whose last batch
    // has not arrived.
    if (!FRefreshing && !complete && !FItems.empty() && FSinceInsert.isValid()
        && FSinceInsert.elapsed() < kInsertEveryMs) {
        if (!FInsertLater->isActive())
            FInsertLater->start(int(kInsertEveryMs - FSinceInsert.elapsed()));
        return;
    }
    FInsertLater->stop();
    FSinceInsert.start();
    // A slice of rows per turn of the event loop, so a big folder that arrives at once (a fast disk,
    // a busy machine) never holds the window up for long; the rest follows at the next turn.
    std::size_t budget = kRowsPerTurn;
    while (!FWaiting.empty()) {
        TThumbBatch& batch = FWaiting.front();
        // Dropped when its generation is stale or no worker runs any more, after a stop or a
        // finished fill.
        if (batch.Generation != FGeneration || !FWorker) {
            FWaiting.pop_front();   // from a fill abandoned since
            continue;
        }
        // With the budget spent, the rest is left for the next turn. A 10000-row batch goes in as
        // 4096, 4096 and 1808 rows over three calls.
        if (budget == 0 && !batch.Entries.empty()) {
            plat::postMessage(FMessages->handle(), kBatchReady, intptr_t(FGeneration));
            return;
        }
        // Room for the whole folder at once: growing a big list batch by batch moves it every time.
        if (!FRefreshing && batch.Expected > FItems.capacity())
            FItems.reserve(batch.Expected);
        batch.Expected = 0;
        std::vector<TThumbEntry> slice;
        if (batch.Entries.size() > budget) {
            slice.assign(std::make_move_iterator(batch.Entries.begin()), std::make_move_iterator(batch.Entries.begin() + std::ptrdiff_t(budget)));
            batch.Entries.erase(batch.Entries.begin(), batch.Entries.begin() + std::ptrdiff_t(budget));
        } else {
            slice = std::move(batch.Entries);
            batch.Entries.clear();
        }
        budget -= slice.size();
        if (FRefreshing)
            std::move(slice.begin(), slice.end(), std::back_inserter(FRefreshEntries));
        else
            Append(slice);
        // Part of the batch is still waiting: the loop goes back, and with the budget spent it
        // posts and returns.
        if (!batch.Entries.empty())
            continue;
        const bool last = batch.Last, failed = batch.Failed;
        const int error = batch.Error;
        FWaiting.pop_front();
        // The failure text comes from the worker's errno, or EIO when it gave 0.
        if (last) {
            if (failed)
                FListError = QString::fromLocal8Bit(std::strerror(error ? error : EIO));
            // A folder that cannot be read keeps the list as it was on a refresh.
            if (FRefreshing && !failed)
                Merge(FRefreshEntries);
            else if (!FRefreshing && !InListOrder())
                SortRows();   // the rows came in list order
            // The fill is over: leftovers are cleared and the worker is dropped before
            // FillFinished, so Filling() reports false to its receivers.
            FRefreshEntries.clear();
            FWaiting.clear();
            FWorker.reset();
            emit FillFinished();
            return;
        }
    }
}

// Appends at the end in arrival order; the sort order is restored only when the fill ends.
void TThumbModel::Append(std::vector<TThumbEntry>& entries)
{
    if (entries.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    // Room grows by half at a time: a reserve of just what this batch needs would move every row
    // of a big folder again for each batch.
    if (FItems.capacity() < FItems.size() + entries.size())
        FItems.reserve(std::max(FItems.size() + entries.size(), FItems.capacity() * 3 / 2));
    for (TThumbEntry& e : entries) {
        TThumbItem item;
        item.Entry = std::move(e);
        FItems.push_back(std::move(item));
    }
    endInsertRows();
    emit Updated();
}

// Out-of-range rows are ignored.
void TThumbModel::RemoveRow(int Row)
{
    if (Row < 0 || Row >= rowCount())
        return;
    beginRemoveRows({}, Row, Row);
    FItems.erase(FItems.begin() + Row);
    endRemoveRows();
    emit Updated();
}

// Entries must be in list order, because the presence test is a binary search over them. Rows gone
// from the folder are removed from the bottom up, each contiguous run in one removal.
void TThumbModel::Merge(std::vector<TThumbEntry>& entries)
{
    // Both lists are in list order, so the difference is one walk over each.
    bool changed = false;
    const auto present = [&](const TThumbEntry& e) { return std::binary_search(entries.begin(), entries.end(), e, ThumbEntryLess); };
    for (int row = rowCount() - 1; row >= 0;) {
        if (present(FItems[std::size_t(row)].Entry)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !present(FItems[std::size_t(first - 1)].Entry))
            --first;
        beginRemoveRows({}, first, row);
        FItems.erase(FItems.begin() + first, FItems.begin() + row + 1);
        endRemoveRows();
        changed = true;
        row = first - 1;
    }
    // When the rows are sorted by another column, a sorted view of pointers finds the entries not
    // listed yet. Each of them is inserted at its PlaceFor place, and entries is cleared so the
    // walk below does nothing.
    if (!InListOrder()) {
        // Rows are in another order: each new file goes to its own place.
        std::vector<const TThumbEntry*> listed;
        listed.reserve(FItems.size());
        for (const TThumbItem& item : FItems)
            listed.push_back(&item.Entry);
        std::sort(listed.begin(), listed.end(), [](const TThumbEntry* a, const TThumbEntry* b) { return ThumbEntryLess(*a, *b); });
        std::vector<TThumbEntry> added;
        for (TThumbEntry& e : entries) {
            const auto at = std::lower_bound(listed.begin(), listed.end(), &e,
                                             [](const TThumbEntry* a, const TThumbEntry* b) { return ThumbEntryLess(*a, *b); });
            if (at == listed.end() || ThumbEntryLess(e, **at))
                added.push_back(std::move(e));
        }
        for (TThumbEntry& e : added) {
            TThumbItem item;
            item.Entry = std::move(e);
            const int row = PlaceFor(item, -1);
            beginInsertRows({}, row, row);
            FItems.insert(FItems.begin() + row, std::move(item));
            endInsertRows();
            changed = true;
        }
        entries.clear();
    }
    // Both lists are in list order. With rows a, c and entries a, b, c, d: a is found, b goes in
    // as a run before c, c is found, and d is appended at the end.
    std::size_t at = 0;   // position in FItems
    for (std::size_t i = 0; i < entries.size();) {
        while (at < FItems.size() && ThumbEntryLess(FItems[at].Entry, entries[i]))
            ++at;
        if (at < FItems.size() && !ThumbEntryLess(entries[i], FItems[at].Entry)) {
            ++i;   // already listed
            continue;
        }
        // A run of new entries that all go before FItems[at].
        std::size_t end = i + 1;
        while (end < entries.size() && (at == FItems.size() || ThumbEntryLess(entries[end], FItems[at].Entry)))
            ++end;
        beginInsertRows({}, int(at), int(at + (end - i)) - 1);
        std::vector<TThumbItem> run(end - i);
        for (std::size_t k = i; k < end; ++k)
            run[k - i].Entry = std::move(entries[k]);
        FItems.insert(FItems.begin() + std::ptrdiff_t(at), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
        endInsertRows();
        at += end - i;
        i = end;
        changed = true;
    }
    // Files that stayed may have changed: their status is read again when next shown.
    for (TThumbItem& item : FItems)
        item.Stat.reset();
    if (!FItems.empty())
        emit dataChanged(index(0, colSize), index(rowCount() - 1, colAttributes));
    if (changed)
        emit Updated();
}

// ---------------------------------------------------------------------------------------------
// Icons, editing, dragging and sorting

void TThumbModel::SetFileIcons(std::function<QIcon(const QString& Name)> Provider)
{
    FIconProvider = std::move(Provider);
    FIcons.clear();
    if (!FItems.empty())
        emit dataChanged(index(0, colName), index(rowCount() - 1, colName), {Qt::DecorationRole});
}

QIcon TThumbModel::FileIcon(int Row) const
{
    if (!FIconProvider || Row < 0 || Row >= rowCount())
        return {};
    const TThumbEntry& e = FItems[std::size_t(Row)].Entry;
    // The type goes by the extension; a name without one is its own type.
    const QString key = e.Extension.isEmpty() ? e.Name : e.Extension;
    auto it = FIcons.constFind(key);
    if (it == FIcons.constEnd())
        it = FIcons.insert(key, FIconProvider(e.Extension.isEmpty() ? e.Name : QStringLiteral("x") + e.Extension.toLower()));
    return *it;
}

// Cells of every column can be dragged; only the name can be edited.
Qt::ItemFlags TThumbModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsDragEnabled;
    if (index.isValid() && index.column() == colName)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TThumbModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != colName || index.row() >= rowCount())
        return false;
    // The old name is copied first, since a successful rename replaces the entry.
    const QString name = FItems[std::size_t(index.row())].Entry.Name;
    const QString wanted = value.toString();
    const QString reason = RenameFile(index.row(), wanted);
    if (!reason.isEmpty()) {
        emit RenameFailed(name, wanted, reason);
        return false;
    }
    return true;
}

// Returns an empty text on success, or when the name stays the same, and a reason for the user
// otherwise.
QString TThumbModel::RenameFile(int Row, const QString& NewName)
{
    if (Row < 0 || Row >= rowCount())
        return QStringLiteral("The file is no longer listed");
    if (NewName == FItems[std::size_t(Row)].Entry.Name)
        return {};
    const QByteArray raw = plat::encodeFileName(NewName);
    // Names are refused when empty, containing a slash, "." or "..", holding a control character
    // (below 32, or 127), or longer in bytes than the file-name limit.
    const bool control = std::any_of(NewName.begin(), NewName.end(), [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
    if (NewName.isEmpty() || NewName.contains(u'/') || NewName == QLatin1String(".") || NewName == QLatin1String("..")
        || control || std::size_t(raw.size()) > plat::kMaxFileNameBytes)
        return QStringLiteral("It is not a valid file name");
    const QString oldPath = FullPath(Row);
    if (const int err = plat::renameNoReplace(RawPath(Row), FFolder + '/' + raw))
        return err == EEXIST ? QStringLiteral("A file with this name already exists") : QString::fromLocal8Bit(std::strerror(err));

    // The row follows the file to its new name, and to its place in the order.
    TThumbItem& item = FItems[std::size_t(Row)];
    item.Entry = ThumbEntryFor(raw);
    item.Stat.reset();
    const int place = PlaceFor(item, Row);
    int row = Row;
    if (place != Row) {
        // Qt counts the destination before the row is taken out: row 2 moving to place 5 (counted
        // without it) needs 6, while row 5 moving to place 1 needs 1.
        const int destination = place > Row ? place + 1 : place;
        beginMoveRows({}, Row, Row, {}, destination);
        TThumbItem moved = std::move(FItems[std::size_t(Row)]);
        FItems.erase(FItems.begin() + Row);
        FItems.insert(FItems.begin() + place, std::move(moved));
        endMoveRows();
        row = place;
    }
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    emit Renamed(oldPath, FullPath(row));
    emit Updated();
    return {};
}

QStringList TThumbModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

// The detail view passes one index per column, so rows are collected without duplicates and sorted
// before their raw paths go into the uri-list.
QMimeData* TThumbModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.row() < rowCount() && !rows.contains(i.row()))
            rows << i.row();
    std::sort(rows.begin(), rows.end());
    QList<QByteArray> paths;
    for (int row : rows)
        paths << RawPath(row);
    return FileUriMimeData(paths);
}

Qt::DropActions TThumbModel::supportedDragActions() const
{
    // The receiver copies, moves or links the files itself; a move shows here as the file going.
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// Returns -1, 0 or 1. A size that could not be read counts as -1, so it goes before empty files;
// Properties compares widths first, then heights.
int TThumbModel::CompareBy(int Column, const TThumbItem& a, const TThumbItem& b) const
{
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (Column) {
    case colName:
    case colDosName:
        return plat::compareStrings(a.Entry.Name, b.Entry.Name, false);
    case colSize:
        return cmp(StatOf(a).Valid ? StatOf(a).Size : -1, StatOf(b).Valid ? StatOf(b).Size : -1);
    case colModified:
        return cmp(StatOf(a).Modified.toMSecsSinceEpoch(), StatOf(b).Modified.toMSecsSinceEpoch());
    case colAccessed:
        return cmp(StatOf(a).Accessed.toMSecsSinceEpoch(), StatOf(b).Accessed.toMSecsSinceEpoch());
    case colCreated:
        return cmp(StatOf(a).Created.toMSecsSinceEpoch(), StatOf(b).Created.toMSecsSinceEpoch());
    case colAttributes:
        return cmp(StatOf(a).Mode, StatOf(b).Mode);
    case colProperties:
        if (const int c = cmp(a.PictureWidth, b.PictureWidth))
            return c;
        return cmp(a.PictureHeight, b.PictureHeight);
    default:   // Type goes by the extension, which is the list order; Path is the same for all
        return 0;
    }
}

// Descending order swaps the operands, so ties fall back to list order reversed as well and the
// ordering stays strict.
bool TThumbModel::RowLess(const TThumbItem& a, const TThumbItem& b) const
{
    const TThumbItem& x = FSortOrder == Qt::AscendingOrder ? a : b;
    const TThumbItem& y = FSortOrder == Qt::AscendingOrder ? b : a;
    if (const int c = CompareBy(FSortColumn, x, y))
        return c < 0;
    return ThumbEntryLess(x.Entry, y.Entry);
}

// Binary search over the rows with Row skipped: with 5 rows and Row 2, the search covers four
// places that map to rows 0, 1, 3 and 4.
int TThumbModel::PlaceFor(const TThumbItem& Item, int Row) const
{
    // The first place whose row does not go before Item, counting the rows without Row.
    int lo = 0, hi = rowCount() - (Row >= 0 ? 1 : 0);
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int at = Row >= 0 && mid >= Row ? mid + 1 : mid;
        if (RowLess(FItems[std::size_t(at)], Item))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Out-of-range columns and a repeat of the current order are ignored.
void TThumbModel::sort(int Column, Qt::SortOrder Order)
{
    if (Column < 0 || Column >= ColumnCount)
        return;
    if (Column == FSortColumn && Order == FSortOrder)
        return;
    FSortColumn = Column;
    FSortOrder = Order;
    SortRows();
}

// The order is worked out on row numbers first, then the items move once. newRow maps each old row
// to its new one, and the persistent indexes are moved with it, so the selection and the current
// item follow their files.
void TThumbModel::SortRows()
{
    const int n = rowCount();
    if (n < 2)
        return;
    std::vector<int> order(std::size_t(n), 0);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](int a, int b) { return RowLess(FItems[std::size_t(a)], FItems[std::size_t(b)]); });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRow(std::size_t(n), 0);
    std::vector<TThumbItem> sorted;
    sorted.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        newRow[std::size_t(order[std::size_t(i)])] = i;
        sorted.push_back(std::move(FItems[std::size_t(order[std::size_t(i)])]));
    }
    FItems = std::move(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to << index(newRow[std::size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit Updated();
}
