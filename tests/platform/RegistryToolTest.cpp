// The pivora-reg tool, run as a real process against the sandbox's registry file.
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Outcome of one tool run; code stays -1 when the process did not exit normally, so a crash never
// matches an expected exit code of 0, 1 or 2.
struct Result {
    int code = -1;
    QString out;
    QString err;
};

// The tool binary is looked up next to the test executable, so both have to be built into the same
// folder.
QString tool()
{
    return QCoreApplication::applicationDirPath() + "/pivora-reg";
}

// Starts the tool, waits up to 30 seconds and decodes both streams as UTF-8; if it does not finish
// in time the expectation fails with the arguments in its message, and the result is still built
// from what was produced.
Result run(const QStringList& args)
{
    QProcess p;
    p.start(tool(), args);
    EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Returns only the permission bits, for example 0600, or -1 when stat fails, so a missing path
// compares unequal to any expected mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

using testsupport::readAll;

// The sandbox fixture points the tool at its own registry file, which already holds
// Software\Pivora with a Path value, as the later Path checks rely on.
class RegistryTool : public testsupport::SandboxTest {};

} // namespace

TEST_F(RegistryTool, SetThenGetRoundTripsAwkwardTextInAPrivateFile)
{
    const QString file = sandbox.root() + "/fresh/folder/registry.reg";
    // The file's folders do not exist yet, so set has to create them, which the mode checks at the
    // end then inspect.
    qputenv("PIVORA_REGISTRY", QFile::encodeName(file));    // the sandbox restores it
    // Backslashes, quotes, a real newline and a literal backslash-n must all survive the file's
    // escaping unchanged.
    const QString data = "C:\\\"quoted\" \\\\server\\share\nsecond line \\n";

    ASSERT_EQ(run({"set", "HKCU\\Software\\Pivora\\Test", "Odd Name", data}).code, 0);
    // The key is read with a different case, without the HKCU prefix and in another form than it
    // was written, so key and value names must match case-insensitively and the root prefix must
    // be optional.
    const Result got = run({"get", "Software\\PIVORA\\test", "odd name"});
    EXPECT_EQ(got.code, 0) << got.err.toStdString();
    // get prints the stored text followed by exactly one newline.
    EXPECT_EQ(got.out, data + "\n");

    ASSERT_EQ(run({"set-dword", "HKEY_CURRENT_USER\\Software\\Pivora\\Test", "Port", "119"}).code, 0);
    EXPECT_EQ(run({"get", "\\Software\\Pivora\\Test", "Port"}).out, "119\n");
    // list on the parent prints each subkey with a trailing backslash, one per line; Test is the
    // only one here.
    EXPECT_EQ(run({"list", "Software\\Pivora"}).out, "Test\\\n");

    // The created registry file is owner read/write only and the folder created for it owner-only.
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(QFileInfo(file).path()), 0700);
}

TEST_F(RegistryTool, FailuresSayWhatIsWrongAndExitNonZero)
{
    struct Case {
        QStringList args;
        int code;
        const char* message;
    };
    // Bad input exits 1 with a message naming the problem; an unknown or missing command exits 2
    // with usage text.
    const Case cases[] = {
        {{"get", "Software\\Nothing", "X"}, 1, "key 'Software\\Nothing' does not exist"},
        {{"get", "Software\\Pivora", "Nothing"}, 1, "value 'Nothing' does not exist"},
        {{"set-dword", "Software\\Pivora", "Port", "12ab"}, 1, "'12ab' is not a valid integer value"},
        {{"set", "Software\\\\Pivora", "X", "1"}, 1, "not a valid key name"},
        {{"delete", "Software\\Nothing"}, 1, "does not exist"},
        {{"frobnicate"}, 2, "usage:"},
        {{}, 2, "usage:"},
    };
    // Snapshot taken before the failing commands so the check after the loop proves none of them
    // wrote to the file.
    const QByteArray before = readAll(sandbox.registryFile());
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_EQ(readAll(sandbox.registryFile()), before);

    // The seeded Path value can be deleted on its own, after which get reports it missing with
    // code 1.
    ASSERT_EQ(run({"delete", "Software\\Pivora", "Path"}).code, 0);
    EXPECT_EQ(run({"get", "Software\\Pivora", "Path"}).code, 1);
}

TEST_F(RegistryTool, TwentyWritersAtOnceLoseNoValue)
{
    // All twenty processes start before any is awaited, so their writes to the same file overlap;
    // the test only passes if concurrent sets do not overwrite each other.
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < 20; ++i) {
        procs.push_back(std::make_unique<QProcess>());
        procs.back()->start(tool(), {"set", "Software\\Pivora\\Many", QStringLiteral("Value%1").arg(i), QString::number(i)});
    }
    for (auto& p : procs) {
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
    }
    // list prints values as "Name"="data" lines, so each of Value0 to Value19 is searched as a
    // whole line.
    const QString listed = run({"list", "Software\\Pivora\\Many"}).out;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(listed.contains(QStringLiteral("\"Value%1\"=\"%1\"\n").arg(i))) << listed.toStdString();
    // The seeded Path value in the parent key must survive the concurrent writes too.
    EXPECT_EQ(run({"get", "Software\\Pivora", "Path"}).out, sandbox.installDir() + "\n");
}

TEST_F(RegistryTool, DamagedFileIsReportedAndNeverWritten)
{
    const QByteArray damaged = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Pivora]\n\"Path\"=\"/opt/piv";
    sandbox.writeFile("config/pivora/registry.reg", damaged);
    // Reading, writing and deleting all refuse with code 1 and report the file path and the
    // failing line.
    for (const QStringList& args : {QStringList{"get", "Software\\Pivora", "Path"},
                                    QStringList{"set", "Software\\Pivora", "Path", "/x/"},
                                    QStringList{"delete", "Software\\Pivora"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("is damaged (line 4: unterminated quoted text)")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(sandbox.registryFile())) << r.err.toStdString();
    }
    // The damaged bytes are left exactly as written, so no command rewrote or repaired the file.
    EXPECT_EQ(readAll(sandbox.registryFile()), damaged);
}
