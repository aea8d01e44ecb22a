#include "usenet/CRC32.h"

#include <immintrin.h>
#include <zlib.h>

namespace {

constexpr std::size_t kFoldMinimum = 64;

__attribute__((target("sse2"))) inline __m128i load(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x advanced by 128 bits (k holds the folding constants for that distance), plus the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// CRC-32 by carry-less multiplication: four 128-bit lanes folded in parallel over 64-byte blocks,
// then folded to one lane and Barrett-reduced (the method of Intel's "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", with the constants of the bit-reflected polynomial
// 0xEDB88320). len >= 64 and a multiple of 16; crc is the raw register (no inversion).
__attribute__((target("pclmul,sse4.1")))
uint32_t foldClmul(const unsigned char* buf, std::size_t len, uint32_t crc)
{
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = _mm_xor_si128(load(buf), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(buf + 16), x3 = load(buf + 32), x4 = load(buf + 48);
    buf += 64;
    len -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    for (; len >= 64; buf += 64, len -= 64) {
        x1 = fold(x1, k, load(buf));
        x2 = fold(x2, k, load(buf + 16));
        x3 = fold(x3, k, load(buf + 32));
        x4 = fold(x4, k, load(buf + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold(x1, k, x2);
    x1 = fold(x1, k, x3);
    x1 = fold(x1, k, x4);
    for (; len >= 16; buf += 16, len -= 16)
        x1 = fold(x1, k, load(buf));

    // 128 bits to 64.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), x2);

    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), k, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

bool haveClmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

const bool kClmul = haveClmul();

} // namespace

uint32_t CRC32Buf(uint32_t crc, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (kClmul && count >= kFoldMinimum) {
        const std::size_t chunk = count & ~std::size_t{15};
        crc = ~foldClmul(p, chunk, ~crc);
        p += chunk;
        count -= chunk;
    }
    return static_cast<uint32_t>(crc32_z(crc, p, count));
}

uint32_t CRC32Update(uint32_t crc, const void* bytes, std::size_t count)
{
    return ~CRC32Buf(~crc, bytes, count);
}

uint32_t CRC32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB)
{
    return static_cast<uint32_t>(crc32_combine64(crcA, crcB, lengthB));
}
