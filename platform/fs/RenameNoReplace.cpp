/*
 * Renames one path to another without replacing an existing target. It tries renameat2 with
 * RENAME_NOREPLACE first, and where the file system refuses that flag it falls back to a hard link
 * plus unlink.
 */
#include "platform/fs/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace plat {

int renameNoReplace(const QByteArray& From, const QByteArray& To)
{
    if (From.isEmpty() || To.isEmpty())
        return ENOENT;
    if (::renameat2(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    // Only these errors mean the flag itself is unsupported; any other error, EEXIST included, is
    // the caller's answer.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    // No RENAME_NOREPLACE here: link() refuses an existing name just as well.
    if (::link(From.constData(), To.constData()) != 0)
        return errno == EPERM || errno == ENOTSUP ? err : errno;
    // If the old name cannot be removed, the new link is taken away again so that the file has
    // only its old name.
    if (::unlink(From.constData()) != 0) {
        const int unlinkErr = errno;
        ::unlink(To.constData());
        return unlinkErr;
    }
    return 0;
}

} // namespace plat
