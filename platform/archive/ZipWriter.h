#pragma once
// Packs files into a new zip archive (libzip). The archive is written under a temporary name in its
// folder and renamed over the name only when every file was packed, so an old archive at the name is
// replaced whole or, on a failure, left as it was; nothing of it is added to.
//
// Entry names are bytes as given (a name that is not UTF-8 stays as it is). Files whose extension is
// one of StoredExtensions are stored, the rest deflated at Level. Progress is reported from the
// thread that runs writeZip, in the order of the events below.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace plat {

struct ZipInput {
    QString path;          // the file to pack
    QByteArray name;       // its name in the archive
};

struct ZipProgress {
    enum Kind { TotalFiles, TotalSize, NewFile, Update, EndOfBatch };
    Kind kind;
    QString file;          // NewFile: the file's path
    qint64 value = 0;      // TotalFiles: the count; TotalSize and NewFile: bytes; Update: bytes since the last
};

struct ZipOptions {
    int level = 9;
    QStringList storedExtensions;     // lower case, without the dot
    bool dateByNewestEntry = false;   // the archive file gets the time of its newest entry
    std::function<void(const ZipProgress&)> progress;
};

struct ZipResult {
    bool ok = false;
    QString error;    // libzip's (or the system's) text
    QString file;     // the file it concerns: an input, or the archive
};

// The extensions packed without compression in archives that are mailed.
const QStringList& mailStoredExtensions();

// An 8.3 upper-case name for each path component of Name ("Holiday photo.jpeg" -> "HOLIDA~1.JPE"),
// made unique against Taken (which gets the result).
QByteArray dosName(const QByteArray& name, std::vector<QByteArray>& taken);

ZipResult writeZip(const QString& archive, const std::vector<ZipInput>& inputs, const ZipOptions& options);

} // namespace plat
