// The start archive and the starter hand-over, on real files in a sandboxed installation folder.
#include "mainwindow/StartArchive.h"
#include "platform/archive/SignedManifest.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::makeZip;

namespace {

using testsupport::readAll;

// Every test gets a fresh installation folder and a "program" folder holding an old program file.
// It also gets a signing key whose public half is written to update.pub. The installation path is
// used with a trailing separator, as the concatenations such as install + "PivoraStart.zip"
// require.
class StartArchiveTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        install = sandbox.installDir();
        programDir = sandbox.path("program");
        QDir().mkpath(programDir);
        sandbox.writeFile("program/pivora", "old program");
        key = plat::generateSigningKey();
        sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
    }
    void putArchive(const QByteArray& zip, const QByteArray& sig)
    {
        sandbox.writeFile("install/PivoraStart.zip", zip);
        if (!sig.isNull())
            sandbox.writeFile("install/PivoraStart.zip.sig", sig);
    }
    QByteArray sign(const QByteArray& zip, const QString& version = "3.0.0.0") const
    {
        return plat::signArchive(zip, "Pivora", version, key.privateKey).toText();
    }
    TStartArchiveResult handle() const { return HandleStartArchive(install, programDir, kInstalled); }

    static constexpr const char* kInstalled = "1.0.0";

    QString install, programDir;
    plat::SigningKey key;
    testsupport::DialogRecorder boxes;
};

} // namespace

TEST_F(StartArchiveTest, SignedArchiveIsUnpackedIntoTheProgramFolderAndSetAside)
{
    const QByteArray zip = makeZip({{"pivora", "new program", 0100755}, {"data/No Files.jpg", "jpg"}});
    putArchive(zip, sign(zip));
    EXPECT_EQ(handle(), TStartArchiveResult::Extracted);
    EXPECT_EQ(readAll(programDir + "/pivora"), "new program");
    EXPECT_TRUE(QFileInfo(programDir + "/pivora").isExecutable());
    EXPECT_EQ(readAll(programDir + "/No Files.jpg"), "jpg");
    // The archive and its signature leave their input names and are kept under
    // kAppliedStartArchive as byte-identical copies.
    EXPECT_FALSE(QFileInfo::exists(install + "PivoraStart.zip"));
    EXPECT_FALSE(QFileInfo::exists(install + "PivoraStart.zip.sig"));
    EXPECT_EQ(readAll(install + kAppliedStartArchive), zip);
    EXPECT_EQ(readAll(install + kAppliedStartArchive + ".sig"), sign(zip));
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_TRUE(readAll(install + "Pivora-Debug.txt").contains("version 3.0.0.0 unpacked"));
}

TEST_F(StartArchiveTest, EveryRefusalLeavesTheProgramFolderWhole)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        TStartArchiveResult result;
    };
    const QByteArray good = makeZip({{"pivora", "new program", 0100755}});
    const Case cases[] = {
        {"no archive", [] {}, TStartArchiveResult::NoArchive},
        {"missing manifest", [&] { putArchive(good, QByteArray()); }, TStartArchiveResult::Refused},
        {"wrong key", [&] { putArchive(good, plat::signArchive(good, "Pivora", "3", plat::generateSigningKey().privateKey).toText()); },
         TStartArchiveResult::Refused},
        {"tampered byte", [&] { QByteArray z = good; z[40] = char(z[40] ^ 1); putArchive(z, sign(good)); }, TStartArchiveResult::Refused},
        {"no update.pub", [&] { putArchive(good, sign(good)); QFile::remove(install + "update.pub"); }, TStartArchiveResult::Refused},
        {"not a zip", [&] { putArchive("garbage", sign("garbage")); }, TStartArchiveResult::NotAnArchive},
        {"not a zip, unsigned", [&] { putArchive("garbage", QByteArray()); }, TStartArchiveResult::Refused},
        {"the installed version", [&] { putArchive(good, sign(good, "1.0.0.0")); }, TStartArchiveResult::NotNewer},
        {"an older version", [&] { putArchive(good, sign(good, "0.9.65535.9")); }, TStartArchiveResult::NotNewer},
        {"no version", [&] { putArchive(good, sign(good, "latest")); }, TStartArchiveResult::NotNewer},
        {"dot-dot entry, signed", [&] { const QByteArray z = makeZip({{"../pivora", "x"}}); putArchive(z, sign(z)); }, TStartArchiveResult::Failed},
        {"symlink entry, signed", [&] { const QByteArray z = makeZip({{"pivora", "/bin/sh", 0120777}}); putArchive(z, sign(z)); }, TStartArchiveResult::Failed},
        {"NUL in a name, signed", [&] { const QByteArray z = makeZip({{QByteArray("pivora\0.txt", 11), "x"}}); putArchive(z, sign(z)); },
         TStartArchiveResult::Failed},
    };
    // update.pub is written again each time because the "no update.pub" case deletes it.
    for (const Case& c : cases) {
        QFile::remove(install + "PivoraStart.zip");
        QFile::remove(install + "PivoraStart.zip.sig");
        sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
        c.arrange();
        EXPECT_EQ(handle(), c.result) << c.what;
        EXPECT_EQ(readAll(programDir + "/pivora"), "old program") << c.what;
        EXPECT_EQ(QDir(programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"pivora"})) << c.what;
        // A "../pivora" entry would resolve to root + "/pivora", since the program folder is root
        // + "/program"; that file must not appear.
        EXPECT_FALSE(QFileInfo::exists(sandbox.root() + "/pivora")) << c.what;
    }
    EXPECT_EQ(boxes.count(), 0);
}

// An entry's name is quoted in the log as one line: it cannot add a line of its own.
TEST_F(StartArchiveTest, EntryNamesCannotForgeLogLines)
{
    // The forged name carries CR LF followed by text shaped like a real log entry.
    const QByteArray forged = "a\r\n01-01-2030 [00:00:00] PivoraStart.zip:info: version 9 unpacked";
    const QByteArray zip = makeZip({{"pivora", "new program", 0100755}, {forged, "x"}});
    putArchive(zip, sign(zip));
    EXPECT_EQ(handle(), TStartArchiveResult::Failed);
    // The log is split on LF, so only one LF in the whole file gives the two pieces asserted
    // below.
    const QList<QByteArray> lines = readAll(install + "Pivora-Debug.txt").split('\n');
    ASSERT_EQ(lines.size(), 2);   // one line and the empty piece after its end
    // The entry name's CR and LF appear as the escapes \x0d\x0a, inside quotes.
    EXPECT_TRUE(lines[0].contains("entry \"a\\x0d\\x0a01-01-2030 [00:00:00] PivoraStart.zip:info: version 9 unpacked\"")) << lines[0].toStdString();
}

// The box is the signed archive's: an unsigned one is not even counted.
TEST_F(StartArchiveTest, EmptyArchiveSaysSo)
{
    const QByteArray empty = makeZip({});
    putArchive(empty, QByteArray());
    // An unsigned empty archive is refused before its entries are counted, so no box is shown.
    EXPECT_EQ(handle(), TStartArchiveResult::Refused);
    EXPECT_EQ(boxes.count(), 0);
    putArchive(empty, sign(empty));
    EXPECT_EQ(handle(), TStartArchiveResult::Empty);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Error - no files in the Zip file");
}

// Older than what is installed, newer, the same one again: unpacked only when newer, and once.
TEST_F(StartArchiveTest, UnpackedOnlyWhenNewerAndOnce)
{
    const QByteArray two = makeZip({{"pivora", "program 2", 0100755}});
    const QByteArray three = makeZip({{"pivora", "program 3", 0100755}});
    putArchive(two, sign(two, "0.9.0.0"));
    EXPECT_EQ(handle(), TStartArchiveResult::NotNewer);
    EXPECT_EQ(readAll(programDir + "/pivora"), "old program");
    EXPECT_TRUE(QFileInfo::exists(install + "PivoraStart.zip"));
    EXPECT_TRUE(readAll(install + "Pivora-Debug.txt").contains("version 0.9.0.0 is not newer than 1.0.0"));

    putArchive(three, sign(three, "3.0.0.0"));
    EXPECT_EQ(handle(), TStartArchiveResult::Extracted);
    EXPECT_EQ(readAll(programDir + "/pivora"), "program 3");
    sandbox.writeFile("program/pivora", "program 3, changed since");
    // The applied archive was moved aside, so there is nothing left to handle. The changed program
    // file is not touched.
    EXPECT_EQ(handle(), TStartArchiveResult::NoArchive);

    // Put back, or an older one signed after it: the archive unpacked last is the bar.
    for (const auto& [zip, version] : {std::pair{three, "3.0.0.0"}, std::pair{two, "2.0.0.0"}}) {
        putArchive(zip, sign(zip, version));
        EXPECT_EQ(handle(), TStartArchiveResult::NotNewer) << version;
        EXPECT_EQ(readAll(programDir + "/pivora"), "program 3, changed since") << version;
    }
    const QByteArray four = makeZip({{"pivora", "program 4", 0100755}});
    putArchive(four, sign(four, "3.0.0.1"));
    EXPECT_EQ(handle(), TStartArchiveResult::Extracted);
    EXPECT_EQ(readAll(programDir + "/pivora"), "program 4");
}

TEST_F(StartArchiveTest, StarterIsReplacedOnlyWhenBothExist)
{
    sandbox.writeFile("install/PivoraStart.new", "new");
    EXPECT_FALSE(ReplaceStarter(install));   // no old starter: the new file keeps its name
    EXPECT_TRUE(QFileInfo::exists(install + "PivoraStart.new"));
    EXPECT_FALSE(QFileInfo::exists(install + "PivoraStart"));

    sandbox.writeFile("install/PivoraStart", "old");
    EXPECT_TRUE(ReplaceStarter(install));
    EXPECT_EQ(readAll(install + "PivoraStart"), "new");
    EXPECT_FALSE(QFileInfo::exists(install + "PivoraStart.new"));
    EXPECT_FALSE(ReplaceStarter(install));   // nothing new

    if (::geteuid() != 0) {   // root may rename in a read-only folder
        sandbox.writeFile("install/PivoraStart.new", "newer");
        ::chmod(QFile::encodeName(install).constData(), 0555);
        EXPECT_FALSE(ReplaceStarter(install));
        ::chmod(QFile::encodeName(install).constData(), 0755);
        EXPECT_EQ(readAll(install + "PivoraStart"), "new");
    }
}
