// The NNTP client and the news transfer thread against a real news server: a private INN on
// 127.0.0.1 shared by every case of this program (started once, stopped by process id).
#include "newsgroups/NewsgroupsHost.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "tests/support/FakeNewsgroupsHost.h"
#include "tests/support/NewsWindow.h"
#include "platform/messages/MessageTarget.h"
#include "platform/registry/Registry.h"
#include "tests/support/Sandbox.h"
#include "usenet/NewsGroupLists.h"
#include "platform/net/NntpClient.h"
#include "tests/support/InnServer.h"
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using testsupport::InnServer;

namespace {

// The group seeded with six articles, "picture 1 of 6" to "picture 6 of 6", so the list, article
// and AUTHINFO tests all expect a count of 6 and numbers 1 to 6.
const char* const kGroup = "alt.binaries.pivora.test";
// Created with no articles; the list test uses it to check the server's order, and the window test
// ticks it into the upload list.
const char* const kEmpty = "alt.binaries.pivora.empty";
// Holds the seven articles posted below: a complete three-part set, a four-part set without its
// part 3, and one single; only the download test reads it.
const char* const kSets = "alt.binaries.pivora.sets";

using Report = testsupport::NewsReport;

// A news window built with NT_WORK; the tests read what the threads sent it through reports,
// texts(code) and codes().
struct Window : testsupport::NewsWindow {
    Window()
        : NewsWindow({NT_WORK})
    {
    }
};

// User and password stay at their defaults; the AUTHINFO test sets them on the returned copy.
plat::NntpAccount account(int port, bool tls = false, std::string host = "127.0.0.1")
{
    plat::NntpAccount a;
    a.host = std::move(host);
    a.port = port;
    a.tls = tls;
    return a;
}

// Runs a job to its end; the factory may change the account the thread made (TLS for a test port).
void runJob(Window& w, int mode, const QString& host, int port, const QString& user, const QString& password,
            std::function<void(plat::NntpAccount&)> adjust = {})
{
    // The lambda copies the account it is given, so adjust changes only that copy. Each read gives
    // up after 5000 ms, well inside the 30000 ms wait below.
    TNNTPThread::ClientFactory factory = [adjust](const plat::NntpAccount& a) -> std::unique_ptr<plat::INntpClient> {
        plat::NntpAccount b = a;
        if (adjust)
            adjust(b);
        plat::NntpLimits l;
        l.readTimeoutMs = 5000;
        return std::make_unique<plat::NntpClient>(b, l);
    };
    // Mode 1 sets the first flag and mode 2 the later one; the tests pass 1 for a list job and 2
    // for a download job, and any other value sets neither.
    auto job = StartThread<TNNTPThread>(nullptr, w.target.handle(), host, port, 1, mode == 1, QStringList{kGroup},
                                        QString(), mode == 2, user, password, QString(), QString(), false, 0,
                                        plat::StringList(true), factory);
    // An ASSERT in a void helper returns only from runJob, so a caller goes on to its own checks
    // after a timeout.
    ASSERT_TRUE(plat::waitServingSends([&] { return job->Finished(); }, 30000));
}

// Points OpenSSL's trust store at one CA file (and an empty folder) for the life of the object.
class TrustOnly {
public:
    // The overwrite flag 1 replaces any value already set; the empty folder as SSL_CERT_DIR keeps
    // certificates from a hashed directory out of the check.
    TrustOnly(const std::filesystem::path& caFile, const std::filesystem::path& emptyDir)
    {
        ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        ::setenv("SSL_CERT_DIR", emptyDir.c_str(), 1);
    }
    // Unsets rather than restores, so a value set before the object was built is gone afterwards.
    ~TrustOnly()
    {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
    }
};

} // namespace

class NewsServer : public ::testing::Test {
protected:
    // Runs once for all cases. Any failure while starting or posting is kept in reason and the
    // server is dropped, so SetUp skips every case with that text.
    static void SetUpTestSuite()
    {
        reason = InnServer::unavailableReason();
        if (!reason.empty())
            return;
        server = std::make_unique<InnServer>();
        try {
            server->start({kGroup, kEmpty, kSets});
            std::vector<InnServer::Article> articles;
            // The body lines that begin with dots must survive NNTP dot-stuffing both ways; the
            // article test reads them back unchanged.
            for (int i = 1; i <= 6; ++i) {
                InnServer::Article a;
                a.group = kGroup;
                a.subject = "picture " + std::to_string(i) + " of 6";
                a.body = {"line one of " + std::to_string(i), ".leading dot", "..two dots", "last"};
                articles.push_back(a);
            }
            // The returned ids follow posting order, so ids[4] is the id of "picture 5 of 6".
            ids = server->post(articles);
            // Two sets posted out of order, the second without its part 3, and a single.
            const std::vector<std::string> subjects = {
                "holiday.rar yEnc (03/03)", "pics [4-4]", "holiday.rar yEnc (01/03)", "readme.txt",
                "pics [2-4]", "holiday.rar yEnc (02/03)", "pics [1-4]"};
            std::vector<InnServer::Article> sets;
            for (const auto& subject : subjects) {
                InnServer::Article a;
                a.group = kSets;
                a.subject = subject;
                a.body = {"body of " + subject};
                sets.push_back(a);
            }
            const auto posted = server->post(sets);
            // This pairs each subject with the id at the same index, which relies on post
            // returning ids in the order of the articles given.
            for (size_t i = 0; i < subjects.size(); ++i)
                setIds[subjects[i]] = posted[i];
        } catch (const std::exception& e) {
            reason = e.what();
            server.reset();
        }
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body, so the cases below use server without checking
        // it.
        if (!reason.empty())
            GTEST_SKIP() << "private news server unavailable: " << reason;
    }

    // Static, so one server, its port and its ids are shared by every case of the suite.
    static inline std::unique_ptr<InnServer> server;
    static inline std::string reason;
    static inline std::vector<std::string> ids;
    static inline std::map<std::string, std::string> setIds;   // subject -> message-id
};

TEST_F(NewsServer, ListJobSendsTheServersGroupsToTheWindowInOrder)
{
    Window w;
    runJob(w, 1, "127.0.0.1", server->port(), {}, {});
    ASSERT_FALSE(w.reports.empty());
    EXPECT_EQ(w.reports.front().code, NT_CONNECTION);
    EXPECT_EQ(w.reports.back().code, NT_LISTDONE);
    EXPECT_TRUE(w.texts(NT_SOCKETERROR).empty());
    // A report can carry several lines joined by '\n', so the batches are split before they are
    // searched.
    QStringList lines;   // the reports carry batches of lines
    for (const QString& batch : w.texts(NT_LISTLINE))
        lines += batch.split(QLatin1Char('\n'));
    // Matches the name followed by a space, so a group whose name merely begins with the same text
    // is not taken for it.
    auto find = [&](const QString& prefix) {
        return std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix + " "); });
    };
    const auto test = find(kGroup), empty = find(kEmpty);
    ASSERT_NE(test, lines.end());
    ASSERT_NE(empty, lines.end());
    // Comparing iterators checks that kGroup comes before kEmpty in the lines, the order in which
    // start created them.
    EXPECT_LT(test, empty);   // the server's order: the active file's
    // A line reads "name high low ...", so mid(1, 2) gives high then low, zero-padded: six
    // articles numbered 1 to 6 give "0000000006" and "0000000001".
    EXPECT_EQ(test->split(' ').mid(1, 2), (QStringList{"0000000006", "0000000001"}));   // high, low
}

TEST_F(NewsServer, ArticlesByNumberAndByIdAnd423And430)
{
    plat::NntpClient client(account(server->port()));
    client.connect();
    const auto info = client.group(kGroup);
    EXPECT_EQ(info.count, 6);
    std::vector<std::string> subjects;
    // The ASSERT inside the callback only leaves the callback; the size check below catches a line
    // that failed to parse.
    client.xover(info.low, info.high, [&](std::string_view l) {
        plat::NntpOverview ov;
        ASSERT_TRUE(plat::parseOverviewLine(l, ov));
        subjects.emplace_back(ov.subject);
    });
    ASSERT_EQ(subjects.size(), 6u);
    EXPECT_EQ(subjects.front(), "picture 1 of 6");

    plat::NntpMessage byNumber, byId;
    // With low at 1, low + 2 is article 3, "picture 3 of 6".
    ASSERT_TRUE(client.article(info.low + 2, byNumber));
    EXPECT_EQ(byNumber.header("Subject"), "picture 3 of 6");
    EXPECT_EQ(byNumber.body, (std::vector<std::string>{"line one of 3", ".leading dot", "..two dots", "last"}));
    ASSERT_TRUE(client.article(ids[4], byId));
    EXPECT_EQ(byId.header("Message-ID"), ids[4]);

    plat::NntpMessage kept = byId;
    EXPECT_FALSE(client.article(info.high + 1000, kept));   // 423
    EXPECT_FALSE(client.article(std::string("<no.such.article@pivora.test>"), kept));   // 430
    EXPECT_EQ(kept.headers, byId.headers);   // left as it was
    // An unknown group comes back as reply 411, which the client throws as a protocol error with
    // that code.
    EXPECT_THROW(client.group("no.such.group"), plat::NntpProtocolError);   // 411
    client.disconnect();
}

TEST_F(NewsServer, AuthinfoOnDemandWorksWithTheRightPasswordAndIsRefusedWithAWrongOne)
{
    auto reader = server->startReader("tester", "s3cret-word");
    struct Case {
        const char* password;
        bool works;
    };
    // The same two cases go through the bare client first and then through the list job on the
    // reader's port.
    for (const Case& k : {Case{"s3cret-word", true}, Case{"wrong", false}}) {
        SCOPED_TRACE(k.password);
        auto a = account(reader.port);
        a.user = "tester";
        a.password = k.password;
        plat::NntpClient client(a);
        client.connect();
        if (k.works) {
            EXPECT_EQ(client.group(kGroup).count, 6);
        } else {
            try {
                client.group(kGroup);
                ADD_FAILURE() << "no error";
            } catch (const plat::NntpProtocolError& e) {
                // 481 is the server's answer to a rejected user and password.
                EXPECT_EQ(e.code(), 481);
            }
        }
        client.disconnect();

        Window w;   // the list job: refused authentication still ends with NT_LISTDONE
        runJob(w, 1, "127.0.0.1", reader.port, "tester", k.password);
        EXPECT_EQ(w.reports.back().code, NT_LISTDONE);
        EXPECT_EQ(!w.texts(NT_LISTLINE).empty(), k.works);
    }
    server->stopReader(reader);
}

TEST_F(NewsServer, ReconnectsAfterTheServerDropsTheConnection)
{
    auto reader = server->startReader({}, {}, {}, {}, 1);   // drops a connection idle for 1 s
    plat::NntpClient client(account(reader.port));
    client.connect();
    EXPECT_EQ(client.group(kGroup).count, 6);
    // 2.5 s is more than twice the reader's 1 s idle limit, so the server has dropped the
    // connection by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    bool failed = false;
    // At most two GROUP calls, stopping once the client says it is no longer connected; at least
    // one of them must throw.
    for (int i = 0; i < 2 && client.connected(); ++i) {
        try {
            client.group(kGroup);
        } catch (const std::exception&) {
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(client.connected());
    // The client must be able to connect again on the same object after the drop it detected.
    client.connect();
    EXPECT_EQ(client.group(kGroup).count, 6);
    client.disconnect();
    server->stopReader(reader);
}

TEST_F(NewsServer, NntpsIsCheckedAgainstTheTrustStoreAndTheHostName)
{
    const auto folder = server->root() / "etc";
    const auto good = testsupport::TestCertificates::make(folder, "good", "127.0.0.1");
    const auto other = testsupport::TestCertificates::make(folder, "other", "127.0.0.1");
    const auto emptyDir = server->root() / "tmp";
    auto reader = server->startReader({}, {}, good.certFile, good.keyFile);

    {   // trusted: the list job works over TLS
        TrustOnly trust(good.caFile, emptyDir);
        plat::NntpClient client(account(reader.port, true));
        client.connect();
        EXPECT_EQ(client.group(kGroup).count, 6);
        client.disconnect();
        Window w;
        // The thread builds the account without TLS; adjust turns it on for this reader.
        runJob(w, 1, "127.0.0.1", reader.port, {}, {}, [](plat::NntpAccount& a) { a.tls = true; });
        EXPECT_FALSE(w.texts(NT_LISTLINE).empty());
    }
    struct Case {
        const char* name;
        std::filesystem::path ca;
        const char* host;
    };
    // The wrong-host case trusts the right CA but connects as "localhost" while the certificate
    // names 127.0.0.1.
    for (const Case& k : {Case{"untrusted CA", other.caFile, "127.0.0.1"}, Case{"wrong host", good.caFile, "localhost"}}) {
        SCOPED_TRACE(k.name);
        TrustOnly trust(k.ca, emptyDir);
        plat::NntpClient client(account(reader.port, true, k.host));
        try {
            client.connect();
            ADD_FAILURE() << "connected";
        } catch (const plat::NntpSocketError& e) {
            // The error text must mention the certificate, so a plain refused connection does not
            // pass as a failed check.
            EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
        }
        Window list, download;   // never a fall-back to plain text: the jobs fail
        runJob(list, 1, k.host, reader.port, {}, {}, [](plat::NntpAccount& a) { a.tls = true; });
        // The list job reports the failure once as a socket error and sends no groups.
        EXPECT_EQ(list.texts(NT_SOCKETERROR).size(), 1u);
        EXPECT_TRUE(list.texts(NT_LISTLINE).empty());
        runJob(download, 2, k.host, reader.port, {}, {}, [](plat::NntpAccount& a) { a.tls = true; });
        // The download job reports it as one failed connection and still ends with
        // NT_DOWNLOADDONE.
        EXPECT_EQ(download.texts(NT_CONNECTFAILED).size(), 1u);
        EXPECT_EQ(download.reports.back().code, NT_DOWNLOADDONE);
    }
    server->stopReader(reader);
}

// The newsgroup window's road: shown without a saved list, it fetches the server's groups; ticks
// go into the lists, a saved download list comes back for the server, and the chooser loads the
// server's saved group list again.
TEST_F(NewsServer, NewsgroupWindowGetsTicksSavesAndReloadsTheServersGroups)
{
    testsupport::Sandbox box;
    {
        plat::Registry reg;
        // Writes the sandbox's install folder as Path under the program's key before the window is
        // built.
        ASSERT_TRUE(reg.openKey("\\Software\\Pivora", true));
        reg.writeString("Path", box.installDir());
    }
    testsupport::FakeNewsgroupsHost host;
    host.folder = box.installDir();
    host.port = server->port();
    TfrmNewsgroups window;
    window.SetHost(&host);
    window.show();   // no saved list: the showing fetches one
    // A thread here shows that showing the window started a list job.
    ASSERT_NE(window.Thread(), nullptr);
    ASSERT_TRUE(plat::waitServingSends([&] { return window.Thread()->Finished(); }, 30000));
    // The thread finishing is not enough: the window's own handling of the list must be done
    // before FAllGroups is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ListReady(); }, 10000));
    EXPECT_TRUE(window.FAllGroups.contains(kGroup));
    EXPECT_TRUE(window.FAllGroups.contains(kEmpty));
    // The saved list is named after the server's host, for example "127.0.0.1.ngx", in the
    // window's list folder.
    const QString ngx = window.ListFolder() + "127.0.0.1.ngx";
    QStringList saved;
    ASSERT_TRUE(ReadNameFile(ngx, saved));
    EXPECT_EQ(saved, window.FAllGroups);

    // The row index is the group's place in FAllGroups, which relies on the rows being in the same
    // order.
    const int row = int(window.FAllGroups.indexOf(kGroup));
    window.Rows()->setData(window.Rows()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(window.lbDownload->count(), 1);
    EXPECT_EQ(window.lbDownload->item(0)->text(), kGroup);
    // With the direction at index 1, the next tick goes to the upload list instead of the download
    // list.
    window.cbxNewsDirection->setCurrentIndex(1);
    const int empty = int(window.FAllGroups.indexOf(kEmpty));
    window.Rows()->setData(window.Rows()->index(empty, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(window.lbUpload->count(), 1);
    EXPECT_EQ(window.lbUpload->item(0)->text(), kEmpty);

    // Replaces the save dialog; the kind is used as the extension of "lists/mine".
    window.AskSavePath = [&](const QString& kind) { return box.path("lists/mine." + kind); };
    window.btnSaveDownloadClick();
    window.btnSaveUploadClick();
    window.lbDownload->clear();
    window.lbUpload->clear();
    // After the lists are cleared, both loads find the saved lists again through FServer alone.
    window.FServer = "127.0.0.1";
    window.LoadDownloadLists();
    window.LoadUploadLists();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ListReady(); }, 10000));
    ASSERT_EQ(window.lbDownload->count(), 1);
    EXPECT_EQ(window.lbDownload->item(0)->text(), kGroup);
    ASSERT_EQ(window.lbUpload->count(), 1);
    EXPECT_EQ(window.lbUpload->item(0)->text(), kEmpty);
    EXPECT_TRUE(window.Rows()->Checked(row));   // marked from the list

    TfrmNewsGroupList chooser;
    chooser.SetNewsgroups(&window);
    chooser.FillList();
    // Exactly one saved group list exists: the one the showing of the window wrote.
    ASSERT_EQ(chooser.ListBox1->count(), 1);
    EXPECT_EQ(chooser.ListBox1->item(0)->text(), "127.0.0.1.ngx");
    window.FAllGroups.clear();
    // FAllGroups was emptied first, so after the reload it can match saved only by reading the
    // file again.
    chooser.Button2Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ListReady(); }, 10000));
    EXPECT_EQ(window.FAllGroups, saved);
    EXPECT_EQ(window.FServer, "127.0.0.1");
    // Both change flags are cleared before hide, after the clears and reloads above changed the
    // lists.
    window.FDownloadChanged = window.FUploadChanged = false;
    window.hide();
}

namespace {

// A download job that keeps the singles it is handed instead of fetching them.
class SinglesJob : public TNNTPThread {
public:
    // Passes kSets as the only group, the download flag set, and the given parts folder and
    // download type.
    SinglesJob(Window& w, int port, int downloadType, const QString& parts)
        : TNNTPThread(nullptr, w.target.handle(), "127.0.0.1", port, 1, false, {kSets}, {}, true, {}, {}, {}, parts,
                      false, downloadType)
    {
    }
    QStringList singles;

protected:
    // Records each article's message id in the order FArticles holds them, with nothing fetched.
    void DownloadSingles() override
    {
        for (const auto& a : FArticles)
            singles << a.MsgId;
    }
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST_F(NewsServer, DownloadFindsTheCompleteSetAndLeavesTheRestAsSingles)
{
    const std::filesystem::path parts = server->root() / "tmp" / "parts";
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        // Cleared before each type so a Multi.text left by type 0 cannot affect the type 2 check.
        std::filesystem::remove_all(parts);
        Window w;
        SinglesJob job(w, server->port(), type, QString::fromStdString(parts.string()));
        job.Start();
        ASSERT_TRUE(plat::waitServingSends([&] { return job.Finished(); }, 30000));
        // Finished only shows that the job's work is done; TerminateAndWait ends the thread before
        // job and w leave scope.
        job.TerminateAndWait();
        EXPECT_EQ(w.texts(NT_STATUS).front(), "7 articles in group");

        QStringList singles;
        // The four "pics" parts are singles because their set lacks part 3, and "readme.txt" has
        // no part marker.
        for (const char* s : {"pics [4-4]", "readme.txt", "pics [2-4]", "pics [1-4]"})
            singles << QString::fromStdString(setIds.at(s));
        // Sorted with the message-id comparison, the order job.singles is expected to hold them
        // in.
        std::sort(singles.begin(), singles.end(), [](const QString& a, const QString& b) {
            return news::CompareMessageIds(a, b) < 0;
        });
        EXPECT_EQ(job.singles, singles);
        if (type == 2) {
            EXPECT_FALSE(std::filesystem::exists(parts / "Multi.text"));
            continue;
        }
        // Both files are CRLF text between BEGIN and END, with the holiday parts in part order 01
        // to 03 although they were posted 03, 01, 02.
        std::string multi = "BEGIN\r\n", subjects = "BEGIN\r\n";
        for (const char* s : {"holiday.rar yEnc (01/03)", "holiday.rar yEnc (02/03)", "holiday.rar yEnc (03/03)"}) {
            multi += setIds.at(s) + "\r\n";
            subjects += std::string(s) + "\r\n";
        }
        EXPECT_EQ(fileText(parts / "Multi.text"), multi + "END\r\n");
        EXPECT_EQ(fileText(parts / "Multiparts.text"), subjects + "END\r\n");
    }
}
