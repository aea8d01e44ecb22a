// Thumbnails of a folder as a whole process, for bench/thumbs.sh:
//   bench_thumbs <box> <file>...   makes box x box thumbnails of every file with the worker pool
//                                   as the program makes it (one worker per core the process
//                                   may run on, less one left to the window's thread:
//                                   TThumbnailPool::DefaultWorkers; no disk cache, so nothing is
//                                   written) and prints, on stderr, how many were made, the
//                                   pool's worker count ("workers N") and the process's peak
//                                   resident memory.
#include "core/ThumbnailPool.h"

#include "bench/PeakMemory.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_thumbs <box> <file>...\n");
        return 2;
    }
    const int box = std::atoi(argv[1]);
    QStringList files;
    for (int i = 2; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    TThumbnailPool pool;
    TThumbnailOptions options;
    options.Width = options.Height = box;
    options.Cache = TThumbnailOptions::CacheMode::None;
    pool.SetOptions(options);
    int made = 0, failed = 0;
    QObject::connect(&pool, &TThumbnailPool::ThumbnailReady, [&] { ++made; });
    QObject::connect(&pool, &TThumbnailPool::ThumbnailFailed, [&] { ++failed; });
    QObject::connect(&pool, &TThumbnailPool::Idle, &app, &QCoreApplication::quit);
    pool.SetFolder(QString());
    pool.Request(files);
    app.exec();
    std::fprintf(stderr, "made %d, failed %d, workers %d, peak %ld kB\n", made, failed, pool.Workers(), peakResidentKb());
    return failed == 0 && made == int(files.size()) ? 0 : 1;
}
