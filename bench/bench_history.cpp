// The download history against SQLite holding the same records: N adds, then N finds (all hits)
// of random message-ids in a shuffled order, each timed by the monotonic clock around its loop of
// adds and its loop of finds.
// Adds: each side takes the message-id and the text and does the same per-call work (two SHA-1
// digests and a time stamp), ours through THistory::Add.
// Finds: the keys (the SHA-1 digests of the message-ids, 40 hex digits) are made before the clock
// starts, one after another in the order of the finds, the same for both sides, so that neither
// side's figure holds the bench's own input work (a digest of a message-id picked at random out of
// N strings, which alone costs about 0.5 us a find at 100k and 1.1 us at 10M). Ours looks each key
// up in the store THistory wrote (TBPlusTree::Find, which THistory::Contains calls after its digest
// under its lock), SQLite binds it to its prepared SELECT; both take the record out.
// SQLite gets a WITHOUT ROWID table keyed by the digest, prepared statements, WAL,
// synchronous=OFF, one transaction per 1,000 adds, its default page cache, and PRAGMA mmap_size
// far above its file (the effective size is printed, and checked to cover the file before the
// finds); between adds and finds an untimed checkpoint moves the last pages from the WAL into the
// mapped file.
// The third mode, floor, times what no store of this kind can go below on the machine: per find one
// 8-byte slot of a table as large as our key index, then one 104-byte record of an area as large as
// our data file, each at random and each depending on the one before, both on 2 MiB pages.
// Usage: bench_history <empty folder> <N> ours|sqlite|floor: one side per process (bench/history.sh
// runs each in its own, order alternating). Prints "<side> adds <ms> finds <ms>" last, or the floor.
#include "core/VuxIvUtils.h"
#include "usenet/THistory.h"

#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeyChars = 40;   // a SHA-1 digest in hex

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

// The digests of the message-ids in the order of the finds, 40 hex digits each, side by side.
std::string findKeys(const std::vector<QString>& ids, const std::vector<size_t>& order)
{
    std::string keys;
    keys.reserve(order.size() * kKeyChars);
    for (size_t i : order)
        keys += Sha1Hex(ids[i]).toStdString();
    return keys;
}

Timing runHistory(const std::string& folder, const std::vector<QString>& ids, const std::vector<QString>& texts,
                  const std::vector<size_t>& order)
{
    Timing t;
    {
        THistory h(QString::fromStdString(folder));
        auto t0 = Clock::now();
        for (size_t i = 0; i < ids.size(); ++i)
            h.Add(ids[i], texts[i]);
        t.adds = msSince(t0);
        std::printf("history store: %s\n", h.Stats().toUtf8().constData());
    }
    const std::string keys = findKeys(ids, order);
    TBPlusTree tree;
    tree.Open(folder);
    size_t hits = 0;
    THistoryRec rec;
    const auto t0 = Clock::now();
    for (size_t k = 0; k < order.size(); ++k) {
        const std::string_view key(keys.data() + k * kKeyChars, kKeyChars);
        bool found = false;
        tree.Find(key, found, rec);
        hits += found && rec.Key == key ? 1 : 0;
    }
    t.finds = msSince(t0);
    if (hits != ids.size())
        throw std::runtime_error("history: " + std::to_string(ids.size() - hits) + " ids not found");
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
    const std::string keys = findKeys(ids, order);
    size_t hits = 0;
    THistoryRec rec;   // one record for all finds, as ours
    t0 = Clock::now();
    for (size_t k = 0; k < order.size(); ++k) {
        const char* key = keys.data() + k * kKeyChars;
        sqlite3_bind_text(select, 1, key, kKeyChars, SQLITE_TRANSIENT);
        if (sqlite3_step(select) == SQLITE_ROW) {
            // Take the record out, as Find does.
            rec.Key.assign(key, kKeyChars);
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

// Anonymous memory on 2 MiB pages where the system gives them.
uint8_t* largePages(size_t bytes)
{
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    void* p = ::mmap(nullptr, bytes + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::runtime_error("floor: no memory");
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1));
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
    return aligned;   // kept until the process ends
}

double floorPerFind(size_t count)
{
    size_t tableSize = 4096;
    while (tableSize * 5 < count * 8)   // as full as the key index is made
        tableSize *= 2;
    auto* table = reinterpret_cast<uint64_t*>(largePages(tableSize * sizeof(uint64_t)));
    uint8_t* records = largePages(count * 104);
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < tableSize; ++i)
        table[i] = rng() % count;
    for (size_t i = 0; i < count * 104; i += 8) {
        const uint64_t v = rng();
        std::memcpy(records + i, &v, 8);
    }
    uint64_t last = 0;
    const auto t0 = Clock::now();
    for (size_t k = 0; k < count; ++k) {
        const uint64_t h = (k + (last & 1)) * 0x9E3779B97F4A7C15ull;   // depends on the last record
        const uint8_t* r = records + table[h >> 32 & (tableSize - 1)] * 104;
        last += r[1] + r[96];
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / double(count);
    return last == 1 ? 0 : us;   // last is used, so the loop stays
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 4 ? argv[3] : "";
    if (mode != "ours" && mode != "sqlite" && mode != "floor") {
        std::fprintf(stderr, "usage: %s <empty folder> <count> ours|sqlite|floor\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const size_t count = size_t(std::atoll(argv[2]));
    if (mode == "floor") {
        std::printf("memory floor: %.3f us a find (a slot, then a record, each at random, dependent)\n",
                    floorPerFind(std::max<size_t>(count, 1)));
        return 0;
    }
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
