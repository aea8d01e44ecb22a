/*
 * Tests DocumentConverter, which runs soffice found through PATH to turn Word and Excel files into
 * PDFs. It answers later through finished or failed signals carrying the request id and the
 * document path, plus the PDF path on success or a Failure kind and message on failure. PathGuard
 * points PATH at sandbox folders holding shell scripts made by writeScript, which log their
 * arguments and make a PDF only when FAKE_MAKE_PDF is set; Answers waits on both signals. Tests
 * cover a missing soffice, a timeout that must also kill the script's own child, caching by path,
 * size and time, removal of the profile folder, refusal of non-office files and a run of the real
 * LibreOffice.
 */
#include "platform/office/DocumentConverter.h"
#include "platform/paths/Paths.h"

#include "tests/support/OfficeFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

using plat::DocumentConverter;
using testsupport::SandboxTest;

namespace {

// PATH for one test: a folder of the sandbox first, the rest as the caller asks.
class PathGuard {
public:
    // The old PATH is put back by the destructor, so a failing ASSERT that leaves the test early
    // still restores it.
    explicit PathGuard(const QString& path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

// Writes body under bin/ with a #!/bin/sh line and owner-only read, write and execute, so it can
// be started by name through PATH.
QString writeScript(const testsupport::Sandbox& box, const QString& name, const QByteArray& body)
{
    const QString path = box.writeFile("bin/" + name, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Waits for one answer of the converter, finished or failed.
struct Answers {
    // Each spy records every emission from its construction on, with the signal's arguments.
    QSignalSpy done, failed;
    explicit Answers(DocumentConverter& c)
        : done(&c, &DocumentConverter::finished), failed(&c, &DocumentConverter::failed) {}
    // Counts both signals together; true once count answers have come in, false when ms runs out
    // first.
    bool wait(int count, int ms) { return QTest::qWaitFor([&] { return done.count() + failed.count() >= count; }, ms); }
};

// Alive means running or stopped, not gone and not a zombie.
bool processAlive(const QString& pid)
{
    // A missing /proc entry means the process is gone.
    QFile stat("/proc/" + pid.trimmed() + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    // The command name in parentheses may itself hold spaces or ')', so the state letter is found
    // two characters after the last ')'.
    const int close = s.lastIndexOf(')');
    return close > 0 && s.size() > close + 2 && s[close + 2] != 'Z';
}

// A stand-in soffice: logs its arguments, writes "<name>.pdf" into --outdir when FAKE_MAKE_PDF is set.
constexpr const char* kFakeOffice = R"(log="$(dirname "$0")/runs.log"
echo "$@" >> "$log"
out=""; prev=""; last=""
for a in "$@"; do [ "$prev" = "--outdir" ] && out="$a"; prev="$a"; last="$a"; done
base=$(basename "$last"); base="${base%.*}"
[ -n "$FAKE_MAKE_PDF" ] && printf '%%PDF-1.4 made\n' > "$out/$base.pdf"
echo "conversion messages"
)";

} // namespace

// PATH holds only an empty folder, so soffice cannot be found and the answer is Missing without a
// run.
TEST_F(SandboxTest, DocumentConverterWithoutLibreOfficeAnswersMissing)
{
    const PathGuard path(sandbox.path("bin-empty"));
    QDir().mkpath(sandbox.path("bin-empty"));
    const QString doc = sandbox.writeFile("docs/a.doc", testsupport::oleDocument("not really"));
    DocumentConverter c;
    Answers a(c);
    const quint64 id = c.convert(doc);
    // The failure is emitted later from the event loop, never during convert() itself.
    EXPECT_EQ(a.failed.count(), 0);   // never answered inside convert()
    ASSERT_TRUE(a.wait(1, 5000));
    ASSERT_EQ(a.failed.count(), 1);
    // Argument 0 is the id convert() returned, 1 the document, 2 the Failure kind and 3 the
    // message.
    EXPECT_EQ(a.failed[0][0].toULongLong(), id);
    EXPECT_EQ(a.failed[0][1].toString(), doc);
    EXPECT_EQ(a.failed[0][2].value<DocumentConverter::Failure>(), DocumentConverter::Failure::Missing);
    EXPECT_EQ(a.failed[0][3].toString(), DocumentConverter::missingMessage());
    EXPECT_EQ(c.runs(), 0);
}

// The script writes its own pid and the pid of a 60-second sleep, then waits for it. With an 800
// ms timeout the answer must come within 10 s, and both processes must end.
TEST_F(SandboxTest, DocumentConverterKillsAnOverrunWithWhatItStarted)
{
    // Like the real launcher, the stand-in starts a second program and waits for it.
    writeScript(sandbox, "soffice", "echo $$ > \"$(dirname \"$0\")/pid\"\nsleep 60 &\necho $! > \"$(dirname \"$0\")/child\"\nwait\n");
    // /usr/bin and /bin come after the sandbox so the script finds dirname and sleep.
    const PathGuard path(sandbox.path("bin") + ":/usr/bin:/bin");
    const QString doc = sandbox.writeFile("docs/slow.xls", testsupport::oleDocument("cells"));
    DocumentConverter c;
    c.setTimeout(800);
    Answers a(c);
    QElapsedTimer t;
    t.start();
    c.convert(doc);
    ASSERT_TRUE(a.wait(1, 20000));
    // Well under the sleep's 60 s, so the converter did not wait for the script to finish on its
    // own.
    EXPECT_LT(t.elapsed(), 10000);
    ASSERT_EQ(a.failed.count(), 1);
    EXPECT_EQ(a.failed[0][2].value<DocumentConverter::Failure>(), DocumentConverter::Failure::TimedOut);
    EXPECT_TRUE(a.failed[0][3].toString().contains("slow.xls"));
    QFile pid(sandbox.path("bin/pid")), child(sandbox.path("bin/child"));
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    ASSERT_TRUE(child.open(QIODevice::ReadOnly));
    const QString parentPid = pid.readAll(), childPid = child.readAll();
    // Both processes must be gone or left only as zombies within 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processAlive(parentPid) && !processAlive(childPid); }, 5000));
    EXPECT_FALSE(c.busy());
}

// Two requests for the same unchanged file cause one run and give the same PDF path. A changed
// modification time causes a new run, and a run that makes no PDF fails with soffice's own output.
TEST_F(SandboxTest, DocumentConverterCachesByPathSizeAndTime)
{
    writeScript(sandbox, "soffice", kFakeOffice);
    const PathGuard path(sandbox.path("bin") + ":/usr/bin:/bin");
    qputenv("FAKE_MAKE_PDF", "1");
    // A name starting with "-" would look like an option if it were passed on as it is.
    const QString doc = sandbox.writeFile("docs/-report.doc", testsupport::oleDocument("words"));   // a name that looks like an option
    DocumentConverter c;
    Answers a(c);
    c.convert(doc);
    c.convert(doc);
    ASSERT_TRUE(a.wait(2, 20000));
    ASSERT_EQ(a.done.count(), 2);
    // The second request is answered from the cache.
    EXPECT_EQ(c.runs(), 1);
    const QString pdf = a.done[0][2].toString();
    EXPECT_EQ(a.done[1][2].toString(), pdf);
    EXPECT_TRUE(pdf.startsWith(QDir::tempPath() + "/pivora-")) << pdf.toStdString();

    // soffice saw its own profile and a private copy by a plain name, never the user's file.
    QFile log(sandbox.path("bin/runs.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString args = log.readAll();
    // Each run gets its own UserInstallation profile under the temp folder, not the user's.
    EXPECT_TRUE(args.contains("-env:UserInstallation=file://" + QDir::tempPath() + "/pivora-")) << args.toStdString();
    EXPECT_TRUE(args.contains("--convert-to pdf"));
    // soffice sees a copy named document.doc as the last argument, so "report" from the real name
    // never reaches it.
    EXPECT_TRUE(args.trimmed().endsWith("/document.doc")) << args.toStdString();
    EXPECT_FALSE(args.contains("report"));

    // A changed document is converted again.
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Only the time changes, not the size, and that alone invalidates the cache entry.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    f.close();
    c.convert(doc);
    ASSERT_TRUE(a.wait(3, 20000));
    EXPECT_EQ(c.runs(), 2);

    // A run that makes no PDF is a failure with soffice's own words, not a success.
    qunsetenv("FAKE_MAKE_PDF");
    // New contents with a different size and no FAKE_MAKE_PDF, so the file really runs again and
    // makes no PDF.
    sandbox.writeFile("docs/-report.doc", testsupport::oleDocument("other words"));
    c.convert(doc);
    ASSERT_TRUE(a.wait(4, 20000));
    ASSERT_EQ(a.failed.count(), 1);
    // The script exits normally, but no PDF means Failed, carrying the script's printed messages.
    EXPECT_EQ(a.failed[0][2].value<DocumentConverter::Failure>(), DocumentConverter::Failure::Failed);
    EXPECT_TRUE(a.failed[0][3].toString().contains("conversion messages"));
}

// LibreOffice's profile (settings, caches) lives in our private temp folder only while the converter
// does: all its runs share one, and it goes with the converter, so nothing is left at the program's end.
TEST_F(SandboxTest, DocumentConverterRemovesItsProfileWhenItGoes)
{
    // Like soffice, the stand-in fills the profile folder it is given.
    writeScript(sandbox, "soffice", QByteArray(R"(for a in "$@"; do
  case "$a" in -env:UserInstallation=file://*) p="${a#-env:UserInstallation=file://}" ;; esac
done
mkdir -p "$p/user" && echo settings > "$p/user/registrymodifications.xcu"
echo "$p" >> "$(dirname "$0")/profiles"
)") + kFakeOffice);
    // The script records each profile path it was given, one per line, in bin/profiles.
    const PathGuard path(sandbox.path("bin") + ":/usr/bin:/bin");
    qputenv("FAKE_MAKE_PDF", "1");
    QStringList profiles;
    {
        DocumentConverter c;
        Answers a(c);
        c.convert(sandbox.writeFile("docs/a.doc", testsupport::oleDocument("a")));
        c.convert(sandbox.writeFile("docs/b.xls", testsupport::oleDocument("b")));
        ASSERT_TRUE(a.wait(2, 20000));
        ASSERT_EQ(a.done.count(), 2);
        QFile f(sandbox.path("bin/profiles"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        profiles = QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(profiles.size(), 2);
        // Both runs of one converter share a single profile.
        EXPECT_EQ(profiles[0], profiles[1]);
        EXPECT_TRUE(profiles[0].startsWith(plat::privateTempDir() + "/")) << profiles[0].toStdString();
        EXPECT_TRUE(QFile::exists(profiles[0] + "/user/registrymodifications.xcu"));
    }
    qunsetenv("FAKE_MAKE_PDF");
    // The converter has left its scope here, and its profile went with it.
    EXPECT_FALSE(QFileInfo::exists(profiles[0]));
    // No office* entry, hidden ones included, remains in the private temp folder.
    EXPECT_EQ(QDir(plat::privateTempDir()).entryList({"office*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// Only files that carry an office document's signature reach soffice, whatever their name; any
// other file is refused with its own failure, and soffice never sees it.
TEST_F(SandboxTest, DocumentConverterHandsOnlyOfficeFilesToLibreOffice)
{
    writeScript(sandbox, "soffice", kFakeOffice);
    const PathGuard path(sandbox.path("bin") + ":/usr/bin:/bin");
    qputenv("FAKE_MAKE_PDF", "1");
    using testsupport::makeZip;
    // office tells whether a file's contents carry an office signature; the extensions
    // deliberately say nothing. A zip counts only with the expected entries, and four bytes alone
    // are refused.
    const struct {
        const char* name;
        QByteArray data;
        bool office;
    } cases[] = {
        {"empty.doc", "", false},
        {"picture.doc", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(200, '\1'), false},
        {"text.xls", "name,amount\napples,12\n", false},
        {"short.doc", QByteArray("\xD0\xCF\x11\xE0", 4), false},
        {"other.doc", makeZip({{"a.txt", "x"}}), false},
        {"zip-mimetype.xls", makeZip({{"mimetype", "application/zip"}}), false},
        {"word97.doc", testsupport::oleDocument(QByteArray(504, '\0')), true},
        {"ooxml.doc", makeZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document/>"}}), true},
        {"odf.xls", makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<c/>"}}), true},
    };
    DocumentConverter c;
    Answers a(c);
    int office = 0;
    for (const auto& d : cases) {
        SCOPED_TRACE(d.name);
        const QString doc = sandbox.writeFile(QStringLiteral("docs/") + d.name, d.data);
        // The static check must agree with the table before convert is asked.
        EXPECT_EQ(DocumentConverter::hasOfficeSignature(doc), d.office);
        // Answers so far, so the wait is for exactly one more.
        const int answered = int(a.done.count() + a.failed.count());
        c.convert(doc);
        ASSERT_TRUE(a.wait(answered + 1, 20000));
        office += d.office;
        // runs counts only the office files, so a refused file never started soffice.
        EXPECT_EQ(c.runs(), office);
        if (d.office) {
            ASSERT_EQ(a.done.count(), office);
            EXPECT_EQ(a.done.last()[1].toString(), doc);
        } else {
            ASSERT_FALSE(a.failed.isEmpty());
            EXPECT_EQ(a.failed.last()[1].toString(), doc);
            EXPECT_EQ(a.failed.last()[2].value<DocumentConverter::Failure>(), DocumentConverter::Failure::NotOffice);
            // The message is the document path followed by a fixed sentence.
            EXPECT_EQ(a.failed.last()[3].toString(), doc + " is not a Word or Excel document.");
        }
    }
    qunsetenv("FAKE_MAKE_PDF");
}

// The real LibreOffice: a .doc and a .xls it wrote itself become PDFs whose first page has content.
TEST_F(SandboxTest, DocumentConverterConvertsWordAndExcelWithLibreOffice)
{
    const QString dir = sandbox.path("docs");
    // The .doc and .xls are made with LibreOffice itself; ok() is false when it could not make
    // them.
    const testsupport::OfficeDocuments made = testsupport::makeOfficeDocuments(sandbox, dir);
    ASSERT_TRUE(made.ok()) << "LibreOffice (scripts/deps.sh installs it) is needed for this test";

    DocumentConverter c;
    Answers a(c);
    // Both requests are made at once, and the answers come back in request order, matched by id.
    const quint64 docId = c.convert(made.doc);
    const quint64 xlsId = c.convert(made.xls);
    ASSERT_TRUE(a.wait(2, 240000));
    ASSERT_EQ(a.done.count(), 2) << (a.failed.isEmpty() ? "" : a.failed[0][3].toString().toStdString());
    EXPECT_EQ(a.done[0][0].toULongLong(), docId);
    EXPECT_EQ(a.done[1][0].toULongLong(), xlsId);
    for (int i = 0; i < 2; ++i) {
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(a.done[i][2].toString()), QPdfDocument::Error::None);
        ASSERT_GE(pdf.pageCount(), 1);
        // The first page is rendered at 300×400 in RGB32. Pixels with gray below 128 count as ink,
        // and more than 50 of them mean the page is not blank.
        const QImage page = pdf.render(0, QSize(300, 400)).convertToFormat(QImage::Format_RGB32);
        int ink = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                ink += qGray(page.pixel(x, y)) < 128;
        EXPECT_GT(ink, 50) << "page of " << a.done[i][1].toString().toStdString() << " is blank";
    }
}
