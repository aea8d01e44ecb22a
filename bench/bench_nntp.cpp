// XOVER throughput of our NNTP client against the same XOVER read on one plain connection to its
// closing "." with no parsing at all, both from a private INN on 127.0.0.1 holding 100,000
// articles (posted once, before any timing). Runs alternate between the two; the medians are
// compared. Prints one line per run, then
//   nntp: xover N lines ours X ms, raw Y ms, ratio R      (R = Y / X)
#include "platform/net/NntpClient.h"
#include "tests/support/InnServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The whole XOVER through our client, each line handed to a sink that counts it.
double ours(int port, int64_t low, int64_t high, long& lines)
{
    plat::NntpAccount a;
    a.host = "127.0.0.1";
    a.port = port;
    plat::NntpClient client(a);
    client.connect();
    client.group(kGroup);
    lines = 0;
    const auto t0 = Clock::now();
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

double raw(int port, int64_t low, int64_t high, long& bytes)
{
    Raw r(port);
    r.status();
    r.say("MODE READER\r\n");
    r.status();
    r.say(std::string("GROUP ") + kGroup + "\r\n");
    r.status();
    const auto t0 = Clock::now();
    r.say("XOVER " + std::to_string(low) + "-" + std::to_string(high) + "\r\n");
    bytes = r.readToDot();
    const double ms = msSince(t0);
    r.say("QUIT\r\n");
    return ms;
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
        std::vector<testsupport::InnServer::Article> articles(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            auto& a = articles[static_cast<std::size_t>(i)];
            a.group = kGroup;
            a.subject = "holiday pictures - img" + std::to_string(i) + ".jpg (1/1) yEnc";
            a.from = "Poster " + std::to_string(i % 97) + " <poster" + std::to_string(i % 97) + "@pivora.test>";
            a.body = {"=ybegin line=128 size=4 name=img" + std::to_string(i) + ".jpg", "abcd", "=yend size=4"};
        }
        const auto tp = Clock::now();
        server.post(articles);
        std::printf("nntp: posted %ld articles in %.1f s (not timed below)\n", count, msSince(tp) / 1000);
        articles.clear();

        plat::NntpAccount a;
        a.host = "127.0.0.1";
        a.port = server.port();
        plat::NntpClient probe(a);
        probe.connect();
        const auto info = probe.group(kGroup);
        probe.disconnect();

        std::vector<double> o, r;
        long lines = 0, bytes = 0;
        for (int i = 0; i < rounds + 1; ++i) {
            const double x = ours(server.port(), info.low, info.high, lines);
            const double y = raw(server.port(), info.low, info.high, bytes);
            if (i == 0)
                continue;   // the first round warms the server's overview cache
            o.push_back(x);
            r.push_back(y);
            std::printf("nntp: round %d ours %.1f ms (%ld lines), raw %.1f ms (%ld bytes)\n", i, x, lines, y, bytes);
        }
        if (lines != count) {
            std::fprintf(stderr, "nntp: our client saw %ld lines, expected %ld\n", lines, count);
            return 1;
        }
        const double x = median(o), y = median(r);
        std::printf("nntp: xover %ld lines ours %.0f ms, raw %.0f ms, ratio %.2f\n", count, x, y, y / x);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nntp: %s\n", e.what());
        return 1;
    }
    return 0;
}
