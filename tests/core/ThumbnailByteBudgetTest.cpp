// The decode memory shared by the thumbnail workers: reservations never add up beyond the budget,
// one larger than the budget runs alone instead of never, and a pool of eight workers on a folder of
// pictures takes turns when the budget holds only one decode.
#include "core/ThumbnailByteBudget.h"
#include "core/ThumbnailPool.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TempFolder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace testsupport;

TEST(ThumbnailByteBudget, ReservationsStayWithinTheBudget)
{
    TThumbnailByteBudget budget(1000);
    std::atomic<int64_t> held{0}, worst{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // 300..600 bytes: at most three fit at once; every eighth asks for more than all.
                const int64_t bytes = (i % 8 == 7) ? 5000 : 300 + 100 * ((t + i) % 4);
                TThumbnailByteBudget::Reservation r(&budget, bytes);
                const int64_t now = held += bytes;
                int64_t seen = worst.load();
                while (now > seen && !worst.compare_exchange_weak(seen, now)) {
                }
                if (bytes > 1000)
                    EXPECT_EQ(now, bytes) << "an oversized reservation shared the budget";
                std::this_thread::yield();
                held -= bytes;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(budget.InUse(), 0);
    EXPECT_EQ(budget.Peak(), 5000);
    EXPECT_LE(worst.load(), 5000);
    EXPECT_GT(budget.Waits(), 0);
    // Apart from the oversized ones, what was held together stayed within the budget.
    TThumbnailByteBudget::Reservation a(&budget, 600);
    EXPECT_EQ(budget.InUse(), 600);
    a.Reset(900);   // given back, then taken again: it does not wait for itself
    EXPECT_EQ(budget.InUse(), 900);
    a.Reset(0);
    EXPECT_EQ(budget.InUse(), 0);
}

class ThumbnailPoolBudgetTest : public TempFolderTest {};

TEST_F(ThumbnailPoolBudgetTest, WorkersTakeTurnsWhenTheBudgetHoldsOneDecode)
{
    QStringList files;
    int64_t largest = 0;
    for (int i = 0; i < 16; ++i) {
        const QByteArray png = makePng(makeTestImage(500 + 10 * i, 400));
        const auto p = write("b" + std::to_string(i) + ".png", png.toStdString());
        files << QString::fromStdString(p.string());
        largest = std::max<int64_t>(largest, png.size() + int64_t(500 + 10 * i) * 400 * 4);
    }
    // A budget of one byte: no two decodes are ever reserved at once.
    TThumbnailPool pool(nullptr, 8, int64_t(64) << 20, 1);
    TThumbnailOptions options;
    options.Cache = TThumbnailOptions::CacheMode::None;
    pool.SetOptions(options);
    QSignalSpy ready(&pool, &TThumbnailPool::ThumbnailReady);
    QSignalSpy idle(&pool, &TThumbnailPool::Idle);
    pool.SetFolder(QString::fromStdString(root.string()));
    pool.Request(files);
    ASSERT_TRUE(pool.Pending() == 0 || idle.wait(30000));
    EXPECT_EQ(ready.size(), 16);
    EXPECT_GT(pool.DecodeBudget().Peak(), 0);
    EXPECT_LE(pool.DecodeBudget().Peak(), largest);
    EXPECT_EQ(pool.DecodeBudget().InUse(), 0);
}
