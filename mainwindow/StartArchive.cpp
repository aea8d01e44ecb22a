/*
 * Two hand-overs run while the main window is created. HandleStartArchive checks, in order, that
 * the archive exists, that its signature verifies, that its manifest version beats the floor from
 * appliedVersion, and that it has entries. Only then does it unpack the archive and rename archive
 * and manifest to the applied names. ReplaceStarter puts the new starter over the old one with a
 * single rename. Each early return names its reason in TStartArchiveResult.
 */
#include "mainwindow/StartArchive.h"

#include "core/VuxIvUtils.h"
#include "platform/archive/FlatExtract.h"
#include "platform/archive/SignedManifest.h"
#include "platform/archive/Version.h"
#include "platform/fs/FileName.h"
#include "platform/imaging/PictureFile.h"
#include "platform/dialogs/Dialogs.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

void logStartArchive(const QString& installPath, int level, const QString& message)
{
    // Every message goes into the debug log in the installation folder under the archive's name;
    // the calls below use level 1 for unpacked, 2 for skipped and 3 for refused or failed.
    WriteLog(QStringLiteral("PivoraStart.zip"), level, message, installPath + kDebugLogFile);
}

// The version a start archive must exceed: the installed program's, or the one last unpacked when
// that is later. The set-aside manifest is only read for its version (it can only raise the bar).
QString appliedVersion(const QString& applied, const QString& installed)
{
    QByteArray text;
    plat::RegularFile file(applied + QStringLiteral(".sig"));
    // A set-aside manifest that cannot be opened or read leaves the installed version as the
    // floor.
    if (!file.isOpen() || !file.readAll(text, 64 * 1024))
        return installed;
    const std::optional<plat::ArchiveManifest> m = plat::parseManifest(text);
    // A manifest that does not parse, or whose version is not newer than the installed one, also
    // yields the installed version, so the floor never drops below it.
    return m && plat::IsVersionNewer(m->version, installed) ? m->version : installed;
}

} // namespace

TStartArchiveResult HandleStartArchive(const QString& InstallPath, const QString& ProgramFolder,
                                       const QString& InstalledVersion)
{
    const QString archive = InstallPath + QStringLiteral("PivoraStart.zip");
    // A dangling symbolic link also counts as present, so it goes on to verification and is
    // refused there instead of passing for no archive.
    if (!QFileInfo::exists(archive) && !QFileInfo(archive).isSymLink())
        return TStartArchiveResult::NoArchive;

    // Nothing of the archive is read before its signature holds.
    const plat::VerifiedArchive verified =
        plat::verifySignedArchive(archive, InstallPath + QStringLiteral("update.pub"), QStringLiteral("Pivora"));
    if (!verified.ok) {
        logStartArchive(InstallPath, 3, QStringLiteral("refused, nothing was unpacked: ") + verified.error);
        return TStartArchiveResult::Refused;
    }
    const QString applied = InstallPath + QString::fromLatin1(kAppliedStartArchive);
    const QString floor = appliedVersion(applied, InstalledVersion);
    if (!plat::IsVersionNewer(verified.manifest.version, floor)) {
        logStartArchive(InstallPath, 2,
                        QStringLiteral("version %1 is not newer than %2; nothing was unpacked")
                            .arg(verified.manifest.version, floor));
        return TStartArchiveResult::NotNewer;
    }
    // A negative count marks data that is not a zip archive; the empty case is the only outcome
    // shown to the user.
    const qint64 entries = plat::zipEntryCount(verified.data);
    if (entries < 0) {
        logStartArchive(InstallPath, 2, QStringLiteral("is not a zip archive; nothing was unpacked"));
        return TStartArchiveResult::NotAnArchive;
    }
    if (entries == 0) {
        plat::showMessage(QStringLiteral("Error - no files in the Zip file"));
        return TStartArchiveResult::Empty;
    }
    const plat::ExtractResult r = plat::extractFlat(verified.data, ProgramFolder);
    if (!r.ok) {
        logStartArchive(InstallPath, 3, QStringLiteral("not unpacked, the old files are kept: ") + r.error);
        return TStartArchiveResult::Failed;
    }
    logStartArchive(InstallPath, 1,
                    QStringLiteral("version %1 unpacked into %2: %3")
                        .arg(verified.manifest.version, ProgramFolder, r.files.join(QStringLiteral(", "))));
    // Set aside, manifest first: its version is the one a later start archive must exceed.
    const QByteArray from = plat::encodeFileName(archive), to = plat::encodeFileName(applied);
    // The manifest is renamed first; because || stops at the first failure, a failed manifest
    // rename leaves the archive unrenamed too, and errno comes from whichever rename failed.
    if (std::rename((from + ".sig").constData(), (to + ".sig").constData()) != 0 || std::rename(from.constData(), to.constData()) != 0)
        logStartArchive(InstallPath, 3, QStringLiteral("unpacked but cannot be set aside: ") +
                                            QString::fromLocal8Bit(std::strerror(errno)));
    return TStartArchiveResult::Extracted;
}

bool ReplaceStarter(const QString& InstallPath)
{
    const QByteArray fresh = plat::encodeFileName(InstallPath + QStringLiteral("PivoraStart.new"));
    const QByteArray old = plat::encodeFileName(InstallPath + QStringLiteral("PivoraStart"));
    struct stat st;
    // lstat does not follow links, so a symbolic link in place of either file counts as missing
    // and nothing is renamed.
    if (::lstat(fresh.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::lstat(old.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;   // no old starter: the new one keeps its name
    // rename replaces the old starter in one step, so a file always exists under the old name.
    return std::rename(fresh.constData(), old.constData()) == 0;
}
