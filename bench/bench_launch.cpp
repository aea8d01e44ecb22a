// From the start of the installed program to its first paint of the picture named on its command
// line, seen on the screen, for bench/launch.sh:
//   bench_launch make <folder>                  writes launch.jpg and launch.png (4000 x 3000, four
//                                               coloured quarters) and next/nNN.jpg (20 pictures of
//                                               4000 x 3000 in two colour sets, turn about)
//   bench_launch run <pivora> <runs> <file>     starts the program <runs> times on its own X server
//                                               with openbox and the file as argument; per start the
//                                               time until the picture's colours cover 90 % of what
//                                               they cover once it has settled; prints the median
//   bench_launch next <pivora> <folder>         starts it on the first picture of the folder, then
//                                               presses Right 19 times (each once the picture before
//                                               is painted): the median step, and the program's RSS
//                                               from /proc after the steps. A step is timed from
//                                               the key's press, typed through XTEST by this
//                                               program (the time to start a helper such as
//                                               xdotool is not the viewer's)
// "Painted" is read from screen grabs only, never from the program's own reports. The grabs go
// through shared memory: a grab over the socket moves the whole screen (megabytes) through it,
// keeps the X server busy for tens of milliseconds each (the program's own drawing waits behind
// it) and would time the transfer rather than the program. Each grab is timed at its reply: the
// screen it holds is the server's at some moment before that, so no time comes before the
// picture was there.
// Before each start the desktop's background is drawn once over the whole screen, as on any desktop
// that has been up a while. A new Xvfb's screen memory has never been written: the server takes
// each of its pages from the system at the first drawing there, and the program's first paint
// (the window covers nearly the whole screen) would be charged for the server's faults (some
// 20 ms on this kind of machine) that no user's screen has.
#include "tests/support/DesktopSession.h"
#include "tests/support/ProgramRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

const QRgb kSetA[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 220), qRgb(230, 220, 30)};
const QRgb kSetB[4] = {qRgb(30, 210, 210), qRgb(210, 30, 210), qRgb(250, 140, 20), qRgb(120, 60, 20)};

QImage quarters(const QRgb (&set)[4])
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, 2000, 1500, QColor(set[0]));
    p.fillRect(2000, 0, 2000, 1500, QColor(set[1]));
    p.fillRect(0, 1500, 2000, 1500, QColor(set[2]));
    p.fillRect(2000, 1500, 2000, 1500, QColor(set[3]));
    // A fine pattern over it, so the files weigh what photos of the size do.
    for (int y = 0; y < 3000; y += 2) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = (y / 2) % 7; x < 4000; x += 7)
            line[x] ^= 0x00030303;
    }
    return img;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 && std::abs(qBlue(a) - qBlue(b)) < 24;
}

// The whole screen, grabbed into a shared memory segment: Xvfb's 24-bit screen, 32 bits a pixel,
// 0x00RRGGBB in the host's order.
class ScreenGrabber {
public:
    explicit ScreenGrabber(const QString& display) : m_conn(xcb_connect(qPrintable(display), nullptr))
    {
        if (xcb_connection_has_error(m_conn))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        m_shmId = shmget(IPC_PRIVATE, size_t(m_width) * m_height * 4, IPC_CREAT | 0600);
        if (m_shmId < 0)
            return;
        void* at = shmat(m_shmId, nullptr, SHM_RDONLY);
        shmctl(m_shmId, IPC_RMID, nullptr);   // goes once both sides have let go of it
        if (at == reinterpret_cast<void*>(-1))
            return;
        m_pixels = static_cast<const uint32_t*>(at);
        m_seg = xcb_generate_id(m_conn);
        // The server writes the grabs into it.
        if (xcb_generic_error_t* error = xcb_request_check(m_conn, xcb_shm_attach_checked(m_conn, m_seg, uint32_t(m_shmId), 0))) {
            std::free(error);
            shmdt(m_pixels);
            m_pixels = nullptr;
        }
    }
    ~ScreenGrabber()
    {
        if (m_pixels)
            shmdt(m_pixels);
        xcb_disconnect(m_conn);
    }
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Grabs the screen; false when the server cannot give it.
    bool grab()
    {
        if (!m_pixels)
            return false;
        std::unique_ptr<xcb_shm_get_image_reply_t, decltype(&std::free)> reply(
            xcb_shm_get_image_reply(m_conn,
                                    xcb_shm_get_image(m_conn, m_root, 0, 0, m_width, m_height, ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0),
                                    nullptr),
            &std::free);
        return reply && reply->depth == 24;
    }

    // How many sampled pixels of the last grab show one of the set's colours.
    int covered(const QRgb (&set)[4]) const
    {
        int n = 0;
        for (int y = 0; y < m_height; y += 4) {
            const uint32_t* line = m_pixels + size_t(y) * m_width;
            for (int x = 0; x < m_width; x += 4)
                for (const QRgb c : set)
                    if (near(line[x], c)) {
                        ++n;
                        break;
                    }
        }
        return n;
    }

    // Draws the root window's background (a plain grey) over the whole screen and waits until the
    // server has done it.
    void paintBackground()
    {
        const uint32_t grey = 0x00505050;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_BACK_PIXEL, &grey);
        xcb_clear_area(m_conn, 0, m_root, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    // The cover of a fresh grab; -1 when there is none.
    int grabCovered(const QRgb (&set)[4]) { return grab() ? covered(set) : -1; }

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_root = 0;
    uint16_t m_width = 0, m_height = 0;
    int m_shmId = -1;
    const uint32_t* m_pixels = nullptr;
    xcb_shm_seg_t m_seg = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Grabs from `since` on until the set's cover of the screen has held still for a while; the time of
// the first grab that showed 90 % of that final cover (over what was there before), -1 when the
// cover never rose.
double paintedAt(ScreenGrabber& screen, const QRgb (&set)[4], int before, const QElapsedTimer& since, int timeoutMs)
{
    std::vector<std::pair<double, int>> samples;
    double stableSince = 0;
    while (since.elapsed() < timeoutMs) {
        if (!screen.grab())
            return -1;
        const double t = double(since.nsecsElapsed()) / 1e6;
        const int c = screen.covered(set);
        if (samples.empty() || samples.back().second != c || c <= before + 50)
            stableSince = t;
        samples.emplace_back(t, c);
        if (t - stableSince >= 800)
            break;
        QThread::msleep(1);
    }
    const int final = samples.empty() ? 0 : samples.back().second;
    if (final <= before + 50)
        return -1;
    const int threshold = before + (final - before) * 9 / 10;
    for (const auto& [t, c] : samples)
        if (c >= threshold)
            return t;
    return -1;
}

// Each start finds no thumbnail of an earlier one: the program's cache folder goes before it. The
// rest of the cache (the media framework's plugin registry) stays, as it does for a user after the
// very first start.
std::vector<std::pair<QString, QString>> startEnv(const DesktopSession& desk)
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
    QDir(cache + QStringLiteral("/pivora")).removeRecursively();
    return desk.environment();
}

long rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Types one key on the display through XTEST, as a keyboard would: to whichever window has the
// focus, through the window manager's grabs.
class KeyTyper {
public:
    explicit KeyTyper(const QString& display) : m_conn(xcb_connect(qPrintable(display), nullptr)) {}
    ~KeyTyper() { xcb_disconnect(m_conn); }
    KeyTyper(const KeyTyper&) = delete;
    KeyTyper& operator=(const KeyTyper&) = delete;

    // The key code that gives Keysym unshifted; 0 when the keyboard has none.
    xcb_keycode_t keycodeOf(uint32_t keysym)
    {
        if (xcb_connection_has_error(m_conn))
            return 0;
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
            xcb_get_keyboard_mapping_reply(m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, uint8_t(count)), nullptr),
            &std::free);
        if (!map)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int k = 0; k < count; ++k)
            if (syms[k * map->keysyms_per_keycode] == keysym)
                return xcb_keycode_t(setup->min_keycode + k);
        return 0;
    }

    bool press(xcb_keycode_t code)
    {
        xcb_test_fake_input(m_conn, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        return xcb_flush(m_conn) > 0;
    }

private:
    xcb_connection_t* m_conn;
};

int make(const QString& folder)
{
    QDir().mkpath(folder + "/next");
    const QImage a = quarters(kSetA), b = quarters(kSetB);
    if (!a.save(folder + "/launch.jpg", "JPEG", 90) || !a.save(folder + "/launch.png", "PNG"))
        return 1;
    for (int i = 0; i < 20; ++i)
        if (!(i % 2 ? b : a).save(folder + QStringLiteral("/next/n%1.jpg").arg(i, 2, 10, QChar('0')), "JPEG", 90))
            return 1;
    return 0;
}

// Paints the desktop plain and counts the marked cells already showing before
// the program starts; -1, with a message, when the screen cannot be read.
int coveredBeforeStart(ScreenGrabber& screen)
{
    screen.paintBackground();
    const int before = screen.grabCovered(kSetA);
    if (before < 0)
        std::fprintf(stderr, "cannot grab the screen through shared memory\n");
    return before;
}

int run(const QString& pivora, int runs, const QString& file)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        DesktopSession desk({.windowManager = true});
        if (!desk.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(desk.error()));
            return 1;
        }
        ScreenGrabber screen(desk.display());
        const int before = coveredBeforeStart(screen);
        if (before < 0)
            return 1;
        QElapsedTimer since;
        since.start();
        RunningProgram p(pivora, {file}, startEnv(desk));
        const double ms = p.started() ? paintedAt(screen, kSetA, before, since, 30000) : -1;
        p.killHard();
        p.waitForExit(5000);
        if (ms < 0) {
            std::fprintf(stderr, "the picture never showed: %s\n", p.output().constData());
            return 1;
        }
        std::printf("start %d: %.0f ms\n", r + 1, ms);
        times.push_back(ms);
    }
    std::printf("summary: %.0f\n", median(times));
    return 0;
}

int next(const QString& pivora, const QString& folder)
{
    DesktopSession desk({.windowManager = true});
    if (!desk.ok())
        return 1;
    ScreenGrabber screen(desk.display());
    const int before = coveredBeforeStart(screen);
    if (before < 0)
        return 1;
    QElapsedTimer since;
    since.start();
    RunningProgram p(pivora, {folder + "/n00.jpg"}, startEnv(desk));
    const WindowId win = desk.waitForWindow(p, "", 30000);
    if (!win || paintedAt(screen, kSetA, before, since, 30000) < 0) {
        std::fprintf(stderr, "the first picture never showed: %s\n", p.output().constData());
        return 1;
    }
    // The window takes the keys: made the active one once, then the keys go to its focus.
    KeyTyper typer(desk.display());
    const xcb_keycode_t right = typer.keycodeOf(0xff53);   // XK_Right
    if (!right || !desk.key(win, {"Shift_L"})) {
        std::fprintf(stderr, "cannot type on the display\n");
        return 1;
    }
    std::vector<double> steps;
    for (int i = 1; i < 20; ++i) {
        const bool b = i % 2;
        QThread::msleep(300);   // a look at each picture
        const int was = screen.grabCovered(b ? kSetB : kSetA);
        since.restart();
        typer.press(right);
        const double ms = paintedAt(screen, b ? kSetB : kSetA, was, since, 20000);
        if (ms < 0) {
            std::fprintf(stderr, "step %d never showed\n", i);
            return 1;
        }
        steps.push_back(ms);
    }
    const long rss = rssKb(p.pid());
    p.killHard();
    p.waitForExit(5000);
    std::printf("steps: %zu, rss %ld kB\n", steps.size(), rss);
    std::printf("summary: %.0f %.0f\n", median(steps), double(rss) / 1024);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 3 && a[1] == "make")
        return make(a[2]);
    if (a.size() == 5 && a[1] == "run")
        return run(a[2], a[3].toInt(), a[4]);
    if (a.size() == 4 && a[1] == "next")
        return next(a[2], a[3]);
    std::fprintf(stderr, "usage: bench_launch make <folder> | run <pivora> <runs> <file> | next <pivora> <folder>\n");
    return 2;
}
