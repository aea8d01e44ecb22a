#pragma once
// The download history's search tree, kept in two files of fixed-size records in one folder:
//   "PivoraHis.dat"  node file: record 0 the header, then tree nodes of 22 keys (1004 bytes each)
//   "PivoraHis.idx"  data file: one 104-byte record per inserted key, no header
// (the names look swapped; they are what existing stores use). Keys are byte strings of up to 40
// bytes compared ordinally; equal keys are kept, and a find returns the last one inserted. Nothing
// is ever deleted. All integers on disk are 32-bit signed little-endian.
//
// Robustness: every header field, node, count and pointer is checked as it is read, so a damaged
// or truncated store raises EBPlusTreeError instead of reading out of bounds or looping. Open also
// walks the whole tree: its depth must agree with the header's height, every data record must hold
// the key it is filed under, and "Buckets" and "Items" must count exactly the nodes and data records
// reached, all below the next-unused numbers. A find checks again that the records around the
// place of its key hold their keys, so a changed key byte is reported, never answered with "not
// there". The format has no checksum: a changed text or time stamp, or a pointer changed to
// another record of the same key, cannot be seen. A store that exists but cannot be opened is
// never created anew. The node file is locked (flock) while
// open, so a second process cannot use the same store.
//
// Crash safety: each insert is atomic against the process being killed at any point. New records
// are written into unused slots first; the records changed in place (nodes and header) are first
// copied into a small redo file "PivoraHis.jnl", marked complete, then applied. Open replays a
// complete redo file. Records an unfinished insert wrote past the header's next-unused numbers
// belong to no tree and are not counted: the next insert takes those numbers again.
// Files are mapped into memory, so this holds for process kills; there is no fsync, so a power loss
// may lose recent inserts.
//
// Finds: a store that has answered many finds since it was opened (a download looks up every
// article of a group) reads the keys of all its data records once into a hash index in memory
// (about 11 to 26 bytes a key), which leads straight to a key's data record, or rules the key out,
// without a walk through the nodes; Insert keeps it up. Walks fetch each node's cache lines at
// once rather than one per step of the search. The data file asks for 2 MiB pages (see
// MappedFile::preferLargePages), so that such a find waits for memory about twice, not three times.
//
// Not thread-safe: one caller at a time (THistory serialises its callers).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat { class MappedFile; }

// A failure to read or write the store, or a store whose contents do not make sense.
class EBPlusTreeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One data record (104 bytes on disk). Strings are cut to 40 bytes when stored.
struct THistoryRec {
    std::string Key;         // the key the record is filed under
    std::string TextDigest;  // the second string
    double TimeStamp = 0;    // days since 30 December 1899, the fraction being the time of day
    bool Flag = false;
};

class TBPlusTree {
public:
    static constexpr int kKeyLength = 40;
    static constexpr int kMaxKeys = 22;
    static constexpr int kNodeSize = 1004;
    static constexpr int kDataSize = 104;
    static constexpr int kMaxHeight = 32;   // far above what 2^31 records can reach
    static constexpr const char* kNodeFile = "PivoraHis.dat";
    static constexpr const char* kDataFile = "PivoraHis.idx";
    static constexpr const char* kRedoFile = "PivoraHis.jnl";

    TBPlusTree();
    ~TBPlusTree();
    TBPlusTree(const TBPlusTree&) = delete;
    TBPlusTree& operator=(const TBPlusTree&) = delete;

    // Opens the store in folder, creating the folder and empty files when there is no node file.
    void Open(const std::string& folder);
    // Files Rec under Rec.Key (cut to 40 bytes). Either the whole insert is stored or, on an
    // error, nothing is.
    void Insert(const THistoryRec& Rec);
    // Looks Key up; when found, Rec receives the last record inserted under it.
    void Find(std::string_view Key, bool& Found, THistoryRec& Rec);
    // Gives back unused file space and closes both files. Closing a closed tree does nothing.
    void Close();
    bool IsOpen() const { return m_open; }

    // Figures for the statistics line.
    int32_t Height() const { return m_header.Height; }
    int32_t Items() const { return m_header.Items; }
    int32_t Buckets() const { return m_header.Buckets; }
    // Record reads and writes of the last find or insert.
    int32_t Accesses() const { return m_accesses; }

private:
    struct Header {
        int32_t Buckets = 0, Items = 0, Root = -1, NextNode = 1, NextData = 0;
        int32_t FreeNode = -1, FreeData = -1, Height = 0;
    };
    struct Image;   // a node or header record being written
    class KeyIndex;

    void openFiles(const std::string& folder);
    void replayRedo();
    struct Walk;
    void loadHeader();
    void checkShape() const;
    void checkTree() const;
    void walk(Walk& w, int32_t r, int32_t level, std::string_view above, bool leftmost) const;
    void commit(const Header& h);

    const uint8_t* node(int32_t record) const;
    int32_t child(const uint8_t* node, int32_t i, bool lowest) const;
    int32_t upperBound(const uint8_t* node, std::string_view key) const;
    std::string_view keyView(const uint8_t* node, int32_t j) const;
    const uint8_t* dataRecord(int32_t record) const;   // checked
    void readData(int32_t record, THistoryRec& rec) const;
    int32_t takeNode(Header& h);
    int32_t takeData(Header& h);
    void ensureOpen() const;
    void buildKeyIndex();
    auto recordKey() const;
    [[noreturn]] void damaged(const std::string& what) const;

    std::string m_folder;
    std::unique_ptr<plat::MappedFile> m_nodes, m_data, m_redo;
    Header m_header;
    // Record held at each level (index 0 = the root's level); -1 = none. The files are mapped, so
    // holding a record costs nothing; the cache decides what counts as a record read in Accesses.
    std::vector<int32_t> m_levels;
    std::vector<Image> m_changed;   // the nodes an insert changes in place
    int32_t m_found = -1;           // data record found last
    int32_t m_accesses = 0;
    bool m_open = false;
    std::unique_ptr<KeyIndex> m_keys;   // none until enough finds were made
    int64_t m_finds = 0;                 // since the store was opened or the filter dropped
};
