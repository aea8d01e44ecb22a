// Signed manifests and flat extraction: what the start and update archives rely on before anything of
// theirs reaches the installation folder.
#include "platform/archive/FlatExtract.h"
#include "platform/archive/SignedManifest.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plat;
using testsupport::makeZip;
using testsupport::ZipEntry;

namespace {

using testsupport::readAll;

// Truncate makes a shorter rewrite drop the old tail. A failed ASSERT here returns only from this
// helper, so the calling test goes on.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Hidden and system entries are listed too, so a leftover dot-named staging file would show.
// Sorting by name lets tests compare against a fixed list whatever order the file system returns.
QStringList folderContents(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class SignedArchiveTest : public testsupport::SandboxTest {
protected:
    // Writes three files: a one-entry archive, its detached manifest at archive + ".sig" signed
    // with a freshly generated key, and a key file holding a comment line and then the public key
    // in hex with a trailing label.
    void SetUp() override
    {
        key = generateSigningKey();
        archive = sandbox.path("install/PivoraStart.zip");
        pubFile = sandbox.path("install/update.pub");
        zip = makeZip({{"a.txt", "alpha"}});
        writeAll(archive, zip);
        writeAll(archive + ".sig", signArchive(zip, "Pivora", "1.2.3.4", key.privateKey).toText());
        writeAll(pubFile, "# trusted\n" + keyToHex(key.publicKey) + " release key\n");
    }
    // The pair from generateSigningKey; only the public half goes into pubFile.
    SigningKey key;
    QString archive, pubFile;
    QByteArray zip;
};

} // namespace

// verifySignedArchive hands back the bytes it checked, so the caller unpacks exactly what was
// verified rather than rereading the file.
TEST_F(SignedArchiveTest, GoodArchiveVerifiesAndGivesTheCheckedBytes)
{
    const VerifiedArchive v = verifySignedArchive(archive, pubFile, "Pivora");
    ASSERT_TRUE(v.ok) << v.error.toStdString();
    EXPECT_EQ(v.manifest.version, "1.2.3.4");
    EXPECT_EQ(v.data, zip);
}

// The signing key is second in the list and the file has no comment line, so a match on any listed
// key is enough.
TEST_F(SignedArchiveTest, AnyKeyOfTheListIsTrusted)
{
    const SigningKey other = generateSigningKey();
    writeAll(pubFile, keyToHex(other.publicKey) + "\n" + keyToHex(key.publicKey) + "\n");
    EXPECT_TRUE(verifySignedArchive(archive, pubFile, "Pivora").ok);
}

TEST_F(SignedArchiveTest, RefusesEveryForgeryOrMissingPiece)
{
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // Read once, before the loop, from the first SetUp; the manifest edits below start from these
    // bytes.
    const QByteArray goodSig = readAll(archive + ".sig");
    const Case cases[] = {
        {"tampered archive byte", [&] { QByteArray z = zip; z[z.size() / 2] = char(z[z.size() / 2] ^ 1); writeAll(archive, z); }},
        {"appended byte", [&] { writeAll(archive, zip + "x"); }},
        {"wrong key", [&] { writeAll(pubFile, keyToHex(generateSigningKey().publicKey) + "\n"); }},
        {"no trusted key", [&] { writeAll(pubFile, "# none\n"); }},
        {"missing key file", [&] { QFile::remove(pubFile); }},
        {"missing manifest", [&] { QFile::remove(archive + ".sig"); }},
        {"edited version line", [&] { QByteArray s = goodSig; s.replace("1.2.3.4", "9.2.3.4"); writeAll(archive + ".sig", s); }},
        {"flipped signature digit", [&] { QByteArray s = goodSig; s[s.size() - 2] = s[s.size() - 2] == '0' ? '1' : '0'; writeAll(archive + ".sig", s); }},
        {"truncated manifest", [&] { writeAll(archive + ".sig", goodSig.left(goodSig.size() - 10)); }},
        {"other product", [&] { writeAll(archive + ".sig", signArchive(zip, "Other", "1", key.privateKey).toText()); }},
        {"signed by a key not in the list", [&] { writeAll(archive + ".sig", signArchive(zip, "Pivora", "1", generateSigningKey().privateKey).toText()); }},
    };
    for (const Case& c : cases) {
        // SetUp rewrites the archive, manifest and key file, so each spoil acts on a fresh set
        // rather than on the damage of earlier cases.
        SetUp();
        c.spoil();
        const VerifiedArchive v = verifySignedArchive(archive, pubFile, "Pivora");
        // Every refusal must carry a reason and hand out no data.
        EXPECT_FALSE(v.ok) << c.what;
        EXPECT_FALSE(v.error.isEmpty()) << c.what;
        EXPECT_TRUE(v.data.isEmpty()) << c.what;
    }
}

// The good manifest signs the 4-byte "data", so its size line reads "size: 4". Each variant
// changes only how that text is written (padding, sign, format tag, CRLF, an extra field, a
// control byte, case) or is empty, and each must fail.
TEST(ManifestTest, ParserAcceptsOnlyTheCanonicalText)
{
    const SigningKey key = generateSigningKey();
    const QByteArray good = signArchive("data", "Pivora", "1.0", key.privateKey).toText();
    ASSERT_TRUE(parseManifest(good));
    const QByteArray bad[] = {
        QByteArray(good).replace("size: 4", "size: 04"),
        QByteArray(good).replace("size: 4", "size: +4"),
        QByteArray(good).replace("format: pivora-archive-1", "format: pivora-archive-2"),
        QByteArray(good).replace("\n", "\r\n"),
        good + "extra: line\n",
        QByteArray(good).replace("product: Pivora", "product: Piv\x01ora"),
        good.toUpper(),
        "",
    };
    // The failing text is printed so the case can be identified.
    for (const QByteArray& b : bad)
        EXPECT_FALSE(parseManifest(b)) << b.constData();
}

// Two files already in place let each test tell a replaced file (a.txt) from one the archive never
// names (keep.txt).
class FlatExtractTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        dest = sandbox.path("install");
        writeAll(dest + "/a.txt", "old a");
        writeAll(dest + "/keep.txt", "untouched");
    }
    QString dest;
};

// Entries land directly in dest under their base names: "bin/pivora" becomes "pivora" and
// "deep/er/data.bin" becomes "data.bin". The folder entry "bin/" yields no file and no name in
// r.files. Modes use the POSIX st_mode encoding, so 0100755 is a regular file with execute bits.
TEST_F(FlatExtractTest, UnpacksFlatReplacesFilesAndKeepsTheExecuteBit)
{
    const QByteArray z = makeZip({
        {"a.txt", "new a"},
        {"bin/", "", 040755},
        {"bin/pivora", "#!/bin/sh\n", 0100755},
        {"deep/er/data.bin", QByteArray(70000, 'x')},
    });
    const ExtractResult r = extractFlat(z, dest);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Only files, in archive order, under their flat names.
    EXPECT_EQ(r.files, QStringList({"a.txt", "pivora", "data.bin"}));
    EXPECT_EQ(readAll(dest + "/a.txt"), "new a");
    EXPECT_EQ(readAll(dest + "/keep.txt"), "untouched");
    EXPECT_EQ(readAll(dest + "/data.bin").size(), 70000);
    EXPECT_TRUE(QFileInfo(dest + "/pivora").isExecutable());
    EXPECT_FALSE(QFileInfo(dest + "/a.txt").isExecutable());
    // No "bin" or "deep" folder is created.
    EXPECT_EQ(folderContents(dest), QStringList({"a.txt", "data.bin", "keep.txt", "pivora"}));   // no staging left
}

// The descriptor is opened before extraction. Because the new file takes over the directory entry,
// the old inode stays readable through fd.
TEST_F(FlatExtractTest, ARunningProgramKeepsItsImage)
{
    writeAll(dest + "/pivora", "old program");
    const int fd = ::open(QFile::encodeName(dest + "/pivora").constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(extractFlat(makeZip({{"pivora", "new program", 0100755}}), dest).ok);
    // Zeroed and read with at most 31 bytes, so the buffer stays NUL-terminated for EXPECT_STREQ;
    // "old program" is 11 bytes.
    char buf[32] = {};
    EXPECT_EQ(::pread(fd, buf, sizeof buf - 1, 0), 11);
    EXPECT_STREQ(buf, "old program");   // the file was replaced by rename, not rewritten
    ::close(fd);
    EXPECT_EQ(readAll(dest + "/pivora"), "new program");
}

// Every case puts an acceptable b.txt before the bad entry. A listing without b.txt then shows
// that the whole archive is checked before anything is written.
TEST_F(FlatExtractTest, RefusesHostileArchivesWithNothingWritten)
{
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
    };
    const Case cases[] = {
        {"dot-dot entry", {{"b.txt", "b"}, {"../evil.txt", "x"}}},
        {"dot-dot inside", {{"b.txt", "b"}, {"sub/../../evil.txt", "x"}}},
        {"absolute entry", {{"b.txt", "b"}, {"/tmp/evil.txt", "x"}}},
        {"backslash absolute", {{"b.txt", "b"}, {"\\evil.txt", "x"}}},
        {"drive entry", {{"b.txt", "b"}, {"C:evil.txt", "x"}}},
        {"symlink entry", {{"b.txt", "b"}, {"link", "/etc/passwd", 0120777}}},
        {"device entry", {{"b.txt", "b"}, {"dev", "", 020644}}},
        {"fifo entry", {{"b.txt", "b"}, {"fifo", "", 010644}}},
        {"hidden name", {{"b.txt", "b"}, {".bashrc", "x"}}},
        {"control character", {{"b.txt", "b"}, {"a\x01.txt", "x"}}},
        {"NUL in a name", {{"b.txt", "b"}, {QByteArray("evil\0.txt", 9), "x"}}},
        {"NUL at the end of a name", {{"b.txt", "b"}, {QByteArray("evil.txt\0", 9), "x"}}},
        {"same flat name twice", {{"b.txt", "b"}, {"x/a.txt", "1"}, {"y/a.txt", "2"}}},
        {"oversized entry", {{"b.txt", "b"}, {"big.bin", QByteArray(5000, 'x')}}},
    };
    // 4096 puts the 5000-byte "oversized entry" over the limit; the other cases stay well under
    // it.
    ExtractLimits limits;
    limits.maxEntrySize = 4096;
    for (const Case& c : cases) {
        const ExtractResult r = extractFlat(makeZip(c.entries), dest, limits);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_EQ(folderContents(dest), QStringList({"a.txt", "keep.txt"})) << c.what;
        EXPECT_EQ(readAll(dest + "/a.txt"), "old a") << c.what;
        // Nothing lands one level above dest either.
        EXPECT_FALSE(QFileInfo::exists(sandbox.root() + "/evil.txt")) << c.what;
    }
    EXPECT_FALSE(extractFlat("not a zip at all", dest).ok);
    // Each 3000-byte entry is under 4096 on its own, but together they make 6000.
    EXPECT_FALSE(extractFlat(makeZip({{"b.txt", QByteArray(3000, 'b')}, {"c.txt", QByteArray(3000, 'c')}}), dest,
                             {4096, 4096, 100}).ok);   // over the total
    EXPECT_EQ(folderContents(dest), QStringList({"a.txt", "keep.txt"}));
}

// An archive made by Python's zipfile, which flags its UTF-8 names, and copies with the bytes of
// that name flipped: a flagged name that is not valid UTF-8 (overlong, a surrogate, cut short, a
// stray byte) refuses the archive with nothing written; an unflagged one is read as code page 437.
TEST_F(FlatExtractTest, NamesFromAnotherToolAndFlippedBytes)
{
    // The archive comes from an outside tool, so the test needs python3 on the PATH.
    const QString made = sandbox.path("made.zip");
    QProcess python;
    // The script receives the output path as sys.argv[1].
    python.start("python3", {"-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('b.txt', 'bee')\n"
                             "    z.writestr('caf\\u20ac.txt', 'euro')\n",
                             made});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray good = readAll(made);
    // Six bytes: three for "caf" and three for the euro sign as the script wrote it.
    const QByteArray euro("caf\xE2\x82\xAC", 6);
    ASSERT_EQ(good.count(euro), 2);   // the local and the central header
    // The three bytes of the euro sign replaced (a name keeps its length, as its headers record it).
    const auto named = [&](const QByteArray& bytes, bool flagged) {
        EXPECT_EQ(bytes.size(), 3);
        // replace swaps both copies of the name, local and central.
        QByteArray z = good;
        z.replace(euro, QByteArray("caf") + bytes);
        // Bit 11 of the general purpose flags, in the local and the central headers.
        const std::pair<QByteArray, int> headers[] = {{"PK\x03\x04", 6}, {"PK\x01\x02", 8}};
        for (const auto& [signature, flagsAt] : headers)
            for (qsizetype at = 0; !flagged && (at = z.indexOf(signature, at)) >= 0; at += 4)
                z[at + flagsAt + 1] = char(z[at + flagsAt + 1] & ~0x08);
        return z;
    };
    // libzip itself refuses a flagged name whose bytes do not even form sequences; the well-formed
    // but invalid ones (overlong, surrogates) it lets through are refused by the name check.
    const QString invalid = "entry 2 has a name that is not valid UTF-8";
    struct Case {
        const char* what;
        QByteArray zip;
        QString name;    // the file the second entry becomes, empty: the archive is refused
        QString error;   // the refusal, when it is the name check's
    };
    // An empty error means the refusal comes from the library's own reading, whose text is not
    // pinned down; only the name check's message is compared exactly.
    const Case cases[] = {
        {"as made", good, QString::fromUtf8("caf\u20ac.txt"), {}},
        {"overlong slash", named("\xC0\xAFx", true), {}, invalid},
        {"overlong slash in three bytes", named("\xE0\x80\xAF", true), {}, invalid},
        {"a surrogate", named("\xED\xA0\x80", true), {}, invalid},
        {"a sequence cut short", named("\xE2\x82x", true), {}, {}},
        {"a stray byte", named("\xFFxy", true), {}, {}},
        {"a continuation byte alone", named("\x82xy", true), {}, {}},
        {"code page 437 without the flag", named("\x82xy", false), QString::fromUtf8("caf\u00e9xy.txt"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a folder holding only a.txt, so the listing after it shows exactly
        // what that archive wrote.
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        writeAll(dest + "/a.txt", "old a");
        const ExtractResult r = extractFlat(c.zip, dest);
        // Success is expected exactly when the case names a file to produce.
        EXPECT_EQ(r.ok, !c.name.isEmpty()) << r.error.toStdString();
        if (c.name.isEmpty()) {
            EXPECT_FALSE(r.error.isEmpty());
            if (!c.error.isEmpty()) {
                EXPECT_EQ(r.error, c.error);
            }
            // A refusal leaves nothing behind, not even b.txt, which precedes the bad name.
            EXPECT_EQ(folderContents(dest), QStringList({"a.txt"}));
        } else {
            EXPECT_EQ(folderContents(dest), QStringList({"a.txt", "b.txt", c.name}));
            EXPECT_EQ(readAll(dest + "/b.txt"), "bee");
            EXPECT_EQ(readAll(dest + "/" + c.name), "euro");
        }
    }
}

// A folder occupies b.txt's place. a.txt comes first in the archive, yet keeps its old content, so
// this conflict is found before any file is replaced.
TEST_F(FlatExtractTest, AFolderInTheWayStopsBeforeAnyFileIsReplaced)
{
    QDir().mkpath(dest + "/b.txt");
    const ExtractResult r = extractFlat(makeZip({{"a.txt", "new"}, {"b.txt", "b"}}), dest);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readAll(dest + "/a.txt"), "old a");
}

// A folder entry counts as an entry, giving 2; bytes that are not a readable archive give -1
// rather than 0.
TEST(ZipEntryCountTest, CountsEntriesOrReportsUnreadable)
{
    EXPECT_EQ(zipEntryCount(makeZip({})), 0);
    EXPECT_EQ(zipEntryCount(makeZip({{"a", "1"}, {"d/", "", 040755}})), 2);
    EXPECT_EQ(zipEntryCount("garbage"), -1);
}
