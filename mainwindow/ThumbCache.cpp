/*
 * Clears the central thumbnail cache folder. It reads the list file and deletes each named cache
 * file, working from the last line to the first. Once every line has been handled, it empties the
 * list.
 */
#include "mainwindow/ThumbCache.h"

#include "platform/fs/SafeName.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

void ClearThumbCache(const QString& CentralFolder)
{
    if (CentralFolder.isEmpty())
        return;
    const QString listPath = CentralFolder + QStringLiteral("/CacheList.txt");
    QFile list(listPath);
    if (!list.exists() || !list.open(QIODevice::ReadOnly))
        return;
    QStringList lines = QString::fromUtf8(list.readAll()).split('\n');
    list.close();
    // Trailing blank lines, such as the empty piece after a final newline, are dropped so they are
    // not taken as names.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const QByteArray folder = QFile::encodeName(CentralFolder);
    while (!lines.isEmpty()) {
        QString line = lines.takeLast();
        if (line.endsWith('\r'))
            line.chop(1);
        // The folder path may itself hold "=": the name is what follows the last one.
        const QString name = line.mid(line.lastIndexOf('=') + 1);
        const QByteArray rawName = QFile::encodeName(name);
        if (!plat::isSafeFileName(std::string_view(rawName.constData(), std::size_t(rawName.size()))))
            continue;
        const QByteArray path = folder + '/' + rawName;
        struct stat st {};
        // lstat does not follow a link, so a link is only tested here and never removed, because
        // the next step deletes regular files only.
        if (::lstat(path.constData(), &st) != 0)
            continue;   // already gone
        // A failed unlink returns before the list is rewritten, so the list file on disk stays as
        // it was.
        if (S_ISREG(st.st_mode) && ::unlink(path.constData()) != 0)
            return;
    }
    // Committing with nothing written replaces the list with an empty file.
    QSaveFile out(listPath);
    if (out.open(QIODevice::WriteOnly))
        out.commit();
}
