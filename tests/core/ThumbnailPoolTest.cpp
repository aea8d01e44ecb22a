#include "core/ThumbnailDecoder.h"
#include "core/ThumbnailDiskCache.h"
#include "core/ThumbnailPool.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace testsupport;

namespace {

class ThumbnailPoolTest : public TempFolderTest {
protected:
    // A folder of count pictures; returns their paths.
    QStringList makeFolder(const std::string& name, int count, int side = 400)
    {
        std::filesystem::create_directories(root / name);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const auto p = write(name + "/p" + std::to_string(i) + ".jpg",
                                 makeJpeg(makeTestImage(side + i, side)).toStdString());
            paths << QString::fromStdString(p.string());
        }
        return paths;
    }
    QString dir(const std::string& name) const { return QString::fromStdString((root / name).string()); }

    // Runs the event loop until the pool is idle.
    static bool waitIdle(TThumbnailPool& pool, QSignalSpy& idle)
    {
        return pool.Pending() == 0 || idle.wait(20000);
    }
};

} // namespace

TEST_F(ThumbnailPoolTest, MakesEveryThumbnailVisibleRowsFirst)
{
    const QStringList files = makeFolder("a", 12);
    TThumbnailPool pool(nullptr, 1);   // one worker: the order is the queue's
    QSignalSpy ready(&pool, &TThumbnailPool::ThumbnailReady);
    QSignalSpy failed(&pool, &TThumbnailPool::ThumbnailFailed);
    QSignalSpy idle(&pool, &TThumbnailPool::Idle);
    pool.SetFolder(dir("a"));
    pool.Request(files + QStringList{dir("a") + "/missing.jpg"});
    pool.Prioritize({files[10], files[11]});
    ASSERT_TRUE(waitIdle(pool, idle));
    ASSERT_EQ(ready.size(), 12);
    EXPECT_EQ(failed.size(), 1);
    // The worker may have taken a file or two before the visible rows came (more on a loaded
    // machine); from then on they go before the rest of the queue.
    QStringList order;
    for (const auto& r : ready)
        order << r[0].toString();
    for (int queued = 6; queued < 10; ++queued) {
        EXPECT_LT(order.indexOf(files[10]), order.indexOf(files[queued]));
        EXPECT_LT(order.indexOf(files[11]), order.indexOf(files[queued]));
    }
    for (const auto& r : ready) {
        EXPECT_EQ(r[1].value<QImage>().size(), FitThumbnailSize(r[2].toInt(), r[3].toInt(), 85, 85, false));
        EXPECT_GE(r[2].toInt(), 400);   // the pictures' full size: 400..411 x 400
        EXPECT_EQ(r[3].toInt(), 400);
    }
}

// A folder switch while thumbnails are being made shows none of the old folder's.
TEST_F(ThumbnailPoolTest, FolderSwitchDropsTheOldFoldersThumbnails)
{
    const QStringList oldFiles = makeFolder("old", 30, 1000);
    const QStringList newFiles = makeFolder("new", 5);
    TThumbnailPool pool(nullptr, 2);
    QSignalSpy ready(&pool, &TThumbnailPool::ThumbnailReady);
    QSignalSpy idle(&pool, &TThumbnailPool::Idle);
    pool.SetFolder(dir("old"));
    pool.Request(oldFiles);
    QCoreApplication::processEvents();   // some old results may already have arrived: that is fine
    const qsizetype before = ready.size();
    pool.SetFolder(dir("new"));
    pool.Request(newFiles);
    ASSERT_TRUE(waitIdle(pool, idle));
    QStringList after;
    for (qsizetype i = before; i < ready.size(); ++i)
        after << ready[i][0].toString();
    after.sort();
    QStringList expected = newFiles;
    expected.sort();
    EXPECT_EQ(after, expected);
    EXPECT_LT(pool.DecodeCount(), 30 + 5);   // the old queue was dropped, not worked through
}

// Second visit: nothing is decoded; a changed file is decoded again; the cache survives the pool.
TEST_F(ThumbnailPoolTest, DiskCacheHitsAndMisses)
{
    for (auto mode : {TThumbnailOptions::CacheMode::PerFolder, TThumbnailOptions::CacheMode::Central}) {
        SCOPED_TRACE(int(mode));
        const std::string name = mode == TThumbnailOptions::CacheMode::Central ? "c" : "f";
        const QStringList files = makeFolder(name, 6);
        std::filesystem::create_directories(root / "central");
        TThumbnailOptions options;
        options.Cache = mode;
        options.CentralFolder = dir("central");
        {
            TThumbnailPool pool(nullptr, 2);
            pool.SetOptions(options);
            QSignalSpy ready(&pool, &TThumbnailPool::ThumbnailReady);
            QSignalSpy idle(&pool, &TThumbnailPool::Idle);
            pool.SetFolder(dir(name));
            pool.Request(files);
            ASSERT_TRUE(waitIdle(pool, idle));
            EXPECT_EQ(pool.DecodeCount(), 6);
        }
        if (mode == TThumbnailOptions::CacheMode::PerFolder)
            EXPECT_TRUE(std::filesystem::exists(root / name / kFolderCacheName));
        else
            EXPECT_NE(readFile(root / "central" / kCacheListName).find((root / name).string() + "="), std::string::npos);
        // Same size, another time: the file changed.
        const std::string changed = files[2].toStdString();
        struct utimbuf times {1000000000, 1000000000};
        ASSERT_EQ(::utime(changed.c_str(), &times), 0);
        TThumbnailPool pool(nullptr, 2);
        pool.SetOptions(options);
        QSignalSpy ready(&pool, &TThumbnailPool::ThumbnailReady);
        QSignalSpy idle(&pool, &TThumbnailPool::Idle);
        pool.SetFolder(dir(name));
        pool.Request(files);
        ASSERT_TRUE(waitIdle(pool, idle));
        EXPECT_EQ(ready.size(), 6);
        EXPECT_EQ(pool.DecodeCount(), 1);
        EXPECT_EQ(pool.DiskHits(), 5);
        for (const auto& r : ready) {
            EXPECT_EQ(r[1].value<QImage>().size(), FitThumbnailSize(r[2].toInt(), r[3].toInt(), 85, 85, false));
            EXPECT_GE(r[2].toInt(), 400);
        }
        // Another box size does not take the stored thumbnails.
        options.Width = options.Height = 50;
        pool.SetOptions(options);
        pool.Request(files);
        ASSERT_TRUE(waitIdle(pool, idle));
        EXPECT_EQ(pool.DecodeCount(), 7);
    }
}

// A damaged or hostile cache is ignored and written anew; a planted cache list cannot point
// outside the central folder.
TEST_F(ThumbnailPoolTest, HostileCacheFilesAreIgnoredAndRebuilt)
{
    const QStringList files = makeFolder("h", 3);
    TThumbnailDiskCache good;
    {
        TThumbnailPool pool(nullptr, 1);
        QSignalSpy idle(&pool, &TThumbnailPool::Idle);
        pool.SetFolder(dir("h"));
        pool.Request(files);
        ASSERT_TRUE(waitIdle(pool, idle));
    }
    const auto cacheFile = root / "h" / kFolderCacheName;
    const std::string whole = readFile(cacheFile);
    ASSERT_TRUE(good.Parse(QByteArray::fromStdString(whole)));
    ASSERT_EQ(good.Count(), 3);

    std::string renamed = whole;
    const auto at = renamed.find("p0.jpg");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, 6, "../x/y");   // an entry name with a path in it
    std::string huge = whole;
    huge[8] = char(0xff); huge[9] = char(0xff); huge[10] = char(0xff); huge[11] = char(0x7f);   // count
    std::string badPng = whole;
    badPng[badPng.size() - 30] ^= 0x55;   // damage inside the last thumbnail
    const std::string cases[] = {whole.substr(0, whole.size() / 2), renamed, huge, "PVTC", whole + "x", std::string(100, '\0')};
    for (const std::string& bad : cases) {
        TThumbnailDiskCache c;
        EXPECT_FALSE(c.Parse(QByteArray::fromStdString(bad)));
        EXPECT_EQ(c.Count(), 0);
    }
    for (const std::string& bad : {whole.substr(0, whole.size() - 7), badPng}) {
        writeFile(cacheFile, bad);
        TThumbnailPool pool(nullptr, 1);
        QSignalSpy ready(&pool, &TThumbnailPool::ThumbnailReady);
        QSignalSpy idle(&pool, &TThumbnailPool::Idle);
        pool.SetFolder(dir("h"));
        pool.Request(files);
        ASSERT_TRUE(waitIdle(pool, idle));
        EXPECT_EQ(ready.size(), 3);
        for (const auto& r : ready)
            EXPECT_EQ(r[1].value<QImage>().width(), 85);
    }
    TThumbnailDiskCache rebuilt;
    EXPECT_TRUE(rebuilt.Load(QString::fromStdString(cacheFile.string())));
    EXPECT_EQ(rebuilt.Count(), 3);

    // Central list lines naming files outside the folder are dropped; the folder gets a new file.
    std::filesystem::create_directories(root / "central");
    const std::string folder = (root / "h").string();
    writeFile(root / "central" / kCacheListName,
              folder + "=../../etc/passwd\n/other=.hidden\n/x=y=ok.pvtc\n");
    const QString file = TThumbnailDiskCache::CentralCacheFile(dir("central"), dir("h"), true);
    EXPECT_EQ(QFileInfo(file).absolutePath(), dir("central"));
    EXPECT_TRUE(file.endsWith(".pvtc"));
    const std::string list = readFile(root / "central" / kCacheListName);
    EXPECT_EQ(list.find("passwd"), std::string::npos);
    EXPECT_EQ(TThumbnailDiskCache::CentralCacheFile(dir("central"), "/x=y", false), dir("central") + "/ok.pvtc");
    EXPECT_TRUE(TThumbnailDiskCache::CentralCacheFile(dir("central"), "/other", false).isEmpty());
}

// "Clear All" reads the central list bounded and without blocking: a list over its size limit or
// one that is not a regular file is left alone with every file it names. The FIFO's writer answers
// a reader that waits for it (a reader that does not wait finds nothing) with a line naming a file.
TEST_F(ThumbnailPoolTest, ClearingACentralCacheLeavesAHostileListAlone)
{
    std::filesystem::create_directories(root / "central");
    const auto listPath = root / "central" / kCacheListName;
    const auto victim = root / "central" / "victim.pvtc";
    const std::string line = "/pics=victim.pvtc\n";
    const struct {
        const char* what;
        bool fifo;
    } cases[] = {{"a list over the size limit", false}, {"a FIFO in the list's place", true}};
    for (const auto& c : cases) {
        std::filesystem::remove(listPath);
        writeFile(victim, "thumbnails");
        if (!c.fifo) {
            std::string big = line;
            while (big.size() <= (std::size_t(8) << 20))
                big += "/pad=" + std::string(200, 'p') + "\n";
            writeFile(listPath, big);
            TThumbnailDiskCache::ClearCentral(dir("central"));
            EXPECT_EQ(std::filesystem::file_size(listPath), big.size()) << c.what;
        } else {
            ASSERT_EQ(::mkfifo(listPath.c_str(), 0600), 0);
            std::atomic<bool> done{false};
            std::thread writer([&] {
                // The reader may close the FIFO between this open and the write; the write's
                // SIGPIPE is held on this thread alone and taken back, so only EPIPE is seen.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                const timespec now {0, 0};
                for (int i = 0; i < 300 && !done; ++i) {
                    const int fd = ::open(listPath.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        if (::write(fd, line.data(), line.size()) < 0 && errno == EPIPE)
                            sigtimedwait(&pipe, nullptr, &now);
                        ::close(fd);
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            TThumbnailDiskCache::ClearCentral(dir("central"));
            done = true;
            writer.join();
            EXPECT_TRUE(std::filesystem::is_fifo(listPath)) << c.what;
        }
        EXPECT_TRUE(std::filesystem::exists(victim)) << c.what;
    }
}

// The folder's cache file and the central cache list: a link planted at either name is replaced, a
// FIFO or a read-only folder refuses the save (a cache nobody is told of: it is built again).
TEST_F(ThumbnailPoolTest, CacheSavesNeverFollowWhatIsPlantedAtTheirNames)
{
    TThumbnailDiskCache cache;
    TThumbnailRecord record;
    record.Image = makeTestImage(40, 30);
    record.FileSize = 10;
    record.PictureWidth = 400;
    record.PictureHeight = 300;
    cache.Put("a.jpg", record);
    std::filesystem::create_directories(root / "pics");
    PlantedTargetsOptions options;
    options.refusalHasMessage = false;
    options.checkSaved = [](const std::filesystem::path& saved) {
        TThumbnailDiskCache back;
        EXPECT_TRUE(back.Load(QString::fromStdString(saved.string())));
        EXPECT_EQ(back.Count(), 1);
    };
    expectSavesNeverFollowPlantedTargets(root / "pics" / kFolderCacheName, [&] {
        return SaveOutcome{cache.Save(TThumbnailDiskCache::FolderCacheFile(dir("pics")), true), {}};
    }, options);

    std::filesystem::create_directories(root / "central");
    options.checkSaved = [&](const std::filesystem::path& saved) {
        EXPECT_NE(readFile(saved).find(dir("pics").toStdString() + "="), std::string::npos);
    };
    expectSavesNeverFollowPlantedTargets(root / "central" / kCacheListName, [&] {
        return SaveOutcome{!TThumbnailDiskCache::CentralCacheFile(dir("central"), dir("pics"), true).isEmpty(), {}};
    }, options);
}

TEST(ThumbnailMemoryCache, BoundedLeastRecentlyUsedOut)
{
    QImage image(100, 100, QImage::Format_RGB32);   // 40,000 bytes
    TThumbnailMemoryCache cache(100000);
    for (int i = 0; i < 5; ++i) {
        cache.Put(QString::number(i), TThumbnailRecord{1, 2, 3, 4, image});
        if (i == 1) {
            EXPECT_TRUE(cache.Find("0", 1, 2));   // 0 used again: 1 goes first
        }
    }
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_LE(cache.Bytes(), 100000);
    EXPECT_TRUE(cache.Find("4", 1, 2));
    EXPECT_FALSE(cache.Find("1", 1, 2));
    EXPECT_FALSE(cache.Find("4", 1, 3));   // another time: gone
    EXPECT_FALSE(cache.Find("4", 1, 2));
}

// The thumbnails show pictures that may be private: the cache file is its owner's only, also where
// an older cache was written readable by all.
TEST_F(ThumbnailPoolTest, TheFolderCacheIsWrittenForItsOwnerOnly)
{
    const QStringList files = makeFolder("pics", 2, 64);
    const QString cacheFile = TThumbnailDiskCache::FolderCacheFile(dir("pics"));
    for (const int oldMode : {-1, 0644}) {
        SCOPED_TRACE(oldMode);
        std::filesystem::remove(cacheFile.toStdString());
        if (oldMode >= 0) {
            writeFile(cacheFile.toStdString(), "an old cache");
            ::chmod(QFile::encodeName(cacheFile).constData(), mode_t(oldMode));
        }
        TThumbnailOptions options;
        options.Cache = TThumbnailOptions::CacheMode::PerFolder;
        {
            TThumbnailPool pool(nullptr, 2);
            pool.SetOptions(options);
            QSignalSpy idle(&pool, &TThumbnailPool::Idle);
            pool.SetFolder(dir("pics"));
            pool.Request(files);
            ASSERT_TRUE(waitIdle(pool, idle));
        }
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(cacheFile).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        TThumbnailDiskCache back;
        EXPECT_TRUE(back.Load(cacheFile));
        EXPECT_EQ(back.Count(), 2);
    }
}
