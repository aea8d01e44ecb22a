#pragma once
// Runs the real programs of the build (pivora, update, pivora-reg, pivora-sign) as child processes in
// the environment of the current test (a Sandbox points HOME, XDG_*, TMPDIR and the registry into its
// temporary tree), with a time limit. A child still running when its RunningProgram goes is killed, by
// its own process id only.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

// $PIVORA_BUILD_DIR/bin/<name> (CTest sets PIVORA_BUILD_DIR).
QString programPath(const QString& name);

// The id of a running process of this program file, 0 when there is none: for a program that another
// one started (xdg-open, gio, strace).
qint64 processOfProgram(const QString& program);

// Waits, while serving the event loop, until done() is true or timeoutMs passed; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

class RunningProgram {
public:
    RunningProgram(const QString& program, const QStringList& args = {},
                   const std::vector<std::pair<QString, QString>>& extraEnv = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // True when the program ended within timeoutMs.
    bool waitForExit(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    void killHard();   // SIGKILL to this child
    QByteArray output();   // stdout and stderr so far

private:
    QProcess m_process;
    bool m_started = false;
    QByteArray m_output;
};

struct ProgramResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs a program to its end (killed after timeoutMs).
ProgramResult runProgram(const QString& program, const QStringList& args = {},
                         const std::vector<std::pair<QString, QString>>& extraEnv = {}, int timeoutMs = 30000);

} // namespace testsupport
