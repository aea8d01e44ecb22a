#pragma once
// CRC-32 of IEEE 802.3 / zlib (reflected, polynomial 0xEDB88320), as yEnc uses it.
//   CRC32Update(crc, p, n)  advances the raw register: no inversion on entry or exit.
//   CRC32Buf(crc, p, n)     the usual convention: CRC32Buf(0, data) is the CRC-32 of data, and
//                           CRC32Buf(CRC32Buf(0, a), b) is the CRC-32 of a followed by b.
// Both run on zlib's crc32_z, which is many times faster than a byte-table loop.
#include <cstddef>
#include <cstdint>

uint32_t CRC32Update(uint32_t crc, const void* bytes, std::size_t count);
uint32_t CRC32Buf(uint32_t crc, const void* bytes, std::size_t count);
