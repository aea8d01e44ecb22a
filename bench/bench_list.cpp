// Filling the thumbnail list with a big folder, in the real list widget: the time until the last
// file is in the model, and the longest the user-interface thread went without serving a 5 ms probe
// timer meanwhile (what the user feels as a freeze).
//   bench_list <folder> <extension|contents>
#include "core/VuxIvGlobals.h"
#include "core/TBXStatusBarVUX.h"
#include "mainwindow/ThumbList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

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
    clock.start();
    probe.start();
    list.SetFolder(folder);
    if (list.Model()->Filling())
        loop.exec();
    const qint64 total = clock.elapsed();
    // The fill ends inside one event; what it costs to show the last rows counts too.
    app.processEvents();
    longest = std::max(longest, clock.elapsed() - lastProbe);
    std::printf("list: %d files in %lld ms, longest stall %lld ms\n", list.Model()->rowCount(), qint64(total), qint64(longest));
    return list.Model()->rowCount() > 0 ? 0 : 1;
}
