// The web picture grabber's run, offscreen, for bench/webgrab.sh:
//   bench_webgrab make SITE COUNT REPEATS   a page SITE/index.html with COUNT img links to photo-like
//                                           JPEGs of 50 to 500 KB (and REPEATS links given twice)
//   bench_webgrab port                      a free loopback port
//   bench_webgrab run URL FOLDER            one run into FOLDER; prints "<ms> <longest stall ms> <saved>"
#include "tools/HTTPImagesHost.h"
#include "tools/WebGrabRun.h"
#include "tools/WebImagesProgress.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

class BenchHost final : public IHTTPImagesHost {
public:
    explicit BenchHost(QString folder) : FFolder(std::move(folder)) {}
    QString WebImagesFolder() const override { return FFolder; }
    bool IsKnownExtension(const QString& Ext) const override { return Ext.compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0; }
    void AddSavedPicture(const QString&) override {}
    void ShowWebOptions() override {}
    void ShowHelpTopic(const QString&) override {}
    QIcon ItemIcon(const QString&) const override { return {}; }
    QString ProgramVersion() const override { return QStringLiteral("bench"); }

private:
    QString FFolder;
};

// Smooth light and colour with fine grain, as a photograph has; about Bytes as a JPEG.
QImage photo(int index, int bytes)
{
    const int w = int(std::sqrt(bytes * 3.5)), h = w * 3 / 4;
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(index * 7919 + 1));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(48)) - 24;
            line[x] = qRgb(qBound(0, x * 255 / w + n, 255), qBound(0, y * 255 / h + n, 255),
                           qBound(0, ((x + y + index * 13) % 256) + n, 255));
        }
    }
    return img;
}

int make(const QString& site, int count, int repeats)
{
    QDir().mkpath(site + QStringLiteral("/img"));
    QByteArray html = "<html><head><title>Pictures</title></head><body>\n";
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("img/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        const int target = 50 * 1024 + int(qint64(450 * 1024) * i / std::max(1, count - 1));
        if (!photo(i, target).save(site + QLatin1Char('/') + name, "JPEG", 85))
            return 1;
        html += "<p><img src=\"" + name.toLatin1() + "\" alt=\"picture\"></p>\n";
        if (i < repeats)
            html += "<p><img src='" + name.toLatin1() + "'></p>\n";
    }
    html += "</body></html>\n";
    QFile f(site + QStringLiteral("/index.html"));
    return f.open(QIODevice::WriteOnly) && f.write(html) == html.size() ? 0 : 1;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 1;
    std::printf("%d\n", ntohs(a.sin_port));
    ::close(fd);
    return 0;
}

int run(const QString& url, const QString& folder)
{
    BenchHost host(folder);
    TfrmWebImagesProgress progress;
    TWebGrabRun grab(host);
    grab.SetProgress(&progress);
    QElapsedTimer clock, since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    QObject::connect(&grab, &TWebGrabRun::Finished, [&] {
        const qint64 ms = clock.elapsed();
        longest = std::max(longest, since.elapsed());
        std::printf("%lld %lld %lld\n", static_cast<long long>(ms), static_cast<long long>(longest),
                    static_cast<long long>(grab.Saved().size()));
        QCoreApplication::quit();
    });
    tick.start(5);
    since.start();
    clock.start();
    if (!grab.Start(QUrl(url)))
        return 1;
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("port"))
        return freePort();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (command == QLatin1String("make") && argc == 5)
        return make(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == QLatin1String("run") && argc == 4)
        return run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: bench_webgrab make SITE COUNT REPEATS | port | run URL FOLDER\n");
    return 2;
}
