#pragma once
// The "Compressing Files" window: which file is being packed into the mail archive, how far that file
// and the whole batch are, and the batch's size and count. The mail command moves its bars.
#include <QDialog>

class QLabel;
class TG32_ProgressBar;

class TfrmZipInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZipInfo(QWidget* owner = nullptr);
    ~TfrmZipInfo() override;

    QLabel* lblFilename;
    TG32_ProgressBar* ProgressBar1;      // the current file, 1 .. 10001
    TG32_ProgressBar* Progressbar2;      // the batch, 1 .. 10001
    QLabel* lblTotalSize;
    QLabel* lblTotalFiles;
};

extern TfrmZipInfo* frmZipInfo;
