#pragma once
// TDownloadTab: the main window's "Binary Download" tab (tabNewsDownload). It starts, steers and
// watches the download job of the news transfer thread, owns that thread and the download history
// the job filters by, and is the one handler of the thread's reports to the main window: the post
// job's codes go on to the upload tab (INewsUploadReports).
//
// The job's reports change a TDownloadView; the controls follow it at most four times a second.
// Once the window's destruction has begun, reports change nothing.
#include "core/PivoraThread.h"
#include "newstabs/DownloadReports.h"
#include "usenet/NNTPThread.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <memory>

class IDownloadTabLinks;
class INewsTabsHost;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolBar;
class QToolButton;
class TG32_ProgressBar;
class THistory;

namespace newstabs {
class INewsUploadReports;
}

// The preview of the last decoded picture: white, the picture centred and scaled to fit.
class TDownloadThumb : public QWidget {
public:
    explicit TDownloadThumb(QWidget* parent = nullptr);
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
};

class TDownloadTab : public QObject {
    Q_OBJECT
public:
    TDownloadTab(INewsTabsHost& Host, IDownloadTabLinks& Links, QObject* parent = nullptr);
    ~TDownloadTab() override;

    // The upload tab's share of the reports; may be unset (then they are dropped).
    void SetUploadReports(newstabs::INewsUploadReports* Reports) { FUploadReports = Reports; }
    // How new download threads reach the server (tests shorten the time-outs); empty: the default.
    TNNTPThread::ClientFactory ClientFactory;

    // Menu Tools, News, "Download Binaries" / toolbar News, "News Download" (nothing while the tab is
    // the active page): the tab shown and active, then Start.
    void mnuNewsDownloadClick();
    void btnNewsDownloadClick();
    void btnNewsDownloadStartClick();
    void btnNewsDownloadStopClick();
    void btnSkipMultiPartClick();
    void btnSkipGroupClick();
    // Hides the tab; a running job goes on.
    void btnNewsDownloadCloseClick();
    void btnNewsChangeServerClick();
    void cbxNewsServerDownloadChange();

    // WM_NEWSTHREAD: Code its LParam, WParam as the thread sent it.
    intptr_t WMNewsThread(int Code, intptr_t WParam);
    // A just-decoded file into the preview (while a job runs) and the status bar.
    void ShowDownloadedFile(const QString& Path);

    // The download history in "news/history" of the installation folder; logged when it is online.
    void OpenNewsHistory();
    void FreeHistory();
    // Ends the download job: abort flag, stop, wait (answering its reports), free.
    void StopDownload();

    // The view into the controls now.
    void Flush();

    THistory* History() const { return FHistory.get(); }
    TNNTPThread* DownloadThread() const { return FDownloadThread.get(); }
    const TDownloadView& View() const { return FView; }
    QWidget* Page() const { return FPage; }
    // The download toolbar's items by name (btnNewsDownloadStart, ..., btnNewsDownloadClose).
    QAction* Action(const QString& Name) const;
    QWidget* Button(const QString& Name) const;   // the item's button on the toolbar

    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* edtNewsStatus = nullptr;
    QLineEdit* edtNewsGroup = nullptr;
    QLineEdit* edtArticleName = nullptr;
    QLineEdit* edtArticleFrom = nullptr;
    QLineEdit* edtNewsFilename = nullptr;
    TG32_ProgressBar* NewsProgress = nullptr;
    TG32_ProgressBar* OverallProgress = nullptr;
    QLabel* lblBytes = nullptr;
    QLabel* lblWorkingBytes = nullptr;
    QLabel* lblTotalArticles = nullptr;
    QLabel* lblQueued = nullptr;
    QLabel* lblSkipped = nullptr;
    QLabel* lblNoAttachment = nullptr;
    QLabel* lblTotalattachments = nullptr;
    TDownloadThumb* Thumb = nullptr;
    QToolBar* tbNewsDownload = nullptr;
    QComboBox* cbxNewsServerDownload = nullptr;

private:
    void BuildControls();
    void ShowTab();
    void HideTab();
    void ScheduleFlush();
    void FileWritten(const QString& Path);
    void SetThumbCacheFromDisk(bool Load, bool Save);

    INewsTabsHost& FHost;
    IDownloadTabLinks& FLinks;
    newstabs::INewsUploadReports* FUploadReports = nullptr;
    QWidget* FPage = nullptr;
    ThreadOwner<TNNTPThread> FDownloadThread;
    std::unique_ptr<THistory> FHistory;
    TDownloadView FView;
    QString FShownCaption;
    QTimer* FFlushTimer = nullptr;
    QElapsedTimer FSinceFlush;
};
