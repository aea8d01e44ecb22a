/*
 * Tests Registry, which opens a key by its backslash path and reads and writes typed values,
 * against the REGEDIT4 text file that RegistryStore keeps. The tests also cover Hive, the key tree
 * that this text is parsed into and written from. A default Registry works on the sandbox's
 * registry file, so each test checks what reached the disk as well as what reads return. Failures
 * arrive as RegistryError exceptions, which errorOf turns into their message. A
 * RegistryStore::Batch holds writes back until its scope ends, and two stores on one file merge
 * each other's values.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QFile>

#include <stdexcept>
#include <thread>
#include <vector>

using plat::Registry;
using plat::RegistryError;
using plat::RegistryStore;
using plat::ValueType;

namespace {

using testsupport::readAll;

// Runs f and returns the message of the RegistryError it throws, or "<no error>" when it returns
// normally; any other exception type passes through to the test.
template <class F>
QString errorOf(F&& f)
{
    try {
        f();
    } catch (const RegistryError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The tests rely on the sandbox's starting file holding the key Software\Pivora with a value named
// Path.
class RegistryTest : public testsupport::SandboxTest {};

} // namespace

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstCase)
{
    Registry w;
    ASSERT_TRUE(w.openKey("Software\\Pivora\\Preferences\\News\\news.Example.org", true));
    w.writeString("NewsGroups", "/x/a.list");

    Registry r;
    // A leading and a trailing backslash are both accepted, and every component matches whatever
    // its case.
    ASSERT_TRUE(r.openKey("\\SOFTWARE\\pivora\\PREFERENCES\\news\\NEWS.EXAMPLE.ORG\\", false));
    EXPECT_EQ(r.readString("Newsgroups"), "/x/a.list");
    // Writing under a differently cased name replaces the existing value and keeps the name as
    // first written, so one name remains.
    r.writeString("NEWSGROUPS", "/x/b.list");
    EXPECT_EQ(r.valueNames(), QStringList{"NewsGroups"});
    ASSERT_TRUE(r.openKey("\\Software\\Pivora\\Preferences\\News", false));
    EXPECT_EQ(r.subKeyNames(), QStringList{"news.Example.org"});

    // The file uses REGEDIT4 syntax: each key is a bracketed header under HKEY_CURRENT_USER,
    // followed by one quoted name=value line per value.
    const QByteArray file = readAll(sandbox.registryFile());
    EXPECT_TRUE(file.contains("[HKEY_CURRENT_USER\\Software\\Pivora\\Preferences\\News\\news.Example.org]\n"
                              "\"NewsGroups\"=\"/x/b.list\"\n"))
        << file.constData();
}

TEST_F(RegistryTest, MistypedAndMissingValuesReadAsTheClassLibraryDoes)
{
    Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\Thumbnails", true));
    reg.writeString("Width", "85");
    reg.writeBinary("Blob", QByteArray("\x01\x02", 2));
    reg.writeInteger("Border", -1);

    // Typed reads throw on a type mismatch, with the name spelled as asked. A missing value throws
    // "Failed to get data" for an integer, yet readString on a missing value returns an empty
    // string.
    EXPECT_EQ(errorOf([&] { reg.readInteger("Width"); }), "Invalid data type for 'Width'");
    EXPECT_EQ(errorOf([&] { reg.readBool("width"); }), "Invalid data type for 'width'");
    EXPECT_EQ(errorOf([&] { reg.readString("Blob"); }), "Invalid data type for 'Blob'");
    EXPECT_EQ(errorOf([&] { reg.readString("Border"); }), "Invalid data type for 'Border'");
    EXPECT_EQ(errorOf([&] { reg.readInteger("Height"); }), "Failed to get data for 'Height'");
    EXPECT_EQ(reg.readString("Height"), "");

    // The optional-returning readers give an empty result on a mismatch or a missing value,
    // instead of throwing.
    EXPECT_FALSE(reg.dwordValue("Width"));
    EXPECT_FALSE(reg.stringValue("Border"));
    EXPECT_FALSE(reg.dwordValue("Height"));
    // -1 is stored as the dword 0xffffffff and reads back as -1 through readInteger.
    EXPECT_EQ(reg.dwordValue("Border"), 0xffffffffu);
    EXPECT_EQ(reg.readInteger("Border"), -1);
    EXPECT_EQ(reg.valueType("Blob"), ValueType::Binary);
    EXPECT_EQ(reg.valueType("Height"), ValueType::None);
}

TEST_F(RegistryTest, KeyNamesAreLiteralAndMalformedOnesAreRefused)
{
    Registry reg;
    // ".." is an ordinary key name, not a step to the parent, so "\x" is never created.
    ASSERT_TRUE(reg.openKey("Software\\..\\x", true));
    EXPECT_TRUE(reg.keyExists("\\Software\\..\\X"));
    EXPECT_FALSE(reg.keyExists("\\x"));
    EXPECT_EQ(reg.currentPath(), "Software\\..\\x");

    const QByteArray before = readAll(sandbox.registryFile());
    // Refused names: an empty component from a doubled backslash, a control character, a newline,
    // and a 256-character name. None of them may exist or change the file.
    for (const QString& bad : {QStringLiteral("Software\\\\x"), QStringLiteral("\\\\Software"), QStringLiteral("So\x01" "ft"),
                               QStringLiteral("a\\b\nc"), QString(256, 'k')}) {
        Registry r;
        EXPECT_FALSE(r.openKey(bad, true)) << bad.toStdString();
        EXPECT_FALSE(r.keyExists(bad));
    }
    EXPECT_EQ(readAll(sandbox.registryFile()), before);

    // With a key open, a path without the leading "\" is relative to it.
    Registry rel;
    // A leading backslash makes the path absolute; the next openKey, without one, goes below the
    // open key.
    ASSERT_TRUE(rel.openKey("\\Software", false));
    ASSERT_TRUE(rel.openKey("Pivora", false));
    EXPECT_EQ(rel.currentPath(), "Software\\Pivora");
    EXPECT_TRUE(rel.valueExists("Path"));
}

TEST_F(RegistryTest, WritesNeedAWritableOpenKey)
{
    Registry reg;
    // With no key open, a write throws. Through openKeyReadOnly, a write throws too and
    // deleteValue returns false. openKey without create fails on a missing key and does not make
    // it.
    EXPECT_EQ(errorOf([&] { reg.writeString("X", "1"); }), "Failed to set data for 'X'");
    ASSERT_TRUE(reg.openKeyReadOnly("Software\\Pivora"));
    EXPECT_EQ(errorOf([&] { reg.writeBool("Y", true); }), "Failed to set data for 'Y'");
    EXPECT_FALSE(reg.deleteValue("Path"));
    EXPECT_FALSE(reg.openKeyReadOnly("Software\\Missing"));
    EXPECT_FALSE(reg.openKey("Software\\Missing", false));
    EXPECT_FALSE(reg.keyExists("\\Software\\Missing"));
}

TEST_F(RegistryTest, DeletingValuesAndWholeKeys)
{
    Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\News\\srv\\Download", true));
    reg.writeString("Dwn0", "a.dwn");
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\News\\srv", false));
    reg.writeInteger("Port", 119);
    // deleteValue matches the name without case and returns false once the value is gone.
    EXPECT_TRUE(reg.deleteValue("PORT"));
    EXPECT_FALSE(reg.deleteValue("Port"));
    EXPECT_TRUE(reg.hasSubKeys());

    // deleteKey removes the whole subtree, Download included, and leaves the parent. Afterwards
    // the file holds no trace of the key's name.
    EXPECT_TRUE(reg.deleteKey("\\Software\\Pivora\\Preferences\\News\\SRV"));
    EXPECT_FALSE(reg.deleteKey("\\Software\\Pivora\\Preferences\\News\\srv"));
    EXPECT_FALSE(reg.keyExists("\\Software\\Pivora\\Preferences\\News\\srv\\Download"));
    EXPECT_TRUE(reg.keyExists("\\Software\\Pivora\\Preferences\\News"));
    EXPECT_FALSE(readAll(sandbox.registryFile()).contains("srv"));
}

TEST_F(RegistryTest, BatchWritesOnceAtItsEndAlsoWhenLeftByAnException)
{
    const QByteArray before = readAll(sandbox.registryFile());
    {
        // Inside the batch the 100 writes are visible to reads while the file stays unchanged.
        // They are written when the batch ends: 99 is saved as dword:00000063.
        RegistryStore::Batch batch;
        Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\Zip", true));
        for (int i = 0; i < 100; ++i)
            reg.writeInteger(QStringLiteral("V%1").arg(i), i);
        EXPECT_EQ(reg.readInteger("V99"), 99);                       // the batch's own writes are seen
        EXPECT_EQ(readAll(sandbox.registryFile()), before);          // but nothing is on disk yet
    }
    EXPECT_TRUE(readAll(sandbox.registryFile()).contains("\"V99\"=dword:00000063"));

    try {
        // The batch ends while the exception unwinds its scope, and its pending write still
        // reaches the file.
        RegistryStore::Batch batch;
        Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\Zip", true));
        reg.writeString("Filename", "a.zip");
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(readAll(sandbox.registryFile()).contains("\"Filename\"=\"a.zip\""));
}

TEST_F(RegistryTest, TwoWritersOfOneFileKeepEachOthersValues)
{
    // Two stores on the same file: each one notices the other's writes to the file before reading.
    RegistryStore a(sandbox.registryFile());
    RegistryStore b(sandbox.registryFile());
    Registry ra(a), rb(b);
    ASSERT_TRUE(ra.openKey("Software\\Pivora\\T", true));
    ASSERT_TRUE(rb.openKey("Software\\Pivora\\T", false));    // b has read the file too

    rb.writeString("FromB", "1");
    EXPECT_EQ(ra.readString("FromB"), "1");                  // a notices the changed file
    {
        // b writes FromB2 at once while a holds FromA. When a's batch ends it merges with the file
        // instead of overwriting it, so all three values survive in the order they reached the
        // file.
        RegistryStore::Batch batch(a);
        ra.writeString("FromA", "2");
        rb.writeString("FromB2", "3");                       // written while a's batch is pending
    }
    Registry check;
    ASSERT_TRUE(check.openKey("Software\\Pivora\\T", false));
    EXPECT_EQ(check.valueNames(), (QStringList{"FromB", "FromB2", "FromA"}));
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each write 20 values under their own key through default Registry objects.
        // A fresh store then rereads the file to confirm that all 80 values landed, for example
        // V19 of T2 holds 219.
        threads.emplace_back([t] {
            Registry reg;
            reg.openKey(QStringLiteral("Software\\Pivora\\Threads\\T%1").arg(t), true);
            for (int i = 0; i < 20; ++i)
                reg.writeInteger(QStringLiteral("V%1").arg(i), t * 100 + i);
        });
    }
    for (auto& th : threads)
        th.join();
    RegistryStore fresh(sandbox.registryFile());
    Registry reg(fresh);
    for (int t = 0; t < 4; ++t) {
        ASSERT_TRUE(reg.openKey(QStringLiteral("\\Software\\Pivora\\Threads\\T%1").arg(t), false));
        EXPECT_EQ(reg.valueNames().size(), 20);
        EXPECT_EQ(reg.readInteger("V19"), t * 100 + 19);
    }
}

TEST_F(RegistryTest, DamagedFileIsRefusedWithItsLineAndLeftByteIdentical)
{
    struct Case {
        const char* what;
        QByteArray text;
        const char* reason;
    };
    // Each reason names the line where parsing stopped. "value twice" fails because "A" and "a"
    // are one name, and "short dword" fails because a dword needs eight hex digits.
    const Case cases[] = {
        {"no header", "[HKEY_CURRENT_USER\\Software]\n", "line 1"},
        {"unterminated string", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Path\"=\"/x\n", "line 4: unterminated"},
        {"unknown escape", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"\\q\"\n", "line 3: unknown escape"},
        {"short dword", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=dword:0019\n", "line 3: dword"},
        {"value before key", "REGEDIT4\n\"a\"=dword:00000019\n", "line 2"},
        {"value twice", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n\"A\"=\"2\"\n", "line 4: the value appears twice"},
        {"other root", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n", "line 2"},
        {"empty key name", "REGEDIT4\n[HKEY_CURRENT_USER\\S\\\\T]\n", "line 2: invalid key name"},
        {"truncated value", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=", "line 3"},
        {"raw control character", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"x\x01\"\n", "line 3: control"},
        {"not UTF-8", "REGEDIT4\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"\xff\xfe\"\n", "not valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged text replaces the file that the default store reads.
        const QString file = sandbox.writeFile("config/pivora/registry.reg", c.text);
        Registry reg;
        // Opening for reading and for writing both fail with a message that says "damaged" and
        // names the file and the reason. Afterwards the file must be byte for byte what was
        // written.
        const QString readError = errorOf([&] { reg.openKey("Software", false); });
        EXPECT_TRUE(readError.contains("damaged")) << readError.toStdString();
        EXPECT_TRUE(readError.contains(file)) << readError.toStdString();
        EXPECT_TRUE(readError.contains(c.reason)) << readError.toStdString();
        EXPECT_TRUE(errorOf([&] { reg.openKey("Software\\Pivora", true); }).contains("damaged"));
        EXPECT_EQ(readAll(file), c.text);
    }

    // Once mended, the same process goes on with the file.
    sandbox.writeFile("config/pivora/registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"a\"=\"1\"\n");
    // Once the file is mended, the same process reads it, so an earlier refusal is not kept.
    Registry reg;
    ASSERT_TRUE(reg.openKey("S", false));
    EXPECT_EQ(reg.readString("a"), "1");
}

TEST(Hive, TextFormRoundTripsEveryValueAndIsStable)
{
    plat::Hive hive;
    // The key name and the value names hold quotes, brackets and backslashes. The values cover
    // control characters, a UTF-8 string, the largest dword, and empty and non-empty binary data.
    auto& k = hive.create({"Software", "Pivora", "Odd \"keys\" [x] .."});
    k.setValue("quote\"back\\slash", plat::RegValue::string("a\"b\\c\nd\re\tf\x01g\x7f" "h"));
    k.setValue("unicode", plat::RegValue::string(QString::fromUtf8("\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80")));
    k.setValue("max", plat::RegValue::fromDWord(0xffffffffu));
    k.setValue("empty bin", plat::RegValue::fromBinary({}));
    k.setValue("bin", plat::RegValue::fromBinary(QByteArray("\x00\xff\x10", 3)));
    k.setValue("empty", plat::RegValue::string(""));
    hive.create({"Software", "Empty key"});

    const QByteArray text = hive.serialize();
    // Parsing the text and serializing it again must give identical bytes.
    const plat::Hive back = plat::Hive::parse(text);
    EXPECT_EQ(back.serialize(), text);
    // find matches names without case, and it returns null for a key that is not there.
    const auto* key = back.find({"software", "PIVORA", "odd \"KEYS\" [x] .."});
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->valueNames(), k.valueNames());
    // Every value must come back equal to the one set, and an empty key must survive with no
    // values.
    for (const auto& [name, v] : k.values)
        EXPECT_EQ(*key->value(name), v) << name.toStdString();
    EXPECT_NE(back.find({"Software", "Empty key"}), nullptr);
}
