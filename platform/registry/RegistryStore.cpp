/*
 * Keeps one parsed Hive of the settings file in memory and writes changes back to it. Every read
 * and apply takes m_mutex, reloads the file in refreshLocked when its path or stat stamp has
 * changed, and raises a RegistryError while the file is marked damaged. apply changes the cached
 * hive at once and queues the Change. flushLocked runs right away, or when the outermost Batch
 * ends: it locks a ".lock" file, re-reads the file, replays the queue on it and replaces the file
 * through a temporary file and rename.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/fs/FileName.h"
#include "platform/fs/UniqueFd.h"
#include "platform/registry/RegistryError.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// A file that could not be read or written; the text says why.
struct FileError {
    QString reason;
};

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

// Creates the missing folders of path's parent, each 0700 (the settings hold scrambled passwords).
void makeParentFolders(const QByteArray& path)
{
    // For "/h/u/.config/pivora/registry.reg" it tries "/h", "/h/u", "/h/u/.config" and
    // "/h/u/.config/pivora". Starting at 1 skips the root "/". EEXIST is accepted, so existing
    // folders keep their mode.
    for (qsizetype i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST)
            throw FileError{QStringLiteral("cannot create the folder '%1': %2")
                                .arg(plat::decodeFileName(prefix), errnoText(errno))};
    }
}

bool writeAll(int fd, const QByteArray& data)
{
    // A zero return from plat::writeAll counts as success.
    return plat::writeAll(fd, data.constData(), std::size_t(data.size())) == 0;
}

} // namespace

void RegistryStore::Change::applyTo(Hive& hive) const
{
    // Each change gives the same result when applied again, which lets the queue be replayed on a
    // freshly read hive. SetValue recreates missing keys; DeleteValue on an absent key and
    // DeleteKey on the root or an absent key do nothing.
    switch (kind) {
    case Kind::CreateKey: hive.create(path); break;
    case Kind::SetValue: hive.create(path).setValue(name, value); break;
    case Kind::DeleteValue:
        if (Hive::Key* k = hive.find(path))
            k->removeValue(name);
        break;
    case Kind::DeleteKey: hive.remove(path); break;
    }
}

RegistryStore& RegistryStore::instance()
{
    // A function-local static built on first call. It has no fixed path, so the file follows the
    // environment.
    static RegistryStore store{std::nullopt};
    return store;
}

RegistryStore::RegistryStore(const QString& fixedPath) : RegistryStore(std::optional<QString>(fixedPath)) {}

RegistryStore::RegistryStore(std::optional<QString> fixedPath) : m_fixedPath(std::move(fixedPath)) {}

RegistryStore::~RegistryStore() = default;

RegistryStore::Stamp RegistryStore::stampOf(const struct stat& st)
{
    // The inode and ctime are included so that a file replaced by rename is noticed even when its
    // size and mtime match.
    return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

QString RegistryStore::defaultPath()
{
    const QString over = qEnvironmentVariable("PIVORA_REGISTRY");
    if (!over.isEmpty())
        return over;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    if (config.isEmpty() || !config.startsWith(QLatin1Char('/')))
        config = qEnvironmentVariable("HOME") + QStringLiteral("/.config");
    return config + QStringLiteral("/pivora/registry.reg");
}

QString RegistryStore::filePath() const
{
    std::lock_guard lock(m_mutex);
    return currentPathLocked();
}

QString RegistryStore::currentPathLocked() const
{
    // Read again on each call, so a changed environment variable switches files at the next
    // access.
    return m_fixedPath ? *m_fixedPath : defaultPath();
}

QString RegistryStore::damagedMessage(const QString& reason) const
{
    return QStringLiteral("The settings file '%1' is damaged (%2); it was left unchanged. "
                          "Mend or remove it to go on.")
        .arg(m_path, reason);
}

RegistryStore::FileData RegistryStore::readFile(const QString& path) const
{
    FileData data;
    const QByteArray native = plat::encodeFileName(path);
    // O_NONBLOCK keeps the open of a FIFO from blocking before the S_ISREG check refuses it.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // A missing file gives exists = false and no bytes, which parse turns into an empty hive.
        if (errno == ENOENT)
            return data;
        throw FileError{QStringLiteral("cannot open '%1': %2").arg(path, errnoText(errno))};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError{QStringLiteral("cannot read '%1': %2").arg(path, errnoText(errno))};
    if (!S_ISREG(st.st_mode))
        throw FileError{QStringLiteral("'%1' is not a regular file").arg(path)};
    if (st.st_size > Hive::kMaxFileSize)
        throw FileError{QStringLiteral("'%1' is larger than %2 bytes").arg(path).arg(Hive::kMaxFileSize)};
    data.exists = true;
    data.stamp = stampOf(st);
    data.bytes.resize(qsizetype(st.st_size));
    qsizetype got = 0;
    while (got < data.bytes.size()) {
        const ssize_t n = ::read(fd.get(), data.bytes.data() + got, size_t(data.bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError{QStringLiteral("cannot read '%1': %2").arg(path, errnoText(errno))};
        if (n == 0)
            break;
        got += n;
    }
    // Reading stops at end of file, so a file that shrank after fstat is cut to what was read.
    data.bytes.truncate(got);
    return data;
}

void RegistryStore::refreshLocked()
{
    const QString path = currentPathLocked();
    if (path != m_path) {
        // m_path still names the old file here, so the queue goes to the file it was made for. A
        // failure only loses those changes.
        if (!m_pending.empty()) {
            try {
                flushLocked();
            } catch (const RegistryError&) {
                // The old file's pending changes are lost either way; the new file is what matters now.
            }
        }
        m_path = path;
        m_loaded = false;
        m_pending.clear();
    }
    if (m_loaded) {
        struct stat st {};
        const QByteArray native = plat::encodeFileName(path);
        const bool exists = ::stat(native.constData(), &st) == 0;
        // The file was absent when loaded and is still absent, so the cached hive stands.
        if (!exists && !m_stamp && errno == ENOENT)
            return;
        if (exists && m_stamp && *m_stamp == stampOf(st))
            return;
    }
    // Reset first, so a failed load leaves an empty hive with m_loaded false and the next access
    // tries again.
    m_hive = Hive();
    m_stamp.reset();
    m_loaded = false;
    try {
        const FileData data = readFile(path);
        m_hive = Hive::parse(data.bytes);
        m_damage.reset();
        if (data.exists)
            m_stamp = data.stamp;
        m_loaded = true;
    } catch (const FileError& e) {
        m_damage = damagedMessage(e.reason);    // not cached: the next access tries again
        return;
    } catch (const HiveFormatError& e) {
        m_damage = damagedMessage(QString::fromUtf8(e.what()));
        // The queue is dropped for a damaged file, while after a FileError it is kept for the next
        // attempt.
        m_pending.clear();
        return;
    }
    // Changes queued while a Batch is open are replayed on the reloaded hive, so reads keep seeing
    // them.
    for (const Change& c : m_pending)
        c.applyTo(m_hive);
}

void RegistryStore::throwIfDamagedLocked() const
{
    if (m_damage)
        throw RegistryError(*m_damage);
}

void RegistryStore::read(const std::function<void(const Hive&)>& f)
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    throwIfDamagedLocked();
    // f runs with m_mutex held; the Hive reference is valid only inside f.
    f(m_hive);
}

void RegistryStore::apply(const Change& change)
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    throwIfDamagedLocked();
    change.applyTo(m_hive);
    m_pending.push_back(change);
    if (m_batchDepth == 0)
        flushLocked();
}

void RegistryStore::flush()
{
    std::lock_guard lock(m_mutex);
    flushLocked();
}

void RegistryStore::flushLocked()
{
    if (m_pending.empty())
        return;
    const Change& first = m_pending.front();
    // The name shown in the error: the first change's value name, else its last key component,
    // else the root name. CreateKey on ["Software", "Pivora"] reports "Pivora".
    const QString failName = !first.name.isEmpty() ? first.name : first.path.isEmpty() ? Hive::kRootName : first.path.last();
    // Clearing the queue and m_loaded makes the next refresh reload from disk.
    auto fail = [&](const QString& reason) {
        // What is on disk is the truth again: drop the view of changes that were not written.
        m_pending.clear();
        m_loaded = false;
        return RegistryError::setFailed(failName, reason);
    };

    const QByteArray native = plat::encodeFileName(m_path);
    try {
        makeParentFolders(native);
    } catch (const FileError& e) {
        throw fail(e.reason);
    }
    // The lock sits on a separate file, so replacing the settings file by rename does not touch
    // the locked inode. O_NOFOLLOW refuses a symlink in its place.
    UniqueFd lockFd(::open((native + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lockFd.get() < 0)
        throw fail(QStringLiteral("cannot open the lock file: %1").arg(errnoText(errno)));
    // flock is retried when a signal interrupts it.
    while (::flock(lockFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw fail(QStringLiteral("cannot lock the settings file: %1").arg(errnoText(errno)));
    }

    // Under the lock: start from what is on disk now, so another process's writes stay.
    FileData onDisk;
    Hive fresh;
    try {
        onDisk = readFile(m_path);
        fresh = Hive::parse(onDisk.bytes);
    } catch (const FileError& e) {
        throw fail(e.reason);
    } catch (const HiveFormatError& e) {
        // A damaged file drops the queue and the cached hive and raises the damage message instead
        // of setFailed.
        m_pending.clear();
        m_hive = Hive();
        m_damage = damagedMessage(QString::fromUtf8(e.what()));
        m_loaded = false;
        throw RegistryError(*m_damage);
    }
    for (const Change& c : m_pending)
        c.applyTo(fresh);
    const QByteArray out = fresh.serialize();
    // If replaying changed nothing, nothing is written, but the disk state and its stamp are
    // adopted.
    if (onDisk.exists && out == onDisk.bytes) {
        m_hive = std::move(fresh);
        m_stamp = onDisk.stamp;
        m_pending.clear();
        m_loaded = true;
        return;
    }

    // The temporary file sits next to the target, so rename stays within one filesystem; mkostemp
    // fills in the XXXXXX.
    QByteArray tmpName = native + ".XXXXXX";
    UniqueFd tmp(::mkostemp(tmpName.data(), O_CLOEXEC));
    if (tmp.get() < 0)
        throw fail(QStringLiteral("cannot create a temporary file: %1").arg(errnoText(errno)));
    struct stat st {};
    // fsync comes before rename, so the settings path only ever names fully written data. fstat on
    // the descriptor after rename gives the stamp of the file now at that path, which the next
    // refresh compares.
    if (::fchmod(tmp.get(), 0600) != 0 || !writeAll(tmp.get(), out) || ::fsync(tmp.get()) != 0 ||
        ::rename(tmpName.constData(), native.constData()) != 0 || ::fstat(tmp.get(), &st) != 0) {
        // errno is saved before unlink can change it.
        const int e = errno;
        ::unlink(tmpName.constData());
        throw fail(errnoText(e));
    }
    m_hive = std::move(fresh);
    m_stamp = stampOf(st);
    m_pending.clear();
    // A successful write also clears any damage mark.
    m_damage.reset();
    m_loaded = true;
}

// Records the count of exceptions in flight, so the destructor can tell whether it runs during
// unwinding.
RegistryStore::Batch::Batch(RegistryStore& store) : m_store(store), m_uncaught(std::uncaught_exceptions())
{
    std::lock_guard lock(m_store.m_mutex);
    ++m_store.m_batchDepth;
}

RegistryStore::Batch::~Batch() noexcept(false)
{
    std::lock_guard lock(m_store.m_mutex);
    // With nested batches, only the outermost one flushes.
    if (--m_store.m_batchDepth > 0)
        return;
    // During unwinding a second throw would call std::terminate, so flush errors are swallowed
    // here.
    if (std::uncaught_exceptions() > m_uncaught) {
        try {
            m_store.flushLocked();
        } catch (const RegistryError&) {
            // Another exception is on its way out; it is the one the caller reports.
        }
        return;
    }
    // On a normal exit, flush errors reach the caller; noexcept(false) allows that.
    m_store.flushLocked();
}

} // namespace plat
