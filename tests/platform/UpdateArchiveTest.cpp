// The update archive as the main program and the updater accept it, and the two selections of the
// flat extraction they use.
#include "platform/archive/FlatExtract.h"
#include "platform/archive/SignedManifest.h"
#include "platform/archive/UpdateArchive.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace plat;
using testsupport::makeZip;
using testsupport::ZipEntry;

namespace {

// Opens with Truncate so a rewrite replaces the whole file; a failed ASSERT_TRUE returns only from
// this helper, so the calling test records the failure and goes on.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

using testsupport::readAll;

// Hidden entries count and "." and ".." do not; names come back sorted by name, so any list
// compared with this one must be sorted the same way.
QStringList folderContents(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Mode 0100755 marks a regular file with execute bits; "help/x.htm" sits in a folder, so a flat
// extraction writes it as "x.htm".
const std::vector<ZipEntry> kGoodUpdate = {
    {"pivora", "new pivora", 0100755},
    {"update", "new update", 0100755},
    {"help/x.htm", "help"},
};

// SetUp puts the hex public key in the install folder as update.pub; publish then writes the
// archive and a manifest signed with the matching private key for a product and a version.
class UpdateArchiveTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        install = sandbox.installDir();
        key = generateSigningKey();
        writeAll(install + "update.pub", keyToHex(key.publicKey) + "\n");
    }
    void publish(const QByteArray& zip, const QString& version, const QString& product = "Pivora")
    {
        writeAll(install + "Pivora.zip", zip);
        writeAll(install + "Pivora.zip.sig", signArchive(zip, product, version, key.privateKey).toText());
    }
    CheckedUpdate checkAsMainProgram(const QString& announced = "2.5.0.0")
    {
        return checkUpdateArchive(install, {UpdateVersionRule::Kind::Newer, "2.4.0.0", announced});
    }
    QString install;
    SigningKey key;
};

} // namespace

// Each case starts from a freshly published archive and a good key, then spoils one thing; only
// "good" may pass.
TEST_F(UpdateArchiveTest, ManifestsThatAreAcceptedAndRefused)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool accepted;
    };
    const QByteArray zip = makeZip(kGoodUpdate);
    const Case cases[] = {
        {"good", [&] { publish(zip, "2.5.0.0"); }, true},
        {"a flipped byte in the archive", [&] {
             publish(zip, "2.5.0.0");
             QByteArray z = zip;
             // The byte changes after signing, so the archive no longer matches what the manifest
             // signed.
             z[10] = char(z[10] ^ 1);
             writeAll(install + "Pivora.zip", z);
         }, false},
        {"a flipped byte in the manifest", [&] {
             publish(zip, "2.5.0.0");
             QByteArray m = readAll(install + "Pivora.zip.sig");
             m[m.indexOf("2.5.0.0")] = '3';
             writeAll(install + "Pivora.zip.sig", m);
         }, false},
        {"an unknown key", [&] {
             publish(zip, "2.5.0.0");
             writeAll(install + "update.pub", keyToHex(generateSigningKey().publicKey) + "\n");
         }, false},
        {"no manifest", [&] { publish(zip, "2.5.0.0"); QFile::remove(install + "Pivora.zip.sig"); }, false},
        {"older", [&] { publish(zip, "2.3.0.0"); }, false},
        {"the same as the running one", [&] { publish(zip, "2.4.0.0"); }, false},
        {"other than announced", [&] { publish(zip, "2.6.0.0"); }, false},
        {"not four numbers", [&] { publish(zip, "2.5"); }, false},
        {"another product", [&] { publish(zip, "2.5.0.0", "Other"); }, false},
        {"pivora without an execute bit", [&] { publish(makeZip({{"pivora", "x", 0100644}, {"update", "u", 0100755}}), "2.5.0.0"); }, false},
        {"update without an execute bit", [&] { publish(makeZip({{"pivora", "x", 0100755}, {"bin/UPDATE", "u", 0100644}}), "2.5.0.0"); }, false},
        {"an unsafe entry", [&] { publish(makeZip({{"pivora", "x", 0100755}, {"../x", "evil"}}), "2.5.0.0"); }, false},
        {"a symlink", [&] { publish(makeZip({{"pivora", "x", 0100755}, {"link", "/etc/passwd", 0120777}}), "2.5.0.0"); }, false},
    };
    for (const Case& c : cases) {
        // The "unknown key" case replaces update.pub, so the right key is restored before every
        // case.
        writeAll(install + "update.pub", keyToHex(key.publicKey) + "\n");
        c.prepare();
        const CheckedUpdate u = checkAsMainProgram();
        EXPECT_EQ(u.ok, c.accepted) << c.what << ": " << u.error.toStdString();
        // An accepted archive has an empty error and a refused one a non-empty error.
        EXPECT_EQ(u.error.isEmpty(), c.accepted) << c.what;
        if (u.ok)
            EXPECT_EQ(u.data, zip) << c.what;
    }
    // Announced by nobody (the updater's own check): not older than the running one is enough.
    publish(zip, "2.4.0.0");
    EXPECT_TRUE(checkUpdateArchive(install, {UpdateVersionRule::Kind::NotOlder, "2.4.0.0", {}}).ok);
    EXPECT_FALSE(checkUpdateArchive(install, {UpdateVersionRule::Kind::NotOlder, "2.4.0.1", {}}).ok);
    // Both the archive and its manifest must be gone afterwards.
    EXPECT_TRUE(removeUpdateArchive(install));
    EXPECT_FALSE(QFile::exists(install + "Pivora.zip"));
    EXPECT_FALSE(QFile::exists(install + "Pivora.zip.sig"));
}

TEST_F(UpdateArchiveTest, TheMainProgramWritesOnlyTheUpdaterAndTheUpdaterEverythingElse)
{
    // An updaterResult of 0 means one updater was written, and -1 means none was: the archive held
    // no updater or two of them.
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        int updaterResult;              // ExtractUpdaterFromZip
        QStringList updaterWrites;      // what it leaves beside update.pub and the archive
        QStringList restWrites;         // what extractFlat(AllButUpdater) writes
    };
    const Case cases[] = {
        {"pivora, update and a help page", kGoodUpdate, 0, {"update"}, {"pivora", "x.htm"}},
        {"names in capitals, the updater in a folder", {{"pivora", "p", 0100755}, {"UPDATE", "u", 0100755}, {"bin/update", "u2", 0100755}},
         0, {"update"}, {"pivora"}},
        {"only the updater", {{"update", "u", 0100755}}, 0, {"update"}, {}},
        {"two updaters", {{"update", "u", 0100755}, {"Update", "u2", 0100755}, {"pivora", "p", 0100755}}, -1, {}, {"pivora"}},
        {"no updater", {{"pivora", "p", 0100755}}, -1, {}, {"pivora"}},
    };
    for (const Case& c : cases) {
        const QByteArray zip = makeZip(c.entries);
        // The case's index in the array names its own folder, so files left by one case never
        // reach the next.
        const QString dir = sandbox.path(QStringLiteral("case-%1/").arg(&c - cases));
        QDir().mkpath(dir);
        writeAll(dir + "update.pub", keyToHex(key.publicKey) + "\n");
        writeAll(dir + "Pivora.zip", zip);
        writeAll(dir + "Pivora.zip.sig", signArchive(zip, "Pivora", "2.5.0.0", key.privateKey).toText());
        const CheckedUpdate u = checkUpdateArchive(dir, {UpdateVersionRule::Kind::Newer, "2.4.0.0", "2.5.0.0"});
        ASSERT_TRUE(u.ok) << c.what << ": " << u.error.toStdString();
        EXPECT_EQ(ExtractUpdaterFromZip(u, dir), c.updaterResult) << c.what;
        // Whatever the updater writes joins the three files already there, sorted to match the
        // order folderContents returns.
        QStringList expected = c.updaterWrites + QStringList{"Pivora.zip", "Pivora.zip.sig", "update.pub"};
        expected.sort();
        EXPECT_EQ(folderContents(dir), expected) << c.what;
        if (c.updaterResult == 0)
            EXPECT_TRUE(QFileInfo(dir + "update").isExecutable()) << c.what;

        const QString rest = sandbox.path(QStringLiteral("rest-%1/").arg(&c - cases));
        QDir().mkpath(rest);
        // Default limits, a separate folder and the selection that skips the updater; the result
        // must be the rest of the archive, flattened.
        const ExtractResult r = extractFlat(zip, rest, {}, FlatSelection::AllButUpdater);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(folderContents(rest), c.restWrites) << c.what;
    }
}

TEST_F(UpdateArchiveTest, EverySelectionRefusesAnUnsafeArchiveBeforeAnyWrite)
{
    // A path leaving the folder, a symlink, and an entry of 5000 bytes against a limit of 4096;
    // each comes after a valid updater, so a refusal must happen before even that first entry is
    // written.
    const std::vector<ZipEntry> hostile[] = {
        {{"update", "u", 0100755}, {"../x", "evil"}},
        {{"update", "u", 0100755}, {"link", "/etc/passwd", 0120777}},
        {{"update", "u", 0100755}, {"bomb.bin", QByteArray(5000, '\0')}},
    };
    ExtractLimits limits;
    limits.maxEntrySize = 4096;
    for (const auto& entries : hostile)
        for (FlatSelection s : {FlatSelection::Updater, FlatSelection::AllButUpdater}) {
            const ExtractResult r = extractFlat(makeZip(entries), install, limits, s);
            EXPECT_FALSE(r.ok);
            // Only the update.pub written by SetUp may remain after each refusal.
            EXPECT_EQ(folderContents(install), QStringList({"update.pub"}));
        }
}
