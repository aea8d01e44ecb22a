#pragma once
// Plain, blocking looks at folders for the folder tree: whether a path is a folder we may enter, the
// subfolders of a folder, and the mount points of removable media. Every call may block for as long
// as the file system does (a dead network mount can hang a stat for minutes), so callers run them
// off the user-interface thread.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace plat {

// Identity of a folder (of its target, for a symlink): equal identities are the same folder.
struct FolderId {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool valid() const { return dev != 0 || ino != 0; }
    bool operator==(const FolderId&) const = default;
};

struct FolderProbe {
    bool exists = false;     // something is there (following symlinks)
    bool isDir = false;
    bool readable = false;   // may be listed and entered
    int error = 0;           // errno of the failing call, 0 when none
    FolderId id;
};

struct SubFolder {
    QString name;            // one component, as the file system has it (blanks, newlines, "-x" kept)
    bool isSymlink = false;
    FolderId id;             // of the target
};

struct FolderListing {
    bool ok = false;
    int error = 0;
    FolderId self;                    // the listed folder's own identity
    std::vector<SubFolder> folders;   // not sorted; "." and ".." left out, hidden ones kept
};

FolderProbe probeFolder(const QString& path);
// The subfolders of path, symlinks to folders included, dangling links and files left out.
FolderListing listSubfolders(const QString& path);
// Mount points below /media and /run/media, as /proc/self/mounts lists them (the desktop's drives).
QStringList removableMountPoints();

} // namespace plat
