#pragma once
// The three windows of the update check: the question after start-up, the window shown while the
// version is fetched, and the download's progress window. They hold no logic of their own; the
// main window's update check (UpdateCheck.h) drives them.
#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

class TfrmAskforDownload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAskforDownload(QWidget* owner = nullptr);
    ~TfrmAskforDownload() override;

    QCheckBox* cbxAskAgain;    // "Do not ask again": the preference AskDownload
    QPushButton* btnYes;
    QPushButton* btnNo;
    // The box was clicked (the preferences are saved, once loaded).
    std::function<void()> OnAskAgainClick;
};

class TfrmPleaseWait : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPleaseWait(QWidget* owner = nullptr);
    ~TfrmPleaseWait() override;
};

class TfrmDownloadProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDownloadProgress(QWidget* owner = nullptr);
    ~TfrmDownloadProgress() override;

    QLabel* lbSize;
    QLabel* lbStatus;
    QProgressBar* ProgressBar1;
    QPushButton* Button1;      // "Cancel"
    std::function<void()> OnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
};

extern TfrmAskforDownload* frmAskforDownload;
extern TfrmPleaseWait* frmPleaseWait;
extern TfrmDownloadProgress* frmDownloadProgress;
