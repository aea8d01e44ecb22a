#include "platform/fs/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace plat {

namespace {

constexpr uint64_t kMinSpan = uint64_t(64) << 20;   // address space only; costs no memory
constexpr uint64_t kMinStep = uint64_t(256) << 10;
constexpr uint64_t kLargePage = uint64_t(2) << 20;

[[noreturn]] void fail(int err, const std::string& what)
{
    throw std::system_error(err, std::generic_category(), what);
}

} // namespace

MappedFile::MappedFile(int fd, std::string name)
    : m_fd(fd), m_name(std::move(name))
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        ::close(m_fd);
        fail(err, m_name);
    }
    m_size = uint64_t(st.st_size);
    try {
        map(std::max(kMinSpan, m_size * 2));
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

MappedFile::~MappedFile()
{
    unmap();
    if (m_fd >= 0)
        ::close(m_fd);
}

void MappedFile::map(uint64_t span)
{
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    span = (span + page - 1) / page * page;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED)
        fail(errno, m_name + ": cannot map");
    m_base = static_cast<uint8_t*>(p);
    m_span = span;
    if (m_largePages)
        ::madvise(p, span, MADV_HUGEPAGE);   // a hint: small pages serve as before
}

// Maps a larger span before the file grows into it (a mapping may reach past the end of the
// file), so that a failure leaves everything as it was.
void MappedFile::cover(uint64_t bytes)
{
    if (bytes <= m_span)
        return;
    uint8_t* const old = m_base;
    const uint64_t oldSpan = m_span;
    map(bytes * 2);
    ::munmap(old, oldSpan);
}

void MappedFile::unmap()
{
    if (m_base)
        ::munmap(m_base, m_span);
    m_base = nullptr;
    m_span = 0;
}

void MappedFile::reserve(uint64_t bytes)
{
    if (bytes <= m_size)
        return;
    uint64_t target = std::max({bytes, m_size + m_size / 4, m_size + kMinStep});
    // No large page may reach past the file's end: ending on a large page's boundary lets every
    // page the file is filled into be a large one.
    if (m_largePages && target >= kLargePage)
        target = (target + kLargePage - 1) / kLargePage * kLargePage;
    cover(target);
    if (const int err = ::posix_fallocate(m_fd, off_t(m_size), off_t(target - m_size)); err != 0) {
        // Give back what a partial allocation may have added, so the length stays what we know.
        if (::ftruncate(m_fd, off_t(m_size)) != 0) { /* the length check on the next open copes */ }
        fail(err, m_name + ": cannot grow");
    }
    m_size = target;
}

void MappedFile::preferLargePages()
{
    m_largePages = true;
    ::madvise(m_base, m_span, MADV_HUGEPAGE);
}

void MappedFile::resize(uint64_t bytes)
{
    if (bytes > m_size) {
        cover(bytes);
        if (const int err = ::posix_fallocate(m_fd, off_t(m_size), off_t(bytes - m_size)); err != 0)
            fail(err, m_name + ": cannot grow");
    } else if (::ftruncate(m_fd, off_t(bytes)) != 0) {
        fail(errno, m_name + ": cannot set length");
    }
    m_size = bytes;
}

} // namespace plat
