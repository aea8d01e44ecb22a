#include "tests/support/FakeLauncher.h"

namespace testsupport {

namespace {

class Recording final : public plat::ProcessLauncher {
public:
    Recording(std::shared_ptr<std::vector<QStringList>> starts, std::shared_ptr<qint64> pid)
        : m_starts(std::move(starts)), m_pid(std::move(pid))
    {
    }
    qint64 startDetached(const QString& program, const QStringList& arguments) override
    {
        m_starts->push_back(QStringList{program} + arguments);
        return *m_pid;
    }

private:
    std::shared_ptr<std::vector<QStringList>> m_starts;
    std::shared_ptr<qint64> m_pid;
};

} // namespace

FakeLauncher::FakeLauncher(qint64 pid)
    : m_starts(std::make_shared<std::vector<QStringList>>()), m_pid(std::make_shared<qint64>(pid))
{
    m_previous = plat::setProcessLauncher(std::make_unique<Recording>(m_starts, m_pid));
}

FakeLauncher::~FakeLauncher()
{
    plat::setProcessLauncher(std::move(m_previous));
}

} // namespace testsupport
