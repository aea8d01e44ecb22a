#pragma once
// Another program's window on the test's X server (xlogo, xmessage, ...): the program started, its
// client window found by its exact title (bounded wait), its outer rectangle, and the program
// stopped by its process id at the end.
#include "platform/x11/X11Windows.h"
#include "tests/support/ProgramRunner.h"

#include <QProcess>
#include <QRect>

#include <signal.h>

namespace testsupport {

struct ForeignWindow {
    QProcess process;
    plat::x11::WindowId client = 0;
    ForeignWindow(const QString& program, const QStringList& args, const QString& title)
    {
        process.start(program, args);
        process.waitForStarted(5000);
        waitUntil([&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), '^' + title + '$'});
            search.waitForFinished(3000);
            client = search.readAll().trimmed().split('\n').value(0).toUInt();
            return client != 0;
        }, 10000);
    }
    ~ForeignWindow()
    {
        if (process.processId() > 0)
            ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(5000);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;
    // The outer rectangle on the screen, frame included; null when the window is gone.
    QRect outer() const
    {
        plat::x11::Rect o, c;
        if (!plat::x11::windowRects(client, o, c))
            return {};
        return QRect(QPoint(o.left, o.top), QPoint(o.right - 1, o.bottom - 1));
    }
};

} // namespace testsupport
