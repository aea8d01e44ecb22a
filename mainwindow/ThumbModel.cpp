#include "mainwindow/ThumbModel.h"

#include "core/VuxIvUtils.h"
#include "platform/graphics/Colour.h"
#include "platform/messages/MessageTarget.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMimeDatabase>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t kBatchReady = plat::WM_USER + 1031;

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

QDateTime fromTimestamp(const statx_timestamp& t)
{
    return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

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

QString dateText(const QDateTime& t)
{
    return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QString();
}

} // namespace

TThumbModel::TThumbModel(QObject* parent)
    : QAbstractTableModel(parent)
    , FQueue(std::make_shared<TThumbBatchQueue>())
{
    FMessages = new plat::MessageTarget(
        [this](uint32_t msg, intptr_t w, intptr_t) -> intptr_t {
            if (msg == kBatchReady)
                TakeBatches(uint64_t(w));
            return 0;
        },
        this);
    SetExtensionColors();
}

TThumbModel::~TThumbModel()
{
    StopWorker();
}

int TThumbModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FItems.size());
}

int TThumbModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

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
            return item.Entry.Name;
        case colSize: {
            const TThumbFileStat& st = FileStat(row);
            return st.Valid ? SizeText(st) : QString();
        }
        case colType:
            return TypeText(item);
        case colModified:
            return dateText(FileStat(row).Modified);
        case colAccessed:
            return dateText(FileStat(row).Accessed);
        case colCreated:
            return dateText(FileStat(row).Created);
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
        if (index.column() == colName && !item.Thumbnail.isNull())
            return item.Thumbnail;
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == colProperties || index.column() == colSize)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        if (index.column() == colName)
            return QColor(0xF5, 0xF5, 0xF5);
        return {};
    case Qt::ToolTipRole:
        return item.Entry.Name;
    case FullPathRole:
        return FullPath(row);
    case TypeCodeRole:
        return int(item.TypeCode);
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

QString TThumbModel::SizeText(const TThumbFileStat& st) const
{
    switch (FSizeFormat) {
    case TThumbSizeFormat::Explorer:
        return FormatThousands((st.Size + 1023) / 1024) + QStringLiteral(" KB");
    case TThumbSizeFormat::Actual:
        return FormatThousands(st.Size);
    case TThumbSizeFormat::DiskUsage:
        return FormatThousands((st.Blocks * 512 + 1023) / 1024) + QStringLiteral(" KB");
    }
    return {};
}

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
    if (item.PictureWidth == 0 && item.PictureHeight == 0)
        return QString();
    // The colour-depth word stays empty: nothing records a bit depth.
    return QStringLiteral("%1 x %2 %3 %4")
        .arg(item.PictureWidth)
        .arg(item.PictureHeight)
        .arg(QString(), TypeName(item.TypeCode, item.Entry.Extension));
}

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
    const TThumbItem& item = FItems.at(std::size_t(Row));
    if (!item.Stat) {
        auto st = std::make_unique<TThumbFileStat>();
        struct statx sx {};
        if (::statx(AT_FDCWD, RawPath(Row).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
            st->Valid = true;
            st->Size = int64_t(sx.stx_size);
            st->Blocks = int64_t(sx.stx_blocks);
            st->Mode = sx.stx_mode;
            st->Modified = fromTimestamp(sx.stx_mtime);
            st->Accessed = fromTimestamp(sx.stx_atime);
            if (sx.stx_mask & STATX_BTIME)
                st->Created = fromTimestamp(sx.stx_btime);
        }
        item.Stat = std::move(st);
    }
    return *item.Stat;
}

const TThumbFileStat& TThumbModel::FreshFileStat(int Row)
{
    FItems.at(std::size_t(Row)).Stat.reset();
    return FileStat(Row);
}

void TThumbModel::SetPictureInfo(int Row, int Width, int Height, int BitsPerPixel, uint8_t TypeCode)
{
    if (Row < 0 || Row >= rowCount())
        return;
    TThumbItem& item = FItems[std::size_t(Row)];
    item.PictureWidth = Width;
    item.PictureHeight = Height;
    item.BitsPerPixel = BitsPerPixel;
    item.TypeCode = TypeCode;
    emit dataChanged(index(Row, colProperties), index(Row, colProperties));
}

void TThumbModel::SetThumbnail(int Row, const QImage& Thumbnail)
{
    if (Row < 0 || Row >= rowCount())
        return;
    FItems[std::size_t(Row)].Thumbnail = Thumbnail;
    emit dataChanged(index(Row, colName), index(Row, colName), {Qt::DecorationRole});
}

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

void TThumbModel::SetKnownExtensions(const plat::StringList& Known)
{
    FKnown = std::make_shared<const plat::StringList>(Known);
}

void TThumbModel::SetSizeFormat(TThumbSizeFormat Format)
{
    if (FSizeFormat == Format)
        return;
    FSizeFormat = Format;
    if (!FItems.empty())
        emit dataChanged(index(0, colSize), index(rowCount() - 1, colSize));
}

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

void TThumbModel::SetFolder(const QString& Folder)
{
    FFolderText = QDir::cleanPath(Folder);
    FFolder = QFile::encodeName(FFolderText);
    Fill();
}

void TThumbModel::Fill()
{
    Start(false);
}

void TThumbModel::Refresh()
{
    // A refresh while a fill from nothing runs would only repeat it.
    if (Filling() && !FRefreshing)
        return;
    Start(true);
}

void TThumbModel::StopWorker()
{
    if (FWorker) {
        FWorker->Terminate();
        FWorker.reset();
    }
}

void TThumbModel::Start(bool refresh)
{
    StopWorker();
    ++FGeneration;   // whatever older workers left in the queue is dropped when taken
    ++FRefreshCount;
    FRefreshing = refresh;
    FRefreshEntries.clear();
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

void TThumbModel::TakeBatches(uint64_t)
{
    for (TThumbBatch& batch : FQueue->TakeAll()) {
        if (batch.Generation != FGeneration || !FWorker)
            continue;   // from a fill abandoned since
        if (FRefreshing) {
            std::move(batch.Entries.begin(), batch.Entries.end(), std::back_inserter(FRefreshEntries));
        } else {
            Append(batch.Entries);
        }
        if (batch.Last) {
            // A folder that cannot be read keeps the list as it was on a refresh.
            if (FRefreshing && !batch.Failed)
                Merge(FRefreshEntries);
            FRefreshEntries.clear();
            FWorker.reset();
            emit FillFinished();
        }
    }
}

void TThumbModel::Append(std::vector<TThumbEntry>& entries)
{
    if (entries.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    FItems.reserve(FItems.size() + entries.size());
    for (TThumbEntry& e : entries) {
        TThumbItem item;
        item.Entry = std::move(e);
        FItems.push_back(std::move(item));
    }
    endInsertRows();
    emit Updated();
}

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
