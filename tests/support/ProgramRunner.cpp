/*
 * Starts and watches the build's programs as child processes for tests. RunningProgram owns one
 * QProcess with stdout and stderr merged and an environment of the current one plus extra pairs; a
 * child still running when it is destroyed gets SIGKILL. runProgram wraps it for a run to the end,
 * waitUntil polls a condition while serving events, and processOfProgram finds a process by
 * scanning /proc.
 */
#include "tests/support/ProgramRunner.h"

#include "platform/shell/ProgramSignals.h"

#include <QDir>
#include <QFileInfo>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace testsupport {

QString programPath(const QString& name)
{
    const QString build = qEnvironmentVariable("PIVORA_BUILD_DIR");
    // With the variable unset or empty the path is relative to the working directory, e.g.
    // "update" gives "build/bin/update".
    return (build.isEmpty() ? QStringLiteral("build") : build) + QStringLiteral("/bin/") + name;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // One last check after expiry, so a condition that became true during the final sleep
        // still counts.
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

RunningProgram::RunningProgram(const QString& program, const QStringList& args,
                               const std::vector<std::pair<QString, QString>>& extraEnv)
{
    // The environment as it is now, with the sandbox's variables (set with setenv) in it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The signals' actions a user's session gives a program, whatever this test process ignores.
    plat::giveDefaultSignals(m_process);
    m_process.start(program, args);
    m_started = m_process.waitForStarted(10000);
}

RunningProgram::~RunningProgram()
{
    if (running()) {
        killHard();
        m_process.waitForFinished(5000);
    }
}

bool RunningProgram::waitForExit(int timeoutMs)
{
    if (!running())
        return true;
    return m_process.waitForFinished(timeoutMs);
}

void RunningProgram::killHard()
{
    const qint64 id = pid();
    // processId() is 0 when no process runs, and kill with 0 would signal this whole process
    // group.
    if (id > 0)
        ::kill(pid_t(id), SIGKILL);
}

QByteArray RunningProgram::output()
{
    // readAll drains QProcess's buffer, so output is kept here and every call returns all of it so
    // far.
    m_output += m_process.readAll();
    return m_output;
}

ProgramResult runProgram(const QString& program, const QStringList& args,
                         const std::vector<std::pair<QString, QString>>& extraEnv, int timeoutMs)
{
    RunningProgram p(program, args, extraEnv);
    ProgramResult r;
    if (!p.started())
        return r;
    r.finished = p.waitForExit(timeoutMs);
    r.output = p.output();
    // exitCode stays -1 for a timeout or a crash; a timed-out child is killed by the destructor.
    if (r.finished)
        r.exitCode = p.crashed() ? -1 : p.exitCode();
    return r;
}

qint64 processOfProgram(const QString& program)
{
    // Non-numeric /proc entries give 0 and are skipped; the first process whose exe link matches
    // the canonical path wins.
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (pid.toLongLong() > 0 && QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget() == wanted)
            return pid.toLongLong();
    return 0;
}

} // namespace testsupport
