// Cost of a worker's synchronous report to the UI thread, and what thinning out progress reports
// saves. Side by side in one run: a send answered by the serving wait, a send answered by the
// normal event loop, a cross-thread post, and a stream of progress reports with and without the
// coalescer.
#include "platform/messages/MessageTarget.h"
#include "platform/messages/Messages.h"
#include "platform/messages/ProgressCoalescer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

constexpr uint32_t kReport = plat::WM_USER + 11;
constexpr intptr_t kProgress = 1;

// Runs work on a worker thread while the UI thread serves it, by the serving wait or the event loop.
template <class Work>
void runWorker(bool eventLoop, Work work)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        plat::wakeServingWait();
    });
    if (eventLoop) {
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else {
        plat::waitServingSends([&] { return done.load(); });
    }
    worker.join();
}

void sendsServedBy(benchmark::State& state, bool eventLoop)
{
    plat::MessageTarget target([](uint32_t, intptr_t w, intptr_t) { return w; });
    const int n = int(state.range(0));
    for (auto _ : state)
        runWorker(eventLoop, [&, h = target.handle()] {
            for (int i = 0; i < n; ++i)
                benchmark::DoNotOptimize(plat::sendMessage(h, kReport, i, kProgress));
        });
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_SendServedByWait(benchmark::State& state) { sendsServedBy(state, false); }
void BM_SendServedByEventLoop(benchmark::State& state) { sendsServedBy(state, true); }

void BM_PostFromWorker(benchmark::State& state)
{
    std::atomic<int> seen{0};
    plat::MessageTarget target([&](uint32_t, intptr_t, intptr_t) { ++seen; return 0; });
    const int n = int(state.range(0));
    for (auto _ : state) {
        seen = 0;
        std::thread worker([&, h = target.handle()] {
            for (int i = 0; i < n; ++i)
                plat::postMessage(h, kReport, i, kProgress);
        });
        worker.join();
        while (seen < n)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void progressStream(benchmark::State& state, bool coalesce)
{
    plat::MessageTarget target([](uint32_t, intptr_t w, intptr_t) { return w; });
    const int n = int(state.range(0));
    for (auto _ : state)
        runWorker(false, [&, h = target.handle()] {
            if (coalesce) {
                plat::ProgressCoalescer c(h, [](uint32_t, intptr_t code) { return code == kProgress; });
                for (int i = 0; i < n; ++i)
                    c.send(kReport, i, kProgress);
            } else {
                for (int i = 0; i < n; ++i)
                    plat::sendMessage(h, kReport, i, kProgress);
            }
        });
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ProgressEverySend(benchmark::State& state) { progressStream(state, false); }
void BM_ProgressCoalesced(benchmark::State& state) { progressStream(state, true); }

} // namespace

BENCHMARK(BM_SendServedByWait)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendServedByEventLoop)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostFromWorker)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgressEverySend)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgressCoalesced)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
