#pragma once
// The program's one HTTP client: GET requests over libcurl, to memory or to a file, asynchronous on
// the thread that owns the client (normally the UI thread; nothing blocks, no other thread runs).
// Connections are kept open and reused for the next request to the same server; requests are
// never pipelined.
//
// Every request is made the same safe way:
//   - only http: and https: URLs are requested; any other scheme fails at once;
//   - no cache, no cookies kept between requests, "Accept-Encoding: identity" (the bytes counted are
//     the bytes stored, and Content-Length can be checked against them);
//   - redirects followed up to HttpOptions::maxRedirects, http to https allowed, https to http and
//     any other scheme refused (an error);
//   - TLS always validated (peer and host name). The trusted roots are the system's, or, when
//     SSL_CERT_FILE or SSL_CERT_DIR is set, exactly the certificates those name, read as
//     OpenSSL reads them (SSL_CERT_DIR: folders of hashed names);
//   - the transfer fails when no byte moves for HttpOptions::transferTimeoutMs, and when fewer than
//     HttpOptions::lowSpeedBytes a second move for HttpOptions::lowSpeedWindowS seconds in a row,
//     so a server that trickles cannot hold a transfer for long either;
//   - a body longer than HttpOptions::maxBytes, or announced longer by Content-Length, is aborted;
//     a body shorter than its Content-Length is an error; a body to a file is then removed.
//
// To memory: HttpResult::body holds the bytes. To a file: the bytes stream into a new temporary in
// the target's folder (O_EXCL, O_NOFOLLOW, see plat::AtomicFile) that is renamed over the target
// only when the transfer succeeded and HttpOptions::keepFile agrees (by default: a 2xx status);
// otherwise it is removed, so a failed fetch leaves the old file whole and nothing partial behind,
// and a symbolic link at the target is replaced, never written through.
//
//   auto* t = client.get(url, options);                  // to memory
//   auto* t = client.getToFile(url, "/dir/x.jpg", options);
//   connect(t, &plat::HttpTransfer::finished, this, [t] { use(t->result()); t->deleteLater(); });
//
// The transfer belongs to the caller (its parent is the client until then; deleting it aborts it).
// finished() comes exactly once, always from the event loop, never inside get().
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

struct HttpResult;

struct HttpOptions {
    QString userAgent;                       // empty: Qt's default
    int transferTimeoutMs = 30000;           // no byte for this long: the transfer fails
    // Slower than lowSpeedBytes a second for lowSpeedWindowS seconds: the transfer fails (0: no
    // such bound).
    int lowSpeedBytes = 1024;
    int lowSpeedWindowS = 30;
    int64_t maxBytes = 256ll << 20;          // the most a body may hold
    int maxRedirects = 10;
    // For getToFile: whether a finished transfer's body becomes the target. Default: status 2xx.
    std::function<bool(const HttpResult&)> keepFile;
    // For getToFile: the file flushed to the disk before it takes the name (AtomicFile::setFlush).
    bool flushFile = true;
};

struct HttpResult {
    bool ok = false;            // the transfer finished without error (any HTTP status)
    int status = 0;             // the HTTP status of the last response, 0 when none came
    QString error;              // what failed, empty when ok
    QUrl finalUrl;              // the URL after redirects
    QString contentType;
    int64_t bytes = 0;          // body bytes received
    QByteArray body;            // to memory: the body
    bool saved = false;         // to a file: the body was renamed over the target
    bool aborted = false;       // abort() or the byte cap ended it
};

// Points of a transfer's way, as the network reports them (a reused connection reports no Connecting).
enum class HttpStage { Connecting, RequestSent, ResponseStarted };

class HttpTransfer : public QObject {
    Q_OBJECT
public:
    ~HttpTransfer() override;
    const HttpResult& result() const { return m_result; }
    bool isFinished() const { return m_finished; }
    const QUrl& url() const { return m_url; }
    // Stops the transfer; finished() follows with aborted set and error "Cancelled".
    void abort();

signals:
    // total is -1 while unknown.
    void progress(qint64 received, qint64 total);
    void stageReached(plat::HttpStage stage);
    void finished();

private:
    friend class HttpClient;
    struct Impl;
    HttpTransfer(QObject* parent, QUrl url);
    void finish(HttpResult r);

    QUrl m_url;
    HttpResult m_result;
    bool m_finished = false;
    std::unique_ptr<Impl> m_impl;
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    HttpTransfer* get(const QUrl& url, const HttpOptions& options = {});
    HttpTransfer* getToFile(const QUrl& url, const QString& targetPath, const HttpOptions& options = {});

    // "http" and "https" only (case ignored).
    static bool isFetchable(const QUrl& url);

private:
    friend class HttpTransfer;
    HttpTransfer* start(const QUrl& url, const QString& targetPath, const HttpOptions& options);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace plat
