#pragma once
// The files of one folder as the thumbnail list shows them: one row per admitted file, in list order
// (by file type, then name), with the columns of the detail view. Listing runs on a worker and rows
// arrive in batches; a new fill or a switch of folder abandons what an older fill still delivers.
// The columns that need a file's status (size, dates, attributes) are read when a view first asks
// for them, so a folder of many thousands of files lists without reading each file's status.
//
// For the thumbnail maker: every row carries the picture information (width, height, bits per
// pixel, type code; 0 = not known) and a thumbnail picture, set with SetPictureInfo / SetThumbnail.
// Rows shift when files come and go, are renamed or the list is sorted by another column; keep a
// file by its path (FindThumbNode), not by its row.
//
// Every view style shows the file type's icon (DecorationRole, from the icon provider, asked once
// per type); the thumbnails style draws ThumbnailRole. Names are edited in place (a rename that
// never replaces another file), rows drag out as a uri-list, and sort() orders the rows by any
// column (list order is by type, then name).
#include "mainwindow/ThumbEnumerator.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class MessageTarget;
}
class QTimer;

enum class TThumbSizeFormat { Explorer = 0, Actual = 1, DiskUsage = 2 };
enum class TThumbHighlight { MultipleColors, SingleColor, None };

// The file status the detail columns show, read once per row on demand.
struct TThumbFileStat {
    bool Valid = false;   // false: the file could not be read (gone, or no permission on the folder)
    int64_t Size = 0;
    int64_t Blocks = 0;   // 512-byte units
    uint32_t Mode = 0;
    QDateTime Modified, Accessed, Created;
};

struct TThumbItem {
    TThumbEntry Entry;
    int PictureWidth = 0;
    int PictureHeight = 0;
    int BitsPerPixel = 0;
    uint8_t TypeCode = 0;
    QImage Thumbnail;
    mutable std::unique_ptr<TThumbFileStat> Stat;
};

class TThumbModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colName, colSize, colType, colModified, colAccessed, colCreated, colAttributes, colPath, colDosName,
                  colProperties, ColumnCount };
    // DetailsRole: the picture's size (once known) and the file's, as the thumbnails style shows them.
    enum Role { FullPathRole = Qt::UserRole + 1, HighlightColorRole, TypeCodeRole, ThumbnailRole, DetailsRole };

    explicit TThumbModel(QObject* parent = nullptr);
    ~TThumbModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The name column's edit renames the file (RenameFile).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    // Orders the rows by Column; the list order (by type, then name) is colType ascending. The
    // order holds for later fills and refreshes until another sort.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }
    // Rows in list order: a fill delivers them in their final order (another order is made once
    // the fill is complete).
    bool InListOrder() const { return FSortColumn == colType && FSortOrder == Qt::AscendingOrder; }

    // Roots the list at Folder and fills it again from nothing (the selection is lost).
    void SetFolder(const QString& Folder);
    QString Folder() const { return FFolderText; }
    // Fills again from nothing / lists the folder again and applies only the difference, keeping the
    // rows (and their thumbnails and selection) of files that are still there.
    void Fill();
    void Refresh();
    bool Filling() const { return FWorker != nullptr; }
    // Why the last fill or refresh could not read the folder (the system's reason); "" when it could.
    QString ListError() const { return FListError; }
    // Counts of fills and refreshes started (a burst of changes should start few).
    int RefreshCount() const { return FRefreshCount; }

    // The filter's inputs; they take effect at the next fill. Known: upper-case extensions with their
    // dot, sorted by the shared comparator (the main window's known extensions).
    void SetKnownExtensions(const plat::StringList& Known);
    void SetScanByContents(bool On) { FScanByContents = On; }
    bool ScanByContents() const { return FScanByContents; }
    void SetShowAllFiles(bool On) { FShowAll = On; }
    bool ShowAllFiles() const { return FShowAll; }

    void SetSizeFormat(TThumbSizeFormat Format);
    TThumbSizeFormat SizeFormat() const { return FSizeFormat; }
    // The thumbnail extensions and their highlight colours (lower case with the dot).
    void SetExtensionColors();
    void SetHighlight(TThumbHighlight Mode, QColor Single = QColor());
    QColor ExtensionColor(const QString& ExtensionLower) const { return FColors.value(ExtensionLower); }

    const TThumbItem& Item(int Row) const { return FItems.at(std::size_t(Row)); }
    // The full path as text (for display and for names that are valid text) and as the exact bytes
    // (what opens any file, also one whose name is not valid UTF-8).
    QString FullPath(int Row) const;
    QByteArray RawPath(int Row) const;
    // Reads the status on first use; Valid is false when the file has gone.
    const TThumbFileStat& FileStat(int Row) const;
    // Reads the status again (what was read when the row was drawn may be out of date).
    const TThumbFileStat& FreshFileStat(int Row);

    void SetPictureInfo(int Row, int Width, int Height, int BitsPerPixel, uint8_t TypeCode);
    void SetThumbnail(int Row, const QImage& Thumbnail);

    // Where the file-type icons come from: Provider gives the icon of files named like its
    // argument ("x.pdf"). It is asked once per extension.
    void SetFileIcons(std::function<QIcon(const QString& Name)> Provider);
    QIcon FileIcon(int Row) const;

    // Renames the file of Row to NewName in its folder, never over another file; the row follows
    // (to its place in the order). Empty when done (or the name is unchanged), else the reason.
    QString RenameFile(int Row, const QString& NewName);
    // Takes the row out of the list (its file is left as it is).
    void RemoveRow(int Row);

    // The row whose full path equals Path after cleaning both (exact: Linux names are case-sensitive),
    // or -1.
    int FindThumbNode(const QString& Path) const;
    // A row for the file Path of the listed folder, at its place in the current order; its row, or
    // -1 when Path lies in another folder. A file already listed keeps its row.
    int AddFile(const QString& Path);

    // The text of the properties column for a row.
    QString PropertiesText(int Row) const;
    static QString TypeName(uint8_t TypeCode, const QString& ExtensionUpper);

signals:
    // After every change of the rows (batch appended, rows removed or inserted by a refresh, reset).
    void Updated();
    // The fill or refresh has delivered everything.
    void FillFinished();
    // A file of the list was renamed (in place, by the user).
    void Renamed(const QString& OldPath, const QString& NewPath);
    // An edit of a name could not rename the file (Reason says why); the row keeps its name.
    void RenameFailed(const QString& Name, const QString& NewName, const QString& Reason);

private:
    void Start(bool refresh);
    void StopWorker();
    void TakeBatches(uint64_t generation);
    void Append(std::vector<TThumbEntry>& entries);
    void Merge(std::vector<TThumbEntry>& entries);
    QString TypeText(const TThumbItem& item) const;
    QString SizeText(const TThumbFileStat& st) const;
    const TThumbFileStat& StatOf(const TThumbItem& item) const;
    // The order of the rows under the current sort (ties go by the list order).
    bool RowLess(const TThumbItem& a, const TThumbItem& b) const;
    int CompareBy(int Column, const TThumbItem& a, const TThumbItem& b) const;
    void SortRows();
    // Where Item goes among the rows in the current order, Row itself left out (-1: none).
    int PlaceFor(const TThumbItem& Item, int Row) const;

    std::vector<TThumbItem> FItems;
    QString FFolderText;
    QByteArray FFolder;
    std::shared_ptr<const plat::StringList> FKnown;
    bool FScanByContents = false;
    bool FShowAll = false;
    TThumbSizeFormat FSizeFormat = TThumbSizeFormat::Explorer;
    TThumbHighlight FHighlight = TThumbHighlight::MultipleColors;
    QColor FSingleColor;
    QHash<QString, QColor> FColors;
    mutable QHash<QString, QString> FTypeTexts;   // by extension
    std::function<QIcon(const QString&)> FIconProvider;
    mutable QHash<QString, QIcon> FIcons;          // by extension
    int FSortColumn = colType;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;

    plat::MessageTarget* FMessages = nullptr;
    std::shared_ptr<TThumbBatchQueue> FQueue;
    std::deque<TThumbBatch> FWaiting;   // taken from the queue, not yet in the list
    QElapsedTimer FSinceInsert;         // since rows last went in during this fill
    QTimer* FInsertLater = nullptr;
    ThreadOwner<TThumbEnumerator> FWorker;
    QString FListError;
    uint64_t FGeneration = 0;
    bool FRefreshing = false;
    std::vector<TThumbEntry> FRefreshEntries;
    int FRefreshCount = 0;
};
