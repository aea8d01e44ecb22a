/*
 * Builds the QMimeData that hands raw file paths to other programs: FileUriMimeData writes the
 * uri-list, and clipboardFiles adds the copied-files list with a copy or cut verb.
 */
#include "mainwindow/FileUris.h"

#include <QMimeData>

QByteArray FileUri(const QByteArray& RawPath)
{
    return QByteArrayLiteral("file://") + RawPath.toPercentEncoding("/");
}

QMimeData* FileUriMimeData(const QList<QByteArray>& RawPaths)
{
    if (RawPaths.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    QByteArray list;
    for (const QByteArray& p : RawPaths)
        list += FileUri(p) + "\r\n";
    data->setData(QStringLiteral("text/uri-list"), list);
    return data;
}

namespace {

QMimeData* clipboardFiles(const QList<QByteArray>& RawPaths, const char* verb)
{
    QMimeData* data = FileUriMimeData(RawPaths);
    if (data) {
        QByteArray copied(verb);
        for (const QByteArray& p : RawPaths)
            copied += '\n' + FileUri(p);
        data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    }
    return data;
}

} // namespace

QMimeData* CopiedFilesMimeData(const QList<QByteArray>& RawPaths)
{
    return clipboardFiles(RawPaths, "copy");
}

QMimeData* CutFilesMimeData(const QList<QByteArray>& RawPaths)
{
    return clipboardFiles(RawPaths, "cut");
}
