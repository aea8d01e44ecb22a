/*
 * Creates per-user folders that are owned by the effective user with mode 0700: one in the system
 * temp folder named after the user id, and a runtime folder under XDG_RUNTIME_DIR or, failing
 * that, inside the temp one. Each function returns an empty string when its folder cannot be made
 * or checked.
 */
#include "platform/paths/Paths.h"

#include "platform/fs/FileName.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool ensurePrivateDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray p = plat::encodeFileName(path);
    // An existing path is accepted here and checked through the descriptor opened below.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;   // not a folder, or a symlink
    struct stat st {};
    // The checks and chmod act on the descriptor, so they apply to the very object opened without
    // following a link; a folder owned by another user fails.
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077))
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

QString privateTempDir()
{
    QString base = QDir::tempPath();   // honours TMPDIR
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString dir = base + QStringLiteral("/pivora-") + QString::number(::geteuid());
    return ensurePrivateDir(dir) ? dir : QString();
}

QString runtimeDir()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (xdg.isEmpty() || !QDir::isAbsolutePath(xdg)) {
        const QString tmp = privateTempDir();
        if (tmp.isEmpty())
            return QString();
        const QString dir = tmp + QStringLiteral("/runtime");
        return ensurePrivateDir(dir) ? dir : QString();
    }
    QString base = xdg;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString dir = base + QStringLiteral("/pivora");
    return ensurePrivateDir(dir) ? dir : QString();
}

} // namespace plat
