#include "updater/Updater.h"

#include "core/VuxIvGlobals.h"
#include "platform/archive/UpdateArchive.h"
#include "platform/archive/Version.h"
#include "platform/instance/CloseChannel.h"
#include "platform/shell/ProgramSignals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

bool IsInList(const QString& Name, const QStringList& List)
{
    return std::any_of(List.begin(), List.end(), [&](const QString& s) { return s.compare(Name, Qt::CaseInsensitive) == 0; });
}

QStringList RunningProgramsOfThisUser()
{
    QStringList programs;
    const uid_t me = ::getuid();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.isEmpty() || !pid[0].isDigit())
            continue;
        const QByteArray dir = QFile::encodeName("/proc/" + pid);
        struct stat st;
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != me)
            continue;
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        // A program whose file was replaced while it ran still counts as that program.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (!exe.isEmpty())
            programs << exe;
    }
    return programs;
}

bool WaitForMainProgramToClose(const QString& InstallPath, plat::InstanceLock& Lock, std::chrono::milliseconds Limit)
{
    plat::CloseChannel::requestClose();
    const QString program = QDir::cleanPath(InstallPath + QLatin1String(plat::kMainProgramFileName));
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The kernel frees the lock when the copy's process ends, however it ends.
        const plat::InstanceLock::State state = Lock.acquire();
        if (state == plat::InstanceLock::State::Acquired)
            return true;
        if (state == plat::InstanceLock::State::Unavailable && !IsInList(program, RunningProgramsOfThisUser()))
            return true;
        if (waited.elapsed() >= Limit.count())
            return false;
        QThread::msleep(1000);
    }
}

int ExtractUpdate(const QString& InstallPath)
{
    // The archive came with this updater, or this updater is the old one because the archive had
    // none: an archive swapped after the main program's check cannot take the program back.
    const plat::CheckedUpdate update =
        plat::checkUpdateArchive(InstallPath, {plat::UpdateVersionRule::Kind::NotOlder, plat::programVersion(), {}});
    if (!update.ok)
        return -1;
    const bool anythingElse = std::any_of(update.plan.entries.begin(), update.plan.entries.end(), [](const plat::FlatEntry& e) {
        return e.name.compare(QLatin1String(plat::kUpdaterFileName), Qt::CaseInsensitive) != 0;
    });
    if (!anythingElse)
        return -1;
    return plat::extractFlat(update.data, InstallPath, {}, plat::FlatSelection::AllButUpdater).ok ? 0 : 1;
}

int RunUpdater()
{
    const QString install = ReadInstallPath();
    if (install.isEmpty())
        return 0;   // no folder to install into, no program to start
    plat::InstanceLock lock;
    if (!WaitForMainProgramToClose(install, lock, std::chrono::seconds(60)))
        return 1;
    ExtractUpdate(install);
    // The main program takes the lock itself; held, it would tell the user another copy runs.
    lock.release();
    plat::startDetachedProgram(install + QLatin1String(plat::kMainProgramFileName), {}, install);
    return 0;
}
