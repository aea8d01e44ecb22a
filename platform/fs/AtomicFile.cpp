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
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = folder + "/.pivora-save-" +
                                QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m_newMode);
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
    struct stat st {};
    // A regular file at the name keeps its permission bits; a link or nothing takes the new mode.
    if (::lstat(m_native.constData(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            if (::fchmod(m_fd, st.st_mode & 07777) != 0)
                throw fail(errno);
        } else if (!S_ISLNK(st.st_mode)) {
            throw fail(S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
        }
    }
    if (m_flush && ::fsync(m_fd) != 0)
        throw fail(errno);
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
