/*
 * Picks a per-user folder, creates it, and returns it only after checking that it is a real folder
 * owned by this user.
 */
#include "platform/instance/RuntimeDir.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

QString instanceRuntimeDir()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir;
    if (!base.isEmpty()) {
        dir = base + "/pivora";
    } else {
        base = qEnvironmentVariable("TMPDIR");
        if (base.isEmpty())
            base = QStringLiteral("/tmp");
        dir = base + QStringLiteral("/pivora-%1").arg(::getuid());
    }
    const QByteArray native = QFile::encodeName(dir);
    ::mkdir(native.constData(), 0700);
    struct stat st;
    // lstat does not follow links, so a symlink fails S_ISDIR. The result of mkdir is ignored
    // because an existing folder is checked here instead.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // Takes group and other access away from an existing folder, and refuses the folder if that
    // fails.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return {};
    return dir;
}

} // namespace plat
