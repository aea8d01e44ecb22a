// The post job against a scripted server: how files are cut into articles and marked, what the
// window is told in which order, refusals and failed connections, stopping, hostile header values and
// the work files in the parts folder.
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/UUCodec.h"

#include "tests/support/FakeNntpServer.h"
#include "tests/support/NewsWindow.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::FakeNntpServer;
using Conn = FakeNntpServer::Conn;
namespace fs = std::filesystem;

namespace {

using Window = testsupport::NewsWindow;

// The UU text of n bytes has n / 45 full lines plus five: "begin", the last (short) line, a blank,
// "`" and "end".
constexpr int bytesForLines(int lines) { return (lines - 5) * 45; }

struct Article {
    std::vector<std::string> headers;
    std::vector<std::string> body;
    std::string header(const std::string& name) const
    {
        for (const auto& h : headers)
            if (h.rfind(name + ": ", 0) == 0)
                return h.substr(name.size() + 2);
        return {};
    }
};

// Answers each POST with 340 and each article with what reply() gives for its subject (240 when
// not set); QUIT ends the connection.
struct PostServer {
    std::function<std::string(const std::string& subject)> reply;
    std::function<bool(int connection)> refuse;   // answer this connection with 502
    std::atomic<int> served{0};
    FakeNntpServer server{[this](Conn& c) {
        if (refuse && refuse(++served)) {
            c.line("502 go away");
            return;
        }
        FakeNntpServer::greet(c);
        for (;;) {
            const std::string l = c.readLine();
            if (c.closed() || l == "QUIT")
                return;
            if (l != "POST")
                continue;
            c.line("340 send article");
            std::string subject, line;
            while (!c.closed() && (line = c.readLine()) != ".")
                if (line.rfind("Subject: ", 0) == 0)
                    subject = line.substr(9);
            c.line(reply ? reply(subject) : "240 article received");
        }
    }, 8};

    // The articles as the client sent them, un-stuffed.
    std::vector<Article> articles() const
    {
        std::vector<Article> out;
        const auto lines = server.received();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "POST")
                continue;
            Article a;
            for (++i; i < lines.size() && !lines[i].empty(); ++i)
                a.headers.push_back(lines[i]);
            for (++i; i < lines.size() && lines[i] != "."; ++i)
                a.body.push_back(lines[i].rfind('.', 0) == 0 ? lines[i].substr(1) : lines[i]);
            out.push_back(std::move(a));
        }
        return out;
    }
};

class PostJobTest : public testsupport::TempFolderTest {
protected:
    QString file(const std::string& name, int size)
    {
        std::string data(static_cast<std::size_t>(size), '\0');
        for (int i = 0; i < size; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + i / 251);
        return QString::fromStdString(write(name, data).string());
    }
    // Runs one post job over the queue to its end.
    void post(Window& w, int port, const QList<TPostEntry>& queue, const QString& from = {},
              const QStringList& groups = {"alt.binaries.test"}, int waitMs = 60000)
    {
        const auto factory = [](const plat::NntpAccount& a) {
            plat::NntpLimits l;
            l.readTimeoutMs = 3000;
            l.connectTimeoutMs = 1000;
            return std::make_unique<plat::NntpClient>(a, l);
        };
        ThreadOwner<TNNTPThread> job(new TNNTPThread(&queue, w.target.handle(), "127.0.0.1", port, 1, false, groups, from,
                                                     false, {}, {}, {}, QString::fromStdString(parts().string()), false,
                                                     0, plat::StringList(true), factory));
        job->Start();
        ASSERT_TRUE(plat::waitServingSends([&] { return job->Finished(); }, waitMs));
    }
    fs::path parts() const { return root / "parts"; }
    // The reports without the transfer's byte counts and connection notices.
    static std::vector<int> codes(const Window& w)
    {
        std::vector<int> out;
        for (int c : w.codes())
            if (c != NT_WORK && c != NT_CONNECTION)
                out.push_back(c);
        return out;
    }
    static std::string decode(const std::vector<Article>& articles)
    {
        UUDecoder decoder(UUCode::UU, true);
        std::string bytes;
        for (const Article& a : articles)
            for (const std::string& l : a.body)
                decoder.feed(l + "\r\n", bytes);
        decoder.finish(bytes);
        EXPECT_TRUE(decoder.ended());
        return bytes;
    }
};

} // namespace

// Part counts and markers, the progress texts in their order, entries passed over, the empty queue.
TEST_F(PostJobTest, FilesAreCutIntoPartsOf5000LinesAndMarked)
{
    constexpr int kPart[] = {NT_TRANSFERBEGIN, NT_FILESENT, NT_TRANSFEREND, NT_UPLOADSTATUS};
    const auto partCodes = [&](int parts) {
        std::vector<int> c{NT_UPLOADSTATUS};
        for (int k = 0; k < parts; ++k)
            c.insert(c.end(), std::begin(kPart), std::end(kPart));
        return c;
    };
    struct Case {
        const char* name;
        int bytes;
        int state;
        std::vector<std::string> subjects;
        std::vector<std::size_t> bodyLines;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"exactly 5000 lines: one part", bytesForLines(5000), 2, {"pre - f.bin (01/01)"}, {5000}, partCodes(1)},
        {"12001 lines: three parts", bytesForLines(12001), 2,
         {"pre - f.bin (01/03)", "pre - f.bin (02/03)", "pre - f.bin (03/03)"}, {5000, 5000, 2001}, partCodes(3)},
        {"5001 lines: no empty last part", bytesForLines(5001), 2, {"pre - f.bin (01/02)", "pre - f.bin (02/02)"},
         {5000, 1}, partCodes(2)},
        {"empty file", 0, 2, {"pre - f.bin (01/01)"}, {5}, partCodes(1)},
        {"being posted", 100, 0, {}, {}, {NT_ALREADYPOSTED}},
        {"transmitted", 100, 1, {}, {}, {NT_ALREADYPOSTED}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PostServer s;
        Window w;
        const QString path = file("f.bin", k.bytes);
        post(w, s.server.port(), {{k.state, path, "pre - f.bin"}});
        std::vector<int> expected = k.codes;
        expected.push_back(NT_POSTDONE);
        EXPECT_EQ(codes(w), expected);
        const auto articles = s.articles();
        ASSERT_EQ(articles.size(), k.subjects.size());
        for (std::size_t i = 0; i < articles.size(); ++i) {
            EXPECT_EQ(articles[i].header("Subject"), k.subjects[i]);
            EXPECT_EQ(articles[i].body.size(), k.bodyLines[i]);
        }
        if (!articles.empty()) {
            EXPECT_EQ(articles[0].body[0], "begin 0664 f.bin");
            EXPECT_EQ(decode(articles), testsupport::readFile(path.toStdString()));
            std::vector<QString> status{path + ";1 of " + QString::number(articles.size())};
            for (std::size_t i = 1; i <= articles.size(); ++i)
                status.push_back(path + ";" + QString::number(i) + " of " + QString::number(articles.size()));
            EXPECT_EQ(w.texts(NT_UPLOADSTATUS), status);
            EXPECT_EQ(w.texts(NT_FILESENT), std::vector<QString>(articles.size(), path));
        }
        EXPECT_TRUE(fs::is_empty(parts()));   // every work file removed once read
    }
    PostServer s;
    Window w;
    post(w, s.server.port(), {});
    EXPECT_EQ(codes(w), std::vector<int>{NT_POSTDONE});
    EXPECT_EQ(s.server.connections(), 0);
}

// A refused article is reported with the server's text and the job goes on with the next part; a
// connection that fails before a part is reported, and the next part connects again.
TEST_F(PostJobTest, RefusalsAndFailedConnectionsLeaveTheRestToBePosted)
{
    const QString path = file("two.bin", bytesForLines(5001));
    {
        PostServer s;
        s.reply = [](const std::string& subject) {
            return subject.ends_with("(01/02)") ? "437 EMP rejected" : "240 article received";
        };
        Window w;
        post(w, s.server.port(), {{2, path, "s"}});
        ASSERT_EQ(w.texts(NT_POSTERROR).size(), 1u);
        EXPECT_TRUE(w.texts(NT_POSTERROR)[0].contains("437 EMP rejected")) << w.texts(NT_POSTERROR)[0].toStdString();
        EXPECT_EQ(w.texts(NT_UPLOADSTATUS), (std::vector<QString>{path + ";1 of 2", path + ";2 of 2"}));
        EXPECT_EQ(codes(w).back(), NT_POSTDONE);
    }
    {
        PostServer s;
        s.refuse = [](int connection) { return connection == 1; };
        Window w;
        post(w, s.server.port(), {{2, path, "s"}});
        EXPECT_EQ(codes(w), (std::vector<int>{NT_UPLOADSTATUS, NT_CONNECTFAILED, NT_TRANSFERBEGIN, NT_FILESENT,
                                              NT_TRANSFEREND, NT_UPLOADSTATUS, NT_POSTDONE}));
        ASSERT_EQ(s.articles().size(), 1u);
        EXPECT_EQ(s.articles()[0].header("Subject"), "s (02/02)");
    }
}

// A file that cannot be read ends the job with its reason; nothing after it is posted.
TEST_F(PostJobTest, AnUnreadableFileEndsTheJobWithItsReason)
{
    PostServer s;
    Window w;
    const QString missing = QString::fromStdString((root / "missing.bin").string());
    fs::create_directory(root / "folder");
    for (const QString& bad : {missing, QString::fromStdString((root / "folder").string())}) {
        w.reports.clear();
        post(w, s.server.port(), {{2, bad, "a"}, {2, file("b.bin", 10), "b"}});
        EXPECT_EQ(codes(w), (std::vector<int>{NT_POSTERROR, NT_POSTDONE}));
        EXPECT_TRUE(w.texts(NT_POSTERROR)[0].startsWith("Cannot post " + bad)) << w.texts(NT_POSTERROR)[0].toStdString();
    }
    EXPECT_TRUE(s.articles().empty());
}

// Stopping (Aborted) between parts posts nothing more and still reports the end.
TEST_F(PostJobTest, AbortedAfterAPartPostsNothingMore)
{
    PostServer s;
    Window w;
    const QString path = file("long.bin", bytesForLines(12001));
    const auto factory = [](const plat::NntpAccount& a) { return std::make_unique<plat::NntpClient>(a); };
    const QList<TPostEntry> queue{{2, path, "s"}, {2, file("next.bin", 10), "n"}};
    ThreadOwner<TNNTPThread> job(new TNNTPThread(&queue, w.target.handle(), "127.0.0.1", s.server.port(), 1, false,
                                                 {"alt.test"}, {}, false, {}, {}, {},
                                                 QString::fromStdString(parts().string()), false, 0,
                                                 plat::StringList(true), factory));
    w.onReport = [&](const testsupport::NewsReport& r) {
        if (r.code == NT_FILESENT)
            job->Aborted = true;
    };
    job->Start();
    ASSERT_TRUE(plat::waitServingSends([&] { return job->Finished(); }, 30000));
    EXPECT_EQ(s.articles().size(), 1u);
    EXPECT_EQ(codes(w).back(), NT_POSTDONE);
    EXPECT_TRUE(fs::is_empty(parts()));
}

// CR and LF in the sender, a subject or a group name stay inside their header line, and links left
// under the work files' names are replaced, never written through.
TEST_F(PostJobTest, HostileValuesAndPlantedLinksChangeNothingElse)
{
    PostServer s;
    Window w;
    fs::create_directories(parts());
    fs::create_symlink(root / "victim1", parts() / "Bin.uue");
    fs::create_symlink(root / "victim2", parts() / "x.bin.part.1.dat");
    const QString path = file("x.bin", 100);
    post(w, s.server.port(), {{2, path, "hi\r\nApproved: yes\nX-Evil: 1"}}, "Me <m@x>\r\nControl: cancel <a@b>",
         {"alt.one\r\nPath: forged", "alt.two"});
    const auto articles = s.articles();
    ASSERT_EQ(articles.size(), 1u);
    const Article& a = articles[0];
    for (const std::string& h : a.headers)
        for (const char* forged : {"Approved:", "X-Evil:", "Control:", "Path:"})
            EXPECT_NE(h.rfind(forged, 0), 0u) << h;
    EXPECT_EQ(a.header("Subject"), "hi  Approved: yes X-Evil: 1 (01/01)");
    EXPECT_EQ(a.header("From"), "Me <m@x>  Control: cancel <a@b>");
    EXPECT_EQ(a.header("Newsgroups"), "alt.one  Path: forged,alt.two");
    EXPECT_EQ(a.header("X-NewsPoster"), TNNTPThread::kNewsPoster.toStdString());
    EXPECT_EQ(decode({a}), testsupport::readFile(path.toStdString()));
    EXPECT_FALSE(fs::exists(root / "victim1"));
    EXPECT_FALSE(fs::exists(root / "victim2"));
    EXPECT_TRUE(fs::is_empty(parts()));
}

// A file past 2 GiB is posted with the memory of a part or so: a server that drops what it gets
// counts the articles, and the process's peak resident size stays far below the file's size.
// It moves some 8 GB through files and a socket, so it runs as a CTest test of its own, among the first
// to start and with a longer time-out (tests/CMakeLists.txt), not among the quick cases.
TEST_F(PostJobTest, DISABLED_AFileBeyond2GiBIsPostedWithBoundedMemory)
{
    constexpr int64_t kSize = (int64_t(1) << 31) + 4500;   // 100 UU lines past 2 GiB
    constexpr int64_t kLines = kSize / 45 + 5;
    constexpr int64_t kParts = (kLines + 4999) / 5000;
    std::atomic<int64_t> articles{0}, largest{0};
    FakeNntpServer server([&](Conn& c) {
        FakeNntpServer::greet(c);
        for (;;) {
            const std::string l = c.readLine(120000);
            if (c.closed() || l == "QUIT")
                return;
            if (l != "POST")
                continue;
            c.line("340 send article");
            const int64_t bytes = c.discardUntil("\r\n.\r\n", 120000);
            if (bytes < 0)
                return;
            ++articles;
            largest = std::max<int64_t>(largest, bytes);
            c.line("240 article received");
        }
    }, 1, 1200000);   // the file is encoded whole before the job connects
    // A sparse file: the disk holds nothing of it, the job reads every byte.
    const fs::path big = root / "big.bin";
    std::ofstream(big).close();
    fs::resize_file(big, static_cast<std::uintmax_t>(kSize));
    Window w({NT_WORK});
    post(w, server.port(), {{2, QString::fromStdString(big.string()), "big"}}, {}, {"alt.binaries.test"}, 1400000);
    EXPECT_TRUE(w.texts(NT_POSTERROR).empty()) << w.texts(NT_POSTERROR)[0].toStdString();
    EXPECT_EQ(articles, kParts);
    EXPECT_EQ(w.texts(NT_UPLOADSTATUS).back(), QString::fromStdString(big.string()) + QString(";%1 of %1").arg(kParts));
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    const int64_t peakBytes = int64_t(usage.ru_maxrss) * 1024;
    RecordProperty("peak_rss_mib", std::to_string(peakBytes >> 20));
    RecordProperty("largest_article_bytes", std::to_string(largest.load()));
    EXPECT_LT(peakBytes, int64_t(256) << 20);
    EXPECT_TRUE(fs::is_empty(parts()));
}
