// The download job's article phase on 200 MB of yEnc sets (20 sets of 50 parts, "(01/50)" markers):
// our whole job (connect, GROUP, XOVER, the history filter, then each set's parts fetched by
// ARTICLE <id>, joined and decoded into the attachments folder) against a raw socket reader on one
// connection that sends the same ARTICLE <id> commands one at a time and reads each reply to its
// "." with no decoding and nothing written. Both sides set the same socket options (TCP_NODELAY,
// an immediate acknowledgement after each read); each is timed as wall time in this process, ours
// from the job's start to its end, the reader from its first command to its last reply. Every run
// of ours starts with a fresh history and fresh folders. Two servers, holding the same articles
// (added once, before any timing):
//   - a private INN on 127.0.0.1: the real-server check;
//   - the test support's in-memory responder, which serves at memory speed, so our side is what is
//     measured. Goal there: ours >= 0.8 x the raw reader.
// Each round runs both sides once against each server, the order alternating; the first round only
// warms up; the medians are compared. Prints one line per round, then
//   download: 200 MB ours X ms, raw Y ms, ratio R, in-memory ours X2 ms, raw Y2 ms (M MB/s), ratio R2
// (INN first, R = Y / X; R2 = Y2 / X2, M the raw reader's rate from the responder.)
#include "platform/messages/MessageTarget.h"
#include "platform/net/NntpClient.h"
#include "tests/support/BinaryPosts.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpResponder.h"
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const char* const kGroup = "alt.binaries.bench.download";
constexpr int kSets = 20;
constexpr int kParts = 50;
constexpr std::size_t kSetBytes = 10'000'000;
constexpr std::size_t kPartBytes = kSetBytes / kParts;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The whole download job (one group, sets and singles) into fresh folders under work.
double ours(int port, const fs::path& work, std::size_t& written)
{
    fs::remove_all(work);
    fs::create_directories(work / "attachments");
    THistory history(QString::fromStdString((work / "history").string()));
    std::size_t files = 0;
    plat::MessageTarget window([&](uint32_t msg, intptr_t, intptr_t code) {
        if (msg == WM_NEWSTHREAD && code == NT_FILEWRITTEN)
            ++files;
        return intptr_t{0};
    });
    const auto t0 = Clock::now();
    TNNTPThread job(nullptr, window.handle(), "127.0.0.1", port, 1, false, {kGroup}, {}, true, {}, {},
                    QString::fromStdString((work / "attachments").string()),
                    QString::fromStdString((work / "parts").string()), false, 0);
    job.SetHistory(&history);
    job.Start();
    if (!plat::waitServingSends([&] { return job.Finished(); }, 600000))
        throw std::runtime_error("the download job did not finish");
    job.TerminateAndWait();
    const double ms = msSince(t0);
    written = 0;
    for (const auto& e : fs::directory_iterator(work / "attachments"))
        written += std::size_t(e.file_size());
    if (files != kSets)
        throw std::runtime_error("the job wrote " + std::to_string(files) + " files, expected " + std::to_string(kSets));
    return ms;
}

// ARTICLE <id> for each id on a plain socket, each reply read until it ends with ".\r\n".
double raw(int port, const std::vector<std::string>& ids, long& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0)
        throw std::runtime_error("raw connect failed");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buf(256 * 1024);
    const auto say = [&](const std::string& t) { ::send(fd, t.data(), t.size(), MSG_NOSIGNAL); };
    // The reply's last bytes are kept across reads, so its end is seen however the reads fall.
    const auto readUntil = [&](std::string_view end) {
        char tail[8] = {};
        const std::size_t len = end.size();
        long total = 0;
        for (;;) {
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                throw std::runtime_error("raw read failed");
            ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);   // as our client does
            total += n;
            const std::size_t got = std::size_t(n);
            if (got >= len) {
                std::memcpy(tail, buf.data() + got - len, len);
            } else {
                std::memmove(tail, tail + got, len - got);
                std::memcpy(tail + len - got, buf.data(), got);
            }
            if (total >= long(len) && std::string_view(tail, len) == end)
                return total;
        }
    };
    readUntil("\r\n");
    say("MODE READER\r\n");
    readUntil("\r\n");
    bytes = 0;
    const auto t0 = Clock::now();
    for (const std::string& id : ids) {
        say("ARTICLE " + id + "\r\n");
        bytes += readUntil("\r\n.\r\n");
    }
    const double ms = msSince(t0);
    say("QUIT\r\n");
    ::close(fd);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_download <empty folder> [rounds]\n");
        return 2;
    }
    const fs::path work = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QCoreApplication app(argc, argv);
    if (const std::string why = testsupport::InnServer::unavailableReason(); !why.empty()) {
        std::fprintf(stderr, "download: %s\n", why.c_str());
        return 2;
    }
    try {
        testsupport::InnServer server;
        server.start({kGroup});
        testsupport::NntpResponder responder;
        std::vector<std::string> ids, memoryIds;
        const auto tp = Clock::now();
        for (int set = 0; set < kSets; ++set) {
            const std::string data = testsupport::randomBytes(kSetBytes, unsigned(set + 1));
            const std::string name = "set" + std::to_string(set) + ".bin";
            std::vector<testsupport::InnServer::Article> articles;
            for (int p = 1; p <= kParts; ++p) {
                char marker[32];
                std::snprintf(marker, sizeof marker, "(%02d/%02d)", p, kParts);
                testsupport::InnServer::Article a;
                a.group = kGroup;
                a.subject = name + " yEnc " + marker;
                a.body = testsupport::yencPart(data, name, p, kParts, kPartBytes);
                memoryIds.push_back(responder.add(a));
                articles.push_back(std::move(a));
            }
            for (std::string& id : server.post(articles))
                ids.push_back(std::move(id));
        }
        responder.start();
        std::printf("download: posted %zu articles in %.1f s (not timed below)\n", ids.size(), msSince(tp) / 1000);

        struct Peer {
            const char* name;
            int port;
            const std::vector<std::string>* ids;
            std::vector<double> ours, raw;
        };
        Peer peers[2] = {{"inn", server.port(), &ids, {}, {}}, {"in-memory", responder.port(), &memoryIds, {}, {}}};
        long bytes = 0;
        for (int i = 0; i < rounds + 1; ++i) {
            for (Peer& p : peers) {
                std::size_t written = 0;
                double x, y;
                if (i % 2) {
                    y = raw(p.port, *p.ids, bytes);
                    x = ours(p.port, work / "run", written);
                } else {
                    x = ours(p.port, work / "run", written);
                    y = raw(p.port, *p.ids, bytes);
                }
                if (written != kSets * kSetBytes)
                    throw std::runtime_error("the job wrote " + std::to_string(written) + " bytes from " + p.name);
                if (i == 0)
                    continue;   // the first round warms the servers' caches
                p.ours.push_back(x);
                p.raw.push_back(y);
                std::printf("download: round %d %s ours %.1f ms (%zu bytes written), raw %.1f ms (%ld bytes read, %.0f MB/s)\n",
                            i, p.name, x, written, y, bytes, bytes / y / 1000);
            }
        }
        fs::remove_all(work / "run");
        const double x = median(peers[0].ours), y = median(peers[0].raw);
        const double x2 = median(peers[1].ours), y2 = median(peers[1].raw);
        std::printf("download: %zu MB ours %.0f ms, raw %.0f ms, ratio %.2f, in-memory ours %.0f ms, raw %.0f ms (%.0f MB/s), "
                    "ratio %.2f\n",
                    kSets * kSetBytes / 1000000, x, y, y / x, x2, y2, bytes / y2 / 1000, y2 / x2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "download: %s\n", e.what());
        return 1;
    }
    return 0;
}
