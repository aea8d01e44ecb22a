#include "usenet/BlockWriter.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

constexpr std::size_t kPreallocMinimum = 256 * 1024;

} // namespace

BlockWriter::~BlockWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BlockWriter::writeAt(int fd, const uint8_t* p, std::size_t n, int64_t offset)
{
    // Allocating a large block's disk space in one go first makes the write faster on ext4
    // (measured 9-11 instead of 7-9 GB/s for 2 MiB blocks in the page cache). The size stays as it
    // is, so it never counts bytes not yet written (should the write then fail, the space stays
    // allocated past the end until the file is removed or cut). Where the file system cannot, or
    // the disk is full, the write below says what is wrong.
    if (n >= kPreallocMinimum)
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(n));
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, offset);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
}

void BlockWriter::rethrow()
{
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

void BlockWriter::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_blocks.empty(); });
    rethrow();
}

void BlockWriter::write(int fd, const uint8_t* data, std::size_t n, int64_t offset)
{
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            writeAt(fd, data, n, offset);
            return;
        }
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_blocks.size() < m_depth; });
        rethrow();
        m_blocks.push_back({fd, data, n, offset});
    }
    m_changed.notify_all();
}

void BlockWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_blocks.empty() || m_stop; });
        if (m_blocks.empty())
            return;
        const Block b = m_blocks.front();
        lock.unlock();
        std::exception_ptr error;
        try {
            writeAt(b.fd, b.data, b.size, b.offset);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            m_error = error;
            m_blocks.clear();   // what follows a failed write is not written
        } else {
            m_blocks.pop_front();
        }
        m_changed.notify_all();
    }
}
