// The screen capture's costs on a desktop of its own (Xvfb 1920 x 1080 with openbox), for
// bench/capture.sh:
//   bench_capture run <pivora>   starts the desktop and, on it: `bench_capture grab` (below); then
//                                the installed program, whose "Window or Menu" picker is started
//                                from its menu by keys and left waiting over another program's
//                                window for 5 s while its CPU time is read from /proc. Prints the
//                                summary line's figures.
//   bench_capture grab           (on the desktop's display, one process) the root grab the Desktop
//                                capture makes, and its peer doing the same work: the whole root
//                                read through MIT-SHM (xcb_shm_get_image into a segment attached
//                                beforehand), the fastest plain way X offers, on the same warm X
//                                connection (Qt's), then its pad bytes made opaque in place, as
//                                ours are; besides, the peer's get-image alone and ours with the
//                                last picture let go first; RUNS times each after one untimed run
//                                of each, the order changing each round; then the finish's 24-bit
//                                copy plus shadow on our picture, RUNS times after one untimed
//                                run. Medians of wall time, each grab timed from its request to
//                                the opaque pixels in memory.
#include "bench/ShmScreen.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/x11/X11Capture.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/ProgramRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace testsupport;

namespace {

int runs()
{
    const int n = qEnvironmentVariableIntValue("RUNS");
    return n > 0 ? n : 5;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The pad bytes of a grab made opaque in place, as QImage's RGB32 has them: plain blocks the
// compiler vectorises.
void makeOpaque(uint32_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        p[i] |= 0xff000000u;
}

template <typename F>
double timed(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

int grab()
{
    if (!plat::x11::programOnX11()) {
        std::fprintf(stderr, "not on X11\n");
        return 1;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ShmScreen shm(x11 ? x11->connection() : nullptr, true);
    // Three ways, each round in another order: ours, the last picture still held (as the program
    // holds it: the clipboard keeps the last capture); the peer, an opaque picture through MIT-SHM;
    // the peer's grab alone, its pad bytes left as the screen's memory holds them (no picture of
    // QImage's RGB32, which is opaque). Then, on their own (mixed in, they would make ours take a
    // new segment each round), ours with the last picture let go first.
    enum { Ours, Peer, Bare, Ways, OursAlone = Ways };
    std::vector<double> times[Ways + 1], shadows;
    QImage picture;
    const size_t pixels = size_t(shm.width()) * size_t(shm.height());
    for (int r = 0; r <= 2 * runs() + 1; ++r) {
        const bool alone = r > runs();
        for (int k = 0; k < (alone ? 1 : int(Ways)); ++k) {
            const int way = alone ? int(OursAlone) : (r + k) % Ways;
            bool ok = true;
            double ms = 0;
            switch (way) {
            case Ours:
                ms = timed([&] { ok = !(picture = plat::x11::grabScreen()).isNull(); });
                break;
            case OursAlone:
                picture = QImage();
                ms = timed([&] { ok = !(picture = plat::x11::grabScreen()).isNull(); });
                break;
            case Peer:
                ms = timed([&] {
                    ok = shm.grab() && shm.writablePixels();
                    if (ok)
                        makeOpaque(shm.writablePixels(), pixels);
                });
                break;
            case Bare:
                ms = timed([&] { ok = shm.grab(); });
                break;
            }
            if (!ok) {
                std::fprintf(stderr, way == Ours || way == OursAlone ? "the screen could not be read\n" : "MIT-SHM could not read the screen\n");
                return 1;
            }
            if (r > 0 && r != runs() + 1)
                times[way].push_back(ms);
        }
    }
    // Both pictures as a user's program gets them: opaque.
    if (!shm.grab() || (makeOpaque(shm.writablePixels(), pixels), shm.pixels()[pixels / 2] >> 24 != 0xff) || picture.pixel(picture.width() / 2, picture.height() / 2) >> 24 != 0xff) {
        std::fprintf(stderr, "a picture is not opaque\n");
        return 1;
    }
    for (int r = 0; r <= runs(); ++r) {
        plat::ImageProcessor proc;
        proc.setImage(picture);
        const double ms = timed([&] {
            proc.convertTo24Bit();
            proc.addSoftShadow(3, 3, 3);
        });
        if (proc.image().size() != picture.size() + QSize(6, 6)) {
            std::fprintf(stderr, "the shadow is missing\n");
            return 1;
        }
        if (r > 0)
            shadows.push_back(ms);
    }
    std::printf("%dx%d %.2f %.1f %.2f %.2f %.2f\n", picture.width(), picture.height(), median(times[Ours]), median(shadows),
                median(times[Peer]), median(times[Bare]), median(times[OursAlone]));
    return 0;
}

QProcessEnvironment environmentOf(const DesktopSession& desk)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : desk.environment())
        env.insert(name, value);
    return env;
}

bool runOn(const DesktopSession& desk, const QString& program, const QStringList& args, QByteArray* out = nullptr,
           bool discard = false)
{
    QProcess p;
    p.setProcessEnvironment(environmentOf(desk));
    if (discard)
        p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// User and system time of the process, all its threads, in clock ticks.
long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

// The picker started as a user does it: Help's menu opened with its key, Left to Tools, into Screen
// Capture, down to "Window or Menu".
double pickerIdle(DesktopSession& desk, const QString& pivora)
{
    QProcess logo;
    logo.setProcessEnvironment(environmentOf(desk));
    logo.start(QStringLiteral("xlogo"), {QStringLiteral("-geometry"), QStringLiteral("400x300+1200+500")});
    if (!logo.waitForStarted(5000))
        return -1;
    const auto stopLogo = qScopeGuard([&] {
        logo.kill();
        logo.waitForFinished(5000);
    });
    RunningProgram p(pivora, {}, desk.environment());
    const WindowId main = desk.waitForWindow(p, QString(), 120000);   // a loaded machine starts slowly
    if (!main) {
        std::fprintf(stderr, "no main window: %s\n", p.output().constData());
        return -1;
    }
    QThread::msleep(1500);   // the start's own work done
    if (!desk.key(main, {"alt+h", "Left", "Right", "Down", "Return"})) {
        std::fprintf(stderr, "the menu keys failed\n");
        return -1;
    }
    if (!desk.waitFor([&] { return !desk.isViewable(main); }, 10000)) {
        desk.saveScreenshot(QStringLiteral("bench-capture-menu"));
        std::fprintf(stderr, "the picker did not start (screenshot bench-capture-menu)\n");
        return -1;
    }
    runOn(desk, QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1400"), QStringLiteral("650")});
    WindowId frame = 0;
    if (!desk.waitFor([&] { return (frame = desk.findWindow(p.pid(), QStringLiteral("F6 to Capture"))) != 0; }, 10000)) {
        desk.saveScreenshot(QStringLiteral("bench-capture-picker"));
        std::fprintf(stderr, "the frame never showed (screenshot bench-capture-picker)\n");
        return -1;
    }
    QThread::msleep(500);
    const long before = cpuTicks(p.pid());
    QElapsedTimer t;
    t.start();
    QThread::sleep(5);
    const long after = cpuTicks(p.pid());
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    desk.saveScreenshot(QStringLiteral("bench-capture-picker"));
    // Escape ends the picker through the watcher, whatever has the focus.
    runOn(desk, QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    const bool back = desk.waitFor([&] { return desk.isViewable(main); }, 10000);
    p.killHard();
    p.waitForExit(5000);
    if (before < 0 || after < 0 || !back) {
        std::fprintf(stderr, "the picker did not end on Escape\n");
        return -1;
    }
    return double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0;
}

int run(const QString& self, const QString& pivora)
{
    DesktopSession desk({.windowManager = true, .width = 1920, .height = 1080});
    if (!desk.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(desk.error()));
        return 1;
    }
    QByteArray ours;
    if (!runOn(desk, self, {QStringLiteral("grab")}, &ours))
        return 1;
    const QList<QByteArray> fields = ours.trimmed().split(' ');
    if (fields.size() != 6 || fields[0] != "1920x1080") {
        std::fprintf(stderr, "unexpected grab: %s\n", ours.constData());
        return 1;
    }
    const double idle = pickerIdle(desk, pivora);
    if (idle < 0)
        return 1;
    std::printf("summary: %s %s %s %.1f %s %s\n", fields[1].constData(), fields[3].constData(), fields[2].constData(), idle,
                fields[4].constData(), fields[5].constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "grab") {
        QGuiApplication app(argc, argv);
        return grab();
    }
    if (argc == 3 && std::string(argv[1]) == "run") {
        QCoreApplication app(argc, argv);
        return run(QCoreApplication::applicationFilePath(), QString::fromLocal8Bit(argv[2]));
    }
    std::fprintf(stderr, "usage: bench_capture run <pivora> | grab\n");
    return 2;
}
