// Random input through the yEnc decoder: it must not crash, must write only inside its output folder,
// and must not write more than the input can give (a gap before a part is a hole, not written data).
#include "usenet/TyDecoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
fs::path makeRoot()
{
    char tmpl[] = "/tmp/fuzz-ydec-XXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    return tmpl;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fs::path root = makeRoot();
    if (size < 1)
        return 0;
    const std::size_t blocks[] = {64, 100, 257, 4096, TyDecoder::kBlockSize};
    const std::size_t block = blocks[data[0] % 5];
    ++data;
    --size;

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

    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(root)) {
        (void)e;
        ++entries;
    }
    if (entries != 2)   // in.txt and out: nothing may appear beside them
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
