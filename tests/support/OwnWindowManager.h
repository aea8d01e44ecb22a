#pragma once
// openbox on the test process's own X server (each X11 test has a server of its own), stopped by
// its process id when the test ends. ready() waits until it manages a window shown now.
#include "tests/support/DesktopSession.h"
#include "tests/support/ProgramRunner.h"

#include <QProcess>

#include <signal.h>

namespace testsupport {

struct OwnWindowManager {
    QProcess process;
    OwnWindowManager()
    {
        process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        process.waitForStarted(5000);
    }
    ~OwnWindowManager()
    {
        if (process.processId() > 0)
            ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(5000);
    }
    bool ready()
    {
        return waitUntil([] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return xprop.waitForFinished(3000) && xprop.readAll().contains("window id");
        }, 10000) && windowManagerManages(QString(), 10000);
    }
};

} // namespace testsupport
