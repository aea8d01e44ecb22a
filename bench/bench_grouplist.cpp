// A server's list of 300,000 groups, from the LIST reply of a fake server on loopback to the filled
// tree of the shown newsgroup window (offscreen); then the window shown again, which loads the
// saved list with a ticked download list; then one filter. The stall is the longest gap between two
// ticks of a 10 ms timer on the UI thread, over the fetch and the load. Prints
// "saved list loaded in L ms, longest stall S ms (fetch: F ms)" and then
// "grouplist: N groups in X ms, filter Y ms, longest stall Z ms".
#include "newsgroups/NewsgroupsHost.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "tests/support/FakeNewsgroupsHost.h"
#include "platform/registry/Registry.h"
#include "tests/support/FakeNntpServer.h"
#include "usenet/NewsGroupLists.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <utility>

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    qputenv("PIVORA_REGISTRY", (dir.path() + "/config/registry.reg").toLocal8Bit());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 300000;

    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::string reply = "215 list follows\r\n";
    for (int i : order)
        reply += "alt.bench.group" + std::to_string(i) + " " + std::to_string(i) + " 1 y\r\n";
    reply += ".\r\n";
    testsupport::FakeNntpServer server([&](testsupport::FakeNntpServer::Conn& c) {
        testsupport::FakeNntpServer::greet(c);
        if (!c.expect("LIST"))
            return;
        c.send(reply);
        c.expect("QUIT");
    });

    {
        plat::Registry reg;
        reg.openKey(QStringLiteral("\\Software\\Pivora"), true);
        reg.writeString(QStringLiteral("Path"), dir.path() + "/install/");
    }
    testsupport::FakeNewsgroupsHost host;
    host.folder = dir.path() + "/install/";
    host.port = server.port();
    TfrmNewsgroups window;
    window.SetHost(&host);
    window.resize(800, 600);

    QElapsedTimer clock;
    qint64 lastTick = 0, stall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        stall = std::max(stall, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    window.show();   // no saved list yet: the showing fetches it
    qint64 filled = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (filled < 0 && window.Rows()->rowCount() >= count && window.btnGetGroups->isEnabled()) {
            window.repaint();
            filled = clock.elapsed();
            app.quit();
        }
        if (clock.elapsed() > 60000)
            app.quit();
    });
    watch.start(1);
    app.exec();

    // Shown again with a saved download list: the saved group list is read and ticked.
    const QString ticks = dir.path() + "/lists/mine.dwn";
    WriteNameFile(ticks, {QStringLiteral("alt.bench.group12")});
    RememberListPath(host.server, QStringLiteral("Download"), QStringLiteral("Dwn"), ticks);
    lastTick = clock.elapsed();   // the time between the two runs is no stall
    const qint64 fetchStall = std::exchange(stall, 0);
    window.hide();
    const qint64 loadStart = clock.elapsed();
    window.show();
    qint64 loaded = -1;
    QObject::disconnect(&watch, nullptr, nullptr, nullptr);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (loaded < 0 && window.ListReady() && window.Rows()->rowCount() >= count) {
            window.repaint();
            loaded = clock.elapsed() - loadStart;
            app.quit();
        }
        if (clock.elapsed() - loadStart > 60000)
            app.quit();
    });
    app.exec();
    ticker.stop();
    std::printf("saved list loaded in %lld ms, longest stall %lld ms (fetch: %lld ms)\n", static_cast<long long>(loaded),
                static_cast<long long>(stall), static_cast<long long>(fetchStall));
    stall = std::max(stall, fetchStall);

    QElapsedTimer f;
    f.start();
    window.edtFilter->setText(QStringLiteral("alt.bench.group12"));
    while (!window.FilterDone())
        QCoreApplication::processEvents();
    window.repaint();
    const qint64 filter = f.elapsed();
    std::printf("grouplist: %d groups in %lld ms, filter %lld ms, longest stall %lld ms\n",
                window.Rows()->rowCount() >= 0 ? static_cast<int>(window.FAllGroups.size()) : 0,
                static_cast<long long>(filled), static_cast<long long>(filter), static_cast<long long>(stall));
    return filled < 0 || loaded < 0 ? 1 : 0;
}
