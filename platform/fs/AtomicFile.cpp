#include "platform/fs/AtomicFile.h"

#include "platform/fs/FileError.h"
#include "platform/fs/FileName.h"
#include "platform/fs/UniqueFd.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

QByteArray folderOf(const QByteArray& native)
{
    const int slash = native.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return native.left(slash);
}

void syncFolder(const QByteArray& folder)
{
    UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        ::fsync(dir.get());    // best effort: the rename itself has been done
}

QByteArray temporaryName(const QByteArray& folder)
{
    return folder + "/.pivora-save-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

// The process's umask, read once. umask() cannot read it without setting it, which would race with
// saves on other threads; the kernel shows it in /proc/self/status. Where that cannot be read, new
// files are kept to their owner.
mode_t processUmask()
{
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (!line.startsWith("Umask:"))
                    continue;
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(value & 0777);
            }
        }
        return mode_t(077);
    }();
    return mask;
}

// An unnamed file is given its name through its /proc/self/fd link (linkat with AT_EMPTY_PATH
// would need CAP_DAC_READ_SEARCH); without /proc the named temporary is used from the start.
bool canLinkUnnamed()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

} // namespace

AtomicFile::AtomicFile(QString path, mode_t newMode)
    : m_path(std::move(path)), m_native(plat::encodeFileName(m_path)), m_newMode(newMode)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::open()
{
    discard();
    if (m_native.isEmpty())
        throw FileError::fromErrno("Cannot create file", m_path, ENOENT);
    struct stat st {};
    if (::lstat(m_native.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw FileError::fromErrno("Cannot create file", m_path, S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
    const QByteArray folder = folderOf(m_native);
    if (canLinkUnnamed()) {
        // Without O_EXCL, which would forbid the link at commit.
        const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_unnamed = true;
            return;
        }
        // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know them.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw FileError::fromErrno("Cannot create file", m_path, errno);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryName(folder);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_tempName = name;
            return;
        }
        if (errno != EEXIST)
            throw FileError::fromErrno("Cannot create file", m_path, errno);
    }
    throw FileError::fromErrno("Cannot create file", m_path, EEXIST);
}

void AtomicFile::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        open();
    if (const int err = writeAll(m_fd, bytes.data(), std::size_t(bytes.size()))) {
        discard();
        throw FileError::fromErrno("Cannot write file", m_path, err);
    }
}

void AtomicFile::commit()
{
    if (m_fd < 0)
        open();
    auto fail = [&](int err) {
        discard();
        return FileError::fromErrno("Cannot write file", m_path, err);
    };
    // A regular file at the name keeps its permission bits; a link or nothing takes the new mode.
    mode_t mode = m_newMode & ~processUmask() & 07777;
    struct stat st {};
    if (::lstat(m_native.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            if (!m_forceMode)
                mode = st.st_mode & 07777;
        } else if (!S_ISLNK(st.st_mode)) {
            throw fail(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
        }
    }
    if (::fchmod(m_fd, mode) != 0)
        throw fail(errno);
    if (m_flush && ::fsync(m_fd) != 0)
        throw fail(errno);
    if (m_unnamed) {
        // A link cannot replace a name: the file gets a free temporary name first.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        const QByteArray folder = folderOf(m_native);
        for (int attempt = 0; m_tempName.isEmpty(); ++attempt) {
            const QByteArray name = temporaryName(folder);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_tempName = name;
            else if (errno != EEXIST || attempt == 99)
                throw fail(errno);
        }
        m_unnamed = false;
    }
    if (::close(std::exchange(m_fd, -1)) != 0)
        throw fail(errno);
    if (::rename(m_tempName.constData(), m_native.constData()) != 0)
        throw fail(errno);
    m_tempName.clear();
    if (m_flush)
        syncFolder(folderOf(m_native));
}

void AtomicFile::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    m_unnamed = false;
    if (!m_tempName.isEmpty()) {
        ::unlink(m_tempName.constData());
        m_tempName.clear();
    }
}

void saveFileAtomically(const QString& path, QByteArrayView bytes, mode_t newMode)
{
    AtomicFile file(path, newMode);
    file.open();
    file.write(bytes);
    file.commit();
}

} // namespace plat
