#pragma once
// A scripted news server on 127.0.0.1 for the cases a real server will not produce on demand:
// refused greetings, garbage replies, over-long lines, stalls, drops in mid-reply, endless
// authentication requests. It listens on a free port, runs the script once per accepted connection
// on its own thread (one connection at a time, at most maxConnections), records every line the
// client sent, and stops by itself when destroyed. Every wait it makes is bounded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class FakeNntpServer {
public:
    class Conn {
    public:
        // Raw bytes, as they stand.
        void send(std::string_view raw);
        // A line with CR LF.
        void line(std::string_view text) { send(std::string(text) + "\r\n"); }
        // The next line from the client without its line end; empty and closed() at its end, at
        // the server's stop or after timeoutMs.
        std::string readLine(int timeoutMs = 5000);
        // Reads lines until one starts with prefix (ASCII case ignored); false when none came.
        bool expect(std::string_view prefix, int timeoutMs = 5000);
        // Reads and drops everything up to and with the next `end` ("\r\n.\r\n" closes an article)
        // without recording it, so a test may send far more than memory holds; the count of bytes
        // dropped before `end`, or -1 when the client closed, the server stopped or no byte came
        // for timeoutMs.
        int64_t discardUntil(std::string_view end, int timeoutMs = 5000);
        // Waits, sending nothing, until the client closes, the server stops or maxMs passed.
        void stall(int maxMs);
        bool closed() const { return m_closed; }

    private:
        friend class FakeNntpServer;
        Conn(FakeNntpServer& server, int fd) : m_server(server), m_fd(fd) {}
        FakeNntpServer& m_server;
        int m_fd;
        std::string m_buf;
        bool m_closed = false;
    };
    using Script = std::function<void(Conn&)>;

    // The server stops when no client comes within acceptWaitMs.
    explicit FakeNntpServer(Script script, int maxConnections = 4, int acceptWaitMs = 30000);
    ~FakeNntpServer();
    FakeNntpServer(const FakeNntpServer&) = delete;
    FakeNntpServer& operator=(const FakeNntpServer&) = delete;

    int port() const { return m_port; }
    std::vector<std::string> received() const;
    int connections() const { return m_connections.load(); }

    // The usual opening: greeting 200 and an answer to MODE READER.
    static void greet(Conn& c);
    // A server that takes articles: 340 to every POST, the header lines read (and recorded), the
    // body dropped unrecorded up to its "." line (a body holds one line at least), then the line
    // Answer gives for the article's Subject value; QUIT ends the connection.
    static Script acceptPosts(std::function<std::string(const std::string& subject)> Answer);

private:
    void run();

    Script m_script;
    int m_maxConnections;
    int m_acceptWaitMs;
    int m_listenFd = -1;
    int m_stopFd = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

} // namespace testsupport
