// The scripts a user runs: where install.sh keeps the signing key.
#include "tests/support/ProgramRunner.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QString sourceDir() { return qEnvironmentVariable("PIVORA_SOURCE_DIR"); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The key pair of a local install is kept with the user's configuration: under XDG_CONFIG_HOME when it
// is set, else under ~/.config (an empty XDG_CONFIG_HOME counts as unset).
TEST(ScriptsTest, InstallKeepsTheSigningKeyUnderTheConfigurationFolder)
{
    struct Case {
        const char* name;
        bool xdgSet;
    } cases[] = {{"XDG_CONFIG_HOME set", true}, {"XDG_CONFIG_HOME empty", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        const QString xdg = sandbox.root() + "/config", home = sandbox.home();
        const QString expected = (c.xdgSet ? xdg : home + "/.config") + "/pivora-signing";
        const QString other = (c.xdgSet ? home + "/.config" : xdg) + "/pivora-signing";
        const QString dest = sandbox.path("dest/");
        const ProgramResult r = runProgram("bash", {sourceDir() + "/scripts/install.sh", dest},
                                           {{"PIVORA_BUILD", qEnvironmentVariable("PIVORA_BUILD_DIR")},
                                            {"XDG_CONFIG_HOME", c.xdgSet ? xdg : QString()},
                                            {"PIVORA_SIGNING_DIR", QString()}},
                                           120000);
        ASSERT_TRUE(r.finished);
        ASSERT_EQ(r.exitCode, 0) << r.output.constData();
        EXPECT_TRUE(QFileInfo::exists(expected + "/signing.key")) << expected.toStdString();
        EXPECT_EQ(QFileInfo(expected).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
        EXPECT_FALSE(QFileInfo::exists(other)) << other.toStdString();
        const QByteArray pub = readAll(expected + "/signing.pub").trimmed();
        ASSERT_FALSE(pub.isEmpty());
        EXPECT_TRUE(readAll(dest + "update.pub").contains(pub));
    }
}
