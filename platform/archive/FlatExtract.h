#pragma once
// Unpacks a zip archive held in memory into one folder, flat: folders stored in the archive are dropped
// and every regular file lands directly in the destination. The archive is refused as a whole, with
// nothing written, when any entry is unsafe: a name with "..", an absolute name, a symlink, device or
// other special entry, an encrypted entry, a file name that is not a plain name, two entries that
// would land on the same name, or an entry (or the whole) over the limits. Files are written into a
// private staging folder first and renamed into place only when every entry unpacked, so a failure
// leaves the old files whole; a rename replaces the directory entry, so a running program that is
// replaced keeps its old image. Entries stored with an execute bit stay executable.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace plat {

struct ExtractLimits {
    qint64 maxEntrySize = qint64(256) << 20;
    qint64 maxTotalSize = qint64(1) << 30;
    int maxEntries = 10000;
};

struct ExtractResult {
    bool ok = false;
    QString error;        // why nothing was written
    QStringList files;    // the file names written (flat), in archive order
};

// Which of the archive's files are unpacked. Names compare ignoring case. The safety pass covers
// every entry whatever is selected: one unsafe entry refuses the archive.
enum class FlatSelection {
    All,
    Updater,            // only entries stored under the name "update" (no folder)
    AllButUpdater,      // every entry whose file name is not "update", whatever folder it is stored in
};

inline constexpr const char* kUpdaterFileName = "update";
inline constexpr const char* kMainProgramFileName = "pivora";

// One file the archive would unpack.
struct FlatEntry {
    QString storedName;   // as the archive names it
    QString name;         // the file name it lands on
    bool executable = false;
};

struct FlatPlan {
    bool ok = false;
    QString error;                // why the archive is refused
    QList<FlatEntry> entries;     // every file entry, in archive order (stored folders dropped)
};

// Number of entries of a zip archive (folders included); -1 when it cannot be read as one.
qint64 zipEntryCount(const QByteArray& zip);

// The safety pass alone: what extractFlat would unpack, or why it refuses the archive. Writes nothing.
FlatPlan inspectFlat(const QByteArray& zip, const ExtractLimits& limits = {});

ExtractResult extractFlat(const QByteArray& zip, const QString& destDir, const ExtractLimits& limits = {},
                          FlatSelection selection = FlatSelection::All);

} // namespace plat
