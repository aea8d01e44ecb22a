#pragma once
// Takes the place of the process launcher while it lives: records every program start (program and
// arguments) instead of running anything, and answers with a process id (0 makes the start fail).
// A watched start is recorded alike and answered with the exit code set (-1: could not start), after
// the start has returned, as a real program's end would come.
#include "platform/shell/Launcher.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace testsupport {

class FakeLauncher {
public:
    explicit FakeLauncher(qint64 pid = 4242);
    ~FakeLauncher();
    FakeLauncher(const FakeLauncher&) = delete;
    FakeLauncher& operator=(const FakeLauncher&) = delete;

    // Every start so far, each as program followed by its arguments.
    const std::vector<QStringList>& starts() const { return *m_starts; }
    void setPid(qint64 pid) { *m_pid = pid; }
    void setExitCode(int code) { *m_exitCode = code; }

private:
    std::shared_ptr<std::vector<QStringList>> m_starts;
    std::shared_ptr<qint64> m_pid;
    std::shared_ptr<int> m_exitCode;
    std::unique_ptr<plat::ProcessLauncher> m_previous;
};

} // namespace testsupport
