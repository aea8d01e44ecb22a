/*
 * Puts a recording process launcher in place for as long as a FakeLauncher lives and puts the
 * previous launcher back when it is destroyed. The FakeLauncher and the recording launcher share
 * the start list, pid and exit code through shared_ptrs. setPid and setExitCode therefore change
 * the answers to later starts, and starts() reads the same list the launcher appends to.
 */
#include "tests/support/FakeLauncher.h"

#include <QTimer>

namespace testsupport {

namespace {

class Recording final : public plat::ProcessLauncher {
public:
    Recording(std::shared_ptr<std::vector<QStringList>> starts, std::shared_ptr<qint64> pid,
              std::shared_ptr<int> exitCode)
        : m_starts(std::move(starts)), m_pid(std::move(pid)), m_exitCode(std::move(exitCode))
    {
    }
    void startWatched(const QString& program, const QStringList& arguments,
                      std::function<void(int)> Finished) override
    {
        m_starts->push_back(QStringList{program} + arguments);
        // The exit code is copied at the time of the start. The callback runs from the Qt event
        // loop after startWatched has returned, so it fires only once an event loop turns.
        QTimer::singleShot(0, [code = *m_exitCode, f = std::move(Finished)] {
            if (f)
                f(code);
        });
    }
    qint64 startDetached(const QString& program, const QStringList& arguments) override
    {
        m_starts->push_back(QStringList{program} + arguments);
        return *m_pid;
    }

private:
    std::shared_ptr<std::vector<QStringList>> m_starts;
    std::shared_ptr<qint64> m_pid;
    std::shared_ptr<int> m_exitCode;
};

} // namespace

FakeLauncher::FakeLauncher(qint64 pid)
    : m_starts(std::make_shared<std::vector<QStringList>>()), m_pid(std::make_shared<qint64>(pid)),
      m_exitCode(std::make_shared<int>(0))
{
    m_previous = plat::setProcessLauncher(std::make_unique<Recording>(m_starts, m_pid, m_exitCode));
}

FakeLauncher::~FakeLauncher()
{
    plat::setProcessLauncher(std::move(m_previous));
}

} // namespace testsupport
