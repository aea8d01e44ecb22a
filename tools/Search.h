#pragma once
// The file search window: the name mask (its list kept in the registry), the folders to search in a
// checkable folder tree or all local drives, the date range and the size limit; Search starts a
// TFileSearchThread that reports to the results pane, Stop and Close end it without waiting.
#include "core/PivoraThread.h"

#include <QDialog>
#include <QPointer>

class ISearchHost;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFileSearchThread;
class TSearchResultsPane;

class TfrmSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSearch(QWidget* owner = nullptr);
    ~TfrmSearch() override;

    void SetHost(ISearchHost* Host) { FHost = Host; }
    void SetResultsPane(TSearchResultsPane* Pane);

    // What the results pane shows here while a search reports.
    void ShowFilesFound(int Count);
    void ShowSearchingCaption(const QString& Path);
    void SearchFinished(int Count);

    void btnStartSearchClick();
    void btnStopSearchClick();
    void Button1Click();
    void cobMasksChange(const QString& Text);

    // The tree's node of Path, its ancestors loaded and expanded; null when the tree cannot reach it.
    QTreeWidgetItem* RevealFolder(const QString& Path);
    // The topmost fully checked folders of the tree.
    QStringList CheckedFolders() const;

    TFileSearchThread* FSearchThread() const { return FThread.get(); }
    // Set before a search to change how the next worker is made (tests: an unreadable folder).
    std::function<void(TFileSearchThread&)> OnThreadMade;

    QComboBox* cobMasks = nullptr;
    QTreeWidget* vetSearch = nullptr;
    QCheckBox* cbSearchAllLocal = nullptr;
    QComboBox* cbxDates = nullptr;
    QDateEdit* StartDate = nullptr;
    QDateEdit* EndDate = nullptr;
    QComboBox* cbxFileSize = nullptr;
    QLineEdit* edtFileSize = nullptr;
    QPushButton* btnStartSearch = nullptr;
    QPushButton* btnStopSearch = nullptr;
    QPushButton* Button1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* Gauge = nullptr;   // panel 0
    QLabel* PathPanel = nullptr;     // panel 1

protected:
    void showEvent(QShowEvent* Event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void LoadMasks();
    void SaveMasks();
    void AddMask(const QString& Mask);
    void ExpandCurrentFolder();
    void FillFolder(QTreeWidgetItem* Item);
    void cbxDatesChange();
    void cbxFileSizeChange();
    void StepSize(int Step);
    void EndThreadWithoutWaiting();

    ISearchHost* FHost = nullptr;
    QPointer<TSearchResultsPane> FPane;
    ThreadOwner<TFileSearchThread> FThread;
    bool FClosing = false;
    bool FStarting = false;   // waiting for the last worker before a new one
};

extern TfrmSearch* frmSearch;
