// The web picture grabber's run as a whole process, for bench/webgrab.sh:
//   bench_webgrab port                      a free loopback port
//   bench_webgrab run URL FOLDER            one run of the program's grabber (TWebGrabRun, the run
//                                           behind "Save Images") into FOLDER, without its progress
//                                           window, as wget -q shows none; prints "<ms> <longest
//                                           stall ms> <saved>", the run's own time and the longest
//                                           wait of its event loop
// The process is a QCoreApplication linking only what the run uses (the grabber, the HTTP client,
// the file saving), so its start costs what a plain program's does.
#include "tools/HTTPImagesHost.h"
#include "tools/WebGrabRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

// The debug log, which the grabber writes only for a file it did not save (and a run that does not
// save every file fails the bench): to the error stream here, so that the process loads the
// grabber's libraries and not the whole program's.
QString DebugLogPath()
{
    return QString();
}

void WriteLog(const QString& Tag, int, const QString& Msg, const QString&)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(Tag), qPrintable(Msg));
}

namespace {

class BenchHost final : public IWebGrabHost {
public:
    explicit BenchHost(QString folder) : FFolder(std::move(folder)) {}
    QString WebImagesFolder() const override { return FFolder; }
    bool IsKnownExtension(const QString& Ext) const override { return Ext.compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0; }
    void AddSavedPicture(const QString&) override {}
    QString ProgramVersion() const override { return QStringLiteral("bench"); }

private:
    QString FFolder;
};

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
    TWebGrabRun grab(host);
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
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == QLatin1String("port"))
        return freePort();
    QCoreApplication app(argc, argv);
    if (command == QLatin1String("run") && argc == 4)
        return run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    std::fprintf(stderr, "usage: bench_webgrab port | run URL FOLDER\n");
    return 2;
}
