/*
 * Edits an ini file without letting QSettings write to its name. The current bytes are copied into
 * a private temporary file, and QSettings changes and syncs that copy. The copy is then read back
 * by name, and its bytes are saved over the path with saveFileAtomically. Each failing step
 * returns its message, and the file at path is only replaced by that last save.
 */
#include "platform/fs/IniFile.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FileName.h"
#include "platform/imaging/PictureFile.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace plat {

QString changeIniFile(const QString& path, const std::function<void(QSettings&)>& change)
{
    QByteArray old;
    struct stat st {};
    // Only a regular file is read: a link or a missing name starts from empty contents, so a
    // link's target is never read.
    if (::lstat(plat::encodeFileName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        RegularFile file(path);
        if (!file.isOpen() || !file.readAll(old, 4 << 20))
            return QStringLiteral("Cannot read \"%1\". %2").arg(path, file.error());
    }
    const QString temp = privateTempDir();
    if (temp.isEmpty())
        return QStringLiteral("Cannot write \"%1\": no private temporary folder.").arg(path);
    QTemporaryFile copy(temp + QStringLiteral("/settings-XXXXXX.ini"));
    // The copy must hold the old bytes before QSettings opens it, or the change would start from
    // nothing.
    if (!copy.open() || copy.write(old) != old.size() || !copy.flush())
        return QStringLiteral("Cannot write a temporary copy of \"%1\". %2").arg(path, copy.errorString());
    {
        QSettings ini(copy.fileName(), QSettings::IniFormat);
        change(ini);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return QStringLiteral("Cannot write a temporary copy of \"%1\".").arg(path);
    }
    // QSettings replaced the copy by a new file of that name: read it by name.
    QFile changed(copy.fileName());
    if (!changed.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read a temporary copy of \"%1\". %2").arg(path, changed.errorString());
    const QByteArray bytes = changed.readAll();
    try {
        QDir().mkpath(QFileInfo(path).path());
        saveFileAtomically(path, bytes);
    } catch (const FileError& e) {
        // The save's message already names the file and the system's reason.
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace plat
