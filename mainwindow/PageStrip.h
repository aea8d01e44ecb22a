#pragma once
// The page strip of a TIFF of several pages: a row of 50 x 50 page thumbnails above the viewer
// (TifMView, 65 pixels high, the chosen page framed red), with TiffProgress along its bottom while
// a worker makes the thumbnails. Every picture the display shows empties and hides the strip; a
// multipage TIFF shows it again and fills it page by page, page 0 first, while the viewer already
// shows page 0. A newer display drops what the worker still delivers.
//
// A page that cannot be read stops the filling with the message "Failed to load " + path, once;
// what the strip holds stays and the display goes on. Choosing a thumbnail shows its page through
// the picture service (TfrmMain::TifMViewImageSelect).
#include "core/PictureService.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QListWidget;
class QWidget;
class TfrmMain;
class TG32_ProgressBar;

class TPageStrip : public QObject {
    Q_OBJECT
public:
    explicit TPageStrip(TfrmMain* Main);
    ~TPageStrip() override;

    static constexpr int kHeight = 65;
    static constexpr int kThumbSize = 50;

    // Empties and hides the strip (and stops a filling under way).
    void Clear();
    // A multipage TIFF is shown: the strip opens and its thumbnails are made.
    void LoadTiffPages(const QString& Path);
    // The file of entry 0 (the file the strip shows), "" when empty.
    QString FileName() const { return FPath; }
    int Count() const;
    bool Loading() const { return FLoading; }
    // TifMIOProgress: the progress bar's position (0-100).
    void TifMIOProgress(int Percent);

    QListWidget* TifMView() const { return FView; }
    TG32_ProgressBar* TiffProgress() const { return FProgress; }

private:
    void PagesMade(quint64 Generation, const QList<QImage>& Thumbs, int Percent, bool Last, const QString& Error);
    void PlaceProgress();

    TfrmMain* FMain;
    QListWidget* FView = nullptr;
    TG32_ProgressBar* FProgress = nullptr;
    QString FPath;
    TFileStamp FStamp;    // of the file whose pages the strip holds
    bool FLoading = false;
    std::shared_ptr<std::atomic<quint64>> FGeneration;
};
