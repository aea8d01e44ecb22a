#include "usenet/YencKernel.h"

#include <immintrin.h>

#include <array>
#include <cstring>

// How the vector paths work. A block of W input bytes (16, 32 or 64) is read whole. Its '=', CR and
// LF are dropped; a byte is escaped when the byte before it is '=' (for the first byte of a block:
// when the escape state is set). Every kept byte is decoded at once (c - 42, minus 64 more when
// escaped) and the kept bytes are then packed together ("compaction") and stored. Since the bytes are
// only ever dropped, the store at dst + o for input position i never reaches beyond dst + i + W.
//
// Two things break the block rule and are rare: an escape that spans a line end ("=" then CR or LF,
// where the escape state stays set over the line end), and an escaped 'y' (a keyword line begins).
// A block holding either goes through the scalar rules instead.
//
// Compaction differs by processor family:
//   SSE2       no byte shuffle: each 8-byte group is packed in a 64-bit register by shifts
//   SSSE3      pshufb, its control for each 8-byte group looked up by the group's 8-bit keep mask
//   AVX2       the same on 32-byte blocks, four groups per block
//   AVX-512 BW the masks in mask registers, and the AVX2 way of packing on 64-byte blocks (widening
//              to 32 bits for vpcompressd measured no faster, and it loads the one shuffle port of
//              the Intel processors that have AVX-512 BW without VBMI2 three times as much)
//   VBMI2      vpcompressb packs a whole 64-byte block by its 64-bit keep mask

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

// Where a vector path stands: input and output positions and the escape state.
struct Cursor {
    std::size_t i = 0, o = 0;
    bool escape = false;
};

// Runs the scalar rules on n bytes from the cursor. True when a keyword ended the data; result is
// then what the call returns.
bool scalarStep(const uint8_t* src, std::size_t n, uint8_t* dst, Cursor& c, YencDecodeResult& result)
{
    const YencDecodeResult r = decodeScalar(src + c.i, n, dst + c.o, c.escape);
    if (r.keyword) {
        result = {c.i + r.consumed, c.o + r.produced, true};
        return true;
    }
    c.i += n;
    c.o += r.produced;
    return false;
}

// The paths that take a byte's escape from the byte before it (an unaligned load one byte back)
// need escape == (src[i - 1] == '=') at each block. Scalar steps get there: the state differs from
// that only at the start and after an escape spanning a line end.
bool alignEscape(const uint8_t* src, std::size_t len, uint8_t* dst, Cursor& c, YencDecodeResult& result)
{
    while (c.i < len && (c.i == 0 || c.escape != (src[c.i - 1] == '=')))
        if (scalarStep(src, 1, dst, c, result))
            return true;
    return false;
}

YencDecodeResult finish(const uint8_t* src, std::size_t len, uint8_t* dst, Cursor c, bool& escapeIo)
{
    YencDecodeResult result;
    if (!scalarStep(src, len - c.i, dst, c, result))
        result = {c.i, c.o, false};
    escapeIo = c.escape;
    return result;
}

// For each 8-bit keep mask, the pshufb indices of its set bits packed from the low byte up (0x80
// fills: pshufb gives 0 there), for the low 8-byte group of a 16-byte lane and (+8) for the high one.
struct CompactTables {
    std::array<uint64_t, 256> lo{}, hi{};
    std::array<uint8_t, 256> count{};
};

constexpr CompactTables makeCompactTables()
{
    CompactTables t;
    for (unsigned m = 0; m < 256; ++m) {
        uint64_t v = 0x8080808080808080ull;
        unsigned k = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (m & (1u << b)) {
                v &= ~(0xFFull << (8 * k));
                v |= static_cast<uint64_t>(b) << (8 * k);
                ++k;
            }
        t.lo[m] = v;
        t.hi[m] = v + 0x0808080808080808ull;
        t.count[m] = static_cast<uint8_t>(k);
    }
    return t;
}

alignas(64) constexpr CompactTables kCompact = makeCompactTables();

inline void store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// ---- SSE2 ------------------------------------------------------------------------------------

// Packing the kept bytes of an 8-byte group in a 64-bit register without branches: the "compress"
// of Hacker's Delight (7-4) on bytes instead of bits. Each kept byte moves down by the number of
// dropped bytes below it, in three steps of 1, 2 and 4 bytes; the bytes that move in each step
// depend only on the group's keep mask, so they are looked up.
struct PackTable {
    // [keep mask]: the kept bytes, then the bytes that move in each step (all as 0xFF bytes).
    std::array<std::array<uint64_t, 4>, 256> moves{};
};

constexpr uint64_t byteMask(unsigned bits)
{
    uint64_t r = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (bits & (1u << b))
            r |= uint64_t{0xFF} << (8 * b);
    return r;
}

constexpr PackTable makePackTable()
{
    PackTable t;
    for (unsigned m = 0; m < 256; ++m) {
        t.moves[m][0] = byteMask(m);
        unsigned keep = m, below = (~m << 1) & 0xFFu;   // below: a dropped byte lies just under it
        for (unsigned step = 0; step < 3; ++step) {
            unsigned odd = below ^ (below << 1);          // an odd number of dropped bytes below
            odd ^= odd << 2;
            odd = (odd ^ (odd << 4)) & 0xFFu;
            const unsigned move = odd & keep;
            keep = (keep ^ move) | (move >> (1u << step));
            below &= ~odd;
            t.moves[m][step + 1] = byteMask(move);
        }
    }
    return t;
}

alignas(64) constexpr PackTable kPack = makePackTable();

inline uint64_t pack8(uint64_t v, unsigned keep)
{
    const std::array<uint64_t, 4>& m = kPack.moves[keep];
    v &= m[0];
    for (unsigned step = 0; step < 3; ++step) {
        const uint64_t t = v & m[step + 1];
        v = (v ^ t) | (t >> (8u << step));
    }
    return v;
}

__attribute__((target("sse2")))
YencDecodeResult decodeSse2(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    Cursor c{0, 0, escapeIo};   // a local copy: stores through dst could otherwise alias escapeIo
    YencDecodeResult result;
    if (alignEscape(src, len, dst, c, result)) {
        escapeIo = false;
        return result;
    }
    const __m128i vEq = _mm_set1_epi8('='), vCr = _mm_set1_epi8('\r'), vLf = _mm_set1_epi8('\n');
    const __m128i vY = _mm_set1_epi8('y'), v42 = _mm_set1_epi8(42), v64 = _mm_set1_epi8(64);
    while (c.i + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c.i));
        const __m128i escaped = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c.i - 1)), vEq);
        const __m128i crlf = _mm_or_si128(_mm_cmpeq_epi8(v, vCr), _mm_cmpeq_epi8(v, vLf));
        const __m128i drop = _mm_or_si128(crlf, _mm_cmpeq_epi8(v, vEq));
        if (_mm_movemask_epi8(_mm_and_si128(escaped, _mm_or_si128(crlf, _mm_cmpeq_epi8(v, vY))))) {
            if (scalarStep(src, 16, dst, c, result) || alignEscape(src, len, dst, c, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const __m128i out = _mm_sub_epi8(_mm_sub_epi8(v, v42), _mm_and_si128(escaped, v64));
        const unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(drop)) & 0xFFFFu;
        uint64_t half[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(half), out);
        const unsigned k0 = keep & 0xFF, k1 = keep >> 8;
        store8(dst + c.o, pack8(half[0], k0));
        c.o += kCompact.count[k0];
        store8(dst + c.o, pack8(half[1], k1));
        c.o += kCompact.count[k1];
        c.i += 16;
        c.escape = src[c.i - 1] == '=';
    }
    return finish(src, len, dst, c, escapeIo);
}

// ---- SSSE3 -----------------------------------------------------------------------------------

// The pshufb control packing the kept bytes of each 8-byte half of a 16-byte lane.
__attribute__((target("ssse3"))) inline __m128i compactControl(unsigned k0, unsigned k1)
{
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kCompact.lo[k0]));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(&kCompact.hi[k1])));
}

__attribute__((target("ssse3")))
YencDecodeResult decodeSsse3(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    Cursor c{0, 0, escapeIo};
    YencDecodeResult result;
    if (alignEscape(src, len, dst, c, result)) {
        escapeIo = false;
        return result;
    }
    const __m128i vEq = _mm_set1_epi8('='), vCr = _mm_set1_epi8('\r'), vLf = _mm_set1_epi8('\n');
    const __m128i vY = _mm_set1_epi8('y'), v42 = _mm_set1_epi8(42), v64 = _mm_set1_epi8(64);
    while (c.i + 16 <= len) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c.i));
        const __m128i escaped = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c.i - 1)), vEq);
        const __m128i crlf = _mm_or_si128(_mm_cmpeq_epi8(v, vCr), _mm_cmpeq_epi8(v, vLf));
        const __m128i drop = _mm_or_si128(crlf, _mm_cmpeq_epi8(v, vEq));
        if (_mm_movemask_epi8(_mm_and_si128(escaped, _mm_or_si128(crlf, _mm_cmpeq_epi8(v, vY))))) {
            if (scalarStep(src, 16, dst, c, result) || alignEscape(src, len, dst, c, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const __m128i out = _mm_sub_epi8(_mm_sub_epi8(v, v42), _mm_and_si128(escaped, v64));
        const unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(drop)) & 0xFFFFu;
        const unsigned k0 = keep & 0xFF, k1 = keep >> 8;
        const __m128i packed = _mm_shuffle_epi8(out, compactControl(k0, k1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + c.o), packed);
        c.o += kCompact.count[k0];
        _mm_storeh_pd(reinterpret_cast<double*>(dst + c.o), _mm_castsi128_pd(packed));
        c.o += kCompact.count[k1];
        c.i += 16;
        c.escape = src[c.i - 1] == '=';
    }
    return finish(src, len, dst, c, escapeIo);
}

// ---- AVX2 ------------------------------------------------------------------------------------

__attribute__((target("avx2,popcnt")))
YencDecodeResult decodeAvx2(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    Cursor c{0, 0, escapeIo};
    YencDecodeResult result;
    if (alignEscape(src, len, dst, c, result)) {
        escapeIo = false;
        return result;
    }
    const __m256i vEq = _mm256_set1_epi8('='), vCr = _mm256_set1_epi8('\r'), vLf = _mm256_set1_epi8('\n');
    const __m256i vY = _mm256_set1_epi8('y'), v42 = _mm256_set1_epi8(42), v64 = _mm256_set1_epi8(64);
    while (c.i + 32 <= len) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c.i));
        const __m256i escaped =
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + c.i - 1)), vEq);
        const __m256i crlf = _mm256_or_si256(_mm256_cmpeq_epi8(v, vCr), _mm256_cmpeq_epi8(v, vLf));
        const __m256i drop = _mm256_or_si256(crlf, _mm256_cmpeq_epi8(v, vEq));
        if (_mm256_movemask_epi8(_mm256_and_si256(escaped, _mm256_or_si256(crlf, _mm256_cmpeq_epi8(v, vY))))) {
            if (scalarStep(src, 32, dst, c, result) || alignEscape(src, len, dst, c, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const __m256i out = _mm256_sub_epi8(_mm256_sub_epi8(v, v42), _mm256_and_si256(escaped, v64));
        const uint32_t keep = ~static_cast<uint32_t>(_mm256_movemask_epi8(drop));
        const unsigned k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF, k2 = (keep >> 16) & 0xFF, k3 = keep >> 24;
        const __m256i control = _mm256_set_m128i(compactControl(k2, k3), compactControl(k0, k1));
        const __m256i packed = _mm256_shuffle_epi8(out, control);
        const __m128i p0 = _mm256_castsi256_si128(packed), p1 = _mm256_extracti128_si256(packed, 1);
        // The four offsets from the start of the block, independent of each other.
        uint8_t* const d = dst + c.o;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), p0);
        _mm_storeh_pd(reinterpret_cast<double*>(d + __builtin_popcount(keep & 0xFF)), _mm_castsi128_pd(p0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + __builtin_popcount(keep & 0xFFFF)), p1);
        _mm_storeh_pd(reinterpret_cast<double*>(d + __builtin_popcount(keep & 0xFFFFFF)), _mm_castsi128_pd(p1));
        c.o += static_cast<std::size_t>(__builtin_popcount(keep));
        c.i += 32;
        c.escape = src[c.i - 1] == '=';
    }
    return finish(src, len, dst, c, escapeIo);
}

// ---- AVX-512 ---------------------------------------------------------------------------------

// GCC 12 leaves the upper halves of the vector registers in use when these return; SSE code run
// after that (the CRC's PCLMULQDQ path, for one) then runs at half speed or worse.
__attribute__((target("avx"))) inline void zeroUpper() { _mm256_zeroupper(); }

// The masks of one 64-byte block; false when the block needs the scalar rules.
struct Masks512 {
    uint64_t keep, escaped, lastEq;
};

__attribute__((target("avx512f,avx512bw")))
inline bool masks512(__m512i v, bool escape, Masks512& m)
{
    const uint64_t eq = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('='));
    const uint64_t crlf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    m.escaped = (eq << 1) | (escape ? 1u : 0u);
    if (m.escaped & (crlf | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('y'))))
        return false;
    m.keep = ~(eq | crlf);
    m.lastEq = eq >> 63;
    return true;
}

// lo and hi as one vector. (The masked inserts only keep GCC 12's headers from warning of lanes
// left undefined.)
__attribute__((target("avx512f"))) inline __m512i join256(__m256i lo, __m256i hi)
{
    return _mm512_maskz_inserti64x4(0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), lo, 0), hi, 1);
}

// Stores the two packed 8-byte groups of 16-byte lane Q of a 64-byte block, each where the kept
// bytes before it end. (The masked extract, as above.)
template <int Q>
__attribute__((target("avx512f,avx512bw,popcnt")))
inline void storeLane(uint8_t* d, __m512i packed, uint64_t keep)
{
    const __m128i p = _mm512_maskz_extracti32x4_epi32(0xF, packed, Q);
    constexpr uint64_t before = (uint64_t{1} << (16 * Q)) - 1;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + __builtin_popcountll(keep & before)), p);
    _mm_storeh_pd(reinterpret_cast<double*>(d + __builtin_popcountll(keep & ((before << 8) | 0xFF))),
                  _mm_castsi128_pd(p));
}

__attribute__((target("avx512f,avx512bw,popcnt"), always_inline))
inline YencDecodeResult decodeAvx512BwBlocks(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    Cursor c{0, 0, escapeIo};
    YencDecodeResult result;
    const __m512i v42 = _mm512_set1_epi8(42), v64 = _mm512_set1_epi8(64);
    while (c.i + 64 <= len) {
        const __m512i v = _mm512_loadu_si512(src + c.i);
        Masks512 m;
        if (!masks512(v, c.escape, m)) {
            if (scalarStep(src, 64, dst, c, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const __m512i minus42 = _mm512_sub_epi8(v, v42);
        const __m512i out = _mm512_mask_sub_epi8(minus42, m.escaped, minus42, v64);
        const uint64_t keep = m.keep;
        const auto group = [&](int g) { return static_cast<unsigned>(keep >> (8 * g)) & 0xFFu; };
        const __m256i lo = _mm256_set_m128i(compactControl(group(2), group(3)), compactControl(group(0), group(1)));
        const __m256i hi = _mm256_set_m128i(compactControl(group(6), group(7)), compactControl(group(4), group(5)));
        const __m512i packed = _mm512_shuffle_epi8(out, join256(lo, hi));
        uint8_t* const d = dst + c.o;
        storeLane<0>(d, packed, keep);
        storeLane<1>(d, packed, keep);
        storeLane<2>(d, packed, keep);
        storeLane<3>(d, packed, keep);
        c.o += static_cast<std::size_t>(__builtin_popcountll(keep));
        c.escape = m.lastEq != 0;
        c.i += 64;
    }
    return finish(src, len, dst, c, escapeIo);
}

__attribute__((target("avx512f,avx512bw,popcnt")))
YencDecodeResult decodeAvx512Bw(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    const YencDecodeResult r = decodeAvx512BwBlocks(src, len, dst, escapeIo);
    zeroUpper();
    return r;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"), always_inline))
inline YencDecodeResult decodeAvx512Vbmi2Blocks(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    Cursor c{0, 0, escapeIo};
    YencDecodeResult result;
    const __m512i v42 = _mm512_set1_epi8(42), v64 = _mm512_set1_epi8(64);
    // Two blocks a round (a little faster); when either needs the scalar rules, the first takes them
    // and the second is looked at again.
    while (c.i + 128 <= len) {
        const __m512i v = _mm512_loadu_si512(src + c.i), w = _mm512_loadu_si512(src + c.i + 64);
        Masks512 m, n;
        if (!masks512(v, c.escape, m) || !masks512(w, m.lastEq != 0, n)) {
            if (scalarStep(src, 64, dst, c, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const __m512i minus42 = _mm512_sub_epi8(v, v42), wm42 = _mm512_sub_epi8(w, v42);
        const __m512i out = _mm512_mask_sub_epi8(minus42, m.escaped, minus42, v64);
        const __m512i out2 = _mm512_mask_sub_epi8(wm42, n.escaped, wm42, v64);
        _mm512_storeu_si512(dst + c.o, _mm512_maskz_compress_epi8(m.keep, out));
        c.o += static_cast<std::size_t>(__builtin_popcountll(m.keep));
        _mm512_storeu_si512(dst + c.o, _mm512_maskz_compress_epi8(n.keep, out2));
        c.o += static_cast<std::size_t>(__builtin_popcountll(n.keep));
        c.escape = n.lastEq != 0;
        c.i += 128;
    }
    while (c.i + 64 <= len) {
        const __m512i v = _mm512_loadu_si512(src + c.i);
        Masks512 m;
        if (!masks512(v, c.escape, m)) {
            if (scalarStep(src, 64, dst, c, result)) {
                escapeIo = false;
                return result;
            }
            continue;
        }
        const __m512i minus42 = _mm512_sub_epi8(v, v42);
        const __m512i out = _mm512_mask_sub_epi8(minus42, m.escaped, minus42, v64);
        _mm512_storeu_si512(dst + c.o, _mm512_maskz_compress_epi8(m.keep, out));
        c.o += static_cast<std::size_t>(__builtin_popcountll(m.keep));
        c.escape = m.lastEq != 0;
        c.i += 64;
    }
    return finish(src, len, dst, c, escapeIo);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))
YencDecodeResult decodeAvx512Vbmi2(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escapeIo)
{
    const YencDecodeResult r = decodeAvx512Vbmi2Blocks(src, len, dst, escapeIo);
    zeroUpper();
    return r;
}

using Kernel = YencDecodeResult (*)(const uint8_t*, std::size_t, uint8_t*, bool&);

Kernel kernelOf(YencPath path)
{
    switch (path) {
    case YencPath::SSE2: return decodeSse2;
    case YencPath::SSSE3: return decodeSsse3;
    case YencPath::AVX2: return decodeAvx2;
    case YencPath::AVX512BW: return decodeAvx512Bw;
    case YencPath::AVX512VBMI2: return decodeAvx512Vbmi2;
    case YencPath::Scalar: break;
    }
    return decodeScalar;
}

Kernel bestKernel()
{
    static const Kernel k = kernelOf(YencBestPath());
    return k;
}

} // namespace

bool YencPathSupported(YencPath path)
{
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("popcnt");
    switch (path) {
    case YencPath::Scalar: return true;
    case YencPath::SSE2: return __builtin_cpu_supports("sse2");
    case YencPath::SSSE3: return __builtin_cpu_supports("ssse3");
    case YencPath::AVX2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case YencPath::AVX512BW: return avx512;
    case YencPath::AVX512VBMI2: return avx512 && __builtin_cpu_supports("avx512vbmi2");
    }
    return false;
}

YencPath YencBestPath()
{
    for (auto p = std::end(kYencPaths); p != std::begin(kYencPaths);)
        if (YencPathSupported(*--p))
            return *p;
    return YencPath::Scalar;
}

const char* YencPathName(YencPath path)
{
    switch (path) {
    case YencPath::SSE2: return "sse2";
    case YencPath::SSSE3: return "ssse3";
    case YencPath::AVX2: return "avx2";
    case YencPath::AVX512BW: return "avx512bw";
    case YencPath::AVX512VBMI2: return "avx512vbmi2";
    case YencPath::Scalar: break;
    }
    return "scalar";
}

YencDecodeResult YencDecode(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escape)
{
    return bestKernel()(src, len, dst, escape);
}

YencDecodeResult YencDecodeWith(YencPath path, const uint8_t* src, std::size_t len, uint8_t* dst,
                                bool& escape)
{
    return kernelOf(YencPathSupported(path) ? path : YencPath::Scalar)(src, len, dst, escape);
}
