#pragma once
// The main window's "News Upload Status" tab (tabNewsUpload): the queue of files to post, each with
// its subject, a tree with one row per queued file, and the toolbar that starts, stops and requeues
// a post job of TNNTPThread and clears or closes the tab. The job reports back through
// UploadReport.
//
// Each row shows its own copy of the queued item, made when the row is filled; the reports change
// the copy, the queue keeps what it was given when queued or requeued. The job takes its own copy of
// the queue when it starts, so News Upload and Clear stay usable while it runs.
#include "core/PivoraThread.h"
#include "newstabs/NewsItem.h"
#include "newstabs/NewsUploadReports.h"
#include "usenet/NNTPThread.h"

#include <QAbstractTableModel>
#include <QList>
#include <QObject>

class INewsUploadHost;
class QAction;
class QComboBox;
class QTabWidget;
class QToolBar;
class QTreeView;

namespace newstabs {

// The tree's rows: copies of the queue's items.
class TUploadRows : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TUploadRows(INewsUploadHost& Host, QObject* parent = nullptr);

    // The rows emptied, then one fresh copy of each item.
    void Fill(const QList<TNewsItem>& Items);
    const QList<TNewsItem>& Rows() const { return FRows; }
    TNewsItem& Row(int Index) { return FRows[Index]; }
    void RowChanged(int Index);
    // The row drawn with the focused row's icons (-1: none).
    void SetFocusedRow(int Row);
    // Column 0 by file name, column 1 by subject, case ignored; rows keep their order in the others.
    void SortBy(int Column, Qt::SortOrder Order);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    INewsUploadHost& FHost;
    QList<TNewsItem> FRows;
    int FFocusedRow = -1;
};

class TNewsUploadTab : public QObject, public INewsUploadReports {
    Q_OBJECT
public:
    // Builds the tab's toolbar and tree into Page, a page of Pages.
    TNewsUploadTab(QWidget* Page, QTabWidget* Pages, INewsUploadHost& Host, QObject* parent = nullptr);
    ~TNewsUploadTab() override;

    void btnPostImageClick();           // News Upload: queue the selected thumbnails
    void btnNewsStartUploadClick();
    void btnStopClick();                // Stop Upload
    void btnNewsRequeueUploadClick();
    void TBItem21Click();               // Clear
    void TBItem20Click();               // Close
    void TBItem53Click();               // Add Files (never visible)
    void vtNewsHeaderClick(int Column);

    bool UploadReport(int Code, intptr_t WParam) override;

    // The first row, in tree order, whose path is Path exactly; -1 when none.
    int FindUploadNode(const QString& Path) const;
    void ClearUploadQueue() { FUploadQueue.clear(); }
    const QList<TNewsItem>& UploadQueue() const { return FUploadQueue; }
    TNNTPThread* UploadThread() const { return FUploadThread.get(); }
    // The destruction step: a running job stopped, waited for and freed; later reports are ignored.
    void FreeUploadThread();

    QWidget* tabNewsUpload;
    QToolBar* TBToolbar3;
    QComboBox* cbxNewsServerUpload;
    QAction* TBItem53;
    QAction* btnNewsStartUpload;
    QAction* btnNewsStopUpload;
    QAction* btnNewsRequeueUpload;
    QAction* TBItem21;
    QAction* TBItem20;
    QTreeView* vtNews;
    TUploadRows* Rows() const { return FRows; }

private:
    void Queue(const QStringList& Paths, const QString& SubjectPrefix);
    void ShowRows();
    void ShowTab(bool Visible);
    bool UploadTabActive() const;
    // The row becomes the focused, only selected and top row.
    void FocusRow(int Row);
    // The steps of Start Upload before the job: false when the start ends there.
    bool ReadyToPost();

    QTabWidget* FPages;
    INewsUploadHost& FHost;
    QList<TNewsItem> FUploadQueue;
    TUploadRows* FRows;
    ThreadOwner<TNNTPThread> FUploadThread;
    int FSortColumn = 0;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FClosing = false;
};

} // namespace newstabs
