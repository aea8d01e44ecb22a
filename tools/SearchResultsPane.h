#pragma once
// The strip of search results along the bottom of the main window: the records of the hits
// (FSearchResults, in report order), their list, and what the user does with them: a selected result
// is shown in the viewer, results are opened, copied, cut, dragged, moved to the trash and given
// desktop shortcuts; nothing is pasted into the list, and it never follows changes on disk.
//
// The pane is the receiver of the search worker's WM_FILESEARCH reports (FileSearchThread.h): it
// takes the records, lists them, and feeds the search window's status text, caption and buttons.
#include "platform/messages/Messages.h"
#include "tools/SearchWalk.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <set>
#include <vector>

class ISearchHost;
class QComboBox;
class QListView;
class QMimeData;
class QToolButton;
class QTreeView;
class TfrmSearch;
class TThumbnailPool;
class TResultThumbDelegate;
namespace plat {
class MessageTarget;
}

// The records of the hits in report order, kept in the batches they came in: a batch joins them
// whole, so the records never move and taking one costs nothing per record.
class TSearchRecords {
public:
    std::size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    const TFileInfo& operator[](std::size_t Index) const;
    void Append(std::vector<TFileInfo>&& Batch);
    void clear();

private:
    std::vector<std::vector<TFileInfo>> FBatches;
    std::vector<std::size_t> FStarts;   // index of each batch's first record
    std::size_t FSize = 0;
};

// The hits as rows, in report order until a header click sorts them by a column (the rows of later
// hits then join in their sorted places); its columns in the order the pane shows them.
class TSearchResultsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colPath, colSize, colType, colModified, colAttributes, colAccessed, colCreated, colDosName, ColumnCount };

    explicit TSearchResultsModel(const TSearchRecords& Records, QObject* Parent = nullptr);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& Indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // Column -1: back to report order. Ties keep report order in both directions.
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    // The record a row shows.
    const TFileInfo& Record(int Row) const { return FRecords[std::size_t(FOrder[std::size_t(Row)])]; }

    // Rows for the records appended since the last call.
    void RecordsAppended();
    void Cleared();
    // The rows shown as cut (until the next cut, copy or clearing).
    void SetCut(std::set<int> Rows);

private:
    // What a record is sorted by in the sort column (read once per record and sort).
    struct TSortKey {
        qint64 Number = 0;
        QString Text;
    };
    TSortKey MakeKey(const TFileInfo& Info) const;
    bool Before(int A, int B) const;   // record indexes
    // Keys for the records not yet keyed.
    void ExtendKeys();
    // Moves the rows to FOrder's new order; the selection and current row follow their records.
    void ApplyOrder(std::vector<int> Order);

    const TSearchRecords& FRecords;
    int FRows = 0;
    std::vector<int> FOrder;   // record index by row
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    std::vector<TSortKey> FKeys;   // by record index, for the sort column
    std::set<int> FCut;            // record indexes
};

class TSearchResultsPane final : public QWidget {
    Q_OBJECT
public:
    explicit TSearchResultsPane(QWidget* Parent = nullptr);
    ~TSearchResultsPane() override;

    // Also connects the host's thumbnail pool, which the Thumbs style shows pictures from.
    void SetHost(ISearchHost* Host);
    void SetSearchWindow(TfrmSearch* Search);
    // Where the search worker reports.
    plat::TargetHandle MessageHandle() const;

    const TSearchRecords& FSearchResults() const { return FRecords; }
    // Disposes every record and empties the list.
    void ClearSearchResults();
    // Every listed result's path, in list order; the selected ones, in selection order.
    QStringList ResultPaths() const;
    QStringList SelectedPaths() const;
    void SelectAllResults();
    // The results list has the keyboard focus.
    bool ResultsFocused() const;

    // The pane's height as the next search shows it (kept when the user drags it taller).
    int PaneHeight() const { return FPaneHeight; }
    void SetPaneHeight(int Height) { FPaneHeight = Height; }
    // Shows the pane (and its splitter) at PaneHeight.
    std::function<void(int Height)> ShowPane;

    intptr_t WMFileSearch(intptr_t WParam, intptr_t Code);
    void vtSearchResultsChange();
    void vtSearchResultsContextMenuCmd(const QString& Verb);
    void ClipboardCopySelected();
    void ClipboardCutSelected();
    void DeleteToRecycleBin();
    void cbxSearchClick(int Index);
    void SpeedButton3Click();

    QTreeView* vtSearchResults = nullptr;
    QListView* IconView = nullptr;   // the Icon, Small Icon, List and Thumbs styles
    QComboBox* cbxSearch = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    TSearchResultsModel* Model() const { return FModel; }
    // The row's thumbnail for the Thumbs style; null until the pool made it (it is asked for then)
    // and for folders and files that are no picture.
    QImage Thumbnail(int Row);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QList<int> SelectedRows() const;
    void ShowContextMenu(const QPoint& At);
    void MakeDesktopShortcuts();
    void OpenItem(const QModelIndex& Index);

    void ConnectPool();
    void ThumbnailReady(const QString& Path, const QImage& Picture);
    void ThumbnailFailed(const QString& Path);

    ISearchHost* FHost = nullptr;
    QPointer<TThumbnailPool> FPool;
    TResultThumbDelegate* FThumbDelegate = nullptr;
    QCache<QString, QImage> FThumbs;   // cost: kilobytes
    QSet<QString> FAsked;              // asked of the pool's generation FAskedGeneration
    QSet<QString> FNoThumb;            // the pool could not read them as pictures
    uint64_t FAskedGeneration = 0;
    QPointer<TfrmSearch> FSearch;
    plat::MessageTarget* FMessages = nullptr;
    TSearchRecords FRecords;
    TSearchResultsModel* FModel = nullptr;
    int FPaneHeight = 40;
};

// Puts the pane under the window's central widget, with a black splitter bar (splSearch) between
// them, and sets the pane's ShowPane to size and show (or, for 0, hide) it there.
class QMainWindow;
void PlaceSearchPane(QMainWindow& Window, TSearchResultsPane& Pane);

// The shortcut file for FileName in Folder: "Shortcut to <name>.desktop", else "Shortcut (n) to
// <name>.desktop" for the first n from 1 to 19 not taken; "" when all are.
QString MakeDesktopShortcutName(const QString& Folder, const QString& FileName);
