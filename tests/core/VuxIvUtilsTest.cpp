/*
 * Tests the general helpers: SHA-1 hex digests, the debug log writer, thousands grouping,
 * pipe-field walking, sorted string search, dialogs, appending lines to a file, cleanup of stale
 * temporary files, and the launchers that open files, URLs and commands through the desktop's
 * default applications. Tests on SandboxTest run inside a sandbox with its own install folder,
 * registry file, temporary folder and application lists under its root. FakeLauncher records each
 * program start instead of running it, and the process id it reports can be set. FixedLogClock
 * pins the timestamp that WriteLog puts on each line, so the log can be compared byte for byte.
 */
#include "core/VuxIvUtils.h"
#include "platform/fs/FileError.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::SandboxTest;

namespace {

using testsupport::readAll;

// Installs a fixed clock for the duration of one test.
struct FixedLogClock {
    // The lambda captures t by value, so the clock still returns that time after the constructor
    // argument is gone.
    explicit FixedLogClock(const QDateTime& t) { SetLogClock([t] { return t; }); }
    // An empty function is handed over on destruction, so the pinned time does not carry into
    // later tests.
    ~FixedLogClock() { SetLogClock({}); }
};

} // namespace

// Digests are compared as 40 upper-case hex characters. The embedded zero byte shows that the
// QByteArray's length, not a terminator, decides how much is hashed.
TEST(Sha1Hex, KnownVectors)
{
    const struct { QByteArray in; const char* hex; } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {QByteArray(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {QByteArray("a\0b", 3), "4A3DEC2D1F8245280855C42DB0EE4239F917FDB8"},
    };
    // left(20) keeps the failure message short for the million-byte input.
    for (const auto& c : cases)
        EXPECT_EQ(Sha1Hex(c.in), QString::fromLatin1(c.hex)) << c.in.left(20).toStdString();
    // Text is hashed as its UTF-8 bytes.
    EXPECT_EQ(Sha1Hex(QStringLiteral("abc")), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST_F(SandboxTest, WriteLogLevelsAndFormat)
{
    FixedLogClock clock(QDateTime(QDate(2004, 12, 24), QTime(9, 5, 1)));
    const QString log = sandbox.path("logs/Pivora-Debug.txt");

    // Level 4 writes no line, yet the file must still exist afterwards.
    WriteLog("1", 4, "statistics", log);   // nothing written, file created
    ASSERT_TRUE(QFileInfo::exists(log));
    EXPECT_EQ(readAll(log), QByteArray());

    WriteLog("1", 1, "History database online", log);
    WriteLog("1", 2, "careful", log);
    WriteLog("1", 3, "History database failed", log);
    // The expected text shows that level 0 writes a bare CRLF, an empty line, and that level -1
    // writes nothing at all.
    WriteLog("1", 0, "ignored", log);
    WriteLog("", 1, "empty tag", log);      // the tag field is at least one character wide
    WriteLog("1", -1, "nothing", log);
    // Each line is month/day/year, the time in brackets, the tag, a colon, the level word, a colon
    // and the text, ended by CRLF.
    EXPECT_EQ(readAll(log),
              QByteArray("12/24/2004 [09:05:01] 1:info: History database online\r\n"
                         "12/24/2004 [09:05:01] 1:warn: careful\r\n"
                         "12/24/2004 [09:05:01] 1:crit: History database failed\r\n"
                         "\r\n"
                         "12/24/2004 [09:05:01]  :info: empty tag\r\n"));
}

// Names from outside reach the log: each call stays one line, whatever its text holds.
TEST_F(SandboxTest, WriteLogEscapesControlCharacters)
{
    FixedLogClock clock(QDateTime(QDate(2004, 12, 24), QTime(9, 5, 1)));
    const QString log = sandbox.path("escaped.txt");
    const struct {
        QString text;
        const char* written;
    } cases[] = {
        {"evil.txt\r\n12/24/2004 [09:05:01] 1:info: forged", "evil.txt\\x0d\\x0a12/24/2004 [09:05:01] 1:info: forged"},
        {QString("a") + QChar(0) + "b\tc\x1b[2J\x7f", "a\\x00b\\x09c\\x1b[2J\\x7f"},
        {QString::fromUtf8("next\u0085line\u2028para\u2029"), "next\\x85line\\u2028para\\u2029"},
        {QString::fromUtf8("txt.\u202Eexe"), "txt.\\u202eexe"},   // right-to-left override
        {"C:\\x0d is not a line break", "C:\\\\x0d is not a line break"},
        {QString::fromUtf8("Grüße, 日本"), "Grüße, 日本"},
    };
    QByteArray expected;
    for (const auto& c : cases) {
        WriteLog("1", 1, c.text, log);
        expected += QByteArray("12/24/2004 [09:05:01] 1:info: ") + c.written + "\r\n";
    }
    // The tag is escaped the same way as the text, so a line break in it cannot start a new line
    // either.
    WriteLog("news\nserver", 2, "tag", log);
    expected += "12/24/2004 [09:05:01] news\\x0aserver:warn: tag\r\n";
    EXPECT_EQ(readAll(log), expected);
}

// The log lies in the installation folder whatever the current folder; only a program with no
// installation folder writes it into the current one.
TEST_F(SandboxTest, WriteLogUsesTheInstallationFolderAndSwallowsErrors)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(sandbox.path("cwd")));
    ASSERT_TRUE(QDir::setCurrent(sandbox.path("cwd")));
    // With no file argument the log is Pivora-Debug.txt in the install folder, even though the
    // current folder was just changed.
    WriteLog("1", 1, "here");
    {
        // Deleting the registered path leaves the program with no installation folder. The scope
        // ends reg before the next WriteLog reads the registry.
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("\\SOFTWARE\\Pivora", false));
        ASSERT_TRUE(reg.deleteValue("Path"));
    }
    WriteLog("1", 1, "not installed");
    // The current folder is restored before any check, so a failing assertion cannot leave it
    // changed for later tests.
    QDir::setCurrent(before);
    EXPECT_TRUE(readAll(sandbox.installDir() + "Pivora-Debug.txt").endsWith(" 1:info: here\r\n"));
    EXPECT_TRUE(readAll(sandbox.path("cwd/Pivora-Debug.txt")).endsWith(" 1:info: not installed\r\n"));
    // The first line went only to the install folder's log, never to the current folder's.
    EXPECT_FALSE(readAll(sandbox.path("cwd/Pivora-Debug.txt")).contains("here"));

    // A folder that does not exist, and a path that is a folder: nothing happens, nothing throws.
    WriteLog("1", 1, "lost", sandbox.path("missing") + "/no/such/dir/log.txt");
    // sandbox.root() is a folder, so opening it as the log fails. The test only needs no exception
    // to escape.
    WriteLog("1", 1, "lost", sandbox.root());
}

// The log is the user's alone, and what lies at its name is never written through or waited on.
TEST_F(SandboxTest, WriteLogIsPrivateAndNeverFollowsALinkOrWaitsOnAFifo)
{
    const QString log = sandbox.path("logs/Pivora-Debug.txt");
    WriteLog("1", 1, "new", log);
    // A new log may carry only read and write bits for its owner. Qt's User flags stand for the
    // current user, so they are masked out as well.
    EXPECT_EQ(QFileInfo(log).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), 0);
    QFile::remove(log);
    sandbox.writeFile("logs/Pivora-Debug.txt", "old line\r\n");
    ::chmod(QFile::encodeName(log).constData(), 0644);   // as an older version left it
    // An existing world-readable log is appended to, not replaced, and afterwards has no group or
    // other read bit.
    WriteLog("1", 1, "appended", log);
    EXPECT_TRUE(readAll(log).startsWith("old line\r\n"));
    EXPECT_TRUE(readAll(log).endsWith(" 1:info: appended\r\n"));
    EXPECT_EQ(QFileInfo(log).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const QString victim = sandbox.writeFile("elsewhere/.profile", "precious");
    const QString linked = sandbox.path("logs/linked.txt"), dangling = sandbox.path("logs/dangling.txt");
    // The three cases are a link to a real file, a dangling link whose target must not be created,
    // and a FIFO. A plain open for writing would block on the FIFO until a reader appeared.
    ASSERT_TRUE(QFile::link(victim, linked));
    ASSERT_TRUE(QFile::link(sandbox.path("elsewhere/made"), dangling));
    const QString fifo = sandbox.path("logs/fifo.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& at : {linked, dangling, fifo})
        WriteLog("1", 1, "must not land", at);
    EXPECT_EQ(readAll(victim), "precious");
    // Following the dangling link would have created this file.
    EXPECT_FALSE(QFileInfo::exists(sandbox.path("elsewhere/made")));
}

TEST_F(SandboxTest, WriteLogFromTwoThreadsKeepsEveryLineWhole)
{
    const QString log = sandbox.path("threads.txt");
    // Each of the 1000 lines per thread carries its writer's letter and ends in 100 x's, so an
    // interleaved write would break either the prefix or the tail of some line.
    auto writer = [&](const char* who) {
        for (int i = 0; i < 1000; ++i)
            WriteLog("1", 1, QStringLiteral("%1 line %2 ").arg(QLatin1String(who)).arg(i) + QString(100, QChar('x')), log);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();

    // Splitting on LF alone leaves the CR at the end of each piece, which is why the expected tail
    // below ends in \r.
    const QList<QByteArray> lines = readAll(log).split('\n');
    ASSERT_EQ(lines.size(), 2001);   // the last piece after the final line break is empty
    EXPECT_TRUE(lines.last().isEmpty());
    int perWriter[2] = {0, 0};
    const QByteArray tail = ' ' + QByteArray(100, 'x') + '\r';
    for (int i = 0; i < 2000; ++i) {
        const QByteArray& l = lines[i];
        ASSERT_TRUE(l.endsWith(tail)) << i;
        // The timestamp is 21 characters: 10 for the date, a space, and 10 for the bracketed time.
        // The 9-character " 1:info: " therefore starts at index 21, and the writer's letter
        // follows at index 30.
        const int at = l.indexOf(" 1:info: ");
        ASSERT_EQ(at, 21) << l.toStdString();
        const char who = l.at(at + 9);
        ASSERT_TRUE(who == 'A' || who == 'B');
        // who - 'A' maps A to 0 and B to 1.
        ++perWriter[who - 'A'];
    }
    EXPECT_EQ(perWriter[0], 1000);
    EXPECT_EQ(perWriter[1], 1000);
}

TEST(FormatThousands, GroupsOfThreeWhateverTheLocale)
{
    // INT64_MIN has no positive counterpart in int64_t, so that case shows the sign is handled
    // without overflowing.
    const struct { int64_t value; const char* text; } cases[] = {
        {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"},
        {1234567, "1,234,567"}, {100000000, "100,000,000"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {-123, "-123"}, {-1234, "-1,234"}, {-123456, "-123,456"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatThousands(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(NextPipeField, WalksTheFields)
{
    // Positions are 1-based, and the position moves past the bar that ends the field. For "a|b"
    // from 1, the field is "a" and the position becomes 3. From 3 it is "b" and the position
    // becomes 4, one past the end. At or beyond the end the field is empty and the position is
    // unchanged.
    const struct { const char* s; int pos; const char* field; int after; } cases[] = {
        {"a|b", 1, "a", 3}, {"a|b", 3, "b", 4}, {"a|b", 4, "", 4},   // at the end
        {"a|b", 9, "", 9},                                           // beyond it: Pos stays
        {"||x", 1, "", 2}, {"||x", 2, "", 3}, {"||x", 3, "x", 4},
        {"abc|", 1, "abc", 5}, {"abc|", 5, "", 5},
        {"", 1, "", 1}, {"ab|cd", 0, "ab", 4},                       // positions below 1 start at 1
    };
    for (const auto& c : cases) {
        int pos = c.pos;
        EXPECT_EQ(NextPipeField(QString::fromLatin1(c.s), pos), QString::fromLatin1(c.field)) << c.s << " @" << c.pos;
        EXPECT_EQ(pos, c.after) << c.s << " @" << c.pos;
    }
}

// What the user reads when an open fails: each failure the launchers really report has its own
// message, and a start that went through leaves the text alone.
TEST_F(SandboxTest, ShellExecuteErrorTextNamesEachFailureTheLaunchersReport)
{
    testsupport::FakeLauncher launcher;
    const QString pdf = sandbox.writeFile("docs/a.pdf", "%PDF-1.4\n");
    const QString entry = sandbox.writeFile("docs/run.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
    // ShellExecuteErrorText leaves the text alone for a code that is not a failure, so "unchanged"
    // marks a start that went through.
    const auto message = [](int code) {
        QString text = "unchanged";
        ShellExecuteErrorText(code, text);
        return text;
    };
    EXPECT_EQ(message(ShellOpen(sandbox.path("docs/missing.pdf"))), "The specified file was not found.");
    // Opening the .desktop entry itself is reported as access denied.
    EXPECT_EQ(message(ShellOpen(entry)), "The operating system denied access to the specified file.");
    EXPECT_EQ(message(ShellOpen(pdf)), "There is no application associated with the given filename extension.");
    // A default application for application/pdf in mimeapps.list makes the same open succeed.
    sandbox.writeFile("usr-share/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nExec=viewer %f\n");
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\napplication/pdf=viewer.desktop\n");
    EXPECT_EQ(message(ShellOpen(pdf)), "unchanged");
    // A launcher reporting process id 0 turns an otherwise valid open into the
    // incomplete-association message.
    launcher.setPid(0);
    EXPECT_EQ(message(ShellOpen(pdf)), "The filename association is incomplete or invalid.");
}

TEST(FindSortedString, SearchesWithTheListsOwnOrder)
{
    // Every entry must be found at the index the list itself gives it. The punctuation entries
    // check that the search compares exactly as the list orders, not by some other ordering.
    plat::StringList l(true);
    for (const char* e : {".JPG", ".JP2", ".J2K", ".JPC", ".BMP", ".PNG", ".TIF", ".JPEG", ".GIF", ".-X", "._Y"})
        l.add(e);
    l.add(".PDF");
    const int last = l.count() - 1;
    for (int i = 0; i <= last; ++i)
        EXPECT_EQ(FindSortedString(l, l[i], 0, last), i) << l[i].toStdString();
    EXPECT_EQ(FindSortedString(l, ".XYZ", 0, last), -1);
    EXPECT_EQ(FindSortedString(l, ".pdf", 0, last), -1);   // equal means byte for byte
    EXPECT_EQ(FindSortedString(l, ".PDF", 5, 4), -1);      // empty range
    EXPECT_EQ(FindSortedString(l, ".PDF", -3, 1000), l.indexOf(".PDF"));   // range clamped to the list
    // An empty list with the range 0 to -1 finds nothing.
    EXPECT_EQ(FindSortedString(plat::StringList(true), ".PDF", 0, -1), -1);
}

TEST_F(SandboxTest, ShowDialogAndShowInfoStayOnTop)
{
    // Only one answer, No, is queued. ShowInfo is still expected to return Ok, matching its single
    // OK button.
    testsupport::DialogRecorder boxes({plat::ModalResult::No});
    EXPECT_EQ(ShowDialog("Pivora", "Clear the favourites?", plat::DialogType::Confirmation, plat::mbYesNo, 12,
                         plat::clInfoBk),
              plat::ModalResult::No);
    EXPECT_EQ(ShowInfo("You must select some drives, directories or a combination of these to search first.", -1),
              plat::ModalResult::Ok);
    ASSERT_EQ(boxes.count(), 2);
    const auto& d = boxes.shown()[0];
    EXPECT_EQ(d.caption, "Pivora");
    EXPECT_EQ(d.type, plat::DialogType::Confirmation);
    EXPECT_EQ(d.buttons, plat::mbYesNo);
    EXPECT_EQ(d.helpContext, 12);
    EXPECT_EQ(d.colour, plat::clInfoBk);
    EXPECT_TRUE(d.stayOnTop);
    const auto& i = boxes.shown()[1];
    // ShowInfo uses a fixed caption padded with spaces, and the colour it is given, -1 here, is
    // passed through unchanged.
    EXPECT_EQ(i.caption, "  Pivora Version ");
    EXPECT_EQ(i.type, plat::DialogType::Information);
    EXPECT_EQ(i.buttons, plat::mbOK);
    EXPECT_EQ(i.colour, -1);
    EXPECT_TRUE(i.stayOnTop);
}

TEST_F(SandboxTest, AppendStringsToFileAddsCrLfLinesAndRaisesErrors)
{
    const QString f = sandbox.path("news/list.txt");
    EXPECT_TRUE(AppendStringsToFile(QStringList{"alt.one", "alt.two"}, f));
    plat::StringList more;
    more.add("alt.three");
    EXPECT_TRUE(AppendStringsToFile(more, f));
    // An empty list still returns true and adds nothing to the file.
    EXPECT_TRUE(AppendStringsToFile(QStringList{}, f));
    EXPECT_EQ(readAll(f), QByteArray("alt.one\r\nalt.two\r\nalt.three\r\n"));

    // Unlike WriteLog, these failures throw plat::FileError to the caller.
    EXPECT_THROW(AppendStringsToFile(QStringList{"x"}, sandbox.root() + "/no/such/dir/f.txt"), plat::FileError);
    EXPECT_THROW(AppendStringsToFile(QStringList{"x"}, sandbox.root()), plat::FileError);   // a folder
    // A symlink in place of the file is not written through.
    const QString target = sandbox.writeFile("target.txt", "keep");
    ASSERT_TRUE(QFile::link(target, sandbox.path("link.txt")));
    try {
        AppendStringsToFile(QStringList{"x"}, sandbox.path("link.txt"));
        ADD_FAILURE() << "wrote through a symlink";
    } catch (const plat::FileError& e) {
        // The message starts with the quoted path and a full stop, followed by more text.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot open file \"" + sandbox.path("link.txt") + "\". "))
            << e.what();
    }
    EXPECT_EQ(readAll(target), QByteArray("keep"));
}

TEST_F(SandboxTest, DeleteStaleTempFilesCleansOnlyOurOwnFolder)
{
    const QString own = plat::privateTempDir();
    ASSERT_FALSE(own.isEmpty());
    // writeFile takes paths under the sandbox root, so rel is the private folder relative to that
    // root. The +1 skips the separating slash.
    const QString rel = own.mid(sandbox.root().size() + 1);
    // These four are deleted: each name starts with ima or ind and ends in .tmp, in any case, with
    // anything or nothing in between.
    for (const char* name : {"ima1.tmp", "ind42.tmp", "IMAGE.TMP", "ima.tmp"})
        sandbox.writeFile(rel + "/" + name, "stale");
    // A letter before ima, or anything after .tmp, keeps a file.
    const QString keepOwn[] = {
        sandbox.writeFile(rel + "/image.png", "keep"),
        sandbox.writeFile(rel + "/xima1.tmp", "keep"),
        sandbox.writeFile(rel + "/ima1.tmp.bak", "keep"),
    };
    // Another program's files in the shared temporary folder, matching the pattern.
    const QString foreign[] = {sandbox.writeFile("tmp/index.tmp", "theirs"), sandbox.writeFile("tmp/ima9.tmp", "theirs")};
    // A symlink and a folder with matching names in our folder: neither they nor what they point at go.
    const QString victim = sandbox.writeFile("elsewhere/precious.txt", "theirs");
    ASSERT_TRUE(QFile::link(victim, own + "/ima-link.tmp"));
    ASSERT_TRUE(QFile::link(sandbox.root() + "/elsewhere", own + "/ind-dir-link.tmp"));
    ASSERT_TRUE(QDir().mkpath(own + "/ima-folder.tmp"));

    DeleteStaleTempFiles();

    // System and Hidden make links, including broken ones, and dot files show up in the list of
    // what is left.
    QStringList left = QDir(own).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, QStringList({"ima-folder.tmp", "ima-link.tmp", "ima1.tmp.bak", "image.png", "ind-dir-link.tmp",
                                 "xima1.tmp"}));
    for (const QString& f : keepOwn)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& f : foreign)
        EXPECT_EQ(readAll(f), QByteArray("theirs")) << f.toStdString();
    EXPECT_EQ(readAll(victim), QByteArray("theirs"));
}

TEST_F(SandboxTest, DeleteStaleTempFilesDoesNothingThroughAPlantedFolderLink)
{
    // A link planted at tmp/pivora- followed by the effective user id points at a folder holding a
    // file whose name matches the stale pattern, and the cleanup must not delete that file.
    const QString name = sandbox.root() + "/tmp/pivora-" + QString::number(::geteuid());
    const QString victim = sandbox.writeFile("elsewhere/ima1.tmp", "theirs");
    ASSERT_TRUE(QFile::link(sandbox.root() + "/elsewhere", name));
    DeleteStaleTempFiles();
    EXPECT_EQ(readAll(victim), QByteArray("theirs"));
}

TEST_F(SandboxTest, OpenCommandForExtensionComesFromTheDefaultApplication)
{
    // Reader is the PDF default only through the system mimeinfo.cache. Writer is the Word default
    // only through the user's mimeapps.list, and its entry sits under the data folder.
    sandbox.writeFile("usr-share/applications/org.example.Reader.desktop",
                      "[Desktop Entry]\nType=Application\nName=Reader\nExec=reader --page 1 %U\n");
    sandbox.writeFile("data/applications/writer.desktop",
                      "[Desktop Entry]\nType=Application\nName=Writer\nExec=\"/opt/office suite/writer\" %f\n");
    sandbox.writeFile("usr-share/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=org.example.Reader.desktop;\n");
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\napplication/msword=writer.desktop\n");

    QString cmd = "old";
    GetOpenCommandForExt(".pdf", cmd);
    // The Exec value comes back exactly as written, with its field codes and quoting kept.
    EXPECT_EQ(cmd, "reader --page 1 %U");
    // The case of the extension does not matter.
    GetOpenCommandForExt(".DOC", cmd);
    EXPECT_EQ(cmd, "\"/opt/office suite/writer\" %f");
    GetOpenCommandForExt(".xls", cmd);   // nothing registered
    EXPECT_EQ(cmd, "");
    GetOpenCommandForExt(".nosuchext", cmd);
    EXPECT_EQ(cmd, "");
    // Even with a PDF handler registered, the version comes back empty and replaces the old value.
    QString version = "6.0";
    GetAcrobatVersionForExt(".pdf", version);
    EXPECT_EQ(version, "");
}

TEST_F(SandboxTest, LaunchersStartProgramsThroughTheLauncher)
{
    testsupport::FakeLauncher launcher;
    sandbox.writeFile("usr-share/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nExec=viewer %f\n");
    sandbox.writeFile("usr-share/applications/browser.desktop", "[Desktop Entry]\nType=Application\nExec=browser %u\n");
    sandbox.writeFile("config/mimeapps.list",
                      "[Default Applications]\napplication/pdf=viewer.desktop\nx-scheme-handler/http=browser.desktop\n");
    // The file name holds a space and double quotes, yet it must reach the program as a single
    // argument.
    const QString doc = sandbox.writeFile("docs/a \"b\".pdf", "%PDF-1.4\n");

    // Success codes are above 32. The 2 returned below for a missing file is the code that the
    // error-text test maps to "not found".
    EXPECT_GT(ShellOpen(doc), 32);
    EXPECT_EQ(ShellOpen(sandbox.path("docs/missing.rm")), 2);
    EXPECT_GT(OpenWithProgram(doc, ""), 32);
    EXPECT_GT(OpenWithProgram(doc, "/bin/sh"), 32);
    // A URL goes to the handler registered for its scheme, x-scheme-handler/http.
    ShellOpenHidden(nullptr, "http://www.example.org/");
    // RunMinimized returns the process id that the launcher reports and splits its command line on
    // spaces outside quotes.
    EXPECT_EQ(RunMinimized("acrord32 /h \"a b.pdf\""), 4242);
    // Five starts are expected, because the missing file started nothing.
    ASSERT_EQ(launcher.starts().size(), 5u);
    EXPECT_EQ(launcher.starts()[0], QStringList({"viewer", doc}));
    EXPECT_EQ(launcher.starts()[1], QStringList({"viewer", doc}));
    EXPECT_EQ(launcher.starts()[2], QStringList({"/bin/sh", doc}));
    EXPECT_EQ(launcher.starts()[3], QStringList({"browser", "http://www.example.org/"}));
    EXPECT_EQ(launcher.starts()[4], QStringList({"acrord32", "/h", "a b.pdf"}));

    // When the launcher reports id 0, RunMinimized returns 0.
    launcher.setPid(0);
    EXPECT_EQ(RunMinimized("acrord32"), 0);
}

TEST_F(SandboxTest, CameraSoundPlaysOnlyWhenItsFileIsInstalled)
{
    // Without camera.wav in the install folder there is nothing to play.
    EXPECT_FALSE(PlayCameraSound());
    // A short silent WAV: RIFF header, 8 kHz mono 8-bit, 800 samples.
    QByteArray wav("RIFF");
    auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xFF)); };
    auto le16 = [&](quint16 v) { wav.append(char(v & 0xFF)); wav.append(char(v >> 8)); };
    // The RIFF size counts everything after the size field: 4 bytes of WAVE, 24 of fmt chunk and 8
    // of data header make 36, plus the 800 samples.
    le32(36 + 800);
    wav.append("WAVEfmt ");
    // The fmt fields are: chunk size 16, PCM format 1, one channel, 8000 samples per second, 8000
    // bytes per second, block align 1 and 8 bits per sample.
    le32(16), le16(1), le16(1), le32(8000), le32(8000), le16(1), le16(8);
    wav.append("data");
    le32(800);
    // 0x80 is silence for unsigned 8-bit samples.
    wav.append(QByteArray(800, char(0x80)));
    QFile f(sandbox.installDir() + "camera.wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();
    EXPECT_TRUE(PlayCameraSound());
    EXPECT_TRUE(PlayCameraSound());   // again, while the first may still play
}
