#pragma once
// An allocator for large tables (std::vector) that puts them on 2 MiB pages where the kernel gives
// them (transparent huge pages in "madvise" mode; a hint, so small pages serve where it does not).
// A table of tens of megabytes is then first touched in one page fault per 2 MiB rather than per
// 4 KiB, and reads at random over it seldom miss the address translation cache, whose misses grow
// with the table's size. Tables under kWorthIt come from the heap as usual.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace plat {

template <class T>
struct LargePageAllocator {
    using value_type = T;
    static constexpr std::size_t kPage = std::size_t(2) << 20;
    static constexpr std::size_t kWorthIt = std::size_t(4) << 20;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > (std::size_t(-1) - kPage) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kWorthIt)
            return std::allocator<T>().allocate(n);
        const std::size_t rounded = (bytes + kPage - 1) / kPage * kPage;   // aligned_alloc wants a multiple
        void* p = std::aligned_alloc(kPage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n * sizeof(T) < kWorthIt)
            std::allocator<T>().deallocate(p, n);
        else
            std::free(p);
    }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;

} // namespace plat
