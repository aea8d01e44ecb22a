#pragma once
// Batch conversion: the files selected in the thumbnail list saved in another format, with that
// format's options, into an output folder, each under its own name with the new extension.
//
// The run reports and asks strictly in the list's order: "Processing n of N files", the file being
// written, a question for each file that cannot be loaded or written ("Yes" goes on with the next
// file, "No" ends the run), and at the end "Processed n of N files" and "File Conversion Complete!",
// followed by how many files were written with fewer bits a sample than their source holds (a
// 16-bit PNG written as an 8-bit one), which the label's tip names.
// The decoding and encoding run ahead on workers (TBatchConvertEngine); the window only renames
// finished files into place, so it never waits on a codec. Stop, No, or closing the window delete
// every finished file not yet renamed.
#include "platform/imaging/PictureWriter.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IBatchConvertHost;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBatchConvertEngine;

struct TBatchFormat {
    QString Text;                  // "JPEG Bitmap (JPG)"
    QString Extension;             // ".jpg"
    plat::SaveFormat Page;         // the options page ("Options")
    bool PageOfFirstFile = false;  // the portable maps: the first file's own format's page
};

class TfrmBatchConvert : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBatchConvert(QWidget* owner = nullptr);
    ~TfrmBatchConvert() override;

    static const QList<TBatchFormat>& Formats();

    void SetHost(IBatchConvertHost* Host) { FHost = Host; }
    // The menu item's step: the count label, the output folder and the folder dialog's start, then
    // the dialog modally.
    void ShowFor(int Count);

    void Button1Click();         // Options
    void SpeedButton1Click();    // ...
    void btnStartClick();
    void btnStopClick();

    bool Running() const { return FRunning; }
    const plat::SaveOptions& ImageParams() const { return FImageParams; }

    // The folder dialog (tests replace it): the chosen folder, empty when cancelled.
    static std::function<QString(QWidget* parent, const QString& title, const QString& start)>& FolderChooser();
    // Called as the run comes to each file (its index from 0), before that file is written.
    std::function<void(int)> OnFileStarted;

    QComboBox* cmbImageTypes = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* vebFolder = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QLabel* lblFilesTotal = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnStart = nullptr;
    QLabel* lblReading = nullptr;
    QLabel* lblFilename = nullptr;
    QProgressBar* ProgressBar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void Advance();
    void FinishRun();

    IBatchConvertHost* FHost = nullptr;
    plat::SaveOptions FImageParams;
    QString FBrowseStart;
    std::unique_ptr<TBatchConvertEngine> FEngine;
    // Ended runs whose workers are still finishing a file they began; kept until they are done.
    std::vector<std::unique_ptr<TBatchConvertEngine>> FRetired;
    bool FRunning = false;
    bool FStopRequested = false;
    bool FAdvancing = false;
    bool FCloseAfterRun = false;
    int FCurrent = 0;           // the file the run is at
    int FAnnounced = -1;        // the last file "Processing" was shown for
    int FProcessed = 0;
    int FTotal = 0;
    QStringList FReduced;       // "<target> (16 bits a sample in the source)" for each such file
};

extern TfrmBatchConvert* frmBatchConvert;
