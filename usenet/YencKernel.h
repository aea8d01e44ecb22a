#pragma once
// The inner loop of yEnc decoding: turns encoded bytes into data bytes with no notion of lines or
// files. Rules, byte by byte: CR and LF are dropped; '=' sets the escape state (also when it is set
// already); a byte c in the escape state clears it and gives c - 106, except 'y', which ends the data
// (its '=' began a keyword line); any other byte c gives c - 42. The escape state is carried by the
// caller from one call to the next, so data may be fed in pieces of any size.
//
// Several implementations give the same bytes: a scalar one, and SSE2, AVX2 and AVX-512 (VBMI2) ones
// picked at run time by what the processor supports.
#include <cstddef>
#include <cstdint>

enum class YencPath { Scalar, SSE2, AVX2, AVX512 };

struct YencDecodeResult {
    std::size_t consumed;   // input bytes used; at a keyword, the index of its 'y'
    std::size_t produced;   // data bytes written to dst
    bool keyword;           // stopped at an escaped 'y'
};

// dst must have room for len bytes. escape is read on entry and updated on return.
YencDecodeResult YencDecode(const uint8_t* src, std::size_t len, uint8_t* dst, bool& escape);
YencDecodeResult YencDecodeWith(YencPath path, const uint8_t* src, std::size_t len, uint8_t* dst,
                                bool& escape);

bool YencPathSupported(YencPath path);
YencPath YencBestPath();
const char* YencPathName(YencPath path);
