// The download job's article phase against a scripted server: the set fetch and its failure rules
// (missing parts, an existing target, an unknown extension, a decoder error, a dropped connection,
// Skip Article), the singles phase (423, no attachment, reconnecting after a drop, giving up after
// repeated drops) and the memory a set of 99 large parts takes.
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include "platform/messages/MessageTarget.h"
#include "platform/registry/Registry.h"
#include "tests/support/BinaryPosts.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/NewsWindow.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

using testsupport::FakeNntpServer;
namespace fs = std::filesystem;

namespace {

// One article of the scripted group: its number, its message-id, its subject and its body lines
// without line ends; the server adds CRLF and the dot-stuffing when it sends them.
struct Art {
    int64_t number;
    std::string id, subject;
    std::vector<std::string> body;
};

// Builds the header block ArticleServer sends before the blank line, each header ending in CRLF;
// tests build it again to predict what the job writes into a work file.
std::string headersOf(const Art& a)
{
    return "From: poster@x\r\nSubject: " + a.subject + "\r\nMessage-ID: " + a.id + "\r\n";
}

// What the server does with an ARTICLE command for one article.
enum class Answer { Send, Missing, DropMidway };

// Serves one group of articles by number and by message-id; answer() decides per article.
class ArticleServer {
public:
    // serve is run for each connection the fake server accepts, and maxConnections is handed to
    // the fake server as its limit.
    explicit ArticleServer(std::vector<Art> arts, int maxConnections = 4)
        : m_arts(std::move(arts))
        , m_server([this](FakeNntpServer::Conn& c) { serve(c); }, maxConnections)
    {
    }
    // Decides what an ARTICLE command gets for one article; tests replace it before the job
    // starts. It is called only for articles the group holds, because an unknown argument is
    // answered as missing without it.
    std::function<Answer(const Art&)> answer = [](const Art&) { return Answer::Send; };
    int port() const { return m_server.port(); }
    std::vector<std::string> received() const { return m_server.received(); }
    int connections() const { return m_server.connections(); }
    // The ARTICLE arguments asked for, in order.
    std::vector<std::string> asked() const
    {
        std::vector<std::string> a;
        // Keeps only the lines beginning with "ARTICLE " and strips those 8 characters, so
        // "ARTICLE <set0.bin.2@x>" yields "<set0.bin.2@x>".
        for (const std::string& l : received())
            if (l.rfind("ARTICLE ", 0) == 0)
                a.push_back(l.substr(8));
        return a;
    }

private:
    // Answers one connection until the client quits or the connection closes: GROUP gives the
    // count and the range 1 to size, XOVER lists every article with a fixed 1000 bytes and 10
    // lines, and ARTICLE finds the article by message-id or by number.
    void serve(FakeNntpServer::Conn& c)
    {
        FakeNntpServer::greet(c);
        for (;;) {
            const std::string l = c.readLine();
            if (c.closed() || l.rfind("QUIT", 0) == 0)
                return;
            if (l.rfind("GROUP ", 0) == 0) {
                // For three articles this gives "211 3 1 3 alt.bin", echoing the group name the
                // client sent after "GROUP ".
                c.line("211 " + std::to_string(m_arts.size()) + " 1 " + std::to_string(m_arts.size()) + " " + l.substr(6));
            } else if (l.rfind("XOVER", 0) == 0) {
                std::string reply = "224 overview\r\n";
                for (const Art& a : m_arts)
                    reply += std::to_string(a.number) + "\t" + a.subject + "\tposter@x\tdate\t" + a.id + "\t\t1000\t10\r\n";
                c.send(reply + ".\r\n");
            } else if (l.rfind("ARTICLE ", 0) == 0) {
                const std::string arg = l.substr(8);
                // An argument matches either the message-id or the number, so the same table
                // answers whichever form the job asks by.
                const auto it = std::find_if(m_arts.begin(), m_arts.end(), [&](const Art& a) {
                    return a.id == arg || std::to_string(a.number) == arg;
                });
                const Answer how = it == m_arts.end() ? Answer::Missing : answer(*it);
                if (how == Answer::Missing) {
                    // A message-id argument starts with '<' and gets 430; an article number gets
                    // 423.
                    c.line(arg[0] == '<' ? "430 no such article" : "423 no such article number");
                    continue;
                }
                // The reply is the 220 status line, the headers, a blank line and the body; the
                // closing "." line is added only when the whole article is sent.
                std::string text = "220 0 " + it->id + "\r\n" + headersOf(*it) + "\r\n";
                // A body line starting with '.' gets a second '.' in front, as NNTP dot-stuffing
                // requires, so such a line is not taken for the end of the article.
                for (const std::string& b : it->body)
                    text += (!b.empty() && b[0] == '.' ? "." : "") + b + "\r\n";
                // Only the first half of the article text is sent and the script returns, so the
                // connection ends with no closing "." line and the job's read fails partway
                // through the article.
                if (how == Answer::DropMidway) {
                    c.send(text.substr(0, text.size() / 2));
                    return;   // the connection closes in mid-article
                }
                c.send(text + ".\r\n");
            } else {
                c.line("500 what?");
            }
        }
    }

    std::vector<Art> m_arts;
    FakeNntpServer m_server;
};

struct ArticleWindow : testsupport::NewsWindow {
    // Passes NewsWindow a code list of the same kind as JobWindow's, with the overall position
    // code in place of the byte count.
    ArticleWindow() : NewsWindow({NT_WORK, NT_PROGRESSPOS, NT_OVERALLPOS, NT_CONNECTION}) {}
};

class ArticlePhase : public testsupport::TempFolderTest {
protected:
    // PIVORA_REGISTRY points the registry at a file in the temporary folder, so the group state
    // the job stores lands there; only the attachments folder is created here, and the parts path
    // goes to the job as it is.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ::setenv("PIVORA_REGISTRY", (root / "registry.reg").c_str(), 1);
        attachments = root / "attachments";
        parts = root / "parts";
        fs::create_directories(attachments);
        history = std::make_unique<THistory>(QString::fromStdString((root / "history").string()));
    }
    void TearDown() override
    {
        // The history is closed before the base class clears the temporary folder that holds its
        // file.
        history.reset();
        ::unsetenv("PIVORA_REGISTRY");
        TempFolderTest::TearDown();
    }
    std::unique_ptr<TNNTPThread> makeJob(ArticleWindow& w, int port, int downloadType = 0)
    {
        // The known-extension list holds only ".JPG"; the client factory sets a 1-second connect
        // timeout and a 3-second read timeout, so a stalled read fails within seconds instead of
        // holding the test.
        plat::StringList known(true);
        known.add(".JPG");
        auto job = std::make_unique<TNNTPThread>(
            nullptr, w.target.handle(), "127.0.0.1", port, 1, false, QStringList{"alt.bin"}, QString(), true,
            QString(), QString(), QString::fromStdString(attachments.string()), QString::fromStdString(parts.string()),
            false, downloadType, known, [](const plat::NntpAccount& a) {
                plat::NntpLimits l;
                l.readTimeoutMs = 3000;
                l.connectTimeoutMs = 1000;
                return std::make_unique<plat::NntpClient>(a, l);
            });
        job->SetHistory(history.get());
        return job;
    }
    void run(TNNTPThread& job)
    {
        // Starts the job, waits up to 30 seconds for Finished while serving the messages the job
        // sends to the window, then stops the thread; a timeout fails the test at the assertion.
        job.Start();
        ASSERT_TRUE(plat::waitServingSends([&] { return job.Finished(); }, 30000));
        job.TerminateAndWait();
    }
    bool recorded(const std::string& id)
    {
        // True when the history file holds the message-id, which is how the tests tell which
        // articles the job counted as done.
        THistoryRec rec;
        return history->Contains(QString::fromStdString(id), rec);
    }

    fs::path attachments, parts;
    std::unique_ptr<THistory> history;
};

// Builds a yEnc set of total parts numbered from 1, with ids such as "<set0.bin.2@x>" and, for
// part 2 of 3, the subject "set0.bin yEnc (02/03)"; each body comes from yencPart with the given
// part size.
std::vector<Art> yencSet(const std::string& data, const std::string& name, int total, std::size_t partSize)
{
    std::vector<Art> arts;
    for (int p = 1; p <= total; ++p) {
        char marker[32];
        std::snprintf(marker, sizeof marker, "(%02d/%02d)", p, total);
        arts.push_back({p, "<" + name + "." + std::to_string(p) + "@x>", name + " yEnc " + marker,
                        testsupport::yencPart(data, name, p, total, partSize)});
    }
    return arts;
}

} // namespace

TEST_F(ArticlePhase, SetFetchFailureRules)
{
    const std::string data = testsupport::randomBytes(5000, 11);
    // One case per way a set fetch can end; the expected fields give the parts asked for, what
    // reaches the attachments folder and which parts end up in the history.
    struct Case {
        const char* name;
        int total;
        std::map<int, Answer> answers;         // by part number; the rest are sent
        int skipAfter = 0;                     // Skip Article is pressed while this part is served
        bool targetExists = false;
        std::vector<int> asked;                // the parts fetched
        std::optional<std::size_t> goodBytes;  // the written file matches data in this many first bytes
        bool incomplete = false;               // written as "<name>.incomplete", not under its name
        std::vector<int> recordedParts;
    };
    // A set is recorded only once it has been fetched whole and its file is not incomplete; a set cut
    // short leaves no work file.
    const Case cases[] = {
        {"whole", 3, {}, 0, false, {1, 2, 3}, 5000, false, {1, 2, 3}},
        {"first part missing", 3, {{1, Answer::Missing}}, 0, false, {1}, std::nullopt, false, {1}},
        {"middle part missing", 3, {{2, Answer::Missing}}, 0, false, {1, 2, 3}, 1000, true, {}},
        {"target exists", 3, {}, 0, true, {1}, std::nullopt, false, {1}},
        {"dropped in part 2", 3, {{2, Answer::DropMidway}}, 0, false, {1, 2}, std::nullopt, false, {}},
        {"skip article in part 2 of 5", 5, {}, 2, false, {1, 2}, 2000, true, {}},
    };
    // Each case starts from empty attachments and parts folders, so a file left by an earlier case
    // cannot pass for this one's.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::remove_all(attachments);
        fs::remove_all(parts);
        fs::create_directories(attachments);
        // The case's index in the table names its file, "set0.bin" for the first, so no two cases
        // share a target name or message-ids.
        const std::string name = std::string("set") + std::to_string(&k - cases) + ".bin";
        if (k.targetExists)
            testsupport::writeFile(attachments / name, "mine");
        const auto arts = yencSet(data, name, k.total, 1000);
        ArticleServer server(arts);
        ArticleWindow w;
        auto job = makeJob(w, server.port(), 1);
        // The answer hook reaches the job through this pointer: setting SkipArticle while part
        // skipAfter is being served lets the job see the flag during that part.
        TNNTPThread* raw = job.get();
        server.answer = [&](const Art& a) {
            const int part = int(a.number);
            if (part == k.skipAfter)
                raw->SkipArticle = true;
            const auto it = k.answers.find(part);
            return it == k.answers.end() ? Answer::Send : it->second;
        };
        run(*job);

        std::vector<std::string> wantAsked;
        // Part numbers become message-ids, since the set fetch asks for each part by id;
        // server.asked() must list exactly these in order, so a part fetched after a failure fails
        // the check.
        for (int p : k.asked)
            wantAsked.push_back(arts[size_t(p - 1)].id);
        EXPECT_EQ(server.asked(), wantAsked);
        const fs::path target = attachments / name;
        // A target already there keeps its "mine" contents and one NT_FILEEXISTS report names it;
        // a whole set must match data in its first goodBytes bytes and be reported once as
        // written; every other case leaves no file under the target name.
        if (k.targetExists) {
            EXPECT_EQ(testsupport::readFile(target), "mine");
            EXPECT_EQ(w.texts(NT_FILEEXISTS), (std::vector<QString>{QString::fromStdString(target.string())}));
        } else if (k.goodBytes && !k.incomplete) {
            ASSERT_TRUE(fs::exists(target));
            EXPECT_TRUE(testsupport::readFile(target).substr(0, *k.goodBytes) == data.substr(0, *k.goodBytes));
            EXPECT_EQ(w.texts(NT_FILEWRITTEN), (std::vector<QString>{QString::fromStdString(target.string())}));
        } else {
            EXPECT_FALSE(fs::exists(target));
            EXPECT_TRUE(w.texts(NT_FILEWRITTEN).empty());
        }
        const fs::path partial = attachments / (name + ".incomplete");
        EXPECT_EQ(fs::exists(partial), k.incomplete);
        // An incomplete set is kept under the ".incomplete" name with its good leading bytes, and
        // a single NT_FILEDAMAGED line names both the target and the kept file.
        if (k.incomplete) {
            EXPECT_TRUE(testsupport::readFile(partial).substr(0, *k.goodBytes) == data.substr(0, *k.goodBytes));
            const QString line = "Incomplete: " + QString::fromStdString(target.string()) + ", parts missing, kept as " +
                                 QString::fromStdString(name) + ".incomplete";
            EXPECT_EQ(w.texts(NT_FILEDAMAGED), std::vector<QString>{line});
        }
        // The joined work file in the parts folder is gone after every case, whatever the outcome.
        EXPECT_FALSE(fs::exists(parts / "Article0.txt"));
        // Only the decoded files are left in the attachments folder: no staging folder.
        for (const auto& e : fs::directory_iterator(attachments))
            EXPECT_TRUE(e.is_regular_file()) << e.path();
        // Each part is checked both ways, so a part left out of recordedParts must be absent from
        // the history: "middle part missing" records none of its three parts.
        for (int p = 1; p <= k.total; ++p) {
            const bool want = std::find(k.recordedParts.begin(), k.recordedParts.end(), p) != k.recordedParts.end();
            EXPECT_EQ(recorded(arts[size_t(p - 1)].id), want) << "part " << p;
        }
    }
}

TEST_F(ArticlePhase, AFailedDecodingKeepsTheJoinedWorkFile)
{
    // A UU set whose "end" line never comes: joined, the decoder fails, the work file stays.
    const std::vector<Art> arts = {{1, "<u1@x>", "pic.jpg (01/02)", {"begin 644 pic.jpg", "#86)C"}},
                                   {2, "<u2@x>", "pic.jpg (02/02)", {"`"}}};
    ArticleServer server(arts);
    ArticleWindow w;
    auto job = makeJob(w, server.port(), 1);
    run(*job);
    const std::string head1 = headersOf(arts[0]);
    // The work file keeps the first part's headers, then a blank line and the body lines of both
    // parts in part order, each ending in CRLF, and a closing "." line; it stays because decoding
    // failed.
    EXPECT_EQ(testsupport::readFile(parts / "Article0.txt"),
              head1 + "\r\nbegin 644 pic.jpg\r\n#86)C\r\n`\r\n\r\n\r\n\r\n.\r\n");
    // One attachment is counted, yet nothing is reported as written, and one status line begins
    // "Decoding failed: ".
    EXPECT_EQ(w.texts(NT_ATTACHMENTCOUNT), (std::vector<QString>{"1"}));
    EXPECT_TRUE(w.texts(NT_FILEWRITTEN).empty());
    const auto status = w.texts(NT_STATUS);
    EXPECT_TRUE(std::any_of(status.begin(), status.end(), [](const QString& s) { return s.startsWith("Decoding failed: "); }));
}

TEST_F(ArticlePhase, SinglesReconnectAfterADropAndRecordWhatWasDone)
{
    const std::string a = testsupport::randomBytes(900, 21), b = testsupport::randomBytes(800, 22);
    // Six singles, one per outcome: a good yEnc file, a missing article, a body with no
    // attachment, a UU file with an unknown extension, one whose connection drops midway, and a
    // last good file fetched on the new connection.
    const std::vector<Art> arts = {
        {1, "<s1@x>", "one yEnc", testsupport::yencSingle(a, "one.bin")},
        {2, "<s2@x>", "gone", {}},                                  // 423
        {3, "<s3@x>", "words yEnc", {"no name here"}},               // no attachment
        {4, "<s4@x>", "table", testsupport::uuLines(b, "table.xyz")},  // unknown extension
        {5, "<s5@x>", "drops", testsupport::yencSingle(b, "drop.bin")},
        {6, "<s6@x>", "two yEnc", testsupport::yencSingle(b, "two.bin")},
    };
    ArticleServer server(arts);
    // Counts the requests for article 5 so that only the first of them is dropped.
    std::atomic<int> dropped{0};
    server.answer = [&](const Art& x) {
        if (x.number == 2)
            return Answer::Missing;
        if (x.number == 5 && dropped++ == 0)
            return Answer::DropMidway;
        return Answer::Send;
    };
    ArticleWindow w;
    auto job = makeJob(w, server.port(), 2);
    run(*job);

    EXPECT_TRUE(testsupport::readFile(attachments / "one.bin") == a);
    // Both good files decode to their random bytes, and no drop.bin is ever written.
    EXPECT_TRUE(testsupport::readFile(attachments / "two.bin") == b);   // after the reconnect
    EXPECT_FALSE(fs::exists(attachments / "drop.bin"));
    EXPECT_FALSE(fs::exists(attachments / "table.xyz"));
    EXPECT_TRUE(w.texts(NT_CONNECTFAILED).empty());
    // The drop costs one reconnect and no connect failure: two connections, and GROUP alt.bin sent
    // on each.
    EXPECT_EQ(server.connections(), 2);
    const auto got = server.received();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l == "GROUP alt.bin"; }), 2);
    EXPECT_EQ(w.texts(NT_NOATTACHMENT), (std::vector<QString>{"Attachment encoding is not recognized"}));
    EXPECT_EQ(w.texts(NT_UNKNOWNEXT), (std::vector<QString>{"File has an unknown file extension."}));
    // Only two article-count reports appear for the six articles.
    EXPECT_EQ(w.texts(NT_ARTICLECOUNT), (std::vector<QString>{"1 of 6", "2 of 6"}));
    // The decoded files and the unknown-extension article are recorded; the missing,
    // attachment-less and dropped ones are not.
    for (const auto& [id, want] : std::vector<std::pair<std::string, bool>>{
             {"<s1@x>", true}, {"<s2@x>", false}, {"<s3@x>", false}, {"<s4@x>", true}, {"<s5@x>", false}, {"<s6@x>", true}})
        EXPECT_EQ(recorded(id), want) << id;
    // No work file is left in the parts folder, and the group key's Current value ends at 6, the
    // group's last article number.
    EXPECT_TRUE(fs::is_empty(parts));
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\News\\127.0.0.1\\alt.bin", false));
    EXPECT_EQ(reg.readInteger("Current"), 6);
}

TEST_F(ArticlePhase, AServerThatDropsEveryArticleGivesOneConnectFailure)
{
    std::vector<Art> arts;
    for (int n = 1; n <= 8; ++n)
        arts.push_back({n, "<d" + std::to_string(n) + "@x>", "d yEnc", testsupport::yencSingle("xyz", "d.bin")});
    // Every article is dropped midway while the server would accept up to 10 connections; the job
    // must use at most 4, report a single connect failure and still end with NT_DOWNLOADDONE.
    ArticleServer server(arts, 10);
    server.answer = [](const Art&) { return Answer::DropMidway; };
    ArticleWindow w;
    auto job = makeJob(w, server.port(), 2);
    run(*job);
    EXPECT_EQ(w.texts(NT_CONNECTFAILED).size(), 1u);
    EXPECT_LE(server.connections(), 4);
    EXPECT_EQ(w.reports.back().code, NT_DOWNLOADDONE);
}

namespace {

// Returns the peak resident size in KiB from the VmHWM line of /proc/self/status, or -1 when no
// such line is found; stoll skips the blanks after the colon and stops at " kB".
int64_t peakRssKb()
{
    std::ifstream f("/proc/self/status");
    for (std::string l; std::getline(f, l);)
        if (l.rfind("VmHWM:", 0) == 0)
            return std::stoll(l.substr(6));
    return -1;
}

} // namespace

TEST_F(ArticlePhase, ASetOf99LargePartsIsJoinedInBoundedMemory)
{
    // 99 parts of 750 KiB make 74,250 KiB of data, while the peak may grow by less than 40 × 1024
    // = 40,960 KiB, so the whole set cannot be held in memory at once.
    constexpr std::size_t kPart = 750 * 1024;
    const std::string data = testsupport::randomBytes(99 * kPart, 31);
    std::vector<Art> arts = yencSet(data, "big.bin", 99, kPart);
    ArticleServer server(std::move(arts));
    ArticleWindow w;
    auto job = makeJob(w, server.port(), 1);
    { std::ofstream("/proc/self/clear_refs") << "5"; }   // the peak starts again from here
    // Read after writing "5" to clear_refs, which on Linux resets the peak, and after the data and
    // articles were built, so the growth measured is what the run adds.
    const int64_t before = peakRssKb();
    run(*job);
    const int64_t grown = peakRssKb() - before;
    EXPECT_TRUE(testsupport::readFile(attachments / "big.bin") == data);
    EXPECT_LT(grown, 40 * 1024) << "peak grew by " << grown << " KiB for a " << data.size() / 1024 << " KiB set";
}
