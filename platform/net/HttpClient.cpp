#include "platform/net/HttpClient.h"

#include "platform/fs/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <cstdlib>
#include <exception>
#include <optional>

namespace plat {

namespace {

// The roots SSL_CERT_FILE and SSL_CERT_DIR name, as OpenSSL reads them; nothing when neither is set.
std::optional<QList<QSslCertificate>> rootsFromEnvironment()
{
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    if (!file && !dir)
        return std::nullopt;
    QList<QSslCertificate> roots;
    if (file && *file)
        roots += QSslCertificate::fromPath(QFile::decodeName(file), QSsl::Pem);
    if (dir && *dir) {
        // A list of folders, as OpenSSL takes it.
        for (const QString& folder : QFile::decodeName(dir).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
            for (const QFileInfo& e : entries)
                roots += QSslCertificate::fromPath(e.filePath(), QSsl::Pem);
        }
    }
    return roots;
}

QString sslErrorText(const QList<QSslError>& errors)
{
    QStringList texts;
    for (const QSslError& e : errors)
        texts << e.errorString();
    return texts.join(QStringLiteral("; "));
}

} // namespace

struct HttpClient::Impl {
    QNetworkAccessManager manager;
    std::optional<QSslConfiguration> tls;   // made for the first request

    // The TLS settings every request carries: the system's, with the roots SSL_CERT_FILE and
    // SSL_CERT_DIR name when either is set. Made when first needed: reading the system's roots
    // takes long, and a program that fetches nothing never waits for it.
    const QSslConfiguration& Tls()
    {
        if (!tls) {
            tls = QSslConfiguration::defaultConfiguration();
            if (auto roots = rootsFromEnvironment())
                tls->setCaCertificates(*roots);
        }
        return *tls;
    }
};

struct HttpTransfer::Impl {
    HttpOptions options;
    QPointer<QNetworkReply> reply;
    QString targetPath;
    std::optional<AtomicFile> file;
    QString sslErrors;
    QString failure;       // our own reason for aborting (cap, scheme, cancel)
    bool abortedByUs = false;
};

HttpTransfer::HttpTransfer(QObject* parent, QUrl url)
    : QObject(parent), m_url(std::move(url)), m_impl(std::make_unique<Impl>())
{
}

HttpTransfer::~HttpTransfer()
{
    if (m_impl->reply) {
        m_impl->reply->disconnect(this);
        m_impl->reply->abort();
        m_impl->reply->deleteLater();
    }
}

void HttpTransfer::abort()
{
    if (m_finished || !m_impl->reply)
        return;
    if (m_impl->failure.isEmpty())
        m_impl->failure = QStringLiteral("Cancelled");
    m_impl->abortedByUs = true;
    QMetaObject::invokeMethod(m_impl->reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void HttpTransfer::finish(HttpResult r)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_impl->file)
        m_impl->file->discard();
    m_result = std::move(r);
    emit finished();
}

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->manager.setCache(nullptr);
    m_impl->manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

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
    const bool toFile = !targetPath.isEmpty();

    auto failSoon = [t](QString why) {
        HttpResult r;
        r.error = std::move(why);
        r.finalUrl = t->m_url;
        QTimer::singleShot(0, t, [t, r] { t->finish(r); });
        return t;
    };
    if (!isFetchable(url))
        return failSoon(QStringLiteral("Only http and https addresses can be fetched: %1")
                            .arg(url.toDisplayString()));

    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(options.maxRedirects);
    req.setTransferTimeout(options.transferTimeoutMs);
    req.setRawHeader("Accept-Encoding", "identity");
    if (!options.userAgent.isEmpty())
        req.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
    req.setSslConfiguration(m_impl->Tls());

    QNetworkReply* reply = m_impl->manager.get(req);
    d.reply = reply;
    reply->setReadBufferSize(8 << 20);   // the socket is read no faster than the body is stored
    const int64_t cap = options.maxBytes;

    auto stopWith = [t](QString why) {
        HttpTransfer::Impl& d = *t->m_impl;
        if (d.failure.isEmpty())
            d.failure = std::move(why);
        d.abortedByUs = true;
        // Not from inside the reply's own signal: Qt's reply does not expect that.
        if (d.reply)
            QMetaObject::invokeMethod(d.reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    };

    connect(reply, &QNetworkReply::metaDataChanged, t, [reply, cap, stopWith] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > cap)
            stopWith(QStringLiteral("The file is too large (%1 bytes, at most %2)").arg(length).arg(cap));
    });
    connect(reply, &QNetworkReply::redirected, t, [reply, stopWith](const QUrl& next) {
        if (reply->error() == QNetworkReply::NoError && !isFetchable(next))
            stopWith(QStringLiteral("Redirected to an address that is not http or https: %1").arg(next.toDisplayString()));
    });
    connect(reply, &QNetworkReply::sslErrors, t, [t](const QList<QSslError>& errors) {
        t->m_impl->sslErrors = sslErrorText(errors);   // never ignored: the handshake fails
    });
    connect(reply, &QNetworkReply::socketStartedConnecting, t, [t] { emit t->stageReached(HttpStage::Connecting); });
    connect(reply, &QNetworkReply::requestSent, t, [t] { emit t->stageReached(HttpStage::RequestSent); });
    connect(reply, &QNetworkReply::metaDataChanged, t, [t] { emit t->stageReached(HttpStage::ResponseStarted); });
    connect(reply, &QNetworkReply::downloadProgress, t, [t](qint64 received, qint64 total) {
        emit t->progress(received, total);
    });
    connect(reply, &QNetworkReply::readyRead, t, [t, reply, cap, toFile, stopWith] {
        HttpTransfer::Impl& d = *t->m_impl;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || d.abortedByUs)
            return;
        if (t->m_result.bytes + chunk.size() > cap) {
            stopWith(QStringLiteral("The file is too large (more than %1 bytes)").arg(cap));
            return;
        }
        t->m_result.bytes += chunk.size();
        if (!toFile) {
            t->m_result.body += chunk;
            return;
        }
        try {
            if (!d.file) {
                d.file.emplace(d.targetPath);
                d.file->setFlush(d.options.flushFile);
                d.file->open();
            }
            d.file->write(chunk);
        } catch (const std::exception& e) {
            stopWith(QString::fromUtf8(e.what()));
        }
    });
    connect(reply, &QNetworkReply::finished, t, [t, reply, toFile] {
        HttpTransfer::Impl& d = *t->m_impl;
        HttpResult r;
        r.bytes = t->m_result.bytes;
        r.body = std::move(t->m_result.body);
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.finalUrl = reply->url();
        r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        reply->deleteLater();
        d.reply = nullptr;
        if (d.abortedByUs) {
            r.aborted = true;
            r.error = d.failure;
            r.body.clear();
            t->finish(std::move(r));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            r.error = reply->errorString();
            if (!d.sslErrors.isEmpty() && !r.error.contains(d.sslErrors))
                r.error += QStringLiteral(" (") + d.sslErrors + QLatin1Char(')');
            // A status with an error body (404 and the like) is a finished transfer, not a failure.
            const int e = reply->error();
            const bool httpStatusOnly = r.status >= 400
                && ((e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError
                     && e != QNetworkReply::ContentReSendError)
                    || e == QNetworkReply::ProtocolInvalidOperationError
                    || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError));
            if (!httpStatusOnly) {
                r.body.clear();
                t->finish(std::move(r));
                return;
            }
            r.error.clear();
        }
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length != r.bytes) {
            r.error = QStringLiteral("The transfer ended after %1 of %2 bytes").arg(r.bytes).arg(length);
            r.body.clear();
            t->finish(std::move(r));
            return;
        }
        r.ok = true;
        if (toFile) {
            const bool keep = d.options.keepFile ? d.options.keepFile(r) : (r.status >= 200 && r.status < 300);
            if (keep) {
                try {
                    if (!d.file) {
                        d.file.emplace(d.targetPath);
                d.file->setFlush(d.options.flushFile);
                        d.file->open();
                    }
                    d.file->commit();
                    r.saved = true;
                } catch (const std::exception& e) {
                    r.ok = false;
                    r.error = QString::fromUtf8(e.what());
                }
            }
        }
        t->finish(std::move(r));
    });
    return t;
}

} // namespace plat
