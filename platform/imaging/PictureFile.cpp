/*
 * Opens a path as a read-only descriptor only when it names a regular file, and records the file's
 * size and modification time as they were at that moment. On any failure the constructor leaves
 * m_fd at -1 with a reason in m_error, so callers must check isOpen() before reading. readAll is
 * built on readAt and checks the caller's byte limit before it allocates anything.
 */
#include "platform/imaging/PictureFile.h"

#include "platform/fs/FileName.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

RegularFile::RegularFile(const QString& path)
{
    const QByteArray name = plat::encodeFileName(path);
    if (name.isEmpty()) {
        m_error = QStringLiteral("no file name");
        return;
    }
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer.
    int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // fstat runs on the descriptor already opened rather than on the path, so the checks below
    // apply to the very file that will be read.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    // Directories, FIFOs, devices and sockets are all closed and rejected here; only a directory
    // gets its own message.
    if (!S_ISREG(st.st_mode)) {
        m_error = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder") : QStringLiteral("not a regular file");
        ::close(fd);
        return;
    }
    // Regular files never block; clear the flag so reads behave normally.
    const int flags = ::fcntl(fd, F_GETFL);
    // If F_GETFL fails, the descriptor simply stays non-blocking, which a regular file does not
    // notice.
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = st.st_size;
    // For example, 3 s and 250 ns give 3000000250.
    m_modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t RegularFile::readAt(int64_t offset, void* buffer, int64_t count) const
{
    if (m_fd < 0 || offset < 0 || count < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    // pread may return fewer bytes than asked, so it is repeated until `count` bytes are read or
    // the end of the file is reached. It moves no shared file position, which lets the method be
    // const.
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero means end of file, so a short count is returned rather than an error.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool RegularFile::readAll(QByteArray& out, int64_t maxBytes, int64_t count)
{
    out.clear();
    if (m_fd < 0)
        return false;
    int64_t want = m_size;
    // A negative count, or one above the recorded size, reads the size seen at open time.
    if (count >= 0 && count < want)
        want = count;
    // The limit is checked before the resize, so an oversized file never causes an allocation; the
    // message reports the full file size, not `want`.
    if (want > maxBytes) {
        m_error = QStringLiteral("file too large (%1 bytes)").arg(m_size);
        return false;
    }
    out.resize(qsizetype(want));
    const int64_t got = readAt(0, out.data(), want);
    if (got < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        out.clear();
        return false;
    }
    out.truncate(qsizetype(got));  // the file may have shrunk since fstat
    return true;
}

} // namespace plat
