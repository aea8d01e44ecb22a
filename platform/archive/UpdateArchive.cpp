/*
 * Checks the update archive in the installation folder before anything is unpacked, and writes its
 * updater from the checked bytes. checkUpdateArchive runs signature verification, the caller's
 * version rule, the extraction safety pass and the execute-bit rule in turn, stopping at the first
 * refusal. The CheckedUpdate it returns carries the bytes and plan on to ExtractUpdaterFromZip.
 */
#include "platform/archive/UpdateArchive.h"

#include "platform/archive/SignedManifest.h"
#include "platform/archive/Version.h"

#include <QFile>

namespace plat {

QString updateArchivePath(const QString& InstallPath)
{
    // Joined by plain concatenation, so InstallPath must already end with a separator.
    return InstallPath + QLatin1String(kUpdateArchiveName);
}

CheckedUpdate checkUpdateArchive(const QString& InstallPath, const UpdateVersionRule& rule)
{
    CheckedUpdate r;
    VerifiedArchive v = verifySignedArchive(updateArchivePath(InstallPath), InstallPath + QLatin1String(kUpdateKeysName),
                                            QLatin1String(kUpdateProduct));
    if (!v.ok) {
        r.error = v.error;
        return r;
    }
    r.version = v.manifest.version;
    const auto version = parseFullVersion(r.version);
    const auto than = parseVersion(rule.than);
    if (!version || !than) {
        r.error = QStringLiteral("the archive's version \"%1\" is not four numbers").arg(r.version);
        return r;
    }
    if (!rule.announced.isEmpty() && parseVersion(rule.announced) != version) {
        r.error = QStringLiteral("the archive holds version %1, not the announced %2").arg(r.version, rule.announced);
        return r;
    }
    const bool accepted = rule.kind == UpdateVersionRule::Kind::Newer ? *version > *than : !(*version < *than);
    if (!accepted) {
        r.error = QStringLiteral("version %1 is older than %2%3")
                      .arg(r.version, rule.than, rule.kind == UpdateVersionRule::Kind::Newer ? " or the same" : "");
        return r;
    }
    r.plan = inspectFlat(v.data);
    if (!r.plan.ok) {
        r.error = r.plan.error;
        return r;
    }
    // Compared by landing name, so a program stored inside a folder is checked too.
    for (const FlatEntry& e : r.plan.entries) {
        const bool program = e.name.compare(QLatin1String(kMainProgramFileName), Qt::CaseInsensitive) == 0
                          || e.name.compare(QLatin1String(kUpdaterFileName), Qt::CaseInsensitive) == 0;
        if (program && !e.executable) {
            r.error = QStringLiteral("the program \"%1\" is stored without an execute bit").arg(e.storedName);
            return r;
        }
    }
    r.data = std::move(v.data);
    r.ok = true;
    return r;
}

bool removeUpdateArchive(const QString& InstallPath)
{
    const QString archive = updateArchivePath(InstallPath);
    // Results are not checked; success is judged by what still exists afterwards.
    QFile::remove(archive);
    QFile::remove(archive + ".sig");
    return !QFile::exists(archive) && !QFile::exists(archive + ".sig");
}

int ExtractUpdaterFromZip(const CheckedUpdate& Update, const QString& InstallPath, QString* Error)
{
    // An unchecked archive gives -1, the same code as an archive without an updater.
    if (!Update.ok)
        return -1;
    int found = 0;
    // Counted by stored name, so an "update" inside a folder does not count.
    for (const FlatEntry& e : Update.plan.entries)
        if (e.storedName.compare(QLatin1String(kUpdaterFileName), Qt::CaseInsensitive) == 0)
            ++found;
    if (found != 1)
        return -1;
    // Default limits apply to this extraction.
    const ExtractResult r = extractFlat(Update.data, InstallPath, {}, FlatSelection::Updater);
    if (!r.ok && Error)
        *Error = r.error;
    return r.ok ? 0 : 1;
}

} // namespace plat
