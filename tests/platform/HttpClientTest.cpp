// The HTTP client against a loopback server of our own: bodies to memory and to files byte for byte,
// the safety limits (redirects, schemes, caps, Content-Length, stalls), TLS trust from SSL_CERT_FILE /
// SSL_CERT_DIR, and what a failed fetch leaves on the disk.
#include "platform/net/HttpClient.h"

#include "tests/support/FakeHttpServer.h"
#include "tests/support/InnServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace fs = std::filesystem;
using testsupport::FakeHttpServer;

namespace {

// Turns the server's std::string URLs into QUrl.
QUrl qurl(const std::string& s)
{
    return QUrl(QString::fromStdString(s));
}

// Runs one transfer to its end (bounded) and hands back its result.
plat::HttpResult fetch(plat::HttpTransfer* t, int timeoutMs = 20000)
{
    // fetch takes ownership, so callers pass client.get(...) straight in. The result is returned
    // by value, and that value is built before the unique_ptr deletes the transfer.
    std::unique_ptr<plat::HttpTransfer> own(t);
    // If the wait times out, the failure is recorded with the URL, but the result is still read
    // and returned.
    EXPECT_TRUE(testsupport::waitUntil([&] { return t->isFinished(); }, timeoutMs)) << t->url().toString().toStdString();
    return t->result();
}

// Sorting makes the comparisons against expected name lists independent of directory order.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class HttpClientTest : public testsupport::TempFolderTest {
protected:
    // A deterministic byte pattern: for seed 1, byte 0 is 7 and byte 1 is 138. The i >> 9 term
    // shifts the pattern every 512 bytes, so the body does not repeat every 256 bytes, and
    // different seeds give different bodies.
    std::string bytes(std::size_t n, unsigned seed = 1)
    {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xff);
        return s;
    }
};

} // namespace

TEST_F(HttpClientTest, BodiesArriveWholeToMemoryAndToAFileWithAgentProgressAndFinalUrl)
{
    FakeHttpServer server;
    const std::string picture = bytes(3'000'000);
    server.route("/x.jpg", FakeHttpServer::file(picture, "image/jpeg"));
    // Chunked mode sends no Content-Length, which exercises the body without a declared size.
    FakeHttpServer::Route chunked = FakeHttpServer::file(bytes(200'000, 2), "image/png");
    chunked.mode = FakeHttpServer::Body::Chunked;
    server.route("/c.png", chunked);
    // Two hops, the second to an absolute URL. finalUrl must come out as the x.jpg address, not
    // /hop1.
    server.route("/hop1", FakeHttpServer::redirect("/hop2", 301));
    server.route("/hop2", FakeHttpServer::redirect(server.url("/x.jpg"), 307));

    plat::HttpClient client;
    plat::HttpOptions options;
    options.userAgent = QStringLiteral("Pivora/9.1");

    auto* t = client.get(qurl(server.url("/hop1")), options);
    qint64 lastReceived = -1, lastTotal = 0;
    bool monotonic = true;
    // The handler is connected before fetch runs the wait, so every progress emission is seen.
    // received must never go backwards.
    QObject::connect(t, &plat::HttpTransfer::progress, [&](qint64 received, qint64 total) {
        monotonic = monotonic && received >= lastReceived;
        lastReceived = received;
        lastTotal = total;
    });
    const plat::HttpResult mem = fetch(t);
    EXPECT_TRUE(mem.ok) << mem.error.toStdString();
    EXPECT_EQ(mem.status, 200);
    EXPECT_EQ(mem.body.toStdString(), picture);
    EXPECT_EQ(mem.finalUrl.toString().toStdString(), server.url("/x.jpg"));
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(lastReceived, static_cast<qint64>(picture.size()));
    // x.jpg has a known size, so the last total equals the body size.
    EXPECT_EQ(lastTotal, static_cast<qint64>(picture.size()));
    EXPECT_EQ(server.requests().back().header("User-Agent"), "Pivora/9.1");

    const plat::HttpResult file = fetch(client.getToFile(qurl(server.url("/c.png")), QString::fromStdString((root / "c.png").string()), options));
    EXPECT_TRUE(file.ok && file.saved) << file.error.toStdString();
    EXPECT_EQ(testsupport::readFile(root / "c.png"), bytes(200'000, 2));
    EXPECT_EQ(entries(root), std::vector<std::string>{"c.png"});
    // One request after another to one server: all four over one connection, kept open.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(server.connections(), 1);

    // A file larger than the blocks it is written in, in the block the last transfer gave back.
    const plat::HttpResult big = fetch(client.getToFile(qurl(server.url("/x.jpg")), QString::fromStdString((root / "x.jpg").string()), options));
    EXPECT_TRUE(big.ok && big.saved) << big.error.toStdString();
    EXPECT_EQ(testsupport::readFile(root / "x.jpg"), picture);
    EXPECT_EQ(entries(root), (std::vector<std::string>{"c.png", "x.jpg"}));
}

// Each hostile answer fails (or is not kept), the target keeps its old bytes, and nothing partial
// or temporary is left beside it.
TEST_F(HttpClientTest, HostileAnswersLeaveTheTargetWholeAndNothingBehind)
{
    FakeHttpServer server;
    server.route("/loop", FakeHttpServer::redirect("/loop"));
    server.route("/tofile", FakeHttpServer::redirect("file:///etc/passwd"));
    // The declared length is 2ll << 30, which is 2 GiB, far above maxBytes. The check on r.bytes
    // shows the client never read past the cap.
    server.route("/huge", FakeHttpServer::body(FakeHttpServer::Body::ShortLength, "abc", 2ll << 30));
    server.route("/endless", FakeHttpServer::body(FakeHttpServer::Body::EndlessChunked));
    // Declares 20 bytes, sends 10, then closes, which must fail as closed.
    server.route("/cut", FakeHttpServer::body(FakeHttpServer::Body::ShortLength, "0123456789", 20));
    // Bounded by the 700 ms transfer time-out. An empty errorHas accepts any non-empty error.
    server.route("/stall", FakeHttpServer::body(FakeHttpServer::Body::Stall, bytes(100'000)));
    // A 404 counts as a finished transfer (ok is true), but its error page must not replace the
    // target.
    server.route("/missing", FakeHttpServer::status(404, "<html>gone</html>"));

    struct Case {
        const char* path;
        bool ok;          // the transfer itself succeeds (a status answer)
        const char* errorHas;
    } cases[] = {
        {"/loop", false, "redirect"},
        {"/huge", false, "too large"},
        {"/endless", false, "too large"},
        {"/cut", false, "closed"},
        {"/stall", false, ""},
        {"/missing", true, ""},
        {"/tofile", false, ""},
    };
    plat::HttpClient client;
    plat::HttpOptions options;
    // 4 << 20 is 4 MiB.
    options.maxBytes = 4 << 20;
    options.transferTimeoutMs = 700;
    const fs::path target = root / "x.jpg";
    // Every case writes to this one existing file. It must still hold these bytes afterwards, and
    // no sibling may appear.
    testsupport::writeFile(target, "old picture");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QElapsedTimer clock;
        clock.start();
        const plat::HttpResult r = fetch(client.getToFile(qurl(server.url(c.path)), QString::fromStdString(target.string()), options));
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_FALSE(r.saved);
        EXPECT_LE(r.bytes, options.maxBytes);
        if (!c.ok)
            EXPECT_TRUE(r.error.contains(QLatin1String(c.errorHas), Qt::CaseInsensitive) && !r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(testsupport::readFile(target), "old picture");
        EXPECT_EQ(entries(root), std::vector<std::string>{"x.jpg"});
        EXPECT_LT(clock.elapsed(), 15000);
    }
    // A plain get of /missing reports the 404 status itself.
    const plat::HttpResult missing = fetch(client.get(qurl(server.url("/missing"))));
    EXPECT_EQ(missing.status, 404) << missing.error.toStdString();
}

// The rate bound: a server that trickles (each byte well inside the no-byte time-out) fails within
// the window, with its reason and nothing left behind; one that is slow but above the rate runs
// past the window to its end.
TEST_F(HttpClientTest, ATrickleFailsWithinTheRateWindowASteadyTransferRunsPastIt)
{
    FakeHttpServer server;
    const std::string steady = bytes(600'000, 3);
    server.route("/trickle.jpg", FakeHttpServer::trickle(bytes(400), 1, 250));
    server.route("/steady.jpg", FakeHttpServer::trickle(steady, 40'000, 300));
    struct Case {
        const char* path;
        bool ok;
        int minMs, maxMs;
    } cases[] = {
        {"/trickle.jpg", false, 1900, 8000},
        {"/steady.jpg", true, 4000, 20000},
    };
    plat::HttpClient client;
    plat::HttpOptions options;
    // A 2-second window. The trickle case must fail between 1.9 s and 8 s, the steady case must
    // run at least 4 s, twice the window, and finish whole.
    options.lowSpeedWindowS = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path target = root / fs::path(c.path).filename();
        QElapsedTimer clock;
        clock.start();
        const plat::HttpResult r = fetch(client.getToFile(qurl(server.url(c.path)), QString::fromStdString(target.string()), options));
        EXPECT_GE(clock.elapsed(), c.minMs);
        EXPECT_LE(clock.elapsed(), c.maxMs);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_EQ(r.saved, c.ok);
        if (c.ok) {
            EXPECT_EQ(testsupport::readFile(target), steady);
        } else {
            EXPECT_TRUE(r.error.contains(QLatin1String("too slow"), Qt::CaseInsensitive)) << r.error.toStdString();
            // Fewer than 40 of the 400 bytes arrive before the rate bound ends it.
            EXPECT_LT(r.bytes, 40);
            EXPECT_FALSE(fs::exists(target));
        }
    }
    // The failed trickle left no file, so only the steady one remains.
    EXPECT_EQ(entries(root), std::vector<std::string>{"steady.jpg"});
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreRequested)
{
    plat::HttpClient client;
    // Each request must still finish with an error rather than hang. The last URL has an empty
    // host.
    for (const char* url : {"file:///etc/passwd", "data:image/png;base64,AAAA", "ftp://127.0.0.1/x.jpg", "gopher://x/", "http:///nohost"}) {
        const plat::HttpResult r = fetch(client.get(QUrl(QString::fromLatin1(url))));
        EXPECT_FALSE(r.ok) << url;
        EXPECT_FALSE(r.error.isEmpty()) << url;
    }
}

TEST_F(HttpClientTest, ASymlinkAtTheTargetIsReplacedNeverWrittenThrough)
{
    FakeHttpServer server;
    server.route("/x.jpg", FakeHttpServer::file("new bytes", "image/jpeg"));
    const fs::path outside = root / "outside";
    fs::create_directory(outside);
    testsupport::writeFile(outside / "secret", "keep me");
    const fs::path folder = root / "web";
    fs::create_directory(folder);
    // The target name is a symlink to a file outside the download folder.
    fs::create_symlink(outside / "secret", folder / "x.jpg");

    plat::HttpClient client;
    const plat::HttpResult r = fetch(client.getToFile(qurl(server.url("/x.jpg")), QString::fromStdString((folder / "x.jpg").string())));
    EXPECT_TRUE(r.saved) << r.error.toStdString();
    // The link itself is replaced by a regular file. The file it pointed at keeps its bytes.
    EXPECT_FALSE(fs::is_symlink(folder / "x.jpg"));
    EXPECT_EQ(testsupport::readFile(folder / "x.jpg"), "new bytes");
    EXPECT_EQ(testsupport::readFile(outside / "secret"), "keep me");
}

TEST_F(HttpClientTest, AbortEndsATransferAtOnceAsCancelled)
{
    FakeHttpServer server;
    server.route("/stall", FakeHttpServer::body(FakeHttpServer::Body::Stall, bytes(100'000)));
    plat::HttpClient client;
    auto* t = client.getToFile(qurl(server.url("/stall")), QString::fromStdString((root / "s.jpg").string()));
    // Waiting until the server has seen the request makes the abort hit a transfer already in
    // flight.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/stall") == 1; }, 10000));
    t->abort();
    // The shorter 5-second bound checks that abort ends the transfer promptly.
    const plat::HttpResult r = fetch(t, 5000);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.error, QStringLiteral("Cancelled"));
    // Nothing is left in the folder: no partial s.jpg and no temporary file.
    EXPECT_TRUE(entries(root).empty());
}

// The roots are exactly those SSL_CERT_FILE names (SSL_CERT_DIR empty): our test CA's server is
// trusted; one signed by another CA, or naming another host, fails the handshake; https to http
// is refused.
TEST_F(HttpClientTest, TlsIsValidatedAgainstTheRootsTheEnvironmentNames)
{
    const auto good = testsupport::TestCertificates::make(root, "good", "127.0.0.1");
    const auto other = testsupport::TestCertificates::make(root, "other", "127.0.0.1");
    // Same loopback address, but the certificate names another host.
    const auto wrongHost = testsupport::TestCertificates::make(root, "host", "pivora.invalid");
    // An empty folder, so SSL_CERT_DIR adds no roots beyond roots.pem.
    fs::create_directory(root / "certdir");
    // The wrong-host certificate's CA is trusted too: only its name is wrong.
    testsupport::writeFile(root / "roots.pem", testsupport::readFile(good.caFile) + testsupport::readFile(wrongHost.caFile));
    // Both variables are set before any server or client is created in this test.
    testsupport::ScopedEnv file("SSL_CERT_FILE", (root / "roots.pem").string());
    testsupport::ScopedEnv dir("SSL_CERT_DIR", (root / "certdir").string());

    FakeHttpServer trusted(FakeHttpServer::Tls{good.certFile, good.keyFile});
    FakeHttpServer untrusted(FakeHttpServer::Tls{other.certFile, other.keyFile});
    FakeHttpServer misnamed(FakeHttpServer::Tls{wrongHost.certFile, wrongHost.keyFile});
    FakeHttpServer plain;
    for (auto* s : {&trusted, &untrusted, &misnamed})
        s->route("/x.jpg", FakeHttpServer::file("tls bytes", "image/jpeg"));
    plain.route("/x.jpg", FakeHttpServer::file("plain bytes", "image/jpeg"));
    // A redirect from https down to plain http.
    trusted.route("/down", FakeHttpServer::redirect(plain.url("/x.jpg")));

    plat::HttpClient client;
    const plat::HttpResult ok = fetch(client.get(qurl(trusted.url("/x.jpg"))));
    EXPECT_TRUE(ok.ok) << ok.error.toStdString();
    EXPECT_EQ(ok.body, QByteArray("tls bytes"));
    for (auto* s : {&untrusted, &misnamed}) {
        const plat::HttpResult bad = fetch(client.getToFile(qurl(s->url("/x.jpg")), QString::fromStdString((root / "bad.jpg").string())));
        EXPECT_FALSE(bad.ok);
        EXPECT_FALSE(bad.error.isEmpty());
        EXPECT_FALSE(fs::exists(root / "bad.jpg"));
        // The handshake fails before any request is sent, so the server counts none.
        EXPECT_EQ(s->requestCount("/x.jpg"), 0);
    }
    const plat::HttpResult down = fetch(client.get(qurl(trusted.url("/down"))));
    EXPECT_FALSE(down.ok);
    // The downgrade is refused before the plain server is contacted.
    EXPECT_EQ(plain.requestCount("/x.jpg"), 0);
}
