#include "usenet/YencKernel.h"

#include "tests/support/YencEncode.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

const auto& kAllPaths = kYencPaths;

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
    const char specials[] = {'=', '=', '\r', '\n', 'y', '@', '.', '\0', static_cast<char>(0xFF)};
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

// Each special sequence at every position across the first blocks of the widest path (64 bytes), in
// plain and in escape-heavy surroundings, whole and cut in pieces: escapes ending a block, an
// escape spanning a line end that starts or ends a block, CR LF at a block edge, a dot starting a
// line (decoded as any byte: undoing NNTP dot-stuffing is no part of these rules), and "=y" anywhere.
TEST(YencKernel, SpecialSequencesAtEveryBlockEdge)
{
    const std::string sequences[] = {"=@", "==@", "=\r\n@", "=\r", "=\n", "\r\n", "\r\n..", "=y", "=",
                                     "\r\n=y", "=\r\ny"};
    std::string plain(200, 'a'), escapes, mixed;
    for (int i = 0; i < 100; ++i)
        escapes += "=@";   // every other byte dropped
    for (int i = 0; i < 20; ++i)
        mixed += "ab=@cd\r\ne=Jfg";
    for (const std::string& seq : sequences)
        for (const std::string* filler : {&plain, &escapes, &mixed})
            for (std::size_t at = 0; at <= 140; ++at) {
                std::string src = *filler;
                src.insert(std::min(at, src.size()), seq);
                for (const bool escape : {false, true}) {
                    for (const std::size_t cut : {src.size(), std::size_t{1} + at % 67, at + seq.size() / 2 + 1}) {
                        const Decoded want = decodeInPieces(YencPath::Scalar, src, {cut}, escape);
                        for (YencPath p : kAllPaths)
                            ASSERT_EQ(decodeInPieces(p, src, {cut}, escape), want)
                                << YencPathName(p) << " sequence " << testing::PrintToString(seq) << " at " << at
                                << " pieces of " << cut << (escape ? " escaped" : "");
                    }
                }
            }
}

// The vector paths may store scratch bytes up to dst + len, never beyond.
TEST(YencKernel, NoPathWritesBeyondTheInputLength)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::string src(rng() % 300, '\0');
        for (char& c : src)
            c = rng() % 3 ? static_cast<char>(rng()) : "=\r\n"[rng() % 3];
        for (YencPath p : kAllPaths) {
            std::vector<uint8_t> out(src.size() + 64, 0xA5);
            bool escape = false;
            YencDecodeWith(p, reinterpret_cast<const uint8_t*>(src.data()), src.size(), out.data(), escape);
            for (std::size_t i = src.size(); i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xA5) << YencPathName(p) << " round " << round << " byte " << i;
        }
    }
}

TEST(YencKernel, TheChosenPathIsTheWidestThisProcessorHas)
{
    for (YencPath p : kAllPaths)
        if (!YencPathSupported(p))
            std::cout << "note: this processor has no " << YencPathName(p)
                      << "; that path is checked where a processor has it\n";
    const YencPath best = YencBestPath();
    EXPECT_TRUE(YencPathSupported(best));
    for (YencPath p : kAllPaths)
        if (static_cast<int>(p) > static_cast<int>(best))
            EXPECT_FALSE(YencPathSupported(p)) << YencPathName(p);
}
