// From the start of a viewer (the installed program, or a peer such as qimgv) to its first paint of
// the picture named on its command line, seen on the screen, for bench/launch.sh:
//   bench_launch make <folder>                  writes launch.jpg and launch.png (4000 x 3000, four
//                                               flat coloured quarters with a faint fine pattern),
//                                               photo.jpg and photo.png (the same quarters under
//                                               sensor-like noise, so they weigh and decode as
//                                               photos of the size do) and next/nNN.jpg (20
//                                               photo-like pictures of 4000 x 3000 in two colour
//                                               sets, turn about)
//   bench_launch run <viewer> <runs> <file>     starts the viewer <runs> times on its own X server
//                                               (1280 x 1024) with openbox and the file as
//                                               argument; per start the time until the picture's
//                                               colours cover 90 % of what they cover once it has
//                                               settled; prints the median
//   bench_launch next <viewer> <folder>         on an X server of 1600 x 1000 with openbox, starts
//                                               it on the first picture of the folder, then presses
//                                               Right 19 times (each once the picture before is
//                                               painted): the median step, and the viewer's RSS
//                                               from /proc after the steps. A step is timed from
//                                               the key's press, typed through XTEST by this
//                                               program (the time to start a helper such as
//                                               xdotool is not the viewer's)
// Every viewer is measured by the same rule and the same code; only the program differs.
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
#include "bench/ShmScreen.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/ProgramRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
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
    // A faint fine pattern over it: the flat files are far lighter than photos (photoLike below).
    for (int y = 0; y < 3000; y += 2) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = (y / 2) % 7; x < 4000; x += 7)
            line[x] ^= 0x00030303;
    }
    return img;
}

// The quarters under noise as a camera's sensor leaves it, well inside the colours' tolerance
// (near below), so the files weigh and decode as photos of the size do.
QImage photoLike(const QRgb (&set)[4], unsigned seed)
{
    QImage img = quarters(set);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.f, 9.f);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            auto add = [&](int c) { return std::clamp(c + int(std::clamp(noise(rng), -18.f, 18.f)), 0, 255); };
            line[x] = qRgb(add(qRed(line[x])), add(qGreen(line[x])), add(qBlue(line[x])));
        }
    }
    return img;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 && std::abs(qBlue(a) - qBlue(b)) < 24;
}

// The whole screen of a connection of its own, grabbed through shared memory (ShmScreen), and
// what the grabs show.
class ScreenGrabber {
public:
    explicit ScreenGrabber(const QString& display)
        : m_conn(xcb_connect(qPrintable(display), nullptr)), m_shm(std::make_unique<ShmScreen>(m_conn))
    {
    }
    ~ScreenGrabber()
    {
        m_shm.reset();   // the segment let go of while the connection is still there
        xcb_disconnect(m_conn);
    }
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // Grabs the screen; false when the server cannot give it.
    bool grab() { return m_shm->grab(); }

    // How many sampled pixels of the last grab show one of the set's colours.
    int covered(const QRgb (&set)[4]) const
    {
        int n = 0;
        for (int y = 0; y < m_shm->height(); y += 4) {
            const uint32_t* line = m_shm->pixels() + size_t(y) * size_t(m_shm->width());
            for (int x = 0; x < m_shm->width(); x += 4)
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
        xcb_change_window_attributes(m_conn, m_shm->root(), XCB_CW_BACK_PIXEL, &grey);
        xcb_clear_area(m_conn, 0, m_shm->root(), 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    // The cover of a fresh grab; -1 when there is none.
    int grabCovered(const QRgb (&set)[4]) { return grab() ? covered(set) : -1; }

private:
    xcb_connection_t* m_conn;   // before m_shm, which uses it
    std::unique_ptr<ShmScreen> m_shm;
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

// Each start finds no thumbnail of an earlier one: the viewer's cache folder (named as its program)
// goes before it. The rest of the cache (the media framework's plugin registry) stays, as it does
// for a user after the very first start.
std::vector<std::pair<QString, QString>> startEnv(const DesktopSession& desk, const QString& viewer)
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + QStringLiteral("/.cache"));
    QDir(cache + u'/' + QFileInfo(viewer).fileName()).removeRecursively();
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
    const QImage flat = quarters(kSetA);
    if (!flat.save(folder + "/launch.jpg", "JPEG", 90) || !flat.save(folder + "/launch.png", "PNG"))
        return 1;
    const QImage a = photoLike(kSetA, 1), b = photoLike(kSetB, 2);
    if (!a.save(folder + "/photo.jpg", "JPEG", 90) || !a.save(folder + "/photo.png", "PNG"))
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
        RunningProgram p(pivora, {file}, startEnv(desk, pivora));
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
    DesktopSession desk({.windowManager = true, .width = 1600, .height = 1000});
    if (!desk.ok())
        return 1;
    ScreenGrabber screen(desk.display());
    const int before = coveredBeforeStart(screen);
    if (before < 0)
        return 1;
    QElapsedTimer since;
    since.start();
    RunningProgram p(pivora, {folder + "/n00.jpg"}, startEnv(desk, pivora));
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
    std::fprintf(stderr, "usage: bench_launch make <folder> | run <viewer> <runs> <file> | next <viewer> <folder>\n");
    return 2;
}
