#include "usenet/CRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

// Every folding path gives zlib's CRC for every length around its block sizes (16 to 256 bytes,
// and the steps between), from any start value and alignment, and for long buffers.
TEST(CRC32, EveryPathGivesZlibsValue)
{
    std::mt19937 rng(11);
    std::string data(70000, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    std::vector<std::size_t> lengths;
    for (std::size_t len = 0; len <= 1100; ++len)
        lengths.push_back(len);
    for (std::size_t len : {2047u, 2048u, 4096u + 17u, 65536u, 69999u - 63u})
        lengths.push_back(len);
    for (CrcPath p : kCrcPaths) {
        if (!CRC32PathSupported(p)) {
            std::cout << "note: this processor has no " << CRC32PathName(p) << "; that path is checked where a processor has it\n";
            continue;
        }
        for (std::size_t len : lengths) {
            const uint32_t start = len % 3 ? static_cast<uint32_t>(rng()) : 0u;
            const auto* at = reinterpret_cast<const Bytef*>(data.data()) + rng() % 64;
            ASSERT_EQ(CRC32BufWith(p, start, at, len), crc32_z(start, at, len)) << CRC32PathName(p) << " length " << len;
        }
    }
    EXPECT_TRUE(CRC32PathSupported(CRC32BestPath()));
}
