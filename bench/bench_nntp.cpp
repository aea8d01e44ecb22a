// XOVER of 100,000 overview lines: our NNTP client (connect, GROUP, then the XOVER timed, each line
// handed to a sink that counts it) against a raw socket reader that sends the same commands and reads
// the reply to its closing "." with no parsing at all. Both sides set the same socket options
// (TCP_NODELAY, an immediate acknowledgement after each read) and are timed the same way, from the
// XOVER sent to its "." read, in this one process. Two servers, each with the same articles added
// once before any timing:
//   - a private INN on 127.0.0.1 (innd handing each reader to nnrpd): the real-server check;
//   - the test support's in-memory responder, which serves at memory speed, so the client is what
//     is measured; one XOVER takes about 10 ms there, so each timing is ten of them in a row on the
//     one connection (both sides alike). Goal there: ours >= 0.8 x the raw reader.
// Each round runs ours and the raw reader once against each server, the order alternating; the
// first round only warms up; the medians are compared. Prints one line per round, then
//   nntp: xover N lines ours X ms, raw Y ms, ratio R, in-memory ours X2 ms, raw Y2 ms (M MB/s), ratio R2
// (INN first, R = Y / X; X2 and Y2 for the ten XOVERs, R2 = Y2 / X2, M the raw reader's rate.)
#include "platform/net/NntpClient.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpResponder.h"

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
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char* const kGroup = "alt.bench.xover";
// The responder serves a 100,000-line XOVER in about 10 ms: each timing there is this many XOVERs
// in a row on the one connection, so that it is long enough to read.
constexpr int kMemoryPasses = 10;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The whole XOVER through our client, each line handed to a sink that counts it.
double ours(int port, int64_t low, int64_t high, int passes, long& lines)
{
    plat::NntpAccount a;
    a.host = "127.0.0.1";
    a.port = port;
    plat::NntpClient client(a);
    client.connect();
    client.group(kGroup);
    lines = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < passes; ++i)
        client.xover(low, high, [&](std::string_view) { ++lines; });
    const double ms = msSince(t0);
    client.disconnect();
    return ms;
}

// The same XOVER on a plain socket: the bytes read until the reply ends with ".\r\n".
class Raw {
public:
    explicit Raw(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0)
            throw std::runtime_error("raw connect failed");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Raw() { ::close(m_fd); }
    void say(const std::string& s) { ::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL); }
    void status()   // one short status line
    {
        char c;
        while (::recv(m_fd, &c, 1, 0) == 1 && c != '\n') {
        }
    }
    long readToDot()
    {
        std::vector<char> buf(256 * 1024);
        char tail[5] = {0, 0, 0, 0, 0};
        long total = 0;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
            if (n <= 0)
                throw std::runtime_error("raw read failed");
            const int one = 1;   // as our client does after each read
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            total += n;
            if (n >= 5) {
                std::memcpy(tail, buf.data() + n - 5, 5);
            } else {
                std::memmove(tail, tail + n, static_cast<std::size_t>(5 - n));
                std::memcpy(tail + 5 - n, buf.data(), static_cast<std::size_t>(n));
            }
            if (std::memcmp(tail, "\r\n.\r\n", 5) == 0)
                return total;
        }
    }

private:
    int m_fd;
};

double raw(int port, int64_t low, int64_t high, int passes, long& bytes)
{
    Raw r(port);
    r.status();
    r.say("MODE READER\r\n");
    r.status();
    r.say(std::string("GROUP ") + kGroup + "\r\n");
    r.status();
    const auto t0 = Clock::now();
    bytes = 0;
    for (int i = 0; i < passes; ++i) {
        r.say("XOVER " + std::to_string(low) + "-" + std::to_string(high) + "\r\n");
        bytes += r.readToDot();
    }
    const double ms = msSince(t0);
    r.say("QUIT\r\n");
    return ms;
}

struct NntpGroupRange {
    int64_t low = 0, high = 0;
};

NntpGroupRange rangeOf(int port)
{
    plat::NntpAccount a;
    a.host = "127.0.0.1";
    a.port = port;
    plat::NntpClient probe(a);
    probe.connect();
    const auto info = probe.group(kGroup);
    probe.disconnect();
    return {info.low, info.high};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (const std::string why = testsupport::InnServer::unavailableReason(); !why.empty()) {
        std::fprintf(stderr, "nntp: %s\n", why.c_str());
        return 2;
    }
    try {
        testsupport::InnServer server;
        server.start({kGroup});
        testsupport::NntpResponder responder;
        std::vector<testsupport::InnServer::Article> articles(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            auto& a = articles[static_cast<std::size_t>(i)];
            a.group = kGroup;
            a.subject = "holiday pictures - img" + std::to_string(i) + ".jpg (1/1) yEnc";
            a.from = "Poster " + std::to_string(i % 97) + " <poster" + std::to_string(i % 97) + "@pivora.test>";
            a.body = {"=ybegin line=128 size=4 name=img" + std::to_string(i) + ".jpg", "abcd", "=yend size=4"};
            responder.add(a);
        }
        const auto tp = Clock::now();
        server.post(articles);
        std::printf("nntp: posted %ld articles in %.1f s (not timed below)\n", count, msSince(tp) / 1000);
        articles.clear();
        responder.start();

        struct Peer {
            const char* name;
            int port;
            int passes;   // XOVERs in a row per timing
            NntpGroupRange range;
            std::vector<double> ours, raw;
        };
        Peer peers[2] = {{"inn", server.port(), 1, rangeOf(server.port()), {}, {}},
                         {"in-memory", responder.port(), kMemoryPasses, rangeOf(responder.port()), {}, {}}};
        long lines = 0, bytes = 0;
        for (int i = 0; i < rounds + 1; ++i) {
            for (Peer& p : peers) {
                double x, y;
                if (i % 2) {
                    y = raw(p.port, p.range.low, p.range.high, p.passes, bytes);
                    x = ours(p.port, p.range.low, p.range.high, p.passes, lines);
                } else {
                    x = ours(p.port, p.range.low, p.range.high, p.passes, lines);
                    y = raw(p.port, p.range.low, p.range.high, p.passes, bytes);
                }
                if (lines != count * p.passes) {
                    std::fprintf(stderr, "nntp: our client saw %ld lines from %s, expected %ld\n", lines, p.name, count);
                    return 1;
                }
                if (i == 0)
                    continue;   // the first round warms the servers' caches
                p.ours.push_back(x);
                p.raw.push_back(y);
                std::printf("nntp: round %d %s ours %.1f ms (%ld lines), raw %.1f ms (%ld bytes, %.0f MB/s)\n", i, p.name,
                            x, lines, y, bytes, bytes / y / 1000);
            }
        }
        const double x = median(peers[0].ours), y = median(peers[0].raw);
        const double x2 = median(peers[1].ours), y2 = median(peers[1].raw);
        std::printf("nntp: xover %ld lines ours %.0f ms, raw %.0f ms, ratio %.2f, in-memory ours %.1f ms, raw %.1f ms "
                    "(%.0f MB/s), ratio %.2f\n",
                    count, x, y, y / x, x2, y2, bytes / y2 / 1000, y2 / x2);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nntp: %s\n", e.what());
        return 1;
    }
    return 0;
}
