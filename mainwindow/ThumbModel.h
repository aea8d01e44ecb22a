#pragma once
// The files of one folder as the thumbnail list shows them: one row per admitted file, in list order
// (by file type, then name), with the columns of the detail view. Listing runs on a worker and rows
// arrive in batches; a new fill or a switch of folder abandons what an older fill still delivers.
// The columns that need a file's status (size, dates, attributes) are read when a view first asks
// for them, so a folder of many thousands of files lists without reading each file's status.
//
// For the thumbnail maker: every row carries the picture information (width, height, bits per
// pixel, type code; 0 = not known) and a thumbnail picture, set with SetPictureInfo / SetThumbnail.
// Rows shift when files come and go; keep a file by its path (FindThumbNode), not by its row.
#include "mainwindow/ThumbEnumerator.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>

#include <memory>
#include <vector>

namespace plat {
class MessageTarget;
}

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
    enum Role { FullPathRole = Qt::UserRole + 1, HighlightColorRole, TypeCodeRole };

    explicit TThumbModel(QObject* parent = nullptr);
    ~TThumbModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Roots the list at Folder and fills it again from nothing (the selection is lost).
    void SetFolder(const QString& Folder);
    QString Folder() const { return FFolderText; }
    // Fills again from nothing / lists the folder again and applies only the difference, keeping the
    // rows (and their thumbnails and selection) of files that are still there.
    void Fill();
    void Refresh();
    bool Filling() const { return FWorker != nullptr; }
    // Counts of fills and refreshes started (a burst of changes should start few).
    int RefreshCount() const { return FRefreshCount; }

    // The filter's inputs; they take effect at the next fill. Known: upper-case extensions with their
    // dot, sorted by the shared comparator (the main window's FKnownExtensions).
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

    // The row whose full path equals Path after cleaning both (exact: Linux names are case-sensitive),
    // or -1.
    int FindThumbNode(const QString& Path) const;

    // The text of the properties column for a row.
    QString PropertiesText(int Row) const;
    static QString TypeName(uint8_t TypeCode, const QString& ExtensionUpper);

signals:
    // After every change of the rows (batch appended, rows removed or inserted by a refresh, reset).
    void Updated();
    // The fill or refresh has delivered everything.
    void FillFinished();

private:
    void Start(bool refresh);
    void StopWorker();
    void TakeBatches(uint64_t generation);
    void Append(std::vector<TThumbEntry>& entries);
    void Merge(std::vector<TThumbEntry>& entries);
    QString TypeText(const TThumbItem& item) const;
    QString SizeText(const TThumbFileStat& st) const;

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

    plat::MessageTarget* FMessages = nullptr;
    std::shared_ptr<TThumbBatchQueue> FQueue;
    ThreadOwner<TThumbEnumerator> FWorker;
    uint64_t FGeneration = 0;
    bool FRefreshing = false;
    std::vector<TThumbEntry> FRefreshEntries;
    int FRefreshCount = 0;
};
