// Filling the thumbnail list with a big folder, in the real list widget: the time until the last
// file is in the model, the longest the user-interface thread went without serving a 5 ms probe
// timer meanwhile (what the user feels as a freeze), and the processor time that thread spent.
//   bench_list <folder> <extension|contents>
#include "core/VuxIvGlobals.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "mainwindow/ThumbList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include <time.h>

namespace {

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_list <folder> <extension|contents>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool contents = QByteArray(argv[2]) == "contents";

    TTBXStatusBarVUX bar;
    for (int i = 0; i < 7; ++i)
        bar.AddPanel(i == 6);
    QFont canvas;
    TThumbList list(&bar, canvas, nullptr);
    plat::StringList known(true, plat::Duplicates::Ignore);
    for (const char* e : ViewableExtensions)
        known.add(QString::fromLatin1(e).toUpper());
    list.Model()->SetKnownExtensions(known);
    list.Model()->SetScanByContents(contents);
    list.resize(800, 600);
    list.show();
    // The window's first showing (its first paint) is not part of filling the list.
    while (!list.windowHandle() || !list.windowHandle()->isExposed())
        app.processEvents(QEventLoop::AllEvents, 10);
    app.processEvents();

    QElapsedTimer clock;
    qint64 lastProbe = 0, longest = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastProbe);
        lastProbe = now;
    });
    QEventLoop loop;
    QObject::connect(list.Model(), &TThumbModel::FillFinished, &loop, &QEventLoop::quit);
    const double cpuBefore = threadCpuMs();
    clock.start();
    probe.start();
    list.SetFolder(folder);
    if (list.Model()->Filling())
        loop.exec();
    const qint64 total = clock.elapsed();
    // The fill ends inside one event; what it costs to show the last rows counts too.
    app.processEvents();
    longest = std::max(longest, clock.elapsed() - lastProbe);
    std::printf("list: %d files in %lld ms, longest stall %lld ms, window thread busy %.0f ms\n", list.Model()->rowCount(),
                qint64(total), qint64(longest), threadCpuMs() - cpuBefore);
    return list.Model()->rowCount() > 0 ? 0 : 1;
}
