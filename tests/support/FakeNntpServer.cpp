/*
 * Serves loopback connections one after another on a single thread, running the script on each,
 * until maxConnections have been served, no client comes within acceptWaitMs, or the destructor
 * writes the stop eventfd. Conn keeps unread bytes in m_buf. readLine records each line under the
 * mutex, while discardUntil drops bytes without recording them. Every poll also watches the stop
 * eventfd, so one write from the destructor ends any wait.
 */
#include "tests/support/FakeNntpServer.h"

#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace testsupport {

FakeNntpServer::FakeNntpServer(Script script, int maxConnections, int acceptWaitMs)
    : m_script(std::move(script))
    , m_maxConnections(maxConnections)
    , m_acceptWaitMs(acceptWaitMs)
{
    m_listenFd = listenOnLoopback(8, m_port);
    if (m_listenFd < 0)
        throw std::runtime_error("fake news server: cannot listen on 127.0.0.1");
    // The eventfd is never read, so after the destructor's single write it stays readable and ends
    // every later poll as well.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

FakeNntpServer::~FakeNntpServer()
{
    const uint64_t one = 1;
    // Wakes run and any wait inside the script before the join; without this, the join could last
    // up to acceptWaitMs or a whole read timeout.
    [[maybe_unused]] const auto n = ::write(m_stopFd, &one, sizeof one);
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

std::vector<std::string> FakeNntpServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void FakeNntpServer::greet(Conn& c)
{
    c.line("200 fake news server ready");
    if (c.expect("MODE READER"))
        c.line("200 reader mode");
}

FakeNntpServer::Script FakeNntpServer::acceptPosts(std::function<std::string(const std::string& subject)> Answer)
{
    return [Answer = std::move(Answer)](Conn& c) {
        greet(c);
        // readLine returns "" at close, so the closed() check ends this loop instead of letting it
        // spin.
        for (std::string l; !c.closed() && (l = c.readLine()) != "QUIT";) {
            if (l != "POST")
                continue;
            c.line("340 send article");
            std::string subject;
            for (std::string h; !c.closed() && !(h = c.readLine()).empty();)
                if (h.rfind("Subject: ", 0) == 0)
                    subject = h.substr(9);
            // The blank line ending the headers has already been consumed, so the body's last line
            // supplies the leading CR LF of the terminator; for the body "x\r\n.\r\n", 1 byte is
            // dropped.
            if (c.discardUntil("\r\n.\r\n") < 0)
                return;
            c.line(Answer(subject));
        }
    };
}

void FakeNntpServer::run()
{
    while (m_connections < m_maxConnections) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // A timeout or a poll error ends the server for good. A stop wins even when a client is
        // also waiting.
        if (::poll(fds, 2, m_acceptWaitMs) <= 0 || (fds[1].revents & POLLIN))
            return;   // stopped, or nobody came in time
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The count is atomic because tests read connections() from their own thread while scripts
        // run.
        ++m_connections;
        Conn c(*this, fd);
        // Swallowing the exception lets a throwing script end only its own connection; if it
        // escaped the thread, std::terminate would be called.
        try {
            m_script(c);
        } catch (...) {
        }
        ::close(fd);
    }
}

void FakeNntpServer::Conn::send(std::string_view raw)
{
    while (!raw.empty() && !m_closed) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A partial
        // send loops over the rest.
        const ssize_t n = ::send(m_fd, raw.data(), raw.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            m_closed = true;
            return;
        }
        raw.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string FakeNntpServer::Conn::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_closed) {
        // Lines already buffered are returned without polling, so several lines from one recv come
        // back one per call.
        const auto nl = m_buf.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_buf.substr(0, nl);
            m_buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::lock_guard lock(m_server.m_mutex);
            m_server.m_received.push_back(line);
            return line;
        }
        // The time left is recomputed on each pass, so several partial reads together still wait
        // at most timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_server.m_stopFd, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) <= 0 || (fds[1].revents & POLLIN))
            break;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        m_buf.append(buf, static_cast<std::size_t>(n));
    }
    // A timeout, a stop, a peer close and a recv error all mark the Conn closed, so later sends do
    // nothing and the scripts' loops end.
    m_closed = true;
    return {};
}

bool FakeNntpServer::Conn::expect(std::string_view prefix, int timeoutMs)
{
    while (!m_closed) {
        const std::string l = readLine(timeoutMs);
        // Each readLine gets the full timeoutMs again, so expect can wait longer in total. A line
        // shorter than the prefix never matches.
        if (l.size() >= prefix.size()) {
            bool same = true;
            for (std::size_t i = 0; i < prefix.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(l[i])) == std::tolower(static_cast<unsigned char>(prefix[i]));
            if (same)
                return true;
        }
    }
    return false;
}

int64_t FakeNntpServer::Conn::discardUntil(std::string_view end, int timeoutMs)
{
    int64_t dropped = 0;
    while (!m_closed) {
        const auto at = m_buf.find(end);
        if (at != std::string::npos) {
            m_buf.erase(0, at + end.size());
            return dropped + static_cast<int64_t>(at);
        }
        // Keep what could be the start of `end`.
        const std::size_t keep = std::min(m_buf.size(), end.size() - 1);
        dropped += static_cast<int64_t>(m_buf.size() - keep);
        m_buf.erase(0, m_buf.size() - keep);
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_server.m_stopFd, POLLIN, 0}};
        // The wait restarts after every recv, so only timeoutMs without any byte fails.
        if (::poll(fds, 2, timeoutMs) <= 0 || (fds[1].revents & POLLIN))
            break;
        char buf[1 << 16];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        m_buf.append(buf, static_cast<std::size_t>(n));
    }
    m_closed = true;
    return -1;
}

void FakeNntpServer::Conn::stall(int maxMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    // A readLine timeout marks the Conn closed, so closed() is true after stall. duration_cast
    // truncates, so 0.4 ms left becomes 0, and the +1 still gives readLine a 1 ms wait.
    while (!m_closed && std::chrono::steady_clock::now() < deadline)
        readLine(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()) + 1);
}

} // namespace testsupport
