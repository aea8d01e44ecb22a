// The real pivora program, installed into a sandbox: the install and single-copy checks, the windows'
// creation and destruction order, a clean close through the close channel, a restart after SIGKILL,
// the lock not passed on to started programs, and the start archive and starter hand-overs.
#include "platform/archive/SignedManifest.h"
#include "platform/instance/CloseChannel.h"
#include "platform/registry/Registry.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QStringList kFormOrder = {
    "TfrmMain", "TfrmAskforDownload", "TfrmOptions", "TfrmMediaPlayer", "TfrmNewsgroups", "TfrmScreenCapture",
    "TfrmSearch", "TfrmSlideshow", "TfrmAbout", "TfrmCaptureInstructions", "TfrmNewsGroupList",
    "TfrmSlideShowSpeed", "TfrmZipInfo", "TfrmDownloadProgress", "TfrmHTTPImages", "TfrmWebImagesProgress",
    "TfrmPleaseWait", "TfrmPost", "TfrmPostAntiSpam", "TfrmBatchConvert",
};

class PivoraProgramTest : public SandboxTest {
protected:
    void SetUp() override
    {
        // Installed as the installer does it: the program in the installation folder, "Path" set.
        program = sandbox.installProgram("pivora");
        ASSERT_FALSE(program.isEmpty());
        dialogLog = sandbox.path("dialogs.log");
        formTrace = sandbox.path("forms.log");
    }

    std::vector<std::pair<QString, QString>> env() const
    {
        return {{"PIVORA_DIALOG_LOG", dialogLog}, {"PIVORA_FORM_TRACE", formTrace}};
    }
    std::unique_ptr<RunningProgram> start() const { return std::make_unique<RunningProgram>(program, QStringList(), env()); }
    QStringList trace() const { return QString::fromUtf8(readAll(formTrace)).split('\n', Qt::SkipEmptyParts); }
    QStringList dialogs() const { return QString::fromUtf8(readAll(dialogLog)).split('\n', Qt::SkipEmptyParts); }
    // The close channel takes a connection: the file alone may be the socket a killed copy left,
    // which the starting copy replaces only after its windows are made and linked.
    static bool listening(const QString& path)
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        const bool open = probe.waitForConnected(200);
        probe.abort();
        return open;
    }
    bool waitUntilRunning(RunningProgram& p) const
    {
        return waitUntil([&] { return !p.running() || trace().contains("create TfrmBatchConvert"); }, 30000)
               && p.running()
               && waitUntil([&] { return listening(sandbox.root() + "/runtime/pivora/close.sock"); }, 10000);
    }
    // Closes the running copy as the updater does, and expects a clean end.
    void closeCleanly(RunningProgram& p) const
    {
        ASSERT_TRUE(plat::CloseChannel::requestClose(10000));
        ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
        EXPECT_FALSE(p.crashed()) << p.output().constData();
        EXPECT_EQ(p.exitCode(), 0) << p.output().constData();
    }

    QString program, dialogLog, formTrace;
};

} // namespace

TEST_F(PivoraProgramTest, NotInstalledShowsTheInstallMessageAndCreatesNoWindow)
{
    struct Case {
        const char* what;
        std::function<void()> uninstall;
    };
    const Case cases[] = {
        {"no Path value", [] { plat::Registry r; r.openKey("\\Software\\Pivora", false); r.deleteValue("Path"); }},
        {"empty Path value", [] { plat::Registry r; r.openKey("\\Software\\Pivora", false); r.writeString("Path", ""); }},
        {"no key", [] { plat::Registry().deleteKey("\\Software\\Pivora"); }},
    };
    for (const Case& c : cases) {
        c.uninstall();
        QFile::remove(dialogLog);
        const ProgramResult r = runProgram(program, {}, env(), 30000);
        ASSERT_TRUE(r.finished) << c.what;
        EXPECT_EQ(dialogs(), QStringList({"Pivora\tThe application does not appear to be installed correctly. Please reinstall Pivora."}))
            << c.what << r.output.constData();
        EXPECT_TRUE(trace().isEmpty()) << c.what;
    }
}

TEST_F(PivoraProgramTest, RunsCreatesInOrderAndClosesCleanlyInReverse)
{
    auto p = start();
    ASSERT_TRUE(waitUntilRunning(*p)) << p->output().constData();
    closeCleanly(*p);
    QStringList expected;
    for (const QString& f : kFormOrder)
        expected << "create " + f;
    for (auto it = kFormOrder.rbegin(); it != kFormOrder.rend(); ++it)
        expected << "destroy " + *it;
    EXPECT_EQ(trace(), expected);
    EXPECT_TRUE(dialogs().isEmpty());
    // The placement was written at closing.
    EXPECT_TRUE(readAll(sandbox.root() + "/config/pivora/pivora.INI").contains("NormPos"));
}

TEST_F(PivoraProgramTest, TheStartLoadsNeitherTheHttpNorTheRarePictureLibrary)
{
    // They come with the first web request and the first picture only ImageMagick reads: every
    // library loaded before the first window costs the start its time.
    auto p = start();
    ASSERT_TRUE(waitUntilRunning(*p)) << p->output().constData();
    const QByteArray maps = readAll(QStringLiteral("/proc/%1/maps").arg(p->pid()));
    EXPECT_TRUE(maps.contains("libQt6Widgets"));
    EXPECT_FALSE(maps.contains("libcurl"));
    EXPECT_FALSE(maps.contains("libMagickCore"));
    closeCleanly(*p);
}

TEST_F(PivoraProgramTest, SecondCopyIsRefusedAndTheFirstGoesOn)
{
    auto first = start();
    ASSERT_TRUE(waitUntilRunning(*first)) << first->output().constData();
    const ProgramResult second = runProgram(program, {}, env(), 30000);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(dialogs(), QStringList({"Pivora\tOnly one copy of Pivora can be running."}));
    EXPECT_EQ(trace().count("create TfrmMain"), 1);   // the second copy created no window
    EXPECT_TRUE(first->running());
    closeCleanly(*first);   // and the first still answers
}

TEST_F(PivoraProgramTest, ACopyKilledHardDoesNotBlockTheNextStart)
{
    {
        auto first = start();
        ASSERT_TRUE(waitUntilRunning(*first));
        first->killHard();
        ASSERT_TRUE(first->waitForExit(10000));
    }
    QFile::remove(formTrace);
    // The dead copy's socket stays until the next copy listens: waiting for it must not see the old one.
    QFile::remove(sandbox.root() + "/runtime/pivora/close.sock");
    auto next = start();
    ASSERT_TRUE(waitUntilRunning(*next)) << next->output().constData();
    EXPECT_TRUE(dialogs().isEmpty());
    closeCleanly(*next);
}

TEST_F(PivoraProgramTest, TheSingleCopyLockIsNotPassedToStartedPrograms)
{
    auto p = start();
    ASSERT_TRUE(waitUntilRunning(*p));
    // Find the lock among the program's descriptors and read its flags: close-on-exec must be set.
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(p->pid());
    bool found = false;
    for (const QString& fd : QDir(fdDir).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (!QFileInfo(fdDir + "/" + fd).symLinkTarget().endsWith("/Second Copy.lock"))
            continue;
        found = true;
        const QByteArray info = readAll(QStringLiteral("/proc/%1/fdinfo/%2").arg(p->pid()).arg(fd));
        const int at = info.indexOf("flags:");
        ASSERT_GE(at, 0);
        const uint flags = info.mid(at + 6, info.indexOf('\n', at) - at - 6).trimmed().toUInt(nullptr, 8);
        EXPECT_TRUE(flags & 02000000u) << "O_CLOEXEC missing: " << info.constData();
    }
    EXPECT_TRUE(found);
    closeCleanly(*p);
}

TEST_F(PivoraProgramTest, SignedStartArchiveIsUnpackedAndTheStarterReplaced)
{
    const plat::SigningKey key = plat::generateSigningKey();
    const QByteArray zip = makeZip({{"readme.txt", "from the start archive"}, {"tools/helper", "#!/bin/sh\n", 0100755}});
    sandbox.writeFile("install/PivoraStart.zip", zip);
    sandbox.writeFile("install/PivoraStart.zip.sig", plat::signArchive(zip, "Pivora", "2.0.0.0", key.privateKey).toText());
    sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
    sandbox.writeFile("install/PivoraStart", "old starter");
    sandbox.writeFile("install/PivoraStart.new", "new starter");

    auto p = start();
    ASSERT_TRUE(waitUntilRunning(*p));
    closeCleanly(*p);
    EXPECT_EQ(readAll(sandbox.installDir() + "readme.txt"), "from the start archive");
    EXPECT_TRUE(QFileInfo(sandbox.installDir() + "helper").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(sandbox.installDir() + "PivoraStart.zip"));   // set aside: applied once
    EXPECT_EQ(readAll(sandbox.installDir() + "PivoraStart.applied.zip"), zip);
    EXPECT_EQ(readAll(sandbox.installDir() + "PivoraStart"), "new starter");
    EXPECT_FALSE(QFileInfo::exists(sandbox.installDir() + "PivoraStart.new"));
}

// Three starts: a signed archive older than the program, then a newer one, then that one again.
TEST_F(PivoraProgramTest, AStartArchiveIsAppliedOnlyWhenNewerAndOnce)
{
    const plat::SigningKey key = plat::generateSigningKey();
    sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
    const auto startOnce = [&] {
        auto p = start();
        ASSERT_TRUE(waitUntilRunning(*p));
        closeCleanly(*p);
    };
    const auto put = [&](const QByteArray& text, const QString& version) {
        const QByteArray zip = makeZip({{"readme.txt", text}});
        sandbox.writeFile("install/PivoraStart.zip", zip);
        sandbox.writeFile("install/PivoraStart.zip.sig", plat::signArchive(zip, "Pivora", version, key.privateKey).toText());
    };
    put("older", "0.0.1.0");
    startOnce();
    EXPECT_FALSE(QFileInfo::exists(sandbox.installDir() + "readme.txt"));
    EXPECT_TRUE(readAll(sandbox.installDir() + "Pivora-Debug.txt").contains("version 0.0.1.0 is not newer than"));

    put("newer", "9.0.0.0");
    startOnce();
    EXPECT_EQ(readAll(sandbox.installDir() + "readme.txt"), "newer");
    sandbox.writeFile("install/readme.txt", "edited since");
    startOnce();
    EXPECT_EQ(readAll(sandbox.installDir() + "readme.txt"), "edited since");
    put("newer", "9.0.0.0");   // the same archive once more
    startOnce();
    EXPECT_EQ(readAll(sandbox.installDir() + "readme.txt"), "edited since");
    EXPECT_TRUE(dialogs().isEmpty());
}

TEST_F(PivoraProgramTest, ForgedStartArchiveIsRefusedWithALogLine)
{
    const plat::SigningKey key = plat::generateSigningKey();
    QByteArray zip = makeZip({{"pivora", "not the real program", 0100755}});
    const QByteArray sig = plat::signArchive(zip, "Pivora", "2.0.0.0", key.privateKey).toText();
    zip[zip.size() / 2] = char(zip[zip.size() / 2] ^ 0x20);
    sandbox.writeFile("install/PivoraStart.zip", zip);
    sandbox.writeFile("install/PivoraStart.zip.sig", sig);
    sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
    const QByteArray before = readAll(program);

    auto p = start();
    ASSERT_TRUE(waitUntilRunning(*p));
    closeCleanly(*p);
    EXPECT_EQ(readAll(program), before);
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_TRUE(readAll(sandbox.installDir() + "Pivora-Debug.txt").contains("refused, nothing was unpacked"));
}

TEST_F(PivoraProgramTest, AFirstRunThenACloseWritesThePreferencesFromTheMainWindow)
{
    // A true first run: no preferences at all (the update question stays away: no X server shows it).
    plat::Registry().deleteKey("\\Software\\Pivora\\Preferences");
    auto p = start();
    ASSERT_TRUE(waitUntilRunning(*p)) << p->output().constData();
    closeCleanly(*p);
    plat::Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly("\\Software\\Pivora\\Preferences\\General"));
    EXPECT_EQ(reg.dwordValue("FirstStart"), 0u) << "written by the save at closing";
    // A first start has no stored view style or side: what the window showed is written.
    EXPECT_EQ(reg.stringValue("ThumbPos"), "BOTTOM");
    EXPECT_EQ(reg.dwordValue("FileListType"), 4u);
    reg.closeKey();
    ASSERT_TRUE(reg.openKeyReadOnly("\\Software\\Pivora\\Preferences\\Thumbnails"));
    EXPECT_EQ(reg.dwordValue("Width"), 85u);
    EXPECT_EQ(reg.dwordValue("Border"), 6u);
    // The thumbnail bar sat at the bottom, a thumbnail's height and its margins high.
    const QString ini = QString::fromUtf8(readAll(sandbox.root() + "/config/pivora/pivora.INI"));
    EXPECT_TRUE(ini.contains("Panel7.Height=135")) << ini.toStdString();
}
