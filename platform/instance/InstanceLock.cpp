/*
 * Takes an exclusive, non-blocking flock on a file in the runtime folder and keeps the descriptor
 * open in m_fd. Closing that descriptor, in release or the destructor, drops the lock. A second
 * acquire while the lock is held reports success without opening the file again.
 */
#include "platform/instance/InstanceLock.h"

#include "platform/fs/FileName.h"
#include "platform/paths/Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

InstanceLock::~InstanceLock()
{
    release();
}

QString InstanceLock::defaultLockFile()
{
    const QString dir = runtimeDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/Second Copy.lock");
}

InstanceLock::State InstanceLock::acquire(const QString& lockFile)
{
    if (m_fd >= 0)
        return State::Acquired;
    const QString path = lockFile.isEmpty() ? defaultLockFile() : lockFile;
    if (path.isEmpty())
        return State::Unavailable;
    // O_NOFOLLOW makes open fail when the lock path is a symlink, and that case reports
    // Unavailable.
    const int fd = ::open(plat::encodeFileName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return State::Unavailable;
    int rc;
    // flock is retried when a signal interrupts it. Any other failure ends the attempt.
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is read before close, because close may overwrite it.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? State::HeldByOther : State::Unavailable;
    }
    m_fd = fd;
    return State::Acquired;
}

void InstanceLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace plat
