// The update as a user goes through it, with the real pivora and update on a desktop of their own: the
// question after start-up ("Do not ask again" ticked, Yes), the check against a loopback update
// server, a click on the blue link where the screen shows it, the download, and the updater that
// closes the program and starts the new one from the installation folder.
#include "platform/archive/SignedManifest.h"
#include "platform/registry/Registry.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <memory>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The centre of the blue text in the top rows of a window's picture (the menu bar); null if none.
QPoint blueTextIn(const QImage& shot)
{
    QRect found;
    for (int y = 0; y < std::min(shot.height(), 40); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() > 180 && c.red() < 80 && c.green() < 80)
                found |= QRect(x, y, 1, 1);
        }
    return found.isNull() ? QPoint() : found.center();
}

// The program copied into the sandbox's installation folder, set to ask the version question after
// the start (no tips), with its update server at 127.0.0.1:port.
QString installProgram(Sandbox& sandbox, int port)
{
    const QString program = sandbox.installDir() + "pivora";
    EXPECT_TRUE(QFile::copy(programPath("pivora"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    plat::Registry general;
    EXPECT_TRUE(general.openKey("Software\\Pivora\\Preferences\\General", true));
    general.writeBool("AskDownload", false);   // the question comes after the start
    plat::Registry tips;
    EXPECT_TRUE(tips.openKey("Software\\Pivora\\Tips", true));
    tips.writeBool("ShowOnStartup", false);
    plat::Registry links;
    EXPECT_TRUE(links.openKey("Software\\Pivora\\Links", true));
    links.writeString("UpdateHost", QStringLiteral("127.0.0.1:%1").arg(port));
    return program;
}

// The question answered Yes (its default button) as a user does, once it is on the screen.
void answerTheQuestion(DesktopSession& desk, RunningProgram& p)
{
    const WindowId question = desk.waitForWindow(p, "Pivora Version Checker", 30000);
    ASSERT_NE(question, 0u) << p.output().constData();
    ASSERT_TRUE(desk.key(question, {"Return"}));
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(UpdateRoadX11, TheQuestionTheCheckTheLinkAndTheUpdaterInstallTheNewProgram)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString install = sandbox.installDir();
    FakeHttpServer server;
    const QString program = installProgram(sandbox, server.port());
    // A release: a key made now, the built updater and a stand-in main program that notes where it
    // runs and with how many arguments.
    const plat::SigningKey key = plat::generateSigningKey();
    sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
    const QByteArray zip = makeZip({
        {"update", readAll(programPath("update")), 0100755},
        {"pivora", "#!/bin/sh\npwd > marker\necho \"$#\" >> marker\n", 0100755},
    });
    server.route("/downloads/version2.txt", FakeHttpServer::file("9.0.0.0\r\n", "text/plain"));
    server.route("/downloads/Pivora.zip", FakeHttpServer::file(zip.toStdString(), "application/zip"));
    server.route("/downloads/Pivora.zip.sig",
                 FakeHttpServer::file(plat::signArchive(zip, "Pivora", "9.0.0.0", key.privateKey).toText().toStdString(), "text/plain"));
    // The boxes: "Remember to click...", the upgrade question, "Download complete", the new updater.
    const QString log = sandbox.path("dialogs.log");
    sandbox.writeFile("answers.txt", "OK\nYes\nOK\nOK\n");
    auto env = desk.environment();
    env.insert(env.end(), {{"PIVORA_DIALOG_LOG", log}, {"PIVORA_DIALOG_ANSWERS", sandbox.path("answers.txt")}});
    RunningProgram p(program, {}, env);
    ASSERT_TRUE(p.started());

    const WindowId question = desk.waitForWindow(p, "Pivora Version Checker", 30000);
    ASSERT_NE(question, 0u) << p.output().constData();
    desk.saveScreenshot("update-question", question);
    // "Do not ask again" sits at the bottom left, below the text; Return then answers the default Yes.
    const QRect frame = desk.geometry(question);
    ASSERT_TRUE(desk.click(question, 17, frame.height() - 22));
    plat::Registry general;
    ASSERT_TRUE(desk.waitFor([&] {
        return general.openKeyReadOnly("Software\\Pivora\\Preferences\\General") && general.dwordValue("AskDownload") == 1u;
    }, 10000)) << "ticking the box saved nothing";
    ASSERT_TRUE(desk.key(question, {"Return"}));

    ASSERT_TRUE(desk.waitFor([&] { return readAll(log).contains("Remember to click on the blue link"); }, 30000))
        << readAll(log).constData();
    const WindowId win = desk.waitForWindow(p, "Pivora Version ", 10000);
    ASSERT_NE(win, 0u);
    QPoint link;
    const bool shown = desk.waitFor([&] { return !(link = blueTextIn(desk.grab(win))).isNull(); }, 10000);
    desk.saveScreenshot("update-link", win);
    ASSERT_TRUE(shown) << "no blue link on screen";
    ASSERT_TRUE(desk.click(win, link.x(), link.y()));

    // The updater closes the program (its preferences saved as at any close) and starts the new one.
    ASSERT_TRUE(p.waitForExit(60000)) << readAll(log).constData();
    EXPECT_EQ(p.exitCode(), 0);
    ASSERT_TRUE(desk.waitFor([&] { return readAll(install + "marker").count('\n') == 2; }, 60000)) << readAll(log).constData();
    EXPECT_EQ(readAll(install + "marker"), QFile::encodeName(QDir::cleanPath(install)) + "\n0\n");
    const QStringList boxes = QString::fromUtf8(readAll(log)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(boxes.size(), 4) << readAll(log).constData();
    EXPECT_TRUE(boxes[1].contains("There is a newer version of Pivora available"));
    EXPECT_TRUE(boxes[2].contains("Download complete. Pivora will now quit and install the new version."));
    EXPECT_TRUE(boxes[3].contains("Extracted a newer version of the updater...Press OK"));
    EXPECT_TRUE(QFile::exists(install + "Pivora.zip"));   // the archive stays
    general.closeKey();
    ASSERT_TRUE(general.openKeyReadOnly("Software\\Pivora\\Preferences\\General"));
    EXPECT_EQ(general.dwordValue("AskDownload"), 1u);
    EXPECT_EQ(general.dwordValue("FirstStart"), 0u) << "the close saved the preferences";
    general.closeKey();

    // The next start asks nothing.
    QFile::remove(program);
    ASSERT_TRUE(QFile::copy(programPath("pivora"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    RunningProgram again(program, {}, env);
    const WindowId next = desk.waitForWindow(again, "Pivora Version ", 30000);
    ASSERT_NE(next, 0u) << again.output().constData();
    QImage before;
    ASSERT_TRUE(desk.waitFor([&] {
        const QImage now = desk.grab(next);
        const bool same = !now.isNull() && now == before;
        before = now;
        return same;
    }, 10000));
    EXPECT_EQ(desk.findWindow(again.pid(), "Pivora Version Checker"), 0u);
    ASSERT_TRUE(desk.closeWindow(next));
    ASSERT_TRUE(again.waitForExit(30000));
}

// A desktop and a sandbox with the program installed against a loopback update server; the
// program started with its boxes logged and answered from a script, and the version question
// answered Yes.
class UpdateRoad : public ::testing::Test {
protected:
    void startAndAnswer(const QByteArray& answers)
    {
        ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
        sandbox.writeFile("answers.txt", answers);
        auto env = desk.environment();
        env.insert(env.end(), {{"PIVORA_DIALOG_LOG", log}, {"PIVORA_DIALOG_ANSWERS", sandbox.path("answers.txt")}});
        p = std::make_unique<RunningProgram>(program, QStringList{}, env);
        ASSERT_TRUE(p->started());
        answerTheQuestion(desk, *p);
    }
    QStringList boxes() const { return QString::fromUtf8(readAll(log)).split('\n', Qt::SkipEmptyParts); }
    WindowId mainWindow() { return desk.waitForWindow(*p, "Pivora Version ", 10000); }
    // The main window closed as a user closes it: the program ends.
    void closeProgram()
    {
        const WindowId win = mainWindow();
        ASSERT_NE(win, 0u);
        ASSERT_TRUE(desk.closeWindow(win));
        EXPECT_TRUE(p->waitForExit(30000));
    }

    DesktopSession desk{{.windowManager = true}};
    Sandbox sandbox;
    FakeHttpServer server;
    const QString program = installProgram(sandbox, server.port());
    const QString log = sandbox.path("dialogs.log");
    std::unique_ptr<RunningProgram> p;
};

// A version answer of 64 KiB (a NUL in it) gives a box of a readable length, the NUL shown.
TEST_F(UpdateRoad, AHugeVersionAnswerGivesABoxOfReadableLength)
{
    std::string answer = "1.";
    answer += '\0';
    answer += std::string(65536 - answer.size(), '9');
    server.route("/downloads/version2.txt", FakeHttpServer::file(answer, "text/plain"));
    startAndAnswer({});
    ASSERT_TRUE(desk.waitFor([&] { return readAll(log).contains("is not a valid integer value"); }, 30000))
        << readAll(log).left(400).constData();
    ASSERT_EQ(boxes().size(), 1);
    const QString text = boxes()[0].section('\t', 1);
    EXPECT_LT(text.size(), 300) << text.left(400).toStdString();
    EXPECT_TRUE(text.startsWith("'\\x00999")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026)));
    closeProgram();
}

// The archive trickles (a byte every 20 s): the download fails at the rate bound, as any failed
// download does: the progress window goes, no box, nothing installed, nothing left behind.
TEST_F(UpdateRoad, ATricklingDownloadEndsAtTheRateBoundAndLeavesNothingBehind)
{
    const QString install = sandbox.installDir();
    server.route("/downloads/version2.txt", FakeHttpServer::file("9.0.0.0\r\n", "text/plain"));
    server.route("/downloads/Pivora.zip", FakeHttpServer::trickle(std::string(100, 'z'), 1, 20000));
    startAndAnswer("OK\nYes\n");
    ASSERT_TRUE(desk.waitFor([&] { return readAll(log).contains("Remember to click on the blue link"); }, 30000))
        << readAll(log).constData();
    const WindowId win = mainWindow();
    ASSERT_NE(win, 0u);
    QPoint link;
    ASSERT_TRUE(desk.waitFor([&] { return !(link = blueTextIn(desk.grab(win))).isNull(); }, 10000));
    const QStringList before = entriesOf(install);
    ASSERT_TRUE(desk.click(win, link.x(), link.y()));

    ASSERT_TRUE(desk.waitFor([&] { return server.requestCount("/downloads/Pivora.zip") == 1; }, 20000));
    QElapsedTimer clock;
    clock.start();
    const WindowId progress = desk.waitForWindow(*p, "Pivora - Update", 10000);
    ASSERT_NE(progress, 0u);
    desk.saveScreenshot("update-trickle-progress", progress);
    // The bound is 30 s below 1 KB/s; the window goes once the transfer has failed.
    EXPECT_TRUE(desk.waitFor([&] { return !desk.isViewable(progress); }, 60000));
    EXPECT_LT(clock.elapsed(), 45000);
    EXPECT_GT(clock.elapsed(), 25000);
    EXPECT_TRUE(p->running());
    EXPECT_EQ(boxes().size(), 2) << readAll(log).constData();
    EXPECT_EQ(entriesOf(install), before);
    EXPECT_EQ(server.requestCount("/downloads/Pivora.zip.sig"), 0);
    closeProgram();
}
