/*
 * Runs a private X desktop for tests. The constructor starts Xvfb on a display number Xvfb picks
 * and opens one xcb connection that watches the root window. It can also start openbox and wait
 * until openbox really manages windows. The query helpers (titles, geometry, states, pixels) all
 * use that connection. The wait helpers process Qt events and sleep on the connection's descriptor
 * until a condition holds or time runs out. Keys and clicks go through xdotool as a separate
 * process. The destructor stops the window manager, closes the connection, then stops the server,
 * each child with SIGTERM and then SIGKILL after a grace period.
 */
#include "tests/support/DesktopSession.h"

#include "tests/support/ProgramRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace testsupport {

namespace {

// xcb replies are malloc'd; Reply frees them when it goes out of scope.
template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Limits on each xdotool start and run, and on a child's exit after SIGTERM before SIGKILL
// follows.
constexpr int kXdotoolTimeoutMs = 15000;
constexpr int kStopGraceMs = 5000;

// Starts program (found on PATH) with args, its output appended to logFile and, when fd3 >= 0, that
// descriptor as its descriptor 3; display, when given, replaces DISPLAY. The child gets SIGTERM when
// the test process dies, so a killed test leaves no server behind. -1 when it cannot be started.
pid_t spawn(const QString& program, const QStringList& args, const QString& display, const QString& logFile, int fd3)
{
    // An empty path means the program is not on PATH, and nothing is forked.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return -1;
    // Everything the child needs is made before fork(): after it only async-signal-safe calls.
    std::vector<QByteArray> argStore{QFile::encodeName(path)};
    for (const QString& a : args)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    // The environment is copied whole, except that DISPLAY is replaced when display is given.
    for (char** e = environ; e && *e; ++e)
        if (display.isEmpty() || std::strncmp(*e, "DISPLAY=", 8) != 0)
            envStore.emplace_back(*e);
    if (!display.isEmpty())
        envStore.push_back("DISPLAY=" + display.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray log = QFile::encodeName(logFile);
    // Taken before fork, so the child can tell whether the parent has already died.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    // fd3 comes from a pipe made with O_CLOEXEC. When it already is 3, dup2 would leave that flag
    // set, so the flag is cleared instead.
    if (fd3 >= 0) {
        if (fd3 == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(fd3, 3);
    }
    // stdin reads /dev/null, and stdout and stderr append to the log. The O_CLOEXEC originals
    // close at exec while the dup2 copies stay open.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (in >= 0)
        ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// True when the child has ended (and is reaped).
bool childEnded(pid_t pid)
{
    const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    // ECHILD means the child was already reaped, which also counts as ended.
    return r == pid || (r < 0 && errno == ECHILD);
}

QString tail(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The last 2000 bytes of the log, used in error messages.
    return QString::fromLocal8Bit(f.readAll().right(2000)).trimmed();
}

} // namespace

// True once a window manager puts WM_STATE on a new window. A 1 x 1 probe window is remapped, then
// WM_STATE is polled for about half a second (50 x 10 ms), again until timeoutMs. An empty display
// uses DISPLAY.
bool windowManagerManages(const QString& display, int timeoutMs)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Reply<xcb_intern_atom_reply_t> wmState(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr));
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    bool managed = false;
    QDeadlineTimer deadline(timeoutMs);
    // If the atom lookup fails, wmState is null, the loop is skipped and false is returned.
    while (wmState && !managed && !deadline.hasExpired()) {
        // Unmapping first makes each pass send a fresh map request.
        xcb_unmap_window(c, probe);
        xcb_map_window(c, probe);
        xcb_flush(c);
        for (int i = 0; i < 50 && !managed; ++i) {
            QThread::msleep(10);
            Reply<xcb_get_property_reply_t> r(
                xcb_get_property_reply(c, xcb_get_property(c, 0, probe, wmState->atom, XCB_ATOM_ANY, 0, 1), nullptr));
            managed = r && r->type != XCB_ATOM_NONE;
        }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    xcb_disconnect(c);
    return managed;
}

DesktopSession::DesktopSession(const DesktopOptions& options)
    : m_logDir(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/pivora-desktop-XXXXXX"))
{
    if (!m_logDir->isValid()) {
        m_error = "no temporary folder for the desktop's logs";
        return;
    }
    // The window manager is started only when the server came up and it was asked for; its failure
    // is left in m_error.
    if (startServer(options) && options.windowManager)
        startWindowManager(options.startTimeoutMs);
}

DesktopSession::~DesktopSession()
{
    // The window manager is stopped first, while its server still runs; the connection is closed
    // before the server is stopped.
    stopChild(m_wmPid);
    if (m_conn)
        xcb_disconnect(m_conn);
    m_conn = nullptr;
    stopChild(m_serverPid);
}

bool DesktopSession::startServer(const DesktopOptions& options)
{
    const QString log = m_logDir->filePath("Xvfb.log");
    int fds[2];
    // The write end becomes Xvfb's descriptor 3 and is then closed here, so read sees end of file
    // if Xvfb exits without writing.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "pipe: " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The server picks a free display number itself and writes it to descriptor 3.
    m_serverPid = spawn("Xvfb",
                        {"-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                         QString("%1x%2x24").arg(options.width).arg(options.height)},
                        {}, log, fds[1]);
    ::close(fds[1]);
    if (m_serverPid < 0) {
        ::close(fds[0]);
        m_error = "Xvfb cannot be started (is it installed? scripts/deps.sh installs it)";
        return false;
    }
    QByteArray number;
    QDeadlineTimer deadline(options.startTimeoutMs);
    // Reads until a full line arrives, the deadline passes or the pipe closes. Each poll waits at
    // most 100 ms, so the deadline is checked often.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 100)));
        if (r < 0 && errno == EINTR)
            continue;
        // A timeout or a failed poll just loops back to the deadline check.
        if (r <= 0)
            continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;   // the server ended without a display
        number.append(buf, int(n));
    }
    ::close(fds[0]);
    bool numeric = false;
    // For example "1\n" gives display 1 and m_display ":1". Text that is not a number, or a pipe
    // closed before the newline, is an error that quotes the log's tail.
    const int display = number.trimmed().toInt(&numeric);
    if (!number.endsWith('\n') || !numeric) {
        m_error = "Xvfb gave no display number: " + tail(log);
        return false;
    }
    m_display = ":" + QString::number(display);

    int screen = 0;
    // The one connection kept for every query; m_root is the first screen's root window.
    xcb_connection_t* c = xcb_connect(m_display.toLocal8Bit().constData(), &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        m_error = "cannot connect to Xvfb on " + m_display;
        return false;
    }
    m_conn = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Maps, unmaps and property changes of the top-level windows wake the waits.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return true;
}

// Both marks are required: the WM_S0 selection has an owner, and the root's
// _NET_SUPPORTING_WM_CHECK holds one window (4 bytes).
bool DesktopSession::windowManagerReady()
{
    // It owns the WM_S0 selection and names its check window on the root (EWMH).
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, atom("WM_S0")), nullptr));
    if (!owner || owner->owner == XCB_NONE)
        return false;
    Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    return check && xcb_get_property_value_length(check.get()) == 4;
}

bool DesktopSession::startWindowManager(int timeoutMs)
{
    const QString log = m_logDir->filePath("openbox.log");
    // --sm-disable keeps openbox from connecting to a session manager.
    QStringList args{"--sm-disable"};
    // The system's configuration as a user has it; a Sandbox hides the system's XDG folders.
    if (QFile::exists("/etc/xdg/openbox/rc.xml"))
        args << "--config-file" << "/etc/xdg/openbox/rc.xml";
    m_wmPid = spawn("openbox", args, m_display, log, -1);
    if (m_wmPid < 0) {
        m_error = "openbox cannot be started (is it installed? scripts/deps.sh installs it)";
        return false;
    }
    bool ended = false;
    QDeadlineTimer deadline(timeoutMs);
    // First waits for the EWMH marks or for the process to end; the same callback sets ended. Then
    // it checks that a window really gets managed, with the rest of the time but at least one
    // second.
    const bool ready = waitFor([&] { return windowManagerReady() || (ended = childEnded(m_wmPid)); }, timeoutMs) && !ended
                       && windowManagerManages(m_display, int(qMax<qint64>(deadline.remainingTime(), 1000)));
    if (!ready) {
        // An ended child is already reaped, so its pid is dropped and the destructor does not
        // signal it.
        if (ended)
            m_wmPid = -1;
        m_error = "openbox did not come up on " + m_display + ": " + tail(log);
        return false;
    }
    return true;
}

void DesktopSession::stopChild(pid_t& pid)
{
    // pid is -1 when the child was never started or already stopped, so a second call does
    // nothing.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QDeadlineTimer deadline(kStopGraceMs);
    bool ended = childEnded(pid);
    // Polls every 5 ms for up to five seconds, then sends SIGKILL and reaps the child with a
    // blocking wait.
    while (!ended && !deadline.hasExpired()) {
        QThread::msleep(5);
        ended = childEnded(pid);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// The variables a program started under this desktop needs to open its windows here through Qt's
// xcb backend.
std::vector<std::pair<QString, QString>> DesktopSession::environment() const
{
    return {{"DISPLAY", m_display}, {"QT_QPA_PLATFORM", "xcb"}};
}

void DesktopSession::drainEvents()
{
    if (!m_conn)
        return;
    // Events only wake waitFor. Their content is discarded, so the queue does not grow.
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn))
        std::free(e);
}

// done is called after Qt events are processed, so it sees the effects on the test's own windows.
// done runs at least once, even with timeoutMs 0. Returns false on timeout or a broken connection.
bool DesktopSession::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
        if (deadline.hasExpired() || !m_conn || xcb_connection_has_error(m_conn))
            return false;
        // Woken by the next event; a short cap covers what sends none (a process ending, output).
        pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        ::poll(&p, 1, int(qMin<qint64>(deadline.remainingTime(), 25)));
        drainEvents();
    }
}

// Returns XCB_ATOM_NONE when the request fails. The atom is interned anew on each call; nothing is
// cached.
uint32_t DesktopSession::atom(const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : uint32_t(XCB_ATOM_NONE);
}

QString DesktopSession::atomName(uint32_t a)
{
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, a), nullptr));
    if (!r)
        return {};
    // Atom names come as Latin-1 with a length, not NUL-terminated.
    return QString::fromLatin1(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
}

void DesktopSession::watch(WindowId w)
{
    // Each window is subscribed once; 0 and repeats are ignored. Afterwards its property and
    // structure changes wake the waits.
    if (!m_conn || w == 0 || m_watched.contains(w))
        return;
    m_watched.append(w);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, w, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_conn);
}

QString DesktopSession::title(WindowId w)
{
    if (!m_conn)
        return {};
    // _NET_WM_NAME is tried before WM_NAME, and the first non-empty value wins. It is read as
    // UTF-8, up to 1024 32-bit units.
    for (xcb_atom_t prop : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (r && xcb_get_property_value_length(r.get()) > 0)
            return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                                     xcb_get_property_value_length(r.get()));
    }
    return {};
}

qint64 DesktopSession::ownerPid(WindowId w)
{
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // A window without _NET_WM_PID gives 0, which never matches, because windowsOf requires pid >
    // 0.
    if (!r || xcb_get_property_value_length(r.get()) != 4)
        return 0;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
}

bool DesktopSession::isViewable(WindowId w)
{
    if (!m_conn)
        return false;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Searches children from top to bottom and skips windows that are not viewable. A window whose
// _NET_WM_PID is pid is taken without looking inside it. Any other window is searched depth more
// levels down.
void DesktopSession::collect(WindowId parent, int depth, qint64 pid, QList<WindowId>& out)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, parent), nullptr));
    if (!tree)
        return;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    // Children come bottom to top.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        if (!isViewable(kids[i]))
            continue;   // an unmapped frame hides its client too
        if (ownerPid(kids[i]) == pid)
            out.append(kids[i]);
        else if (depth > 0)
            collect(kids[i], depth - 1, pid, out);   // a window manager's frame around the client
    }
}

QList<WindowId> DesktopSession::windowsOf(qint64 pid)
{
    QList<WindowId> out;
    if (m_conn && pid > 0)
        collect(m_root, 3, pid, out);
    return out;
}

WindowId DesktopSession::findWindow(qint64 pid, const QString& titlePrefix, QString* titleOut)
{
    // Windows come topmost first, so the topmost match wins. The found window is watched, so later
    // waits on it wake.
    for (WindowId w : windowsOf(pid)) {
        const QString t = title(w);
        if (t.startsWith(titlePrefix)) {
            if (titleOut)
                *titleOut = t;
            watch(w);
            return w;
        }
    }
    return 0;
}

WindowId DesktopSession::waitForWindow(const RunningProgram& program, const QString& titlePrefix, int timeoutMs,
                                       QString* titleOut)
{
    WindowId found = 0;
    // Also stops when the program has exited, so a crashed program does not cost the whole
    // timeout; found stays 0 then.
    waitFor([&] { return (found = findWindow(program.pid(), titlePrefix, titleOut)) != 0 || !program.running(); },
            timeoutMs);
    return found;
}

bool DesktopSession::waitViewable(WindowId w, int timeoutMs)
{
    watch(w);
    return waitFor([&] { return isViewable(w); }, timeoutMs);
}

QRect DesktopSession::geometry(WindowId w)
{
    if (!m_conn)
        return {};
    // The size comes from the geometry and the position from translating (0, 0) to root
    // coordinates. The geometry's own x and y are relative to the parent, such as a frame.
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(m_conn, xcb_translate_coordinates(m_conn, w, m_root, 0, 0), nullptr));
    if (!g || !t)
        return {};
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

QStringList DesktopSession::wmState(WindowId w)
{
    QStringList names;
    if (!m_conn)
        return names;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!r)
        return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    // The property holds 32-bit atoms. Up to 64 are read, and each is turned into its name.
    for (int i = 0; i < xcb_get_property_value_length(r.get()) / 4; ++i)
        names << atomName(atoms[i]);
    return names;
}

bool DesktopSession::isMaximised(WindowId w)
{
    const QStringList s = wmState(w);
    // Both directions must be set; one alone does not count as maximised.
    return s.contains("_NET_WM_STATE_MAXIMIZED_VERT") && s.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool DesktopSession::waitForWmState(WindowId w, const QStringList& states, int timeoutMs)
{
    watch(w);
    // True once every listed state is present; extra states do not matter, and an empty list holds
    // at once.
    return waitFor([&] {
        const QStringList now = wmState(w);
        for (const QString& s : states)
            if (!now.contains(s))
                return false;
        return true;
    }, timeoutMs);
}

WindowId DesktopSession::activeWindow()
{
    if (!m_conn)
        return 0;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) != 4)
        return 0;
    // 0 when the property is absent, as without a window manager that sets it.
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

bool DesktopSession::runXdotool(const QStringList& args)
{
    if (!ok())
        return false;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("xdotool", args);
    if (!p.waitForStarted(kXdotoolTimeoutMs))
        return false;
    // An xdotool that does not finish in time is killed and counts as failure.
    if (!p.waitForFinished(kXdotoolTimeoutMs)) {
        p.kill();   // this child, by its process id
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool DesktopSession::key(WindowId w, const QStringList& keys)
{
    // As a user does: the window becomes the active one first, then the keys are typed (XTEST) into
    // it. Keys sent to an inactive window (xdotool key --window) reach its focus widget but none of
    // its shortcuts, menus included.
    const QString id = QString::number(w);
    // windowactivate asks the window manager to activate the window; without one, windowfocus sets
    // the input focus directly. --sync waits for the change before the keys are typed.
    const QStringList focus = hasWindowManager() ? QStringList{"windowactivate", "--sync", id}
                                                 : QStringList{"windowfocus", "--sync", id};
    return runXdotool(focus + QStringList{"key"} + keys);
}

bool DesktopSession::click(WindowId w, int x, int y, int button)
{
    // Coordinates are relative to window w.
    return runXdotool({"mousemove", "--window", QString::number(w), QString::number(x), QString::number(y),
                       "click", QString::number(button)});
}

bool DesktopSession::closeWindow(WindowId w)
{
    if (!m_conn)
        return false;
    // The WM_DELETE_WINDOW request a window manager's close button sends, so the program may still
    // decline to close. True only means the request was flushed.
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    return xcb_flush(m_conn) > 0;
}

QImage DesktopSession::grab(WindowId w)
{
    if (!m_conn)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // w 0 means the whole screen. A window is clipped to the screen, and one wholly off-screen
    // gives a null image.
    const QRect area = (w == 0 ? whole : geometry(w)).intersected(whole);
    if (area.isEmpty())
        return {};
    // The screen as the server shows it there, windows above included: what a user sees.
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        m_conn,
        xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    // Xvfb's 24-bit screen: 32 bits a pixel, 0x00RRGGBB in the host's order.
    if (!img || img->depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
        xcb_get_image_data_length(img.get()) != area.width() * area.height() * 4)
        return {};
    QImage out(area.size(), QImage::Format_RGB32);
    const auto* src = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img.get()));
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            line[x] = 0xff000000u | src[y * area.width() + x];
    }
    return out;
}

QString DesktopSession::screenshotDir()
{
    // Under PIVORA_BUILD_DIR, or under build relative to the working directory.
    return qEnvironmentVariable("PIVORA_BUILD_DIR", "build") + "/screenshots";
}

QString DesktopSession::saveScreenshot(const QString& name, WindowId w)
{
    const QImage shot = grab(w);
    const QString dir = screenshotDir();
    const QString file = dir + "/" + name + ".png";
    // Returns empty when there is no image, the folder cannot be made or the save fails; otherwise
    // the path written.
    if (shot.isNull() || !QDir().mkpath(dir) || !shot.save(file))
        return {};
    return file;
}

} // namespace testsupport
