/*
 * Serves HTTP/1.1 on a loopback port for tests, plain or over TLS, and records every request head.
 * Each request is answered by a handler, else by an exact-target route, else by a 404 page. The
 * constructor starts one accept thread, which gives each connection its own worker thread until
 * maxConnections have been accepted. Each worker reads heads through its Conn, logs them under
 * m_mutex and answers until the client or the answer ends the connection. The Body modes send
 * replies that are cut short, slow, unbounded or without a length. The destructor writes the stop
 * eventfd once, which every poll also watches, and then joins the threads.
 */
#include "tests/support/FakeHttpServer.h"

#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

// Folds case through unsigned char, because tolower on a negative char is undefined. Strings of
// different lengths never match.
bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Used only when a route leaves its own reason empty. Any status not listed gets the word
// "Status".
std::string reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Lower-case hex without leading zeros, for chunk sizes. 300 gives "12c" (300 = 18*16+12, 18 =
// 1*16+2), and the do-while makes 0 give "0".
std::string hex(std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[n % 16]);
        n /= 16;
    } while (n);
    return s;
}

} // namespace

// Returns the first header whose name matches, ignoring case. An absent header and an empty one
// both give an empty string.
std::string FakeHttpServer::Request::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (sameIgnoringCase(k, name))
            return v;
    return {};
}

// One accepted connection, plain or TLS, on a non-blocking socket; every wait is bounded by the
// server's time-out and woken by its stop.
class FakeHttpServer::Conn {
public:
    // The socket is made non-blocking so recv, send and the SSL calls return at once with EAGAIN
    // or WANT_*. Every wait then goes through poll, where the stop eventfd can break it.
    Conn(FakeHttpServer& server, int fd) : m_server(server), m_fd(fd)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // SSL_shutdown sends close_notify while the fd is still open, because serve closes the fd only
    // after this destructor has run.
    ~Conn()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }

    // Without a TLS context the connection stays plain. Otherwise SSL_accept is retried after
    // polling in whichever direction OpenSSL asks for; any other error, a time-out or the stop
    // gives false.
    bool handshake()
    {
        if (!m_server.m_tlsCtx)
            return true;
        m_ssl = SSL_new(static_cast<SSL_CTX*>(m_server.m_tlsCtx));
        SSL_set_fd(m_ssl, m_fd);
        for (;;) {
            const int rc = SSL_accept(m_ssl);
            if (rc == 1)
                return true;
            const int e = SSL_get_error(m_ssl, rc);
            if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, m_server.m_ioTimeoutMs))
                return false;
        }
    }

    // True when fd is ready for events within ms; false on time-out, stop or hang-up.
    bool wait(short events, int ms)
    {
        pollfd fds[2] = {{m_fd, events, 0}, {m_server.m_stopFd, POLLIN, 0}};
        // The eventfd is written once and never read, so after a stop it stays readable and every
        // later wait in every worker fails at once. POLLHUP and POLLERR count as ready so that the
        // next read or send sees the failure.
        if (::poll(fds, 2, ms) <= 0 || (fds[1].revents & POLLIN))
            return false;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }

    // Some bytes, or 0 at the end, the time-out or the stop.
    std::size_t read(char* buf, std::size_t size, int ms)
    {
        for (;;) {
            if (m_ssl) {
                const int n = SSL_read(m_ssl, buf, static_cast<int>(size));
                if (n > 0)
                    return static_cast<std::size_t>(n);
                const int e = SSL_get_error(m_ssl, n);
                if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, ms))
                    return 0;
            } else {
                const ssize_t n = ::recv(m_fd, buf, size, 0);
                if (n > 0)
                    return static_cast<std::size_t>(n);
                // A recv of 0 is the client's orderly close. EAGAIN and EINTR retry after a wait,
                // and any other error ends the read.
                if (n == 0 || (errno != EAGAIN && errno != EINTR) || !wait(POLLIN, ms))
                    return 0;
            }
        }
    }

    bool send(std::string_view data)
    {
        while (!data.empty()) {
            if (m_ssl) {
                const int n = SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                const int e = SSL_get_error(m_ssl, n);
                if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !wait(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, m_server.m_ioTimeoutMs))
                    return false;
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a
                // SIGPIPE that would end the test process. Partial writes loop on the rest.
                const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    data.remove_prefix(static_cast<std::size_t>(n));
                    continue;
                }
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || !wait(POLLOUT, m_server.m_ioTimeoutMs))
                    return false;
            }
        }
        return true;
    }

    // The next request's head; false when the client closed, went quiet or sent garbage.
    bool readRequest(Request& req)
    {
        for (;;) {
            // Bytes after the blank line stay in m_buf, so a pipelined next head is kept for the
            // next call.
            const auto end = m_buf.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string head = m_buf.substr(0, end);
                m_buf.erase(0, end + 4);
                return parse(head, req);
            }
            // The size is checked before each read, so a head with no end fails once the buffer
            // passes 64 KiB. The buffer holds at most 65536 bytes plus one 8192-byte read.
            if (m_buf.size() > 65536)
                return false;
            char buf[8192];
            const std::size_t n = read(buf, sizeof buf, m_server.m_ioTimeoutMs);
            if (n == 0)
                return false;
            m_buf.append(buf, n);
        }
    }

    // Sends nothing until the client goes, the server stops or ms pass.
    void stall(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            // duration_cast truncates, so 0.4 ms left would become 0 and make poll return at once;
            // the +1 keeps the wait at least 1 ms.
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now()).count()) + 1;
            if (!wait(POLLIN, left))
                return;
            // Whatever the client sends meanwhile is read and thrown away. A time of 0 suffices
            // because wait has just reported the socket readable.
            if (read(buf, sizeof buf, 0) == 0)
                return;   // the client went
        }
    }

    // Checks the stop eventfd without blocking, between long runs of sends.
    bool stopped() const
    {
        pollfd p{m_server.m_stopFd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    // For "GET /x HTTP/1.1", s1 = 3 and s2 = 6, so the target is "/x". The target runs from the
    // first space to the last, so inner spaces stay in it, and a line with one space or none is
    // rejected. Header lines without a colon are skipped, and only leading spaces are cut from
    // values.
    static bool parse(const std::string& head, Request& req)
    {
        std::size_t at = head.find("\r\n");
        const std::string first = head.substr(0, at);
        const auto s1 = first.find(' '), s2 = first.rfind(' ');
        if (s1 == std::string::npos || s2 == s1)
            return false;
        req.method = first.substr(0, s1);
        req.target = first.substr(s1 + 1, s2 - s1 - 1);
        while (at != std::string::npos) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string v = line.substr(colon + 1);
                v.erase(0, v.find_first_not_of(' '));
                req.headers.emplace_back(line.substr(0, colon), v);
            }
            at = next;
        }
        return true;
    }

    FakeHttpServer& m_server;
    int m_fd;
    SSL* m_ssl = nullptr;
    std::string m_buf;
};

FakeHttpServer::FakeHttpServer(Tls tls, int maxConnections, int ioTimeoutMs)
    : m_maxConnections(maxConnections), m_ioTimeoutMs(ioTimeoutMs)
{
    // The certificate chain and the PEM key must both load. SSL_CTX_free accepts null, so this
    // failure path also covers a failed SSL_CTX_new.
    if (!tls.certFile.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls.certFile.c_str()) != 1
            || SSL_CTX_use_PrivateKey_file(ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("fake web server: cannot load the certificate " + tls.certFile.string());
        }
        m_tlsCtx = ctx;
    }
    m_listenFd = listenOnLoopback(64, m_port);
    if (m_listenFd < 0)
        throw std::runtime_error("fake web server: cannot listen on 127.0.0.1");
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts last, once the socket, the stop fd and the TLS context it reads are ready.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakeHttpServer::~FakeHttpServer()
{
    // An eventfd takes an 8-byte counter. This one write wakes the accept loop and all the
    // workers.
    const uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_stopFd, &one, sizeof one);
    // The accept thread is joined before the workers because it is the only thread that appends to
    // m_workers.
    m_acceptThread.join();
    for (auto& w : m_workers)
        w.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_tlsCtx));
}

void FakeHttpServer::route(const std::string& target, Route r)
{
    std::lock_guard lock(m_mutex);
    // A later call for the same target replaces the route. Lookups match the target exactly, query
    // included.
    m_routes[target] = std::move(r);
}

void FakeHttpServer::setHandler(Handler h)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(h);
}

std::string FakeHttpServer::url(const std::string& path) const
{
    return std::string(tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while workers append.
    return m_requests;
}

int FakeHttpServer::requestCount(const std::string& target) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                          [&](const Request& r) { return r.target == target; }));
}

void FakeHttpServer::acceptLoop()
{
    // After maxConnections accepts the loop returns, and no further connection is served. poll has
    // no time-out, so only a connection or the stop wakes it. A failed accept4 is skipped and not
    // counted.
    while (m_connections < m_maxConnections) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeHttpServer::serve(int fd)
{
    {
        // The inner scope ends Conn, and with it the TLS shutdown, before the fd is closed.
        Conn c(*this, fd);
        if (c.handshake()) {
            Request req;
            while (c.readRequest(req)) {
                {
                    std::lock_guard lock(m_mutex);
                    // The request is recorded before it is answered, so a test sees it even when
                    // the answer stalls or fails.
                    m_requests.push_back(req);
                }
                // A client's "Connection: close" ends the loop after its answer.
                if (!answer(c, req) || sameIgnoringCase(req.header("Connection"), "close"))
                    break;
                // req is reset because parse appends headers; reusing it would carry over the
                // previous request's headers.
                req = Request{};
            }
        }
    }
    ::close(fd);
}

// Sends the answer; false when the connection must close after it.
bool FakeHttpServer::answer(Conn& c, const Request& req)
{
    Route r;
    {
        std::lock_guard lock(m_mutex);
        // The handler runs with m_mutex held. It takes the request by filling r and returning
        // true; otherwise the exact-target route or a 404 is used.
        bool handled = m_handler && m_handler(req, r);
        if (!handled) {
            const auto it = m_routes.find(req.target);
            r = it != m_routes.end() ? it->second : status(404, "<html>not found</html>");
        }
    }
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + ' ' + (r.reason.empty() ? reasonFor(r.status) : r.reason) + "\r\n";
    if (!r.contentType.empty())
        head += "Content-Type: " + r.contentType + "\r\n";
    for (const auto& [k, v] : r.headers)
        head += k + ": " + v + "\r\n";
    // In the Fixed, NoLength, ShortLength and Trickle modes a HEAD request gets the same head,
    // Content-Length included, but no body.
    const bool body = req.method != "HEAD";
    switch (r.mode) {
    case Body::Fixed:
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
        // Returns true on success, so the connection stays open for the next request.
        return c.send(head) && (!body || c.send(r.body));
    case Body::NoLength:
        // With no length the client can find the body's end only by the close, hence false.
        head += "Connection: close\r\n\r\n";
        c.send(head) && body && c.send(r.body);
        return false;
    case Body::ShortLength:
        // Announces announcedLength but sends the whole body, then closes.
        head += "Content-Length: " + std::to_string(r.announcedLength) + "\r\n\r\n";
        c.send(head) && body && c.send(r.body);
        return false;
    case Body::Stall:
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
        // Announces the full length but sends only the first half, 7 of 15 bytes for a 15-byte
        // body. It then holds the connection for up to 120 s, until the client leaves or the
        // server stops.
        if (c.send(head) && c.send(std::string_view(r.body).substr(0, r.body.size() / 2)))
            c.stall(120000);
        return false;
    case Body::Trickle: {
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
        if (!c.send(head) || !body)
            return false;
        // A chunkBytes of 0 is taken as 1 so the loop advances. A pause of pauseMs comes before
        // each piece: 10 bytes in steps of 4 go out as 4, 4 and 2 after three pauses.
        const std::size_t step = std::max<std::size_t>(1, r.chunkBytes);
        for (std::size_t at = 0; at < r.body.size(); at += step) {
            c.stall(r.pauseMs);
            if (c.stopped() || !c.send(std::string_view(r.body).substr(at, step)))
                return false;
        }
        return true;
    }
    case Body::Chunked:
    case Body::EndlessChunked: {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        if (!c.send(head))
            return false;
        const std::size_t step = std::max<std::size_t>(1, r.chunkBytes);
        if (r.mode == Body::EndlessChunked) {
            const std::string chunk = hex(step) + "\r\n" + std::string(step, 'x') + "\r\n";
            // 8ll << 30 is 8 GiB. With a step of 4096 that is 2^21 chunks, unless the stop or a
            // failed send ends it sooner; this mode always returns false.
            for (int64_t sent = 0; sent < (8ll << 30) && !c.stopped(); sent += static_cast<int64_t>(step))
                if (!c.send(chunk))
                    return false;
            return false;
        }
        for (std::size_t at = 0; at < r.body.size(); at += step) {
            if (r.pauseMs > 0)
                c.stall(r.pauseMs);
            const std::string_view part = std::string_view(r.body).substr(at, step);
            // Each piece is framed as its hex size, CRLF, the data and CRLF. The zero chunk then
            // ends the body.
            if (!c.send(hex(part.size()) + "\r\n") || !c.send(part) || !c.send("\r\n"))
                return false;
        }
        return c.send("0\r\n\r\n");
    }
    }
    return false;
}

} // namespace testsupport
