#include "mainwindow/ThumbFeeder.h"

#include "core/VuxIvGlobals.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"

#include <QFile>

#include <algorithm>


namespace {

bool inTable(const auto& table, const QString& extensionUpper)
{
    return std::any_of(table.begin(), table.end(), [&](const char* e) {
        return extensionUpper.compare(QLatin1String(e), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

bool TThumbFeeder::IsPictureExtension(const QString& ExtensionUpper)
{
    return IsPictureFileExtension(ExtensionUpper);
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
    connect(FPool, &TThumbnailPool::ThumbnailUnchanged, this, [this](const QString& Path) { FPending.remove(Path); });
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
    // The list followed a change of its folder: files it kept may have been rewritten. The workers
    // compare each file's stamp with the one its last answer carried.
    QStringList paths;
    QList<TFileStamp> known;
    for (int row = 0; row < FModel->rowCount(); ++row) {
        if (!WantsRow(row))
            continue;
        const QString path = FModel->FullPath(row);
        auto asked = FAsked.constFind(path);
        if (asked == FAsked.constEnd() || FPending.contains(path))
            continue;   // not asked for yet (rowsInserted does that), or not answered yet
        FPending.insert(path);
        FRowHint.insert(path, row);
        paths << path;
        known << *asked;
    }
    if (!paths.isEmpty())
        FPool->RequestChanged(paths, known);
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
        // The worker takes the stamp before the decode and sends it with its answer: a change
        // after it shows at the next refresh.
        FAsked.insert(path, TFileStamp{});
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

void TThumbFeeder::Ready(const QString& Path, const QImage& Thumbnail, int PictureWidth, int PictureHeight,
                         int TypeCode, qint64 FileSize, qint64 FileTime)
{
    FPending.remove(Path);
    if (auto asked = FAsked.find(Path); asked != FAsked.end())
        *asked = TFileStamp{FileSize, FileTime};
    if (!FModel)
        return;
    const int row = RowOf(Path);
    if (row < 0)
        return;   // no longer listed
    FModel->SetThumbnail(row, Thumbnail);
    FModel->SetPictureInfo(row, PictureWidth, PictureHeight, 0, uint8_t(TypeCode));
}

void TThumbFeeder::Failed(const QString& Path, qint64 FileSize, qint64 FileTime)
{
    FPending.remove(Path);
    if (auto asked = FAsked.find(Path); asked != FAsked.end())
        *asked = TFileStamp{FileSize, FileTime};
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
