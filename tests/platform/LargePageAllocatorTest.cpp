#include "platform/memory/LargePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

using plat::LargeVector;

// A table that grows from the heap onto large pages and shrinks back keeps every value, each
// block going back the way it came (the sanitizers' build checks the frees).
TEST(LargePageAllocator, AVectorGrowsOntoLargePagesAndBackKeepingItsValues)
{
    constexpr size_t kLarge = plat::LargePageAllocator<uint64_t>::kWorthIt / sizeof(uint64_t) * 3 + 5;
    LargeVector<uint64_t> v;
    for (uint64_t i = 0; i < kLarge; ++i)
        v.push_back(i * 7);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % plat::LargePageAllocator<uint64_t>::kPage, 0u);
    v.resize(1000);
    v.shrink_to_fit();
    LargeVector<uint64_t> copy = v;
    ASSERT_EQ(copy.size(), 1000u);
    for (uint64_t i = 0; i < 1000; ++i)
        ASSERT_EQ(copy[i], i * 7);
}
