// The history store over damaged files. A valid store of three levels is made once; each input is
// a list of (offset, byte) changes to its two files, after which the store is opened, searched and
// added to. Everything must end in a result or an EBPlusTreeError: no crash, no read outside the
// files, no hang, no record found under a key other than its own, and after a single change no key
// of the store answered "not there".
#include "usenet/TBPlusTree.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<char> readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const std::vector<char>& b)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(b.data(), std::streamsize(b.size()));
}

struct Store {
    fs::path dir;
    std::vector<char> nodes, data;
    Store()
    {
        dir = fs::temp_directory_path() / ("fuzz_history." + std::to_string(::getpid()));
        fs::remove_all(dir);
        TBPlusTree t;
        t.Open(dir.string());
        for (int k = 0; k < 300; ++k)
            t.Insert(THistoryRec{"key" + std::to_string(k * 7 % 300), "text", 1.0, false});
        t.Close();
        nodes = readAll(dir / TBPlusTree::kNodeFile);
        data = readAll(dir / TBPlusTree::kDataFile);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size)
{
    static const Store store;
    std::vector<char> nodes = store.nodes, data = store.data;
    // Each change: 3 bytes of offset into both files together, 1 byte of value. A change past
    // the end cuts the file there instead.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        size_t at = size_t(in[i]) | size_t(in[i + 1]) << 8 | size_t(in[i + 2]) << 16;
        std::vector<char>& f = at < nodes.size() ? nodes : data;
        if (&f == &data)
            at -= nodes.size();
        if (at < f.size())
            f[at] = char(in[i + 3]);
        else if (in[i + 3] == 0)
            f.resize(std::min(f.size(), at % (f.size() + 1)));
    }
    writeAll(store.dir / TBPlusTree::kNodeFile, nodes);
    writeAll(store.dir / TBPlusTree::kDataFile, data);
    try {
        TBPlusTree t;
        t.Open(store.dir.string());
        bool found;
        THistoryRec rec;
        // A record found is always one of the key looked for, however the files were damaged.
        const auto find = [&](const std::string& key) {
            t.Find(key, found, rec);
            if (found && rec.Key != key)
                std::abort();
        };
        // One byte changed is what a failing disk does: a store that opens then still answers
        // every key it held (damage it cannot tell from a sound store would need more changes).
        const bool oneChange = size >= 4 && size < 8;
        for (int k = 0; k < 320; k += oneChange ? 1 : 3) {
            find("key" + std::to_string(k));
            if (oneChange && k < 300 && !found)
                std::abort();
        }
        t.Insert(THistoryRec{"key150", "again", 2.0, true});
        find("key150");
    } catch (const EBPlusTreeError&) {
    }
    return 0;
}
