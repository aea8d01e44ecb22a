#include "mainwindow/DecodeFile.h"

#include "core/GraphicType.h"
#include "core/PictureService.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxPicture.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>

namespace {

// The busy cursor while a picture loads, on the user-interface thread only (a worker calling these
// routines must not touch it).
class BusyCursor {
public:
    BusyCursor()
        : m_set(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_set;
};

// LoadPictureFile's end: a picture a reader recognises by its contents but cannot decode is an
// error the caller hears of; any other failure is swallowed (false, Picture and the report
// untouched).
bool takeLoadedPicture(const QString& FileName, TPictureResult Loaded, QImage& Picture, const TPictureSizeReport& Report)
{
    if (!Loaded.Ok()) {
        if (Loaded.Recognised)
            throw EInvalidGraphic(QStringLiteral("%1: %2").arg(QFileInfo(FileName).fileName(), Loaded.Error).toStdString());
        return false;
    }
    Picture = std::move(Loaded.Image);
    if (Report)
        Report(Picture.size());
    return true;
}

} // namespace

QString FileExtension(const QString& FileName)
{
    const QString suffix = QFileInfo(FileName).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

bool DecodePictureInto(QImage& Bitmap, const QString& FileName, const plat::DecodeOptions& Options, int* Pages)
{
    plat::Picture picture = plat::decodePicture(FileName, Options);
    if (Pages)
        *Pages = picture.info.pageCount;
    if (!picture.ok())
        return false;
    Bitmap = std::move(picture.image);
    return true;
}

QString PictureSizeCaption(const QSize& Size)
{
    return QStringLiteral("%1 x %2").arg(Size.width()).arg(Size.height());
}

QString PictureZoomCaption(const QSize& Size)
{
    return QStringLiteral("Zoom %1 x %2").arg(Size.width()).arg(Size.height());
}

bool DecodeFileToBitmap(QImage& Bitmap, const QString& FileName, const TPictureSizeReport& Report)
{
    if (IsMediaFileExtension(FileExtension(FileName)))
        return false;
    // The picture service's one chain, with one attempt per file: the JPEG reader's fallback (an
    // 8-bit grey bitmap and the forced load) runs the same library on the same data, so a file
    // the reader refuses it refuses too.
    TPictureRequest request;
    request.Path = FileName;
    request.Limits = ViewerDecodeLimits();
    request.QuantFirstJpegLayout = plat::PixelLayout::GrayOrBgr24;
    TPictureResult picture = LoadPicture(request);
    switch (picture.TypeCode) {
    case gtJpegJfif:
    case gtJpegExif:
    case gtJpegQuant:
    case gtGif:     // frame 0, composited on the logical screen, never through the GIF page's object
    case gtBitmap:
    case gtIcon:    // the first image of an icon file
        if (!picture.Ok())
            return false;
        Bitmap = std::move(picture.Image);
        return true;
    default:
        return takeLoadedPicture(FileName, picture, Bitmap, Report);
    }
}

bool LoadPictureFile(const QString& FileName, QImage& Picture, const TPictureSizeReport& Report)
{
    const BusyCursor busy;
    if (IsMediaFileExtension(FileExtension(FileName)))
        return false;
    TPictureRequest request;
    request.Path = FileName;
    request.Limits = ViewerDecodeLimits();
    return takeLoadedPicture(FileName, LoadPicture(request), Picture, Report);
}
