#pragma once
// A regular file mapped shared into memory, growable. Stores through data() land in the page cache
// at once, so they survive the process being killed at any instruction (not a power loss: nothing
// here syncs to disk). The mapping reserves more address space than the file holds, so growing the
// file rarely moves it; pointers into data() are valid only until the next call to reserve().
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class MappedFile {
public:
    // Takes over fd (an open, read-write regular file); name is used in error texts only.
    MappedFile(int fd, std::string name);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    int fd() const { return m_fd; }
    const std::string& name() const { return m_name; }
    // Current length of the file in bytes.
    uint64_t size() const { return m_size; }
    uint8_t* data() { return m_base; }
    const uint8_t* data() const { return m_base; }

    // Makes the file at least bytes long. Growth goes in steps of a quarter of the size (at least
    // 256 KiB) with the blocks allocated (posix_fallocate), so a later store into the mapping can
    // never hit a full disk (which would raise SIGBUS); a full disk is reported here instead.
    // Throws std::system_error; on failure the file and mapping are as before.
    void reserve(uint64_t bytes);
    // Sets the exact length, growing as reserve() does (used to give back the growth steps on a
    // clean close, and for files of a fixed length).
    void resize(uint64_t bytes);
    // Asks for the file's page cache in 2 MiB pages, mapped whole, where the kernel and the file
    // system keep them (a hint; nothing changes where they do not): reads at random over a large
    // file then seldom miss the address translation cache, each miss being one more wait for
    // memory. Growth then ends on a 2 MiB boundary. Meant for files read at random and written at
    // their end: a store into a page dirties all of it, so a file written at random places would
    // be written back 2 MiB for every few bytes changed.
    void preferLargePages();

private:
    void map(uint64_t span);
    void cover(uint64_t bytes);
    void unmap();

    int m_fd = -1;
    std::string m_name;
    uint64_t m_size = 0;
    uint8_t* m_base = nullptr;
    uint64_t m_span = 0;
    bool m_largePages = false;
};

} // namespace plat
