// The mail archive: what goes in under which name and method, that an old archive is replaced whole,
// the archive's date, the 8.3 names, and failures that leave no half archive; and the mail program's
// arguments.
#include "platform/archive/ZipWriter.h"
#include "platform/shell/Mail.h"
#include "tests/support/Sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <utime.h>
#include <zip.h>

using namespace plat;

namespace {

// One archive entry as libzip reads it: the raw name bytes, the compression method and the
// uncompressed content.
struct Entry {
    QByteArray name;
    int method;
    QByteArray bytes;
};

// Reads every entry in index order. An archive that will not open gives an empty list. An entry
// that cannot be opened keeps its stated size in zero bytes.
std::vector<Entry> entriesOf(const QString& archive)
{
    std::vector<Entry> out;
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW gives the name bytes as stored, so a name that is not UTF-8 compares
        // exactly.
        zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st);
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
        out.push_back({st.name, st.comp_method, bytes});
    }
    zip_close(za);
    return out;
}

// Sets both the access and the modification time to t, for the dateByNewestEntry check.
void setTime(const QString& path, time_t t)
{
    const struct utimbuf times{t, t};
    ::utime(QFile::encodeName(path).constData(), &times);
}

class MailArchive : public testsupport::SandboxTest {};

} // namespace

TEST_F(MailArchive, StoresPackedTypesDeflatesTheRestAndReplacesAnOldArchiveWhole)
{
    const QByteArray text(20000, 'a');
    const QString jpg = sandbox.writeFile("pics/photo.jpg", text);
    const QString png = sandbox.writeFile("pics/shot.PNG", "png bytes");
    // A name with a newline and a byte that is not UTF-8, to check that entry names are written
    // byte for byte.
    const QByteArray oddName("odd\n\xff.gz");
    const QString odd = sandbox.writeFile("pics/" + QFile::decodeName(oddName), "gz bytes");
    setTime(jpg, 1500000000);
    setTime(png, 1600000000);
    setTime(odd, 1400000000);
    const QString archive = sandbox.path("install/mail.zip");
    // A file already at the archive path must be replaced, not appended to.
    QFile::copy(jpg, archive);   // junk in the way: replaced, never added to

    ZipOptions options;
    options.storedExtensions = mailStoredExtensions();
    options.dateByNewestEntry = true;
    std::vector<ZipProgress::Kind> kinds;
    qint64 updated = 0;
    options.progress = [&](const ZipProgress& p) {
        kinds.push_back(p.kind);
        if (p.kind == ZipProgress::Update)
            updated += p.value;
    };
    // Entries are expected in input order: photo.jpg deflated, and shot.PNG and the .gz name
    // stored.
    const ZipResult r = writeZip(archive, {{jpg, "photo.jpg"}, {png, "shot.PNG"}, {odd, oddName}}, options);
    ASSERT_TRUE(r.ok) << r.error.toStdString() << " " << r.file.toStdString();

    const auto entries = entriesOf(archive);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "photo.jpg");
    EXPECT_EQ(entries[0].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries[0].bytes, text);
    EXPECT_EQ(entries[1].method, ZIP_CM_STORE);
    EXPECT_EQ(entries[2].name, oddName);
    EXPECT_EQ(entries[2].method, ZIP_CM_STORE);
    EXPECT_EQ(entries[2].bytes, "gz bytes");
    // With dateByNewestEntry the archive takes the newest input's time: 1600000000, from shot.PNG.
    EXPECT_EQ(QFileInfo(archive).lastModified().toSecsSinceEpoch(), 1600000000);
    // Only mail.zip remains in the folder, hidden files included, so no temporary file is left
    // beside it.
    EXPECT_EQ(QDir(sandbox.path("install")).entryList(QDir::Files | QDir::Hidden), QStringList{"mail.zip"});
    EXPECT_EQ(kinds.front(), ZipProgress::TotalFiles);
    EXPECT_EQ(kinds[1], ZipProgress::TotalSize);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ZipProgress::NewFile), 3);
    EXPECT_EQ(kinds.back(), ZipProgress::EndOfBatch);
    // The Update values add up to the input bytes: 20000 + 9 ("png bytes") + 8 ("gz bytes") =
    // 20017.
    EXPECT_EQ(updated, text.size() + 9 + 8);
}

TEST_F(MailArchive, FailuresNameTheFileAndLeaveTheOldArchive)
{
    const QString a = sandbox.writeFile("pics/a.jpg", "aaaa");
    const QString archive = sandbox.writeFile("install/mail.zip", "old");
    ZipOptions options;

    // The second input does not exist. The result names that file, and the old archive still holds
    // "old".
    ZipResult r = writeZip(archive, {{a, "a.jpg"}, {sandbox.path("pics/gone.jpg"), "gone.jpg"}}, options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.file, sandbox.path("pics/gone.jpg"));
    EXPECT_FALSE(r.error.isEmpty());
    QFile old(archive);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");

    // A regular file where the archive's folder should be.
    sandbox.writeFile("blocked", "x");
    // The folder part of the path is a regular file, so the archive path itself is named.
    r = writeZip(sandbox.path("blocked") + "/mail.zip", {{a, "a.jpg"}}, options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.file, sandbox.path("blocked") + "/mail.zip");
    EXPECT_FALSE(r.error.isEmpty());

    // A folder among the inputs is no file to pack.
    r = writeZip(archive, {{sandbox.path("pics"), "pics"}}, options);
    // A folder given as input fails, and the folder is named.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.file, sandbox.path("pics"));
}

TEST(MailArchiveNames, DosNamesAreEightThreeUpperCaseAndUnique)
{
    std::vector<QByteArray> taken;
    const std::pair<const char*, const char*> cases[] = {
        {"photo.jpg", "PHOTO.JPG"},
        {"Photo.JPG", "PHOTO~1.JPG"},
        {"Holiday photo.jpeg", "HOLIDA~1.JPE"},
        {"Holiday photos.jpeg", "HOLIDA~2.JPE"},
        {"noext", "NOEXT"},
        {"a+b.png", "A_B~1.PNG"},
        {"home/user name/x.gif", "HOME/USERNA~1/X.GIF"},
    };
    // taken carries names across calls, so a repeated name gets a ~N suffix. "Photo.JPG"
    // upper-cases to the already taken PHOTO.JPG and becomes PHOTO~1.JPG.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(dosName(in, taken), QByteArray(out)) << in;
    // Nine calls use up suffixes ~1 to ~9. The tenth needs ~10, so the base is cut to five
    // characters to keep eight in all.
    for (int i = 0; i < 9; ++i)
        dosName("longname-again.txt", taken);
    EXPECT_EQ(dosName("longname-again.txt", taken), "LONGN~10.TXT");
}

TEST(MailArguments, SubjectBodyAttachmentAndOnlyAPlainRecipient)
{
    // An empty recipient adds nothing, and an attachment path follows --attach.
    EXPECT_EQ(mailArguments({"S", "B", "/tmp/a.zip", ""}),
              (QStringList{"--utf8", "--subject", "S", "--body", "B", "--attach", "/tmp/a.zip"}));
    EXPECT_EQ(mailArguments({"S", "Greetings", "", "mail@example.org"}),
              (QStringList{"--utf8", "--subject", "S", "--body", "Greetings", "mail@example.org"}));
    // A recipient that could pass as an option, carries a line break or has no @ is dropped. With
    // the empty body and attachment, only --utf8 and the subject remain.
    for (const char* bad : {"--attach@x", "-x@example.org", "a@b\nBcc: c@d", "nobody"})
        EXPECT_EQ(mailArguments({"S", "", "", bad}), (QStringList{"--utf8", "--subject", "S"})) << bad;
}
