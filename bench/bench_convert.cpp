// Batch conversion's engine as a whole process, for bench/convert.sh:
//   bench_convert <out-folder> <file>...   converts every file to PNG at the default options with
//                                           one worker per core, committing in the list's order as
//                                           the dialog does, and prints, on stderr, how many were
//                                           made, the byte budget's high-water mark and the
//                                           process's peak resident memory.
#include "tools/BatchConvertEngine.h"

#include "bench/PeakMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <mutex>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_convert <out-folder> <file>...\n");
        return 2;
    }
    QStringList files;
    for (int i = 2; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    std::mutex lock;
    std::condition_variable ready;
    TBatchConvertEngine engine(files, QString::fromLocal8Bit(argv[1]), QStringLiteral(".png"), {},
                               [&] { std::lock_guard l(lock); ready.notify_all(); });
    int made = 0, failed = 0;
    for (int i = 0; i < engine.Count(); ++i) {
        std::optional<TConvertOutcome> o;
        {
            std::unique_lock l(lock);
            ready.wait(l, [&] { return bool(o = engine.Take(i)); });
        }
        if (o->Kind == TConvertOutcome::TKind::Written) {
            try {
                o->Temp->commit();
                ++made;
            } catch (const std::exception&) {
                ++failed;
            }
        } else {
            ++failed;
        }
    }
    std::fprintf(stderr, "made %d, failed %d, workers %d, budget peak %lld MB, peak %ld kB\n", made, failed,
                 QThread::idealThreadCount(), static_cast<long long>(engine.PeakBudget() >> 20), peakResidentKb());
    return failed == 0 ? 0 : 1;
}
