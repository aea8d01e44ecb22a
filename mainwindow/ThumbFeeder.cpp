#include "mainwindow/ThumbFeeder.h"

#include "core/GraphicType.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Size and modification time (ns) of a file, as the pool's caches compare them; size -1 when the
// file cannot be read.
auto fileStamp(const QByteArray& rawPath)
{
    struct Result {
        int64_t size = -1;
        int64_t time = 0;
    } r;
    struct statx sx {};
    if (::statx(AT_FDCWD, rawPath.constData(), 0, STATX_SIZE | STATX_MTIME, &sx) == 0) {
        r.size = int64_t(sx.stx_size);
        r.time = int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    }
    return r;
}

bool inTable(const auto& table, const QString& extensionUpper)
{
    return std::any_of(table.begin(), table.end(), [&](const char* e) {
        return extensionUpper.compare(QLatin1String(e), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

bool TThumbFeeder::IsPictureExtension(const QString& ExtensionUpper)
{
    return !ExtensionUpper.isEmpty() && inTable(ViewableExtensions, ExtensionUpper)
        && !inTable(MediaExtensions, ExtensionUpper);
}

TThumbFeeder::TThumbFeeder(TThumbList* List, QObject* parent, int Workers)
    : QObject(parent)
    , FList(List)
    , FModel(List->Model())
    , FPool(new TThumbnailPool(this, Workers))
{
    connect(FModel, &QAbstractItemModel::modelReset, this, &TThumbFeeder::Restart);
    connect(FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
    connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        // A file that comes back later is a new file: it is asked for again.
        for (int row = first; row <= last; ++row) {
            const QString path = FModel->FullPath(row);
            FAsked.remove(path);
            FPending.remove(path);
            FRowHint.remove(path);
        }
    });
    connect(FModel, &TThumbModel::FillFinished, this, &TThumbFeeder::FillFinished);
    connect(FList, &TThumbList::VisibleRowsChanged, this, &TThumbFeeder::VisibleRowsChanged);
    connect(FPool, &TThumbnailPool::ThumbnailReady, this, &TThumbFeeder::Ready);
    connect(FPool, &TThumbnailPool::ThumbnailFailed, this, &TThumbFeeder::Failed);
    connect(FModel, &QObject::destroyed, FPool, &TThumbnailPool::Cancel);
}

TThumbFeeder::~TThumbFeeder() = default;

void TThumbFeeder::SetOptions(const TThumbnailOptions& Options)
{
    if (Options == FPool->Options())
        return;
    FPool->SetOptions(Options);   // drops what was queued: every picture is asked for again
    FAsked.clear();
    FPending.clear();
    if (!FModel || !FList)
        return;
    if (FStarted && FModel->rowCount() > 0)
        RequestRows(0, FModel->rowCount() - 1);
    const auto [first, last] = FList->VisibleRows();
    VisibleRowsChanged(first, last);
}

void TThumbFeeder::Restart()
{
    FFolder = FModel->Folder();
    FStarted = true;
    FFillCount = FModel->RefreshCount();
    FAsked.clear();
    FPending.clear();
    FRowHint.clear();
    FPool->SetFolder(FFolder);
    if (FModel->rowCount() > 0)
        RequestRows(0, FModel->rowCount() - 1);
}

void TThumbFeeder::RowsInserted(int First, int Last)
{
    if (!FStarted || FModel->Folder() != FFolder)
        Restart();   // the first rows of another folder (the list was empty, so it was not reset)
    else
        RequestRows(First, Last);
}

void TThumbFeeder::FillFinished()
{
    if (!FStarted || FModel->Folder() != FFolder) {
        Restart();   // an empty folder: the old one's work still has to stop
        return;
    }
    if (FModel->RefreshCount() == FFillCount)
        return;   // the fill the pool started with: everything in it was asked for as it came
    // The list followed a change of its folder: files it kept may have been rewritten.
    QStringList changed;
    for (int row = 0; row < FModel->rowCount(); ++row) {
        if (!WantsRow(row))
            continue;
        const QString path = FModel->FullPath(row);
        auto asked = FAsked.find(path);
        if (asked == FAsked.end())
            continue;   // not asked for yet: rowsInserted does that
        const auto now = fileStamp(FModel->RawPath(row));
        const Stamp stamp{now.size, now.time};
        if (stamp == *asked)
            continue;
        *asked = stamp;
        FPending.insert(path);
        FRowHint.insert(path, row);
        changed << path;
    }
    if (!changed.isEmpty())
        FPool->Request(changed);
}

bool TThumbFeeder::WantsRow(int Row) const
{
    const QString& ext = FModel->Item(Row).Entry.Extension;
    if (IsPictureExtension(ext))
        return true;
    // Scanning by contents lists files of other names because their first bytes are a picture's;
    // files of other extensions (documents, media, or anything under "show all") get none.
    return FModel->ScanByContents() && !FModel->ShowAllFiles() && !inTable(ViewableExtensions, ext)
        && ext != QLatin1String(".PDF") && ext != QLatin1String(".DOC") && ext != QLatin1String(".XLS");
}

void TThumbFeeder::RequestRows(int First, int Last)
{
    QStringList paths;
    for (int row = std::max(First, 0); row <= Last && row < FModel->rowCount(); ++row) {
        if (!WantsRow(row))
            continue;
        const QString path = FModel->FullPath(row);
        if (FAsked.contains(path))
            continue;
        // The stamp is taken before the decode: a change after it shows at the next refresh.
        const auto now = fileStamp(FModel->RawPath(row));
        FAsked.insert(path, Stamp{now.size, now.time});
        FPending.insert(path);
        FRowHint.insert(path, row);
        paths << path;
    }
    if (!paths.isEmpty())
        FPool->Request(paths);
}

void TThumbFeeder::VisibleRowsChanged(int First, int Last)
{
    if (First < 0 || FPending.isEmpty())
        return;
    QStringList visible;
    for (int row = First; row <= Last && row < FModel->rowCount(); ++row) {
        const QString path = FModel->FullPath(row);
        if (FPending.contains(path))
            visible << path;
    }
    if (!visible.isEmpty())
        FPool->Prioritize(visible);
}

int TThumbFeeder::RowOf(const QString& Path)
{
    const auto hint = FRowHint.constFind(Path);
    if (hint != FRowHint.constEnd() && *hint < FModel->rowCount() && FModel->FullPath(*hint) == Path)
        return *hint;
    const int row = FModel->FindThumbNode(Path);
    if (row >= 0)
        FRowHint.insert(Path, row);
    return row;
}

void TThumbFeeder::Ready(const QString& Path, const QImage& Thumbnail, int PictureWidth, int PictureHeight)
{
    FPending.remove(Path);
    if (!FModel)
        return;
    const int row = RowOf(Path);
    if (row < 0)
        return;   // no longer listed
    FModel->SetThumbnail(row, Thumbnail);
    FModel->SetPictureInfo(row, PictureWidth, PictureHeight, 0, GetGraphicType(Path));
}

void TThumbFeeder::Failed(const QString& Path)
{
    FPending.remove(Path);
    if (!FModel)
        return;
    // Nothing could read the file: no thumbnail and no message; the item stays listed as a plain
    // file. A thumbnail from before the file was rewritten must not stay.
    const int row = RowOf(Path);
    if (row < 0)
        return;
    const TThumbItem& item = FModel->Item(row);
    if (!item.Thumbnail.isNull())
        FModel->SetThumbnail(row, QImage());
    if (item.PictureWidth != 0 || item.PictureHeight != 0 || item.TypeCode != 0)
        FModel->SetPictureInfo(row, 0, 0, 0, 0);
}

TThumbnailOptions TThumbFeeder::OptionsFor(const ThumbListOptions& Prefs, TThumbnailOptions Base)
{
    Base.Width = Prefs.width;
    Base.Height = Prefs.height;
    Base.Enlarge = Prefs.stretch;
    Base.Cache = Prefs.centralCache ? TThumbnailOptions::CacheMode::Central : TThumbnailOptions::CacheMode::PerFolder;
    Base.CentralFolder = Prefs.centralFolder;
    Base.LoadFromDisk = Prefs.autoLoad;
    Base.SaveToDisk = Prefs.autoSave;
    Base.Compression = Prefs.compressCache ? std::clamp(Prefs.compression, 0, 100) : 0;
    return Base;
}
