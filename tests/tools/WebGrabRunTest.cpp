// One grabber run against loopback servers of our own (http and https): exactly the expected files,
// byte for byte; hostile answers save nothing, write nothing outside the folder and leave no
// partial file; the progress window and its texts; the event loop served all along.
#include "tools/WebGrabRun.h"

#include "tools/HTTPImagesHost.h"
#include "tools/WebImagesProgress.h"

#include "tests/support/FakeHttpServer.h"
#include "tests/support/InnServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using testsupport::FakeHttpServer;

namespace {

class FakeWebGrabHost final : public IHTTPImagesHost {
public:
    QString folder;
    std::set<QString> known{".JPG", ".GIF", ".PNG", ".MP3"};
    QStringList added;
    QString WebImagesFolder() const override { return folder; }
    bool IsKnownExtension(const QString& Ext) const override { return known.count(Ext.toUpper()) > 0; }
    void AddSavedPicture(const QString& Path) override { added << Path; }
    void ShowWebOptions() override {}
    void ShowHelpTopic(const QString&) override {}
    QIcon ItemIcon(const QString&) const override { return {}; }
    QString ProgramVersion() const override { return QStringLiteral("1.2.3.4"); }
};

std::string bytes(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 101 + (i >> 7)) & 0xff);
    return s;
}

std::map<std::string, std::string> folderContents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
        files[e.path().filename().string()] = fs::is_symlink(e.path()) ? "<link>" : testsupport::readFile(e.path());
    return files;
}

class WebGrabRunTest : public testsupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        host.folder = QString::fromStdString((root / "web").string());
        certs = testsupport::TestCertificates::make(root, "web", "127.0.0.1");
        fs::create_directory(root / "certdir");
        file.emplace("SSL_CERT_FILE", certs.caFile.string());
        dir.emplace("SSL_CERT_DIR", (root / "certdir").string());
    }
    // Runs to the end (bounded); the longest time the event loop went unserved meanwhile.
    qint64 run(TWebGrabRun& r, const std::string& url)
    {
        QElapsedTimer since;
        since.start();
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, since.restart());
        });
        tick.start(10);
        EXPECT_TRUE(r.Start(QUrl(QString::fromStdString(url))));
        EXPECT_FALSE(r.Start(QUrl(QString::fromStdString(url))));   // one run at a time
        EXPECT_TRUE(testsupport::waitUntil([&] { return !r.Running(); }, 60000));
        return longest;
    }

    FakeWebGrabHost host;
    testsupport::TestCertificates certs;
    std::optional<testsupport::ScopedEnv> file, dir;
};

TEST_F(WebGrabRunTest, APageSavesExactlyItsViewableLinksByteForByte)
{
    FakeHttpServer web;
    FakeHttpServer secure(FakeHttpServer::Tls{certs.certFile, certs.keyFile});
    std::map<std::string, std::string> expected;
    auto picture = [&](FakeHttpServer& s, const std::string& path, const std::string& name, std::size_t size) {
        const std::string b = bytes(size, unsigned(expected.size() + 1));
        s.route(path, FakeHttpServer::file(b, "image/jpeg"));
        expected[name] = b;
    };
    picture(web, "/a/img/rel.jpg", "rel.jpg", 5000);
    picture(web, "/root.gif", "root.gif", 700);
    picture(web, "/up.png", "up.png", 900);
    picture(web, "/abs/abs.jpg", "abs.jpg", 1200);
    picture(secure, "/s/secure.jpg", "secure.jpg", 3000);
    picture(web, "/a/Case.jpg", "Case.jpg", 800);          // and "case.JPG": fetched once
    picture(web, "/a/song.mp3", "song.mp3", 4000);
    picture(web, "/pr/proto.jpg", "proto.jpg", 600);
    picture(web, "/a/single.gif", "single.gif", 500);
    picture(web, "/a/upper.jpg", "upper.jpg", 500);
    picture(web, "/a/lines.png", "lines.png", 500);
    picture(web, "/a/big.jpg", "big.jpg", 3'000'000);
    picture(web, "/a/..%2F..%2Fevil.jpg", "evil.jpg", 400);
    web.route("/a/style.css", FakeHttpServer::file("body{}", "text/css"));
    web.route("/a/html.jpg", FakeHttpServer::page("<html>not a picture</html>"));
    expected["html.jpg"] = "<html>not a picture</html>";
    web.route("/a/missing.jpg", FakeHttpServer::status(404, "<html>gone</html>"));
    web.route("/a/empty.jpg", FakeHttpServer::file("", "image/jpeg"));
    web.route("/a/moved.jpg", FakeHttpServer::redirect("/abs/abs.jpg"));
    expected["moved.jpg"] = expected["abs.jpg"];

    const std::string port = std::to_string(web.port());
    const std::string page =
        "<html><body>\n"
        "<img src=\"img/rel.jpg\"> <img src=\"/root.gif\"> <img src=\"../up.png\">\n"
        "<img src=\"http://127.0.0.1:" + port + "/abs/abs.jpg\"> <img src=\"" + secure.url("/s/secure.jpg") + "\">\n"
        "<img src=\"Case.jpg\"> <img src=\"case.JPG\"> <embed src=\"song.mp3\"> <script src=\"style.css\"></script>\n"
        "<img src=\"//127.0.0.1:" + port + "/pr/proto.jpg\"> <img src='single.gif'> <IMG SRC=\"upper.jpg\">\n"
        "<img src=\n\"lines.png\"> <img src=\"big.jpg\"> <img src=\"..%2F..%2Fevil.jpg\"> <img src=\"html.jpg\">\n"
        "<img src=\"missing.jpg\"> <img src=\"empty.jpg\"> <img src=\"moved.jpg\"> <img src=\"file:///etc/passwd.jpg\">\n"
        "<img src=\"data:image/png;base64,AAAA\"> <img src=\"img/\"> <img src=\"\">\n"
        "</body></html>\n";
    web.route("/a/page.html", FakeHttpServer::page(page));

    TfrmWebImagesProgress progress;
    TWebGrabRun r(host);
    r.SetProgress(&progress);
    bool shownDuringRun = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { shownDuringRun = shownDuringRun || progress.isVisible(); });
    watch.start(5);
    const qint64 longest = run(r, web.url("/a/page.html"));

    EXPECT_EQ(folderContents(root / "web"), expected);
    EXPECT_EQ(host.added.size(), int(expected.size()));
    EXPECT_EQ(web.requestCount("/a/Case.jpg") + web.requestCount("/a/case.JPG"), 1);
    EXPECT_EQ(web.requestCount("/a/style.css"), 0);   // not a picture type: not fetched
    EXPECT_EQ(web.requests().front().header("User-Agent"), "Pivora/1.2.3.4");
    EXPECT_TRUE(shownDuringRun);
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(progress.ProgressBar1->value(), progress.ProgressBar1->maximum());
    EXPECT_EQ(progress.lblStatus->text(), QStringLiteral("Getting Images"));
    EXPECT_LT(longest, 2000);
}

TEST_F(WebGrabRunTest, APageThatNamesAPictureIsSavedUnparsed)
{
    FakeHttpServer web;
    web.route("/pics/photo.jpg", FakeHttpServer::file("<img src=\"other.jpg\">", "image/jpeg"));
    TfrmWebImagesProgress progress;
    TWebGrabRun r(host);
    r.SetProgress(&progress);
    run(r, web.url("/pics/photo.jpg"));
    EXPECT_EQ(folderContents(root / "web"), (std::map<std::string, std::string>{{"photo.jpg", "<img src=\"other.jpg\">"}}));
    EXPECT_EQ(web.requestCount("/pics/other.jpg"), 0);
}

// Untrusted or misnamed TLS on the page: nothing fetched beyond it, nothing saved, the error shown.
TEST_F(WebGrabRunTest, APageBehindBadTlsSavesNothing)
{
    const auto other = testsupport::TestCertificates::make(root, "other", "127.0.0.1");
    const auto misnamed = testsupport::TestCertificates::make(root, "named", "pivora.invalid");
    for (const auto* c : {&other, &misnamed}) {
        FakeHttpServer bad(FakeHttpServer::Tls{c->certFile, c->keyFile});
        bad.route("/p.html", FakeHttpServer::page("<img src=\"x.jpg\">"));
        bad.route("/x.jpg", FakeHttpServer::file("x", "image/jpeg"));
        TfrmWebImagesProgress progress;
        TWebGrabRun r(host);
        r.SetProgress(&progress);
        run(r, bad.url("/p.html"));
        EXPECT_EQ(progress.lblStatus->text(), QStringLiteral("Error received 127.0.0.1"));
        EXPECT_TRUE(r.PageFailure().startsWith(QStringLiteral("Error received 127.0.0.1: "))) << r.PageFailure().toStdString();
        EXPECT_FALSE(progress.isVisible());
        EXPECT_EQ(bad.requests().size(), 0u);
        EXPECT_TRUE(!fs::exists(root / "web") || fs::is_empty(root / "web"));
    }
}

// A page that is not read (closed port, an error status, a picture page without a body) says what
// failed and why; the next run that reads its page says nothing.
TEST_F(WebGrabRunTest, APageNotReadSaysWhatFailedAndWhy)
{
    std::string closed;
    {
        FakeHttpServer gone;
        closed = gone.url("/p.html");
    }
    FakeHttpServer web;
    web.route("/missing.html", FakeHttpServer::status(404, "<img src=\"x.jpg\">"));
    web.route("/missing.jpg", FakeHttpServer::status(404, "not here"));
    web.route("/empty.jpg", FakeHttpServer::file("", "image/jpeg"));
    web.route("/good.html", FakeHttpServer::page("<img src=\"x.jpg\">"));
    web.route("/x.jpg", FakeHttpServer::file("x", "image/jpeg"));
    const struct {
        std::string url;
        QString why;   // what follows "Error received 127.0.0.1: "; "*": any reason
    } cases[] = {
        {closed, "*"},
        {web.url("/missing.html"), "the server answered 404"},
        {web.url("/missing.jpg"), "the server answered 404"},
        {web.url("/empty.jpg"), "the body is empty"},
    };
    TWebGrabRun r(host);
    for (const auto& c : cases) {
        run(r, c.url);
        const QString prefix = QStringLiteral("Error received 127.0.0.1: ");
        EXPECT_TRUE(r.PageFailure().startsWith(prefix)) << c.url << ": " << r.PageFailure().toStdString();
        if (c.why == "*")
            EXPECT_GT(r.PageFailure().size(), prefix.size()) << c.url;
        else
            EXPECT_EQ(r.PageFailure().mid(prefix.size()), c.why) << c.url;
        EXPECT_TRUE(r.Saved().isEmpty()) << c.url;
    }
    EXPECT_EQ(web.requestCount("/x.jpg"), 0);
    run(r, web.url("/good.html"));
    EXPECT_EQ(r.PageFailure(), QString());
    EXPECT_EQ(r.Saved().size(), 1);
}

TEST_F(WebGrabRunTest, HostileLinksSaveNothingAndWriteNothingOutside)
{
    FakeHttpServer web;
    FakeHttpServer secure(FakeHttpServer::Tls{certs.certFile, certs.keyFile});
    web.route("/loop.jpg", FakeHttpServer::redirect("/loop.jpg"));
    web.route("/tofile.jpg", FakeHttpServer::redirect("file:///etc/hostname"));
    secure.route("/down.jpg", FakeHttpServer::redirect(web.url("/plain.jpg")));
    web.route("/plain.jpg", FakeHttpServer::file("downgraded", "image/jpeg"));
    web.route("/huge.jpg", FakeHttpServer::body(FakeHttpServer::Body::ShortLength, "abc", 2ll << 30));
    web.route("/endless.jpg", FakeHttpServer::body(FakeHttpServer::Body::EndlessChunked));
    web.route("/stall.jpg", FakeHttpServer::body(FakeHttpServer::Body::Stall, bytes(50'000, 3)));
    web.route("/link.jpg", FakeHttpServer::file("replaced", "image/jpeg"));
    web.route("/gone.jpg", FakeHttpServer::status(404, "<html>no</html>"));

    fs::create_directories(root / "web");
    fs::create_directories(root / "outside");
    testsupport::writeFile(root / "outside/target.jpg", "precious");
    fs::create_symlink(root / "outside/target.jpg", root / "web/link.jpg");
    fs::create_symlink(root / "outside/target.jpg", root / "web/gone.jpg");
    testsupport::writeFile(root / "web/stall.jpg", "old stall");

    web.route("/p.html", FakeHttpServer::page(
        "<img src=\"loop.jpg\"><img src=\"tofile.jpg\"><img src=\"" + secure.url("/down.jpg") + "\">"
        "<img src=\"huge.jpg\"><img src=\"endless.jpg\"><img src=\"stall.jpg\"><img src=\"link.jpg\"><img src=\"gone.jpg\">"));

    TfrmWebImagesProgress progress;
    TWebGrabRun r(host);
    r.SetProgress(&progress);
    r.FileCap = 8 << 20;
    r.TimeoutMs = 800;
    const qint64 longest = run(r, web.url("/p.html"));

    EXPECT_EQ(folderContents(root / "web"), (std::map<std::string, std::string>{
                                                 {"gone.jpg", "<link>"}, {"link.jpg", "replaced"}, {"stall.jpg", "old stall"}}));
    EXPECT_EQ(testsupport::readFile(root / "outside/target.jpg"), "precious");
    EXPECT_EQ(folderContents(root / "outside").size(), 1u);
    EXPECT_EQ(web.requestCount("/plain.jpg"), 0);
    EXPECT_EQ(host.added, QStringList{QString::fromStdString((root / "web/link.jpg").string())});
    EXPECT_LT(longest, 2000);
}

// The file label: folders give way to "..." from the front, then the name is cut.
TEST(WebImagesProgress, LongPathsLoseTheirLeadingFoldersFirst)
{
    const QFontMetrics m(QFont(QStringLiteral("DejaVu Sans"), 9));
    const QString path = QStringLiteral("/home/someone/Pictures/web/images/photo.jpg");
    EXPECT_EQ(MinimizePath(path, m, 10000), path);
    const QString cut = MinimizePath(path, m, m.horizontalAdvance(QStringLiteral(".../images/photo.jpg")) + 2);
    EXPECT_EQ(cut, QStringLiteral(".../images/photo.jpg"));
    const QString tight = MinimizePath(path, m, m.horizontalAdvance(QStringLiteral("...")) * 3);
    EXPECT_TRUE(tight.startsWith(QStringLiteral("..."))) << tight.toStdString();
    EXPECT_LE(m.horizontalAdvance(tight), m.horizontalAdvance(QStringLiteral("...")) * 3);
}

} // namespace
