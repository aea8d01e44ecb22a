// The news transfer thread: what reaches the window, in which order, for the list job and the
// connection failures of every job; cancelling; and a window that closes while the thread is
// blocked in one of its reports.
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"

#include "platform/messages/MessageTarget.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/NewsWindow.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using testsupport::FakeNntpServer;
using Conn = FakeNntpServer::Conn;

namespace {

using Report = testsupport::NewsReport;
using Window = testsupport::NewsWindow;   // every report recorded

// Clients get a 400 ms connect timeout and the chosen read timeout, so failing cases end within
// the tests' time limits. The factory receives the account the thread builds.
TNNTPThread::ClientFactory shortTimeouts(int readMs = 400)
{
    return [readMs](const plat::NntpAccount& a) {
        plat::NntpLimits l;
        l.readTimeoutMs = readMs;
        l.connectTimeoutMs = 400;
        return std::make_unique<plat::NntpClient>(a, l);
    };
}

// Mode 1 with AListGroups, 2 with ADownload, 0 with neither.
TNNTPThread* newJob(Window& w, int mode, int port, TNNTPThread::ClientFactory f = shortTimeouts(),
                    const QString& from = {})
{
    // mode picks which of the two flags is set. Host, group, user "u" and password "p" are the
    // same for every job built here.
    return new TNNTPThread(nullptr, w.target.handle(), QStringLiteral("127.0.0.1"), port, 1, mode == 1, {"alt.test"},
                           from, mode == 2, QStringLiteral("u"), QStringLiteral("p"), QString(), QString(), false, 0,
                           plat::StringList(true), std::move(f));
}

// Polls Finished for at most ms milliseconds while serving the thread's pending sends, so a thread
// waiting in a report can go on.
bool waitFinished(TPivoraThread& t, int ms = 10000)
{
    return plat::waitServingSends([&] { return t.Finished(); }, ms);
}

FakeNntpServer::Script listOf(int lines)
{
    // Greets, answers LIST with `lines` lines of the form "alt.groupN N 1 y" and the closing ".",
    // then expects QUIT. Any other first command ends the script.
    return [lines](Conn& c) {
        FakeNntpServer::greet(c);
        if (!c.expect("LIST"))
            return;
        std::string reply = "215 list follows\r\n";
        for (int i = 1; i <= lines; ++i)
            reply += "alt.group" + std::to_string(i) + " " + std::to_string(i) + " 1 y\r\n";
        c.send(reply + ".\r\n");
        c.expect("QUIT");
    };
}

int closedPort()
{
    // The server with an empty script is destroyed on return, so only its port number is kept, for
    // a port with nothing listening.
    FakeNntpServer probe([](Conn&) {}, 0);
    return probe.port();
}

} // namespace

// Lines come in batches of up to kListLinesPerReport, joined by '\n'.
TEST(NNTPThread, ListJobReportsEveryLineAndEveryHundredthCountInOrder)
{
    // Counts around the boundaries: none, one short of a hundred, exactly a hundred, a partial
    // batch and many batches.
    for (int lines : {0, 99, 100, 250, 2500}) {
        SCOPED_TRACE(lines);
        Window w;
        FakeNntpServer server(listOf(lines));
        ThreadOwner<TNNTPThread> job(newJob(w, 1, server.port()));
        job->Start();
        ASSERT_TRUE(waitFinished(*job));

        // A count report comes before a line's batch is sent whenever the line number is a
        // multiple of 100. A line report comes when a batch fills or at the last line. With 0
        // lines, only the connection, begin and done reports remain.
        std::vector<int> expected = {NT_CONNECTION, NT_TRANSFERBEGIN};
        for (int i = 1; i <= lines; ++i) {
            if (i % 100 == 0)
                expected.push_back(NT_LISTCOUNT);
            if (i % kListLinesPerReport == 0 || i == lines)
                expected.push_back(NT_LISTLINE);
        }
        expected.insert(expected.end(), {NT_CONNECTION, NT_LISTDONE});
        std::vector<int> got;
        for (int c : w.codes())
            if (c != NT_WORK)
                got.push_back(c);
        EXPECT_EQ(got, expected);
        const auto counts = w.of(NT_LISTCOUNT);
        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ(counts[i].number, static_cast<intptr_t>((i + 1) * 100));
        QStringList listLines;
        for (const auto& r : w.of(NT_LISTLINE))
            listLines += r.text.split(QLatin1Char('\n'));
        ASSERT_EQ(listLines.size(), lines);
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(listLines[i], QString("alt.group%1 %1 1 y").arg(i + 1));
        const auto conn = w.of(NT_CONNECTION);
        ASSERT_EQ(conn.size(), 2u);
        EXPECT_EQ(conn[0].text, "Connected to: 127.0.0.1");
        EXPECT_EQ(conn[1].text, "Not Connected 127.0.0.1");
        EXPECT_TRUE(job->IsStopped());
        // The last command the server recorded must be QUIT, waited for up to 3 s.
        EXPECT_TRUE(plat::waitServingSends([&] { return server.received().back() == "QUIT"; }, 3000));
    }
}

// Every way a job can fail to get going still ends in its closing messages, and the thread ends.
TEST(NNTPThread, FailuresEndEachJobWithItsClosingMessages)
{
    struct Case {
        const char* name;
        int mode;
        FakeNntpServer::Script script;   // null: nothing listens on the port
        std::vector<int> codes;          // NT_WORK left out
        const char* errorText;           // of NT_SOCKETERROR, when one is expected
    };
    // After one list line the server is silent for 3 s, well past the 400 ms read timeout, so the
    // job must report that line and then a timeout.
    const auto stallMidList = [](Conn& c) {
        FakeNntpServer::greet(c);
        c.expect("LIST");
        c.send("215 list\r\nalt.a 1 1 y\r\n");
        c.stall(3000);
    };
    // refused answers with 502 and then goes silent; unknownAnswer greets, answers LIST with an
    // unexpected 503, then waits for QUIT.
    const auto refused = [](Conn& c) { c.line("502 no"); c.stall(2000); };
    const auto unknownAnswer = [](Conn& c) { FakeNntpServer::greet(c); c.expect("LIST"); c.line("503 no list today"); c.expect("QUIT"); };
    const std::vector<int> downloadWithoutConnection = {
        NT_CONNECTFAILED, NT_SHOWBYTES, NT_STATUS, NT_STATUS, NT_PROGRESSMAX, NT_OVERALLMAX, NT_PROGRESSPOS,
        NT_SKIPARTICLEHIDE, NT_GROUP, NT_OVERALLMAX, NT_SKIPGROUPSHOW, NT_SKIPGROUPHIDE, NT_STATUS, NT_DOWNLOADDONE};
    const Case cases[] = {
        {"list: nothing listens", 1, nullptr, {NT_SOCKETERROR, NT_LISTDONE}, "Could not connect"},
        {"list: stall in mid-list", 1, stallMidList,
         {NT_CONNECTION, NT_TRANSFERBEGIN, NT_LISTLINE, NT_SOCKETERROR, NT_CONNECTION, NT_LISTDONE}, "timed out"},
        {"list: refused greeting", 1, refused, {NT_LISTDONE}, nullptr},
        {"list: unexpected reply", 1, unknownAnswer, {NT_CONNECTION, NT_CONNECTION, NT_LISTDONE}, nullptr},
        // A failed connection: the group still runs its phases on empty lists, then the job ends.
        {"download: nothing listens", 2, nullptr, downloadWithoutConnection, nullptr},
        {"download: refused greeting", 2, refused, {NT_STATUS, NT_DOWNLOADDONE}, nullptr},
        {"both flags run a download", 3, nullptr, downloadWithoutConnection, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Window w;
        std::unique_ptr<FakeNntpServer> server;
        // A closed port is taken first and replaced by the server's port when a script runs.
        int port = closedPort();
        if (k.script) {
            server = std::make_unique<FakeNntpServer>(k.script);
            port = server->port();
        }
        // Mode 3 sets both the list and the download flag; its expected reports equal the
        // download-only case.
        TNNTPThread* raw = k.mode == 3
            ? new TNNTPThread(nullptr, w.target.handle(), "127.0.0.1", port, 1, true, {"alt.test"}, {}, true, {}, {}, {}, {},
                              false, 0, plat::StringList(true), shortTimeouts())
            : newJob(w, k.mode, port);
        ThreadOwner<TNNTPThread> job(raw);
        job->Start();
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitFinished(*job));
        // Every failure must end within 3 s, which the 400 ms timeouts allow.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        std::vector<int> got;
        for (int c : w.codes())
            if (c != NT_WORK)
                got.push_back(c);
        EXPECT_EQ(got, k.codes);
        if (k.errorText) {
            ASSERT_EQ(w.of(NT_SOCKETERROR).size(), 1u);
            EXPECT_TRUE(w.of(NT_SOCKETERROR)[0].text.contains(k.errorText)) << w.of(NT_SOCKETERROR)[0].text.toStdString();
        }
        // Download jobs end with status "Download stopped" and Mode() 2. When no server ran at
        // all, Aborted must have been set.
        if (k.mode >= 2) {
            EXPECT_EQ(w.of(NT_STATUS).back().text, "Download stopped");
            EXPECT_EQ(job->Mode(), 2);
            EXPECT_TRUE(job->Aborted || k.script);
        }
    }
}

TEST(NNTPThread, AJobAbortedBeforeItsStepRunsSendsNothing)
{
    Window w;
    FakeNntpServer server(listOf(5));
    ThreadOwner<TNNTPThread> job(newJob(w, 1, server.port()));
    // Aborted set before Start: the thread ends without any report and without connecting.
    job->Aborted = true;
    job->Start();
    ASSERT_TRUE(waitFinished(*job));
    EXPECT_TRUE(w.reports.empty());
    EXPECT_EQ(server.connections(), 0);
}

TEST(NNTPThread, PostMessageCarriesTheDefaultSenderWhenNoneIsGiven)
{
    Window w;
    for (const QString& from : {QString(), QStringLiteral("Me <me@example.org>")}) {
        std::unique_ptr<TNNTPThread> job(newJob(w, 0, closedPort(), shortTimeouts(), from));
        // The post message is built by the constructor, so no Start is needed. An empty sender
        // gives kDefaultSender, and X-NewsPoster and Newsgroups are filled in too.
        EXPECT_EQ(QString::fromStdString(job->Message().header("From")), from.isEmpty() ? TNNTPThread::kDefaultSender : from);
        EXPECT_EQ(job->Message().header("X-NewsPoster"), TNNTPThread::kNewsPoster.toStdString());
        EXPECT_EQ(job->Message().header("Newsgroups"), "alt.test");
    }
}

namespace {
// Exposes the client's work event and records what the job does with its client.
class FakeClient : public plat::INntpClient {
public:
    // Each operation does nothing or fails; only disconnect is recorded, so a test can see whether
    // the job cut off its client.
    void connect() override {}
    bool connected() const override { return !disconnected; }
    void disconnect() noexcept override { disconnected = true; }
    void abort() noexcept override {}
    int command(const std::string&, std::initializer_list<int>) override { return 0; }
    const std::string& lastReply() const override { return reply; }
    bool readDataLine(std::string_view&) override { return false; }
    plat::NntpGroupInfo group(const std::string&) override { return {}; }
    void xover(int64_t, int64_t, const std::function<void(std::string_view)>&) override {}
    bool article(int64_t, plat::NntpMessage&) override { return false; }
    bool article(const std::string&, plat::NntpMessage&) override { return false; }
    void post(const plat::NntpMessage&) override {}
    void beginWork() override {}
    void endWork() override {}
    bool disconnected = false;
    std::string reply;
};

class WorkProbe : public TNNTPThread {
public:
    // The factory stores a raw pointer to the client it creates in the caller's variable, and
    // ownership passes with the returned unique_ptr. The test reads client without Start, so the
    // factory runs during construction.
    WorkProbe(Window& w, FakeClient*& client)
        : TNNTPThread(nullptr, w.target.handle(), "h", 119, 1, false, {}, {}, true, {}, {}, {}, {}, false, 0,
                      plat::StringList(true), [&client](const plat::NntpAccount&) {
                          auto c = std::make_unique<FakeClient>();
                          client = c.get();
                          return c;
                      })
    {
    }
    void work(int64_t n) { NNTPWork(n); }
    void fetchingHeaders(bool on) { FFetchingHeaders = on; }
    // The job stops at once if it is started.
    void DoWork() override { Stop(); }
};
} // namespace

TEST(NNTPThread, WorkEventsGiveBytesOnlyForMultiplesOfAHundredWhileHeadersAreFetched)
{
    Window w;
    FakeClient* client = nullptr;
    WorkProbe job(w, client);
    job.fetchingHeaders(false);
    job.work(100);
    job.fetchingHeaders(true);
    // With headers being fetched, 99 and 250 give no bytes report while 100, 300 and 1234500 do;
    // the 100 before, with the flag off, gives none. The text is grouped by thousands with commas.
    for (int64_t n : {99, 100, 250, 300, 1234500})
        job.work(n);
    const auto bytes = w.of(NT_BYTES);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0].text, "100");
    EXPECT_EQ(bytes[1].text, "300");
    EXPECT_EQ(bytes[2].text, "1,234,500");
    EXPECT_FALSE(client->disconnected);
    job.Aborted = true;
    job.work(400);   // a transfer under way breaks off at its next work event
    EXPECT_TRUE(client->disconnected);
}

TEST(NNTPThread, StopWithAbortedWakesAThreadWaitingForTheServer)
{
    Window w;
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        c.stall(10000);   // never answers LIST
    });
    // A 15 s read timeout against a 10 s stall means only the abort can end the wait within the 2
    // s bound.
    ThreadOwner<TNNTPThread> job(newJob(w, 1, server.port(), shortTimeouts(15000)));
    job->Start();
    ASSERT_TRUE(plat::waitServingSends([&] { return server.received().size() >= 2; }, 5000));
    const auto t0 = std::chrono::steady_clock::now();
    job->Aborted = true;
    job->Stop();
    // Destroying the owner must end the thread. Staying under 2 s shows Stop with Aborted broke
    // the blocked read, and the thread still sends NT_LISTDONE.
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    ASSERT_FALSE(w.reports.empty());
    EXPECT_EQ(w.reports.back().code, NT_LISTDONE);
}

// The window closes while the thread waits in one of its reports: the close sets Aborted, stops the
// thread and waits for it; the wait answers the pending report, the thread sees Aborted, closes the
// connection, sends its last messages and ends; only then are the thread and the window freed.
TEST(NNTPThread, WindowClosingWhileTheThreadIsBlockedInAReport)
{
    // 500 lines give the thread several batches to report, so it is still mid-list when it first
    // blocks.
    FakeNntpServer server(listOf(500));
    auto w = std::make_unique<Window>();
    bool closing = false;
    std::vector<int> afterClose;
    // Before closing, reports are not answered by this handler; afterwards each is recorded.
    w->onReport = [&](const Report& r) {
        if (closing)
            afterClose.push_back(r.code);   // a closing window answers at once
    };
    ThreadOwner<TNNTPThread> job(newJob(*w, 1, server.port()));
    job->Start();
    // The UI thread is busy elsewhere: the thread blocks in a report no one has answered yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polling without serving sends leaves the thread's first report unanswered; exactly one must
    // then be pending.
    while (plat::pendingSendCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(plat::pendingSendCount(), 1u);
    EXPECT_FALSE(job->Finished());

    closing = true;
    job->Aborted = true;
    job->Stop();
    job->TerminateAndWait();   // serves the pending report and whatever follows it
    EXPECT_TRUE(job->Finished());
    ASSERT_FALSE(afterClose.empty());
    EXPECT_EQ(afterClose.back(), NT_LISTDONE);
    // Fewer than 500 list lines shows the job broke off early instead of finishing the list.
    EXPECT_LT(w->of(NT_LISTLINE).size(), 500u);
    job.reset();
    w.reset();
    // Once the job and window are freed, no send may be left pending.
    EXPECT_EQ(plat::pendingSendCount(), 0u);
}

TEST(NNTPThread, AnAccountOnPort563IsReachedOverTls)
{
    Window w;
    for (int port : {119, 563}) {
        // tls starts opposite to the expected value, so the check shows that the factory ran in
        // the constructor and set it from the account: true for port 563, false for 119.
        bool tls = !(port == 563);
        TNNTPThread job(nullptr, w.target.handle(), "h", port, 1, true, {}, {}, false, {}, {}, {}, {}, false, 0,
                        plat::StringList(true), [&tls](const plat::NntpAccount& a) {
                            tls = a.tls;
                            return std::make_unique<plat::NntpClient>(a);
                        });
        EXPECT_EQ(tls, port == 563);
    }
}
