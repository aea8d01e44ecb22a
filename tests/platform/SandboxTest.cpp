/*
 * Checks that a Sandbox redirects HOME and PIVORA_REGISTRY into its own tree while it lives, puts
 * back HOME when destroyed, and seeds the registry so that Software\Pivora\Path holds its
 * installation folder, ending in a slash.
 */
#include "platform/registry/Registry.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

using testsupport::Sandbox;

TEST(Sandbox, PointsHomeAndRegistryIntoAPrivateTreeAndRestoresThem)
{
    const QByteArray before = qgetenv("HOME");
    {
        Sandbox box;
        EXPECT_EQ(QDir::homePath(), box.home());
        EXPECT_EQ(qgetenv("PIVORA_REGISTRY"), box.registryFile().toLocal8Bit());
        const QString f = box.writeFile("a/b/c.txt", "x");
        EXPECT_TRUE(QFile::exists(f));
    }
    EXPECT_EQ(qgetenv("HOME"), before);
}

TEST(Sandbox, RegistersItsInstallationFolderAsPath)
{
    Sandbox box;
    plat::Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly("\\SOFTWARE\\Pivora"));
    EXPECT_EQ(reg.readString("Path"), box.installDir());
    EXPECT_TRUE(box.installDir().endsWith('/'));
}
