#include "usenet/YencKernel.h"

#include "tests/support/YencEncode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const YencPath kAllPaths[] = {YencPath::Scalar, YencPath::SSE2, YencPath::AVX2, YencPath::AVX512};

struct Decoded {
    std::string bytes;
    std::vector<std::size_t> keywords;   // input offsets of the 'y' of each keyword
    bool escapeAtEnd;
    bool operator==(const Decoded&) const = default;
};

// Feeds src in pieces of the given sizes (cycled), going on after each keyword as the decoder does.
Decoded decodeInPieces(YencPath path, const std::string& src, const std::vector<std::size_t>& pieces,
                       bool escape)
{
    Decoded d{{}, {}, false};
    std::vector<uint8_t> out(src.size() + 1);
    std::size_t pos = 0, k = 0;
    while (pos < src.size()) {
        const std::size_t n = std::min(pieces[k++ % pieces.size()], src.size() - pos);
        const auto r = YencDecodeWith(path, reinterpret_cast<const uint8_t*>(src.data()) + pos, n,
                                      out.data(), escape);
        d.bytes.append(reinterpret_cast<const char*>(out.data()), r.produced);
        if (r.keyword) {
            EXPECT_EQ(src[pos + r.consumed], 'y');
            d.keywords.push_back(pos + r.consumed);
            pos += r.consumed + 1;
        } else {
            EXPECT_EQ(r.consumed, n);
            pos += n;
        }
    }
    d.escapeAtEnd = escape;
    return d;
}

} // namespace

TEST(YencKernel, DecodesWhatWasEncoded)
{
    std::mt19937 rng(1);
    std::string data(100000, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    const std::string allEscapes(5000, static_cast<char>(0xD6));   // encodes to "=@" throughout
    for (const std::string* input : {static_cast<const std::string*>(&data), &allEscapes}) {
        const std::string enc = testsupport::yencEncodeLines(*input);
        for (YencPath p : kAllPaths)
            EXPECT_EQ(decodeInPieces(p, enc, {enc.size()}, false).bytes, *input) << YencPathName(p);
    }
}

TEST(YencKernel, VectorPathsGiveTheScalarBytesOnAnyInput)
{
    std::mt19937 rng(2);
    const char specials[] = {'=', '=', '\r', '\n', 'y', '@', '\0', static_cast<char>(0xFF)};
    for (YencPath p : kAllPaths)
        if (!YencPathSupported(p))
            std::cout << "note: this processor has no " << YencPathName(p) << "; it decodes as scalar\n";
    for (int round = 0; round < 400; ++round) {
        std::string src(rng() % 700, '\0');
        const unsigned density = 1 + rng() % 8;   // from mostly specials to mostly plain bytes
        for (char& c : src)
            c = rng() % density == 0 ? specials[rng() % sizeof specials] : static_cast<char>(rng());
        std::vector<std::size_t> pieces;
        for (int i = 0; i < 5; ++i)
            pieces.push_back(1 + rng() % (round % 2 ? 100 : 700));
        const bool escape = rng() % 2;
        const Decoded want = decodeInPieces(YencPath::Scalar, src, pieces, escape);
        for (YencPath p : kAllPaths)
            ASSERT_EQ(decodeInPieces(p, src, pieces, escape), want) << YencPathName(p) << " round " << round;
    }
}

TEST(YencKernel, EscapesCarryAcrossPiecesAndLineEnds)
{
    struct Case {
        std::string src;
        std::vector<std::size_t> pieces;
        std::string want;
        std::vector<std::size_t> keywords;
    };
    const Case cases[] = {
        {"=@k", {1}, "\xD6\x41", {}},             // '=' ending one piece escapes the next piece's byte
        {"=\r\n@", {1, 1, 1, 1}, "\xD6", {}},     // CR LF between '=' and its byte leave it escaped
        {"==@", {2}, "\xD6", {}},                 // "==" is one escape
        {"ab=ycd", {6}, "\x37\x38\x39\x3A", {3}}, // "=y" ends the data
        {"ab=", {3}, "\x37\x38", {}},             // and an escape may be left standing at the end
    };
    for (const Case& c : cases)
        for (YencPath p : kAllPaths) {
            const Decoded d = decodeInPieces(p, c.src, c.pieces, false);
            EXPECT_EQ(d.bytes, c.want) << c.src << " " << YencPathName(p);
            EXPECT_EQ(d.keywords, c.keywords) << c.src << " " << YencPathName(p);
        }
}
