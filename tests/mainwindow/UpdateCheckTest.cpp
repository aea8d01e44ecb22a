// The update check and download against a loopback server: what the user is told for each answer,
// the progress window, Cancel, and that only a checked archive is installed.
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/UpdateCheck.h"
#include "mainwindow/UpdateForms.h"
#include "platform/archive/SignedManifest.h"
#include "platform/registry/Registry.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/InnServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using testsupport::FakeHttpServer;
using testsupport::waitUntil;

namespace {

// Exact message texts the dialog recorder must match, so any change of wording in the program has
// to be copied here.
const QString kProblem = QStringLiteral("There has been a problem contacting the update server");
const QString kRemember = QStringLiteral("Remember to click on the blue link in the main menu to download the latest version");
const QString kLatest = QStringLiteral("Congratulations you already have the latest version!.");
const QString kRefused = QStringLiteral("The downloaded update could not be verified and has been deleted. Nothing was installed.");
const QString kComplete = QStringLiteral("Download complete. Pivora will now quit and install the new version.\nSee you soon!");
const QString kNewUpdater = QStringLiteral("Extracted a newer version of the updater...Press OK");

// Makes a fixed byte pattern of the given size; the same size always gives the same bytes, because
// the generator below is seeded with a constant.
QByteArray noise(int size)
{
    QByteArray b(size, '\0');
    QRandomGenerator random(7);
    for (int i = 0; i < size; ++i)
        b[i] = char(random.generate());
    return b;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // The assertion only ends this helper, not the calling test, so a caller that must stop on
    // failure has to check for itself.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Each test gets a fresh main window, please-wait form and progress form, a new signing key, and a
// registry entry that points the update host at the loopback server.
class UpdateCheckTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        // Cleared before the main window is made, so the window starts from its first-load path.
        SettingsLoaded = false;
        install = sandbox.installDir();
        main = std::make_unique<TfrmMain>();
        wait = std::make_unique<TfrmPleaseWait>();
        progress = std::make_unique<TfrmDownloadProgress>();
        key = plat::generateSigningKey();
        // The public half is written into the installation folder as hex; archives signed below
        // with key.privateKey must verify against it, and the bad-signature case uses a freshly
        // generated key that must not.
        writeFile(install + "update.pub", plat::keyToHex(key.publicKey) + "\n");
        // Every test starts against the member server; tests that need another host override this
        // afterwards.
        useServer(server);
    }
    void TearDown() override
    {
        // The forms are destroyed in the reverse order of creation in SetUp.
        progress.reset();
        wait.reset();
        main.reset();
    }
    // The host is stored as an address and port only; the program adds the scheme and the
    // /downloads paths seen in the routes.
    void useServer(const FakeHttpServer& s) { useHost(QStringLiteral("127.0.0.1:%1").arg(s.port())); }
    void useHost(const QString& host)
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Links", true));
        // The update code reads the host from this registry value, so the value has to be written
        // before any click on the check.
        reg.writeString("UpdateHost", host);
    }
    TUpdateCheck* updates() const { return main->UpdateCheck(); }
    QLabel* link() const { return main->findChild<QLabel*>("lblLatestVersion"); }
    QLabel* image() const { return main->findChild<QLabel*>("ImageVersion"); }
    void check()
    {
        updates()->btnCheckForUpdateClick();
        // Waits up to 20 s for the request to finish; the assertion ends only this helper.
        ASSERT_TRUE(waitUntil([&] { return !updates()->Busy(); }, 20000));
    }
    // Serves the given text as the announced version file.
    void offer(const std::string& version) { server.route("/downloads/version2.txt", FakeHttpServer::file(version, "text/plain")); }
    // The server offers 2.5.0.0 in a signed archive whose updater writes a marker when started.
    void publish(const QByteArray& zip, const QString& version = "2.5.0.0")
    {
        offer("2.5.0.0");
        server.route("/downloads/Pivora.zip", FakeHttpServer::file(zip.toStdString(), "application/zip"));
        // The manifest binds the archive bytes to the name "Pivora" and to the version, and is
        // signed with the test's private key.
        server.route("/downloads/Pivora.zip.sig",
                     FakeHttpServer::file(plat::signArchive(zip, "Pivora", version, key.privateKey).toText().toStdString(), "text/plain"));
    }
    QByteArray updateArchive() const
    {
        // The updater is a shell script that writes its working folder and its argument count to
        // "<its own path>.ran", which is how the tests see where and how it was started.
        return testsupport::makeZip({
            {"update", "#!/bin/sh\npwd > \"$0.ran\"\necho \"$#\" >> \"$0.ran\"\n", 0100755},
            {"pivora", "new program", 0100755},
            {"data.bin", noise(3 << 20)},   // read in many parts, so the progress moves
        });
    }
    // The check finds the newer version; then a click on the link, answered Yes, downloads it.
    void download()
    {
        // The check must first find the newer version so that the link becomes clickable.
        check();
        ASSERT_TRUE(link()->isVisible() || !link()->isHidden());
        boxes.clear();
        // The queued Yes answers the question shown on the click; the recorder is cleared first so
        // that texts() starts with that question.
        boxes.answer(plat::ModalResult::Yes);
        updates()->lblLatestVersionClick();
        ASSERT_TRUE(waitUntil([&] { return !updates()->Busy(); }, 20000));
    }

    // Used as a path prefix ("update.pub" is appended directly), so it ends with a separator.
    QString install;
    FakeHttpServer server;
    testsupport::DialogRecorder boxes;
    plat::SigningKey key;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmPleaseWait> wait;
    std::unique_ptr<TfrmDownloadProgress> progress;
};

} // namespace

TEST_F(UpdateCheckTest, EachAnswerOfTheServerTellsTheUserWhatItMeans)
{
    // Each row gives the body and status of the version file, the message texts expected, whether
    // link and image are shown, and the link caption that results.
    const struct {
        const char* body;
        int status;
        QStringList boxes;
        bool linkShown;
        const char* caption;
    } cases[] = {
        {"2.5.0.0", 200, {kRemember}, true, "Version: 2.5.0.0 available"},
        {"  2.5.0.0 \r\n", 200, {kRemember}, true, "Version: 2.5.0.0 available"},
        {"0.1.65541.0", 200, {kRemember}, true, "Version: 0.1.65541.0 available"},   // 0.1.5.0
        {"0.1.0.0", 200, {kLatest}, false, "Version: 0.1.0.0 available"},
        {"0.0.65536.0", 200, {kLatest}, false, "Version: 0.0.65536.0 available"},
        {"2.5", 200, {"'' is not a valid integer value."}, false, "Version: 2.5 available"},
        {"abc", 200, {kProblem}, false, "Version: abc available"},
        {"-1", 200, {}, false, "-1"},
        {"2.5.0.0", 404, {kProblem}, false, "Version:  Version: 2.x Available available"},   // not a version file
    };
    // A 404 builds its caption around the old link text, so every pass resets that text and hides
    // link and image; the result then comes only from this check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        link()->setText(" Version: 2.x Available");
        link()->hide();
        image()->hide();
        boxes.clear();
        FakeHttpServer::Route r = FakeHttpServer::file(c.body, "text/plain");
        // Every row after the loop also goes through the same route, so the last recorded request
        // is the version file.
        r.status = c.status;
        server.route("/downloads/version2.txt", r);
        check();
        // The "-1" row expects no message at all, and its caption is the raw body.
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(link()->text().toStdString(), c.caption);
        EXPECT_EQ(!link()->isHidden(), c.linkShown);
        EXPECT_EQ(!image()->isHidden(), c.linkShown);
        EXPECT_FALSE(wait->isVisible());
    }
    // Checks that the request path and the User-Agent header are those the program is expected to
    // send.
    const auto got = server.requests().back();
    EXPECT_EQ(got.target, "/downloads/version2.txt");
    EXPECT_EQ(got.header("User-Agent"), "Pivora Http Agent");

    // No server at all.
    useHost("127.0.0.1:1");
    // Port 1 on loopback has no listener here, so the connection fails and only the problem
    // message may appear.
    boxes.clear();
    check();
    EXPECT_EQ(boxes.texts(), QStringList{kProblem});
}

TEST_F(UpdateCheckTest, SizesInTheUsersLocale)
{
    // 1048576 bytes is exactly 1 MiB and 1572864 is 1.5 MiB, always shown with two decimals.
    EXPECT_EQ(TUpdateCheck::Megabytes(1048576), "1.00");
    EXPECT_EQ(TUpdateCheck::Megabytes(1572864), "1.50");
    // Under a German locale the decimal separator becomes a comma.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(TUpdateCheck::Megabytes(1048576), "1,00");
    // The default locale is global, so it is reset for the tests that follow.
    QLocale::setDefault(QLocale::c());
}

TEST_F(UpdateCheckTest, AVerifiedDownloadWritesAndStartsTheUpdaterAndAChunkedOneCompletesWithoutSize)
{
    // The first pass serves the archive with a Content-Length, the second in chunks of 100 bytes
    // without one.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        // Marker and updater from the previous pass are removed, so this pass's checks see only
        // its own files.
        QFile::remove(install + "update");
        QFile::remove(install + "update.ran");
        // A known caption is set so the chunked pass can show that no size was ever written.
        progress->lbSize->setText("0.0 MB / 0.0 MB");
        const QByteArray zip = updateArchive();
        publish(zip);
        if (chunked) {
            FakeHttpServer::Route r = FakeHttpServer::file(zip.toStdString(), "application/zip");
            r.mode = FakeHttpServer::Body::Chunked;
            r.chunkBytes = 100;
            server.route("/downloads/Pivora.zip", r);
        }
        download();
        // Three boxes are expected: the question, the completion notice and the new-updater
        // notice.
        ASSERT_EQ(boxes.count(), 3) << boxes.texts().join(" | ").toStdString();
        // The question box is identified by its caption, not by its text.
        EXPECT_EQ(boxes.shown()[0].caption, "  Pivora Version ");
        EXPECT_EQ(boxes.texts().mid(1), QStringList({kComplete, kNewUpdater}));
        EXPECT_FALSE(progress->isVisible());
        // Without a Content-Length no size and no progress is shown. (With one, Qt reports progress
        // at most every 150 ms, so a loopback body may arrive within its first report: not checked.)
        if (chunked) {
            EXPECT_EQ(progress->lbSize->text(), "0.0 MB / 0.0 MB");
            EXPECT_EQ(progress->ProgressBar1->value(), 0);
        }
        // The updater is written with its executable mode kept from the archive entry.
        EXPECT_TRUE(QFileInfo(install + "update").isExecutable());
        // Started from the installation folder, without arguments.
        ASSERT_TRUE(waitUntil([&] { return QFile(install + "update.ran").size() > 0; }, 10000));
        QFile ran(install + "update.ran");
        ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
        // Both sides are cleaned because the folder may end with a separator while pwd prints
        // none.
        EXPECT_EQ(QDir::cleanPath(QString::fromUtf8(ran.readLine()).trimmed()), QDir::cleanPath(install));
        // The script wrote "$#", so "0" means it was started without arguments.
        EXPECT_EQ(ran.readLine().trimmed(), "0");
        // The archive and its manifest stay for the updater; the main program is not written here.
        EXPECT_TRUE(QFile::exists(install + "Pivora.zip") && QFile::exists(install + "Pivora.zip.sig"));
        // Only the updater is extracted; the new program file from the archive stays inside the
        // zip.
        EXPECT_FALSE(QFile::exists(install + "pivora"));
        EXPECT_FALSE(QFile::exists(install + "Pivora.zip.part"));
    }
}

TEST_F(UpdateCheckTest, ARefusedFailedOrCancelledDownloadInstallsNothingNotEvenAnOlderArchive)
{
    // One archive serves every case; each case changes only what the server answers.
    const QByteArray zip = updateArchive();
    struct Case {
        const char* what;
        std::function<void()> serve;
        QStringList boxes;   // after the question
        bool cancel = false;
    };
    const Case cases[] = {
        {"a bad signature", [&] {
             // The archive is right, but its manifest is signed with a key other than the one in
             // update.pub.
             publish(zip);
             server.route("/downloads/Pivora.zip.sig", FakeHttpServer::file(
                 plat::signArchive(zip, "Pivora", "2.5.0.0", plat::generateSigningKey().privateKey).toText().toStdString(), "text/plain"));
         }, {kRefused}},
        {"an older version", [&] { publish(zip, "0.0.9.0"); }, {kRefused}},
        {"another version than announced", [&] { publish(zip, "2.6.0.0"); }, {kRefused}},
        {"an unsafe entry", [&] { publish(testsupport::makeZip({{"update", "u", 0100755}, {"../x", "evil"}})); }, {kRefused}},
        {"no manifest", [&] { publish(zip); server.route("/downloads/Pivora.zip.sig", FakeHttpServer::status(404)); }, {kRefused}},
        {"the archive missing", [&] { publish(zip); server.route("/downloads/Pivora.zip", FakeHttpServer::status(404, "<html>gone</html>")); }, {}},
        {"cancelled during the body", [&] {
             publish(zip);
             // A 4 MiB body in stall mode keeps the download open long enough for Cancel to be
             // clicked during it.
             FakeHttpServer::Route r = FakeHttpServer::file(std::string(4 << 20, 'z'), "application/zip");
             r.mode = FakeHttpServer::Body::Stall;
             server.route("/downloads/Pivora.zip", r);
         }, {}, true},
    };
    // An archive of an earlier, valid download lies in the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Before each case a validly signed older archive and its manifest are placed in the
        // folder; the case passes only if a failed download deletes them too and never falls back
        // to them.
        const QByteArray old = testsupport::makeZip({{"update", "#!/bin/sh\ntouch \"$0.ran\"\n", 0100755}});
        writeFile(install + "Pivora.zip", old);
        writeFile(install + "Pivora.zip.sig", plat::signArchive(old, "Pivora", "2.5.0.0", key.privateKey).toText());
        c.serve();
        check();
        boxes.clear();
        boxes.answer(plat::ModalResult::Yes);
        // The count before the click lets the cancel case wait for the new download request, not
        // for an earlier one.
        const int asked = server.requestCount("/downloads/Pivora.zip");
        updates()->lblLatestVersionClick();
        if (c.cancel) {
            // Cancel is clicked only once the download request has reached the server, so the
            // cancel lands during the body.
            ASSERT_TRUE(waitUntil([&] { return server.requestCount("/downloads/Pivora.zip") > asked; }, 10000));
            EXPECT_TRUE(progress->isVisible());
            // The click must hide the progress window at once, before the request has ended.
            progress->Button1->click();
            EXPECT_FALSE(progress->isVisible());
        }
        ASSERT_TRUE(waitUntil([&] { return !updates()->Busy(); }, 20000));
        // The first text is the question, so only what follows it is compared; a missing archive
        // or a cancel gives no further message.
        EXPECT_EQ(boxes.texts().mid(1), c.boxes);
        // Neither the new files nor the older archive may remain, and no updater may have been
        // extracted.
        EXPECT_FALSE(QFile::exists(install + "Pivora.zip"));
        EXPECT_FALSE(QFile::exists(install + "Pivora.zip.sig"));
        EXPECT_FALSE(QFile::exists(install + "Pivora.zip.part"));
        EXPECT_FALSE(QFile::exists(install + "update"));
        EXPECT_FALSE(progress->isVisible());
    }
    // Nothing was started.
    EXPECT_FALSE(QFile::exists(install + "update.ran"));
}

TEST_F(UpdateCheckTest, ARedirectToTrustedHttpsIsFollowedAndAnyOtherEndsInTheProblemMessage)
{
    const std::filesystem::path certs = (sandbox.root() + "/certs").toStdString();
    std::filesystem::create_directories(certs);
    const auto good = testsupport::TestCertificates::make(certs, "good", "127.0.0.1");
    const auto other = testsupport::TestCertificates::make(certs, "other", "127.0.0.1");
    ::setenv("SSL_CERT_FILE", good.caFile.c_str(), 1);
    // An empty certificate folder keeps other roots out, so "other" cannot be trusted through
    // them.
    std::filesystem::create_directories(certs / "none");
    ::setenv("SSL_CERT_DIR", (certs / "none").c_str(), 1);
    // The window is rebuilt after the variables are set.
    main.reset();
    main = std::make_unique<TfrmMain>();   // its client takes the trusted roots when it is made
    // Both TLS servers answer the same version file; only the issuer of their certificates
    // differs.
    FakeHttpServer trusted(FakeHttpServer::Tls{good.certFile, good.keyFile});
    FakeHttpServer untrusted(FakeHttpServer::Tls{other.certFile, other.keyFile});
    trusted.route("/downloads/version2.txt", FakeHttpServer::file("2.5.0.0", "text/plain"));
    untrusted.route("/downloads/version2.txt", FakeHttpServer::file("2.5.0.0", "text/plain"));
    // A plain HTTP server that the trusted one redirects to under /back.
    FakeHttpServer plain;
    plain.route("/v", FakeHttpServer::file("2.5.0.0", "text/plain"));
    trusted.route("/back", FakeHttpServer::redirect(plain.url("/v")));
    const struct {
        std::string to;
        QStringList boxes;
    } cases[] = {
        {trusted.url("/downloads/version2.txt"), {kRemember}},
        {untrusted.url("/downloads/version2.txt"), {kProblem}},
        {trusted.url("/back"), {kProblem}},   // https to http is refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        link()->setText(" Version: 2.x Available");
        boxes.clear();
        // The loopback HTTP server answers the version request with a redirect to each case's
        // target.
        server.route("/downloads/version2.txt", FakeHttpServer::redirect(c.to));
        check();
        EXPECT_EQ(boxes.texts(), c.boxes);
    }
    // No request reached the plain server, so the redirect from https to http was refused before
    // it was followed.
    EXPECT_EQ(plain.requestCount("/v"), 0);
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

TEST_F(UpdateCheckTest, TheItemAndTheLinkDoNothingWhileARequestRuns)
{
    // A stalled body keeps the version request running for the rest of the test.
    FakeHttpServer::Route r = FakeHttpServer::file(std::string(1000, '2'), "text/plain");
    r.mode = FakeHttpServer::Body::Stall;
    server.route("/downloads/version2.txt", r);
    updates()->btnCheckForUpdateClick();
    // The first click starts the request and shows the wait form.
    EXPECT_TRUE(updates()->Busy());
    EXPECT_TRUE(wait->isVisible());
    // While Busy, a second check and a click on the link start nothing and show no message.
    updates()->btnCheckForUpdateClick();
    updates()->lblLatestVersionClick();
    EXPECT_EQ(boxes.count(), 0);
    // Waits until the first request has reached the server, then proves that it is the only one.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/downloads/version2.txt") >= 1; }, 10000));
    EXPECT_EQ(server.requestCount("/downloads/version2.txt"), 1);
}
