/*
 * Copies or moves file trees into a folder, for drops and pastes, using POSIX calls on raw path
 * bytes. TransferFiles sums the sources' sizes with bytesOf, then hands each source in turn to one
 * Transfer. Its run checks the target, asks about replacing, and then either renames or copies
 * through copyAny, copyTree and copyFile. The result, the progress dialog and the remembered
 * replace answer are shared by every source of one call, and a cancel stops the sources still to
 * come. DropTransferKind picks copy or move from the keys and the devices; LocalPathsOf and
 * FilesWereCut read the uri-lists that name the sources.
 */
#include "mainwindow/FileTransfer.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileName.h"
#include "platform/fs/RenameNoReplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QWidget>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace {

// The system's text for an errno value, decoded from the local 8-bit encoding.
QString reasonOf(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Trailing slashes are dropped first, so "/a/b/" gives "b"; a path without '/' is returned whole,
// and "/" stays "/".
QByteArray baseName(const QByteArray& path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    return slash < 0 ? p : p.mid(slash + 1);
}

// Trims like baseName does. "/a/b" gives "/a", while "/a" and a bare "a" both give "/", because
// the slash is at 0 or missing.
QByteArray parentOf(const QByteArray& path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : p.left(slash);
}

// Avoids a doubled slash: "/" and "x" give "/x", and "/a" and "x" give "/a/x".
QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Uses lstat unless follow is set, so a symbolic link describes itself rather than its target. On
// failure errno stays set, and callers read it.
std::optional<struct stat> statOf(const QByteArray& path, bool follow = false)
{
    struct stat st {};
    if ((follow ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return std::nullopt;
    return st;
}

// The bytes a copy of Path writes (folders walked).
int64_t bytesOf(const QByteArray& path)
{
    // Links, devices and unreadable entries count 0, and a folder that cannot be opened adds
    // nothing, so the total is only an estimate for the progress bar.
    const auto st = statOf(path);
    if (!st)
        return 0;
    if (S_ISREG(st->st_mode))
        return st->st_size;
    if (!S_ISDIR(st->st_mode))
        return 0;
    int64_t total = 0;
    if (DIR* dir = ::opendir(path.constData())) {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                total += bytesOf(joined(path, e->d_name));
        ::closedir(dir);
    }
    return total;
}

// Deletes depth first and carries on after a failed child, returning the first errno seen. The
// folder itself is removed only when every child went, since rmdir needs an empty folder.
int removeTree(const QByteArray& path)
{
    const auto st = statOf(path);
    if (!st)
        return errno;
    if (!S_ISDIR(st->st_mode))
        return ::unlink(path.constData()) == 0 ? 0 : errno;
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return errno;
    int failed = 0;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            if (const int err = removeTree(joined(path, e->d_name)); err && !failed)
                failed = err;
    ::closedir(dir);
    if (failed)
        return failed;
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

class Transfer {
public:
    // The total is raised to at least 1, so stepProgress never divides by zero when every source
    // sizes 0.
    Transfer(QWidget* owner, TTransferKind kind, int64_t total)
        : m_owner(owner), m_kind(kind), m_total(std::max<int64_t>(total, 1))
    {
    }

    void run(const QByteArray& source, const QByteArray& folder);
    TTransferResult result;

private:
    bool mayReplace(const QString& name);
    // 0 when done; else the errno (ECANCELED when the user cancelled), with the reason in m_reason
    // when the system's word for it is not enough.
    int copyFile(const QByteArray& from, const QByteArray& to, mode_t mode);
    int copyTree(const QByteArray& from, const QByteArray& to);
    int copyAny(const QByteArray& from, const QByteArray& to);
    void stepProgress(int64_t bytes);
    void fail(const QByteArray& source, const QString& reason)
    {
        result.Failed << plat::displayFileName(plat::decodeFileName(baseName(source))) + QStringLiteral(": ") + reason;
    }

    QWidget* m_owner;
    TTransferKind m_kind;
    int64_t m_total;
    int64_t m_done = 0;
    // Empty until Yes to All or No to All is chosen; after that, the same answer is used for every
    // later name without asking.
    std::optional<bool> m_replaceAll;
    // Created on the first progress step, so a transfer that fails before any step never builds a
    // dialog.
    std::unique_ptr<QProgressDialog> m_progress;
    // Set when an errno alone would mislead, as with an exception's message or a file that is not
    // regular; run clears it for each source.
    QString m_reason;
};

// Cancel, or any result not listed, lands in default. It sets Cancelled, so run stops here without
// a failure and TransferFiles skips the remaining sources.
bool Transfer::mayReplace(const QString& name)
{
    if (m_replaceAll)
        return *m_replaceAll;
    const plat::ModalResult answer = plat::messageDlg(
        QStringLiteral("\"%1\" is already in this folder. Replace it?").arg(name), plat::DialogType::Confirmation,
        plat::mbYes | plat::mbNo | plat::mbYesToAll | plat::mbNoToAll | plat::mbCancel);
    switch (answer) {
    case plat::ModalResult::Yes: return true;
    case plat::ModalResult::YesToAll: m_replaceAll = true; return true;
    case plat::ModalResult::NoToAll: m_replaceAll = false; return false;
    case plat::ModalResult::No: return false;
    default: result.Cancelled = true; return false;
    }
}

void Transfer::stepProgress(int64_t bytes)
{
    m_done += bytes;
    if (!m_progress) {
        m_progress = std::make_unique<QProgressDialog>(
            m_kind == TTransferKind::Copy ? QStringLiteral("Copying files...") : QStringLiteral("Moving files..."),
            QStringLiteral("Cancel"), 0, 1000, m_owner);
        m_progress->setObjectName(QStringLiteral("dlgFileTransfer"));
        m_progress->setWindowModality(Qt::WindowModal);
        m_progress->setMinimumDuration(500);   // only a long copy shows it
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
    }
    // Scaled to 0..1000 so an int holds it: with 4 MiB in all and 1 MiB done, the bar shows 250.
    // The min caps it when sizes grew after bytesOf ran.
    m_progress->setValue(int(std::min<int64_t>(1000, m_done * 1000 / m_total)));
    // Lets the dialog paint and take the Cancel click while the copy runs on this thread.
    QCoreApplication::processEvents();
    if (m_progress->wasCanceled())
        result.Cancelled = true;
}

int Transfer::copyFile(const QByteArray& from, const QByteArray& to, mode_t mode)
{
    // O_NOFOLLOW makes open fail when from is a symbolic link. Closer closes the descriptor on
    // every return path, the exception path included.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    try {
        // The mask keeps only the permission, set-id and sticky bits: an st_mode of 0100644 gives
        // 0644.
        plat::AtomicFile out(plat::decodeFileName(to), mode & 07777);
        out.open();
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
            // A read interrupted by a signal is retried rather than reported as an error.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                break;
            out.write(QByteArrayView(buffer.constData(), n));
            stepProgress(n);
            if (result.Cancelled)
                return ECANCELED;   // the temporary goes with `out`
        }
        // Reached only after read returned 0, so every earlier return leaves the copy uncommitted.
        out.commit();
    } catch (const std::exception& e) {
        // Failures inside AtomicFile arrive as exceptions; their message becomes the reason, and
        // EIO the code.
        m_reason = QString::fromLocal8Bit(e.what());
        return EIO;
    }
    return 0;
}

int Transfer::copyTree(const QByteArray& from, const QByteArray& to)
{
    // An existing folder is reused (EEXIST passes), and a new one takes the source's mode. The
    // first entry that fails stops the walk, and its error is returned.
    const auto st = statOf(from);
    if (!st)
        return errno;
    if (::mkdir(to.constData(), st->st_mode & 07777) != 0 && errno != EEXIST)
        return errno;
    DIR* dir = ::opendir(from.constData());
    if (!dir)
        return errno;
    int failed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (const int err = copyAny(joined(from, e->d_name), joined(to, e->d_name)); err) {
            failed = err;
            break;
        }
    }
    ::closedir(dir);
    return failed;
}

int Transfer::copyAny(const QByteArray& from, const QByteArray& to)
{
    // Dispatches on lstat's type. Folders recurse, links are recreated with the same target text,
    // and regular files are copied; anything else, such as a device or a pipe, fails with its own
    // reason.
    const auto st = statOf(from);
    if (!st)
        return errno;
    if (S_ISDIR(st->st_mode))
        return copyTree(from, to);
    if (S_ISLNK(st->st_mode)) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        target.truncate(n);
        return ::symlink(target.constData(), to.constData()) == 0 ? 0 : errno;
    }
    if (!S_ISREG(st->st_mode)) {
        m_reason = QStringLiteral("not a regular file");
        return EINVAL;
    }
    return copyFile(from, to, st->st_mode);
}

void Transfer::run(const QByteArray& source, const QByteArray& folder)
{
    m_reason.clear();
    const auto st = statOf(source);
    if (!st) {
        fail(source, reasonOf(errno));
        return;
    }
    const QByteArray name = baseName(source);
    const QByteArray target = joined(folder, name);
    const QString shown = plat::displayFileName(plat::decodeFileName(name));
    const QByteArray cleanSource = plat::encodeFileName(QDir::cleanPath(plat::decodeFileName(source)));
    const QByteArray cleanFolder = plat::encodeFileName(QDir::cleanPath(plat::decodeFileName(folder)));
    // Paths are compared after cleanPath, so "/a/b/" and "/a/b" match: a source "/a/b/c" dropped
    // into "/a/b" is already there.
    if (parentOf(cleanSource) == cleanFolder) {
        // Dropped where it lies: a move has nothing to do, a copy would be the file itself.
        if (m_kind == TTransferKind::Copy)
            fail(source, QStringLiteral("it is in this folder already"));
        return;
    }
    // The '/' appended keeps "/ab" from counting as inside "/a". For the source "/a", both "/a"
    // and "/a/b" are refused.
    if (S_ISDIR(st->st_mode) && (cleanFolder == cleanSource || cleanFolder.startsWith(cleanSource + '/'))) {
        fail(source, QStringLiteral("a folder cannot go into itself"));
        return;
    }
    bool replace = false;
    // Folders are never merged or replaced: a folder on either side of a clash fails this source.
    // A clash between files asks first, and No or Cancel skips the source without a failure.
    if (const auto there = statOf(target)) {
        if (S_ISDIR(there->st_mode) || S_ISDIR(st->st_mode)) {
            fail(source, QStringLiteral("a folder of this name is in the way"));
            return;
        }
        if (!mayReplace(shown))
            return;
        replace = true;
    }
    if (m_kind == TTransferKind::Move) {
        // rename, which overwrites an existing file, is used only once a replacement was agreed;
        // otherwise plat::renameNoReplace is used.
        const int err = replace ? (::rename(source.constData(), target.constData()) == 0 ? 0 : errno)
                                : plat::renameNoReplace(source, target);
        if (err == 0) {
            // The moved size still advances the bar, since the total counted it.
            stepProgress(bytesOf(target));
            result.Done << plat::decodeFileName(target);
            return;
        }
        // EXDEV, meaning another file system, is the only rename error that falls through to a
        // copy.
        if (err != EXDEV) {
            fail(source, reasonOf(err));
            return;
        }
        // Another file system: copied, then the original removed once the copy is whole.
    }
    const int err = copyAny(source, target);
    if (err) {
        // A folder copy that failed part way is removed. A cancelled copy (ECANCELED) is not
        // reported as a failure.
        if (S_ISDIR(st->st_mode) && !replace)
            removeTree(target);   // what the copy of the folder left
        if (err != ECANCELED)
            fail(source, m_reason.isEmpty() ? reasonOf(err) : m_reason);
        return;
    }
    // A move's original is removed only after copyAny returned 0. If that removal fails, the copy
    // still counts as done.
    if (m_kind == TTransferKind::Move)
        if (const int removeErr = removeTree(source))
            fail(source, QStringLiteral("copied, but the original could not be removed: ") + reasonOf(removeErr));
    result.Done << plat::decodeFileName(target);
}

} // namespace

// Ctrl is tested first, so Ctrl+Shift copies. With no keys held, a move needs every source on the
// folder's device, and an unreadable folder or source makes it a copy. The folder is stat'ed
// through links, the sources with lstat.
TTransferKind DropTransferKind(const QList<QByteArray>& Sources, const QByteArray& Folder, Qt::KeyboardModifiers Keys)
{
    if (Keys & Qt::ControlModifier)
        return TTransferKind::Copy;
    if (Keys & Qt::ShiftModifier)
        return TTransferKind::Move;
    const auto folder = statOf(Folder, true);
    if (!folder)
        return TTransferKind::Copy;
    for (const QByteArray& s : Sources) {
        const auto st = statOf(s);
        if (!st || st->st_dev != folder->st_dev)
            return TTransferKind::Copy;
    }
    return TTransferKind::Move;
}

TTransferResult TransferFiles(QWidget* Owner, const QList<QByteArray>& Sources, const QByteArray& Folder, TTransferKind Kind)
{
    // Sizes are summed before any work, so the bar's scale stays fixed. A cancel stops before the
    // next source, and one box lists every failure at the end.
    int64_t total = 0;
    for (const QByteArray& s : Sources)
        total += bytesOf(s);
    Transfer transfer(Owner, Kind, total);
    for (const QByteArray& s : Sources) {
        if (transfer.result.Cancelled)
            break;
        transfer.run(s, Folder);
    }
    if (!transfer.result.Failed.isEmpty())
        plat::messageDlg((Kind == TTransferKind::Copy ? QStringLiteral("These files could not be copied:\n")
                                                      : QStringLiteral("These files could not be moved:\n"))
                             + transfer.result.Failed.join('\n'),
                         plat::DialogType::Error, plat::mbOK);
    return transfer.result;
}

QList<QByteArray> LocalPathsOf(const QMimeData* Data)
{
    QList<QByteArray> paths;
    if (!Data)
        return paths;
    for (QByteArray line : Data->data(QStringLiteral("text/uri-list")).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QByteArray rest;
        if (line.startsWith("file:///"))
            rest = line.mid(7);
        else if (line.startsWith("file://localhost/"))
            rest = line.mid(16);
        else
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(rest);
        if (!path.isEmpty() && !path.contains('\0'))
            paths << path;
    }
    return paths;
}

bool FilesWereCut(const QMimeData* Data)
{
    // True when the first line of the desktop's copied-files list is "cut", as CutFilesMimeData
    // writes it.
    return Data && Data->data(QStringLiteral("x-special/gnome-copied-files")).split('\n').value(0).trimmed() == "cut";
}
