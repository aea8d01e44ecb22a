#pragma once
// Save As of the selected files, optionally at the viewer's zoom, and the save behind the Edit
// page's Save and the Image menu's dialogs. Pictures are read and written on a worker thread; the
// window waits for it without taking user input.
#include "mainwindow/PictureCommandsHost.h"
#include "mainwindow/SaveImageDlg.h"
#include "platform/imaging/PictureWriter.h"

#include <QImage>
#include <QObject>

#include <functional>

namespace plat {
class ImageView;
}

// Runs Work on a worker thread; the caller's thread serves everything but user input until it is
// done.
void RunOffUiThread(const std::function<void()>& Work);
// The file's whole picture through the picture service, decoded on a worker thread.
struct TPictureResult;
TPictureResult LoadOffUiThread(const QString& Path);

// The viewer's bitmap: the shown picture at its own pixel size as the rotation gauge turns it inside
// its own box (the viewer's paint transform), not zoomed. Null when the viewer is empty.
QImage ViewerBitmap(const plat::ImageView& View);
// GetScaledViewBitmap: the viewer's bitmap stretched to the rounded width and height times the
// viewer's scale, with the viewer's resampling filter.
QImage ScaledViewBitmap(const plat::ImageView& View);

class TSaveCommands : public QObject {
    Q_OBJECT
public:
    explicit TSaveCommands(IPictureCommandsHost* Host);

    SaveImageDlg* Dialog() const { return FSaveImageDlg; }
    // The JPEG 2000 rate of the file reader's saves (1.0) and of the shown picture's (0.015).
    plat::SaveOptions& LoaderOptions() { return FLoaderOptions; }
    plat::SaveOptions& EditOptions() { return FEditOptions; }

    // Every selected file, in order.
    void mnuSaveAsClick();
    void SaveFileAs(const QString& Path);
    // The first selected file's dialog, saving Source with Options; nothing without a selection.
    void SaveSourceAs(const QImage& Source, plat::SaveOptions& Options);

private:
    // Dialog on Path, then the save; true when saved.
    bool AskAndSave(const QString& Path, const QImage& Source, plat::SaveOptions& Options, bool Refresh);

    IPictureCommandsHost* FHost;
    SaveImageDlg* FSaveImageDlg;
    plat::SaveOptions FLoaderOptions;
    plat::SaveOptions FEditOptions;
};
