#include "usenet/CRC32.h"

#include <immintrin.h>
#include <zlib.h>

#include <iterator>

// Folding (the method of Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ",
// for the bit-reflected polynomial): a 128-bit lane x holding message bits is carried forward by D
// bits as clmul(x.lo, k(D + 32)) ^ clmul(x.hi, k(D - 32)), where k(n) is x^n mod P, bit-reflected
// and shifted left by one; the result is then xored into the 128 bits found D bits further on.
// Several lanes (or several 128-bit lanes of one wide vector) fold in parallel over a long stretch,
// are folded into one lane, and that lane is Barrett-reduced to the 32-bit CRC.

namespace {

constexpr uint64_t kPoly = 0x104C11DB7;   // P(x), unreflected, with its x^32 term

constexpr uint64_t reflect(uint64_t v, int bits)
{
    uint64_t r = 0;
    for (int b = 0; b < bits; ++b)
        if (v & (uint64_t{1} << b))
            r |= uint64_t{1} << (bits - 1 - b);
    return r;
}

// k(n) as above.
constexpr uint64_t foldK(unsigned n)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32))
            r ^= kPoly;
    }
    return reflect(r, 32) << 1;
}

// floor(x^64 / P), reflected (33 bits): the Barrett constant.
constexpr uint64_t barrettMu()
{
    uint64_t q = 0;
    unsigned __int128 a = static_cast<unsigned __int128>(1) << 64;   // long division from x^64 down
    for (int s = 32; s >= 0; --s)
        if (a & (static_cast<unsigned __int128>(1) << (s + 32))) {
            a ^= static_cast<unsigned __int128>(kPoly) << s;
            q |= uint64_t{1} << s;
        }
    return reflect(q, 33);
}

static_assert(foldK(544) == 0x154442bd4 && foldK(480) == 0x1c6e41596 && foldK(160) == 0x1751997d0
              && foldK(96) == 0xccaa009e && foldK(64) == 0x163cd6124 && barrettMu() == 0x1f7011641
              && reflect(kPoly, 33) == 0x1db710641, "folding constants");

constexpr std::size_t kFoldMinimum = 64;   // shorter buffers: zlib

// ---- 128-bit lanes -----------------------------------------------------------------------------

#define CRC_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))

CRC_TARGET_PCLMUL inline __m128i load16(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The constants to carry a 128-bit lane forward by D bits, computed when compiling.
template <unsigned D>
struct Carry {
    static constexpr long long lo = static_cast<long long>(foldK(D + 32));
    static constexpr long long hi = static_cast<long long>(foldK(D - 32));
};

template <unsigned D>
CRC_TARGET_PCLMUL inline __m128i fold128K()
{
    return _mm_set_epi64x(Carry<D>::hi, Carry<D>::lo);
}

CRC_TARGET_PCLMUL inline __m128i fold128(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The last lane to the 32-bit register: 128 bits to 64 (to 96, then 64), then Barrett reduction.
CRC_TARGET_PCLMUL uint32_t reduce128(__m128i x)
{
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    const __m128i k = fold128K<128>();
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k, 0x10));
    constexpr long long k5 = static_cast<long long>(foldK(64));
    constexpr long long mu = static_cast<long long>(barrettMu()), poly = static_cast<long long>(reflect(kPoly, 33));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), _mm_cvtsi64_si128(k5), 0x00), _mm_srli_si128(x, 4));
    const __m128i barrett = _mm_set_epi64x(mu, poly);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// Folds what is left in 16-byte steps and reduces. len is a multiple of 16.
CRC_TARGET_PCLMUL uint32_t finish128(__m128i x, const unsigned char* buf, std::size_t len)
{
    const __m128i k = fold128K<128>();
    for (; len >= 16; buf += 16, len -= 16)
        x = fold128(x, k, load16(buf));
    return reduce128(x);
}

// Eight 128-bit lanes over 128-byte blocks. len >= 16, a multiple of 16; crc is the raw register.
CRC_TARGET_PCLMUL uint32_t foldPclmul(const unsigned char* buf, std::size_t len, uint32_t crc)
{
    __m128i x = _mm_xor_si128(load16(buf), _mm_cvtsi32_si128(static_cast<int>(crc)));
    if (len < 128)
        return finish128(x, buf + 16, len - 16);
    __m128i x1 = load16(buf + 16), x2 = load16(buf + 32), x3 = load16(buf + 48), x4 = load16(buf + 64);
    __m128i x5 = load16(buf + 80), x6 = load16(buf + 96), x7 = load16(buf + 112);
    buf += 128;
    len -= 128;
    __m128i k = fold128K<1024>();
    for (; len >= 128; buf += 128, len -= 128) {
        x = fold128(x, k, load16(buf));
        x1 = fold128(x1, k, load16(buf + 16));
        x2 = fold128(x2, k, load16(buf + 32));
        x3 = fold128(x3, k, load16(buf + 48));
        x4 = fold128(x4, k, load16(buf + 64));
        x5 = fold128(x5, k, load16(buf + 80));
        x6 = fold128(x6, k, load16(buf + 96));
        x7 = fold128(x7, k, load16(buf + 112));
    }
    k = fold128K<128>();
    for (__m128i next : {x1, x2, x3, x4, x5, x6, x7})
        x = fold128(x, k, next);
    return finish128(x, buf, len);
}

// ---- 256-bit vectors (VPCLMULQDQ with AVX2) ----------------------------------------------------

#define CRC_TARGET_V256 __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

CRC_TARGET_V256 inline __m256i load32(const unsigned char* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

CRC_TARGET_V256 inline __m256i fold256(__m256i x, __m256i k, __m256i next)
{
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)), next);
}

// Four 256-bit vectors over 128-byte blocks. len >= 16, a multiple of 16.
CRC_TARGET_V256 uint32_t foldVpclmul256(const unsigned char* buf, std::size_t len, uint32_t crc)
{
    if (len < 256)
        return foldPclmul(buf, len, crc);
    __m256i y = _mm256_xor_si256(load32(buf), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i y1 = load32(buf + 32), y2 = load32(buf + 64), y3 = load32(buf + 96);
    buf += 128;
    len -= 128;
    __m256i k = _mm256_set_epi64x(Carry<1024>::hi, Carry<1024>::lo, Carry<1024>::hi, Carry<1024>::lo);
    for (; len >= 128; buf += 128, len -= 128) {
        y = fold256(y, k, load32(buf));
        y1 = fold256(y1, k, load32(buf + 32));
        y2 = fold256(y2, k, load32(buf + 64));
        y3 = fold256(y3, k, load32(buf + 96));
    }
    k = _mm256_set_epi64x(Carry<256>::hi, Carry<256>::lo, Carry<256>::hi, Carry<256>::lo);
    y = fold256(fold256(fold256(y, k, y1), k, y2), k, y3);
    for (; len >= 32; buf += 32, len -= 32)
        y = fold256(y, k, load32(buf));
    const __m128i x = fold128(_mm256_castsi256_si128(y), fold128K<128>(), _mm256_extracti128_si256(y, 1));
    return finish128(x, buf, len);
}

// ---- 512-bit vectors (VPCLMULQDQ with AVX-512) -------------------------------------------------

#define CRC_TARGET_V512 __attribute__((target("vpclmulqdq,avx512f,avx512vl,avx2,pclmul,sse4.1")))

CRC_TARGET_V512 inline __m512i fold512(__m512i x, __m512i k, __m512i next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                     next, 0x96);
}

// Four 512-bit vectors over 256-byte blocks. len >= 16, a multiple of 16.
CRC_TARGET_V512 uint32_t foldVpclmul512(const unsigned char* buf, std::size_t len, uint32_t crc)
{
    if (len < 256)
        return foldPclmul(buf, len, crc);
    __m512i z = _mm512_xor_si512(_mm512_loadu_si512(buf), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i z1 = _mm512_loadu_si512(buf + 64), z2 = _mm512_loadu_si512(buf + 128), z3 = _mm512_loadu_si512(buf + 192);
    buf += 256;
    len -= 256;
    __m512i k = _mm512_set4_epi64(Carry<2048>::hi, Carry<2048>::lo, Carry<2048>::hi, Carry<2048>::lo);
    for (; len >= 256; buf += 256, len -= 256) {
        z = fold512(z, k, _mm512_loadu_si512(buf));
        z1 = fold512(z1, k, _mm512_loadu_si512(buf + 64));
        z2 = fold512(z2, k, _mm512_loadu_si512(buf + 128));
        z3 = fold512(z3, k, _mm512_loadu_si512(buf + 192));
    }
    k = _mm512_set4_epi64(Carry<512>::hi, Carry<512>::lo, Carry<512>::hi, Carry<512>::lo);
    z = fold512(fold512(fold512(z, k, z1), k, z2), k, z3);
    for (; len >= 64; buf += 64, len -= 64)
        z = fold512(z, k, _mm512_loadu_si512(buf));
    // The four lanes to one: lane j is carried forward by (3 - j) * 128 bits onto lane 3.
    const __m512i kLanes = _mm512_set_epi64(0, 0, Carry<128>::hi, Carry<128>::lo, Carry<256>::hi, Carry<256>::lo, Carry<384>::hi, Carry<384>::lo);
    const __m512i t = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, kLanes, 0x00),
                                                _mm512_clmulepi64_epi128(z, kLanes, 0x11),
                                                _mm512_maskz_mov_epi64(0xC0, z), 0x96);
    // (Masked extracts: the plain ones make GCC 12's headers warn of undefined lanes.)
    const __m256i h = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, t, 0), _mm512_maskz_extracti64x4_epi64(0xF, t, 1));
    const __m128i x = _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    return finish128(x, buf, len);
}

using Fold = uint32_t (*)(const unsigned char*, std::size_t, uint32_t);

Fold foldOf(CrcPath path)
{
    switch (path) {
    case CrcPath::Pclmul: return foldPclmul;
    case CrcPath::Vpclmul256: return foldVpclmul256;
    case CrcPath::Vpclmul512: return foldVpclmul512;
    case CrcPath::Zlib: break;
    }
    return nullptr;
}

uint32_t crcWith(Fold fold, uint32_t crc, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (fold && count >= kFoldMinimum) {
        const std::size_t chunk = count & ~std::size_t{15};
        crc = ~fold(p, chunk, ~crc);
        p += chunk;
        count -= chunk;
    }
    return static_cast<uint32_t>(crc32_z(crc, p, count));
}

} // namespace

bool CRC32PathSupported(CrcPath path)
{
    __builtin_cpu_init();
    const bool pclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    const bool vpclmul = pclmul && __builtin_cpu_supports("vpclmulqdq");
    switch (path) {
    case CrcPath::Zlib: return true;
    case CrcPath::Pclmul: return pclmul;
    case CrcPath::Vpclmul256: return vpclmul && __builtin_cpu_supports("avx2");
    case CrcPath::Vpclmul512:
        return vpclmul && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")
            && __builtin_cpu_supports("avx512vl");
    }
    return false;
}

CrcPath CRC32BestPath()
{
    for (auto p = std::end(kCrcPaths); p != std::begin(kCrcPaths);)
        if (CRC32PathSupported(*--p))
            return *p;
    return CrcPath::Zlib;
}

const char* CRC32PathName(CrcPath path)
{
    switch (path) {
    case CrcPath::Pclmul: return "pclmul";
    case CrcPath::Vpclmul256: return "vpclmul256";
    case CrcPath::Vpclmul512: return "vpclmul512";
    case CrcPath::Zlib: break;
    }
    return "zlib";
}

uint32_t CRC32BufWith(CrcPath path, uint32_t crc, const void* bytes, std::size_t count)
{
    return crcWith(CRC32PathSupported(path) ? foldOf(path) : nullptr, crc, bytes, count);
}

uint32_t CRC32Buf(uint32_t crc, const void* bytes, std::size_t count)
{
    static const Fold best = foldOf(CRC32BestPath());
    return crcWith(best, crc, bytes, count);
}

uint32_t CRC32Update(uint32_t crc, const void* bytes, std::size_t count)
{
    return ~CRC32Buf(~crc, bytes, count);
}

uint32_t CRC32Combine(uint32_t crcA, uint32_t crcB, int64_t lengthB)
{
    return static_cast<uint32_t>(crc32_combine64(crcA, crcB, lengthB));
}
