// Random input through the yEnc decoder: it must not crash, must write only inside its output folder,
// and must not write more than the input can give (a gap before a part is a hole, not written data).
// Every processor path of the decoding kernel must also give the scalar path's bytes on it.
#include "fuzz/FuzzFolder.h"
#include "usenet/TyDecoder.h"
#include "usenet/YencKernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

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
    for (YencPath p : {YencPath::SSE2, YencPath::AVX2, YencPath::AVX512}) {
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
    return 0;
}
