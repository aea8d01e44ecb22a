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

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    QByteArray sign(const QByteArray& zip) const { return plat::signArchive(zip, "Pivora", "3.0.0.0", key.privateKey).toText(); }

    QString install, programDir;
    plat::SigningKey key;
    testsupport::DialogRecorder boxes;
};

} // namespace

TEST_F(StartArchiveTest, SignedArchiveIsUnpackedIntoTheProgramFolderAndKept)
{
    const QByteArray zip = makeZip({{"pivora", "new program", 0100755}, {"data/No Files.jpg", "jpg"}});
    putArchive(zip, sign(zip));
    EXPECT_EQ(HandleStartArchive(install, programDir), TStartArchiveResult::Extracted);
    EXPECT_EQ(readAll(programDir + "/pivora"), "new program");
    EXPECT_TRUE(QFileInfo(programDir + "/pivora").isExecutable());
    EXPECT_EQ(readAll(programDir + "/No Files.jpg"), "jpg");
    EXPECT_TRUE(QFileInfo::exists(install + "PivoraStart.zip"));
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
        {"dot-dot entry, signed", [&] { const QByteArray z = makeZip({{"../pivora", "x"}}); putArchive(z, sign(z)); }, TStartArchiveResult::Failed},
        {"symlink entry, signed", [&] { const QByteArray z = makeZip({{"pivora", "/bin/sh", 0120777}}); putArchive(z, sign(z)); }, TStartArchiveResult::Failed},
        {"NUL in a name, signed", [&] { const QByteArray z = makeZip({{QByteArray("pivora\0.txt", 11), "x"}}); putArchive(z, sign(z)); },
         TStartArchiveResult::Failed},
    };
    for (const Case& c : cases) {
        QFile::remove(install + "PivoraStart.zip");
        QFile::remove(install + "PivoraStart.zip.sig");
        sandbox.writeFile("install/update.pub", plat::keyToHex(key.publicKey) + "\n");
        c.arrange();
        EXPECT_EQ(HandleStartArchive(install, programDir), c.result) << c.what;
        EXPECT_EQ(readAll(programDir + "/pivora"), "old program") << c.what;
        EXPECT_EQ(QDir(programDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"pivora"})) << c.what;
        EXPECT_FALSE(QFileInfo::exists(sandbox.root() + "/pivora")) << c.what;
    }
    EXPECT_EQ(boxes.count(), 0);
}

// An entry's name is quoted in the log as one line: it cannot add a line of its own.
TEST_F(StartArchiveTest, EntryNamesCannotForgeLogLines)
{
    const QByteArray forged = "a\r\n01-01-2030 [00:00:00] PivoraStart.zip:info: version 9 unpacked";
    const QByteArray zip = makeZip({{"pivora", "new program", 0100755}, {forged, "x"}});
    putArchive(zip, sign(zip));
    EXPECT_EQ(HandleStartArchive(install, programDir), TStartArchiveResult::Failed);
    const QList<QByteArray> lines = readAll(install + "Pivora-Debug.txt").split('\n');
    ASSERT_EQ(lines.size(), 2);   // one line and the empty piece after its end
    EXPECT_TRUE(lines[0].contains("entry \"a\\x0d\\x0a01-01-2030 [00:00:00] PivoraStart.zip:info: version 9 unpacked\"")) << lines[0].toStdString();
}

TEST_F(StartArchiveTest, EmptyArchiveSaysSo)
{
    putArchive(makeZip({}), QByteArray());
    EXPECT_EQ(HandleStartArchive(install, programDir), TStartArchiveResult::Empty);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Error - no files in the Zip file");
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
