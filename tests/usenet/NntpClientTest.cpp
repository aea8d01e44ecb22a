// The NNTP client against the scripted fault server: the wire details (dot-stuffing, LF or CR LF,
// 64-bit numbers, authentication on demand) and every hostile answer ending in a clear error within
// its time-out.
#include "platform/net/NntpClient.h"
#include "tests/support/FakeNntpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using plat::NntpClient;
using testsupport::FakeNntpServer;
using Conn = FakeNntpServer::Conn;

namespace {

// Builds an account for the fake server on loopback; the user and password default to empty, the
// form used further down for an account that must never log in.
plat::NntpAccount account(int port, std::string user = {}, std::string password = {})
{
    plat::NntpAccount a;
    a.host = "127.0.0.1";
    a.port = port;
    a.user = std::move(user);
    a.password = std::move(password);
    return a;
}

// Both time-outs are 400 ms, well under the 2000–3000 ms stalls of the scripted servers and the
// 3000 ms bound checked on each hostile case, so a pass shows the client gave up on its own.
plat::NntpLimits shortLimits()
{
    plat::NntpLimits l;
    l.readTimeoutMs = 400;
    l.connectTimeoutMs = 400;
    return l;
}

// Uses the steady clock, so wall-clock changes cannot shorten or lengthen a measured wait.
long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST(NntpClient, ReadsRepliesWithLfOrCrLfUnstuffsDotsAndKeeps64BitNumbers)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        if (c.expect("GROUP alt.big"))
            c.line("211 5 4294967296 4294967300 alt.big");
        if (c.expect("XOVER 4294967296-4294967300")) {
            // The status line ends in a bare LF while the next line ends in CR LF, so both
            // terminators must be accepted within one reply.
            c.send("224 overview follows\n");   // LF only
            c.send("4294967296\tsubj\tme@x\tdate\t<a@x>\t\t1234\t10\txref\r\n");
            // Un-stuffing removes one leading dot, giving ".4294967297\tdot subject" as checked
            // below; a lone "." would have ended the reply instead.
            c.send("..4294967297\tdot subject\n");   // stuffed: the line starts with "."
            c.send(".\r\n");
        }
        if (c.expect("ARTICLE <a@x>")) {
            c.line("220 0 <a@x> article");
            // In this body "..leading dot" becomes ".leading dot", "..." becomes "..", "plain"
            // ends in a bare LF, and ".\r\n" ends the article.
            c.send("Subject: s\r\nFrom: me\r\n\r\n..leading dot\r\n...\r\nplain\n.\r\n");
        }
        // Keeps the connection open after the script, so only the client's own reads and its
        // disconnect end the exchange.
        c.stall(2000);
    });
    NntpClient client(account(server.port()), shortLimits());
    client.connect();
    const auto info = client.group("alt.big");
    EXPECT_EQ(info.count, 5);
    EXPECT_EQ(info.low, 4294967296LL);
    EXPECT_EQ(info.high, 4294967300LL);

    std::vector<std::string> lines;
    client.xover(info.low, info.high, [&](std::string_view l) { lines.emplace_back(l); });
    ASSERT_EQ(lines.size(), 2u);
    plat::NntpOverview ov;
    ASSERT_TRUE(plat::parseOverviewLine(lines[0], ov));
    EXPECT_EQ(ov.number, 4294967296LL);
    EXPECT_EQ(ov.messageId, "<a@x>");
    EXPECT_EQ(ov.bytes, 1234);
    EXPECT_EQ(lines[1], ".4294967297\tdot subject");

    plat::NntpMessage msg;
    ASSERT_TRUE(client.article("<a@x>", msg));
    EXPECT_EQ(msg.header("subject"), "s");
    EXPECT_EQ(msg.body, (std::vector<std::string>{".leading dot", "..", "plain"}));
    client.disconnect();
}

TEST(NntpClient, PostStuffsLeadingDotsAndAuthenticatesOncePerCommand)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        if (!c.expect("POST"))
            return;
        // The first POST is answered with 480, so the client has to send AUTHINFO USER and PASS
        // and then send POST again before any article text.
        c.line("480 authentication required");
        if (c.expect("AUTHINFO USER tester"))
            c.line("381 password please");
        if (c.expect("AUTHINFO PASS secret"))
            c.line("281 ok");
        if (!c.expect("POST"))
            return;
        c.line("340 send it");
        std::string l;
        // Drains the article up to its lone "." terminator; the lines still reach received(),
        // which the checks below read.
        while (!c.closed() && (l = c.readLine()) != ".") {
        }
        c.line("240 article received");
        c.stall(2000);
    });
    NntpClient client(account(server.port(), "tester", "secret"), shortLimits());
    client.connect();
    plat::NntpMessage msg;
    msg.headers = {"Newsgroups: alt.test", "Subject: dots"};
    // The body "." and ".x" must go out stuffed as ".." and "..x"; the line "y" needs no dot
    // added.
    msg.body = {".", ".x", "y"};
    client.post(msg);
    client.disconnect();
    const auto got = server.received();
    const auto body = std::find(got.begin(), got.end(), "Subject: dots");
    ASSERT_NE(body, got.end());
    // body + 2 steps over the Subject line and the blank line that ends the headers, leaving the
    // three body lines and the terminator.
    EXPECT_EQ(std::vector<std::string>(body + 2, body + 6), (std::vector<std::string>{"..", "..x", "y", "."}));
}

// A line break inside a header or body line would let its text start a header or a command of its
// own: such a message is refused before POST is sent, and the connection stays usable.
TEST(NntpClient, PostRefusesLinesThatWouldSplit)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        // The server only greets, so any POST that did go out would get no answer within the 400
        // ms read time-out.
        c.stall(3000);
    });
    NntpClient client(account(server.port()), shortLimits());
    client.connect();
    struct Case {
        std::vector<std::string> headers, body;
    };
    // The cases are CR LF, bare LF, bare CR, an embedded NUL (the length 12 keeps it, where the
    // plain literal would stop at the NUL), an empty header line that would end the headers early,
    // and a body line carrying a terminator and a command.
    const Case cases[] = {
        {{"Subject: a\r\nNewsgroups: alt.spam"}, {"x"}},
        {{"Subject: a\nX-Injected: 1"}, {"x"}},
        {{"Subject: a\rb"}, {"x"}},
        {{std::string("Subject: a\0b", 12)}, {"x"}},
        {{"Subject: a", ""}, {"x"}},
        {{"Subject: a"}, {"line\r\n.\r\nQUIT"}},
    };
    for (const Case& k : cases) {
        plat::NntpMessage msg;
        msg.headers = k.headers;
        msg.body = k.body;
        EXPECT_THROW(client.post(msg), plat::NntpProtocolError) << k.headers[0];
    }
    // Each refusal comes before anything is written, so the connection stays up after all six
    // cases.
    EXPECT_TRUE(client.connected());
    client.disconnect();
    for (const std::string& line : server.received())
        EXPECT_NE(line, "POST");
}

// Each hostile answer ends the operation with the right kind of error, a text that says what went
// wrong, and within the client's time-outs.
TEST(NntpClient, HostileServersEndInClearErrors)
{
    struct Case {
        const char* name;
        FakeNntpServer::Script script;
        std::function<void(NntpClient&)> use;
        bool socketError;   // else a protocol error
        // A substring that must appear in the error's what() text.
        const char* text;
    };
    const auto connectOnly = [](NntpClient& c) { c.connect(); };
    const auto list = [](NntpClient& c) {
        c.connect();
        // Sends LIST expecting 215, then drains data lines until readDataLine reports the end.
        c.command("LIST", {215});
        std::string_view l;
        while (c.readDataLine(l)) {
        }
    };
    const auto article = [](NntpClient& c) {
        c.connect();
        plat::NntpMessage m;
        // Passes the article number as int64_t{1}, the number form, where the first test passed a
        // message id.
        c.article(int64_t{1}, m);
    };
    const Case cases[] = {
        {"refused greeting", [](Conn& c) { c.line("502 go away"); c.stall(2000); }, connectOnly, false,
         "Connection explicitly refused by NNTP server."},
        {"garbage greeting", [](Conn& c) { c.line("hello, I am not a news server"); c.stall(2000); }, connectOnly,
         false, "Unexpected reply"},
        {"garbage status code", [](Conn& c) { FakeNntpServer::greet(c); c.expect("LIST"); c.line("2x5 list"); c.stall(2000); },
         list, false, "Unexpected reply"},
        {"status line over 4 KiB", [](Conn& c) { c.line("200 " + std::string(5000, 'x')); c.stall(2000); }, connectOnly,
         false, "longer than 4096"},
        {"status line without an end", [](Conn& c) { c.send("200 " + std::string(100000, 'x')); c.stall(2000); },
         connectOnly, false, "longer than 4096"},
        {"greeting 400", [](Conn& c) { c.line("400 too busy, try later"); c.stall(2000); }, connectOnly, true,
         "closed the connection: 400 too busy"},
        {"reader mode refused with 400", [](Conn& c) { c.line("200 hi"); c.expect("MODE READER"); c.line("400 load too high"); c.stall(2000); },
         connectOnly, true, "closed the connection: 400 load too high"},
        {"silent server", [](Conn& c) { c.stall(3000); }, connectOnly, true, "timed out"},
        {"stops answering in mid-list", [](Conn& c) {
             FakeNntpServer::greet(c);
             c.expect("LIST");
             // The last line "alt.b 2 1" has no terminator and the server then goes silent, so the
             // client waits mid-line until its read time-out.
             c.send("215 list\r\nalt.a 1 1 y\r\nalt.b 2 1");
             c.stall(3000);
         }, list, true, "timed out"},
        {"drops the connection in mid-article", [](Conn& c) {
             FakeNntpServer::greet(c);
             c.expect("ARTICLE");
             // The script returns after half a body line, so the connection closes under the
             // client in mid-article.
             c.send("220 1 <a@b> article\r\nSubject: x\r\n\r\nhalf a bo");
         }, article, true, "Connection closed"},
        {"endless 480", [](Conn& c) {
             FakeNntpServer::greet(c);
             // Each line gets 480, 381 or 281 in turn (i = 0, 1, 2, then again), so every
             // completed login is followed by another 480; the client must log in once for the
             // command and then give up with code 480.
             for (int i = 0; i < 50 && !c.closed(); ++i) {
                 c.readLine();
                 c.line(i % 3 == 1 ? "381 more" : (i % 3 == 2 ? "281 fine" : "480 authenticate"));
             }
         }, list, false, "480"},
        {"article over the article limit", [](Conn& c) {
             FakeNntpServer::greet(c);
             c.expect("ARTICLE");
             c.send("220 1 <a@b> article\r\nSubject: x\r\n\r\n");
             // 3000 lines of 1000 bytes come to about 3 MB, past the 1 MiB articleMax set for the
             // client below.
             const std::string line(1000, 'y');
             for (int i = 0; i < 3000 && !c.closed(); ++i)
                 c.line(line);
             c.line(".");
         }, article, false, "Article larger than"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh server per case, so received() at the end holds only this case's lines.
        FakeNntpServer server(k.script);
        auto limits = shortLimits();
        limits.articleMax = 1024 * 1024;
        // The account has user "u", so a 480 can start a login.
        NntpClient client(account(server.port(), "u", "p"), limits);
        const auto t0 = std::chrono::steady_clock::now();
        std::string what;
        bool socket = false;
        try {
            // If use throws nothing, what stays empty and socket stays false, so the checks below
            // fail for every case.
            k.use(client);
        } catch (const plat::NntpSocketError& e) {
            socket = true;
            what = e.what();
        } catch (const plat::NntpProtocolError& e) {
            what = e.what();
            if (std::string(k.name) == "endless 480")
                EXPECT_EQ(e.code(), 480);
        }
        EXPECT_EQ(socket, k.socketError) << what;
        EXPECT_NE(what.find(k.text), std::string::npos) << what;
        // The servers stall for 2000–3000 ms, so finishing under 3000 ms shows the error came from
        // the client, not from the server closing.
        EXPECT_LT(msSince(t0), 3000);
        client.disconnect();
        if (std::string(k.name) == "endless 480") {
            const auto got = server.received();
            // Exactly one AUTHINFO USER shows the client logged in once and did not loop on the
            // endless 480s.
            EXPECT_EQ(std::count(got.begin(), got.end(), "AUTHINFO USER u"), 1);
        }
    }
}

TEST(NntpClient, OverlongListLinesAreDroppedAndTheReplyReadOn)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        c.expect("LIST");
        c.line("215 list");
        c.line("alt.before 1 1 y");
        // A 3 MiB line with nothing else in it, which the client must skip while keeping the lines
        // before and after.
        c.line(std::string(3 * 1024 * 1024, 'z'));   // over the 1 MiB line limit
        c.line("alt.after 1 1 y");
        c.line(".");
        c.stall(2000);
    });
    NntpClient client(account(server.port()), shortLimits());
    client.connect();
    client.command("LIST", {215});
    std::vector<std::string> lines;
    std::string_view l;
    while (client.readDataLine(l))
        lines.emplace_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"alt.before 1 1 y", "alt.after 1 1 y"}));
}

// A body read as runs of lines gives the bytes its lines give, each ended by CR LF, however the
// reads fall: a stuffed dot, a bare LF, an over-long line or the closing "." split between two reads;
// the reply after it is read as it should be.
TEST(NntpClient, BodyRunsGiveTheLinesBytesHoweverTheReadsFall)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;   // sent apart, a pause between them
        std::string bytes;
    };
    const Case cases[] = {
        {"plain lines", {"abc\r\n\r\ndef\r\n.\r\n"}, "abc\r\n\r\ndef\r\n"},
        {"empty body", {".\r\n"}, ""},
        {"stuffed dots", {"..a\r\nb\r\n..\r\n...\r\n.\r\n"}, ".a\r\nb\r\n.\r\n..\r\n"},
        {"dot line split after its first dot", {"abc\r\n.", ".def\r\n.\r\n"}, "abc\r\n.def\r\n"},
        {"stuffed line right after a read", {"abc\r\n", "..def\r\n.\r\n"}, "abc\r\n.def\r\n"},
        {"split between CR and LF", {"abc\r", "\n..d\r", "\nx\r\n.\r\n"}, "abc\r\n.d\r\nx\r\n"},
        {"closing dot split", {"abc\r\n.", "\r\n"}, "abc\r\n"},
        {"closing dot split before its LF", {"abc\r\n.\r", "\n"}, "abc\r\n"},
        {"closing line a read of its own", {"abc\r\n", ".\r\n"}, "abc\r\n"},
        {"bare LF lines", {"a\nb\r\n\n", "c\n.\n"}, "a\r\nb\r\n\r\nc\r\n"},
        {"CRs inside lines kept", {"a\rb\r\nc\r\r\n.\r\n"}, "a\rb\r\nc\r\r\n"},
        {"over-long lines passed over", {"short\r\n0123456789abcdef\r\nend\r\n", "0123456789", "abcdef\r\n.\r\n"},
         "short\r\nend\r\n"},
        {"a line as long as the limit kept", {"0123456789ab\r\n.\r\n"}, "0123456789ab\r\n"},
    };
    for (const Case& k : cases) {
        // k is captured by reference; the server lives only within this iteration, so k outlives
        // it.
        FakeNntpServer server([&k](Conn& c) {
            FakeNntpServer::greet(c);
            if (!c.expect("ARTICLE <a@x>"))
                return;
            c.send("220 0 <a@x>\r\n");
            for (std::size_t i = 0; i < k.pieces.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));   // the client reads what came
                c.send(k.pieces[i]);
            }
            // A DATE after the body checks that the body read stopped exactly at its terminator; a
            // byte left over or taken too far would spoil the 111 reply.
            if (c.expect("DATE"))
                c.line("111 20261218000000");
            c.stall(2000);
        });
        plat::NntpLimits limits = shortLimits();
        // With a 12-byte line limit, "0123456789abcdef" (16 bytes) is passed over even when split
        // across three pieces, while "0123456789ab" (exactly 12) is kept.
        limits.dataLineMax = 12;
        NntpClient client(account(server.port()), limits);
        client.connect();
        client.command("ARTICLE <a@x>", {220});
        std::string bytes;
        // The runs are appended in order, so their total must equal the expected bytes whatever
        // the run boundaries.
        client.readDataRuns([&](std::string_view run) { bytes.append(run); });
        EXPECT_EQ(bytes, k.bytes) << k.name;
        EXPECT_EQ(client.command("DATE", {111}), 111) << k.name;
        client.disconnect();
    }
}

// An account without a user name (its authentication box unticked) never logs in: a 480 is the
// command's answer, and the password, whatever it holds, never goes out.
TEST(NntpClient, WithoutAUserNameNoLoginIsSent)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        // AUTHINFO USER would get 381 and every other command 480, until QUIT or a close.
        for (std::string l = c.readLine(); !c.closed() && l.rfind("QUIT", 0) != 0; l = c.readLine())
            c.line(l.rfind("AUTHINFO USER", 0) == 0 ? "381 and the password" : "480 who are you");
    });
    // The password is set but the user is empty.
    NntpClient client(account(server.port(), "", "typed-but-unticked"), shortLimits());
    client.connect();
    try {
        client.group("alt.test");
        FAIL() << "no error";
    } catch (const plat::NntpProtocolError& e) {
        EXPECT_EQ(e.code(), 480);
    }
    client.disconnect();
    // No AUTHINFO line of either kind reached the server.
    for (const std::string& line : server.received())
        EXPECT_EQ(line.find("AUTHINFO"), std::string::npos) << line;
}

TEST(NntpClient, ThePasswordNeverAppearsInAnErrorAndCommandsCannotCarryLineBreaks)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        c.expect("GROUP");
        c.line("480 who are you");
        c.expect("AUTHINFO USER");
        c.line("381 and the password");
        const std::string pass = c.readLine();
        // The prefix's sizeof counts the trailing NUL, hence the - 1; the reply carries the
        // password back in the 481 text.
        c.line("481 wrong password: " + pass.substr(sizeof("AUTHINFO PASS ") - 1));   // echoes it back
        c.stall(2000);
    });
    NntpClient client(account(server.port(), "tester", "hunter2-secret"), shortLimits());
    client.connect();
    try {
        client.group("alt.test");
        FAIL() << "no error";
    } catch (const plat::NntpProtocolError& e) {
        EXPECT_EQ(e.code(), 481);
        // The client's error text must not contain any part of the password, even though the
        // server's reply did.
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
    // A group name with CR LF is refused before sending, so no separate POST line ever reaches the
    // server.
    EXPECT_THROW(client.group("alt.test\r\nPOST"), plat::NntpProtocolError);
    const auto got = server.received();
    EXPECT_EQ(std::find(got.begin(), got.end(), "POST"), got.end());
}

TEST(NntpClient, AbortFromAnotherThreadWakesABlockedReadAtOnce)
{
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        c.stall(10000);   // never answers the command
    });
    // With the default limits, only abort() can end the wait within the 2000 ms checked below.
    NntpClient client(account(server.port()));   // the full 15 s read time-out
    client.connect();
    std::thread stopper([&] {
        // Waits 200 ms so the command is already blocked in its read when abort() is called.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client.abort();
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(client.command("LIST", {215}), plat::NntpSocketError);
    EXPECT_LT(msSince(t0), 2000);
    stopper.join();
    EXPECT_THROW(client.connect(), plat::NntpSocketError);   // an aborted client stays aborted
}

TEST(NntpClient, ClosedPortIsASocketErrorNamingTheAddress)
{
    int port;
    {
        // Only the port is wanted; the server is destroyed at the end of the block.
        FakeNntpServer probe([](Conn&) {}, 0);
        port = probe.port();
    }   // nothing listens there now
    NntpClient client(account(port), shortLimits());
    try {
        client.connect();
        FAIL() << "connected";
    } catch (const plat::NntpSocketError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
    }
}

// A LIST far larger than any buffer streams through: the client keeps one read chunk and one line.
TEST(NntpClient, AHugeListIsReadInBoundedMemory)
{
    constexpr int kLines = 400000;
    FakeNntpServer server([](Conn& c) {
        FakeNntpServer::greet(c);
        c.expect("LIST");
        c.line("215 list");
        std::string chunk;
        for (int i = 0; i < kLines && !c.closed(); ++i) {
            // Each line is about 55 bytes, so 400000 lines make roughly 20 MB.
            chunk += "alt.binaries.huge.group" + std::to_string(i) + " 0000000010 0000000001 y\r\n";
            // Sends in batches of just over 256 KiB so the client receives the list in many reads.
            if (chunk.size() > 256 * 1024) {
                c.send(chunk);
                chunk.clear();
            }
        }
        c.send(chunk + ".\r\n");
        c.stall(2000);
    });
    // Reads VmHWM, the process's peak resident size in kB, from the Linux status file; if the file
    // cannot be read it returns 0.
    const auto peakKb = [] {
        FILE* f = std::fopen("/proc/self/status", "r");
        char line[256];
        long kb = 0;
        while (f && std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1)
                break;
        if (f)
            std::fclose(f);
        return kb;
    };
    NntpClient client(account(server.port()), shortLimits());
    client.connect();
    // Measured after connect, so the difference covers only the LIST reply.
    const long before = peakKb();
    client.command("LIST", {215});
    long lines = 0;
    std::string_view l;
    while (client.readDataLine(l))
        ++lines;
    EXPECT_EQ(lines, kLines);
    // Peak growth must stay under 8 MiB while the reply is about 20 MB.
    EXPECT_LT(peakKb() - before, 8 * 1024);   // the reply is about 20 MB
}

// A listener that never accepts, with its queue full: the connect waits for its own time-out only.
TEST(NntpClient, ConnectGivesUpAtItsTimeOut)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, so bind takes any free port.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A backlog of 0 lets one pending connection fill the queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    // Reads the bound port back into a, for the connects below.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);   // fills the queue

    auto limits = shortLimits();
    limits.connectTimeoutMs = 300;
    // The read time-out is 15000 ms, so a wait that ran on it would break the 2000 ms bound; only
    // the 300 ms connect time-out can end this in time.
    limits.readTimeoutMs = 15000;
    NntpClient client(account(ntohs(a.sin_port)), limits);
    const auto t0 = std::chrono::steady_clock::now();
    try {
        client.connect();
        ADD_FAILURE() << "connected";
    } catch (const plat::NntpSocketError& e) {
        // Either the connect itself times out, or (where the kernel completes it anyway) the
        // greeting that never comes does; both within the connect's own time-out plus slack.
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    // 2000 ms leaves slack over the 300 ms connect time-out.
    EXPECT_LT(msSince(t0), 2000);
    ::close(first);
    ::close(listener);
}
