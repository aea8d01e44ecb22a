#pragma once
// A scripted HTTP (or HTTPS) server on 127.0.0.1 for the web tests: fixed pages, chunked, endless and trickled
// bodies, lying Content-Length, stalls, redirects and any status, on demand.
//
// It listens on a free port; an accept thread takes at most maxConnections connections and serves
// each on a thread of its own (keep-alive honoured), all stopped and joined when the server is
// destroyed. Every wait is bounded: reads and writes time out after ioTimeoutMs, and the stop wakes
// every wait at once. Requests are recorded (method, path, headers) for the test to check.
//
//   FakeHttpServer s;                                    // http
//   FakeHttpServer s(FakeHttpServer::Tls{cert, key});    // https, e.g. from TestCertificates::make
//   s.route("/a.html", FakeHttpServer::page("<img src=\"x.jpg\">"));
//   s.route("/x.jpg", FakeHttpServer::file(bytes, "image/jpeg"));
//   QUrl(QString::fromStdString(s.url("/a.html")));
//
// A path with no route is answered 404.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class FakeHttpServer {
public:
    struct Tls {
        std::filesystem::path certFile, keyFile;
    };
    struct Request {
        std::string method, target;      // target as sent (path and query)
        std::vector<std::pair<std::string, std::string>> headers;
        std::string header(const std::string& name) const;   // case ignored, "" when absent
    };
    enum class Body {
        Fixed,          // Content-Length and the body
        Chunked,        // the body in chunks of chunkBytes
        EndlessChunked, // chunks of chunkBytes until the client goes (or 8 GiB)
        Stall,          // the head and the first half of the body, then nothing until the client goes
        ShortLength,    // Content-Length says announcedLength, the body is sent, then the connection closes
        NoLength,       // no Content-Length, the body, then the connection closes
        Trickle,        // Content-Length and the head at once, then chunkBytes of the body after each pauseMs
    };
    struct Route {
        int status = 200;
        std::string reason;              // "" gives a standard one
        std::string contentType = "text/html";
        std::string body;
        Body mode = Body::Fixed;
        int64_t announcedLength = -1;    // ShortLength: the Content-Length sent
        std::size_t chunkBytes = 16384;
        int pauseMs = 0;                 // Chunked, Trickle: a pause before each chunk
        std::vector<std::pair<std::string, std::string>> headers;   // extra header lines
    };

    static Route page(std::string html)
    {
        Route r;
        r.body = std::move(html);
        return r;
    }
    static Route file(std::string bytes, std::string contentType)
    {
        Route r;
        r.contentType = std::move(contentType);
        r.body = std::move(bytes);
        return r;
    }
    static Route status(int code, std::string body = {})
    {
        Route r;
        r.status = code;
        r.body = std::move(body);
        return r;
    }
    // A body of another mode (Chunked, EndlessChunked, Stall, ShortLength with its announced length).
    static Route body(Body mode, std::string bytes = {}, int64_t announcedLength = -1)
    {
        Route r;
        r.contentType = "image/jpeg";
        r.body = std::move(bytes);
        r.mode = mode;
        r.announcedLength = announcedLength;
        return r;
    }
    // A body sent a few bytes at a time: bytes bytes after each pause of pauseMs.
    static Route trickle(std::string body, std::size_t bytes, int pauseMs)
    {
        Route r;
        r.contentType = "image/jpeg";
        r.body = std::move(body);
        r.mode = Body::Trickle;
        r.chunkBytes = bytes;
        r.pauseMs = pauseMs;
        return r;
    }
    static Route redirect(std::string location, int code = 302)
    {
        Route r;
        r.status = code;
        r.headers = {{"Location", std::move(location)}};
        return r;
    }

    FakeHttpServer() : FakeHttpServer(Tls{}) {}
    explicit FakeHttpServer(Tls tls, int maxConnections = 64, int ioTimeoutMs = 10000);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    void route(const std::string& target, Route r);
    // Answers every request first; returning false leaves the request to the routes.
    using Handler = std::function<bool(const Request&, Route& answer)>;
    void setHandler(Handler h);

    int port() const { return m_port; }
    bool tls() const { return m_tlsCtx != nullptr; }
    // "http://127.0.0.1:<port>" + path (https when serving TLS).
    std::string url(const std::string& path = "/") const;
    std::vector<Request> requests() const;
    int requestCount(const std::string& target) const;
    int connections() const { return m_connections.load(); }

private:
    class Conn;
    void acceptLoop();
    void serve(int fd);
    bool answer(Conn& c, const Request& req);

    void* m_tlsCtx = nullptr;    // SSL_CTX*
    int m_maxConnections;
    int m_ioTimeoutMs;
    int m_listenFd = -1;
    int m_stopFd = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    Handler m_handler;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
};

} // namespace testsupport
