#pragma once
// The inner loop of yEnc decoding: turns encoded bytes into data bytes with no notion of lines or
// files. Rules, byte by byte: CR and LF are dropped; '=' sets the escape state (also when it is set
// already); a byte c in the escape state clears it and gives c - 106, except 'y', which ends the data
// (its '=' began a keyword line); any other byte c gives c - 42. The escape state is carried by the
// caller from one call to the next, so data may be fed in pieces of any size.
//
// One implementation per processor family gives the same bytes: scalar, SSE2, SSSE3, AVX2, AVX-512 BW
// (without VBMI2) and AVX-512 VBMI2. YencDecode uses the best one the processor supports, chosen once
// at run time; the program runs on any x86-64.
#include <cstddef>
#include <cstdint>

enum class YencPath { Scalar, SSE2, SSSE3, AVX2, AVX512BW, AVX512VBMI2 };

// Every path, slowest first.
inline constexpr YencPath kYencPaths[] = {YencPath::Scalar,   YencPath::SSE2,     YencPath::SSSE3,
                                          YencPath::AVX2,     YencPath::AVX512BW, YencPath::AVX512VBMI2};

struct YencDecodeResult {
    std::size_t consumed;   // input bytes used; at a keyword, the index of its 'y'
    std::size_t produced;   // data bytes written to dst
    bool keyword;           // stopped at an escaped 'y'
};

// dst must have room for len bytes (the vector paths may write scratch bytes up to dst + len, beyond
// the bytes produced). escape is read on entry and updated on return.
YencDecodeResult YencDecode(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escape);
// The same with one path; a path the processor lacks decodes as scalar.
YencDecodeResult YencDecodeWith(YencPath path, const uint8_t* src, std::size_t len, uint8_t* dst,
                                bool& escape);

bool YencPathSupported(YencPath path);
YencPath YencBestPath();
const char* YencPathName(YencPath path);
