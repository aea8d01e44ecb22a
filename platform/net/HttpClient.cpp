#include "platform/net/HttpClient.h"

#include "platform/fs/AtomicFile.h"
#include "platform/loader/SharedLibrary.h"
#include "platform/strings/ServerText.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// libcurl's multi interface on the client's own event loop: curl tells which sockets to watch and
// when to call it back (socket notifiers and one timer), and keeps the connections of finished
// transfers open for the next request to the same server. Nothing runs on another thread. The
// response header is read in whole blocks, not byte by byte, and connections are reused; requests
// are never pipelined (one request at a time on a connection).

namespace plat {

namespace {

constexpr long kReceiveBlock = 256 * 1024;   // bytes read from the socket at a time
// curl hands the body over in pieces of at most 16 KiB; a file gets them in writes of this size.
constexpr qsizetype kWriteBlock = 256 * 1024;

// libcurl's entry points, from the library loaded at the first transfer (see SharedLibrary). A
// client calls them only once it has its multi handle, that is once they were all found.
#define PIVORA_CURL_ENTRIES(X)                                                                        \
    X(global_init) X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_strerror) X(slist_append)   \
    X(slist_free_all) X(multi_init) X(multi_cleanup) X(multi_setopt) X(multi_add_handle)          \
    X(multi_remove_handle) X(multi_socket_action) X(multi_info_read)

struct CurlApi {
#define PIVORA_CURL_ENTRY(name) decltype(&::curl_##name) name = nullptr;
    PIVORA_CURL_ENTRIES(PIVORA_CURL_ENTRY)
#undef PIVORA_CURL_ENTRY
    QString error;   // why the library is not there; empty when every entry is
};

const CurlApi& curl()
{
    static const CurlApi api = [] {
        static SharedLibrary library(PIVORA_LIBCURL_SONAME);
        CurlApi a;
        bool all = true;
#define PIVORA_CURL_ENTRY(name) all = library.resolve(a.name, "curl_" #name) && all;
        PIVORA_CURL_ENTRIES(PIVORA_CURL_ENTRY)
#undef PIVORA_CURL_ENTRY
        if (!all) {
            a = CurlApi();
            a.error = library.error();
            return a;
        }
        a.global_init(CURL_GLOBAL_DEFAULT);
        // A peer that closes while TLS writes to it must be an error, not the end of the program
        // (Qt's own sockets ignore SIGPIPE the same way).
        std::signal(SIGPIPE, SIG_IGN);
        return a;
    }();
    return api;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray trimmedHeaderValue(const char* data, size_t size, size_t nameLength)
{
    return QByteArray(data + nameLength, qsizetype(size - nameLength)).trimmed();
}

} // namespace

struct HttpClient::Impl {
    HttpClient* q = nullptr;
    CURLM* multi = nullptr;
    QTimer timer;
    struct Watch {
        std::unique_ptr<QSocketNotifier> read, write;
    };
    std::unordered_map<curl_socket_t, Watch> watches;
    std::vector<HttpTransfer*> active;
    // A finished transfer's write block, for the next one: a fresh block each file would cost
    // fresh pages each file.
    QByteArray spareBlock;
    // Roots from the environment: std::nullopt when neither variable is set (the system's roots).
    std::optional<QByteArray> caFile, caDir;
    bool ownRoots = false;

    void socketAction(curl_socket_t s, int events);
    void collectDone();

    // curl's callbacks.
    static int onSocket(CURL*, curl_socket_t s, int what, void* userp, void*);
    static int onTimer(CURLM*, long timeoutMs, void* userp);
    static size_t onHeader(char* data, size_t size, size_t count, void* userp);
    static size_t onBody(char* data, size_t size, size_t count, void* userp);
    static curl_socket_t onOpenSocket(void* userp, curlsocktype purpose, curl_sockaddr* address);
    static int onRequestReady(void* userp, char*, char*, int, int);
    void start(HttpTransfer* t);
    // Loads the library and makes the multi handle on the first transfer; the reason when it
    // cannot.
    QString ensureMulti();
    void detach(HttpTransfer* t);
};

struct HttpTransfer::Impl {
    HttpClient::Impl* client = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    HttpOptions options;
    QString targetPath;
    std::optional<AtomicFile> file;
    QByteArray pending;      // body bytes not yet written to the file
    QByteArray body;
    QUrl current;            // the URL of the request running now
    int redirects = 0;
    // The response being read.
    int status = 0;
    bool headersDone = false;
    bool redirecting = false;
    qint64 contentLength = -1;
    QString contentType;
    QByteArray location;
    int64_t bytes = 0;
    QTimer idle;             // no byte for options.transferTimeoutMs
    QString failure;         // our own reason for stopping it (cap, scheme, cancel, time-out)
    bool abortedByUs = false;
    bool running = false;

    // Throws FileError.
    void writePending()
    {
        if (pending.isEmpty())
            return;
        file->write(pending);
        pending.truncate(0);   // the block is kept for the next bytes
    }

    void resetResponse()
    {
        status = 0;
        headersDone = redirecting = false;
        contentLength = -1;
        contentType.clear();
        location.clear();
        bytes = 0;
        pending.truncate(0);
        body.clear();
        errorText[0] = '\0';
    }
};

int HttpClient::Impl::onSocket(CURL*, curl_socket_t s, int what, void* userp, void*)
{
    auto* d = static_cast<Impl*>(userp);
    if (what == CURL_POLL_REMOVE) {
        auto it = d->watches.find(s);
        if (it != d->watches.end()) {
            // Possibly inside the notifier's own signal: disabled now, deleted once back in the loop.
            for (auto* n : {it->second.read.release(), it->second.write.release()})
                if (n) {
                    n->setEnabled(false);
                    n->deleteLater();
                }
            d->watches.erase(it);
        }
        return 0;
    }
    Watch& w = d->watches[s];
    auto ensure = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, int event, bool on) {
        if (!n && on) {
            n = std::make_unique<QSocketNotifier>(qintptr(s), type);
            QObject::connect(n.get(), &QSocketNotifier::activated, d->q, [d, s, event] { d->socketAction(s, event); });
        }
        if (n)
            n->setEnabled(on);
    };
    ensure(w.read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    ensure(w.write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

int HttpClient::Impl::onTimer(CURLM*, long timeoutMs, void* userp)
{
    auto* d = static_cast<Impl*>(userp);
    if (timeoutMs < 0)
        d->timer.stop();
    else
        d->timer.start(int(timeoutMs));
    return 0;
}

size_t HttpClient::Impl::onHeader(char* data, size_t size, size_t count, void* userp)
{
    auto* t = static_cast<HttpTransfer*>(userp);
    HttpTransfer::Impl& d = *t->m_impl;
    const size_t n = size * count;
    d.idle.start();
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(n));
    if (line.startsWith("HTTP/")) {
        // A new response (an interim 1xx one comes before the real one).
        d.resetResponse();
        const QList<QByteArray> parts = line.trimmed().split(' ');
        d.status = parts.size() > 1 ? parts[1].toInt() : 0;
        return n;
    }
    if (line.trimmed().isEmpty()) {
        if (d.status >= 100 && d.status < 200)
            return n;
        d.headersDone = true;
        d.redirecting = isRedirect(d.status) && !d.location.isEmpty();
        if (d.redirecting)
            return n;
        if (d.contentLength > d.options.maxBytes) {
            d.failure = QStringLiteral("The file is too large (%1 bytes, at most %2)").arg(d.contentLength).arg(d.options.maxBytes);
            d.abortedByUs = true;
            return 0;
        }
        emit t->stageReached(HttpStage::ResponseStarted);
        return n;
    }
    const int colon = int(line.indexOf(':'));
    if (colon <= 0)
        return n;
    const QByteArray name = line.left(colon).trimmed().toLower();
    if (name == "content-length") {
        bool known = false;
        const qint64 v = trimmedHeaderValue(data, n, size_t(colon) + 1).toLongLong(&known);
        d.contentLength = known && v >= 0 ? v : -1;
    } else if (name == "content-type") {
        d.contentType = QString::fromLatin1(trimmedHeaderValue(data, n, size_t(colon) + 1));
    } else if (name == "location") {
        d.location = trimmedHeaderValue(data, n, size_t(colon) + 1);
    }
    return n;
}

size_t HttpClient::Impl::onBody(char* data, size_t size, size_t count, void* userp)
{
    auto* t = static_cast<HttpTransfer*>(userp);
    HttpTransfer::Impl& d = *t->m_impl;
    const size_t n = size * count;
    d.idle.start();
    if (d.redirecting || d.abortedByUs)
        return n;   // a redirect's own body is not wanted
    if (d.bytes + int64_t(n) > d.options.maxBytes) {
        d.failure = QStringLiteral("The file is too large (more than %1 bytes)").arg(d.options.maxBytes);
        d.abortedByUs = true;
        return 0;
    }
    d.bytes += int64_t(n);
    if (d.targetPath.isEmpty()) {
        d.body.append(data, qsizetype(n));
    } else {
        try {
            if (!d.file) {
                d.file.emplace(d.targetPath);
                d.file->setFlush(d.options.flushFile);
                d.file->open();
            }
            if (d.pending.size() + qsizetype(n) > kWriteBlock)
                d.writePending();
            if (qsizetype(n) >= kWriteBlock)
                d.file->write(QByteArrayView(data, qsizetype(n)));
            else {
                if (d.pending.capacity() < kWriteBlock) {
                    if (d.client && d.pending.isEmpty())
                        d.pending.swap(d.client->spareBlock);
                    d.pending.reserve(kWriteBlock);
                }
                d.pending.append(data, qsizetype(n));
            }
        } catch (const std::exception& e) {
            d.failure = QString::fromUtf8(e.what());
            d.abortedByUs = true;
            return 0;
        }
    }
    emit t->progress(d.bytes, d.contentLength);
    return n;
}

curl_socket_t HttpClient::Impl::onOpenSocket(void* userp, curlsocktype purpose, curl_sockaddr* address)
{
    auto* t = static_cast<HttpTransfer*>(userp);
    if (purpose == CURLSOCKTYPE_IPCXN)
        emit t->stageReached(HttpStage::Connecting);
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int HttpClient::Impl::onRequestReady(void* userp, char*, char*, int, int)
{
    emit static_cast<HttpTransfer*>(userp)->stageReached(HttpStage::RequestSent);
    return CURL_PREREQFUNC_OK;
}

void HttpClient::Impl::socketAction(curl_socket_t s, int events)
{
    int running = 0;
    curl().multi_socket_action(multi, s, events, &running);
    collectDone();
}

void HttpClient::Impl::start(HttpTransfer* t)
{
    HttpTransfer::Impl& d = *t->m_impl;
    d.resetResponse();
    curl().easy_setopt(d.easy, CURLOPT_URL, d.current.toEncoded().constData());
    d.idle.start();
    d.running = true;
    curl().multi_add_handle(multi, d.easy);
}

void HttpClient::Impl::detach(HttpTransfer* t)
{
    HttpTransfer::Impl& d = *t->m_impl;
    d.idle.stop();
    if (d.running) {
        curl().multi_remove_handle(multi, d.easy);
        d.running = false;
    }
}

void HttpClient::Impl::collectDone()
{
    // The finished ones first, then each handled (a handler may start the next transfer).
    std::vector<std::pair<QPointer<HttpTransfer>, CURLcode>> done;
    int left = 0;
    while (CURLMsg* m = curl().multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        for (HttpTransfer* t : active)
            if (t->m_impl->easy == m->easy_handle)
                done.emplace_back(t, m->data.result);
    }
    const QPointer<HttpClient> self(q);
    for (auto& [t, code] : done) {
        // A handler may have deleted a transfer, or the client itself.
        if (!self)
            return;
        if (!t || t->m_finished)
            continue;
        HttpTransfer::Impl& d = *t->m_impl;
        detach(t);
        HttpResult r;
        r.finalUrl = d.current;
        r.status = d.status;
        r.contentType = d.contentType;
        r.bytes = d.bytes;
        if (d.abortedByUs) {
            r.aborted = true;
            r.error = d.failure;
            t->finish(std::move(r));
            continue;
        }
        if (code != CURLE_OK) {
            r.error = d.errorText[0] ? QString::fromUtf8(d.errorText) : QString::fromUtf8(curl().easy_strerror(code));
            t->finish(std::move(r));
            continue;
        }
        if (d.redirecting) {
            const QUrl next = d.current.resolved(QUrl::fromEncoded(d.location));
            QString refused;
            if (!isFetchable(next))
                refused = QStringLiteral("Redirected to an address that is not http or https: %1").arg(shownServerText(next.toDisplayString()));
            else if (d.current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                     && next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                refused = QStringLiteral("Redirected from https to http: %1").arg(shownServerText(next.toDisplayString()));
            else if (d.redirects >= d.options.maxRedirects)
                refused = QStringLiteral("Too many redirects (more than %1)").arg(d.options.maxRedirects);
            if (!refused.isEmpty()) {
                r.aborted = true;
                r.error = refused;
                t->finish(std::move(r));
                continue;
            }
            ++d.redirects;
            d.current = next;
            if (d.file)
                d.file->discard(), d.file.reset();
            start(t);
            continue;
        }
        if (d.contentLength >= 0 && d.contentLength != d.bytes) {
            r.error = QStringLiteral("The connection closed after %1 of %2 bytes").arg(d.bytes).arg(d.contentLength);
            t->finish(std::move(r));
            continue;
        }
        r.ok = true;
        r.body = std::move(d.body);
        if (!d.targetPath.isEmpty()) {
            r.body.clear();
            const bool keep = d.options.keepFile ? d.options.keepFile(r) : (r.status >= 200 && r.status < 300);
            if (keep) {
                try {
                    if (!d.file) {
                        d.file.emplace(d.targetPath);
                        d.file->setFlush(d.options.flushFile);
                        d.file->open();
                    }
                    d.writePending();
                    d.file->commit();
                    r.saved = true;
                } catch (const std::exception& e) {
                    r.ok = false;
                    r.error = QString::fromUtf8(e.what());
                }
            }
        }
        t->finish(std::move(r));
    }
}

HttpTransfer::HttpTransfer(QObject* parent, QUrl url)
    : QObject(parent), m_url(std::move(url)), m_impl(std::make_unique<Impl>())
{
}

HttpTransfer::~HttpTransfer()
{
    if (m_impl->client) {
        m_impl->client->detach(this);
        std::erase(m_impl->client->active, this);
    }
    if (m_impl->easy)
        curl().easy_cleanup(m_impl->easy);
    if (m_impl->headers)
        curl().slist_free_all(m_impl->headers);
}

void HttpTransfer::abort()
{
    if (m_finished || !m_impl->client)
        return;
    if (m_impl->failure.isEmpty())
        m_impl->failure = QStringLiteral("Cancelled");
    m_impl->abortedByUs = true;
    // Never from inside one of curl's own calls: from the event loop.
    QTimer::singleShot(0, this, [this] {
        if (m_finished || !m_impl->client)
            return;
        m_impl->client->detach(this);
        HttpResult r;
        r.aborted = true;
        r.error = m_impl->failure;
        r.finalUrl = m_impl->current;
        r.status = m_impl->status;
        r.bytes = m_impl->bytes;
        finish(std::move(r));
    });
}

void HttpTransfer::finish(HttpResult r)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_impl->client) {
        m_impl->client->detach(this);
        std::erase(m_impl->client->active, this);
        // Written or not wanted now: the block goes back to the client.
        QByteArray& spare = m_impl->client->spareBlock;
        if (m_impl->pending.capacity() > spare.capacity()) {
            m_impl->pending.truncate(0);
            m_impl->pending.swap(spare);
        }
        m_impl->client = nullptr;
    }
    if (m_impl->file)
        m_impl->file->discard();
    m_result = std::move(r);
    emit finished();
}

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.q = this;
    d.timer.setSingleShot(true);
    connect(&d.timer, &QTimer::timeout, this, [&d] { d.socketAction(CURL_SOCKET_TIMEOUT, 0); });
    // The roots SSL_CERT_FILE and SSL_CERT_DIR name, as OpenSSL reads them (SSL_CERT_DIR a list
    // of hashed folders); the system's when neither is set.
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    d.ownRoots = file || dir;
    if (file && *file)
        d.caFile = QByteArray(file);
    if (dir && *dir)
        d.caDir = QByteArray(dir);
}

HttpClient::~HttpClient()
{
    Impl& d = *m_impl;
    // Transfers still running end without a finished() once their client is gone.
    for (HttpTransfer* t : std::vector<HttpTransfer*>(d.active)) {
        d.detach(t);
        t->m_impl->client = nullptr;
    }
    d.active.clear();
    d.watches.clear();
    if (d.multi)
        curl().multi_cleanup(d.multi);
}

QString HttpClient::Impl::ensureMulti()
{
    if (multi)
        return {};
    // The library comes with the client's first transfer.
    const CurlApi& api = curl();
    if (!api.error.isEmpty())
        return api.error;
    multi = api.multi_init();
    if (!multi)
        return QStringLiteral("The HTTP library could not start");
    api.multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, Impl::onSocket);
    api.multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    api.multi_setopt(multi, CURLMOPT_TIMERFUNCTION, Impl::onTimer);
    api.multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    api.multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
    return {};
}

bool HttpClient::isFetchable(const QUrl& url)
{
    const QString s = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (s == QLatin1String("http") || s == QLatin1String("https"));
}

HttpTransfer* HttpClient::get(const QUrl& url, const HttpOptions& options)
{
    return start(url, QString(), options);
}

HttpTransfer* HttpClient::getToFile(const QUrl& url, const QString& targetPath, const HttpOptions& options)
{
    return start(url, targetPath.isEmpty() ? QStringLiteral("/") : targetPath, options);
}

HttpTransfer* HttpClient::start(const QUrl& url, const QString& targetPath, const HttpOptions& options)
{
    auto* t = new HttpTransfer(this, url);
    HttpTransfer::Impl& d = *t->m_impl;
    d.options = options;
    d.targetPath = targetPath;
    d.current = url;
    QString refused;
    if (!isFetchable(url))
        refused = QStringLiteral("Only http and https addresses can be fetched: %1").arg(url.toDisplayString());
    else
        refused = m_impl->ensureMulti();
    if (!refused.isEmpty()) {
        HttpResult r;
        r.error = refused;
        r.finalUrl = url;
        QTimer::singleShot(0, t, [t, r] { t->finish(r); });
        return t;
    }
    d.client = m_impl.get();
    const CurlApi& api = curl();
    d.easy = api.easy_init();
    CURL* e = d.easy;
    api.easy_setopt(e, CURLOPT_PRIVATE, t);
    api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(e, CURLOPT_ERRORBUFFER, d.errorText);
    api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);    // followed here, with our own rules
    api.easy_setopt(e, CURLOPT_PROXY, "");             // no proxy from the environment
    api.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    api.easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBlock);
    api.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_impl->ownRoots) {
        api.easy_setopt(e, CURLOPT_CAINFO, m_impl->caFile ? m_impl->caFile->constData() : nullptr);
        api.easy_setopt(e, CURLOPT_CAPATH, m_impl->caDir ? m_impl->caDir->constData() : nullptr);
    }
    if (options.transferTimeoutMs > 0)
        api.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(options.transferTimeoutMs));
    if (options.lowSpeedBytes > 0 && options.lowSpeedWindowS > 0) {
        api.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, long(options.lowSpeedBytes));
        api.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(options.lowSpeedWindowS));
    }
    if (!options.userAgent.isEmpty())
        api.easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.toUtf8().constData());
    d.headers = api.slist_append(d.headers, "Accept-Encoding: identity");
    api.easy_setopt(e, CURLOPT_HTTPHEADER, d.headers);
    api.easy_setopt(e, CURLOPT_HEADERFUNCTION, Impl::onHeader);
    api.easy_setopt(e, CURLOPT_HEADERDATA, t);
    api.easy_setopt(e, CURLOPT_WRITEFUNCTION, Impl::onBody);
    api.easy_setopt(e, CURLOPT_WRITEDATA, t);
    api.easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, Impl::onOpenSocket);
    api.easy_setopt(e, CURLOPT_OPENSOCKETDATA, t);
    api.easy_setopt(e, CURLOPT_PREREQFUNCTION, Impl::onRequestReady);
    api.easy_setopt(e, CURLOPT_PREREQDATA, t);

    d.idle.setSingleShot(true);
    d.idle.setInterval(std::max(1, options.transferTimeoutMs));
    connect(&d.idle, &QTimer::timeout, t, [t] {
        HttpTransfer::Impl& d = *t->m_impl;
        if (t->m_finished || !d.client)
            return;
        d.client->detach(t);
        HttpResult r;
        r.error = QStringLiteral("The server sent nothing for %1 ms").arg(d.options.transferTimeoutMs);
        r.finalUrl = d.current;
        r.status = d.status;
        r.bytes = d.bytes;
        t->finish(std::move(r));
    });
    m_impl->active.push_back(t);
    // Started from the event loop, so that finished() can never come inside get().
    QTimer::singleShot(0, t, [t] {
        if (!t->m_finished && t->m_impl->client)
            t->m_impl->client->start(t);
    });
    return t;
}

} // namespace plat

// Its meta-objects here rather than in the library's shared moc file: a program that uses the
// HTTP client alone then links no other class of the library.
#include "moc_HttpClient.cpp"
