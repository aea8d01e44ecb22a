// The whole download job against a private INN: yEnc and UU sets and singles, hostile names and
// planted links are fetched, joined and decoded; the attachments folder ends up holding exactly the
// original bytes and nothing else, the history what was done, and a second run fetches nothing.
#include "platform/messages/MessageTarget.h"
#include "tests/support/BinaryPosts.h"
#include "tests/support/InnServer.h"
#include "tests/support/NewsWindow.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

using testsupport::InnServer;
namespace fs = std::filesystem;

namespace {

const char* const kArticlesGroup = "alt.binaries.pivora.articles";

struct ArticleWindow : testsupport::NewsWindow {
    ArticleWindow() : NewsWindow({NT_WORK, NT_PROGRESSPOS, NT_OVERALLPOS}) {}
};

// Each entry's name and what it holds: a file's size and CRC (short enough to read in a failure),
// a symlink's target.
std::string summary(const std::string& bytes)
{
    return std::to_string(bytes.size()) + " bytes, crc " + testsupport::hex8(testsupport::zcrc(bytes));
}

std::map<std::string, std::string> folderFiles(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string()
                                                             : summary(testsupport::readFile(e.path()));
    return files;
}

} // namespace

class ArticleDownload : public testsupport::TempFolderTest {
protected:
    void SetUp() override
    {
        if (const std::string why = InnServer::unavailableReason(); !why.empty())
            GTEST_SKIP() << "private news server unavailable: " << why;
        TempFolderTest::SetUp();
        ::setenv("PIVORA_REGISTRY", (root / "registry.reg").c_str(), 1);
        server.start({kArticlesGroup});
    }
    void TearDown() override
    {
        server.stop();
        ::unsetenv("PIVORA_REGISTRY");
        if (!root.empty())
            TempFolderTest::TearDown();
    }
    void post(const std::string& subject, std::vector<std::string> body)
    {
        InnServer::Article a;
        a.group = kArticlesGroup;
        a.subject = subject;
        a.body = std::move(body);
        ids[subject] = server.post({a}).front();
    }
    void runJob(ArticleWindow& w, THistory& history)
    {
        plat::StringList known(true);
        for (const char* e : {".JPG", ".GIF", ".PNG"})
            known.add(e);
        TNNTPThread job(nullptr, w.target.handle(), "127.0.0.1", server.port(), 1, false, {kArticlesGroup}, {}, true, {},
                        {}, QString::fromStdString(attachments.string()), QString::fromStdString(parts.string()),
                        false, 0, known);
        job.SetHistory(&history);
        job.Start();
        ASSERT_TRUE(plat::waitServingSends([&] { return job.Finished(); }, 60000));
        job.TerminateAndWait();
    }

    InnServer server;
    std::map<std::string, std::string> ids;   // subject -> message-id
    fs::path attachments, parts;
};

TEST_F(ArticleDownload, SetsAndSinglesDecodeToTheOriginalBytesOnceAndNothingOutsideTheFolder)
{
    using namespace testsupport;
    attachments = root / "attachments";
    parts = root / "parts";
    fs::create_directories(attachments);
    fs::create_directories(parts);

    const std::string album = randomBytes(10000, 1), bad = randomBytes(5000, 2), gap = randomBytes(9000, 3),
                      scan = randomBytes(3000, 4), notes = randomBytes(700, 5), clip = randomBytes(600, 6),
                      evil = randomBytes(300, 7), small = randomBytes(100, 8);
    // Out of order, the set with a bad part CRC, and the set missing its part 2 (its parts stay singles).
    post("album yEnc (03/03)", yencPart(album, "album.jpg", 3, 3, 4000));
    post("album yEnc (01/03)", yencPart(album, "album.jpg", 1, 3, 4000));
    post("bad yEnc (01/02)", yencPart(bad, "bad.bin", 1, 2, 2500));
    post("bad yEnc (02/02)", yencPart(bad, "bad.bin", 2, 2, 2500, true));
    post("album yEnc (02/03)", yencPart(album, "album.jpg", 2, 3, 4000));
    post("gap yEnc (01/03)", yencPart(gap, "gap.bin", 1, 3, 3000));
    post("gap yEnc (03/03)", yencPart(gap, "gap.bin", 3, 3, 3000));
    const auto scanParts = splitInto(uuLines(scan, "scan.gif"), 2);
    post("scan.gif (01/02)", scanParts[0]);
    post("scan.gif (02/02)", scanParts[1]);
    post("notes", uuLines(notes, "notes.png"));
    post("clip yEnc", yencSingle(clip, "clip.xyz"));        // yEnc: decoded whatever its extension
    post("table", uuLines(small, "table.xyz"));             // UU: an unknown extension is passed over
    post("plain", {"just words"});
    post("nameless yEnc", {"no keyword line"});
    // Hostile names: each ends up as a plain name in the folder, or as nothing.
    post("evil yEnc", yencSingle(evil, "..\\..\\evil.exe"));
    post("passwd yEnc", yencSingle(small, "/etc/passwd"));
    post("dots yEnc", yencSingle(small, ".."));
    post("hidden", uuLines(small, ".bash_login.png"));
    post("long yEnc", yencSingle(small, std::string(300, 'n') + ".jpg"));
    post("latin yEnc", yencSingle(small, "caf\xe9.jpg"));
    post("far yEnc", {"=ybegin part=1 total=1 line=128 size=10 name=far.bin", "=ypart begin=2000000000 end=2000000001",
                      "abc", "=yend size=2 part=1"});
    post("mine yEnc", yencSingle(small, "mine.jpg"));       // a file of that name is there already
    post("link yEnc", yencSingle(small, "link.jpg"));       // a symlink of that name is there already

    const fs::path outside = root / "outside";
    writeFile(outside, "keep");
    writeFile(attachments / "mine.jpg", "mine");
    fs::create_symlink(outside, attachments / "link.jpg");
    for (int k = 0; k < 25; ++k)   // a link under every work file's name
        fs::create_symlink(outside, parts / ("Article" + std::to_string(k) + ".txt"));

    THistory history(QString::fromStdString((root / "history").string()));
    ArticleWindow w;
    runJob(w, history);

    // "..\..\evil.exe" loses its backslashes, and the dot that would hide it. The set with a bad part
    // CRC is kept under a name that says so.
    std::map<std::string, std::string> want = {
        {"album.jpg", summary(album)}, {"bad.bin.damaged", summary(bad)}, {"scan.gif", summary(scan)},
        {"notes.png", summary(notes)}, {"clip.xyz", summary(clip)}, {"_...evil.exe", summary(evil)},
        {"etcpasswd", summary(small)}, {"_bash_login.png", summary(small)},
        {std::string(251, 'n') + ".jpg", summary(small)}, {"caf\xc3\xa9.jpg", summary(small)},
        {"mine.jpg", summary("mine")}, {"link.jpg", "-> " + outside.string()}};
    // gap.bin's parts came as singles, each found incomplete: the last one's bytes are kept, at their
    // place, and nothing takes the file's own name.
    EXPECT_TRUE(readFile(attachments / "gap.bin.incomplete").substr(6000) == gap.substr(6000));
    auto files = folderFiles(attachments);
    files.erase("gap.bin.incomplete");
    EXPECT_EQ(files, want);
    EXPECT_EQ(readFile(outside), "keep");
    // The parts folder keeps the set lists and the links no work file needed; work files are gone.
    int lists = 0;
    for (const auto& [name, held] : folderFiles(parts)) {
        if (name == "Multi.text" || name == "Multiparts.text")
            ++lists;
        else
            EXPECT_EQ(held, "-> " + outside.string()) << name;
    }
    EXPECT_EQ(lists, 2);

    std::set<QString> written;
    for (const QString& t : w.texts(NT_FILEWRITTEN))
        written.insert(t);
    std::set<QString> wantWritten;
    for (const auto& [name, bytes] : want)
        if (name != "mine.jpg" && name != "link.jpg" && name != "bad.bin.damaged")
            wantWritten.insert(QString::fromStdString((attachments / name).string()));
    EXPECT_EQ(written, wantWritten);
    const QString in = QString::fromStdString(attachments.string()) + "/";
    EXPECT_EQ(w.texts(NT_FILEDAMAGED),
              (std::vector<QString>{"CRC error: " + in + "bad.bin (Bad CRC in part 2), kept as bad.bin.damaged",
                                    "Incomplete: " + in + "gap.bin, parts missing, kept as gap.bin.incomplete",
                                    "Incomplete: " + in + "gap.bin, parts missing, kept as gap.bin.incomplete",
                                    "Refused: " + in + "far.bin (Invalid part length), nothing written"}));
    EXPECT_EQ(w.texts(NT_FILEEXISTS).size(), 2u);   // mine.jpg, link.jpg
    EXPECT_EQ(w.texts(NT_UNKNOWNEXT), (std::vector<QString>{"File has an unknown file extension."}));
    EXPECT_EQ(w.texts(NT_NOATTACHMENT).size(), 3u);   // plain, nameless, ".."
    EXPECT_TRUE(w.texts(NT_CONNECTFAILED).empty());

    // Articles whose file is incomplete are not recorded: a later run may find the rest.
    const std::set<std::string> unrecorded = {"plain", "nameless yEnc", "dots yEnc", "gap yEnc (01/03)",
                                              "gap yEnc (03/03)"};
    THistoryRec rec;
    for (const auto& [subject, id] : ids) {
        const bool recorded = !unrecorded.count(subject);
        EXPECT_EQ(history.Contains(QString::fromStdString(id), rec), recorded) << subject;
    }

    ArticleWindow again;   // everything handled is in the history: nothing is fetched or written again
    runJob(again, history);
    EXPECT_TRUE(again.texts(NT_FILEWRITTEN).empty());
    const auto status = again.texts(NT_STATUS);
    EXPECT_NE(std::find(status.begin(), status.end(),
                        QString::number(ids.size() - unrecorded.size()) + " articles skipped - in history file"),
              status.end());
    files = folderFiles(attachments);
    files.erase("gap.bin.incomplete");
    EXPECT_EQ(files, want);
}
