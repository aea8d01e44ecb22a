// The download history against SQLite holding the same records: N adds, then N finds (all hits)
// of random message-ids in a shuffled order, each side doing the same per-call work (two SHA-1
// digests and a time stamp per add, one digest per find), each timed by the monotonic clock around
// its loop of adds and its loop of finds. SQLite gets a WITHOUT ROWID table keyed by the digest,
// prepared statements, WAL, synchronous=OFF, one transaction per 1,000 adds, its default page
// cache, and PRAGMA mmap_size far above its file (the effective size is printed, and checked to
// cover the file before the finds); between adds and finds an untimed checkpoint moves the last
// pages from the WAL into the mapped file.
// Usage: bench_history <empty folder> <N> ours|sqlite: one side per process (bench/history.sh
// runs each in its own, order alternating). Prints "<side> adds <ms> finds <ms>" last.
#include "core/VuxIvUtils.h"
#include "usenet/THistory.h"

#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double localNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

struct Timing {
    double adds = 0, finds = 0;
};

Timing runHistory(const std::string& folder, const std::vector<QString>& ids, const std::vector<QString>& texts,
                  const std::vector<size_t>& order)
{
    THistory h(QString::fromStdString(folder));
    Timing t;
    auto t0 = Clock::now();
    for (size_t i = 0; i < ids.size(); ++i)
        h.Add(ids[i], texts[i]);
    t.adds = msSince(t0);
    size_t hits = 0;
    THistoryRec rec;
    t0 = Clock::now();
    for (size_t i : order)
        hits += h.Contains(ids[i], rec) ? 1 : 0;
    t.finds = msSince(t0);
    if (hits != ids.size())
        throw std::runtime_error("history: " + std::to_string(ids.size() - hits) + " ids not found");
    std::printf("history store: %s\n", h.Stats().toUtf8().constData());
    return t;
}

Timing runSqlite(const std::string& file, const std::vector<QString>& ids, const std::vector<QString>& texts,
                 const std::vector<size_t>& order)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA mmap_size=1099511627776;"
                           "CREATE TABLE history(key TEXT PRIMARY KEY, text TEXT, stamp REAL, flag INTEGER) WITHOUT ROWID;",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt *insert = nullptr, *select = nullptr, *begin = nullptr, *commit = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO history VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, "SELECT text, stamp, flag FROM history WHERE key = ?1", -1, &select, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr), db, "prepare");
    check(sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr), db, "prepare");
    auto run = [db](sqlite3_stmt* s) {
        check(sqlite3_step(s), db, "step");
        sqlite3_reset(s);
    };

    Timing t;
    auto t0 = Clock::now();
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i % 1000 == 0)
            run(begin);
        const QByteArray key = Sha1Hex(ids[i]).toLatin1();
        const QByteArray text = Sha1Hex(texts[i].toUtf8().left(255)).toLatin1();
        sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, localNow());
        sqlite3_bind_int(insert, 4, 0);
        run(insert);
        if (i % 1000 == 999 || i + 1 == ids.size())
            run(commit);
    }
    t.adds = msSince(t0);
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_stmt* mapped = nullptr;
    check(sqlite3_prepare_v2(db, "PRAGMA mmap_size", -1, &mapped, nullptr), db, "prepare");
    check(sqlite3_step(mapped), db, "mmap_size");
    const long long mapSize = sqlite3_column_int64(mapped, 0);
    sqlite3_finalize(mapped);
    const auto fileSize = static_cast<long long>(std::filesystem::file_size(file));
    std::printf("sqlite file %lld bytes, mmap_size %lld\n", fileSize, mapSize);
    if (mapSize < fileSize)
        throw std::runtime_error("sqlite: the map does not cover the file (SQLITE_MAX_MMAP_SIZE)");
    size_t hits = 0;
    t0 = Clock::now();
    for (size_t i : order) {
        const QByteArray key = Sha1Hex(ids[i]).toLatin1();
        sqlite3_bind_text(select, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(select) == SQLITE_ROW) {
            // Take the record out, as Contains does.
            THistoryRec rec;
            rec.Key = key.toStdString();
            rec.TextDigest = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            rec.TimeStamp = sqlite3_column_double(select, 1);
            rec.Flag = sqlite3_column_int(select, 2) != 0;
            ++hits;
        }
        sqlite3_reset(select);
    }
    t.finds = msSince(t0);
    for (sqlite3_stmt* s : {insert, select, begin, commit})
        sqlite3_finalize(s);
    sqlite3_close(db);
    if (hits != ids.size())
        throw std::runtime_error("sqlite: " + std::to_string(ids.size() - hits) + " ids not found");
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[3]) != "ours" && std::string(argv[3]) != "sqlite")) {
        std::fprintf(stderr, "usage: %s <empty folder> <count> ours|sqlite\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const size_t count = size_t(std::atoll(argv[2]));
    const bool ours = std::string(argv[3]) == "ours";
    try {
        std::mt19937_64 rng(42);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::vector<QString> ids(count), texts(count);
        for (size_t i = 0; i < count; ++i) {
            std::string local(20, ' ');
            for (char& c : local)
                c = alphabet[rng() % 62];
            ids[i] = QString::fromLatin1("<" + local + "." + std::to_string(i) + "@news.example.com>");
            texts[i] = QStringLiteral("holiday %1 (%2 of 40).jpg").arg(i % 977).arg(i % 40 + 1);
        }
        std::vector<size_t> order(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);

        std::filesystem::create_directories(folder);
        const Timing t = ours ? runHistory(folder + "/history", ids, texts, order)
                              : runSqlite(folder + "/history.sqlite", ids, texts, order);
        std::printf("%s adds %.1f finds %.1f\n", argv[3], t.adds, t.finds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_history: %s\n", e.what());
        return 1;
    }
    return 0;
}
