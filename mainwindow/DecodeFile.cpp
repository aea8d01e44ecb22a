#include "mainwindow/DecodeFile.h"

#include "core/GraphicType.h"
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

// The format the file's first bytes name, or Unknown (also when it cannot be read).
plat::PictureFormat formatByContents(const QString& FileName)
{
    plat::RegularFile file(FileName);
    uint8_t head[64];
    const int64_t got = file.isOpen() ? file.readAt(0, head, sizeof head) : -1;
    if (got <= 0)
        return plat::PictureFormat::Unknown;
    return plat::detectPictureFormat(std::span<const uint8_t>(head, size_t(got)));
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
    plat::DecodeOptions options;
    switch (GetGraphicType(FileName)) {
    case gtJpegJfif:
    case gtJpegExif:
        // The JPEG reader's fallback (an 8-bit grey bitmap and the forced load) runs the same
        // library on the same data, so a file the reader refuses it refuses too: no second attempt.
        return DecodePictureInto(Bitmap, FileName, options);
    case gtJpegQuant:
        options.layout = plat::PixelLayout::GrayOrBgr24;
        return DecodePictureInto(Bitmap, FileName, options);
    case gtGif:
        // Frame 0, composited on the logical screen; decoded here, never through the GIF page's object.
    case gtBitmap:
    case gtIcon:
        // The first image of an icon file; a bitmap by its own reader.
        return DecodePictureInto(Bitmap, FileName, options);
    default:
        return LoadPictureFile(FileName, Bitmap, Report);
    }
}

bool LoadPictureFile(const QString& FileName, QImage& Picture, const TPictureSizeReport& Report)
{
    const BusyCursor busy;
    if (IsMediaFileExtension(FileExtension(FileName)))
        return false;

    QImage loaded;
    if (formatByContents(FileName) != plat::PictureFormat::Unknown) {
        // A reader recognises the contents: what it cannot decode is an error the caller hears of.
        plat::DecodeOptions options;
        options.byExtension = false;
        plat::Picture picture = plat::decodePicture(FileName, options);
        if (!picture.ok())
            throw EInvalidGraphic(QStringLiteral("%1: %2").arg(QFileInfo(FileName).fileName(), picture.error).toStdString());
        loaded = std::move(picture.image);
    } else {
        // By the extension; its failure is swallowed and the container's own fallback has its turn.
        plat::Picture picture = plat::decodePicture(FileName);
        if (picture.ok()) {
            loaded = std::move(picture.image);
        } else {
            try {
                if (auto bitmap = TVuxPicture().MyLoadFromFile(FileName, GetGraphicType(FileName)))
                    loaded = bitmap->image();
            } catch (const EInvalidGraphic&) {
            }
        }
        if (loaded.isNull())
            return false;
    }
    Picture = std::move(loaded);
    if (Report)
        Report(Picture.size());
    return true;
}
