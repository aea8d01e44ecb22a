// The scripts a user runs: where install.sh keeps the signing key, and what run.sh builds.
#include "tests/support/ProgramRunner.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

QString checkoutDir() { return qEnvironmentVariable("PIVORA_SOURCE_DIR"); }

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
        const ProgramResult r = runProgram("bash", {checkoutDir() + "/scripts/install.sh", dest},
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

// run.sh builds the programs it installs and nothing else (no tests, benchmarks or fuzz targets);
// a stand-in cmake records what it is asked for.
TEST(ScriptsTest, RunBuildsOnlyTheProgramsItInstalls)
{
    Sandbox sandbox;
    const QString bin = sandbox.path("bin/");
    sandbox.writeFile("bin/cmake", "#!/bin/sh\necho \"$@\" >> \"$STUB_LOG\"\n");
    // The packages are in place (scripts/test.sh ran deps.sh); a test never installs any.
    for (const char* refuse : {"apt-get", "sudo"})
        sandbox.writeFile(QString("bin/") + refuse, "#!/bin/sh\necho \"$0 must not run in a test\" >&2\nexit 1\n");
    for (const QString& f : QDir(bin).entryList(QDir::Files))
        QFile::setPermissions(bin + f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = sandbox.path("cmake.log");

    // It ends by starting the installed program, which the stand-in build did not make.
    const ProgramResult r = runProgram("bash", {checkoutDir() + "/scripts/run.sh"},
                                       {{"PATH", bin + ":" + qEnvironmentVariable("PATH")},
                                        {"STUB_LOG", log},
                                        {"DISPLAY", ":99"},    // a desktop's (run.sh stops without one)
                                        {"PIVORA_BUILD", sandbox.path("build")},
                                        {"PIVORA_INSTALL_DIR", sandbox.path("installed/")},
                                        {"DISPLAY", ":99"}},
                                       120000);
    ASSERT_TRUE(r.finished);
    const QStringList calls = QString::fromUtf8(readAll(log)).split('\n', Qt::SkipEmptyParts);
    QStringList builds;
    for (const QString& call : calls)
        if (call.startsWith("--build "))
            builds << call;
    ASSERT_EQ(builds.size(), 1) << r.output.constData();
    const QStringList words = builds[0].split(' ', Qt::SkipEmptyParts);
    QSet<QString> targets;
    for (qsizetype i = words.indexOf("--target") + 1; i > 0 && i < words.size() && !words[i].startsWith("-"); ++i)
        targets.insert(words[i]);
    // What install.sh copies (pivora, update, pivora-reg) and the signing tool it runs.
    EXPECT_EQ(targets, (QSet<QString>{"pivora", "update", "pivora-reg", "pivora-sign"})) << builds[0].toStdString();
    // Configured without the tests, whose packages run.sh does not install.
    EXPECT_TRUE(calls.filter("-DPIVORA_TESTS=OFF").size() == 1) << calls.join('\n').toStdString();

}

// Without a display run.sh says so, naming both kinds, and stops before it installs or builds.
TEST(ScriptsTest, RunWithoutADisplaySaysSoAndBuildsNothing)
{
    Sandbox sandbox;
    const QString bin = sandbox.path("bin/");
    for (const char* stub : {"cmake", "apt-get", "sudo", "dpkg-query"})
        sandbox.writeFile(QString("bin/") + stub, "#!/bin/sh\necho \"$0 $*\" >> \"$STUB_LOG\"\nexit 1\n");
    for (const QString& f : QDir(bin).entryList(QDir::Files))
        QFile::setPermissions(bin + f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = sandbox.path("stubs.log");
    const ProgramResult r = runProgram("bash", {checkoutDir() + "/scripts/run.sh"},
                                       {{"PATH", bin + ":" + qEnvironmentVariable("PATH")},
                                        {"STUB_LOG", log},
                                        {"DISPLAY", QString()},
                                        {"WAYLAND_DISPLAY", QString()},
                                        {"PIVORA_BUILD", sandbox.path("build")},
                                        {"PIVORA_INSTALL_DIR", sandbox.path("installed/")}},
                                       60000);
    ASSERT_TRUE(r.finished);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.output.contains("DISPLAY") && r.output.contains("WAYLAND_DISPLAY")) << r.output.constData();
    EXPECT_FALSE(QFile::exists(log)) << readAll(log).constData();
    EXPECT_FALSE(QFile::exists(sandbox.path("build")));
}

// deps.sh installs only what is missing: with every package in place it asks neither apt-get nor sudo
// (test.sh runs it for a normal user too); with one missing it fails naming that package. A stand-in
// dpkg-query says which are installed; stand-in apt-get and sudo record their calls and fail.
TEST(ScriptsTest, DepsAsksForRootOnlyWhenAPackageIsMissing)
{
    struct Case {
        const char* name;
        const char* missing;   // the package dpkg-query reports as not installed, or ""
    } cases[] = {{"nothing missing", ""}, {"one missing", "xdotool"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        const QString bin = sandbox.path("bin/");
        sandbox.writeFile("bin/dpkg-query",
                          QByteArray("#!/bin/sh\nfor last; do :; done\n[ \"$last\" = \"") + c.missing
                              + "\" ] && exit 1\nprintf 'install ok installed'\n");
        for (const char* stub : {"apt-get", "sudo"})
            sandbox.writeFile(QString("bin/") + stub, "#!/bin/sh\necho \"$0 $*\" >> \"$STUB_LOG\"\nexit 1\n");
        for (const QString& f : QDir(bin).entryList(QDir::Files))
            QFile::setPermissions(bin + f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString log = sandbox.path("stubs.log");
        const ProgramResult r = runProgram("bash", {checkoutDir() + "/scripts/deps.sh", "test"},
                                           {{"PATH", bin + ":" + qEnvironmentVariable("PATH")}, {"STUB_LOG", log}},
                                           60000);
        ASSERT_TRUE(r.finished);
        if (*c.missing == 0) {
            EXPECT_EQ(r.exitCode, 0) << r.output.constData();
            EXPECT_FALSE(QFile::exists(log)) << readAll(log).constData();
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_TRUE(r.output.contains(c.missing)) << r.output.constData();
        }
    }
}
