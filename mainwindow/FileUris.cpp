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

QMimeData* CopiedFilesMimeData(const QList<QByteArray>& RawPaths)
{
    QMimeData* data = FileUriMimeData(RawPaths);
    if (data) {
        QByteArray copied("copy");
        for (const QByteArray& p : RawPaths)
            copied += '\n' + FileUri(p);
        data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    }
    return data;
}
