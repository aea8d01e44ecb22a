#include "usenet/YencKernel.h"

#include <immintrin.h>

#include <array>

namespace {

YencDecodeResult decodeScalar(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escape)
{
    std::size_t i = 0, o = 0;
    bool esc = escape;
    while (i < len) {
        const uint8_t c = src[i];
        if (c == '\r' || c == '\n') {
            ++i;
        } else if (c == '=') {
            esc = true;
            ++i;
        } else if (esc) {
            if (c == 'y') {
                escape = false;
                return {i, o, true};
            }
            dst[o++] = static_cast<uint8_t>(c - 106);
            esc = false;
            ++i;
        } else {
            dst[o++] = static_cast<uint8_t>(c - 42);
            ++i;
        }
    }
    escape = esc;
    return {i, o, false};
}

// Finishes a call of a vector path: runs the scalar rules on the bytes from i on.
YencDecodeResult finishScalar(const uint8_t* src, std::size_t len, uint8_t* dst, std::size_t i,
                              std::size_t o, bool& escape)
{
    const YencDecodeResult r = decodeScalar(src + i, len - i, dst + o, escape);
    return {i + r.consumed, o + r.produced, r.keyword};
}

// Runs the scalar rules on one vector's worth of bytes at src[i] (an escape spanning a line end, or a
// keyword: rare, so the vector paths leave them to these). True when a keyword ended the data; then
// result is what the call returns.
bool scalarSpan(const uint8_t* src, std::size_t width, uint8_t* dst, std::size_t& i, std::size_t& o,
                bool& escape, YencDecodeResult& result)
{
    const YencDecodeResult r = decodeScalar(src + i, width, dst + o, escape);
    if (r.keyword) {
        result = {i + r.consumed, o + r.produced, true};
        return true;
    }
    i += width;
    o += r.produced;
    return false;
}

__attribute__((target("sse2")))
YencDecodeResult decodeSse2(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    bool escape = escapeIo;   // a local: stores through dst could otherwise alias it
    const __m128i vEq = _mm_set1_epi8('='), vCr = _mm_set1_epi8('\r'), vLf = _mm_set1_epi8('\n');
    const __m128i v42 = _mm_set1_epi8(42);
    std::size_t i = 0, o = 0;
    while (i + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, vEq),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, vCr), _mm_cmpeq_epi8(v, vLf)));
        if (!escape && _mm_movemask_epi8(special) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_sub_epi8(v, v42));
            i += 16;
            o += 16;
            continue;
        }
        YencDecodeResult result;
        if (scalarSpan(src, 16, dst, i, o, escape, result)) {
            escapeIo = false;
            return result;
        }
    }
    const YencDecodeResult r = finishScalar(src, len, dst, i, o, escape);
    escapeIo = escape;
    return r;
}

// For each 8-bit mask, the indices of its set bits packed from the low byte up (0x80 fills: pshufb
// gives 0 there). Used to squeeze the dropped bytes out of 8-byte groups.
constexpr std::array<uint64_t, 256> makeCompactTable()
{
    std::array<uint64_t, 256> t{};
    for (unsigned m = 0; m < 256; ++m) {
        uint64_t v = 0x8080808080808080ull;
        unsigned k = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (m & (1u << b)) {
                v &= ~(0xFFull << (8 * k));
                v |= static_cast<uint64_t>(b) << (8 * k);
                ++k;
            }
        t[m] = v;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kCompact = makeCompactTable();

__attribute__((target("avx2,popcnt")))
YencDecodeResult decodeAvx2(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    bool escape = escapeIo;   // a local: stores through dst could otherwise alias it
    const __m256i vEq = _mm256_set1_epi8('='), vCr = _mm256_set1_epi8('\r');
    const __m256i vLf = _mm256_set1_epi8('\n'), vY = _mm256_set1_epi8('y');
    const __m256i v42 = _mm256_set1_epi8(42), v64 = _mm256_set1_epi8(64);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bitOf = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const uint64_t high = 0x0808080808080808ull;
    std::size_t i = 0, o = 0;
    while (i + 32 <= len) {
        const uint32_t esc = escape ? 1u : 0u;
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const uint32_t eq = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vEq)));
        const uint32_t crlf = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, vCr), _mm256_cmpeq_epi8(v, vLf))));
        if ((eq | crlf | esc) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + o), _mm256_sub_epi8(v, v42));
            i += 32;
            o += 32;
            continue;
        }
        const uint32_t escaped = (eq << 1) | esc;
        const uint32_t y = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vY)));
        if (escaped & (crlf | y)) {
            YencDecodeResult result;
            if (scalarSpan(src, 32, dst, i, o, escape, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const uint32_t keep = ~(eq | crlf);
        const __m256i escBytes = _mm256_cmpeq_epi8(
            _mm256_and_si256(_mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(escaped & keep)), spread),
                             bitOf),
            bitOf);
        const __m256i out = _mm256_sub_epi8(_mm256_sub_epi8(v, v42), _mm256_and_si256(escBytes, v64));
        const unsigned k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF, k2 = (keep >> 16) & 0xFF, k3 = keep >> 24;
        const __m128i c0 = _mm_shuffle_epi8(_mm256_castsi256_si128(out),
            _mm_set_epi64x(static_cast<long long>(kCompact[k1] + high), static_cast<long long>(kCompact[k0])));
        const __m128i c1 = _mm_shuffle_epi8(_mm256_extracti128_si256(out, 1),
            _mm_set_epi64x(static_cast<long long>(kCompact[k3] + high), static_cast<long long>(kCompact[k2])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + o), c0);
        o += static_cast<std::size_t>(__builtin_popcount(k0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + o), _mm_unpackhi_epi64(c0, c0));
        o += static_cast<std::size_t>(__builtin_popcount(k1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + o), c1);
        o += static_cast<std::size_t>(__builtin_popcount(k2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + o), _mm_unpackhi_epi64(c1, c1));
        o += static_cast<std::size_t>(__builtin_popcount(k3));
        escape = (eq >> 31) != 0;
        i += 32;
    }
    const YencDecodeResult r = finishScalar(src, len, dst, i, o, escape);
    escapeIo = escape;
    return r;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))
YencDecodeResult decodeAvx512(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    bool escape = escapeIo;   // a local: stores through dst could otherwise alias it
    const __m512i vEq = _mm512_set1_epi8('='), vCr = _mm512_set1_epi8('\r');
    const __m512i vLf = _mm512_set1_epi8('\n'), vY = _mm512_set1_epi8('y');
    const __m512i v42 = _mm512_set1_epi8(42), v64 = _mm512_set1_epi8(64);
    std::size_t i = 0, o = 0;
    while (i + 64 <= len) {
        const uint64_t esc = escape ? 1u : 0u;
        const __m512i v = _mm512_loadu_si512(src + i);
        const uint64_t eq = _mm512_cmpeq_epi8_mask(v, vEq);
        const uint64_t crlf = _mm512_cmpeq_epi8_mask(v, vCr) | _mm512_cmpeq_epi8_mask(v, vLf);
        const __m512i minus42 = _mm512_sub_epi8(v, v42);
        if ((eq | crlf | esc) == 0) {
            _mm512_storeu_si512(dst + o, minus42);
            i += 64;
            o += 64;
            continue;
        }
        const uint64_t escaped = (eq << 1) | esc;
        if (escaped & (crlf | _mm512_cmpeq_epi8_mask(v, vY))) {
            YencDecodeResult result;
            if (scalarSpan(src, 64, dst, i, o, escape, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const uint64_t keep = ~(eq | crlf);
        const __m512i out = _mm512_mask_sub_epi8(minus42, escaped & keep, minus42, v64);
        _mm512_storeu_si512(dst + o, _mm512_maskz_compress_epi8(keep, out));
        o += static_cast<std::size_t>(__builtin_popcountll(keep));
        escape = (eq >> 63) != 0;
        i += 64;
    }
    const YencDecodeResult r = finishScalar(src, len, dst, i, o, escape);
    escapeIo = escape;
    return r;
}

using Kernel = YencDecodeResult (*)(const uint8_t*, std::size_t, uint8_t*, bool&);

Kernel kernelOf(YencPath path)
{
    switch (path) {
    case YencPath::SSE2: return decodeSse2;
    case YencPath::AVX2: return decodeAvx2;
    case YencPath::AVX512: return decodeAvx512;
    case YencPath::Scalar: break;
    }
    return decodeScalar;
}

const Kernel kBest = kernelOf(YencBestPath());

} // namespace

bool YencPathSupported(YencPath path)
{
    __builtin_cpu_init();
    switch (path) {
    case YencPath::Scalar: return true;
    case YencPath::SSE2: return __builtin_cpu_supports("sse2");
    case YencPath::AVX2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case YencPath::AVX512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    }
    return false;
}

YencPath YencBestPath()
{
    for (YencPath p : {YencPath::AVX512, YencPath::AVX2, YencPath::SSE2})
        if (YencPathSupported(p))
            return p;
    return YencPath::Scalar;
}

const char* YencPathName(YencPath path)
{
    switch (path) {
    case YencPath::SSE2: return "sse2";
    case YencPath::AVX2: return "avx2";
    case YencPath::AVX512: return "avx512";
    case YencPath::Scalar: break;
    }
    return "scalar";
}

YencDecodeResult YencDecode(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escape)
{
    return kBest(src, len, dst, escape);
}

YencDecodeResult YencDecodeWith(YencPath path, const uint8_t* src, std::size_t len, uint8_t* dst,
                                bool& escape)
{
    return kernelOf(YencPathSupported(path) ? path : YencPath::Scalar)(src, len, dst, escape);
}
