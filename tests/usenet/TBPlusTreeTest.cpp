// The history store's files, checked byte for byte against a layout written out here by hand, its
// behaviour against std::multimap, and its handling of damaged, missing and locked files.
#include "usenet/TBPlusTree.h"

#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void put32(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

int32_t get32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | b[at + size_t(i)];
    return int32_t(v);
}

void putShort(Bytes& b, size_t at, const std::string& s)
{
    b[at] = uint8_t(s.size());
    std::memcpy(&b[at + 1], s.data(), s.size());
}

// The expected records, written from the file layout.
Bytes header(int32_t buckets, int32_t items, int32_t root, int32_t nextNode, int32_t nextData, int32_t height)
{
    Bytes b(1004);
    b[0] = 1;
    put32(b, 4, buckets);
    put32(b, 8, items);
    put32(b, 12, root);
    put32(b, 16, nextNode);
    put32(b, 20, nextData);
    put32(b, 24, -1);
    put32(b, 28, -1);
    put32(b, 32, height);
    return b;
}

Bytes nodeRecord(const std::vector<std::string>& keys, const std::vector<int32_t>& pointers)
{
    Bytes b(1004);
    put32(b, 4, int32_t(keys.size()));
    for (size_t j = 0; j < keys.size(); ++j)
        putShort(b, 8 + 41 * j, keys[j]);
    for (size_t i = 0; i < pointers.size(); ++i)
        put32(b, 912 + 4 * i, pointers[i]);
    return b;
}

Bytes dataRecord(const THistoryRec& r)
{
    Bytes b(104);
    putShort(b, 1, r.Key);
    putShort(b, 42, r.TextDigest);
    uint64_t u;
    std::memcpy(&u, &r.TimeStamp, 8);
    for (int i = 0; i < 8; ++i)
        b[88 + size_t(i)] = uint8_t(u >> (8 * i));
    b[96] = r.Flag;
    return b;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

THistoryRec rec(const std::string& key, const std::string& text = "T", double stamp = 46000.5, bool flag = false)
{
    return THistoryRec{key, text, stamp, flag};
}

class TBPlusTreeTest : public testsupport::SandboxTest {
protected:
    fs::path dir() const { return sandbox.path("news/history").toStdString(); }
    fs::path nodeFile() const { return dir() / "PivoraHis.dat"; }
    fs::path dataFile() const { return dir() / "PivoraHis.idx"; }

    // Makes a closed store of count keys "key<n>", n going k * step % count, each with text "x".
    void fill(int count, int step = 1) const
    {
        TBPlusTree t;
        t.Open(dir().string());
        for (int k = 0; k < count; ++k)
            t.Insert(rec("key" + std::to_string(k * step % count), "x"));
    }

    // Opens the store, looks up key0 to key<count - 1> and adds one more.
    void use(int count) const
    {
        TBPlusTree t;
        t.Open(dir().string());
        for (int k = 0; k < count; ++k) {
            bool found;
            THistoryRec r;
            t.Find("key" + std::to_string(k), found, r);
        }
        t.Insert(rec("key1", "y"));
    }

    // The record filed under key, or "" when the key is not found.
    static std::string find(TBPlusTree& t, const std::string& key)
    {
        bool found = false;
        THistoryRec r;
        t.Find(key, found, r);
        return found ? r.Key + "/" + r.TextDigest : "";
    }
};

TEST_F(TBPlusTreeTest, FilesMatchTheLayoutNewAfterFirstInsertAndAfterTheSplit)
{
    TBPlusTree t;
    t.Open(dir().string());
    t.Close();
    EXPECT_EQ(readFile(nodeFile()), header(0, 0, -1, 1, 0, 0));
    EXPECT_EQ(readFile(dataFile()), Bytes());
    EXPECT_FALSE(fs::exists(dir() / "PivoraHis.jnl"));   // nothing but the two files when closed

    // Keys K01..K23 inserted in a scrambled order; data record n belongs to the n-th insert.
    const std::vector<int> order = {12, 3, 20, 7, 1, 15, 23, 9, 18, 5, 11, 22, 2, 14, 8, 19, 6, 16, 4, 21, 10, 13, 17};
    auto key = [](int k) { return std::string("K") + (k < 10 ? "0" : "") + std::to_string(k); };
    std::map<int, int32_t> dataOf;
    std::vector<Bytes> data;

    t.Open(dir().string());
    const THistoryRec first = rec(key(order[0]), "t0", 45292.75, true);
    t.Insert(first);
    EXPECT_EQ(t.Accesses(), 3);   // data record, root, header
    t.Close();
    EXPECT_EQ(readFile(nodeFile()), concat({header(1, 1, 1, 2, 1, 1), nodeRecord({key(order[0])}, {-1, 0})}));
    EXPECT_EQ(readFile(dataFile()), dataRecord(first));
    dataOf[order[0]] = 0;
    data.push_back(dataRecord(first));

    t.Open(dir().string());
    for (size_t n = 1; n < order.size(); ++n) {
        const THistoryRec r = rec(key(order[n]), "t" + std::to_string(n), 45000.0 + double(n));
        t.Insert(r);
        dataOf[order[n]] = int32_t(n);
        data.push_back(dataRecord(r));
        if (n < 22) {
            EXPECT_EQ(t.Height(), 1);
        }
    }
    EXPECT_EQ(t.Accesses(), 5);   // data record, both halves, new root, header
    EXPECT_EQ(t.Height(), 2);
    EXPECT_EQ(t.Items(), 23);
    EXPECT_EQ(t.Buckets(), 3);
    t.Close();

    std::vector<std::string> leftKeys, rightKeys;
    std::vector<int32_t> leftPtrs{-1}, rightPtrs{dataOf[12]};
    for (int k = 1; k <= 11; ++k) {
        leftKeys.push_back(key(k));
        leftPtrs.push_back(dataOf[k]);
    }
    for (int k = 13; k <= 23; ++k) {
        rightKeys.push_back(key(k));
        rightPtrs.push_back(dataOf[k]);
    }
    EXPECT_EQ(readFile(nodeFile()), concat({header(3, 23, 3, 4, 23, 2), nodeRecord(leftKeys, leftPtrs),
                                            nodeRecord(rightKeys, rightPtrs), nodeRecord({key(12)}, {1, 2})}));
    EXPECT_EQ(readFile(dataFile()), concat(data));

    t.Open(dir().string());
    for (int k = 1; k <= 23; ++k)
        EXPECT_EQ(find(t, key(k)), key(k) + "/t" + std::to_string(std::find(order.begin(), order.end(), k) - order.begin()))
            << k;
    EXPECT_EQ(t.Accesses(), 2);   // the lowest level and the data record
}

TEST_F(TBPlusTreeTest, FindEdgeCases)
{
    TBPlusTree t;
    t.Open(dir().string());
    EXPECT_EQ(find(t, "A"), "");   // empty store
    EXPECT_EQ(t.Accesses(), 0);

    t.Insert(rec("M", "one"));
    EXPECT_EQ(find(t, "A"), "");   // below every key: pointer 0 is -1
    t.Insert(rec("M", "two"));
    EXPECT_EQ(find(t, "M"), "M/two");   // duplicates: the last one inserted
    EXPECT_EQ(t.Items(), 2);

    const std::string longKey(50, 'x');
    t.Insert(rec(longKey, "long"));
    EXPECT_EQ(find(t, longKey), std::string(40, 'x') + "/long");   // stored and looked up cut to 40
    EXPECT_EQ(find(t, std::string(40, 'x')), std::string(40, 'x') + "/long");
    EXPECT_EQ(find(t, ""), "");

    // Split a leaf so that a lowest-level node has a record behind pointer 0 (the key moved up):
    // that key is found through it, a key between it and the node's first key is not.
    for (int k = 0; k < 30; ++k)
        t.Insert(rec("N" + std::to_string(100 + 2 * k), "n"));
    ASSERT_EQ(t.Height(), 2);
    // The 12th of the 23 keys at the split moved up; every key must still be found, and the odd
    // keys between them must not be.
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(find(t, "N" + std::to_string(100 + 2 * k)), "N" + std::to_string(100 + 2 * k) + "/n");
        EXPECT_EQ(find(t, "N" + std::to_string(101 + 2 * k)), "");
    }
}

TEST_F(TBPlusTreeTest, MatchesAMultimapOverManyKeysWithDuplicatesAndAfterReopening)
{
    std::mt19937 rng(20261215);
    // A pool of keys of 0 to 45 bytes (some over the 40 kept), drawn from so that many repeat.
    std::vector<std::string> pool(30000);
    for (std::string& k : pool) {
        k.resize(std::uniform_int_distribution<size_t>(0, 45)(rng));
        for (char& c : k)
            c = char(std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 'A' + int(rng() % 4) : rng() % 256);
    }
    std::multimap<std::string, std::string> expected;
    TBPlusTree t;
    t.Open(dir().string());
    for (int n = 0; n < 100000; ++n) {
        const std::string key = pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)].substr(0, 40);
        t.Insert(rec(key, std::to_string(n)));
        expected.emplace(key, std::to_string(n));   // a multimap puts an equal key after the others
    }
    EXPECT_EQ(t.Items(), 100000);

    auto check = [&] {
        for (const std::string& k : pool) {
            const std::string key = k.substr(0, 40);
            const auto range = expected.equal_range(key);
            const std::string want = range.first == range.second ? "" : key + "/" + std::prev(range.second)->second;
            ASSERT_EQ(find(t, k), want) << "key of " << k.size() << " bytes";
        }
        for (int n = 0; n < 2000; ++n)
            ASSERT_EQ(find(t, "absent" + std::to_string(n)), "");
    };
    check();
    const int32_t height = t.Height(), buckets = t.Buckets();
    t.Close();
    t.Open(dir().string());
    EXPECT_EQ(t.Items(), 100000);
    EXPECT_EQ(t.Height(), height);
    EXPECT_EQ(t.Buckets(), buckets);
    check();
    EXPECT_EQ(fs::file_size(nodeFile()), uint64_t(buckets + 1) * 1004);
    EXPECT_EQ(fs::file_size(dataFile()), uint64_t(100000) * 104);
}

// A store asked many times reads its keys into an index that spares the walk: keys added after
// that, and after the index has grown for a larger store, are still found, keys never added are
// not, and a key added again is found with its newest record, whether the index learnt the key
// from the data file (where it is held twice) or from an insert.
TEST_F(TBPlusTreeTest, FindsStayRightWhileTheKeyIndexIsMadeKeptUpAndGrown)
{
    TBPlusTree t;
    t.Open(dir().string());
    int added = 0;
    const auto addAndCheck = [&](int count) {
        for (int k = 0; k < count; ++k, ++added) {
            const std::string key = "id" + std::to_string(added * 7919 % 1000003);
            t.Insert(rec(key, "f"));
            ASSERT_EQ(find(t, key), key + "/f") << added;
            ASSERT_EQ(find(t, "absent" + std::to_string(added)), "") << added;
        }
    };
    addAndCheck(3000);     // past the finds that make the filter, with keys added all along
    addAndCheck(20000);    // beyond twice the keys it was made for
    for (int k = 0; k < added; ++k) {
        const std::string key = "id" + std::to_string(k * 7919 % 1000003);
        ASSERT_EQ(find(t, key), key + "/f") << k;
    }
    for (int k = 0; k < added; k += 97) {
        const std::string key = "id" + std::to_string(k * 7919 % 1000003);
        t.Insert(rec(key, "g"));
        ASSERT_EQ(find(t, key), key + "/g") << k;
    }
    t.Close();
    t.Open(dir().string());
    for (int k = 0; k < 5000; ++k)   // enough finds to read the index from the data file again
        ASSERT_EQ(find(t, "absent" + std::to_string(k)), "");
    for (int k = 0; k < added; ++k) {
        const std::string key = "id" + std::to_string(k * 7919 % 1000003);
        ASSERT_EQ(find(t, key), key + (k % 97 == 0 ? "/g" : "/f")) << k;
        if (k % 194 == 0) {
            t.Insert(rec(key, "h"));
            ASSERT_EQ(find(t, key), key + "/h") << k;
        }
    }
    // A found key costs its record; a key the index rules out costs nothing.
    find(t, "id0");
    EXPECT_GT(t.Accesses(), 0);
    int walked = 0;
    for (int k = 0; k < 1000; ++k) {
        find(t, "never" + std::to_string(k));
        walked += t.Accesses() > 0;
    }
    EXPECT_LT(walked, 50);
}

// Each case damages a valid store of three levels; opening and then using it must fail with
// EBPlusTreeError (never a crash, a read outside the files or a hang).
TEST_F(TBPlusTreeTest, DamagedFilesGiveAClearError)
{
    auto build = [&] {
        fs::remove_all(dir());
        fill(400, 7919);
    };
    build();
    const Bytes goodNodes = readFile(nodeFile());
    ASSERT_EQ(get32(goodNodes, 32), 3);   // the height
    const int32_t root = get32(goodNodes, 12);
    const int32_t leaf = 1;   // the first node is a lowest-level one

    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    auto patchNodes = [&](std::function<void(Bytes&)> f) {
        return [&, f] {
            Bytes b = goodNodes;
            f(b);
            writeFile(nodeFile(), b);
        };
    };
    const std::vector<Case> cases = {
        {"header cut short", [&] { fs::resize_file(nodeFile(), 500); }},
        {"empty node file", [&] { fs::resize_file(nodeFile(), 0); }},
        {"not a store", patchNodes([](Bytes& b) { b[0] = 7; })},
        {"node file cut short", [&] { fs::resize_file(nodeFile(), goodNodes.size() - 3000); }},
        {"data file cut short", [&] { fs::resize_file(dataFile(), 104 * 100); }},
        {"data file missing", [&] { fs::remove(dataFile()); }},
        {"root out of range", patchNodes([](Bytes& b) { put32(b, 12, 5000); })},
        {"root negative", patchNodes([](Bytes& b) { put32(b, 12, -7); })},
        {"height too large", patchNodes([](Bytes& b) { put32(b, 32, 1000000); })},
        {"height 0 with a root", patchNodes([](Bytes& b) { put32(b, 32, 0); })},
        {"negative counts", patchNodes([](Bytes& b) { put32(b, 8, -1); })},
        {"next node negative", patchNodes([](Bytes& b) { put32(b, 16, -100); })},
        {"free list out of range", patchNodes([](Bytes& b) { put32(b, 24, 99999); })},
        {"key count above 22", patchNodes([&](Bytes& b) { put32(b, size_t(root) * 1004 + 4, 23); })},
        {"key count negative", patchNodes([&](Bytes& b) { put32(b, size_t(root) * 1004 + 4, -1); })},
        {"inner pointer out of range", patchNodes([&](Bytes& b) { put32(b, size_t(root) * 1004 + 912, 77777); })},
        {"inner pointer to the header", patchNodes([&](Bytes& b) { put32(b, size_t(root) * 1004 + 912, 0); })},
        {"key longer than 40", patchNodes([&](Bytes& b) { b[size_t(root) * 1004 + 8] = 200; })},
        {"data pointer out of range", patchNodes([&](Bytes& b) { put32(b, size_t(leaf) * 1004 + 916, 123456); })},
        {"data record damaged",
         [&] {
             Bytes d = readFile(dataFile());
             for (size_t r = 0; r < d.size() / 104; ++r)
                 d[r * 104 + 1] = 99;
             writeFile(dataFile(), d);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        c.damage();
        const Bytes before = readFile(nodeFile());
        EXPECT_THROW(use(400), EBPlusTreeError);
        if (std::string(c.name) != "data file missing") {
            EXPECT_TRUE(fs::exists(dataFile()));
        }
        EXPECT_EQ(readFile(nodeFile()).size(), before.size());   // never made anew
    }
}

// The message of a store refused as damaged.
std::string damagedError(const fs::path& nodeFile, const std::function<void()>& f)
{
    try {
        f();
    } catch (const EBPlusTreeError& e) {
        const std::string what = e.what();
        const std::string prefix = nodeFile.string() + ": the history store is damaged (";
        EXPECT_TRUE(what.starts_with(prefix)) << what;
        return what.substr(std::min(what.size(), prefix.size()));
    }
    return "";
}

// A root whose pointers lead back to itself: the walk down the leftmost path finds that the tree
// does not end where its height says, before any search.
TEST_F(TBPlusTreeTest, ACycleOfNodesEnds)
{
    fill(400);
    Bytes b = readFile(nodeFile());
    const int32_t root = get32(b, 12);
    for (int i = 0; i <= get32(b, size_t(root) * 1004 + 4); ++i)
        put32(b, size_t(root) * 1004 + 912 + 4 * size_t(i), root);
    writeFile(nodeFile(), b);
    EXPECT_EQ(damagedError(nodeFile(), [&] {
                  TBPlusTree t;
                  t.Open(dir().string());
              }),
              "height " + std::to_string(get32(b, 32)) + " disagrees with the depth of the tree)");
}

// A height that is off, or leftmost pointers that lead into the wrong file or to the wrong record,
// are refused on open, and the refused store is left as it was: nothing is looked up in it or
// added to it.
TEST_F(TBPlusTreeTest, AStoreWhoseShapeDisagreesWithItsHeaderIsRefusedOnOpen)
{
    fill(400, 7919);
    const Bytes good = readFile(nodeFile()), data = readFile(dataFile());
    ASSERT_EQ(get32(good, 32), 3);
    const int32_t root = get32(good, 12), leaf = 1;   // the first node stays the leftmost lowest-level one
    const int32_t inner = get32(good, size_t(root) * 1004 + 912);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::string error;
    };
    const Case cases[] = {
        {"height lowered by one", [](Bytes& b) { put32(b, 32, 2); }, "height 2 disagrees with the depth of the tree)"},
        {"height lowered by two", [](Bytes& b) { put32(b, 32, 1); }, "height 1 disagrees with the depth of the tree)"},
        {"height raised by one", [](Bytes& b) { put32(b, 32, 4); }, "height 4 disagrees with the depth of the tree)"},
        {"root's pointer 0 skipping a level", [&](Bytes& b) { put32(b, size_t(root) * 1004 + 912, leaf); },
         "height 3 disagrees with the depth of the tree)"},
        {"inner pointer into the data records' numbers",
         [&](Bytes& b) { put32(b, size_t(inner) * 1004 + 912 + 4, get32(b, 20) + 5000); },
         "bad pointer in node " + std::to_string(inner) + ")"},
        {"data pointer to another key's record",
         [&](Bytes& b) { put32(b, size_t(leaf) * 1004 + 912 + 4, get32(b, size_t(leaf) * 1004 + 912 + 8)); },
         "data pointer 1 of node 1 leads to another key's record)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.damage(b);
        writeFile(nodeFile(), b);
        writeFile(dataFile(), data);
        EXPECT_EQ(damagedError(nodeFile(), [&] { use(400); }), c.error);
        EXPECT_EQ(readFile(nodeFile()), b);
        EXPECT_EQ(readFile(dataFile()), data);
    }
}

// Past the leftmost path, a data pointer that leads to another key's record is found by the open's
// walk; the same damage made while the store is open is found by the search that meets it, which
// refuses rather than answer "not there" for a key that is there.
TEST_F(TBPlusTreeTest, ADataPointerToAnotherKeysRecordIsAnError)
{
    fill(30);
    const Bytes good = readFile(nodeFile()), data = readFile(dataFile());
    ASSERT_EQ(get32(good, 32), 2);
    const size_t right = 2 * 1004;   // the lowest-level node made by the split
    const std::string key(reinterpret_cast<const char*>(&good[right + 9]), good[right + 8]);
    Bytes b = good;
    put32(b, right + 912 + 4, get32(b, right + 912 + 8));
    writeFile(nodeFile(), b);
    EXPECT_EQ(damagedError(nodeFile(), [&] { use(0); }), "data pointer 1 of node 2 leads to another key's record)");

    // Changed under an open store: a key of its node flipped (the search for the key it was then
    // lands beside it), or the record behind pointer 0 given another key.
    const std::string key2(reinterpret_cast<const char*>(&good[right + 9 + 41]), good[right + 8 + 41]);
    const int32_t zero = get32(good, right + 912);
    const std::string moved(reinterpret_cast<const char*>(&data[size_t(zero) * 104 + 2]), data[size_t(zero) * 104 + 1]);
    struct Change {
        const char* name;
        bool nodeFile;
        size_t at;
        int by;   // added to the byte
        std::string lookedFor, error;
    };
    const Change changes[] = {
        {"key 2 made larger", true, right + 8 + 41 + 4, 1, key2, "data pointer 2 of node 2 leads to another key's record)"},
        {"key 2 made smaller", true, right + 8 + 41 + 4, -1, key2,
         "data pointer 2 of node 2 leads to another key's record)"},
        {"the record behind pointer 0", false, size_t(zero) * 104 + 5, 1, moved,
         "data pointer 0 of node 2 leads to another key's record)"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        writeFile(nodeFile(), good);
        writeFile(dataFile(), data);
        TBPlusTree t;
        t.Open(dir().string());
        ASSERT_EQ(find(t, c.lookedFor), c.lookedFor + "/x");
        std::fstream f(c.nodeFile ? nodeFile() : dataFile(), std::ios::in | std::ios::out | std::ios::binary);
        const Bytes& was = c.nodeFile ? good : data;
        f.seekp(std::streamoff(c.at));
        f.put(char(was[c.at] + c.by));
        f.close();
        EXPECT_EQ(damagedError(nodeFile(), [&] { find(t, c.lookedFor); }), c.error);
    }
}

// Random damage anywhere in either file: whatever happens must be a store refused as damaged, or
// answers; a record found is always one of the key looked for.
TEST_F(TBPlusTreeTest, RandomDamageNeverCrashes)
{
    fill(600, 31);
    const Bytes nodes = readFile(nodeFile()), data = readFile(dataFile());
    std::mt19937 rng(7);
    int refused = 0;
    for (int round = 0; round < 150; ++round) {
        Bytes n = nodes, d = data;
        const int hits = 1 + int(rng() % 8);
        for (int h = 0; h < hits; ++h) {
            Bytes& target = rng() % 4 ? n : d;
            target[rng() % target.size()] = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
        }
        writeFile(nodeFile(), n);
        writeFile(dataFile(), d);
        const std::string error = damagedError(nodeFile(), [&] {
            TBPlusTree t;
            t.Open(dir().string());
            for (int k = 0; k < 50; ++k) {
                bool found;
                THistoryRec r;
                const std::string key = "key" + std::to_string(rng() % 700);
                t.Find(key, found, r);
                if (found) {
                    ASSERT_EQ(r.Key, key) << "round " << round;
                }
                if (k % 10 == 0)
                    t.Insert(rec("new" + std::to_string(k), "y"));
            }
        });
        refused += error.empty() ? 0 : 1;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(TBPlusTreeTest, AStoreThatCannotBeOpenedIsNeverMadeAnew)
{
    // The node file's name taken by a folder: no access, no store made over it.
    fs::create_directories(nodeFile());
    writeFile(dataFile(), Bytes(104 * 3, 0x41));
    TBPlusTree t;
    EXPECT_THROW(t.Open(dir().string()), EBPlusTreeError);
    EXPECT_TRUE(fs::is_directory(nodeFile()));
    EXPECT_EQ(readFile(dataFile()), Bytes(104 * 3, 0x41));

    // A data file with records but no node file: left alone, not emptied.
    fs::remove(nodeFile());
    EXPECT_THROW(t.Open(dir().string()), EBPlusTreeError);
    EXPECT_FALSE(fs::exists(nodeFile()));
    EXPECT_EQ(readFile(dataFile()), Bytes(104 * 3, 0x41));

    // A symbolic link in place of the node file is not followed.
    fs::remove(dataFile());
    const fs::path elsewhere = dir() / "elsewhere";
    fs::create_symlink(elsewhere, nodeFile());
    EXPECT_THROW(t.Open(dir().string()), EBPlusTreeError);
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(TBPlusTreeTest, ASecondUserOfTheStoreIsKeptOut)
{
    TBPlusTree first;
    first.Open(dir().string());
    first.Insert(rec("A"));
    const Bytes before = readFile(nodeFile());
    TBPlusTree second;
    EXPECT_THROW(second.Open(dir().string()), EBPlusTreeError);
    EXPECT_EQ(readFile(nodeFile()), before);
    first.Close();
    second.Open(dir().string());   // free again once closed
    EXPECT_EQ(find(second, "A"), "A/T");
}

// Copies of a good store with bytes changed as a failing disk or a killed writer would change
// them. A key that disagrees with its record, or counts that disagree with the tree, refuse the
// store on open (before a find could answer "not there" for an id it holds), and the refused store
// is left as it was. Records a killed insert left past the counters belong to no tree: the store
// opens with its counts, answers every key, and takes those numbers again.
TEST_F(TBPlusTreeTest, DamagedCopiesAndLeftoversOfAKilledInsert)
{
    fill(400, 7919);
    const Bytes nodes = readFile(nodeFile()), data = readFile(dataFile());
    ASSERT_EQ(get32(nodes, 32), 3);
    const int32_t root = get32(nodes, 12), buckets = get32(nodes, 4), items = get32(nodes, 8);
    ASSERT_EQ(items, 400);
    const size_t leaf = 2 * 1004;   // the lowest-level node the first split made: not the leftmost
    ASSERT_GE(get32(nodes, leaf + 4), 3);
    const auto pointer = [](const Bytes& b, size_t node, int i) { return get32(b, node + 912 + 4 * size_t(i)); };
    const auto dataKey = [](int32_t record) { return size_t(record) * 104 + 1; };
    // The lowest-level node whose pointer 0 holds the record of the root's key 1.
    size_t under = size_t(pointer(nodes, size_t(root) * 1004, 1)) * 1004;
    under = size_t(pointer(nodes, under, 0)) * 1004;
    const std::string underNode = std::to_string(under / 1004);

    struct Case {
        const char* name;
        std::function<void(Bytes& nodes, Bytes& data)> change;
        std::string error;   // how the refusal begins; empty: the store opens
    };
    const Case cases[] = {
        {"a bit of a leaf's key 3", [&](Bytes& n, Bytes&) { n[leaf + 8 + 2 * 41 + 4] ^= 0x04; },
         "data pointer 3 of node 2 leads to another key's record)"},
        {"a bit of key 3's data record", [&](Bytes& n, Bytes& d) { d[dataKey(pointer(n, leaf, 3)) + 4] ^= 0x01; },
         "data pointer 3 of node 2 leads to another key's record)"},
        {"a bit of the record behind pointer 0", [&](Bytes& n, Bytes& d) { d[dataKey(pointer(n, leaf, 0)) + 4] ^= 0x10; },
         "data pointer 0 of node 2 leads to another key's record)"},
        {"a bit of the root's key 1", [&](Bytes& n, Bytes&) { n[size_t(root) * 1004 + 8 + 4] ^= 0x02; },
         "data pointer 0 of node " + underNode + " leads to another key's record)"},
        {"a key's length", [&](Bytes& n, Bytes&) { n[leaf + 8 + 41] = 3; },
         "data pointer 2 of node 2 leads to another key's record)"},
        {"two data records swapped",
         [&](Bytes& n, Bytes& d) {
             const size_t a = size_t(pointer(n, leaf, 1)) * 104, b = size_t(pointer(n, leaf, 2)) * 104;
             std::swap_ranges(d.begin() + std::ptrdiff_t(a), d.begin() + std::ptrdiff_t(a + 104),
                              d.begin() + std::ptrdiff_t(b));
         },
         "data pointer 1 of node 2 leads to another key's record)"},
        {"\"Buckets\" flipped", [&](Bytes& n, Bytes&) { n[4] ^= 0x01; },
         "\"Buckets\" is " + std::to_string(buckets ^ 1) + " but the tree has " + std::to_string(buckets) + " nodes)"},
        {"\"Items\" flipped", [&](Bytes& n, Bytes&) { n[8] ^= 0x08; },
         "\"Items\" is " + std::to_string(items ^ 8) + " but the tree has 400 data records)"},
        {"next unused data record flipped lower", [&](Bytes& n, Bytes&) { n[20] ^= 0x10; }, "bad pointer in node "},
        {"next unused node one lower", [&](Bytes& n, Bytes&) { put32(n, 16, get32(n, 16) - 1); }, "bad pointer in node "},
        {"counters behind records the tree reaches",
         [&](Bytes& n, Bytes&) {
             put32(n, 4, buckets - 2);
             put32(n, 8, items - 5);
             put32(n, 16, get32(n, 16) - 2);
             put32(n, 20, get32(n, 20) - 5);
         },
         "bad root or height)"},
        // What a writer killed in Insert leaves: the new data record, and for a split the new node,
        // past the counters, with the header and the tree as they were.
        {"a data record past the counters",
         [&](Bytes&, Bytes& d) {
             const Bytes r = dataRecord(rec("left over", "z"));
             d.insert(d.end(), r.begin(), r.end());
         },
         ""},
        {"a node and a data record past the counters",
         [&](Bytes& n, Bytes& d) {
             const Bytes node(n.begin() + std::ptrdiff_t(leaf), n.begin() + std::ptrdiff_t(leaf + 1004));
             n.insert(n.end(), node.begin(), node.end());
             const Bytes r = dataRecord(rec("left over", "z"));
             d.insert(d.end(), r.begin(), r.end());
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes n = nodes, d = data;
        c.change(n, d);
        writeFile(nodeFile(), n);
        writeFile(dataFile(), d);
        if (!c.error.empty()) {
            EXPECT_TRUE(damagedError(nodeFile(), [&] { use(400); }).starts_with(c.error))
                << damagedError(nodeFile(), [&] { use(400); });
            EXPECT_EQ(readFile(nodeFile()), n);
            EXPECT_EQ(readFile(dataFile()), d);
            continue;
        }
        {
            TBPlusTree t;
            t.Open(dir().string());
            EXPECT_EQ(t.Items(), items);
            EXPECT_EQ(t.Buckets(), buckets);
            EXPECT_EQ(find(t, "left over"), "");
            for (int k = 0; k < 50; ++k)
                t.Insert(rec("more" + std::to_string(k), "y"));
        }
        TBPlusTree t;
        t.Open(dir().string());
        EXPECT_EQ(t.Items(), items + 50);
        for (int k = 0; k < 400; ++k)
            ASSERT_EQ(find(t, "key" + std::to_string(k)), "key" + std::to_string(k) + "/x");
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(find(t, "more" + std::to_string(k)), "more" + std::to_string(k) + "/y");
    }
}

} // namespace
