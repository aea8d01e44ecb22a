#pragma once
// The file search's walk, without any window: the criteria of one search, the record of one hit, and
// the walker that goes through the roots and hands every hit to a sink, in walk order: a folder's
// matching entries in the order the folder lists them, then its subfolders depth-first.
//
// The walk works on descriptors: every folder is opened relative to its parent's open descriptor
// (openat, O_NOFOLLOW) and its entries are examined relative to it (fstatat/statx), so a name is
// never turned into a path and back while walking. Symbolic links are neither hits nor followed;
// only regular files and folders are hits. A (device, inode) set of the folders entered keeps a bind
// mount from walking a tree twice. A root may be kept on its own file system (the local drives); a
// chosen folder enters the mounts below it, except the kernel's pseudo file systems.
//
// The records carry text paths, which the rest of the program opens: an entry whose path does not
// come back to the same bytes from text (a name that is not valid UTF-8) is never a hit, and the walk
// does not enter such a folder, since nothing below it could be listed under its own name.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <sys/types.h>
#include <vector>

// One search hit.
struct TFileInfo {
    QString Name;        // the entry's name
    QString Ext;         // its extension with the dot, in upper case (".JPG")
    QString Folder;      // the folder that was searched, ending with "/" (shared by its hits)
    // Folder followed by Name (made when asked for: most hits are never opened).
    QString FullPath() const { return Folder + Name; }

    // Size in bytes (0 for a folder) and last write (in UTC: toLocalTime() gives the local time).
    // The walk reads them when a size or date test needs them; otherwise the first call reads them
    // from the file (on the thread that owns the record).
    qint64 FileSize() const;
    QDateTime LastWrite() const;

    mutable qint64 Size = 0;
    mutable QDateTime Modified;
    bool IsFolder = false;
    mutable bool Stated = false;   // Size and Modified hold what the file had
};

enum class TDateKind : uint8_t { Modified = 0, Created = 1, Accessed = 2, Ignore = 3 };
enum class TSizeKind : uint8_t { AtLeast = 0, AtMost = 1, Ignore = 2 };

struct TSearchCriteria {
    QString Mask = QStringLiteral("*.*");
    // The date test runs when StartDate is valid and DateKind is not Ignore: a day between the two
    // calendar days, both included.
    QDate StartDate;
    QDate EndDate;
    TDateKind DateKind = TDateKind::Ignore;
    qint64 SizeKB = 0;   // units of 1000 bytes
    TSizeKind SizeKind = TSizeKind::Ignore;
    QStringList Extensions;   // the known extensions, with the dot, any case
};

struct TSearchRoot {
    QString Path;
    bool StayOnFileSystem = false;   // do not enter other file systems below it
};

// One line of the mount table.
struct TMountEntry {
    dev_t Device = 0;
    QByteArray Root;         // the part of the file system mounted here
    QByteArray MountPoint;   // unescaped
    QByteArray FsType;
    QByteArray Source;
};

// The lines of a /proc/<pid>/mountinfo text; malformed lines are left out.
std::vector<TMountEntry> ParseMountInfo(const QByteArray& Text);
// The kernel's own file systems a chosen folder's walk never enters.
bool IsPseudoFileSystem(const QByteArray& FsType);
// The roots of "All Local Drives": every local disk file system once (its whole mount first), in
// mount order, leaving out network, pseudo and memory file systems and removable or optical media.
// Removable(device) tells whether a block device is removable.
QStringList LocalFileSystemRoots(const std::vector<TMountEntry>& Mounts, const std::function<bool(dev_t)>& Removable);
// What /sys says of a block device (false when it does not know).
bool BlockDeviceRemovable(dev_t Device);

// The roots a search walks: each cleaned path once, none below another (compared by components,
// exactly, as the file system compares names), in the order the dialog sorts them.
QStringList DropNestedRoots(const QStringList& Roots);

// The name tests of a mask: a mask without "*" is a part of the name (any letter case); any other is
// a wildcard pattern with "*" and "?", matched without regard to case, where a final ".*" also
// matches a name without a dot ("*.*" is every name).
class TNameMatcher {
public:
    explicit TNameMatcher(const QString& Mask);
    bool Matches(const char* Name, std::size_t Length) const;
    bool IsNamePart() const { return FNamePart; }

private:
    bool FNamePart = false;
    bool FAscii = true;          // the mask holds ASCII only: names are matched as bytes
    std::string FPattern;        // upper-case bytes (ASCII masks)
    QString FUpperMask;          // for names or masks beyond ASCII
};

// Seam for the folders the walk opens (tests make one unreadable): opens Name inside the open folder
// Parent (Parent < 0: Name is an absolute path) as a folder, without following a link. Returns the
// descriptor, or -1 with errno set.
using TOpenFolder = std::function<int(int Parent, const char* Name)>;
int OpenFolderDefault(int Parent, const char* Name);

class TSearchWalker {
public:
    using THitSink = std::function<void(TFileInfo&& Hit)>;

    TSearchWalker(const TSearchCriteria& Criteria, const std::atomic<bool>& Abort);

    // The mount table a chosen folder's walk consults when it meets another file system.
    void SetMounts(std::vector<TMountEntry> Mounts) { FMounts = std::move(Mounts); }
    void SetOpenFolder(TOpenFolder Open) { FOpenFolder = std::move(Open); }
    // Called after every folder: the sink's owner may pass on what it holds.
    void SetFolderDone(std::function<void()> Done) { FFolderDone = std::move(Done); }

    // Walks the roots in order, each once, until the abort flag is set.
    void Search(const std::vector<TSearchRoot>& Roots, const THitSink& Sink);

    // Entries examined so far (for the benchmark's report).
    std::size_t Examined() const { return FExamined; }

private:
    // True when the name's extension is a known one; Upper gets it in upper case.
    bool PassesExtension(const char* Name, std::size_t Length, std::string& Upper) const;
    bool Aborted() const { return FAbort.load(std::memory_order_relaxed); }
    void SearchRoot(const TSearchRoot& Root, const THitSink& Sink);
    bool MayEnter(dev_t RootDevice, bool StayOnFileSystem, dev_t Device) const;

    TSearchCriteria FCriteria;
    TNameMatcher FMatcher;
    std::vector<std::string> FExtensions;   // upper case, sorted
    std::size_t FLongestExtension = 0;
    const std::atomic<bool>& FAbort;
    std::vector<TMountEntry> FMounts;
    TOpenFolder FOpenFolder = OpenFolderDefault;
    std::function<void()> FFolderDone;
    struct FolderIdHash {
        std::size_t operator()(const std::pair<uint64_t, uint64_t>& Id) const
        {
            return std::hash<uint64_t>()(Id.first * 0x9E3779B97F4A7C15ull ^ Id.second);
        }
    };
    std::unordered_set<std::pair<uint64_t, uint64_t>, FolderIdHash> FVisited;   // (device, inode)
    std::size_t FExamined = 0;
};
