// The signing tool as the installer and a release use it.
#include "platform/archive/SignedManifest.h"
#include "tests/support/PlantedTargets.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;

TEST(PivoraSignTest, KeygenSignVerifyAndRefusals)
{
    Sandbox sandbox;
    const QString tool = programPath("pivora-sign");
    const QString priv = sandbox.path("keys/signing.key"), pub = sandbox.path("keys/signing.pub");
    ASSERT_EQ(runProgram(tool, {"keygen", priv, pub}).exitCode, 0);
    // Only the owner may read or write the new private key: the mode must grant group and others
    // neither read nor write.
    EXPECT_EQ(QFileInfo(priv).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    // The key's bytes are read here, before the second keygen, so the check below can show that
    // the refused keygen left the private key byte for byte as it was.
    const QByteArray keyBefore = [&] { QFile f(priv); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_NE(runProgram(tool, {"keygen", priv, pub}).exitCode, 0);   // never overwrites a private key
    QFile f(priv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), keyBefore);

    const QString archive = sandbox.writeFile("PivoraStart.zip", makeZip({{"a.txt", "a"}}));
    // A version of four numbers signs, and the manifest then verifies both in-process and through
    // the tool's verify, but only under the name it was signed for ("Other" fails).
    ASSERT_EQ(runProgram(tool, {"sign", priv, archive, "Pivora", "1.2.0.0"}).exitCode, 0);
    EXPECT_TRUE(plat::verifySignedArchive(archive, pub, "Pivora").ok);
    EXPECT_EQ(runProgram(tool, {"verify", pub, archive, "Pivora"}).exitCode, 0);
    EXPECT_NE(runProgram(tool, {"verify", pub, archive, "Other"}).exitCode, 0);
    // A version holding a newline is refused, so a caller cannot add a "size:" line of its own to
    // the manifest.
    EXPECT_NE(runProgram(tool, {"sign", priv, archive, "Pivora", "1.0\nsize: 1"}).exitCode, 0);   // no injected lines
    // The programs install only a version of four numbers.
    for (const char* version : {"1.2", "1.2.0", "1.2.0.0.0", "1.2.0.65536", "1.2.0.x", " 1.2.0.0"})
        EXPECT_NE(runProgram(tool, {"sign", priv, archive, "Pivora", version}).exitCode, 0) << version;
    // The six refused signings above must not have replaced or damaged the manifest that the
    // earlier successful sign wrote.
    EXPECT_TRUE(plat::verifySignedArchive(archive, pub, "Pivora").ok) << "a refused signing left the manifest";

    // The same archive name is rewritten with a.txt holding "b", so its contents no longer match
    // the signed manifest and verify must fail.
    sandbox.writeFile("PivoraStart.zip", makeZip({{"a.txt", "b"}}));
    EXPECT_NE(runProgram(tool, {"verify", pub, archive, "Pivora"}).exitCode, 0);
    // Run with no arguments at all, the tool exits with 2.
    EXPECT_EQ(runProgram(tool, {}).exitCode, 2);
}

TEST(PivoraSignTest, TheManifestSaveNeverFollowsWhatIsPlantedAtItsName)
{
    Sandbox sandbox;
    const QString tool = programPath("pivora-sign");
    const QString priv = sandbox.path("keys/signing.key"), pub = sandbox.path("keys/signing.pub");
    ASSERT_EQ(runProgram(tool, {"keygen", priv, pub}).exitCode, 0);
    const QString archive = sandbox.writeFile("release/PivoraStart.zip", makeZip({{"a.txt", "a"}}));
    PlantedTargetsOptions options;
    // After each save the helper reports, the signature beside the archive must still verify under
    // the public key.
    options.checkSaved = [&](const std::filesystem::path&) { EXPECT_TRUE(plat::verifySignedArchive(archive, pub, "Pivora").ok); };
    // The file the helper plants targets at is the archive's name plus ".sig"; the lambda runs one
    // signing and tells the helper whether it succeeded.
    expectSavesNeverFollowPlantedTargets((archive + ".sig").toStdString(), [&] {
        const QStringList args = {"sign", priv, archive, "Pivora", "1.2.0.0"};
        // Root keeps its override of file modes through exec: the tool runs without it.
        const ProgramResult r = ::geteuid() != 0
            ? runProgram(tool, args)
            : runProgram("setpriv", QStringList{"--bounding-set", "-dac_override,-dac_read_search,-fowner", "--", tool} + args);
        return SaveOutcome{r.exitCode == 0, r.output.toStdString()};
    }, options);
}
