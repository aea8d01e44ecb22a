// The file search's walk and worker on fixture trees made in the test: the criteria alone and
// together, the order of the hits, names that are hard to carry as text, links, special files and
// loops, unreadable folders, nested roots, the mount table, and the worker's reports and stop.
#include "platform/messages/MessageTarget.h"
#include "tests/support/ProgramRunner.h"
#include "tools/FileSearchThread.h"
#include "tools/SearchResultsPane.h"
#include "tools/SearchWalk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using testsupport::waitUntil;

namespace {

const QStringList kKnown{".JPG", ".PNG", ".GIF"};

class FileSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pivora-search-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = QString::fromLatin1(tmpl);
    }
    void TearDown() override { QDir(root).removeRecursively(); }

    // A file of Size bytes below the root, last written at the local time Modified when given.
    QByteArray file(const QByteArray& relative, qint64 size = 100, const QDateTime& modified = {})
    {
        // The path is kept as bytes rather than text, so names that are not valid UTF-8 can still
        // be created, and the loop below makes each parent folder from the same bytes.
        const QByteArray path = QFile::encodeName(root) + '/' + relative;
        // The folders on the way, by their bytes (a name need not be text).
        for (qsizetype at = QFile::encodeName(root).size() + 1; (at = path.indexOf('/', at)) > 0; ++at)
            ::mkdir(path.left(at).constData(), 0755);
        // O_TRUNC resets a file that already exists, so a second call with the same name gives it
        // the new size.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << relative.constData();
        // ftruncate sets the length without writing any data, so a size such as 123456 costs
        // nothing, and the size criteria read exactly this byte count.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        // A default QDateTime is invalid, so the file keeps the modification time it got when it
        // was written.
        if (modified.isValid()) {
            // Both the access time and the modification time get the same whole second. The date
            // is taken as local time, so the whole-day range checks below follow the local
            // calendar.
            const struct timespec times[2] = {{time_t(modified.toSecsSinceEpoch()), 0},
                                              {time_t(modified.toSecsSinceEpoch()), 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        }
        return path;
    }
    // The name goes through decodeName, so use this only for names that are text; file() creates
    // folders with odd bytes in their names.
    void folder(const QByteArray& relative) { QDir().mkpath(QFile::decodeName(QFile::encodeName(root) + '/' + relative)); }

    // Runs the walker on the calling thread and returns the hits in the order they were reported.
    // With no roots given, the fixture's own root is searched as a chosen folder, not a drive.
    std::vector<TFileInfo> search(TSearchCriteria criteria, const std::vector<TSearchRoot>& roots = {},
                                  TOpenFolder open = OpenFolderDefault, std::size_t* examined = nullptr)
    {
        // Leaving Extensions empty means the known image types are used, so callers can pass {}.
        if (criteria.Extensions.isEmpty())
            criteria.Extensions = kKnown;
        // Nothing here sets the flag, so each walk runs to its end.
        std::atomic<bool> abort{false};
        TSearchWalker walker(criteria, abort);
        walker.SetOpenFolder(std::move(open));
        // If the mount table cannot be read, the walker gets no mounts and the search still runs.
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (mounts.open(QIODevice::ReadOnly))
            walker.SetMounts(ParseMountInfo(mounts.readAll()));
        std::vector<TFileInfo> hits;
        // Hits are stored in the order the walker delivers them; expectFolderOrder depends on that
        // order.
        walker.Search(roots.empty() ? std::vector<TSearchRoot>{{root, false}} : roots,
                      [&](TFileInfo&& h) { hits.push_back(std::move(h)); });
        // Examined is the walker's own count of the entries it looked at. The mount test uses it
        // to show that pseudo file systems were never read.
        if (examined)
            *examined = walker.Examined();
        return hits;
    }
    // The hits' paths below the root, sorted.
    QStringList relative(const std::vector<TFileInfo>& hits) const
    {
        // The root and its slash are cut off, and the list is sorted, so the checks compare sets
        // of names and ignore walk order.
        QStringList names;
        for (const TFileInfo& h : hits)
            names << h.FullPath().mid(root.size() + 1);
        names.sort();
        return names;
    }

    QString root;
};

// Within a folder its hits come before those of its subfolders.
void expectFolderOrder(const std::vector<TFileInfo>& hits)
{
    // For each pair i < j, the check fails if the earlier hit's folder is a strict descendant of
    // the later one's. For example, "root/sub/" before "root/" fails. Folders end in "/", so "/a/"
    // is never taken as a prefix of "/ab/".
    for (std::size_t i = 0; i < hits.size(); ++i)
        for (std::size_t j = i + 1; j < hits.size(); ++j)
            EXPECT_FALSE(hits[i].Folder != hits[j].Folder && hits[i].Folder.startsWith(hits[j].Folder))
                << hits[i].FullPath().toStdString() << " came before " << hits[j].FullPath().toStdString();
}

TEST_F(FileSearch, EachCriterionAloneAndCombined)
{
    // These four times sit on either side of the range 3–5 March. 00:00:01 on the 3rd and 23:59:59
    // on the 5th fall inside. 00:00:00 on the 6th and 23:59:59 on the 2nd fall outside.
    const QDateTime march3(QDate(2024, 3, 3), QTime(0, 0, 1));
    const QDateTime march5(QDate(2024, 3, 5), QTime(23, 59, 59));
    const QDateTime march6(QDate(2024, 3, 6), QTime(0, 0, 0));
    const QDateTime march2(QDate(2024, 3, 2), QTime(23, 59, 59));
    // The sizes sit around 10 KB taken as 10000 bytes. a.jpg is exactly 10000, so it fails both
    // AtLeast 10 and AtMost 10; those bounds are strict.
    file("a.jpg", 10000, march3);
    file("b.jpg", 10001, march5);
    file("c.JPG", 9999, march6);
    file("d.jpg", 20000, march2);
    file("sunset_Beach.png");
    file("sun.png");
    // sunset.txt matches the name part "sunset", but .TXT is not a known type, so it is never a
    // hit.
    file("sunset.txt");   // not a known type
    // .JPEG is not in kKnown, so "*.jpeg" finds nothing, and "?.jp*" passes over this file even
    // though its name fits.
    file("a.jpeg");
    // A folder with an image-like name is listed as a hit and is also entered. Its modification
    // time becomes the moment inner.jpg is written, so the date case leaves it out.
    folder("photos.jpg");
    file("photos.jpg/inner.jpg", 50, march5);
    file("deep/er/My_SUNSET.gif");

    const struct {
        const char* name;
        QString mask;
        TSizeKind sizeKind;
        qint64 sizeKB;
        TDateKind dateKind;
        QStringList expected;
    } cases[] = {
        {"wildcard, any case", "*.jpg", TSizeKind::Ignore, 0, TDateKind::Ignore,
         {"a.jpg", "b.jpg", "c.JPG", "d.jpg", "photos.jpg", "photos.jpg/inner.jpg"}},
        {"no \"*\": a name part, where ? is a character", "?.jpg", TSizeKind::Ignore, 0, TDateKind::Ignore, {}},
        {"name part, any case", "sunset", TSizeKind::Ignore, 0, TDateKind::Ignore, {"deep/er/My_SUNSET.gif", "sunset_Beach.png"}},
        {"wildcard with ?", "?.jp*", TSizeKind::Ignore, 0, TDateKind::Ignore, {"a.jpg", "b.jpg", "c.JPG", "d.jpg"}},
        {"every name", "*.*", TSizeKind::Ignore, 0, TDateKind::Ignore,
         {"a.jpg", "b.jpg", "c.JPG", "d.jpg", "deep/er/My_SUNSET.gif", "photos.jpg", "photos.jpg/inner.jpg", "sun.png",
          "sunset_Beach.png"}},
        {"at least 10: more than 10000 bytes", "*.jpg", TSizeKind::AtLeast, 10, TDateKind::Ignore, {"b.jpg", "d.jpg"}},
        {"at most 10: less than 10000 bytes", "*.jpg", TSizeKind::AtMost, 10, TDateKind::Ignore,
         {"c.JPG", "photos.jpg", "photos.jpg/inner.jpg"}},
        {"modified 3 to 5 March, whole days", "*.jpg", TSizeKind::Ignore, 0, TDateKind::Modified,
         {"a.jpg", "b.jpg", "photos.jpg/inner.jpg"}},
        {"all three together", "*.jpg", TSizeKind::AtLeast, 10, TDateKind::Modified, {"b.jpg"}},
        {"no such type", "*.jpeg", TSizeKind::Ignore, 0, TDateKind::Ignore, {}},
    };
    // Every case runs a fresh walk with the same date range. The range only counts when DateKind
    // is Modified.
    for (const auto& c : cases) {
        TSearchCriteria criteria;
        criteria.Mask = c.mask;
        criteria.SizeKind = c.sizeKind;
        criteria.SizeKB = c.sizeKB;
        criteria.DateKind = c.dateKind;
        criteria.StartDate = QDate(2024, 3, 3);
        criteria.EndDate = QDate(2024, 3, 5);
        const std::vector<TFileInfo> hits = search(criteria);
        EXPECT_EQ(relative(hits), c.expected) << c.name;
        expectFolderOrder(hits);
        for (const TFileInfo& h : hits) {
            // Ext is the name's last dot and everything after it, in upper case. For example,
            // "c.JPG" gives ".JPG" and "sunset_Beach.png" gives ".PNG".
            EXPECT_EQ(h.Ext, h.Name.mid(h.Name.lastIndexOf('.')).toUpper());
        }
    }
}

TEST_F(FileSearch, RecordsCarryTheEntrysFacts)
{
    const QDateTime when(QDate(2023, 7, 14), QTime(12, 30, 0));
    file("sub/Photo.Jpg", 123456, when);
    folder("x.gif");
    // Default criteria list both entries here, the folder x.gif included.
    const std::vector<TFileInfo> hits = search({});
    ASSERT_EQ(hits.size(), 2u);
    // The two hits are in different folders and their order is not checked, so each is picked out
    // by name.
    const TFileInfo& photo = hits[0].Name == "Photo.Jpg" ? hits[0] : hits[1];
    const TFileInfo& dir = hits[0].Name == "x.gif" ? hits[0] : hits[1];
    // Folder keeps its trailing separator, and FullPath joins it to Name.
    EXPECT_EQ(photo.Folder, root + "/sub/");
    EXPECT_EQ(photo.Ext, ".JPG");
    EXPECT_EQ(photo.FileSize(), 123456);
    EXPECT_EQ(photo.LastWrite(), when);
    EXPECT_FALSE(photo.IsFolder);
    EXPECT_TRUE(dir.IsFolder);
    EXPECT_EQ(dir.FileSize(), 0);
    // The same facts when a size test made the walk read them.
    TSearchCriteria sized;
    sized.SizeKind = TSizeKind::AtMost;
    sized.SizeKB = 1000;
    const std::vector<TFileInfo> measured = search(sized);
    ASSERT_EQ(measured.size(), 2u);
    for (const TFileInfo& h : measured) {
        EXPECT_TRUE(h.Stated);
        EXPECT_EQ(h.Size, h.IsFolder ? 0 : 123456);
        if (!h.IsFolder)
            EXPECT_EQ(h.Modified, when);
    }
}

TEST_F(FileSearch, OddNamesAreListedUnderTheirOwnNamesOrNotAtAll)
{
    // Each of these names is valid UTF-8: a newline, leading dashes, outer spaces, accented
    // letters, a tab, and a leading dot. Each must be listed and must reach its own file.
    const QList<QByteArray> good{"new\nline.jpg", "-rf.jpg", "--.jpg", " lead and trail .jpg", "\xc3\xa9t\xc3\xa9.jpg",
                                 "tab\there.jpg", ".hidden.jpg"};
    // Inode numbers are keyed by the decoded name, so each listed hit can be checked against the
    // file that was actually created.
    std::map<QString, ino_t> inodes;
    for (const QByteArray& name : good) {
        const QByteArray path = file(name);
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        inodes[QFile::decodeName(name)] = st.st_ino;
    }
    // A name that is not UTF-8 cannot become a QString without loss, so the file is left out. So
    // is everything below a folder with such a name, and the hit count equals good's seven.
    file("bad\xff.jpg");        // not UTF-8
    file("bad\xfe/inside.jpg"); // below a folder whose name is not UTF-8
    const std::vector<TFileInfo> hits = search({});
    ASSERT_EQ(hits.size(), good.size());
    for (const TFileInfo& h : hits) {
        EXPECT_FALSE(h.FullPath().contains(QChar::ReplacementCharacter)) << h.FullPath().toStdString();
        // The listed path opens the very file that was made.
        struct stat st {};
        // Encoding the listed path again must give bytes that stat can open. The inode check then
        // shows it is the same file, not one with a look-alike name.
        ASSERT_EQ(::stat(QFile::encodeName(h.FullPath()).constData(), &st), 0) << h.FullPath().toStdString();
        EXPECT_EQ(st.st_ino, inodes[h.Name]) << h.FullPath().toStdString();
    }
}

TEST_F(FileSearch, LinksAndSpecialFilesAreNeitherHitsNorFollowed)
{
    const QByteArray a = file("a.jpg");
    file("sub/b.jpg");
    const QByteArray r = QFile::encodeName(root);
    // A link to ".." would walk the same tree forever if followed.
    ASSERT_EQ(::symlink("..", (r + "/sub/loop").constData()), 0);
    // A link whose name looks like an image and that points at a folder must be neither listed nor
    // entered.
    ASSERT_EQ(::symlink(r.constData(), (r + "/sub/back.jpg").constData()), 0);
    ASSERT_EQ(::symlink(a.constData(), (r + "/link.jpg").constData()), 0);
    // A FIFO named like an image is not a regular file and must not be listed.
    ASSERT_EQ(::mkfifo((r + "/pipe.jpg").constData(), 0644), 0);
    EXPECT_EQ(relative(search({})), (QStringList{"a.jpg", "sub/b.jpg"}));
}

TEST_F(FileSearch, UnreadableOrVanishedFoldersAreSkipped)
{
    file("open/y.jpg");
    file("locked/x.jpg");
    file("locked/deeper/z.jpg");
    file("gone/w.jpg");
    file("v.jpg");
    // Root may read every folder; the seam refuses the way the kernel would for another user.
    const TOpenFolder open = [](int parent, const char* name) {
        if (std::strcmp(name, "locked") == 0) {
            errno = EACCES;
            return -1;
        }
        if (std::strcmp(name, "gone") == 0) {
            // ENOENT stands for a folder that was removed between being listed and being opened.
            errno = ENOENT;
            return -1;
        }
        return OpenFolderDefault(parent, name);
    };
    // A refused folder drops its whole subtree, deeper/z.jpg included, and the walk carries on
    // with its siblings.
    EXPECT_EQ(relative(search({}, {}, open)), (QStringList{"open/y.jpg", "v.jpg"}));
}

TEST_F(FileSearch, NestedRootsAreDroppedExactly)
{
    const struct {
        QStringList roots;
        QStringList kept;
    } cases[] = {
        {{"/a", "/a/x", "/a b"}, {"/a", "/a b"}},   // " " sorts before "/"
        {{"/a/x", "/a/"}, {"/a"}},
        {{"/A", "/a"}, {"/A", "/a"}},               // two folders
        {{"/ab", "/a"}, {"/a", "/ab"}},             // a name that only starts alike
        {{"/x", "/"}, {"/"}},
        {{"/p/q", "/p/q"}, {"/p/q"}},
    };
    // DropNestedRoots removes trailing slashes, compares case-sensitively, treats a root as nested
    // only at a path-component boundary, and merges duplicates.
    for (const auto& c : cases)
        EXPECT_EQ(DropNestedRoots(c.roots), c.kept) << c.roots.join(',').toStdString();

    // Two roots reaching one folder walk it once.
    file("sub/one.jpg");
    // The second root lies inside the first, so sub/one.jpg is reported once, not twice.
    EXPECT_EQ(relative(search({}, {{root, false}, {root + "/sub", false}})), QStringList{"sub/one.jpg"});
}

TEST(FileSearchMounts, TheLocalFileSystemsAreTheDriveRoots)
{
    // Each line follows the mountinfo layout: id, parent, major:minor, root within the device,
    // mount point, options, "-", type, source. "\040" is the octal escape for a space, and the
    // last line cannot be parsed.
    const QByteArray sample =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "28 27 254:0 /srv/data /work rw - ext4 /dev/vda rw\n"
        "29 27 254:16 / /home\\040data rw - xfs /dev/vdb rw\n"
        "30 27 0:25 / /tmp rw - tmpfs tmpfs rw\n"
        "31 27 0:40 / /net rw - nfs4 server:/x rw\n"
        "32 27 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "33 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
        "garbage line\n";
    const std::vector<TMountEntry> mounts = ParseMountInfo(sample);
    // Nine lines parse and the garbage line is dropped.
    ASSERT_EQ(mounts.size(), 9u);
    // Entry 4 is the fifth line; its escaped space is decoded.
    EXPECT_EQ(mounts[4].MountPoint, "/home data");
    EXPECT_EQ(mounts[4].Device, makedev(254, 16));
    EXPECT_EQ(mounts[0].FsType, "proc");
    const auto removable = [](dev_t d) { return d == makedev(8, 17); };
    // /work is the same device (254:0) as /, so it is not a new drive. The predicate marks
    // /media/usb as removable. Only / and /home data remain from this sample.
    EXPECT_EQ(LocalFileSystemRoots(mounts, removable), (QStringList{"/", "/home data"}));
    // A disk mounted only in part counts once, where it first appears.
    const std::vector<TMountEntry> part = ParseMountInfo("28 27 254:0 /srv/data /work rw - ext4 /dev/vda rw\n"
                                                         "40 27 254:0 /other /mnt rw - ext4 /dev/vda rw\n");
    // When a device appears only through subfolder mounts, the first mount point listed for it
    // stands for that device.
    EXPECT_EQ(LocalFileSystemRoots(part, {}), QStringList{"/work"});
    for (const char* type : {"proc", "sysfs", "devtmpfs", "cgroup", "cgroup2"})
        EXPECT_TRUE(IsPseudoFileSystem(type)) << type;
    // tmpfs is not a pseudo file system, which is why the tmpfs mount in the next test is
    // searched.
    EXPECT_FALSE(IsPseudoFileSystem("tmpfs"));
}

// Runs only in a private mount namespace (CTest's search_mounts test starts it under unshare).
TEST_F(FileSearch, MountsBelowAChosenFolderAreEnteredButNotBelowADrive)
{
    // Mounting needs privileges and must not change the host's mounts, so the test skips unless
    // the runner sets this variable.
    if (qEnvironmentVariable("PIVORA_PRIVATE_MOUNTS") != "1")
        GTEST_SKIP() << "needs a private mount namespace";
    file("top.jpg");
    folder("mem");
    folder("proc");
    folder("sys");
    const QByteArray r = QFile::encodeName(root);
    // The tmpfs covers mem, so t.jpg, created after the mount, lives on the mounted file system.
    ASSERT_EQ(::mount("none", (r + "/mem").constData(), "tmpfs", 0, nullptr), 0) << strerror(errno);
    ASSERT_EQ(::mount("proc", (r + "/proc").constData(), "proc", 0, nullptr), 0) << strerror(errno);
    ASSERT_EQ(::mount("sysfs", (r + "/sys").constData(), "sysfs", 0, nullptr), 0) << strerror(errno);
    file("mem/t.jpg");

    std::size_t examined = 0;
    // Under a chosen folder, the walk enters the tmpfs mount but not the proc or sysfs mounts.
    EXPECT_EQ(relative(search({}, {{root, false}}, OpenFolderDefault, &examined)), (QStringList{"mem/t.jpg", "top.jpg"}));
    // proc and sysfs hold thousands of entries: none of them was looked at.
    EXPECT_LT(examined, 20u);
    // With the root marked as a drive, no mount below it is entered, so only top.jpg is left.
    EXPECT_EQ(relative(search({}, {{root, true}})), QStringList{"top.jpg"});
    ::umount2((r + "/mem").constData(), MNT_DETACH);
    ::umount2((r + "/proc").constData(), MNT_DETACH);
    ::umount2((r + "/sys").constData(), MNT_DETACH);
}

// ---------------------------------------------------------------------------------------------------
// The worker

struct Report {
    // The FS_* code that came with WM_FILESEARCH.
    intptr_t code;
    // The raw word parameter, except for FS_FILECOUNT, where the test stores its own count of
    // records received so far.
    intptr_t value;
    QStringList paths;   // FS_FILEFOUND: the batch's; FS_CURRENTFILE: the path
};

class FileSearchThreadTest : public FileSearch {
protected:
    void SetUp() override
    {
        FileSearch::SetUp();
        // Every report from the worker comes back through this callback on the test's thread, and
        // messages other than WM_FILESEARCH are ignored.
        target = std::make_unique<plat::MessageTarget>([this](uint32_t msg, intptr_t w, intptr_t code) -> intptr_t {
            if (msg != WM_FILESEARCH)
                return 0;
            Report r{code, w, {}};
            if (code == FS_FILEFOUND)
                for (TFileInfo& info : *reinterpret_cast<TFileInfoBatch*>(w)) {
                    r.paths << info.FullPath();
                    records.push_back(std::move(info));
                }
            if (code == FS_CURRENTFILE)
                r.paths << *reinterpret_cast<const QString*>(w);
            if (code == FS_FILECOUNT)
                r.value = intptr_t(records.size());
            reports.push_back(r);
            // Lets a test act in the middle of a run, such as stopping the worker after a set
            // number of records.
            if (onReport)
                onReport(r);
            return 0;
        });
    }
    ThreadOwner<TFileSearchThread> makeThread(const QString& mask, bool allDrives = false)
    {
        // One root, no date or size filter, and the known types. allDrives chooses whether the
        // worker searches the fixed drives instead of the given folder.
        return ThreadOwner<TFileSearchThread>(new TFileSearchThread({root}, mask, target->handle(), allDrives, {}, {},
                                                                    TDateKind::Ignore, 0, TSizeKind::Ignore, kKnown));
    }
    int count(intptr_t code) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [&](const Report& r) { return r.code == code; }));
    }

    std::unique_ptr<plat::MessageTarget> target;
    std::vector<Report> reports;
    std::vector<TFileInfo> records;
    std::function<void(const Report&)> onReport;
};

TEST_F(FileSearchThreadTest, ReportsComeInBatchesInWalkOrderAndEndOnce)
{
    // 250 files in the root plus one in sub gives the 251 records checked below.
    for (int i = 0; i < 250; ++i)
        file(QByteArray("f") + QByteArray::number(i) + ".jpg");
    file("sub/g.png");
    auto thread = makeThread("*.*");
    // FS_STARTED arrives on this thread before the worker runs.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, FS_STARTED);
    // The batch limit must be set before Start to cap every batch at seven records.
    thread->FBatchLimit = 7;
    thread->Start();
    ASSERT_TRUE(waitUntil([&] { return count(FS_FINISHED) > 0; }, 20000));
    // The thread is released before the reports are checked, so no report can arrive during the
    // checks.
    thread.reset();
    EXPECT_EQ(count(FS_FINISHED), 1);
    EXPECT_EQ(reports.back().code, FS_FINISHED);
    EXPECT_EQ(records.size(), 251u);
    // g.png is in a subfolder, so it arrives after every hit in the root.
    EXPECT_EQ(records.back().Name, "g.png");   // the root's hits before its subfolder's
    // Each batch: the records, then the count of all records so far, then the batch's last path.
    int hundreds = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].code == FS_HUNDREDFILES) {
            ++hundreds;
            // 251 records pass 100 and 200, which gives two FS_HUNDREDFILES reports, each carrying
            // a multiple of 100.
            EXPECT_EQ(reports[i].value % 100, 0);
        }
        if (reports[i].code != FS_FILEFOUND)
            continue;
        EXPECT_LE(reports[i].paths.size(), 7);
        // The two reports after each batch are indexed below, so there must be room for them.
        ASSERT_LT(i + 2, reports.size());
        EXPECT_EQ(reports[i + 1].code, FS_FILECOUNT);
        EXPECT_EQ(reports[i + 2].code, FS_CURRENTFILE);
        EXPECT_EQ(reports[i + 2].paths, QStringList{reports[i].paths.last()});
    }
    EXPECT_EQ(hundreds, 2);
}

TEST_F(FileSearchThreadTest, AStopInTheMiddleStillEndsWithFinished)
{
    for (int i = 0; i < 40; ++i)
        file("d" + QByteArray::number(i) + "/x.jpg");
    auto thread = makeThread("*.jpg");
    // With one record per batch, the third FS_FILEFOUND carries exactly the third record.
    thread->FBatchLimit = 1;
    TFileSearchThread* running = thread.get();
    // The stop calls run inside the report handler, so no further batch may be delivered after the
    // third one.
    onReport = [&](const Report& r) {
        if (r.code == FS_FILEFOUND && records.size() == 3) {
            running->FAbort = true;
            running->Stop();
            running->Terminate();
        }
    };
    thread->Start();
    ASSERT_TRUE(waitUntil([&] { return count(FS_FINISHED) > 0; }, 20000));
    thread.reset();
    // Forty hits were possible, but only the three reached before the stop are received.
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(count(FS_FINISHED), 1);
    EXPECT_EQ(reports.back().code, FS_FINISHED);
}

TEST_F(FileSearchThreadTest, AllLocalDrivesSearchesTheDrivesNotTheFolders)
{
    file("chosen/a.jpg");
    // A second temporary folder stands in as the only fixed drive.
    char tmpl[] = "/tmp/pivora-drive-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const QString drive = QString::fromLatin1(tmpl);
    QFile f(drive + "/b.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto thread = ThreadOwner<TFileSearchThread>(new TFileSearchThread({root + "/chosen"}, "*.jpg", target->handle(), true, {}, {},
                                                                       TDateKind::Ignore, 0, TSizeKind::Ignore, kKnown));
    // The drive list is set directly, so the system's drives are not searched. With allDrives set,
    // the chosen folder is skipped and only b.jpg is found.
    thread->FFixedDrives = {drive};
    thread->Start();
    ASSERT_TRUE(waitUntil([&] { return count(FS_FINISHED) > 0; }, 20000));
    thread.reset();
    // The drive folder is removed only after the thread has been released.
    QDir(drive).removeRecursively();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Name, "b.jpg");
}

} // namespace

namespace {

TEST(SearchResultsShortcuts, TheNextFreeNameUpToNineteen)
{
    QTemporaryDir desktop;
    const auto touch = [&](const QString& name) {
        QFile f(desktop.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // A folder given with a trailing slash still gives a single separator.
    EXPECT_EQ(MakeDesktopShortcutName(desktop.path() + "/", "a.jpg"), desktop.path() + "/Shortcut to a.jpg.desktop");
    touch("Shortcut to a.jpg.desktop");
    touch("Shortcut (1) to a.jpg.desktop");
    // Names 0 and 1 are taken, so the next free one is "(2)". The folder here has no trailing
    // slash.
    EXPECT_EQ(MakeDesktopShortcutName(desktop.path(), "a.jpg"), desktop.path() + "/Shortcut (2) to a.jpg.desktop");
    // This fills (2) through (19). With all twenty names taken, the result is an empty string.
    for (int n = 2; n <= 19; ++n)
        touch(QStringLiteral("Shortcut (%1) to a.jpg.desktop").arg(n));
    EXPECT_EQ(MakeDesktopShortcutName(desktop.path(), "a.jpg"), QString());
    // A dangling link holds its name too: nothing is written through it.
    ASSERT_EQ(::symlink("/nonexistent", QFile::encodeName(desktop.path() + "/Shortcut to b.jpg.desktop").constData()), 0);
    EXPECT_EQ(MakeDesktopShortcutName(desktop.path(), "b.jpg"), desktop.path() + "/Shortcut (1) to b.jpg.desktop");
}

} // namespace
