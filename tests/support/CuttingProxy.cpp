/*
 * Runs the proxy loop on its own thread. The constructor binds a loopback listener on a port the
 * kernel picks and starts run. run polls a stop pipe, the listener and both sockets of each
 * connection, and copies bytes each way through per-connection buffers. The destructor writes to
 * the stop pipe and joins the thread before closing the descriptors it shares with it.
 * m_connections and m_cutsMade are atomics because the test thread reads them while run updates
 * them.
 */
#include "tests/support/CuttingProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

namespace {

// A connection through the proxy: the client's socket, the server's, and what is still to be
// written each way.
struct Pair {
    int client = -1;
    int server = -1;
    // The bytes received from the server on this connection, compared with m_cutAfter.
    long long fromServer = 0;
    std::string toClient, toServer;
};

void closePair(Pair& p)
{
    if (p.client >= 0)
        ::close(p.client);
    if (p.server >= 0)
        ::close(p.server);
    p.client = p.server = -1;
}

// Writes what the socket takes now; false when it failed.
bool flush(int fd, std::string& pending)
{
    while (!pending.empty()) {
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer or an interruption is not a failure. The rest stays in pending for
        // a later pass.
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        pending.erase(0, std::size_t(n));
    }
    return true;
}

} // namespace

CuttingProxy::CuttingProxy(int targetPort, long long cutAfterBytes, int cuts, int maxConnections)
    : m_targetPort(targetPort)
    , m_cutAfter(cutAfterBytes)
    , m_cuts(cuts)
    , m_maxConnections(maxConnections)
{
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel choose, and getsockname reads the chosen port back into a.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listenFd, 8) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("the proxy cannot listen");
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

CuttingProxy::~CuttingProxy()
{
    const char stop = 1;
    (void)!::write(m_stopPipe[1], &stop, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

void CuttingProxy::run()
{
    std::vector<Pair> pairs;
    char buf[64 * 1024];
    for (;;) {
        std::vector<pollfd> fds{{m_stopPipe[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, short(POLLIN | (p.toClient.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({p.server, short(POLLIN | (p.toServer.empty() ? 0 : POLLOUT)), 0});
        }
        // A test that forgets the proxy still ends: after a minute with no traffic it stops.
        const int ready = ::poll(fds.data(), fds.size(), 60000);
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll timeout ends the loop, and so does any event on the stop pipe.
        if (ready <= 0 || fds[0].revents)
            break;
        // Once maxConnections are reached, further clients are left unaccepted in the backlog.
        if ((fds[1].revents & POLLIN) && m_connections < m_maxConnections) {
            const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(uint16_t(m_targetPort));
                // A blocking connect to the target. On failure the client is closed at once.
                // Either way the attempt counts toward maxConnections.
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    Pair p;
                    p.client = client;
                    p.server = server;
                    pairs.push_back(std::move(p));
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
                ++m_connections;
            }
        }
        // fds beyond the first two follow pairs as they were when the poll began.
        const std::size_t polled = (fds.size() - 2) / 2;
        for (std::size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& s = fds[3 + 2 * i];
            bool open = true;
            // While cuts are left, a connection gets no more than the bytes allowed.
            const bool cutting = m_cutsMade < m_cuts;
            // A read never crosses the cut point: with cutAfter 1000 and 900 bytes already passed,
            // at most 100 are read. After the last cut the cap is just the buffer size.
            const long long allowed = cutting ? std::min<long long>(sizeof buf, m_cutAfter - p.fromServer) : (long long)sizeof buf;
            if (allowed > 0 && (s.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(p.server, buf, std::size_t(allowed), MSG_DONTWAIT);
                if (n > 0) {
                    p.fromServer += n;
                    p.toClient.append(buf, std::size_t(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    open = false;
                }
            }
            if (open && (c.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(p.client, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    p.toServer.append(buf, std::size_t(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    open = false;
            }
            // Both buffers are flushed on every pass, so data is handed on even when POLLOUT was
            // not reported.
            open = open && flush(p.client, p.toClient) && flush(p.server, p.toServer);
            // The cut waits until the client has been sent every allowed byte. The client thus
            // gets exactly cutAfter bytes before both sockets close.
            if (open && cutting && p.fromServer >= m_cutAfter && p.toClient.empty()) {
                ++m_cutsMade;
                open = false;
            }
            if (!open)
                closePair(p);
        }
        // Closed pairs are removed only after the loop, so index i kept matching the fds built
        // before the poll.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : pairs)
        closePair(p);
}

} // namespace testsupport
