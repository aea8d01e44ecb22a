#pragma once
// The web picture grabber's progress window "Download Web Graphics": the file being saved, the
// status of the page's request and a bar. It has no behaviour of its own; the grabber's run fills it.
#include "tools/WebGrabProgress.h"

#include <QDialog>

class QLabel;
class QProgressBar;

class TfrmWebImagesProgress : public QDialog, public IWebGrabProgress {
    Q_OBJECT
public:
    explicit TfrmWebImagesProgress(QWidget* owner = nullptr);
    ~TfrmWebImagesProgress() override;

    QLabel* Label1 = nullptr;        // "Getting Images from website"
    QLabel* lblFilename = nullptr;   // fixed width
    QLabel* lblStatus = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    void StartShowing() override;
    void SetFileCount(int Count) override;
    void SetFilesDone(int Done) override;
    // lblFilename shows Path shortened to the window's width minus 8 pixels.
    void ShowFileName(const QString& Path) override;
    void SetWebStatus(const QString& Text) override;
    void StopShowing() override;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TfrmWebImagesProgress* frmWebImagesProgress;

// Path made to fit Width pixels in Metrics: leading folders replaced by "..." one after another
// ("/a/b/c/x.jpg", ".../b/c/x.jpg", ".../c/x.jpg", ".../x.jpg"), then the name elided at its end.
class QFontMetrics;
QString MinimizePath(const QString& Path, const QFontMetrics& Metrics, int Width);
