/*
 * Speaks NNTP to one news server over a non-blocking TCP socket, optionally wrapped in TLS through
 * the OpenSSL functions that openSslApi provides. connect opens the socket, runs the TLS
 * handshake, reads the greeting and sends MODE READER. command writes one line, reads the status
 * and logs in once when the server asks for it. Data replies are then read from the same buffer by
 * readDataLine, readDataRuns, xover or readArticle. Every blocking step waits in waitFor, which
 * polls the socket together with an eventfd so that abort ends any wait. socketError and
 * tlsRefused mark the connection broken so the next connect replaces it, while protocolError marks
 * nothing itself.
 */
#include "platform/net/NntpClient.h"

#include "platform/loader/OpenSslApi.h"
#include "platform/strings/ServerText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace plat {

namespace {

// Least free space fill keeps at the buffer's end before each read, and so the most one read can
// ask for when the buffer is only just big enough.
constexpr std::size_t kReadChunk = 256 * 1024;

// Compares two names ignoring ASCII case only; bytes outside A-Z, including UTF-8, must match
// exactly. Used for header names.
bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Yields 0 for anything that is not wholly one integer: "42" gives 42, while "", "42 " and "4x"
// all give 0. Overview byte and line counts are optional, so a bad one becomes 0 rather than an
// error.
int64_t toInt64(std::string_view s)
{
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return (r.ec == std::errc() && r.ptr == s.data() + s.size()) ? v : 0;
}

// A server's text made fit for an error message (controls escaped, shortened).
std::string printable(std::string_view s)
{
    return shownServerText(QString::fromUtf8(s.data(), qsizetype(s.size()))).toStdString();
}

// Decides whether startTls checks the certificate against an IP address or against a host name and
// sends SNI.
bool isIpAddress(const std::string& host)
{
    in6_addr a6;
    in_addr a4;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Drains OpenSSL's thread error queue into one text, joining entries with "; ", so calling it also
// empties the queue.
std::string sslErrorText()
{
    std::string text;
    while (unsigned long e = openSslApi().ERR_get_error()) {
        char buf[256];
        openSslApi().ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty())
            text += "; ";
        text += buf;
    }
    return text.empty() ? std::string("unknown TLS error") : text;
}

// Acknowledges at once what has arrived. Linux delays an acknowledgement by up to 40 ms and falls
// back to delaying after a few segments; a server with a small send buffer then has one segment in
// flight per delay. innd hands each reader (nnrpd) its connection with 24 KB buffers, which on
// loopback, with its 64 KB segments, held a local INN to 2 MB/s.
void ackNow(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE on a connection the peer closed.
// Blocks the signal for the calling thread while it writes and drops one that became pending.
class SigpipeGuard {
public:
    // Notes whether SIGPIPE was pending before the block, so the destructor drains only signals
    // raised while guarded and leaves an earlier one for its own handler.
    SigpipeGuard()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SigpipeGuard()
    {
        if (!m_wasPending) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            const timespec zero{0, 0};
            // A zero timeout makes sigtimedwait return at once; each call consumes one pending
            // SIGPIPE, and the loop stops when none is left.
            while (sigtimedwait(&set, nullptr, &zero) > 0) {
            }
        }
        // Restores the mask the thread had on entry, which may have blocked SIGPIPE already.
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
    bool m_wasPending = false;
};

} // namespace

// Returns the first header whose name matches ignoring case, or an empty string when none does.
// Folded continuation lines (starting with space or tab) are appended as they are, so "Subject: a"
// then "\tb" gives "a\tb". Only leading blanks of the value are trimmed.
std::string NntpMessage::header(std::string_view name) const
{
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string& h = headers[i];
        const auto colon = h.find(':');
        if (colon == std::string::npos || !iequals(std::string_view(h).substr(0, colon), name))
            continue;
        std::string value = h.substr(colon + 1);
        for (std::size_t j = i + 1; j < headers.size() && !headers[j].empty()
                                    && (headers[j][0] == ' ' || headers[j][0] == '\t');
             ++j)
            value += headers[j];
        const auto first = value.find_first_not_of(" \t");
        return first == std::string::npos ? std::string() : value.substr(first);
    }
    return {};
}

// Splits at most eight tabs, so the ninth field keeps any further tabs for rest. Fields a short
// line lacks stay empty. Only the article number must parse; for "7\tHi" number is 7, subject "Hi"
// and everything else empty.
bool parseOverviewLine(std::string_view line, NntpOverview& out)
{
    std::string_view f[9];
    std::size_t n = 0, pos = 0;
    while (n < 8) {
        const auto tab = line.find('\t', pos);
        if (tab == std::string_view::npos)
            break;
        f[n++] = line.substr(pos, tab - pos);
        pos = tab + 1;
    }
    f[n++] = line.substr(pos);
    // Cleared first so a rejected line leaves no fields from an earlier call.
    out = NntpOverview{};
    if (f[0].empty())
        return false;
    int64_t number = 0;
    const auto r = std::from_chars(f[0].data(), f[0].data() + f[0].size(), number);
    if (r.ec != std::errc() || r.ptr != f[0].data() + f[0].size())
        return false;
    out.number = number;
    out.subject = f[1];
    out.from = f[2];
    out.date = f[3];
    out.messageId = f[4];
    out.references = f[5];
    out.bytes = toInt64(f[6]);
    out.lines = toInt64(f[7]);
    out.rest = f[8];
    return true;
}

// Owns the TLS context and session for one connection; closeSocket destroys it before closing the
// descriptor, and the session is freed before the context it came from.
struct NntpClient::Tls {
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    ~Tls()
    {
        if (ssl)
            openSslApi().SSL_free(ssl);
        if (ctx)
            openSslApi().SSL_CTX_free(ctx);
    }
};

NntpClient::NntpClient(NntpAccount account, NntpLimits limits)
    : m_account(std::move(account))
    , m_limits(limits)
{
    // Non-blocking so abort never waits on it; it stays readable once written, which is what
    // waitFor tests.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

NntpClient::~NntpClient()
{
    closeSocket();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

std::string NntpClient::where() const
{
    return m_account.host + ":" + std::to_string(m_account.port);
}

// Hides the account password wherever it appears in text meant for an error. Searching resumes
// five bytes on, past the five asterisks just written, so a replacement is never matched again.
std::string NntpClient::scrub(std::string text) const
{
    const std::string& pw = m_account.password;
    if (pw.empty())
        return text;
    for (auto p = text.find(pw); p != std::string::npos; p = text.find(pw, p + 5))
        text.replace(p, pw.size(), "*****");
    return text;
}

// These throw rather than return; socketError and tlsRefused first mark the connection broken so
// connected() fails and the next connect reopens it.
void NntpClient::socketError(const std::string& text)
{
    m_broken = true;
    throw NntpSocketError(text);
}

void NntpClient::tlsRefused(const std::string& text)
{
    m_broken = true;
    throw NntpTlsRefused(text);
}

void NntpClient::protocolError(int code, const std::string& text)
{
    throw NntpProtocolError(code, text);
}

// Only sets a flag and writes the eventfd, so a wait in progress wakes at once and every later
// read, write or wait throws "Aborted."
void NntpClient::abort() noexcept
{
    m_aborted = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
    }
}

// Waits until the socket reports any of the events or an error, throwing on abort, timeout or poll
// failure. The deadline is fixed once, so a poll interrupted by a signal resumes with only the
// remaining time rather than a fresh timeout.
void NntpClient::waitFor(short events, int timeoutMs, const char* what)
{
    if (m_aborted)
        socketError("Aborted.");
    pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        const int r = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(left, 0)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            socketError(std::string("poll failed: ") + std::strerror(errno));
        if (m_aborted || (fds[1].revents & POLLIN))
            socketError("Aborted.");
        if (r == 0)
            socketError(std::string(what) + " " + where() + " timed out.");
        if (fds[0].revents)
            return;   // readable, writable, or an error the next call reports
    }
}

// Tries each resolved address in turn until one connects. AI_NUMERICSERV keeps the port from being
// looked up as a service name.
void NntpClient::openSocket()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(m_account.port);
    if (m_account.port <= 0 || m_account.port > 65535)
        socketError("Invalid port " + port + ".");
    if (const int e = ::getaddrinfo(m_account.host.c_str(), port.c_str(), &hints, &list); e != 0)
        socketError("Could not resolve " + m_account.host + ": " + gai_strerror(e));
    // Frees the address list on every exit, including the throws below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, &freeaddrinfo);
    std::string lastError = "no address";
    for (addrinfo* a = list; a; a = a->ai_next) {
        m_fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (m_fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        // A new descriptor starts healthy; a broken flag left from an earlier failed attempt would
        // make the first write or read refuse it.
        m_broken = false;
        int r = ::connect(m_fd, a->ai_addr, a->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS) {
            // A timeout or abort ends the whole connect, not just this address, so the descriptor
            // is closed before rethrowing.
            try {
                waitFor(POLLOUT, m_limits.connectTimeoutMs, "Connecting to");
            } catch (...) {
                closeSocket();
                throw;
            }
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err ? -1 : 0;
            errno = err;
        }
        if (r == 0) {
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return;
        }
        lastError = std::strerror(errno);
        closeSocket();
    }
    socketError("Could not connect to " + where() + ": " + lastError + ".");
}

// Wraps the connected socket in TLS 1.2 or later with the peer certificate checked against the
// configured host. On failure m_tls is left set, and connect's catch releases it through
// closeSocket.
void NntpClient::startTls()
{
    if (!openSslApi().error.isEmpty())
        socketError(openSslApi().error.toStdString() + ".");
    m_tls = std::make_unique<Tls>();
    m_tls->ctx = openSslApi().SSL_CTX_new(openSslApi().TLS_client_method());
    if (!m_tls->ctx)
        socketError("TLS set-up failed: " + sslErrorText());
    openSslApi().SSL_CTX_ctrl(m_tls->ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);   // SSL_CTX_set_min_proto_version
    openSslApi().SSL_CTX_set_default_verify_paths(m_tls->ctx);   // the system's store, or SSL_CERT_FILE/SSL_CERT_DIR
    openSslApi().SSL_CTX_set_verify(m_tls->ctx, SSL_VERIFY_PEER, nullptr);
    m_tls->ssl = openSslApi().SSL_new(m_tls->ctx);
    if (!m_tls->ssl)
        socketError("TLS set-up failed: " + sslErrorText());
    openSslApi().SSL_set_fd(m_tls->ssl, m_fd);
    X509_VERIFY_PARAM* param = openSslApi().SSL_get0_param(m_tls->ssl);
    if (isIpAddress(m_account.host)) {
        openSslApi().X509_VERIFY_PARAM_set1_ip_asc(param, m_account.host.c_str());
    } else {
        // SSL_set_tlsext_host_name
        openSslApi().SSL_ctrl(m_tls->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                              const_cast<char*>(m_account.host.c_str()));
        // With this flag a wildcard must be a whole label, so "*.example.org" is accepted but a
        // name like "w*.example.org" is not.
        openSslApi().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        openSslApi().X509_VERIFY_PARAM_set1_host(param, m_account.host.c_str(), 0);
    }
    for (;;) {
        // Cleared before each attempt so the error queue read below belongs to this SSL_connect
        // only.
        openSslApi().ERR_clear_error();
        const int r = openSslApi().SSL_connect(m_tls->ssl);
        if (r == 1)
            return;
        const int e = openSslApi().SSL_get_error(m_tls->ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            waitFor(POLLIN, m_limits.readTimeoutMs, "TLS handshake with");
        } else if (e == SSL_ERROR_WANT_WRITE) {
            waitFor(POLLOUT, m_limits.readTimeoutMs, "TLS handshake with");
        } else {
            // Checked first because a failed certificate check also ends the handshake in the
            // generic error branch; this gives it its own message.
            const long verify = openSslApi().SSL_get_verify_result(m_tls->ssl);
            if (verify != X509_V_OK)
                tlsRefused("TLS handshake with " + where() + " failed: the certificate is not trusted ("
                           + openSslApi().X509_verify_cert_error_string(verify) + ").");
            // A server that answers in plain text (an NNTP greeting) gives bytes that are no TLS
            // record; one that closes at once gives none.
            const unsigned long first = openSslApi().ERR_peek_error();
            // Reasons are compared only for errors from the SSL library, since another library's
            // reason codes share the same numbers.
            const int reason = ERR_GET_LIB(first) == ERR_LIB_SSL ? ERR_GET_REASON(first) : 0;
            if (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
                reason == SSL_R_UNKNOWN_PROTOCOL || reason == SSL_R_RECORD_LENGTH_MISMATCH || reason == SSL_R_HTTP_REQUEST)
                tlsRefused("TLS handshake with " + where() + " failed: the server does not speak TLS (" + sslErrorText() + ").");
            if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN)
                socketError("TLS handshake with " + where() + " failed: the server closed the connection (" + sslErrorText() + ").");
            tlsRefused("TLS handshake with " + where() + " failed: " + sslErrorText() + ".");
        }
    }
}

// Resets the read indices but keeps the buffer's allocated size for the next connection.
void NntpClient::closeSocket() noexcept
{
    m_tls.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_broken = false;
    m_start = m_scan = m_end = 0;
}

// Order matters: TLS must be up before the greeting can be read, and the session only counts, with
// onConnected run, once a usable greeting arrived. A 400 greeting makes readStatus mark the
// connection broken, caught right after.
void NntpClient::connect()
{
    if (connected())
        return;
    // connected() is defined elsewhere; a descriptor that is still open here is closed through
    // disconnect so onDisconnected runs for the old session.
    if (m_fd >= 0)
        disconnect();   // a connection that broke: close it before the new one
    openSocket();
    try {
        if (m_account.tls)
            startTls();
        const int code = readStatus();
        if (code == 502)
            protocolError(502, "Connection explicitly refused by NNTP server.");
        if (m_broken)
            socketError(where() + " closed the connection: " + printable(scrub(m_reply)));
    } catch (...) {
        // Any failure before the session starts closes the socket without QUIT or onDisconnected.
        closeSocket();
        throw;
    }
    m_session = true;
    if (onConnected)
        onConnected();
    writeLine("MODE READER");
    readStatus();   // any answer will do, but not one that ends the connection (400)
    if (m_broken)
        socketError(where() + " closed the connection: " + printable(scrub(m_reply)));
}

// Sends QUIT without waiting for its answer and only on a healthy, started session. Exceptions
// from the write and the callback are swallowed because this method is noexcept.
void NntpClient::disconnect() noexcept
{
    if (m_fd < 0)
        return;
    if (!m_broken && !m_aborted && m_session) {
        try {
            writeAll("QUIT\r\n");
        } catch (...) {
        }
    }
    closeSocket();
    if (m_session) {
        m_session = false;
        if (onDisconnected) {
            try {
                onDisconnected();
            } catch (...) {
            }
        }
    }
}

// Counts bytes only between beginWork and endWork. onWork may disconnect this client; the transfer
// then stops with a socket error instead of using a closed descriptor.
void NntpClient::countWork(std::size_t bytes)
{
    if (m_workDepth <= 0)
        return;
    m_workBytes += static_cast<int64_t>(bytes);
    if (onWork) {
        onWork(m_workBytes);
        if (m_fd < 0)
            socketError("Disconnected during a transfer.");
    }
}

void NntpClient::writeAll(std::string_view data)
{
    if (m_fd < 0 || m_broken)
        socketError("Not connected.");
    while (!data.empty()) {
        if (m_aborted)
            socketError("Aborted.");
        ssize_t n;
        if (m_tls) {
            SigpipeGuard guard;
            openSslApi().ERR_clear_error();
            // Each call hands OpenSSL at most 1 MiB so the length fits the int the API takes; the
            // loop sends the rest.
            const int r = openSslApi().SSL_write(m_tls->ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
            if (r <= 0) {
                const int e = openSslApi().SSL_get_error(m_tls->ssl, r);
                // A TLS write can need the socket readable as well, for example while the session
                // renegotiates, so the wait follows what OpenSSL asked for.
                if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
                    waitFor(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, m_limits.readTimeoutMs, "Writing to");
                    continue;
                }
                socketError("Writing to " + where() + " failed: " + sslErrorText() + ".");
            }
            n = r;
        } else {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the TLS path needs
            // SigpipeGuard instead because OpenSSL does its own write.
            n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    waitFor(POLLOUT, m_limits.readTimeoutMs, "Writing to");
                    continue;
                }
                socketError("Writing to " + where() + " failed: " + std::strerror(errno) + ".");
            }
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        countWork(static_cast<std::size_t>(n));
    }
}

// Rejects CR, LF and NUL, so a caller's text can never end the command early and start another
// one.
void NntpClient::writeLine(const std::string& line)
{
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        protocolError(0, "A command must not contain a line break.");
    writeAll(line + "\r\n");
}

// Reads once into the free space after m_end, first making room. Buffer indices keep m_start <=
// m_scan <= m_end <= m_buf.size(): m_start is the first unconsumed byte, m_scan how far a newline
// has been searched for. Views returned by readLine point into m_buf and turn invalid here, since
// memmove and resize move bytes.
void NntpClient::fill()
{
    if (m_fd < 0 || m_broken)
        socketError("Not connected.");
    // Make room: drop what was consumed, then grow when a long line needs it.
    if (m_start > 0 && (m_start == m_end || m_buf.size() - m_end < kReadChunk)) {
        // Example: with m_start 1000, m_end 1200 and 100 bytes free, the 200 unread bytes move to
        // the front, m_end becomes 200 and m_scan drops by 1000.
        std::memmove(m_buf.data(), m_buf.data() + m_start, m_end - m_start);
        m_end -= m_start;
        m_scan -= m_start;
        m_start = 0;
    }
    if (m_buf.size() - m_end < kReadChunk)
        m_buf.resize(std::max(m_buf.size() * 2, m_end + kReadChunk));
    for (;;) {
        if (m_aborted)
            socketError("Aborted.");
        ssize_t n;
        if (m_tls) {
            openSslApi().ERR_clear_error();
            const int r = openSslApi().SSL_read(m_tls->ssl, m_buf.data() + m_end, static_cast<int>(m_buf.size() - m_end));
            if (r <= 0) {
                const int e = openSslApi().SSL_get_error(m_tls->ssl, r);
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                    waitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, m_limits.readTimeoutMs, "Reading from");
                    continue;
                }
                // A close without close_notify shows as SSL_ERROR_SYSCALL with an empty queue;
                // both it and a clean close are reported as the server closing the connection.
                if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && openSslApi().ERR_peek_error() == 0))
                    socketError("Connection closed by " + where() + ".");
                socketError("Reading from " + where() + " failed: " + sslErrorText() + ".");
            }
            n = r;
        } else {
            n = ::recv(m_fd, m_buf.data() + m_end, m_buf.size() - m_end, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    waitFor(POLLIN, m_limits.readTimeoutMs, "Reading from");
                    continue;
                }
                socketError("Reading from " + where() + " failed: " + std::strerror(errno) + ".");
            }
            if (n == 0)
                socketError("Connection closed by " + where() + ".");
        }
        m_end += static_cast<std::size_t>(n);
        // Runs after every read because the quick-ack setting does not stay on by itself.
        ackNow(m_fd);
        countWork(static_cast<std::size_t>(n));
        return;
    }
}

// Yields the next line without its CRLF (a bare LF is accepted too) as a view into the buffer. cap
// counts the line without its line end; cap + 1 allows for the CR. For example, with cap 512 a
// 513-byte line ending in CR is kept and one of 514 is over-long. Skip mode consumes the over-long
// line and returns false; Fail throws.
bool NntpClient::readLine(std::string_view& line, std::size_t cap, Overlong overlong)
{
    bool skipping = false;
    for (;;) {
        const char* base = m_buf.data();
        // Searching resumes at m_scan, so bytes already searched are not scanned again after each
        // fill.
        const void* nl = m_scan < m_end ? std::memchr(base + m_scan, '\n', m_end - m_scan) : nullptr;
        if (nl) {
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
            std::size_t len = at - m_start;
            const std::size_t begin = m_start;
            m_start = m_scan = at + 1;
            // Skipping means the line's start was already discarded, so its end is consumed and
            // reported over-long whatever its remaining length.
            if (skipping || len > cap + 1) {
                if (overlong == Overlong::Fail)
                    protocolError(0, "Reply line longer than " + std::to_string(cap) + " bytes.");
                return false;
            }
            if (len > 0 && base[begin + len - 1] == '\r')
                --len;
            if (len > cap) {
                if (overlong == Overlong::Fail)
                    protocolError(0, "Reply line longer than " + std::to_string(cap) + " bytes.");
                return false;
            }
            line = std::string_view(base + begin, len);
            return true;
        }
        // No newline yet: everything up to m_end is searched, so the next search starts at the new
        // bytes.
        m_scan = m_end;
        if (m_end - m_start > cap + 1) {
            if (overlong == Overlong::Fail)
                protocolError(0, "Reply line longer than " + std::to_string(cap) + " bytes.");
            // Pass the rest of this line over without keeping it.
            skipping = true;
            m_start = m_scan = m_end;
        }
        fill();
    }
}

// Reads one status line and returns its three-digit code, storing the line in m_reply for error
// texts and reply parsing. The code must be at least 100 and followed by space, tab or the line
// end; "200 ok" and "200" pass, "2000" and "20x" throw.
int NntpClient::readStatus()
{
    std::string_view line;
    readLine(line, m_limits.statusLineMax, Overlong::Fail);
    m_reply.assign(line);
    int code = 0;
    const bool digits = line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        std::from_chars(line.data(), line.data() + 3, code);
    if (!digits || code < 100 || (line.size() > 3 && line[3] != ' ' && line[3] != '\t'))
        protocolError(0, "Unexpected reply from " + where() + ": \"" + printable(scrub(std::string(line))) + "\"");
    if (code == 400 || code == 205)
        m_broken = true;   // the server closes the connection after these
    return code;
}

// A 281 after the user name means no password is needed; any code but 281 or 381 ends the login
// attempt.
void NntpClient::authenticate()
{
    writeLine("AUTHINFO USER " + m_account.user);
    int code = readStatus();
    if (code == 281)
        return;
    if (code != 381)
        loginRefused(code);
    writeLine("AUTHINFO PASS " + m_account.password);
    code = readStatus();
    if (code != 281)
        loginRefused(code);
}

void NntpClient::loginRefused(int code)
{
    throw NntpLoginRefused(code, printable(scrub(m_reply)));
}

// Sends a command and requires one of the accepted codes. A 480 or 450 triggers one login and one
// resend, but only when a user name is configured; a second refusal is then reported like any
// other unaccepted code.
int NntpClient::command(const std::string& line, std::initializer_list<int> accepted)
{
    writeLine(line);
    int code = readStatus();
    if ((code == 480 || code == 450) && !m_account.user.empty()) {   // no user: never a login
        authenticate();
        writeLine(line);
        code = readStatus();
    }
    if (std::find(accepted.begin(), accepted.end(), code) == accepted.end())
        protocolError(code, printable(scrub(m_reply)));
    return code;
}

// Yields the next line of a multi-line reply with dot-stuffing undone, returning false at the lone
// "." that ends it. Over-long lines are dropped silently, so the reply's end is still found.
bool NntpClient::readDataLine(std::string_view& line)
{
    for (;;) {
        if (!readLine(line, m_limits.dataLineMax, Overlong::Skip))
            continue;   // over-long: passed over
        if (!line.empty() && line[0] == '.') {
            if (line.size() == 1)
                return false;
            line.remove_prefix(1);
        }
        return true;
    }
}

// Base version: one line at a time, its CRLF given back as a separate piece.
void INntpClient::readDataRuns(const std::function<void(std::string_view)>& sink)
{
    std::string_view line;
    while (readDataLine(line)) {
        sink(line);
        sink("\r\n");
    }
}

// Same output as readDataLine plus CRLF, but passes each run of whole, well-formed CRLF lines to
// the sink in one call straight from the buffer. Lines that start with a dot, lack a CR, are empty
// or are over-long go one at a time through readDataLine. The sink's view is valid only during the
// call, since the next fill can move the buffer.
void NntpClient::readDataRuns(const std::function<void(std::string_view)>& sink)
{
    const std::size_t cap = m_limits.dataLineMax;
    std::string_view line;
    for (;;) {
        const char* base = m_buf.data();
        std::size_t at = m_start;
        bool partial = false;   // the bytes after the run hold no line end yet
        // A line starting with a dot ends the run: it may be the terminator or need its stuffed
        // dot removed.
        while (at < m_end && base[at] != '.') {
            const void* nl = std::memchr(base + at, '\n', m_end - at);
            if (!nl) {
                partial = true;
                break;
            }
            const std::size_t next = static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1;
            // Without its CR (or empty) the line needs its line end made whole; beyond the limit
            // it is passed over: both left to readDataLine.
            if (next - at < 2 || base[next - 2] != '\r' || next - at - 2 > cap)
                break;
            at = next;
        }
        // Consumed before the sink runs, so a sink that throws never sees these lines again.
        if (at > m_start) {
            const std::string_view run(base + m_start, at - m_start);
            m_start = m_scan = at;
            sink(run);
            continue;
        }
        // Nothing usable is buffered, or the next line is still incomplete but within the limit:
        // more data is needed before deciding. m_scan goes back to m_start because the run search
        // starts from the line's beginning.
        if (at == m_end || (partial && m_end - m_start <= cap + 1)) {
            m_scan = m_start;
            fill();   // the next line has not fully arrived
            continue;
        }
        // A line that starts with a dot, needs mending or is over-long: by itself.
        if (!readDataLine(line))
            return;
        sink(line);
        sink("\r\n");
    }
}

// Selects a group and parses count, low and high from the reply; for "211 1234 3000 4233
// misc.test" that is 1234, 3000 and 4233, with the group name ignored. A missing or negative
// number throws with code 211.
NntpGroupInfo NntpClient::group(const std::string& name)
{
    command("GROUP " + name, {211});
    // "211 count low high name"
    NntpGroupInfo info;
    std::string_view rest = std::string_view(m_reply).substr(3);
    int64_t* fields[3] = {&info.count, &info.low, &info.high};
    for (int64_t* f : fields) {
        const auto b = rest.find_first_not_of(' ');
        if (b == std::string_view::npos)
            protocolError(211, "Malformed GROUP reply: \"" + printable(scrub(m_reply)) + "\"");
        rest.remove_prefix(b);
        const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), *f);
        if (r.ec != std::errc() || *f < 0)
            protocolError(211, "Malformed GROUP reply: \"" + printable(scrub(m_reply)) + "\"");
        rest.remove_prefix(static_cast<std::size_t>(r.ptr - rest.data()));
    }
    return info;
}

// Each overview line reaches the sink without its CRLF, to be parsed with parseOverviewLine.
void NntpClient::xover(int64_t low, int64_t high, const std::function<void(std::string_view)>& sink)
{
    command("XOVER " + std::to_string(low) + "-" + std::to_string(high), {224});
    std::string_view line;
    while (readDataLine(line))
        sink(line);
}

// Collects one article's lines into headers until the first empty line, then into body, where
// empty lines are kept. Each line costs its length plus 2 against articleMax, and the line limit
// shrinks as the article grows; for example, with articleMax 1000 and 990 bytes used, the next
// line may hold 10 bytes at most.
bool NntpClient::readArticle(NntpMessage& msg)
{
    msg.clear();
    std::size_t total = 0;
    bool inBody = false;
    std::string_view line;
    for (;;) {
        const std::size_t left = m_limits.articleMax > total ? m_limits.articleMax - total : 0;
        try {
            readLine(line, left, Overlong::Fail);
        } catch (const NntpProtocolError&) {
            m_broken = true;   // the rest of the reply is still on the wire
            protocolError(0, "Article larger than " + std::to_string(m_limits.articleMax) + " bytes.");
        }
        if (!line.empty() && line[0] == '.') {
            if (line.size() == 1)
                return true;
            line.remove_prefix(1);
        }
        total += line.size() + 2;
        if (total > m_limits.articleMax) {
            m_broken = true;   // the rest of the reply is still on the wire
            protocolError(0, "Article larger than " + std::to_string(m_limits.articleMax) + " bytes.");
        }
        if (!inBody && line.empty())
            inBody = true;
        else
            (inBody ? msg.body : msg.headers).emplace_back(line);
    }
}

// Returns false when the server has no such article (423 by number, 430 by message id) and throws
// on any other refusal.
bool NntpClient::article(int64_t number, NntpMessage& msg)
{
    if (command("ARTICLE " + std::to_string(number), {220, 423}) == 423)
        return false;
    return readArticle(msg);
}

bool NntpClient::article(const std::string& messageId, NntpMessage& msg)
{
    if (command("ARTICLE " + messageId, {220, 430}) == 430)
        return false;
    return readArticle(msg);
}

void NntpClient::post(const NntpMessage& msg)
{
    // Each header and body line goes out as exactly one line: a line break inside one would start a
    // header or a command of the sender's choosing, an empty header would end the headers early.
    const std::string_view breaks("\r\n\0", 3);
    for (const auto& h : msg.headers)
        if (h.empty() || h.find_first_of(breaks) != std::string::npos)
            protocolError(0, "A header line must not be empty or contain a line break.");
    for (const auto& b : msg.body)
        if (b.find_first_of(breaks) != std::string::npos)
            protocolError(0, "A body line must not contain a line break.");
    // POST is sent only after every line has passed the checks above, so a bad message never
    // starts a posting.
    command("POST", {340});
    std::string data;
    for (const auto& h : msg.headers)
        data.append(h).append("\r\n");
    data.append("\r\n");
    for (const auto& b : msg.body) {
        // Dot-stuffing: a body line starting with "." goes out with another "." before it, so the
        // server does not read it as the terminator.
        if (!b.empty() && b[0] == '.')
            data.push_back('.');
        data.append(b).append("\r\n");
    }
    data.append(".\r\n");
    writeAll(data);
    // The server's verdict comes only after the terminating ".", and anything but 240 is thrown
    // with its reply text.
    const int code = readStatus();
    if (code != 240)
        protocolError(code, printable(scrub(m_reply)));
}

// Calls may nest; only the outermost beginWork resets the count, so bytes of nested work add to
// one total for onWork.
void NntpClient::beginWork()
{
    if (m_workDepth++ == 0)
        m_workBytes = 0;
}

void NntpClient::endWork()
{
    if (m_workDepth > 0)
        --m_workDepth;
}

} // namespace plat
