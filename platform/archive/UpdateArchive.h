#pragma once
// The update archive "Pivora.zip" in the installation folder, as the main program and the updater
// accept it. Both read the archive and its manifest once and use only the bytes they checked:
// signed under a key of "update.pub" for the product "Pivora", a version of four numbers that the
// caller's version rule accepts, every entry passing the extraction's safety pass, and the two
// programs, where the archive holds them, stored with an execute bit (a program unpacked without one
// could never be started again).
#include "platform/archive/FlatExtract.h"

#include <QByteArray>
#include <QString>

namespace plat {

inline constexpr const char* kUpdateArchiveName = "Pivora.zip";
inline constexpr const char* kUpdateKeysName = "update.pub";
inline constexpr const char* kUpdateProduct = "Pivora";

struct UpdateVersionRule {
    enum class Kind { Newer, NotOlder };
    Kind kind = Kind::Newer;
    QString than;          // the version the archive's is compared with (the running program's)
    QString announced;     // when not empty, the archive must be exactly this version
};

struct CheckedUpdate {
    bool ok = false;
    QString error;         // why it was refused
    QString version;       // the manifest's
    QByteArray data;       // the checked bytes
    FlatPlan plan;
};

QString updateArchivePath(const QString& InstallPath);

CheckedUpdate checkUpdateArchive(const QString& InstallPath, const UpdateVersionRule& rule);

// Removes the archive and its manifest; true when neither is left.
bool removeUpdateArchive(const QString& InstallPath);

// Writes the updater of a checked archive into the installation folder as "update": the entries
// stored under the name "update" (case ignored, no folder), exactly one. 0 when it was written,
// -1 when the archive holds none or several (nothing written), 1 when writing failed.
int ExtractUpdaterFromZip(const CheckedUpdate& Update, const QString& InstallPath, QString* Error = nullptr);

} // namespace plat
