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
#include <QPointer>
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

// The hits as rows; its columns in the order the pane shows them.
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

    // Rows for the records appended since the last call.
    void RecordsAppended();
    void Cleared();
    // The rows shown as cut (until the next cut, copy or clearing).
    void SetCut(std::set<int> Rows);

private:
    const TSearchRecords& FRecords;
    int FRows = 0;
    std::set<int> FCut;
};

class TSearchResultsPane final : public QWidget {
    Q_OBJECT
public:
    explicit TSearchResultsPane(QWidget* Parent = nullptr);
    ~TSearchResultsPane() override;

    void SetHost(ISearchHost* Host) { FHost = Host; }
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

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QList<int> SelectedRows() const;
    void ShowContextMenu(const QPoint& At);
    void MakeDesktopShortcuts();
    void OpenItem(const QModelIndex& Index);

    ISearchHost* FHost = nullptr;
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
