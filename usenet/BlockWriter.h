#pragma once
// Writes blocks to a file on a thread of its own, so that the caller fills the next block meanwhile
// (TyDecoder decodes while the blocks before are written). Up to `depth` blocks are in hand at a
// time, written in the order given. The thread starts with the first block and ends with the
// writer; where no thread can be started, write() writes the block itself.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

class BlockWriter {
public:
    explicit BlockWriter(std::size_t depth = 1) : m_depth(depth < 1 ? 1 : depth) {}
    ~BlockWriter();   // waits for the blocks in hand; an error writing them is dropped
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    std::size_t depth() const { return m_depth; }

    // Waits until fewer than depth blocks are in hand (throwing an error of theirs, as wait()
    // does), then starts writing n bytes of data at offset of fd. data and fd must stay as they
    // are until depth further blocks have been handed over, or wait() returns.
    void write(int fd, const uint8_t* data, std::size_t n, int64_t offset);
    // Returns when no block is in hand; throws the first std::system_error that writing gave.
    // After an error the blocks behind it are not written.
    void wait();

    // Writes all n bytes at offset, here and now (pwrite, again after EINTR and short writes).
    static void writeAt(int fd, const uint8_t* data, std::size_t n, int64_t offset);

private:
    struct Block {
        int fd;
        const uint8_t* data;
        std::size_t size;
        int64_t offset;
    };
    void run();
    void rethrow();   // with m_mutex held

    const std::size_t m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_blocks;   // in hand; the first is being written
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};
