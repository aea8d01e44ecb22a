// The post job against a real news server: a private INN of its own. What it stored is read back over
// a plain connection and decoded by Python's binascii, independent of our coder.
#include "platform/messages/MessageTarget.h"
#include "tests/support/InnServer.h"
#include "tests/support/NewsWindow.h"
#include "tests/support/TempFolder.h"
#include "usenet/NNTPThread.h"
#include "usenet/NewsThreadMessages.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

using testsupport::InnServer;
namespace fs = std::filesystem;

namespace {

// The group the byte-for-byte test posts into and reads back from.
const char* const kPostGroup = "alt.binaries.pivora.post";
// The " n" after the name gives the group INN's no-posting status, so any post to it is refused.
const char* const kClosedGroup = "alt.binaries.pivora.closed";

class PostServer : public testsupport::TempFolderTest {
protected:
    static void SetUpTestSuite()
    {
        // On failure the server is null and reason holds the explanation, which SetUp turns into a
        // skip.
        server = InnServer::startOrExplain({kPostGroup, std::string(kClosedGroup) + " n"}, reason);
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        // The skip comes before TempFolderTest::SetUp, so a skipped case makes no temporary
        // folder.
        if (!reason.empty())
            GTEST_SKIP() << "private news server unavailable: " << reason;
        TempFolderTest::SetUp();
    }

    QString file(const std::string& name, std::size_t size)
    {
        // Seeded with the size, so a given size always gives the same bytes; a size of 0 writes an
        // empty file.
        std::mt19937 random(static_cast<unsigned>(size));
        std::string data(size, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        return QString::fromStdString(write(name, data).string());
    }
    void post(testsupport::NewsWindow& w, const QString& group, const QList<TPostEntry>& queue)
    {
        // The job keeps a pointer to queue, which lives until post returns, after the wait below.
        ThreadOwner<TNNTPThread> job(new TNNTPThread(&queue, w.target.handle(), "127.0.0.1", server->port(), 1, false,
                                                     {group}, "Poster <poster@pivora.test>", false, {}, {}, {},
                                                     QString::fromStdString((root / "parts").string()), false, 0));
        job->Start();
        // Posting gets 60000 ms, twice the news server test's wait, for the multipart file.
        ASSERT_TRUE(plat::waitServingSends([&] { return job->Finished(); }, 60000));
    }

    static inline std::unique_ptr<InnServer> server;
    static inline std::string reason;
};

} // namespace

// Three files (one of three parts, one with a non-ASCII name, one empty) come back byte for byte,
// under the subjects and part markers they were posted with.
TEST_F(PostServer, PostedFilesDecodeByteForByteWithAnIndependentDecoder)
{
    struct Posted {
        QString path, name;
        std::vector<QString> markers;
    };
    const QString unicodeName = QString::fromUtf8("Fête à Zürich – 写真.jpg");
    // 539820 + 45 * 100 is 544320 bytes, expected to come back as three parts.
    const std::vector<Posted> files = {
        {file("several.bin", 539820 + 45 * 100), "several.bin", {"01/03", "02/03", "03/03"}},   // 12101 lines
        {file(unicodeName.toStdString(), 4000), unicodeName, {"01/01"}},
        {file("empty.dat", 0), "empty.dat", {"01/01"}},
    };
    QList<TPostEntry> queue;
    for (const Posted& f : files)
        queue.push_back({2, f.path, "inn test - " + f.name});
    testsupport::NewsWindow w({NT_WORK});
    post(w, kPostGroup, queue);
    EXPECT_TRUE(w.texts(NT_POSTERROR).empty()) << w.texts(NT_POSTERROR)[0].toStdString();
    // The last code the window received must be NT_POSTDONE, so the job ended after its last post.
    EXPECT_EQ(w.codes().back(), NT_POSTDONE);

    fs::create_directory(root / "decoded");
    QProcess python;
    // The script reads the group over a plain connection, writes decoded files into the folder and
    // prints a JSON array, one object per post; a non-zero exit shows its error output.
    python.start("python3", {PIVORA_TEST_SOURCE_DIR "/tests/usenet/inn/uu_readback.py", "127.0.0.1",
                             QString::number(server->port()), kPostGroup, QString::fromStdString((root / "decoded").string())});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray posts = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // One decoded post per file, in the order the files were queued.
    ASSERT_EQ(posts.size(), qsizetype(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name.toStdString());
        const QJsonObject p = posts[qsizetype(i)].toObject();
        EXPECT_EQ(p["base"].toString(), "inn test - " + files[i].name);
        std::vector<QString> markers;
        for (const auto& m : p["markers"].toArray())
            markers.push_back(m.toString());
        EXPECT_EQ(markers, files[i].markers);
        EXPECT_EQ(p["name"].toString(), files[i].name);
        EXPECT_EQ(p["from"].toString(), "Poster <poster@pivora.test>");
        // The Python decoder must see the poster header the thread writes, kNewsPoster.
        EXPECT_EQ(p["poster"].toString(), TNNTPThread::kNewsPoster);
        // The decoded file must equal the original byte for byte, the empty and non-ASCII-named
        // ones included.
        EXPECT_EQ(testsupport::readFile(p["file"].toString().toStdString()),
                  testsupport::readFile(files[i].path.toStdString()));
    }
}

// A group that takes no posts: the server's own refusal reaches the window, and the job still ends.
TEST_F(PostServer, AGroupThatRefusesPostingShowsTheServersText)
{
    testsupport::NewsWindow w({NT_WORK});
    // A 100-byte file, so one part, posted to the group that takes no posts.
    post(w, kClosedGroup, {{2, file("refused.bin", 100), "refused - refused.bin"}});
    ASSERT_EQ(w.texts(NT_POSTERROR).size(), 1u);
    const QString text = w.texts(NT_POSTERROR)[0];
    // 441 is the server's posting-failed reply; the window gets the server's own line, which names
    // the group.
    EXPECT_TRUE(text.startsWith("441 ")) << text.toStdString();
    EXPECT_TRUE(text.contains(kClosedGroup)) << text.toStdString();
    // A refused post does not stop the job: it still ends with NT_POSTDONE.
    EXPECT_EQ(w.codes().back(), NT_POSTDONE);
}
