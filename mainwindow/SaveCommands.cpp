/*
 * Provides blocking helpers that run work off the UI thread, plus Save As. RunOffUiThread runs
 * work on a new thread while a local event loop keeps the window painting, with user input
 * excluded; LoadOffUiThread and TSaveCommands build on it. ViewerBitmap and ScaledViewBitmap
 * render what the viewer shows: first turned by its paint transform, then scaled by its zoom.
 * TSaveCommands picks a source picture and an options set, and AskAndSave runs the save dialog,
 * writes the file, and updates the list.
 */
#include "mainwindow/SaveCommands.h"

#include "core/PictureService.h"
#include "core/VuxIvUtils.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileError.h"
#include "platform/viewer/ImageView.h"
#include "platform/viewer/Resampler.h"

#include <QEventLoop>
#include <QPainter>
#include <QThread>

#include <cmath>

void RunOffUiThread(const std::function<void()>& Work)
{
    QEventLoop loop;
    QThread* worker = QThread::create(Work);
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // quit() called before exec() has no effect, so a thread that has already finished must not
    // enter the loop; wait() then joins the thread before it is deleted.
    if (!worker->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
}

TPictureResult LoadOffUiThread(const QString& Path)
{
    TPictureResult loaded;
    RunOffUiThread([&] {
        TPictureRequest request;
        request.Path = Path;
        // Uses the same decode limits as the viewer.
        request.Limits = ViewerDecodeLimits();
        loaded = LoadPicture(request);
    });
    return loaded;
}

QImage ViewerBitmap(const plat::ImageView& View)
{
    const QImage& picture = View.image();
    // With no picture or no transform, the picture is returned as is; otherwise it is drawn
    // through the transform onto an RGB32 image of the same size, filled with the viewer's
    // background.
    if (picture.isNull() || View.paintTransform().isIdentity())
        return picture;
    QImage turned(picture.size(), QImage::Format_RGB32);
    turned.fill(View.background());
    QPainter p(&turned);
    p.setRenderHint(QPainter::SmoothPixmapTransform, View.resampler() != plat::Resampler::Nearest);
    p.setTransform(View.paintTransform());
    p.drawImage(0, 0, picture);
    return turned;
}

QImage ScaledViewBitmap(const plat::ImageView& View)
{
    const QImage bitmap = ViewerBitmap(View);
    if (bitmap.isNull())
        return bitmap;
    const double s = View.scale();
    // Each side is rounded and kept at least 1: 1000 x 600 at 0.25 gives 250 x 150, and a 3-pixel
    // side at 0.1 gives 0.3, which becomes 1.
    const QSize size(std::max(1, int(std::lround(bitmap.width() * s))), std::max(1, int(std::lround(bitmap.height() * s))));
    const plat::Resampler r = View.resampler();
    if (plat::isKernelResampler(r)) {
        const QImage src = bitmap.convertToFormat(bitmap.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                            : QImage::Format_RGB32);
        // The factors come from the rounded size so the output fills the target rectangle exactly.
        const double sx = double(size.width()) / bitmap.width(), sy = double(size.height()) / bitmap.height();
        return plat::resampleAxisAligned(src, sx, sy, 0, 0, QRect(QPoint(0, 0), size), r);
    }
    return bitmap.scaled(size, Qt::IgnoreAspectRatio,
                         r == plat::Resampler::Nearest ? Qt::FastTransformation : Qt::SmoothTransformation);
}

TSaveCommands::TSaveCommands(IPictureCommandsHost* Host)
    : QObject(Host->Owner()), FHost(Host), FSaveImageDlg(new SaveImageDlg(Host->Owner()))
{
    // Edited pictures start with a JPEG 2000 rate of 0.015; FLoaderOptions keeps its defaults.
    FEditOptions.jpeg2000Rate = 0.015;
}

void TSaveCommands::mnuSaveAsClick()
{
    for (const QString& path : FHost->SelectedFiles())
        SaveFileAs(path);
}

void TSaveCommands::SaveFileAs(const QString& Path)
{
    plat::ImageView* view = FHost->Viewer();
    QImage source;
    plat::SaveOptions* options = &FEditOptions;
    // Any zoom other than 1 saves the scaled view bitmap after a Yes; any other answer cancels the
    // save.
    if (view && view->scale() != 1.0) {
        const plat::ModalResult answer = ShowDialog(
            kVersionCaption,
            QStringLiteral("The image has changed size. The image will be scaled prior to saving. \r\nThis may lead to "
                           "slight differences between the original and the new \r\nimage. Do you wish to save the the "
                           "image now?"),
            plat::DialogType::Confirmation, plat::mbYesNo, 0, -1);
        if (answer != plat::ModalResult::Yes)
            return;
        source = ScaledViewBitmap(*view).convertToFormat(QImage::Format_RGB32);   // a 24-bit bitmap
    } else {
        const TPictureResult loaded = LoadOffUiThread(Path);
        // Only a complete load is saved with FLoaderOptions. A failed or partial load falls back
        // to the shown picture with FEditOptions, or to nothing when there is no viewer.
        if (loaded.Ok() && !loaded.Partial) {
            source = loaded.Image;
            options = &FLoaderOptions;
        } else if (view) {
            source = view->image();   // the shown picture
        }
    }
    if (source.isNull()) {
        plat::showErrorBox(QStringLiteral("Cannot read \"%1\"").arg(Path));
        return;
    }
    AskAndSave(Path, source, *options, false);
}

void TSaveCommands::SaveSourceAs(const QImage& Source, plat::SaveOptions& Options)
{
    const QStringList selected = FHost->SelectedFiles();
    if (selected.isEmpty())
        return;
    // Only the first selected file names the dialog, and a save under a new name also refreshes
    // the list.
    AskAndSave(selected.first(), Source, Options, true);
}

bool TSaveCommands::AskAndSave(const QString& Path, const QImage& Source, plat::SaveOptions& Options, bool Refresh)
{
    FSaveImageDlg->Preselect(Path);
    FSaveImageDlg->SetFileName(Path);
    FSaveImageDlg->Options() = Options;
    const bool chosen = FSaveImageDlg->Execute();
    // The options are written back even when the dialog is cancelled, so tweaks made in it are
    // kept for the next save.
    Options = FSaveImageDlg->Options();
    if (!chosen)
        return false;
    const QString name = FSaveImageDlg->FileName();
    FHost->SetCaption(name);
    QString error;
    // Exceptions from savePicture are caught on the worker and shown afterwards on the UI thread.
    RunOffUiThread([&] {
        try {
            plat::savePicture(Source, name, Options);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    });
    if (!error.isEmpty()) {
        plat::showErrorBox(error);
        return false;
    }
    // Names are case-sensitive here: PHOTO.JPG beside photo.jpg is a file of its own.
    if (name != Path) {
        // A file saved under a new name gets a list item.
        FHost->AddListItem(name);
        if (Refresh)
            FHost->RefreshList();
    }
    return true;
}
