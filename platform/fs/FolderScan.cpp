/*
 * Probes and lists folders with raw system calls on encoded names, reporting failures as errno
 * values in the result structs instead of throwing. A folder's identity is its device and inode,
 * so folders reached through different paths or links compare equal. listSubfolders opens the
 * folder once and stats each entry relative to that descriptor. It stats first without following
 * links, then follows only the links, so dangling links drop out. removableMountPoints reads the
 * mount table, undoes its octal escapes and keeps each distinct point under the two media roots.
 */
#include "platform/fs/FolderScan.h"

#include "platform/fs/FileName.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

FolderId idOf(const struct stat& st)
{
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// /proc/self/mounts writes blanks, tabs, newlines and backslashes in paths as octal escapes.
QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash; "\040" becomes a blank, and anything not
        // octal keeps the backslash as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int v = oct.toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

} // namespace

FolderProbe probeFolder(const QString& path)
{
    FolderProbe p;
    const QByteArray native = plat::encodeFileName(path);
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0) {
        // An empty encoded name reports ENOENT without calling stat.
        p.error = native.isEmpty() ? ENOENT : errno;
        return p;
    }
    p.exists = true;
    p.isDir = S_ISDIR(st.st_mode);
    p.id = idOf(st);
    // Something that is not a folder still gets exists and id, with ENOTDIR as the error.
    if (!p.isDir)
        p.error = ENOTDIR;
    else if (::access(native.constData(), R_OK | X_OK) == 0)
        p.readable = true;
    else
        p.error = errno;
    return p;
}

FolderListing listSubfolders(const QString& path)
{
    FolderListing l;
    const QByteArray native = plat::encodeFileName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        l.error = errno;
        return l;
    }
    struct stat self {};
    // If fstat fails, self stays invalid, yet the listing goes on.
    if (::fstat(fd, &self) == 0)
        l.self = idOf(self);
    // Once fdopendir succeeds, the stream owns fd and closedir closes it; on failure fd is closed
    // here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        l.error = errno;
        ::close(fd);
        return l;
    }
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Skips exactly "." and "..", so other hidden names are kept.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct stat st {};
        // Relative to the open folder: the name is never parsed as a path or an option.
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        SubFolder f;
        f.name = plat::decodeFileName(n);
        if (S_ISLNK(st.st_mode)) {
            f.isSymlink = true;
            // The second stat follows the link, so id and the folder test describe the target.
            if (::fstatat(fd, n, &st, 0) != 0)
                continue;   // dangling
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        f.id = idOf(st);
        l.folders.push_back(std::move(f));
    }
    ::closedir(dir);
    l.ok = true;
    return l;
}

QStringList removableMountPoints()
{
    QStringList points;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return points;
    const QList<QByteArray> lines = mounts.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Also skips the empty piece after the final newline.
        if (fields.size() < 2)
            continue;
        const QString point = plat::decodeFileName(unescapeMountField(fields[1]));
        if ((point.startsWith(QLatin1String("/media/")) || point.startsWith(QLatin1String("/run/media/")))
            && !points.contains(point))
            points << point;
    }
    return points;
}

} // namespace plat
