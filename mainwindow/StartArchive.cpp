#include "mainwindow/StartArchive.h"

#include "core/VuxIvUtils.h"
#include "platform/archive/FlatExtract.h"
#include "platform/archive/SignedManifest.h"
#include "platform/dialogs/Dialogs.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

namespace {

void logStartArchive(const QString& installPath, int level, const QString& message)
{
    WriteLog(QStringLiteral("PivoraStart.zip"), level, message, installPath + kDebugLogFile);
}

} // namespace

TStartArchiveResult HandleStartArchive(const QString& InstallPath, const QString& ProgramFolder)
{
    const QString archive = InstallPath + QStringLiteral("PivoraStart.zip");
    const QFileInfo info(archive);
    if (!info.exists())
        return TStartArchiveResult::NoArchive;

    QFile f(archive);
    if (!info.isFile() || info.size() > plat::kMaxSignedArchiveSize || !f.open(QIODevice::ReadOnly)) {
        logStartArchive(InstallPath, 2, QStringLiteral("cannot be read; nothing was unpacked"));
        return TStartArchiveResult::NotAnArchive;
    }
    const qint64 entries = plat::zipEntryCount(f.readAll());
    f.close();
    if (entries < 0) {
        logStartArchive(InstallPath, 2, QStringLiteral("is not a zip archive; nothing was unpacked"));
        return TStartArchiveResult::NotAnArchive;
    }
    if (entries == 0) {
        plat::showMessage(QStringLiteral("Error - no files in the Zip file"));
        return TStartArchiveResult::Empty;
    }

    const plat::VerifiedArchive verified =
        plat::verifySignedArchive(archive, InstallPath + QStringLiteral("update.pub"), QStringLiteral("Pivora"));
    if (!verified.ok) {
        logStartArchive(InstallPath, 3, QStringLiteral("refused, nothing was unpacked: ") + verified.error);
        return TStartArchiveResult::Refused;
    }
    const plat::ExtractResult r = plat::extractFlat(verified.data, ProgramFolder);
    if (!r.ok) {
        logStartArchive(InstallPath, 3, QStringLiteral("not unpacked, the old files are kept: ") + r.error);
        return TStartArchiveResult::Failed;
    }
    logStartArchive(InstallPath, 1,
                    QStringLiteral("version %1 unpacked into %2: %3")
                        .arg(verified.manifest.version, ProgramFolder, r.files.join(QStringLiteral(", "))));
    return TStartArchiveResult::Extracted;
}

bool ReplaceStarter(const QString& InstallPath)
{
    const QByteArray fresh = QFile::encodeName(InstallPath + QStringLiteral("PivoraStart.new"));
    const QByteArray old = QFile::encodeName(InstallPath + QStringLiteral("PivoraStart"));
    struct stat st;
    if (::lstat(fresh.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::lstat(old.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;   // no old starter: the new one keeps its name
    return std::rename(fresh.constData(), old.constData()) == 0;
}
