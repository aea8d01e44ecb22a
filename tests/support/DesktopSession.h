#pragma once
// A desktop of its own for a test: a private Xvfb (a free display number, no TCP, 1280x1024x24) and,
// when asked, the openbox window manager on it. Programs started with environment() show their
// windows there, so keys, clicks, focus and stacking are never shared with another test. The session
// finds a program's windows, reads their state, drives them with xdotool as a user would and takes
// screenshots into the build folder's screenshots/.
//
// Every wait has a deadline and wakes on the X server's events; every process the session starts is
// stopped by its own process id when the session ends (and by the kernel if the test process dies).
//
// It composes with Sandbox (HOME, XDG_*, TMPDIR, the registry) and RunningProgram:
//     DesktopSession desk({.windowManager = true});
//     Sandbox sandbox;
//     RunningProgram p(program, {}, desk.environment());
//     const WindowId w = desk.waitForWindow(p, "Pivora Version ", 30000);
//     desk.key(w, {"ctrl+h"});
//     desk.saveScreenshot("main-window", w);
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct xcb_connection_t;
class QTemporaryDir;

namespace testsupport {

class RunningProgram;

using WindowId = uint32_t;

struct DesktopOptions {
    bool windowManager = false;   // openbox, with the system's configuration
    int width = 1280;
    int height = 1024;
    int startTimeoutMs = 30000;   // for the server and the window manager to come up
};

// True once the window manager on display (empty: DISPLAY) manages a window mapped now: a probe
// window is mapped (again, every half second) until it gets WM_STATE, then destroyed. A window
// manager names itself on the root before it manages anything, and a map request that comes in
// between is never answered, so a test that shows a window needs this wait, not the name alone.
bool windowManagerManages(const QString& display, int timeoutMs);

class DesktopSession {
public:
    explicit DesktopSession(const DesktopOptions& options = {});
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // False when the server or the asked-for window manager did not start; error() says why.
    bool ok() const { return m_conn != nullptr && m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString display() const { return m_display; }   // ":N"
    bool hasWindowManager() const { return m_wmPid > 0; }
    // What a child program needs to show its windows here (DISPLAY, the xcb platform plugin).
    std::vector<std::pair<QString, QString>> environment() const;

    // Waits until done() is true or timeoutMs passed, waking on X events and serving the Qt event
    // loop meanwhile (so a RunningProgram's output keeps flowing). Returns done().
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    // The viewable top-level windows of process pid (by _NET_WM_PID; inside the window manager's
    // frames when it has any), topmost first.
    QList<WindowId> windowsOf(qint64 pid);
    // One of them whose title starts with titlePrefix; 0 when there is none.
    WindowId findWindow(qint64 pid, const QString& titlePrefix, QString* title = nullptr);
    // Waits for such a window of the program; 0 when none appeared in time or the program ended.
    WindowId waitForWindow(const RunningProgram& program, const QString& titlePrefix, int timeoutMs,
                           QString* title = nullptr);

    QString title(WindowId w);                  // _NET_WM_NAME, else WM_NAME
    bool isViewable(WindowId w);
    bool waitViewable(WindowId w, int timeoutMs);
    QRect geometry(WindowId w);                 // the window's area in screen coordinates; null if gone
    QStringList wmState(WindowId w);            // _NET_WM_STATE as atom names
    bool isMaximised(WindowId w);               // _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
    bool waitForWmState(WindowId w, const QStringList& states, int timeoutMs);   // all of them set
    WindowId activeWindow();                    // the window manager's _NET_ACTIVE_WINDOW, 0 if none

    // Input through xdotool on this display, as real input events. key() makes the window the active
    // one (through the window manager when there is one) and types the key names in turn (xdotool's
    // names: "ctrl+h", "Return", "plus"); click() moves the pointer to (x, y) inside the window and
    // presses and releases the button there. False when xdotool failed or overran its time.
    bool key(WindowId w, const QStringList& keys);
    bool click(WindowId w, int x, int y, int button = 1);
    // What a window manager sends when the user clicks the close button (WM_DELETE_WINDOW).
    bool closeWindow(WindowId w);

    // What the screen shows: the window's area (the whole screen for 0). Null when it cannot be read.
    QImage grab(WindowId w = 0);
    // grab() saved as <build>/screenshots/<name>.png; returns the file's path, empty on failure.
    QString saveScreenshot(const QString& name, WindowId w = 0);
    static QString screenshotDir();

private:
    bool startServer(const DesktopOptions& options);
    bool startWindowManager(int timeoutMs);
    bool windowManagerReady();
    void stopChild(pid_t& pid);
    void watch(WindowId w);
    void drainEvents();
    bool runXdotool(const QStringList& args);
    uint32_t atom(const char* name);
    QString atomName(uint32_t atom);
    qint64 ownerPid(WindowId w);
    void collect(WindowId parent, int depth, qint64 pid, QList<WindowId>& out);

    xcb_connection_t* m_conn = nullptr;
    WindowId m_root = 0;
    QString m_display;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_logDir;   // the server's and the window manager's output
    pid_t m_serverPid = -1;
    pid_t m_wmPid = -1;
    QList<WindowId> m_watched;
};

} // namespace testsupport
