/*
 * Checks that ReadInstallPath reads the registered path again on each call and returns an empty
 * string whenever that value is empty, not text, missing, its key is gone or the registry file
 * cannot be parsed. It also checks the viewable and media extension tables: their repeated
 * entries, the number of distinct values, and that the media table is an ordered slice of the
 * viewable one.
 */
#include "core/VuxIvGlobals.h"
#include "platform/registry/Registry.h"
#include "tests/support/Sandbox.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

class ReadInstallPathTest : public testsupport::SandboxTest {};

TEST_F(ReadInstallPathTest, ReadsPathAtEveryCallAndIsEmptyWhenUnusable)
{
    // The sandbox registers its own install folder, so the first read returns that folder.
    EXPECT_EQ(ReadInstallPath(), sandbox.installDir());

    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora", false));
    reg.writeString("Path", "/opt/elsewhere/");
    EXPECT_EQ(ReadInstallPath(), "/opt/elsewhere/");   // not cached
    reg.writeString("Path", "");
    EXPECT_EQ(ReadInstallPath(), "");
    reg.writeInteger("Path", 5);
    EXPECT_EQ(ReadInstallPath(), "");                  // not text: as if missing
    reg.deleteValue("Path");
    EXPECT_EQ(ReadInstallPath(), "");
    reg.closeKey();
    reg.deleteKey("\\Software\\Pivora");
    EXPECT_EQ(ReadInstallPath(), "");
    EXPECT_FALSE(plat::Registry().keyExists("\\Software\\Pivora"));   // reading did not create it

    // Overwriting the registry file with plain text must read as no path, not as an error.
    QFile f(sandbox.registryFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("this is not a registry file\n");
    f.close();
    EXPECT_EQ(ReadInstallPath(), "");
}

TEST(ExtensionTablesTest, CountsDuplicatesAndMediaSubset)
{
    EXPECT_STREQ(ViewableExtensions[42], ".asf");
    EXPECT_STREQ(ViewableExtensions[75], ".asf");
    EXPECT_STREQ(MediaExtensions[3], ".asf");
    EXPECT_STREQ(MediaExtensions[30], ".asf");
    QSet<QString> viewable, media;
    for (const char* e : ViewableExtensions)
        viewable.insert(e);
    for (const char* e : MediaExtensions)
        media.insert(e);
    EXPECT_EQ(viewable.size(), 75);
    EXPECT_EQ(media.size(), 30);
    EXPECT_TRUE(media.subtract(viewable).isEmpty());
    // The media entries are the viewable entries from ".mpg" on, less six picture types among them.
    QStringList expected;
    // QStringList comparison keeps order and repeats, so the .asf that appears twice in each table
    // must land at matching places in both lists.
    for (int i = 39; i < 76; ++i)
        expected << ViewableExtensions[i];
    for (const char* picture : {".wmf", ".pix", ".cur", ".jp2", ".j2k", ".jpc"})
        expected.removeAll(picture);
    QStringList actual;
    for (const char* e : MediaExtensions)
        actual << e;
    EXPECT_EQ(actual, expected);
}
