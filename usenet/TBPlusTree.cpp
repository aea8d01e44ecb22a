#include "usenet/TBPlusTree.h"

#include "platform/fs/MappedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

namespace {

// Node file header (record 0).
constexpr int kHdrBuckets = 4, kHdrItems = 8, kHdrRoot = 12, kHdrNextNode = 16, kHdrNextData = 20;
constexpr int kHdrFreeNode = 24, kHdrFreeData = 28, kHdrHeight = 32;
// Node record.
constexpr int kNodeCount = 4, kNodeKeys = 8, kNodePointers = 912;
constexpr int kShortString = TBPlusTree::kKeyLength + 1;
// Data record.
constexpr int kDataKey = 1, kDataText = 42, kDataStamp = 88, kDataFlag = 96, kDataFreeNext = 4;
// Redo file: a state word (number of complete entries, 0 = nothing to replay), then entries of
// a node file record number and the record's new bytes. An insert changes at most one node per
// level in place, plus the header.
constexpr int kRedoEntries = 8;
constexpr int kRedoEntry = 4 + TBPlusTree::kNodeSize;
constexpr int kRedoMaxEntries = TBPlusTree::kMaxHeight + 1;
constexpr uint64_t kRedoSize = kRedoEntries + uint64_t(kRedoMaxEntries) * kRedoEntry;

int32_t getI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void putI32(uint8_t* p, int32_t v)
{
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

double getF64(const uint8_t* p)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = u << 8 | p[i];
    return std::bit_cast<double>(u);
}

void putF64(uint8_t* p, double d)
{
    const uint64_t u = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(u >> (8 * i));
}

std::string_view cut(std::string_view s)
{
    return s.substr(0, TBPlusTree::kKeyLength);
}

// A short string: a length byte, then the bytes; the rest of its 41 bytes is zero.
void putShort(uint8_t* p, std::string_view s)
{
    s = cut(s);
    std::memset(p, 0, kShortString);
    p[0] = uint8_t(s.size());
    std::memcpy(p + 1, s.data(), s.size());
}

std::string_view shortView(const uint8_t* p)
{
    return {reinterpret_cast<const char*>(p + 1), p[0]};
}

const uint8_t* keyAt(const uint8_t* node, int j)   // keys are 1-based
{
    return node + kNodeKeys + (j - 1) * kShortString;
}

int32_t pointerAt(const uint8_t* node, int i)
{
    return getI32(node + kNodePointers + 4 * i);
}

// Keeps the stores on either side in order, so that the files show them in program order when
// the process dies between two of them. Only the compiler can reorder stores on x86 (the processor
// makes them visible in program order); elsewhere the processor needs a fence as well.
void orderStores()
{
#if defined(__x86_64__) || defined(__i386__)
    std::atomic_signal_fence(std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

std::string errnoText(int err)
{
    return std::generic_category().message(err);
}

} // namespace

struct TBPlusTree::Image {
    int32_t record = 0;
    std::array<uint8_t, kNodeSize> bytes{};
};

namespace {

// Zeroed memory for the index's slots, in 2 MiB pages where the system gives them: slots are read
// at random, and with 4 KiB pages nearly every find in a large store would also miss the
// processor's address translation cache.
class SlotArray {
public:
    SlotArray() = default;
    explicit SlotArray(size_t count) : m_count(count)
    {
        constexpr uintptr_t kHuge = uintptr_t(2) << 20;
        const size_t bytes = count * sizeof(uint64_t);
        m_span = bytes + kHuge;
        void* p = ::mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_map = p;
        m_slots = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1));
        if (bytes >= kHuge)
            ::madvise(m_slots, bytes, MADV_HUGEPAGE);   // a hint: small pages work as well
    }
    ~SlotArray()
    {
        if (m_map)
            ::munmap(m_map, m_span);
    }
    SlotArray(SlotArray&& other) noexcept { *this = std::move(other); }
    SlotArray& operator=(SlotArray&& other) noexcept
    {
        std::swap(m_map, other.m_map);
        std::swap(m_span, other.m_span);
        std::swap(m_slots, other.m_slots);
        std::swap(m_count, other.m_count);
        return *this;
    }
    size_t size() const { return m_count; }
    uint64_t& operator[](size_t i) { return m_slots[i]; }
    const uint64_t* begin() const { return m_slots; }
    const uint64_t* end() const { return m_slots + m_count; }

private:
    void* m_map = nullptr;
    size_t m_span = 0;
    uint64_t* m_slots = nullptr;
    size_t m_count = 0;
};

} // namespace

// The keys of the data records, held in memory so that a find costs one slot of a table and the
// record itself instead of a walk through the nodes. Open addressing over 64-bit slots: the top 32
// bits of the key's hash, then the record number plus one (0 = an empty slot). A slot's place is
// taken from the same top bits, so the table doubles without reading a key again. A slot whose hash
// bits match is confirmed by the key in its data record; a key with no confirmed slot is not in the
// store. Equal keys keep the record inserted last. While the table is read from the data file the
// record order need not be the order of the inserts, so a key met twice there is marked, and its
// finds walk the nodes, which know the order.
class TBPlusTree::KeyIndex {
public:
    static constexpr uint64_t kWalk = 0x80000000u;   // the key is held more than once: walk

    explicit KeyIndex(int64_t keys)
    {
        m_bits = 12;
        while (m_bits < 32 && (uint64_t(1) << m_bits) * 5 < uint64_t(std::max<int64_t>(keys, 1)) * 8)
            ++m_bits;   // at most five eighths full when made
        m_slots = SlotArray(size_t(1) << m_bits);
    }

    static uint32_t tagOf(std::string_view key)
    {
        uint64_t h = std::hash<std::string_view>()(key);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return uint32_t(h >> 32);
    }

    // The slot that holds key (found true) or the empty slot where it would go. keyOf(record) gives
    // the key stored in a data record.
    template <class KeyOf>
    std::pair<uint64_t*, bool> lookup(uint32_t tag, std::string_view key, const KeyOf& keyOf)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = place(tag);; i = (i + 1) & mask) {
            uint64_t& s = m_slots[i];
            if (s == 0)
                return {&s, false};
            if (uint32_t(s >> 32) == tag && keyOf(recordOf(s)) == key)
                return {&s, true};
        }
    }
    static int32_t recordOf(uint64_t slot) { return int32_t(slot & 0x7FFFFFFFu) - 1; }

    // Files record under key; fromFile marks a key met again as one whose finds must walk.
    // Throws std::bad_alloc when the table cannot grow; it is then as before.
    template <class KeyOf>
    void put(uint32_t tag, std::string_view key, int32_t record, bool fromFile, const KeyOf& keyOf)
    {
        const auto [slot, found] = lookup(tag, key, keyOf);
        *slot = uint64_t(tag) << 32 | uint64_t(uint32_t(record) + 1) | (found && fromFile ? kWalk : 0);
        if (!found && ++m_count * 4 > m_slots.size() * 3)
            grow();
    }

    void prefetch(uint32_t tag) const { __builtin_prefetch(m_slots.begin() + place(tag), 1); }

private:
    size_t place(uint32_t tag) const { return size_t(tag >> (32 - m_bits)); }

    void grow()
    {
        if (m_bits == 32)
            throw std::bad_alloc();
        SlotArray old(size_t(2) << m_bits);   // the larger table, until the swap
        std::swap(old, m_slots);
        ++m_bits;
        const size_t mask = m_slots.size() - 1;
        for (const uint64_t s : old) {
            if (s == 0)
                continue;
            size_t i = place(uint32_t(s >> 32));
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    SlotArray m_slots;
    uint64_t m_count = 0;
    int m_bits = 0;
};

namespace {

// The entries of a node in order: keys 1..n with pointers 0..n.
struct Entries {
    int count = 0;
    std::array<std::array<uint8_t, kShortString>, TBPlusTree::kMaxKeys + 2> keys{};   // [1..]
    std::array<int32_t, TBPlusTree::kMaxKeys + 2> pointers{};                          // [0..]
};

void writeNode(uint8_t* out, const Entries& e, int from, int count, int32_t pointer0)
{
    std::memset(out, 0, TBPlusTree::kNodeSize);
    putI32(out + kNodeCount, count);
    putI32(out + kNodePointers, pointer0);
    for (int j = 1; j <= count; ++j) {
        std::memcpy(out + kNodeKeys + (j - 1) * kShortString, e.keys[size_t(from + j - 1)].data(), kShortString);
        putI32(out + kNodePointers + 4 * j, e.pointers[size_t(from + j - 1)]);
    }
}

} // namespace

TBPlusTree::TBPlusTree()
{
    m_changed.reserve(kMaxHeight);
}

TBPlusTree::~TBPlusTree()
{
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; Close() is the place to see errors.
    }
}

void TBPlusTree::damaged(const std::string& what) const
{
    throw EBPlusTreeError(m_folder + kNodeFile + ": the history store is damaged (" + what + ")");
}

void TBPlusTree::ensureOpen() const
{
    if (!m_open)
        throw EBPlusTreeError("the history store is not open");
}

void TBPlusTree::Open(const std::string& folder)
{
    Close();
    if (folder.empty())
        throw EBPlusTreeError("no folder given for the history store");
    m_folder = folder;
    if (m_folder.back() != '/')
        m_folder += '/';
    try {
        try {
            openFiles(m_folder);
            replayRedo();
            loadHeader();
            checkShape();
            checkTree();
        } catch (const std::system_error& e) {
            throw EBPlusTreeError(e.what());
        }
    } catch (...) {
        m_redo.reset();
        m_data.reset();
        m_nodes.reset();
        throw;
    }
    m_levels.assign(size_t(m_header.Height), -1);
    if (m_header.Height > 0)
        m_levels[0] = m_header.Root;
    m_found = -1;
    m_accesses = 0;
    m_keys.reset();
    m_finds = 0;
    m_open = true;
}

namespace {

// Owns a descriptor until it is handed on.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

int openRegular(const std::string& path, int flags, mode_t mode = 0600)
{
    const int fd = ::open(path.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

[[noreturn]] void cannot(const char* what, const std::string& path, int err)
{
    throw EBPlusTreeError(std::string("cannot ") + what + " " + path + ": " + errnoText(err));
}

// Writes a new store's header into a private file and links it in under the node file's name, so
// the node file appears complete or not at all. The new file is locked before anyone can see it.
// Returns its descriptor, or -1 when another process made the node file meanwhile.
int createNodeFile(const std::string& folder)
{
    const std::string path = folder + TBPlusTree::kNodeFile;
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        cannot("create", tmp, errno);
    std::array<uint8_t, TBPlusTree::kNodeSize> header{};
    header[0] = 1;
    putI32(&header[kHdrRoot], -1);
    putI32(&header[kHdrNextNode], 1);
    putI32(&header[kHdrFreeNode], -1);
    putI32(&header[kHdrFreeData], -1);
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::pwrite(fd, header.data(), header.size(), 0) == ssize_t(header.size());
    const int err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        ::close(fd);
        cannot("write", tmp, err);
    }
    const int linked = ::link(tmp.c_str(), path.c_str());
    const int linkErr = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        ::close(fd);
        if (linkErr == EEXIST)
            return -1;
        cannot("create", path, linkErr);
    }
    return fd;
}

} // namespace

void TBPlusTree::openFiles(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw EBPlusTreeError("cannot create the folder " + folder + ": " + ec.message());
    const std::string nodePath = folder + kNodeFile, dataPath = folder + kDataFile;
    const std::string redoPath = folder + kRedoFile;

    Fd nodeFd, dataFd;
    bool created = false;
    for (int attempt = 0; attempt < 3 && nodeFd.get() < 0; ++attempt) {
        nodeFd = Fd(openRegular(nodePath, 0));
        if (nodeFd.get() >= 0) {
            if (::flock(nodeFd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    throw EBPlusTreeError(nodePath + " is in use by another process");
                cannot("lock", nodePath, errno);
            }
            break;
        }
        // Only a missing node file means there is no store; anything else (no access, a folder
        // in its place, a symbolic link) must leave whatever is there untouched.
        if (errno != ENOENT)
            cannot("open", nodePath, errno);
        dataFd = Fd(openRegular(dataPath, O_CREAT));
        if (dataFd.get() < 0)
            cannot("open", dataPath, errno);
        struct stat st {};
        if (::fstat(dataFd.get(), &st) != 0 || st.st_size != 0)
            throw EBPlusTreeError(dataPath + " holds records but " + nodePath
                                  + " is missing; remove both files to start an empty history");
        nodeFd = Fd(createNodeFile(folder));
        created = nodeFd.get() >= 0;
        if (!created)
            dataFd = Fd();
    }
    if (nodeFd.get() < 0)
        throw EBPlusTreeError("cannot create " + nodePath);
    m_nodes = std::make_unique<plat::MappedFile>(nodeFd.release(), nodePath);

    if (dataFd.get() < 0) {
        dataFd = Fd(openRegular(dataPath, 0));
        if (dataFd.get() < 0 && errno == ENOENT) {
            // A data file may be made anew only for a store that has no data records.
            if (m_nodes->size() < uint64_t(kNodeSize) || getI32(m_nodes->data() + kHdrNextData) != 0)
                throw EBPlusTreeError(dataPath + " is missing");
            dataFd = Fd(openRegular(dataPath, O_CREAT | O_EXCL));
        }
        if (dataFd.get() < 0)
            cannot("open", dataPath, errno);
    }
    m_data = std::make_unique<plat::MappedFile>(dataFd.release(), dataPath);
    // A find through the key index reads one data record at random; records are only ever
    // appended. The node file, changed in place at random, keeps small pages.
    m_data->preferLargePages();

    const int redoFd = openRegular(redoPath, O_CREAT);
    if (redoFd < 0)
        cannot("open", redoPath, errno);
    m_redo = std::make_unique<plat::MappedFile>(redoFd, redoPath);
    if (created) {
        // Whatever a redo file holds belongs to an earlier store that was removed.
        m_redo->resize(0);
    }
}

void TBPlusTree::replayRedo()
{
    plat::MappedFile& redo = *m_redo;
    if (redo.size() >= 4) {
        const uint32_t entries = std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(redo.data())).load();
        if (entries != 0) {
            if (entries > uint32_t(kRedoMaxEntries) || redo.size() < kRedoEntries + uint64_t(entries) * kRedoEntry)
                damaged("redo file");
            for (uint32_t k = 0; k < entries; ++k) {
                const uint8_t* e = redo.data() + kRedoEntries + uint64_t(k) * kRedoEntry;
                const int32_t record = getI32(e);
                if (record < 0 || (uint64_t(record) + 1) * kNodeSize > m_nodes->size())
                    damaged("redo file");
                std::memcpy(m_nodes->data() + uint64_t(record) * kNodeSize, e + 4, kNodeSize);
            }
            orderStores();
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(redo.data())).store(0);
        }
    }
    if (redo.size() != kRedoSize)
        redo.resize(kRedoSize);
}

void TBPlusTree::loadHeader()
{
    if (m_nodes->size() < uint64_t(kNodeSize))
        damaged("the header is cut short");
    const uint8_t* p = m_nodes->data();
    if (p[0] != 1)
        damaged("not a history store");
    Header h;
    h.Buckets = getI32(p + kHdrBuckets);
    h.Items = getI32(p + kHdrItems);
    h.Root = getI32(p + kHdrRoot);
    h.NextNode = getI32(p + kHdrNextNode);
    h.NextData = getI32(p + kHdrNextData);
    h.FreeNode = getI32(p + kHdrFreeNode);
    h.FreeData = getI32(p + kHdrFreeData);
    h.Height = getI32(p + kHdrHeight);

    const int64_t nodeRecords = int64_t(m_nodes->size() / kNodeSize);
    const int64_t dataRecords = int64_t(m_data->size() / kDataSize);
    if (h.NextNode < 1 || h.NextNode > nodeRecords)
        damaged("node file cut short or bad node count");
    if (h.NextData < 0 || h.NextData > dataRecords)
        damaged("data file cut short or bad record count");
    if (h.Buckets < 0 || h.Items < 0)
        damaged("bad counts");
    if (h.Height < 0 || h.Height > kMaxHeight || h.Height >= h.NextNode || (h.Height == 0) != (h.Root == -1)
        || (h.Height > 0 && (h.Root < 1 || h.Root >= h.NextNode)))
        damaged("bad root or height");
    if ((h.FreeNode != -1 && (h.FreeNode < 1 || h.FreeNode >= h.NextNode))
        || (h.FreeData != -1 && (h.FreeData < 0 || h.FreeData >= h.NextData)))
        damaged("bad free list");
    m_header = h;
}

// The tree's own shape must agree with the header before anything is looked up or added. Pointer
// 0 leads from the root down the leftmost path, and only the first lowest-level node has -1 there:
// so the path must end in that node after exactly height levels. A height that is off (which would
// take nodes for data records, or the reverse, and make inserts write into the wrong level) is
// found here.
void TBPlusTree::checkShape() const
{
    int32_t r = m_header.Root;
    for (int32_t level = 0; level < m_header.Height; ++level) {
        const uint8_t* n = node(r);
        const bool lowest = level + 1 == m_header.Height;
        if ((pointerAt(n, 0) == -1) != lowest)
            damaged("height " + std::to_string(m_header.Height) + " disagrees with the depth of the tree");
        r = pointerAt(n, 0);
    }
}

struct TBPlusTree::Walk {
    std::vector<bool> nodes, data;   // reached so far
    int64_t nodeCount = 0, dataCount = 0;
};

// Every node and data record the tree reaches, once each, and each data record holding the key
// its pointer is filed under: key i of a lowest-level node for pointer i, and for pointer 0 (in
// every such node but the first) the key that was moved up a level when the node was split off,
// which is the nearest key above it on the way down. What the walk reaches must be what the
// header counts: records beyond its next-unused numbers are never part of the tree (a writer
// killed during an insert may leave some there, and the next insert takes those numbers again).
// So a changed key byte is found on open, before any find could answer "not there" for the key.
void TBPlusTree::checkTree() const
{
    if (m_header.Height == 0) {
        if (m_header.Buckets != 0 || m_header.Items != 0)
            damaged("an empty tree with records counted");
        return;
    }
    Walk w;
    w.nodes.assign(size_t(m_header.NextNode), false);
    w.data.assign(size_t(m_header.NextData), false);
    walk(w, m_header.Root, 0, {}, true);
    if (w.nodeCount != m_header.Buckets)
        damaged("\"Buckets\" is " + std::to_string(m_header.Buckets) + " but the tree has "
                + std::to_string(w.nodeCount) + " nodes");
    if (w.dataCount != m_header.Items)
        damaged("\"Items\" is " + std::to_string(m_header.Items) + " but the tree has "
                + std::to_string(w.dataCount) + " data records");
}

void TBPlusTree::walk(Walk& w, int32_t r, int32_t level, std::string_view above, bool leftmost) const
{
    const uint8_t* n = node(r);
    if (w.nodes[size_t(r)])
        damaged("node " + std::to_string(r) + " is reached twice");
    w.nodes[size_t(r)] = true;
    ++w.nodeCount;
    const int32_t count = getI32(n + kNodeCount);
    if (level + 1 < m_header.Height) {
        for (int32_t i = 0; i <= count; ++i)
            walk(w, child(n, i, false), level + 1, i == 0 ? above : keyView(n, i), leftmost && i == 0);
        return;
    }
    for (int32_t i = 0; i <= count; ++i) {
        const int32_t p = child(n, i, true);
        if (p == -1 && leftmost)
            continue;   // the first lowest-level node has no record before its first key
        if (p == -1)
            damaged("data pointer 0 of node " + std::to_string(r) + " is missing");
        if (w.data[size_t(p)])
            damaged("data record " + std::to_string(p) + " is reached twice");
        w.data[size_t(p)] = true;
        ++w.dataCount;
        if (shortView(dataRecord(p) + kDataKey) != (i == 0 ? above : keyView(n, i)))
            damaged("data pointer " + std::to_string(i) + " of node " + std::to_string(r)
                    + " leads to another key's record");
    }
}

void TBPlusTree::Close()
{
    if (!m_nodes)
        return;
    m_open = false;
    m_levels.clear();
    m_keys.reset();
    std::string error;
    try {
        // Give back the growth steps, so a closed store is exactly its records.
        m_nodes->resize(uint64_t(m_header.NextNode) * kNodeSize);
        m_data->resize(uint64_t(m_header.NextData) * kDataSize);
    } catch (const std::system_error& e) {
        error = e.what();
    }
    // The redo file is empty after every completed insert; remove it while the lock is still held.
    if (m_redo && ::unlink(m_redo->name().c_str()) != 0 && error.empty())
        error = "cannot remove " + m_redo->name() + ": " + errnoText(errno);
    m_redo.reset();
    m_data.reset();
    m_nodes.reset();   // closing the node file releases the lock
    if (!error.empty())
        throw EBPlusTreeError(error);
}

// Nodes are checked as far as they are used: the record number and key count here, each key's
// length as it is compared, each pointer as it is followed. Whatever a damaged node holds, no
// read leaves its record and no pointer leaves the files.
const uint8_t* TBPlusTree::node(int32_t record) const
{
    if (record < 1 || record >= m_header.NextNode)
        damaged("node pointer out of range");
    const uint8_t* n = m_nodes->data() + uint64_t(record) * kNodeSize;
    // The search in the node reads about five of its cache lines, one after another: ask for all
    // of them at once, so that a node out of the cache costs one wait, not five.
    for (int at = 64; at < kNodeSize; at += 64)
        __builtin_prefetch(n + at);
    __builtin_prefetch(n + kNodeSize - 1);
    const int32_t count = getI32(n + kNodeCount);
    if (count < 1 || count > kMaxKeys)   // every node in the tree holds a key
        damaged("bad key count in node " + std::to_string(record));
    return n;
}

// Key j (1-based) of node n.
std::string_view TBPlusTree::keyView(const uint8_t* n, int32_t j) const
{
    const uint8_t* key = keyAt(n, j);
    if (key[0] > kKeyLength)
        damaged("bad key in node " + std::to_string((n - m_nodes->data()) / kNodeSize));
    return shortView(key);
}

// Pointer i of node n: a node of the next level, or in a node of the lowest level a data record
// (pointer 0 of the first such node being -1).
int32_t TBPlusTree::child(const uint8_t* n, int32_t i, bool lowest) const
{
    const int32_t p = pointerAt(n, i);
    const bool ok = lowest ? (p >= 0 && p < m_header.NextData) || (i == 0 && p == -1)
                           : p >= 1 && p < m_header.NextNode;
    if (!ok)
        damaged("bad pointer in node " + std::to_string((n - m_nodes->data()) / kNodeSize));
    return p;
}

// The number of keys in node n that are <= key.
int32_t TBPlusTree::upperBound(const uint8_t* n, std::string_view key) const
{
    int32_t lo = 0, hi = getI32(n + kNodeCount);
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint8_t* k = keyAt(n, mid + 1);
        if (k[0] > kKeyLength)
            damaged("bad key in node " + std::to_string((n - m_nodes->data()) / kNodeSize));
        if (shortView(k) <= key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const uint8_t* TBPlusTree::dataRecord(int32_t record) const
{
    if (record < 0 || record >= m_header.NextData)
        damaged("data pointer out of range");
    const uint8_t* d = m_data->data() + uint64_t(record) * kDataSize;
    if (d[kDataKey] > kKeyLength || d[kDataText] > kKeyLength)
        damaged("bad data record " + std::to_string(record));
    return d;
}

void TBPlusTree::readData(int32_t record, THistoryRec& rec) const
{
    const uint8_t* d = dataRecord(record);
    rec.Key = shortView(d + kDataKey);
    rec.TextDigest = shortView(d + kDataText);
    rec.TimeStamp = getF64(d + kDataStamp);
    rec.Flag = d[kDataFlag] != 0;
}

// The key of data record r, checked.
auto TBPlusTree::recordKey() const
{
    return [this](int32_t r) { return shortView(dataRecord(r) + kDataKey); };
}

void TBPlusTree::Find(std::string_view Key, bool& Found, THistoryRec& Rec)
{
    ensureOpen();
    m_accesses = 0;
    m_found = -1;
    Found = false;
    const int32_t height = m_header.Height;
    if (height == 0)
        return;
    Key = cut(Key);
    // The index pays for itself once the finds outnumber a sixty-fourth of the records: reading a
    // record in order and filing its key costs about that part of a walk through the nodes.
    if (!m_keys && ++m_finds >= std::max<int64_t>(4096, m_header.Items / 64))
        buildKeyIndex();
    if (m_keys) {
        const auto [slot, held] = m_keys->lookup(KeyIndex::tagOf(Key), Key, recordKey());
        if (!held)
            return;
        if (!(*slot & KeyIndex::kWalk)) {
            const int32_t p = KeyIndex::recordOf(*slot);
            ++m_accesses;
            readData(p, Rec);
            Found = true;
            m_found = p;
            return;
        }
    }
    int32_t r = m_header.Root;
    std::string_view above;   // the nearest key on the way down that led right of pointer 0
    for (int32_t level = 0; level + 1 < height; ++level) {
        const uint8_t* n = node(r);
        const int32_t c = upperBound(n, Key);
        if (c > 0)
            above = keyView(n, c);
        r = child(n, c, false);
        ++m_accesses;
        m_levels[size_t(level + 1)] = r;
    }
    const uint8_t* leaf = node(r);
    const int32_t count = getI32(leaf + kNodeCount);
    const int32_t i = upperBound(leaf, Key);
    const int32_t p = child(leaf, i, true);
    // Pointer i must lead to the record of key i: a key that differs from its record's is damage,
    // never a reason to answer "not there". The neighbours of a key that is not there are the
    // ones a changed key byte would have moved it past.
    const auto mustHoldItsKey = [&](int32_t j) {
        if (shortView(dataRecord(child(leaf, j, true)) + kDataKey) != keyView(leaf, j))
            damaged("data pointer " + std::to_string(j) + " of node " + std::to_string(r)
                    + " leads to another key's record");
    };
    if (p == -1)
        return;
    if (i > 0 && keyView(leaf, i) != Key) {
        mustHoldItsKey(i);
        if (i < count)
            mustHoldItsKey(i + 1);
        return;
    }
    const uint8_t* d = dataRecord(p);
    ++m_accesses;
    // Pointer 0 of a lowest-level node is the record of the key moved up when the node was split
    // off; a smaller key than the node's first also lands there, so the record's own key decides,
    // once it is the key that was moved up.
    if (shortView(d + kDataKey) != Key) {
        if (i == 0 && shortView(d + kDataKey) == above) {
            mustHoldItsKey(1);   // every node holds a key
            return;
        }
        damaged("data pointer " + std::to_string(i) + " of node " + std::to_string(r) + " leads to another key's record");
    }
    readData(p, Rec);
    Found = true;
    m_found = p;
}

// Reads the keys from the data file in record order. That is the tree's set of keys only when
// every record below the next-unused number is in the tree (Open's walk counted them); a store
// with a free list keeps walking the nodes.
void TBPlusTree::buildKeyIndex()
{
    if (m_header.FreeData != -1 || m_header.Items != m_header.NextData) {
        m_finds = std::numeric_limits<int64_t>::min();
        return;
    }
    try {
        auto keys = std::make_unique<KeyIndex>(m_header.NextData);
        // Sixteen records at a time: their slots are asked for before any is written, so that the
        // table's cache misses overlap.
        constexpr int32_t kBatch = 16;
        std::array<uint32_t, kBatch> tags{};
        for (int32_t first = 0; first < m_header.NextData; first += kBatch) {
            const int32_t n = std::min(kBatch, m_header.NextData - first);
            for (int32_t k = 0; k < n; ++k) {
                const uint8_t* d = m_data->data() + uint64_t(first + k) * kDataSize;
                if (d[kDataKey] > kKeyLength) {
                    m_finds = std::numeric_limits<int64_t>::min();   // a damaged record: finds go on without
                    return;
                }
                tags[size_t(k)] = KeyIndex::tagOf(shortView(d + kDataKey));
                keys->prefetch(tags[size_t(k)]);
            }
            for (int32_t k = 0; k < n; ++k) {
                const uint8_t* d = m_data->data() + uint64_t(first + k) * kDataSize;
                keys->put(tags[size_t(k)], shortView(d + kDataKey), first + k, true, recordKey());
            }
        }
        m_keys = std::move(keys);
    } catch (const std::bad_alloc&) {
        m_finds = std::numeric_limits<int64_t>::min();   // no room: finds go on walking
    }
}

int32_t TBPlusTree::takeNode(Header& h)
{
    int32_t r;
    if (h.FreeNode != -1) {
        r = h.FreeNode;
        const int32_t next = pointerAt(m_nodes->data() + uint64_t(r) * kNodeSize, 0);
        if (next != -1 && (next < 1 || next >= h.NextNode))
            damaged("bad free list");
        h.FreeNode = next;
    } else {
        r = h.NextNode++;
    }
    ++h.Buckets;
    return r;
}

int32_t TBPlusTree::takeData(Header& h)
{
    int32_t r;
    if (h.FreeData != -1) {
        r = h.FreeData;
        const int32_t next = getI32(m_data->data() + uint64_t(r) * kDataSize + kDataFreeNext);
        if (next != -1 && (next < 0 || next >= h.NextData))
            damaged("bad free list");
        h.FreeData = next;
    } else {
        r = h.NextData++;
    }
    ++h.Items;
    return r;
}

void TBPlusTree::Insert(const THistoryRec& Rec)
{
    ensureOpen();
    m_accesses = 0;
    const std::string_view key = cut(Rec.Key);
    const int32_t height = m_header.Height;

    // An insert takes at most one node per level plus a new root, and one data record. Grow the
    // files first, so that nothing after this can fail half-way for want of space.
    if (height == kMaxHeight || m_header.NextNode > std::numeric_limits<int32_t>::max() - height - 1
        || m_header.NextData == std::numeric_limits<int32_t>::max())
        throw EBPlusTreeError(m_folder + kNodeFile + ": the history store is full");
    try {
        m_nodes->reserve(uint64_t(m_header.NextNode + height + 1) * kNodeSize);
        m_data->reserve(uint64_t(m_header.NextData + 1) * kDataSize);
    } catch (const std::system_error& e) {
        throw EBPlusTreeError(e.what());
    }

    // Down to the lowest level, remembering the node and the position at each level.
    std::array<int32_t, kMaxHeight> path{}, position{};
    int32_t r = m_header.Root;
    for (int32_t level = 0; level < height; ++level) {
        const uint8_t* n = node(r);
        if (m_levels[size_t(level)] != r) {
            ++m_accesses;
            m_levels[size_t(level)] = r;
        }
        path[size_t(level)] = r;
        position[size_t(level)] = upperBound(n, key);
        if (level + 1 < height)
            r = child(n, position[size_t(level)], false);
    }

    // New records go into slots nothing points at yet, so they are written directly.
    Header h = m_header;
    const int32_t dataRecord = takeData(h);
    {
        uint8_t* d = m_data->data() + uint64_t(dataRecord) * kDataSize;
        std::memset(d, 0, kDataSize);
        putShort(d + kDataKey, key);
        putShort(d + kDataText, Rec.TextDigest);
        putF64(d + kDataStamp, Rec.TimeStamp);
        d[kDataFlag] = Rec.Flag ? 1 : 0;
        ++m_accesses;
    }

    // Back up: put the handed-up key and pointer after the keys <= it; a full node splits.
    m_changed.clear();
    std::array<uint8_t, kShortString> upKey{};
    putShort(upKey.data(), key);
    int32_t upPointer = dataRecord;
    bool handing = true;
    for (int32_t level = height - 1; level >= 0 && handing; --level) {
        const uint8_t* n = m_nodes->data() + uint64_t(path[size_t(level)]) * kNodeSize;
        const int count = getI32(n + kNodeCount);
        const int at = position[size_t(level)] + 1;
        Image& changed = m_changed.emplace_back();
        changed.record = path[size_t(level)];
        if (count < kMaxKeys) {
            // Room in the node: keys at..count and their pointers move one place up.
            uint8_t* b = changed.bytes.data();
            std::memcpy(b, n, kNodeSize);
            std::memmove(b + kNodeKeys + at * kShortString, b + kNodeKeys + (at - 1) * kShortString,
                         size_t(count - at + 1) * kShortString);
            std::memcpy(b + kNodeKeys + (at - 1) * kShortString, upKey.data(), kShortString);
            std::memmove(b + kNodePointers + 4 * (at + 1), b + kNodePointers + 4 * at, size_t(count - at + 1) * 4);
            putI32(b + kNodePointers + 4 * at, upPointer);
            putI32(b + kNodeCount, count + 1);
            ++m_accesses;
            handing = false;
            break;
        }
        // Full: take the 23 keys in order; 1 to 11 stay, 12 goes up, 13 to 23 move to a new node
        // whose pointer 0 is 12's.
        Entries e;
        e.count = count + 1;
        e.pointers[0] = pointerAt(n, 0);
        for (int j = 1, src = 1; j <= e.count; ++j) {
            if (j == at) {
                e.keys[size_t(j)] = upKey;
                e.pointers[size_t(j)] = upPointer;
            } else {
                std::memcpy(e.keys[size_t(j)].data(), keyAt(n, src), kShortString);
                e.pointers[size_t(j)] = pointerAt(n, src);
                ++src;
            }
        }
        constexpr int kKeep = (kMaxKeys + 1) / 2;
        const int32_t right = takeNode(h);
        writeNode(m_nodes->data() + uint64_t(right) * kNodeSize, e, kKeep + 2, kMaxKeys - kKeep, e.pointers[kKeep + 1]);
        writeNode(changed.bytes.data(), e, 1, kKeep, e.pointers[0]);
        m_accesses += 2;
        upKey = e.keys[kKeep + 1];
        upPointer = right;
    }
    if (handing) {
        // The root split (or the tree was empty): a new root over the old one.
        const int32_t root = takeNode(h);
        Entries e;
        e.keys[1] = upKey;
        e.pointers[1] = upPointer;
        writeNode(m_nodes->data() + uint64_t(root) * kNodeSize, e, 1, 1, h.Root);
        ++m_accesses;
        h.Root = root;
        ++h.Height;
    }

    commit(h);
    ++m_accesses;
    if (h.Height != height) {
        m_levels.assign(size_t(h.Height), -1);
        m_levels[0] = h.Root;
    }
    m_header = h;
    if (m_keys) {
        try {
            m_keys->put(KeyIndex::tagOf(key), key, dataRecord, false, recordKey());
        } catch (const std::bad_alloc&) {
            m_keys.reset();   // the insert is stored; finds walk until the index is made again
            m_finds = 0;
        }
    }
}

// Writes the changed nodes and the header h so that a process killed at any point leaves either
// all of them or none of them in effect (after the next open's replay).
void TBPlusTree::commit(const Header& h)
{
    uint8_t* redo = m_redo->data();
    uint32_t entries = 0;
    for (const Image& image : m_changed) {
        uint8_t* e = redo + kRedoEntries + uint64_t(entries++) * kRedoEntry;
        putI32(e, image.record);
        std::memcpy(e + 4, image.bytes.data(), kNodeSize);
    }
    uint8_t* header = redo + kRedoEntries + uint64_t(entries++) * kRedoEntry;
    putI32(header, 0);
    header += 4;
    std::memset(header, 0, kNodeSize);
    header[0] = 1;
    putI32(header + kHdrBuckets, h.Buckets);
    putI32(header + kHdrItems, h.Items);
    putI32(header + kHdrRoot, h.Root);
    putI32(header + kHdrNextNode, h.NextNode);
    putI32(header + kHdrNextData, h.NextData);
    putI32(header + kHdrFreeNode, h.FreeNode);
    putI32(header + kHdrFreeData, h.FreeData);
    putI32(header + kHdrHeight, h.Height);

    std::atomic_ref<uint32_t> state(*reinterpret_cast<uint32_t*>(redo));
    orderStores();   // new records and the redo entries before the mark
    state.store(entries, std::memory_order_relaxed);
    orderStores();   // the mark before any change in place
    for (const Image& image : m_changed)
        std::memcpy(m_nodes->data() + uint64_t(image.record) * kNodeSize, image.bytes.data(), kNodeSize);
    std::memcpy(m_nodes->data(), header, kNodeSize);
    orderStores();   // every change in place before the mark is cleared
    state.store(0, std::memory_order_relaxed);
}
