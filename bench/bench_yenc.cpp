// yEnc decoding and CRC-32 speed: the decoding routine into a preallocated buffer (each processor
// path, and the one chosen at run time), CRC32Buf (each path, and the chosen one), and a whole
// TyDecoder run from an article file to the output file.
//   bench_yenc make <base>   writes <base>.yenc (64 MiB of random bytes yEnc-encoded in 128-byte
//                            lines) and <base>.raw (the bytes), for us and the peer to read
//   bench_yenc run <base>    prints "<what> <MB/s>" lines, best of 7 each, and "path <name>" and
//                            "crc-path <name>" for the paths chosen at run time; "-cached" figures
//                            are on the first 1 MiB, again and again
#include "tests/support/YencEncode.h"
#include "usenet/CRC32.h"
#include "usenet/TyDecoder.h"
#include "usenet/YencKernel.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSize = 64u << 20;
constexpr std::size_t kCached = 1u << 20;   // the part measured in the cache

std::string readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

template <class F>
double bestMBps(std::size_t bytes, int rounds, F&& f)
{
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, bytes / s / 1e6);
    }
    return best;
}

int make(const std::string& base)
{
    std::string raw(kSize, '\0');
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kSize; i += 8) {
        const uint64_t v = rng();
        std::memcpy(raw.data() + i, &v, 8);
    }
    std::ofstream(base + ".raw", std::ios::binary) << raw;
    std::ofstream(base + ".yenc", std::ios::binary) << testsupport::yencEncodeLines(raw, 128);
    return 0;
}

int run(const std::string& base)
{
    const std::string raw = readFile(base + ".raw"), enc = readFile(base + ".yenc");
    if (raw.size() != kSize) {
        std::fprintf(stderr, "run 'make' first\n");
        return 2;
    }
    std::vector<uint8_t> out(enc.size());
    const auto* src = reinterpret_cast<const uint8_t*>(enc.data());
    const auto decodeWith = [&](YencPath p) {
        bool esc = false;
        return YencDecodeWith(p, src, enc.size(), out.data(), esc);
    };
    for (YencPath p : kYencPaths) {
        if (!YencPathSupported(p))
            continue;
        const auto r = decodeWith(p);
        if (r.produced != raw.size() || std::memcmp(out.data(), raw.data(), raw.size()) != 0) {
            std::fprintf(stderr, "%s path decodes wrongly\n", YencPathName(p));
            return 1;
        }
        std::printf("decode-%s %.0f\n", YencPathName(p), bestMBps(enc.size(), 7, [&] { decodeWith(p); }));
    }
    std::printf("path %s\n", YencPathName(YencBestPath()));
    std::printf("decode %.0f\n", bestMBps(enc.size(), 7, [&] {
                    bool esc = false;
                    YencDecode(src, enc.size(), out.data(), esc);
                }));

    // The same on the first 1 MiB only, over and over: in the cache, as TyDecoder's blocks are, so
    // that memory speed does not hide the kernels' own.
    std::printf("decode-cached %.0f\n", bestMBps(kCached * 50, 7, [&] {
                    for (int k = 0; k < 50; ++k) {
                        bool esc = false;
                        YencDecode(src, kCached, out.data(), esc);
                    }
                }));

    // All escapes: the byte 0xD6 encodes to "=@" everywhere, the worst case for the vector paths.
    const std::string esc = testsupport::yencEncodeLines(std::string(kSize / 2, static_cast<char>(0xD6)), 128);
    std::printf("decode-all-escapes %.0f\n", bestMBps(esc.size(), 7, [&] {
                    bool e = false;
                    YencDecode(reinterpret_cast<const uint8_t*>(esc.data()), esc.size(), out.data(), e);
                }));

    volatile uint32_t sink = 0;
    const uint32_t want = CRC32BufWith(CrcPath::Zlib, 0, raw.data(), raw.size());
    for (CrcPath p : kCrcPaths) {
        if (!CRC32PathSupported(p))
            continue;
        if (CRC32BufWith(p, 0, raw.data(), raw.size()) != want) {
            std::fprintf(stderr, "%s CRC path computes wrongly\n", CRC32PathName(p));
            return 1;
        }
        std::printf("crc32-%s %.0f\n", CRC32PathName(p),
                    bestMBps(raw.size(), 7, [&] { sink = CRC32BufWith(p, 0, raw.data(), raw.size()); }));
    }
    std::printf("crc-path %s\n", CRC32PathName(CRC32BestPath()));
    std::printf("crc32 %.0f\n", bestMBps(raw.size(), 7, [&] { sink = CRC32Buf(0, raw.data(), raw.size()); }));
    std::printf("crc32-cached %.0f\n", bestMBps(kCached * 50, 7, [&] {
                    for (int k = 0; k < 50; ++k)
                        sink = CRC32Buf(0, raw.data(), kCached);
                }));

    // The whole decoder on a file: read, keyword lines, decode, CRC, write. The article is in the
    // page cache (warm, as right after it was fetched); the output of the round before is removed
    // outside the timing.
    const fs::path dir = fs::path(base).parent_path() / "run";
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", want);
    const fs::path in = fs::path(base).parent_path() / "article.txt";
    std::ofstream(in, std::ios::binary) << "=ybegin line=128 size=" << raw.size() << " name=bench.bin\r\n"
                                        << enc << "=yend size=" << raw.size() << " crc32=" << crc << "\r\n";
    bool corrupt = false;
    double best = 0;
    for (int r = 0; r < 7; ++r) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        best = std::max(best, bestMBps(fs::file_size(in), 1, [&] {
                            TyDecoder d;
                            d.InputFileList() = {in};
                            d.setOutputPath(dir);
                            d.setActive(true);
                            corrupt = corrupt || d.FileCorrupt();
                        }));
    }
    std::printf("tydecoder-file %.0f\n", best);

    // What the end-to-end figure cannot pass on this machine: the same bytes written alone to a new
    // file of the same folder in the decoder's block size, nothing read or decoded.
    double write = 0;
    const fs::path plain = dir / "plain.bin";
    for (int r = 0; r < 7; ++r) {
        fs::remove(plain);
        write = std::max(write, bestMBps(raw.size(), 1, [&] {
                             const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                             for (size_t at = 0; fd >= 0 && at < raw.size();) {
                                 const ssize_t n = ::write(fd, raw.data() + at, std::min(TyDecoder::kBlockSize, raw.size() - at));
                                 if (n <= 0)
                                     break;
                                 at += size_t(n);
                             }
                             if (fd >= 0)
                                 ::close(fd);
                         }));
    }
    std::printf("file-write %.0f\n", write);
    if (corrupt || readFile(dir / "bench.bin") != raw) {
        std::fprintf(stderr, "TyDecoder run decodes wrongly\n");
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "run") == 0)
        return run(argv[2]);
    std::fprintf(stderr, "usage: bench_yenc make|run <base>\n");
    return 2;
}
