// The post job on one file of N MiB (100 unless given): UU-encoded into its work file, cut into
// parts of 5000 lines and posted to a fake server on loopback that takes every article and drops
// its body. Prints "post: N MiB in X ms (Y MiB/s), K articles, peak resident Z MiB".
#include "platform/messages/MessageTarget.h"
#include "tests/support/FakeNntpServer.h"
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        std::mt19937_64 random(5);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < mib; ++i) {
            for (std::size_t k = 0; k < block.size(); k += 8) {
                const uint64_t v = random();
                block.replace(k, 8, reinterpret_cast<const char*>(&v), 8);
            }
            f.write(block.data(), qint64(block.size()));
        }
    }
    std::atomic<int> articles{0};
    testsupport::FakeNntpServer server(testsupport::FakeNntpServer::acceptPosts([&](const std::string&) {
        ++articles;
        return "240 article received";
    }), 1, 600000);
    int errors = 0;
    plat::MessageTarget window([&](uint32_t msg, intptr_t, intptr_t code) {
        if (msg == WM_NEWSTHREAD && (code == NT_POSTERROR || code == NT_CONNECTFAILED))
            ++errors;
        return intptr_t{0};
    });
    const QList<TPostEntry> queue{{2, path, "bench - bench.bin"}};
    QElapsedTimer clock;
    clock.start();
    auto job = StartThread<TNNTPThread>(&queue, window.handle(), "127.0.0.1", server.port(), 1, false,
                                        QStringList{"alt.binaries.bench"}, QString(), false, QString(), QString(),
                                        QString(), dir.filePath("parts"), false, 0);
    if (!plat::waitServingSends([&] { return job->Finished(); }, 3600000))
        return 1;
    const qint64 ms = clock.elapsed();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("post: %d MiB in %lld ms (%.0f MiB/s), %d articles, %d errors, peak resident %ld MiB\n", mib,
                static_cast<long long>(ms), ms > 0 ? mib * 1000.0 / double(ms) : 0.0, articles.load(), errors,
                usage.ru_maxrss / 1024);
    return errors == 0 ? 0 : 1;
}
