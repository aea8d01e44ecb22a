/*
 * Implements the walk declared with TSearchWalker, along with the mount-table helpers that pick
 * its roots and the name matcher it tests entries with. Search clears the visited set and runs
 * SearchRoot for each root in turn. SearchRoot keeps a stack of frames, one per open folder; it
 * lists the top frame's entries with the scan lambda and then opens its next pending subfolder
 * relative to that frame's descriptor. scan checks each entry's type, its text round trip, its
 * extension, its mask and, only when a size or date test needs it, a statx result, then passes
 * each hit to the sink. When the walk did not read a hit's size and time, TFileInfo reads them
 * later with its own lstat.
 */
#include "tools/SearchWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// True when no byte has its high bit set; the fast byte paths below depend on this test.
bool isAscii(const char* s, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The name's bytes come back unchanged from its text form.
bool textKeepsBytes(const char* s, std::size_t n)
{
    if (isAscii(s, n))
        return true;
    const QByteArray raw(s, qsizetype(n));
    // For a non-ASCII name, the name is decoded with the file-name codec and encoded again. If the
    // result differs from the original bytes, the text path would name a different file.
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

QString nameText(const char* s, std::size_t n)
{
    // ASCII bytes are already valid Latin-1, so that cheaper decoding gives the same text as the
    // file-name codec.
    return isAscii(s, n) ? QString::fromLatin1(s, qsizetype(n)) : QFile::decodeName(QByteArray(s, qsizetype(n)));
}

// Wildcard match of "*" and "?" over two sequences whose elements compare with ==; Skip gives the
// end of the one character at a position ("?" takes a whole character).
template <class T, class Skip>
bool wildcard(const T* p, std::size_t pn, const T* s, std::size_t sn, Skip skip)
{
    // Greedy matching that backtracks to the last "*". For example, "A*C" against "ABC": "A"
    // matches and "*" sets mark to 1. "C" fails against "B", so the star takes "B" and mark
    // becomes 2. "C" then matches and the loop ends with pi equal to pn.
    std::size_t pi = 0, si = 0, star = std::size_t(-1), mark = 0;
    while (si < sn) {
        if (pi < pn && p[pi] == T('*')) {
            star = pi++;
            mark = si;
        } else if (pi < pn && p[pi] == T('?')) {
            ++pi;
            si = skip(s, sn, si);
        } else if (pi < pn && p[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (star != std::size_t(-1)) {
            pi = star + 1;
            // Each retry lets the star absorb one more whole character, so the UTF-8 byte form
            // never resumes matching in the middle of a character.
            mark = skip(s, sn, mark);
            si = mark;
        } else {
            return false;
        }
    }
    // Trailing stars can match an empty rest, so "ABC*" matches "ABC".
    while (pi < pn && p[pi] == T('*'))
        ++pi;
    return pi == pn;
}

// Steps past one UTF-8 character by skipping the continuation bytes, whose bits are 10xxxxxx.
std::size_t nextUtf8(const char* s, std::size_t n, std::size_t i)
{
    ++i;
    while (i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        ++i;
    return i;
}

// Steps one UTF-16 code unit.
std::size_t nextUnit(const QChar*, std::size_t, std::size_t i)
{
    return i + 1;
}

// A pattern ending in ".*" also matches the name without that ending's dot.
template <class T, class Skip>
bool windowsWildcard(const T* p, std::size_t pn, const T* s, std::size_t sn, Skip skip)
{
    if (wildcard(p, pn, s, sn, skip))
        return true;
    // "*.*" fails against "README" because there is no dot. The second try uses the pattern
    // without its last two elements, "*", which matches.
    return pn >= 2 && p[pn - 2] == T('.') && p[pn - 1] == T('*') && wildcard(p, pn - 2, s, sn, skip);
}

QDate localDay(const struct statx_timestamp& t)
{
    const time_t secs = time_t(t.tv_sec);
    struct tm parts {};
    if (!localtime_r(&secs, &parts))
        return {};
    return QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool isLocalDiskFileSystem(const QByteArray& type)
{
    // Only these types count as local disks; every other type is left out of "All Local Drives".
    static const std::set<QByteArray> local{"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs",
                                            "ntfs3", "fuseblk", "jfs", "reiserfs", "zfs", "bcachefs", "hfsplus"};
    return local.count(type) > 0;
}

} // namespace

qint64 TFileInfo::FileSize() const
{
    // Stated makes this lstat happen at most once. If the lstat fails, Size stays 0, Modified
    // stays invalid, and the read is not retried.
    if (!Stated) {
        Stated = true;
        struct stat st {};
        if (::lstat(QFile::encodeName(FullPath()).constData(), &st) == 0) {
            Size = IsFolder ? 0 : qint64(st.st_size);
            Modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
        }
    }
    return Size;
}

QDateTime TFileInfo::LastWrite() const
{
    // Called only so that Modified is filled.
    FileSize();
    return Modified;
}

// ---------------------------------------------------------------------------------------------------
// Mount table

std::vector<TMountEntry> ParseMountInfo(const QByteArray& Text)
{
    std::vector<TMountEntry> mounts;
    for (const QByteArray& line : Text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        // Needs at least seven fields, the "-" separator at index 6 or later, and both type and
        // source after it.
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        // The device field is "major:minor". For example, "8:1" becomes makedev(8, 1).
        const QList<QByteArray> numbers = fields[2].split(':');
        bool okMajor = false, okMinor = false;
        const uint major = numbers.size() == 2 ? numbers[0].toUInt(&okMajor) : 0;
        const uint minor = numbers.size() == 2 ? numbers[1].toUInt(&okMinor) : 0;
        if (!okMajor || !okMinor)
            continue;
        TMountEntry entry;
        entry.Device = makedev(major, minor);
        entry.Root = unescapeMountField(fields[3]);
        entry.MountPoint = unescapeMountField(fields[4]);
        entry.FsType = fields[dash + 1];
        entry.Source = unescapeMountField(fields[dash + 2]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

bool IsPseudoFileSystem(const QByteArray& FsType)
{
    return FsType == "proc" || FsType == "sysfs" || FsType == "devtmpfs" || FsType == "cgroup" || FsType == "cgroup2";
}

QStringList LocalFileSystemRoots(const std::vector<TMountEntry>& Mounts, const std::function<bool(dev_t)>& Removable)
{
    // Each disk file system once: where it is mounted whole, else its first mount.
    std::vector<const TMountEntry*> chosen;
    for (const TMountEntry& m : Mounts) {
        if (!isLocalDiskFileSystem(m.FsType) || (Removable && Removable(m.Device)))
            continue;
        auto same = std::find_if(chosen.begin(), chosen.end(), [&](const TMountEntry* c) { return c->Device == m.Device; });
        if (same == chosen.end())
            chosen.push_back(&m);
        else if ((*same)->Root != "/" && m.Root == "/")
            *same = &m;
    }
    QStringList roots;
    for (const TMountEntry* m : chosen)
        roots << QFile::decodeName(m->MountPoint);
    return roots;
}

bool BlockDeviceRemovable(dev_t Device)
{
    // A partition's sysfs entry has no "removable" file of its own, so the file one level up, on
    // its disk, is tried second.
    const QString base = QStringLiteral("/sys/dev/block/%1:%2").arg(major(Device)).arg(minor(Device));
    for (const QString& candidate : {base + QStringLiteral("/removable"), base + QStringLiteral("/../removable")}) {
        QFile f(candidate);
        if (f.open(QIODevice::ReadOnly))
            return f.readAll().trimmed() == "1";
    }
    return false;
}

QStringList DropNestedRoots(const QStringList& Roots)
{
    QStringList sorted;
    for (const QString& r : Roots)
        if (!r.isEmpty())
            sorted << QDir::cleanPath(r);
    // A case-insensitive order with an exact tie-break makes the result stable. A path always
    // sorts before any path it is a prefix of, so each parent is considered before its children.
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    const auto within = [](const QString& path, const QString& root) {
        if (path == root)
            return true;
        // Adding the slash stops "/home" from covering "/homeX". The root "/" already ends with
        // one.
        const QString prefix = root.endsWith('/') ? root : root + '/';
        return path.startsWith(prefix);
    };
    QStringList kept;
    // A root is kept only if it neither equals nor lies under a kept root. For example, "/home",
    // "/home/u" and "/home" give just "/home".
    for (const QString& r : sorted)
        if (std::none_of(kept.begin(), kept.end(), [&](const QString& k) { return within(r, k); }))
            kept << r;
    return kept;
}

// ---------------------------------------------------------------------------------------------------
// Names

TNameMatcher::TNameMatcher(const QString& Mask)
{
    // An empty mask means every name.
    const QString mask = Mask.isEmpty() ? QStringLiteral("*.*") : Mask;
    // Without a "*", even a mask containing "?" is searched as literal text.
    FNamePart = !mask.contains('*');
    FUpperMask = mask.toUpper();
    const QByteArray bytes = mask.toUtf8();
    FAscii = isAscii(bytes.constData(), std::size_t(bytes.size()));
    if (FAscii) {
        FPattern.assign(bytes.constData(), std::size_t(bytes.size()));
        std::transform(FPattern.begin(), FPattern.end(), FPattern.begin(), upperAscii);
    }
}

bool TNameMatcher::Matches(const char* Name, std::size_t Length) const
{
    if (FAscii && (isAscii(Name, Length) || !FNamePart)) {
        // Bytes beyond ASCII never equal a mask's letter, whatever their case. A file name has at
        // most 255 bytes; a longer one is a path given by a test and takes the slow way.
        char buffer[256];
        std::string longer;
        char* upper = buffer;
        // A name longer than the stack buffer is upper-cased into a heap string.
        if (Length > sizeof buffer) {
            longer.resize(Length);
            upper = longer.data();
        }
        std::transform(Name, Name + Length, upper, upperAscii);
        if (FNamePart)
            return std::string_view(upper, Length).find(FPattern) != std::string_view::npos;
        return windowsWildcard(FPattern.data(), FPattern.size(), upper, Length, nextUtf8);
    }
    const QString upper = nameText(Name, Length).toUpper();
    if (FNamePart)
        return upper.contains(FUpperMask);
    return windowsWildcard(FUpperMask.constData(), std::size_t(FUpperMask.size()), upper.constData(),
                           std::size_t(upper.size()), nextUnit);
}

// ---------------------------------------------------------------------------------------------------
// The walk

int OpenFolderDefault(int Parent, const char* Name)
{
    // A root is opened by its absolute path and may be a link. Entries below it are opened with
    // O_NOFOLLOW, so a linked folder fails to open and is not entered.
    if (Parent < 0)
        return ::open(Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return ::openat(Parent, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

TSearchWalker::TSearchWalker(const TSearchCriteria& Criteria, const std::atomic<bool>& Abort)
    : FCriteria(Criteria)
    , FMatcher(Criteria.Mask)
    , FAbort(Abort)
{
    for (const QString& e : Criteria.Extensions) {
        // Extensions are stored in upper-case UTF-8 and sorted, with duplicates removed, for the
        // binary search in PassesExtension.
        const QByteArray upper = e.toUpper().toUtf8();
        FExtensions.emplace_back(upper.constData(), std::size_t(upper.size()));
    }
    std::sort(FExtensions.begin(), FExtensions.end());
    for (const std::string& e : FExtensions)
        FLongestExtension = std::max(FLongestExtension, e.size());
    FExtensions.erase(std::unique(FExtensions.begin(), FExtensions.end()), FExtensions.end());
}

bool TSearchWalker::PassesExtension(const char* Name, std::size_t Length, std::string& ext) const
{
    // The extension starts at the last dot and includes it, so "photo.jpg" gives ".JPG" with n =
    // 4. A name without a dot never passes, and with no known extensions no name passes.
    const char* dot = static_cast<const char*>(memrchr(Name, '.', Length));
    if (!dot)
        return false;
    const std::size_t n = std::size_t(Name + Length - dot);
    // Known extensions are short: a long one needs no look-up.
    if (n > FLongestExtension)
        return false;
    if (isAscii(dot, n)) {
        ext.resize(n);
        std::transform(dot, dot + n, ext.begin(), upperAscii);
    } else {
        const QByteArray upper = nameText(dot, n).toUpper().toUtf8();
        ext.assign(upper.constData(), std::size_t(upper.size()));
    }
    return std::binary_search(FExtensions.begin(), FExtensions.end(), ext);
}

// The root's own device is always entered. With StayOnFileSystem, no other device is. Otherwise a
// device listed in FMounts is refused only if it is a pseudo file system, and an unlisted device
// is entered.
bool TSearchWalker::MayEnter(dev_t RootDevice, bool StayOnFileSystem, dev_t Device) const
{
    if (Device == RootDevice)
        return true;
    if (StayOnFileSystem)
        return false;
    for (const TMountEntry& m : FMounts)
        if (m.Device == Device)
            return !IsPseudoFileSystem(m.FsType);
    return true;
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// A frame's DIR stays open while its subfolders are walked, because each of them is opened
// relative to its descriptor.
struct Frame {
    std::unique_ptr<DIR, DirCloser> Dir;
    QString Folder;                      // ending with "/"
    std::vector<std::string> Subfolders; // in listing order
    std::size_t Next = 0;
};

} // namespace

void TSearchWalker::Search(const std::vector<TSearchRoot>& Roots, const THitSink& Sink)
{
    // A folder entered once in this search is not entered again, whichever root reaches it.
    FVisited.clear();
    for (const TSearchRoot& root : Roots) {
        if (Aborted())
            return;
        SearchRoot(root, Sink);
    }
}

void TSearchWalker::SearchRoot(const TSearchRoot& Root, const THitSink& Sink)
{
    const QString rootText = QDir::cleanPath(Root.Path);
    const QByteArray rawRoot = QFile::encodeName(rootText);
    // A root whose text does not survive encoding and decoding is skipped, since its hits' paths
    // would not name it.
    if (rawRoot.isEmpty() || QFile::decodeName(rawRoot) != rootText)
        return;
    // fstat confirms the descriptor is a folder and fills the device and inode the visited test
    // needs. On success, fdopendir takes over the descriptor, so it is closed here only on
    // failure.
    const auto open = [&](int parent, const char* name, struct stat& st) -> DIR* {
        const int fd = FOpenFolder(parent, name);
        if (fd < 0)
            return nullptr;
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        DIR* dir = fdopendir(fd);
        if (!dir)
            ::close(fd);
        return dir;
    };

    struct stat rootStat {};
    DIR* rootDir = open(-1, rawRoot.constData(), rootStat);
    if (!rootDir)
        return;
    // A root that an earlier root's walk already entered is skipped.
    if (!FVisited.insert({uint64_t(rootStat.st_dev), uint64_t(rootStat.st_ino)}).second) {
        closedir(rootDir);
        return;
    }
    const dev_t rootDevice = rootStat.st_dev;
    // With SizeKB 5, limit is 5000 bytes.
    const qint64 limit = FCriteria.SizeKB * 1000;
    const bool dateTest = FCriteria.StartDate.isValid() && FCriteria.DateKind != TDateKind::Ignore;
    const bool needStat = dateTest || FCriteria.SizeKind != TSizeKind::Ignore;
    // Birth time and access time are asked for only when the date test uses them.
    unsigned statxMask = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    if (FCriteria.DateKind == TDateKind::Created)
        statxMask |= STATX_BTIME;
    if (FCriteria.DateKind == TDateKind::Accessed)
        statxMask |= STATX_ATIME;

    std::vector<Frame> stack;
    std::string ext;
    // One text per extension, shared by all its hits.
    std::map<std::string, QString> extTexts;
    const auto extText = [&](const std::string& e) -> const QString& {
        auto it = extTexts.find(e);
        if (it == extTexts.end())
            it = extTexts.emplace(e, QString::fromUtf8(e.data(), qsizetype(e.size()))).first;
        return it->second;
    };
    // Lists one folder: its hits go to the sink, its subfolders wait in the frame. False on abort.
    const auto scan = [&](Frame& frame) -> bool {
        const int dfd = dirfd(frame.Dir.get());
        while (struct dirent* e = readdir(frame.Dir.get())) {
            const char* name = e->d_name;
            // Skips only "." and "..". Other names beginning with a dot are examined.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            // Counts every entry before any filtering.
            ++FExamined;
            if (Aborted())
                return false;
            const std::size_t length = strlen(name);
            unsigned char type = e->d_type;
            // When the listing gives no type, fstatat without following links decides. Anything
            // that is neither a folder nor a regular file becomes DT_LNK and is skipped below.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type != DT_DIR && type != DT_REG)
                continue;
            const bool keepsBytes = textKeepsBytes(name, length);
            // This check comes before a folder is queued, so a folder whose name fails the round
            // trip is never entered.
            if (!keepsBytes)
                continue;
            if (type == DT_DIR)
                frame.Subfolders.emplace_back(name, length);
            if (!PassesExtension(name, length, ext) || !FMatcher.Matches(name, length))
                continue;
            const auto makeHit = [&](bool isFolder) {
                TFileInfo hit;
                hit.Name = nameText(name, length);
                hit.Ext = extText(ext);
                hit.Folder = frame.Folder;
                hit.IsFolder = isFolder;
                return hit;
            };
            if (!needStat) {
                // The listing's type is enough: size and time are read when they are shown.
                if (Aborted())
                    return false;
                Sink(makeHit(type == DT_DIR));
                continue;
            }
            struct statx sx {};
            // The type is checked again because the entry may have been replaced since the
            // listing.
            if (::statx(dfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxMask, &sx) != 0)
                continue;   // gone since the listing
            const bool isFolder = S_ISDIR(sx.stx_mode);
            if (!isFolder && !S_ISREG(sx.stx_mode))
                continue;
            const qint64 size = isFolder ? 0 : qint64(sx.stx_size);
            // The limits are strict. With limit 5000, a 5000-byte file fails both AtLeast and
            // AtMost.
            if (FCriteria.SizeKind == TSizeKind::AtLeast && !(size > limit))
                continue;
            if (FCriteria.SizeKind == TSizeKind::AtMost && !(size < limit))
                continue;
            if (dateTest) {
                QDate day;
                if (FCriteria.DateKind == TDateKind::Modified)
                    day = localDay(sx.stx_mtime);
                else if (FCriteria.DateKind == TDateKind::Accessed)
                    day = localDay(sx.stx_atime);
                else if (sx.stx_mask & STATX_BTIME)
                    day = localDay(sx.stx_btime);
                // Both StartDate and EndDate are included.
                if (!day.isValid() || day < FCriteria.StartDate || day > FCriteria.EndDate)
                    continue;
            }
            if (Aborted())
                return false;
            TFileInfo hit = makeHit(isFolder);
            hit.Size = size;
            hit.Stated = true;
            // In UTC: a local time would look up the time zone for every hit.
            hit.Modified = QDateTime::fromSecsSinceEpoch(sx.stx_mtime.tv_sec, Qt::UTC);
            Sink(std::move(hit));
        }
        // Runs once after each folder's entries are listed, before any of its subfolders are
        // opened.
        if (FFolderDone)
            FFolderDone();
        return true;
    };

    Frame first;
    first.Dir.reset(rootDir);
    first.Folder = rootText.endsWith('/') ? rootText : rootText + '/';
    stack.push_back(std::move(first));
    // false means the walk was aborted.
    if (!scan(stack.back()))
        return;
    while (!stack.empty()) {
        if (Aborted())
            return;
        Frame& top = stack.back();
        if (top.Next >= top.Subfolders.size()) {
            // Popping the frame closes its folder through DirCloser.
            stack.pop_back();
            continue;
        }
        // Next advances before the open, so an unreadable subfolder is simply passed over.
        const std::string& name = top.Subfolders[top.Next++];
        struct stat st {};
        DIR* dir = open(dirfd(top.Dir.get()), name.c_str(), st);
        if (!dir)
            continue;   // unreadable, or gone
        // The (device, inode) pair is recorded only when MayEnter allows entry, because the ||
        // stops short. A folder reached again through a bind mount is closed unwalked.
        if (!MayEnter(rootDevice, Root.StayOnFileSystem, st.st_dev) ||
            !FVisited.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second) {
            closedir(dir);
            continue;
        }
        Frame child;
        child.Dir.reset(dir);
        // The child's text path is built from the parent's text plus the decoded name.
        child.Folder = top.Folder + nameText(name.data(), name.size()) + '/';
        stack.push_back(std::move(child));
        if (!scan(stack.back()))
            return;
    }
}
