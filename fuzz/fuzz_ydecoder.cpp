// Random input through the yEnc decoder: it must not crash, must write only inside its output folder,
// and must not write more than the input can give (a gap before a part is a hole, not written data).
// Every processor path of the decoding kernel must also give the scalar path's bytes on it.
//
// The same input also drives a post made here: a random payload, single-part or in parts (in a
// random order, some given twice), changed by the rest of the input. A file the decoder reports good
// must then hold exactly the payload, whenever every keyword line of the post came through as made
// (the changes fell on data, which the part and file CRCs must catch); unchanged, the post must
// decode to the payload with nothing reported corrupt.
#include "fuzz/FuzzFolder.h"
#include "tests/support/YencEncode.h"
#include "usenet/CRC32.h"
#include "usenet/TyDecoder.h"
#include "usenet/YencKernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string hex8(uint32_t v)
{
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

uint32_t crcOf(const std::string& s) { return CRC32Buf(0, s.data(), s.size()); }

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

void checkPost(const uint8_t* data, std::size_t size, std::size_t block)
{
    if (size < 6)
        return;
    const fs::path& root = fuzzsupport::processFolder();
    const std::size_t len = (data[0] | std::size_t(data[1] & 0x3F) << 8) % 12000;
    std::mt19937 rng(data[2] * 65599u + unsigned(len));
    std::string payload(len, '\0');
    for (char& c : payload)
        c = static_cast<char>(rng() % (data[2] & 1 ? 4 : 256) + (data[2] & 1 ? 0xD4 : 0));   // odd: many escapes
    const bool multi = len > 0 && (data[3] & 0x40 || data[3] % 5 > 0);
    const std::size_t parts = multi ? std::min<std::size_t>(len, 1 + data[3] % 5) : 1;
    const std::size_t line = 32 + data[5] % 200;

    // The post, and how often each keyword line occurs in it.
    const std::string name = "f.bin", crc = hex8(crcOf(payload));
    std::vector<std::string> pieces;
    std::vector<std::vector<std::string>> keywordLines;
    for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t begin = len * i / parts, end = len * (i + 1) / parts;
        const std::string slice = payload.substr(begin, end - begin);
        std::vector<std::string> kw;
        if (multi) {
            kw = {"=ybegin part=" + std::to_string(i + 1) + " total=" + std::to_string(parts) + " line="
                      + std::to_string(line) + " size=" + std::to_string(len) + " name=" + name,
                  "=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(end),
                  "=yend size=" + std::to_string(slice.size()) + " part=" + std::to_string(i + 1) + " pcrc32="
                      + hex8(crcOf(slice)) + " crc32=" + crc};
            pieces.push_back(kw[0] + "\r\n" + kw[1] + "\r\n" + testsupport::yencEncodeLines(slice, line) + kw[2] + "\r\n");
        } else {
            kw = {"=ybegin line=" + std::to_string(line) + " size=" + std::to_string(len) + " name=" + name,
                  "=yend size=" + std::to_string(len) + " crc32=" + crc};
            pieces.push_back(kw[0] + "\r\n" + testsupport::yencEncodeLines(slice, line) + kw[1] + "\r\n");
        }
        keywordLines.push_back(kw);
    }
    std::vector<std::size_t> order(parts);
    for (std::size_t i = 0; i < parts; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(data[4]));
    if (data[4] & 1)
        order.push_back(order[data[4] % parts]);   // one part twice
    if (data[4] & 2)
        order.insert(order.end(), order.begin(), order.end());   // the whole post twice
    std::string text = "Subject: a post\r\n\r\n";
    std::map<std::string, std::size_t> made;
    for (std::size_t i : order) {
        text += pieces[i];
        for (const std::string& kw : keywordLines[i])
            ++made["\n" + kw + "\r\n"];
    }

    // Changes: 4 bytes each, an offset scaled to the text, what to do, a byte.
    const bool changed = size >= 10;
    for (std::size_t i = 6; i + 4 <= size; i += 4) {
        const std::size_t at = ((data[i] | std::size_t(data[i + 1]) << 8) * (text.size() + 1)) >> 16;
        const char byte = static_cast<char>(data[i + 3]);
        switch (data[i + 2] % 3) {
        case 0:
            if (at < text.size())
                text[at] = byte;
            break;
        case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
            break;
        default:
            text.erase(std::min(at, text.size()), 1 + data[i + 3] % 8);
            break;
        }
    }
    if (text.empty())
        return;   // an empty input is refused as no input at all
    bool intact = true;
    for (const auto& [kw, n] : made)
        intact = intact && count(text, kw) >= n;

    fs::remove_all(root / "out");
    fs::create_directory(root / "out");
    std::ofstream(root / "post.txt", std::ios::binary) << text;
    TyDecoder d(block);
    d.InputFileList() = {root / "post.txt"};
    d.setOutputPath(root / "out");
    int good = 0, bad = 0;
    d.OnDoneDecode = [&](TyDecoder&, const std::string& file, int64_t, bool corrupt, bool complete) {
        bad += corrupt ? 1 : 0;
        if (corrupt || !complete)
            return;   // (a part given again after its file was complete starts a file of its own)
        ++good;
        if (intact && readAll(root / "out" / file) != payload) {
            std::fprintf(stderr, "%s reported good but differs from the payload\n", file.c_str());
            std::abort();
        }
    };
    try {
        d.setActive(true);
    } catch (const EyDecoder& e) {
        std::fprintf(stderr, "%s\n", e.what());   // every name it makes is new in an empty folder
        std::abort();
    }
    if (!changed && (good == 0 || bad > 0)) {
        std::fprintf(stderr, "the unchanged post did not decode: %d good, %d bad\n", good, bad);
        std::abort();
    }
    fs::remove(root / "post.txt");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path& root = fuzzsupport::processFolder();
    if (size < 1)
        return 0;
    const std::size_t blocks[] = {64, 100, 257, 4096, TyDecoder::kBlockSize};
    const unsigned sel = data[0];
    const std::size_t block = blocks[sel % 5];
    ++data;
    --size;

    const auto kernel = [&](YencPath path, std::vector<uint8_t>& out) {
        out.assign(size + 1, 0);
        bool escape = sel & 8;
        std::size_t pos = 0, o = 0;
        while (pos < size) {
            const std::size_t n = std::min<std::size_t>(size - pos, 1 + sel * 7u);
            const YencDecodeResult r = YencDecodeWith(path, data + pos, n, out.data() + o, escape);
            if (r.consumed > n || r.produced > r.consumed)
                std::abort();
            o += r.produced;
            pos += r.consumed + (r.keyword ? 1 : 0);
        }
        out.resize(o);
        out.push_back(escape);
    };
    std::vector<uint8_t> want, got;
    kernel(YencPath::Scalar, want);
    for (YencPath p : kYencPaths) {
        kernel(p, got);
        if (got != want)
            std::abort();
    }

    fs::remove_all(root / "out");
    fs::create_directory(root / "out");
    {
        std::ofstream f(root / "in.txt", std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    TyDecoder d(block);
    d.InputFileList() = {root / "in.txt", root / "in.txt"};
    d.setOutputPath(root / "out");
    int events = 0;
    d.OnDoneDecode = [&](TyDecoder&, const std::string&, int64_t, bool, bool) { ++events; };
    d.OnDebugMessage = [&](const std::string& t) { events += t.empty() ? 0 : 1; };
    try {
        d.setActive(true);
    } catch (const EyDecoder&) {
    }

    if (fuzzsupport::entriesIn(root) != 2)   // in.txt and out: nothing may appear beside them
        std::abort();
    int64_t allocated = 0;
    for (const auto& e : fs::directory_iterator(root / "out")) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            std::abort();
        allocated += static_cast<int64_t>(st.st_blocks) * 512;
    }
    if (allocated > 2 * static_cast<int64_t>(size) + (1 << 20))
        std::abort();

    checkPost(data, size, block);
    return 0;
}
