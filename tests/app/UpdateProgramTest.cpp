// The update program on its own, as the main program starts it: without a running copy it installs
// nothing from an archive older than itself and starts the installed program again; a copy that never
// ends keeps it waiting, then it gives up with nothing done.
#include "platform/archive/SignedManifest.h"
#include "platform/instance/InstanceLock.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>


using namespace testsupport;

namespace {

// A stand-in main program: it notes where it ran and with how many arguments.
const QByteArray kOldProgram = "#!/bin/sh\necho old > marker\npwd >> marker\necho \"$#\" >> marker\n";

class UpdateProgramTest : public SandboxTest {
protected:
    void SetUp() override
    {
        install = sandbox.installDir();
        key = plat::generateSigningKey();
        sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
        sandbox.writeFile("install/pivora", kOldProgram);
        QFile::setPermissions(install + "pivora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        updater = install + "update";
        ASSERT_TRUE(QFile::copy(programPath("update"), updater));
    }
    void publish(const QByteArray& zip, const QString& version)
    {
        sandbox.writeFile("install/Pivora.zip", zip);
        sandbox.writeFile("install/Pivora.zip.sig", plat::signArchive(zip, "Pivora", version, key.privateKey).toText());
    }
    QString install, updater;
    plat::SigningKey key;
};

} // namespace

TEST_F(UpdateProgramTest, AnArchiveOlderThanTheUpdaterIsNotInstalledAndTheProgramStartsAgain)
{
    // Swapped, after the main program's check, for an older but genuinely signed archive.
    publish(makeZip({{"pivora", "#!/bin/sh\necho new > marker\n", 0100755}, {"help.htm", "old help"}}), "0.0.1.0");
    const ProgramResult r = runProgram(updater, {}, {}, 30000);
    ASSERT_TRUE(r.finished) << r.output.constData();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.output.isEmpty()) << r.output.constData();   // it reports nothing of its own
    ASSERT_TRUE(waitUntil([&] { return readAll(install + "marker").count('\n') == 3; }, 10000));
    EXPECT_EQ(readAll(install + "marker"), "old\n" + QFile::encodeName(QDir::cleanPath(install)) + "\n0\n");
    EXPECT_EQ(readAll(install + "pivora"), kOldProgram);
    EXPECT_FALSE(QFile::exists(install + "help.htm"));
    EXPECT_TRUE(QFile::exists(install + "Pivora.zip"));
}

TEST_F(UpdateProgramTest, ACopyThatNeverEndsMakesItGiveUpAfterAMinuteWithNothingDone)
{
    publish(makeZip({{"pivora", "#!/bin/sh\necho new > marker\n", 0100755}}), "9.0.0.0");
    // The lock the running copy holds, held by a program that never closes.
    const QString lockFile = plat::InstanceLock::defaultLockFile();
    QDir().mkpath(QFileInfo(lockFile).path());
    RunningProgram holder("flock", {"--no-fork", lockFile, "sleep", "300"});
    ASSERT_TRUE(holder.started());
    plat::InstanceLock probe;
    ASSERT_TRUE(waitUntil([&] {
        const bool held = probe.acquire(lockFile) == plat::InstanceLock::State::HeldByOther;
        probe.release();
        return held;
    }, 10000));
    QElapsedTimer waited;
    waited.start();
    const ProgramResult r = runProgram(updater, {}, {}, 90000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_GE(waited.elapsed(), 59000);
    EXPECT_EQ(readAll(install + "pivora"), kOldProgram);
    EXPECT_FALSE(QFile::exists(install + "marker"));
    holder.killHard();
}
