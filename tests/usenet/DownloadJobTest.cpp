// The download job's header phase against a scripted server: the group loop, the reports in order,
// the history filter, the set lists in the parts folder, the singles left for the article download,
// the group range in the registry, an empty group, an unknown group, a skipped group and a group
// whose overview passes its memory budget.
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include "platform/messages/MessageTarget.h"
#include "platform/registry/Registry.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/NewsWindow.h"
#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <map>

using testsupport::FakeNntpServer;
using Conn = FakeNntpServer::Conn;

namespace {

using Report = testsupport::NewsReport;

// The reports a person can see change: progress, work and connection notices left out.
struct JobWindow : testsupport::NewsWindow {
    JobWindow()
        : NewsWindow({NT_WORK, NT_BYTES, NT_PROGRESSPOS, NT_CONNECTION})
    {
    }
};

// Formats a report as the window lists it, the code, one blank and the text, so line(NT_GROUP,
// "alt.test") gives the NT_GROUP number followed by " alt.test"; with no text the line ends in the
// blank.
QString line(int code, const QString& arg = {})
{
    return QString::number(code) + " " + arg;
}

// Answers GROUP and XOVER from a table of groups; an unknown group gets 411.
struct Group {
    std::string range;                 // "count low high"
    // Sent as they stand after "224 overview", so a test can slip in a malformed line such as
    // "garbage line".
    std::vector<std::string> overview;
};
// The group table is copied into the script, and each connection remembers the group its last
// GROUP named; XOVER answers with that group's lines followed by the "." end line.
FakeNntpServer::Script groupsServer(std::map<std::string, Group> groups)
{
    return [groups](Conn& c) {
        FakeNntpServer::greet(c);
        std::string current;
        for (;;) {
            const std::string l = c.readLine();
            if (c.closed() || l.rfind("QUIT", 0) == 0)
                return;
            if (l.rfind("GROUP ", 0) == 0) {
                current = l.substr(6);
                auto it = groups.find(current);
                // An unknown group gets "411 No such group <name>", the text the job later passes
                // on with NT_DOWNLOADDONE.
                c.line(it == groups.end() ? "411 No such group " + current : "211 " + it->second.range + " " + current);
            } else if (l.rfind("XOVER", 0) == 0) {
                std::string reply = "224 overview\r\n";
                for (const auto& o : groups.at(current).overview)
                    reply += o + "\r\n";
                c.send(reply + ".\r\n");
            } else {
                c.line("500 what?");
            }
        }
    };
}

// Builds one tab-separated XOVER line: number, subject, a fixed poster, a fixed date, message-id,
// empty references, byte count and 10 lines; ov(3, "a (1/2)", "<1@x>", 100) starts "3\ta
// (1/2)\tposter@x".
std::string ov(int n, const std::string& subject, const std::string& id, int bytes)
{
    return std::to_string(n) + "\t" + subject + "\tposter@x\tdate\t" + id + "\t\t" + std::to_string(bytes) + "\t10";
}

// Records the articles the singles phase is given; fetches no set.
class Job : public TNNTPThread {
public:
    // No attachments folder and an empty known-extension list, with the same short-timeout client
    // factory as the article tests; only the groups, the download type and the parts folder vary.
    Job(JobWindow& w, int port, const QStringList& groups, int downloadType, const QString& parts)
        : TNNTPThread(nullptr, w.target.handle(), "127.0.0.1", port, 1, false, groups, {}, true, {}, {}, {}, parts,
                      false, downloadType, plat::StringList(true), [](const plat::NntpAccount& a) {
                          plat::NntpLimits l;
                          l.readTimeoutMs = 3000;
                          l.connectTimeoutMs = 1000;
                          return std::make_unique<plat::NntpClient>(a, l);
                      })
    {
    }
    using TNNTPThread::SetMaxOverviewChars;
    // Message-ids of every article handed to DownloadSingles, appended call after call, so a later
    // group's articles follow the earlier ones'.
    QStringList singles;
    int singlesCalls = 0;

protected:
    // Left empty so the job stops after writing the set lists; DownloadSingles records instead of
    // fetching.
    void FetchSets() override {}   // the header phase only: the sets' articles are not fetched here
    void DownloadSingles() override
    {
        ++singlesCalls;
        for (const auto& a : FArticles)
            singles << a.MsgId;
    }
};

class DownloadJob : public testsupport::TempFolderTest {
protected:
    void SetUp() override
    {
        // The registry file lives in the temporary folder, so each test starts with no stored
        // group ranges.
        TempFolderTest::SetUp();
        ::setenv("PIVORA_REGISTRY", (root / "registry.reg").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("PIVORA_REGISTRY");
        TempFolderTest::TearDown();
    }
    void run(Job& job)
    {
        job.Start();
        // Waits up to 15 seconds, serving the job's messages to the window meanwhile, then stops
        // the thread.
        ASSERT_TRUE(plat::waitServingSends([&] { return job.Finished(); }, 15000));
        job.TerminateAndWait();
    }
};

} // namespace

TEST_F(DownloadJob, HeadersFilteredGroupedAndReportedForEachDownloadType)
{
    // alt.test has five articles and one malformed line, alt.big a range beyond 32 bits, and the
    // last group a backslash in its name, which must not turn into a registry key.
    const std::map<std::string, Group> groups = {
        {"alt.test",
         {"5 1 5",
          {ov(1, "a (2/2)", "<2@x>", 200), ov(2, "single", "<3@x>", 300), ov(3, "a (1/2)", "<1@x>", 100),
           ov(4, "old (1/2)", "<4@x>", 400), "garbage line", ov(5, "broken (1/3)", "<5@x>", 500)}}},
        {"alt.big", {"3 4294967296 4294967298", {}}},
        {"alt.back\\slash", {"1 7 7", {}}},
    };
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\News\\127.0.0.1", true));
    }
    THistory history(QString::fromStdString((root / "history").string()));
    // <4@x> is in the history, so every run reports one article of alt.test skipped.
    history.Add("<4@x>", "old.jpg");

    struct Case {
        int type;
        bool files;
        int singlesCalls;
    };
    // Types 0 to 2 group sets; types 0 and 1 write the set lists, types 0 and 2 hand singles over
    // once per group, three calls in all, and type 7 does neither.
    for (const Case k : {Case{0, true, 3}, Case{1, true, 0}, Case{2, false, 3}, Case{7, false, 0}}) {
        SCOPED_TRACE(k.type);
        const std::filesystem::path parts = root / ("parts" + std::to_string(k.type));
        FakeNntpServer server(groupsServer(groups));
        JobWindow w;
        Job job(w, server.port(), {"alt.test", "alt.big", "alt.back\\slash"}, k.type,
                QString::fromStdString(parts.string()));
        job.SetHistory(&history);
        run(job);

        // The "6 articles" counts every overview line, the malformed one included; after the
        // history filter 4 remain, which is the progress maximum below.
        std::vector<QString> want = {line(NT_DOWNLOADSTART), line(NT_SHOWBYTES, "1"),
                                     line(NT_GROUP, "(3 groups to go) alt.test"),
                                     line(NT_STATUS, "6 articles in group"), line(NT_SHOWBYTES, "0"),
                                     line(NT_STATUS, "1 articles skipped - in history file")};
        const bool grouped = k.type >= 0 && k.type <= 2;
        if (grouped) {
            want.insert(want.end(), {line(NT_STATUS, "Removing multiparts from global list"),
                                     line(NT_PROGRESSMAX, "4"), line(NT_OVERALLMAX, "4")});
            // Type 2 is the only grouped type that sends no NT_SKIPARTICLEHIDE.
            if (k.type != 2)
                want.push_back(line(NT_SKIPARTICLEHIDE));
            want.push_back(line(NT_GROUP, "alt.test"));
        }
        // The two later groups report 2 and 1 groups to go and, being empty, a progress maximum of
        // 0.
        for (const auto& [g, toGo] : {std::pair{"alt.big", 2}, std::pair{"alt.back\\slash", 1}}) {
            want.insert(want.end(), {line(NT_DOWNLOADSTART), line(NT_SHOWBYTES, "1"),
                                     line(NT_GROUP, QString("(%1 groups to go) %2").arg(toGo).arg(g)),
                                     line(NT_SHOWBYTES, "0"), line(NT_STATUS, "0 articles skipped - in history file")});
            if (grouped) {
                want.insert(want.end(), {line(NT_STATUS, "Removing multiparts from global list"),
                                         line(NT_PROGRESSMAX, "0"), line(NT_OVERALLMAX, "0")});
                if (k.type != 2)
                    want.push_back(line(NT_SKIPARTICLEHIDE));
                want.push_back(line(NT_GROUP, g));
            }
        }
        want.insert(want.end(), {line(NT_STATUS, "Download stopped"), line(NT_DOWNLOADDONE)});
        EXPECT_EQ(w.lines(), want);

        EXPECT_EQ(job.singlesCalls, k.singlesCalls);
        // The singles keep <3@x> and the lone first part of the three-part "broken" set; both
        // parts of the "a" set and the history's <4@x> are gone.
        if (k.singlesCalls)   // the set's members and the stored article are gone
            EXPECT_EQ(job.singles, (QStringList{"<3@x>", "<5@x>"}));
        EXPECT_EQ(std::filesystem::exists(parts / "Multi.text"), k.files);
        if (k.files) {   // rewritten per group: the last group had no sets
            EXPECT_EQ(testsupport::readFile(parts / "Multi.text"), "");
            EXPECT_EQ(testsupport::readFile(parts / "Multiparts.text"), "");
        }
    }
    // Each group's range is stored under its own key: alt.test's 1 to 5 as the server sent it.
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\News\\127.0.0.1\\alt.test", false));
    EXPECT_EQ(reg.readInteger("Low"), 1);
    EXPECT_EQ(reg.readInteger("High"), 5);
    // A leading backslash opens the same key; alt.big's ends both pass 32 bits, so each is stored
    // as 2147483647.
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\News\\127.0.0.1\\alt.big", false));
    EXPECT_EQ(reg.readInteger("Low"), 2147483647);   // 32-bit values: clamped
    EXPECT_EQ(reg.readInteger("High"), 2147483647);
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\News\\127.0.0.1", false));
    EXPECT_EQ(reg.subKeyNames(), (QStringList{"alt.big", "alt.test"}));   // never a key from "\"
}

// Each article line below costs 2 + 8 + 5 characters of text and 64 for its record: 79. A line is
// kept while the lines before it stay within the budget; once past it, the rest are left out, and
// the status and the debug log say how many of the group's articles were kept.
TEST_F(DownloadJob, AGroupPastItsOverviewBudgetSaysHowManyArticlesWereKept)
{
    // Six one-byte articles with subjects "s1" to "s6" and ids "<1@x>" to "<6@x>", each costing
    // the 79 worked out above.
    std::vector<std::string> overview;
    QStringList ids;
    for (int n = 1; n <= 6; ++n) {
        ids << QString("<%1@x>").arg(n);
        overview.push_back(ov(n, "s" + std::to_string(n), ids.back().toStdString(), 1));
    }
    overview.insert(overview.begin() + 4, "garbage line");   // passed over, never counted as left out
    const std::filesystem::path log = root / "Pivora-Debug.txt";
    {
        plat::Registry reg;
        // Sets the Path value the debug log is written under, so the warning lands in the
        // temporary folder.
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Pivora", true));
        reg.writeString("Path", QString::fromStdString(root.string() + "/"));
    }
    struct Case {
        int64_t budget;
        int kept;
        QString status;
    };
    for (const Case& k :
         {Case{5 * 79, 6, "7 articles in group"},
          Case{2 * 79, 3,
               "7 articles in group, only the first 3 kept, 3 left out: the group's headers reached the memory limit"}}) {
        SCOPED_TRACE(k.budget);
        // Removed each round so a log from one case cannot decide the other's check.
        std::filesystem::remove(log);
        FakeNntpServer server(groupsServer({{"alt.test", {"6 1 6", overview}}}));
        JobWindow w;
        Job job(w, server.port(), {"alt.test"}, 0, QString::fromStdString((root / "parts").string()));
        job.SetMaxOverviewChars(k.budget);
        run(job);
        const std::vector<QString> statuses = w.texts(NT_STATUS);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.front(), k.status);
        // Kept articles reach the singles in their overview order.
        EXPECT_EQ(job.singles, ids.mid(0, k.kept));
        if (k.kept == 6) {
            EXPECT_FALSE(std::filesystem::exists(log));
        } else {
            // Only when articles are left out does the debug log get a warning, ending in the
            // group name and the same status text.
            EXPECT_TRUE(QString::fromStdString(testsupport::readFile(log)).trimmed().endsWith("1:warn: alt.test: " + k.status));
        }
    }
}

TEST_F(DownloadJob, SetListFilesOfAGroupWithASet)
{
    FakeNntpServer server(groupsServer({{"alt.test",
                                         {"3 1 3",
                                          {ov(1, "pic.rar yEnc (02/02)", "<b@x>", 20), ov(2, "x", "<c@x>", 1),
                                           ov(3, "pic.rar yEnc (01/02)", "<a@x>", 10)}}}}));
    JobWindow w;
    Job job(w, server.port(), {"alt.test"}, 1, QString::fromStdString((root / "parts").string()));
    run(job);
    // Multi.text lists the set's ids by part number, not by article number, between BEGIN and END
    // lines with CRLF ends; Multiparts.text lists the subjects in the same order.
    EXPECT_EQ(testsupport::readFile(root / "parts" / "Multi.text"), "BEGIN\r\n<a@x>\r\n<b@x>\r\nEND\r\n");
    EXPECT_EQ(testsupport::readFile(root / "parts" / "Multiparts.text"),
              "BEGIN\r\npic.rar yEnc (01/02)\r\npic.rar yEnc (02/02)\r\nEND\r\n");
}

TEST_F(DownloadJob, SkippedEmptyAndUnknownGroups)
{
    // The range "0 1 0" makes alt.empty an empty group; alt.after is served but must never be
    // asked for.
    FakeNntpServer server(groupsServer({{"alt.empty", {"0 1 0", {}}}, {"alt.after", {"1 1 1", {ov(1, "s", "<s@x>", 1)}}}}));
    JobWindow w;
    Job job(w, server.port(), {"alt.skipped", "alt.empty", "no.such.group", "alt.after"}, 2, {});
    // Set before Start, so the first group in the list is passed over: NT_SKIPGROUPON comes first
    // and no command names alt.skipped.
    job.SkipGroup = true;
    run(job);
    const std::vector<QString> want = {
        line(NT_SKIPGROUPON),
        line(NT_DOWNLOADSTART), line(NT_SHOWBYTES, "1"), line(NT_GROUP, "(3 groups to go) alt.empty"),
        line(NT_SHOWBYTES, "0"), line(NT_STATUS, "0 articles skipped - in history file"),
        line(NT_STATUS, "Removing multiparts from global list"), line(NT_PROGRESSMAX, "0"), line(NT_OVERALLMAX, "0"),
        line(NT_GROUP, "alt.empty"),
        // 411 ends the job, which says why: no NT_SHOWBYTES 0 for it, and the group after it is
        // never asked for
        line(NT_DOWNLOADSTART), line(NT_SHOWBYTES, "1"),
        line(NT_STATUS, "Download stopped"), line(NT_DOWNLOADDONE, "411 No such group no.such.group")};
    EXPECT_EQ(w.lines(), want);
    for (const std::string& l : server.received())
        EXPECT_EQ(l.find("alt.skipped"), std::string::npos) << l;
    // One singles call, for alt.empty only, because the 411 ends the job before alt.after.
    EXPECT_EQ(job.singlesCalls, 1);
}

TEST_F(DownloadJob, SetListFilesNeverFollowWhatIsPlantedAtTheirNames)
{
    // The server takes up to 8 connections, since the helper runs the download again and again.
    FakeNntpServer server(groupsServer({{"alt.test",
                                         {"2 1 2", {ov(1, "pic.rar yEnc (02/02)", "<b@x>", 20),
                                                    ov(2, "pic.rar yEnc (01/02)", "<a@x>", 10)}}}}),
                          8);
    const QString parts = QString::fromStdString((root / "parts").string());
    // Runs one download and reports whether the list files were saved, taking the window's first
    // status line starting "Cannot" as the failure text.
    const auto download = [&] {
        JobWindow w;
        Job job(w, server.port(), {"alt.test"}, 1, parts);
        run(job);
        for (const QString& l : w.lines())   // the failure as the window shows it
            if (l.startsWith(line(NT_STATUS, "Cannot")))
                return testsupport::SaveOutcome{false, l.toStdString()};
        return testsupport::SaveOutcome{true, {}};
    };
    // The first run must succeed, leaving both list files in place as any earlier download would.
    ASSERT_TRUE(download().saved);   // both files are there, as after any earlier download
    testsupport::PlantedTargetsOptions options;
    // Whatever the helper finds saved must hold the set's two ids in part order.
    options.checkSaved = [](const std::filesystem::path& saved) {
        EXPECT_EQ(testsupport::readFile(saved), "BEGIN\r\n<a@x>\r\n<b@x>\r\nEND\r\n");
    };
    // Hands the helper the Multi.text path, the download to repeat and the check above.
    testsupport::expectSavesNeverFollowPlantedTargets(root / "parts" / "Multi.text", download, options);
}
