#pragma once
// CRC-32 of IEEE 802.3 / zlib (reflected, polynomial 0xEDB88320), as yEnc uses it.
//   CRC32Update(crc, p, n)  advances the raw register: no inversion on entry or exit.
//   CRC32Buf(crc, p, n)     the usual convention: CRC32Buf(0, data) is the CRC-32 of data, and
//                           CRC32Buf(CRC32Buf(0, a), b) is the CRC-32 of a followed by b.
//   CRC32Combine(a, b, n)   the CRC-32 of A followed by B, from a = CRC-32 of A, b = CRC-32 of B and
//                           n = length of B, without reading either again.
// Long buffers are folded by carry-less multiplication, as wide as the processor has it (chosen once
// at run time): VPCLMULQDQ on 512-bit or 256-bit vectors, else PCLMULQDQ on eight 128-bit lanes;
// zlib's crc32_z does short buffers, the last few bytes, and processors without any of these.
#include <cstddef>
#include <cstdint>

enum class CrcPath { Zlib, Pclmul, Vpclmul256, Vpclmul512 };

// Every path, slowest first.
inline constexpr CrcPath kCrcPaths[] = {CrcPath::Zlib, CrcPath::Pclmul, CrcPath::Vpclmul256, CrcPath::Vpclmul512};

uint32_t CRC32Update(uint32_t crc, const void* bytes, std::size_t count);
uint32_t CRC32Buf(uint32_t crc, const void* bytes, std::size_t count);
uint32_t CRC32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB);

// CRC32Buf with one path; a path the processor lacks computes as zlib.
uint32_t CRC32BufWith(CrcPath path, uint32_t crc, const void* bytes, std::size_t count);
bool CRC32PathSupported(CrcPath path);
CrcPath CRC32BestPath();
const char* CRC32PathName(CrcPath path);
