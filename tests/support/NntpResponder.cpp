/*
 * An in-memory NNTP server for tests that answers a small set of commands from prepared strings.
 * add renders each article's full text once and appends its overview line to its group, recording
 * offsets so commands only slice stored strings. start listens on a loopback port and runs an
 * accept thread, which starts one session thread per connection up to maxConnections. Sessions
 * read CRLF lines and only read the articles and groups. stop writes an eventfd that every poll
 * watches, then joins all threads and closes the sockets.
 */
#include "tests/support/NntpResponder.h"

#include "tests/support/LoopbackListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

// Every article carries this fixed Date, so texts and overview lines come out the same on every
// run.
const char* const kDate = "Fri, 18 Dec 2026 00:00:00 +0000";

bool startsWithWord(std::string_view line, std::string_view word)
{
    // The word must be the whole line or be followed by a space, and is compared
    // case-insensitively against an upper-case word. For example, "group x" matches GROUP, but
    // "GROUPS" does not.
    if (line.size() < word.size() || (line.size() > word.size() && line[word.size()] != ' '))
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i])
            return false;
    return true;
}

std::string_view argument(std::string_view line, std::string_view word)
{
    // Skips the word's length and trims spaces at both ends, so "GROUP  misc.test " gives
    // "misc.test".
    line.remove_prefix(std::min(line.size(), word.size()));
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    return line;
}

bool number(std::string_view s, int64_t& out)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must parse, so "" and "12x" both fail.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A field of an overview line: tabs, CR and LF become blanks.
std::string field(std::string_view s)
{
    std::string out(s);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return out;
}

} // namespace

// One connection: its selected group, its unread command bytes, its sends.
class NntpResponder::Session {
public:
    Session(NntpResponder& server, int fd) : m_server(server), m_fd(fd) {}

    void run()
    {
        if (!send("200 Pivora in-memory news server ready\r\n"))
            return;
        std::string pending;
        char buf[4096];
        for (;;) {
            // line points into pending, so pending is erased only after answer has used it.
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                std::string_view line(pending.data(), nl);
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                const bool more = answer(line);
                pending.erase(0, nl + 1);
                if (!more)
                    return;
            }
            // More than 4096 bytes without a newline ends the session.
            if (pending.size() > 4096)
                return;   // no command is that long
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_server.m_stopFd, POLLIN, 0}};
            // The eventfd is never read, so once written it stays readable and wakes the acceptor
            // and every session. A time-out, an error or a stop ends the session.
            if (::poll(fds, 2, m_server.m_idleMs) <= 0 || (fds[1].revents & POLLIN))
                return;
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    // False once the connection is to end.
    bool answer(std::string_view line)
    {
        if (startsWithWord(line, "QUIT")) {
            send("205 bye\r\n");
            return false;
        }
        if (startsWithWord(line, "MODE"))
            return send("200 reader mode, posting not allowed\r\n");
        if (startsWithWord(line, "DATE"))
            return send("111 20261218000000\r\n");
        if (startsWithWord(line, "AUTHINFO")) {
            const std::string_view rest = argument(line, "AUTHINFO");
            // AUTHINFO USER gets 381, and anything else, such as PASS, gets 281. No credential is
            // checked.
            return send(startsWithWord(rest, "USER") ? "381 password please\r\n" : "281 welcome\r\n");
        }
        if (startsWithWord(line, "GROUP"))
            return group(argument(line, "GROUP"));
        if (startsWithWord(line, "XOVER"))
            return overview(argument(line, "XOVER"));
        if (startsWithWord(line, "OVER"))
            return overview(argument(line, "OVER"));
        if (startsWithWord(line, "ARTICLE"))
            return article(argument(line, "ARTICLE"), 220);
        if (startsWithWord(line, "HEAD"))
            return article(argument(line, "HEAD"), 221);
        if (startsWithWord(line, "BODY"))
            return article(argument(line, "BODY"), 222);
        return send("500 what?\r\n");
    }

    bool group(std::string_view name)
    {
        // An unknown name keeps any earlier selection.
        const auto it = m_server.m_groups.find(std::string(name));
        if (it == m_server.m_groups.end())
            return send("411 no such group\r\n");
        m_group = &it->second;
        // The first article becomes current, or none when the group is empty. With 3 articles the
        // reply is "211 3 1 3 name".
        m_current = m_group->articles.empty() ? 0 : 1;
        const std::size_t n = m_group->articles.size();
        return send("211 " + std::to_string(n) + " " + std::to_string(n ? 1 : 0) + " " + std::to_string(n) + " "
                    + std::string(name) + "\r\n");
    }

    bool overview(std::string_view range)
    {
        if (!m_group)
            return send("412 no group selected\r\n");
        const int64_t count = static_cast<int64_t>(m_group->articles.size());
        int64_t low = m_current, high = m_current;
        // No range means only the current article. "a" means a to a, "a-" means a to the last
        // article, and "a-b" means a to b. Bounds are then clamped to 1..count, and an empty
        // result sends 224 with no lines.
        if (!range.empty()) {
            const auto dash = range.find('-');
            if (!number(range.substr(0, dash), low))
                return send("501 bad range\r\n");
            high = low;
            if (dash != std::string_view::npos) {
                const std::string_view end = range.substr(dash + 1);
                high = count;
                if (!end.empty() && !number(end, high))
                    return send("501 bad range\r\n");
            }
        } else if (m_current == 0) {
            return send("420 no current article\r\n");
        }
        low = std::max<int64_t>(low, 1);
        high = std::min(high, count);
        std::string_view slice;
        if (low <= high) {
            // lineAt[i] is where article i+1's overview line starts, and lineAt[count] is the end.
            // For example, low 2 and high 3 slice from lineAt[1] to lineAt[3].
            const std::size_t from = m_group->lineAt[std::size_t(low - 1)], to = m_group->lineAt[std::size_t(high)];
            slice = std::string_view(m_group->overview).substr(from, to - from);
        }
        return send("224 overview follows\r\n", slice, ".\r\n");
    }

    bool article(std::string_view which, int code)
    {
        const Stored* a = nullptr;
        // A message-id is looked up across all groups and leaves the current article alone. A
        // number, or the current article when none is given, must be in the selected group and
        // becomes current.
        if (!which.empty() && which.front() == '<') {
            const auto it = m_server.m_byId.find(std::string(which));
            if (it == m_server.m_byId.end())
                return send("430 no such article\r\n");
            a = &m_server.m_articles[it->second];
        } else {
            if (!m_group)
                return send("412 no group selected\r\n");
            int64_t n = m_current;
            if (!which.empty() && !number(which, n))
                return send("501 bad article number\r\n");
            if (n < 1 || n > static_cast<int64_t>(m_group->articles.size()))
                return send("423 no such article number\r\n");
            m_current = n;
            a = &m_server.m_articles[m_group->articles[std::size_t(n - 1)]];
        }
        // The number in the status is the article's number in its own group.
        const std::string status = std::to_string(code) + " " + std::to_string(a->number) + " " + a->messageId + "\r\n";
        const std::string_view text(a->text);
        // 220 sends the stored text with its terminator, and 222 sends from bodyAt on. 221 stops
        // two bytes before bodyAt, keeping the last header's CRLF but not the blank line, and
        // appends its own terminator.
        if (code == 220)
            return send(status, text);
        if (code == 222)
            return send(status, text.substr(a->bodyAt));
        return send(status, text.substr(0, a->bodyAt >= 2 ? a->bodyAt - 2 : 0), ".\r\n");
    }

    // The parts in one go; false when the client is gone or the server stops.
    bool send(std::string_view a, std::string_view b = {}, std::string_view c = {})
    {
        iovec v[3] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()},
                      {const_cast<char*>(c.data()), c.size()}};
        iovec* at = v;
        int left = 3;
        // Only the middle part, the article or overview payload, counts toward m_served.
        m_server.m_served += static_cast<int64_t>(b.size());
        // sendmsg may take part of the data. Empty parts are skipped, fully written parts are
        // stepped over, and the partly written part is advanced. For example, with parts of 10 and
        // 100 bytes and 50 sent, the first part is done and the second continues at offset 40 with
        // 60 bytes left.
        while (left > 0) {
            if (at->iov_len == 0) {
                ++at;
                --left;
                continue;
            }
            msghdr m{};
            m.msg_iov = at;
            m.msg_iovlen = static_cast<std::size_t>(left);
            const ssize_t n = ::sendmsg(m_fd, &m, MSG_NOSIGNAL);
            if (n <= 0)
                return false;   // gone, or no progress within the idle time
            std::size_t done = static_cast<std::size_t>(n);
            while (left > 0 && done >= at->iov_len) {
                done -= at->iov_len;
                ++at;
                --left;
            }
            if (left > 0) {
                at->iov_base = static_cast<char*>(at->iov_base) + done;
                at->iov_len -= done;
            }
        }
        return true;
    }

    NntpResponder& m_server;
    int m_fd;
    // Points into m_server.m_groups, which no longer changes once the server has started.
    // m_current 0 means no current article.
    const Group* m_group = nullptr;
    int64_t m_current = 0;
};

NntpResponder::NntpResponder(int maxConnections, int idleMs)
    : m_maxConnections(maxConnections)
    , m_idleMs(idleMs)
{
}

NntpResponder::~NntpResponder()
{
    stop();
}

std::string NntpResponder::add(const Article& a)
{
    // Articles must be added before start, since session threads read the groups and articles
    // without a lock.
    if (m_listenFd >= 0)
        throw std::logic_error("in-memory news server: articles are added before start()");
    Stored s;
    s.messageId = a.messageId.empty() ? "<responder." + std::to_string(++m_serial) + "@pivora.test>" : a.messageId;
    s.group = a.group;
    Group& g = m_groups[a.group];
    // Articles are numbered from 1 in the order they are added to their group.
    s.number = static_cast<int64_t>(g.articles.size()) + 1;
    std::string& t = s.text;
    t = "Path: responder.pivora.test!not-for-mail\r\nFrom: " + a.from + "\r\nNewsgroups: " + a.group
        + "\r\nSubject: " + a.subject + "\r\nMessage-ID: " + s.messageId + "\r\nDate: " + kDate
        + "\r\nXref: responder.pivora.test " + a.group + ":" + std::to_string(s.number) + "\r\n";
    for (const std::string& h : a.extraHeaders)
        t += h + "\r\n";
    t += "\r\n";
    // bodyAt is the offset just after the blank line that ends the headers.
    s.bodyAt = t.size();
    std::size_t bodyBytes = 0;
    // Each body line may need a stuffing dot and a CRLF, so 3 bytes are reserved per line, plus 3
    // for the terminator.
    for (const std::string& l : a.body)
        bodyBytes += l.size() + 3;
    t.reserve(t.size() + bodyBytes + 3);
    for (const std::string& l : a.body) {
        if (!l.empty() && l[0] == '.')
            t += '.';
        t += l;
        t += "\r\n";
    }
    // The byte count in the overview line excludes the ".\r\n" terminator, and the line count is
    // the number of body lines.
    const std::size_t bytes = t.size();
    t += ".\r\n";
    // lineAt starts at 0 and gains one end offset per article, so it always has one more entry
    // than the group has articles.
    if (g.lineAt.empty())
        g.lineAt.push_back(0);
    g.overview += std::to_string(s.number) + "\t" + field(a.subject) + "\t" + field(a.from) + "\t" + kDate + "\t"
                  + s.messageId + "\t\t" + std::to_string(bytes) + "\t" + std::to_string(a.body.size())
                  + "\tXref: responder.pivora.test " + a.group + ":" + std::to_string(s.number) + "\r\n";
    g.lineAt.push_back(g.overview.size());
    g.articles.push_back(m_articles.size());
    // With a duplicate message-id, emplace keeps the first article's index.
    m_byId.emplace(s.messageId, m_articles.size());
    // The id is copied before s is moved into m_articles.
    std::string id = s.messageId;
    m_articles.push_back(std::move(s));
    return id;
}

void NntpResponder::start()
{
    m_listenFd = listenOnLoopback(16, m_port);
    if (m_listenFd < 0)
        throw std::runtime_error("in-memory news server: cannot listen on 127.0.0.1");
    // The eventfd is polled by the acceptor and by every session.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_served = 0;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

void NntpResponder::stop()
{
    // Waking every poll first lets the threads return. The acceptor is joined before the sessions,
    // so no new session thread is added while they are being joined.
    if (m_stopFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_stopFd, &one, sizeof one);
    }
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& t : m_sessions)
        t.join();
    m_sessions.clear();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
}

void NntpResponder::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        // The loop also ends when no connection arrives within the idle time. Sessions already
        // running keep going until they end.
        if (::poll(fds, 2, m_idleMs) <= 0 || (fds[1].revents & POLLIN))
            return;   // stopped, or nobody came in time
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Connections beyond the limit get a 400 line and are closed at once.
        if (m_active >= m_maxConnections) {
            const char busy[] = "400 too many connections\r\n";
            [[maybe_unused]] const auto n = ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        // TCP_NODELAY keeps short replies from waiting for more data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A client that stops reading ends its send after the idle time.
        const timeval idle{m_idleMs / 1000, (m_idleMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
        ++m_active;
        // The lock guards m_sessions while it is extended.
        std::lock_guard lock(m_mutex);
        m_sessions.emplace_back([this, fd] { serve(fd); });
    }
}

void NntpResponder::serve(int fd)
{
    try {
        // Any exception ends only this session, never the process. The socket is then closed and
        // the active count dropped so a new connection can take its place.
        Session(*this, fd).run();
    } catch (...) {
    }
    ::close(fd);
    --m_active;
}

} // namespace testsupport
