#pragma once
// CRC-32 of IEEE 802.3 / zlib (reflected, polynomial 0xEDB88320), as yEnc uses it.
//   CRC32Update(crc, p, n)  advances the raw register: no inversion on entry or exit.
//   CRC32Buf(crc, p, n)     the usual convention: CRC32Buf(0, data) is the CRC-32 of data, and
//                           CRC32Buf(CRC32Buf(0, a), b) is the CRC-32 of a followed by b.
//   CRC32Combine(a, b, n)   the CRC-32 of A followed by B, from a = CRC-32 of A, b = CRC-32 of B and
//                           n = length of B, without reading either again.
// Carry-less multiplication (PCLMULQDQ) folds long buffers where the processor has it; zlib's crc32_z
// does the rest. Both are many times faster than a byte-table loop.
#include <cstddef>
#include <cstdint>

uint32_t CRC32Update(uint32_t crc, const void* bytes, std::size_t count);
uint32_t CRC32Buf(uint32_t crc, const void* bytes, std::size_t count);
uint32_t CRC32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB);
