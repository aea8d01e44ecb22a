// The download history over a real store: what Contains and Add see, the statistics line, use from
// two threads, and a store that survives its writer being killed at random points.
#include "usenet/THistory.h"

#include "core/VuxIvUtils.h"
#include "tests/support/Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

QString id(int n)
{
    return QStringLiteral("<part%1.of.a.post@news.example>").arg(n);
}

class THistoryTest : public testsupport::SandboxTest {
protected:
    QString folder() const { return sandbox.path("news/history"); }
};

TEST_F(THistoryTest, ContainsOnlyWhatWasAdded)
{
    THistory h(folder());
    THistoryRec rec;
    EXPECT_FALSE(h.Contains(id(1), rec));

    const double before = QDate(1899, 12, 30).daysTo(QDate::currentDate());
    h.Add(id(1), "picture.jpg");
    ASSERT_TRUE(h.Contains(id(1), rec));
    EXPECT_EQ(QString::fromStdString(rec.Key), Sha1Hex(id(1)));
    EXPECT_EQ(QString::fromStdString(rec.TextDigest), Sha1Hex(QString("picture.jpg")));
    EXPECT_GE(rec.TimeStamp, before);
    EXPECT_LT(rec.TimeStamp, before + 2);
    EXPECT_FALSE(rec.Flag);
    // The angle brackets belong to the message-id.
    EXPECT_FALSE(h.Contains("part1.of.a.post@news.example", rec));

    // Enough ids for several levels, so that unknown ids land behind pointer 0 of lowest-level
    // nodes too: none of them is taken for a recorded one.
    for (int n = 2; n < 3000; ++n)
        h.Add(id(n), "");
    for (int n = 1; n < 3000; ++n)
        ASSERT_TRUE(h.Contains(id(n), rec)) << n;
    for (int n = 3000; n < 9000; ++n)
        ASSERT_FALSE(h.Contains(id(n), rec)) << n;
}

// A lookup files the message-id under the same key as Add, whatever its characters and length.
TEST_F(THistoryTest, LookupsUseTheKeyAddFilesUnder)
{
    THistory h(folder());
    const QString ids[] = {"", "<a@b>", QString::fromUtf8("<caf\u00e9@news.example>"),
                           QString::fromUtf8("<\U0001F600@x>"), QString(QChar(0xD800)) + "@lone>",
                           "<" + QString(254, 'a') + ">", "<" + QString(255, 'b') + ">",
                           "<" + QString(600, 'c') + QString::fromUtf8("\u00e9>")};
    for (const QString& id : ids)
        h.Add(id, "");
    for (const QString& id : ids) {
        THistoryRec rec;
        ASSERT_TRUE(h.Contains(id, rec)) << id.left(20).toStdString();
        EXPECT_EQ(QString::fromStdString(rec.Key), Sha1Hex(id)) << id.left(20).toStdString();
    }
    THistoryRec rec;
    EXPECT_FALSE(h.Contains("<" + QString(255, 'b') + "x>", rec));
}

TEST_F(THistoryTest, AddingTwiceStoresTwoRecordsAndFindsTheLast)
{
    THistory h(folder());
    h.Add(id(7), "movie.avi");
    h.Add(id(7), "");
    THistoryRec rec;
    ASSERT_TRUE(h.Contains(id(7), rec));
    EXPECT_EQ(rec.TextDigest, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");   // SHA-1 of nothing
    EXPECT_EQ(h.Stats(), "History Height: 1 Items: 2 Buckets: 1 Accesses: 1");
    // Only the first 255 bytes of the text count.
    h.Add(id(8), QString(300, 'n'));
    ASSERT_TRUE(h.Contains(id(8), rec));
    EXPECT_EQ(QString::fromStdString(rec.TextDigest), Sha1Hex(QByteArray(255, 'n')));
}

TEST_F(THistoryTest, StatisticsOfANewStoreGoToTheDebugLog)
{
    {
        THistory h(folder());
        EXPECT_EQ(h.Stats(), "History Height: 0 Items: 0 Buckets: 0 Accesses: 0");
        h.LogStats();
    }
    QFile log(sandbox.installDir() + "Pivora-Debug.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().trimmed().endsWith("1:info: History Height: 0 Items: 0 Buckets: 0 Accesses: 0"));
}

TEST_F(THistoryTest, ReopensWithWhatWasAddedAndRefusesASecondOpener)
{
    {
        THistory h(folder());
        for (int n = 0; n < 500; ++n)
            h.Add(id(n), "f");
        EXPECT_THROW(THistory second(folder()), EBPlusTreeError);
    }
    THistory h(folder());
    THistoryRec rec;
    for (int n = 0; n < 500; ++n)
        ASSERT_TRUE(h.Contains(id(n), rec)) << n;
}

// A store whose height field was lowered answers nothing wrong and takes no adds that would spread
// the damage: it is refused with a clear error, and its files are left as they are.
TEST_F(THistoryTest, AStoreWithAWrongHeightIsRefused)
{
    {
        THistory h(folder());
        for (int n = 0; n < 3000; ++n)
            h.Add(id(n), "f");
        ASSERT_GE(h.Stats().section(' ', 2, 2).toInt(), 2);
    }
    const std::string nodes = (folder() + "/PivoraHis.dat").toStdString();
    QFile f(QString::fromStdString(nodes));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray before = f.readAll();
    const int lowered = before[32] - 1;
    before[32] = char(lowered);
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(before), before.size());
    f.close();
    try {
        THistory h(folder());
        ADD_FAILURE() << "opened";
    } catch (const EBPlusTreeError& e) {
        EXPECT_EQ(std::string(e.what()), nodes + ": the history store is damaged (height " + std::to_string(lowered)
                                                 + " disagrees with the depth of the tree)");
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(THistoryTest, TwoThreadsAddAndSearchTogether)
{
    THistory h(folder());
    auto work = [&h](int first, int& misses) {
        THistoryRec rec;
        for (int n = first; n < first + 10000; ++n) {
            h.Add(id(n), "x");
            misses += h.Contains(id(n), rec) ? 0 : 1;
            misses += h.Contains(id(n + 1000000), rec) ? 1 : 0;
        }
    };
    int missesA = 0, missesB = 0;
    std::thread a(work, 0, std::ref(missesA)), b(work, 10000, std::ref(missesB));
    a.join();
    b.join();
    EXPECT_EQ(missesA + missesB, 0);
    THistoryRec rec;
    for (int n = 0; n < 20000; ++n)
        ASSERT_TRUE(h.Contains(id(n), rec)) << n;
}

// The killed writer: adds ids from PIVORA_KILL_FIRST on and reports each one whose Add has
// returned on descriptor 3. It runs only when the kill test starts it.
TEST(THistoryKillChild, AddsUntilKilled)
{
    const char* dir = std::getenv("PIVORA_KILL_DIR");
    const char* first = std::getenv("PIVORA_KILL_FIRST");
    if (!dir || !first)
        GTEST_SKIP() << "started by THistoryKillTest only";
    THistory h(QString::fromLocal8Bit(dir));
    for (int32_t n = std::atoi(first);; ++n) {
        h.Add(id(n), "name" + QString::number(n));
        if (::write(3, &n, sizeof n) != sizeof n)
            std::_Exit(3);
    }
}

// Kills a writer with SIGKILL at random points, 20 times over one growing store. After each kill
// the store must open, and every id whose Add returned must be found.
TEST_F(THistoryTest, SurvivesItsWriterBeingKilled)
{
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::string dir = folder().toStdString();
    std::mt19937 rng(std::random_device{}());
    int32_t acked = -1;   // every id up to this one has been reported added
    int redoPending = 0;
    int inFlightStored = 0;   // rounds whose Add in flight was stored

    for (int round = 0; round < 20; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back("PIVORA_KILL_DIR=" + dir);
        env.push_back("PIVORA_KILL_FIRST=" + std::to_string(acked + 1));
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=THistoryKillChild.AddsUntilKilled";
        char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);

        // Wait for the first report, let it run a random while (through splits and file growth),
        // then kill it by its id.
        pollfd p{fds[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the writer did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 40000)(rng)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed: " << status;
        int32_t n;
        while (::read(fds[0], &n, sizeof n) == sizeof n)
            acked = std::max(acked, n);
        ::close(fds[0]);

        QFile redo(folder() + "/PivoraHis.jnl");
        if (redo.open(QIODevice::ReadOnly) && redo.read(4) != QByteArray(4, '\0'))
            ++redoPending;

        // Opening walks the whole tree; its count must be every Add that made it in: the ones
        // reported, and the one in flight when it did (the next round adds that id again).
        THistory h(folder());
        THistoryRec rec;
        for (int32_t k = 0; k <= acked; ++k)
            ASSERT_TRUE(h.Contains(id(k), rec)) << "round " << round << ", id " << k << " of " << acked;
        inFlightStored += h.Contains(id(acked + 1), rec) ? 1 : 0;
        ASSERT_TRUE(h.Stats().contains(QStringLiteral(" Items: %1 ").arg(acked + 1 + inFlightStored)))
            << h.Stats().toStdString();
    }
    std::cout << "ids added: " << acked + 1 << ", kills with an insert in flight: " << redoPending << "\n";
}

} // namespace
