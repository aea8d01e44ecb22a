/*
 * Keeps SIGXFSZ ignored in this process, and puts SIGXFSZ and SIGPIPE back to their default
 * actions in the children it starts. QProcess children get this through a child process modifier
 * run before exec, and detached ones through posix_spawn attributes. kResetSignals is the single
 * list both paths read.
 */
#include "platform/shell/ProgramSignals.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

constexpr int kResetSignals[] = {SIGXFSZ, SIGPIPE};

} // namespace

void setUpProgramSignals()
{
    // Only SIGXFSZ is set here, so an oversized write returns EFBIG to its caller instead of
    // ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

void resetSignalsInChild()
{
    // This runs in the forked child before exec, so it calls only signal(), which is
    // async-signal-safe.
    for (const int sig : kResetSignals)
        ::signal(sig, SIG_DFL);
}

void giveDefaultSignals(QProcess& process)
{
    process.setChildProcessModifier(&resetSignalsInChild);
}

// QProcess::startDetached does not run a child process modifier, so detached programs are started
// here with posix_spawn, which sets the signals' actions and the mask in the child itself.
qint64 startDetachedProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    const QString resolved = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty())
        return 0;
    // args owns the encoded bytes, and argv points into them. args stays alive past posix_spawn,
    // so those pointers remain valid.
    std::vector<QByteArray> args;
    args.reserve(std::size_t(arguments.size()) + 1);
    args.push_back(QFile::encodeName(resolved));
    for (const QString& a : arguments)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (const int sig : kResetSignals)
        sigaddset(&defaults, sig);
    sigemptyset(&none);
    // The child starts with the kResetSignals at SIG_DFL and no blocked signals.
    // POSIX_SPAWN_SETSID puts it in a new session, apart from this program's process group and
    // terminal.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (failed)
        return 0;
    // Not waited for by anyone else: reaped when it ends, so that it leaves no zombie.
    std::thread([pid] {
        // The detached thread waits for the child and retries whenever a signal interrupts
        // waitpid.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

} // namespace plat
