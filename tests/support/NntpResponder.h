#pragma once
// An in-memory news server on 127.0.0.1 for throughput measurements, where a real server's own work
// (disk, per-article checks, small socket buffers) would be what is measured. Every reply is
// prepared when the articles are added: an article is one block of wire text (dot-stuffed, its
// closing "." included), a group's overview one block of lines in article order, so each command is
// answered with a status line and one slice of memory, sent at once.
//
// It answers MODE READER (200), GROUP (211), XOVER and OVER with a range, a number or none (224;
// 420 with none selected), ARTICLE, BODY and HEAD by message-id or by number in the selected group
// (220/222/221; 430 or 423 when missing), AUTHINFO USER/PASS (381, then 281 for any password), DATE
// (111) and QUIT (205); anything else gets 500.
//
// Articles are added before start(); the groups' article numbers run from 1 in the order added.
// Connections are served each on a thread of its own, at most maxConnections at a time; one that
// sends nothing for idleMs is closed. stop() (also the destructor) closes the listening socket and
// every connection and joins the threads.
#include "tests/support/InnServer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace testsupport {

class NntpResponder {
public:
    // The same articles as the private INN takes; an empty messageId is made up.
    using Article = InnServer::Article;

    explicit NntpResponder(int maxConnections = 4, int idleMs = 60000);
    ~NntpResponder();
    NntpResponder(const NntpResponder&) = delete;
    NntpResponder& operator=(const NntpResponder&) = delete;

    // Before start(). Returns the article's message-id.
    std::string add(const Article& article);
    // Listens on a free port of 127.0.0.1. Throws std::runtime_error.
    void start();
    void stop();

    int port() const { return m_port; }
    // Bytes of article and overview text the server sent since start(), status lines excluded.
    int64_t bytesServed() const { return m_served.load(); }

private:
    struct Stored {
        std::string text;        // headers, blank line, body, ".\r\n", as sent
        std::size_t bodyAt = 0;  // where the body starts
        std::string messageId;
        std::string group;
        int64_t number = 0;
    };
    struct Group {
        std::vector<std::size_t> articles;   // index into m_articles, by number - 1
        std::string overview;                // every line, CR LF ended
        std::vector<std::size_t> lineAt;     // where each number's line starts; one more at the end
    };
    class Session;

    void acceptLoop();
    void serve(int fd);

    int m_maxConnections;
    int m_idleMs;
    int m_listenFd = -1;
    int m_stopFd = -1;
    int m_port = 0;
    int m_serial = 0;
    std::vector<Stored> m_articles;
    std::unordered_map<std::string, std::size_t> m_byId;
    std::map<std::string, Group> m_groups;
    std::atomic<int> m_active{0};
    std::atomic<int64_t> m_served{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_sessions;
    std::thread m_acceptor;
};

} // namespace testsupport
