/*
 * Tests plat::saveFileAtomically and plat::AtomicFile, which put a whole new file at a path in
 * place of what was there instead of writing into it. Each test works in the fixture's folder root
 * and ends by checking, through expectOnly or namesIn, that out.bin is the only name left, so any
 * leftover temporary fails the test. Failures are forced in forked children so that the test
 * process keeps its own limits, signals and user: a 16-byte RLIMIT_FSIZE, a switch to another uid,
 * SIGKILL and SIGXFSZ. The parent then checks the child's exit status and that the old contents
 * are still there. Further tests check the final mode, that an uncommitted AtomicFile is dropped,
 * and that no other user can open the data while it is written, both in root and in a /dev/shm
 * folder.
 */
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/shell/ProgramSignals.h"

#include "tests/support/OtherUser.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>
#include <set>
#include <filesystem>

namespace fs = std::filesystem;
using testsupport::openedByAnotherUser;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Fixture that names the save target, out.bin inside root, and checks the folder's whole listing.
class AtomicFileTest : public testsupport::TempFolderTest {
protected:
    QString target() const { return QString::fromStdString((root / "out.bin").string()); }
    // Nothing but the names given is left in the folder (no temporary).
    void expectOnly(std::initializer_list<std::string> names)
    {
        std::set<std::string> seen;
        for (const auto& e : fs::directory_iterator(root))
            seen.insert(e.path().filename().string());
        // Comparing sets ignores listing order but fails on a missing out.bin and on any extra
        // entry, hidden names included, since directory_iterator lists those too.
        EXPECT_EQ(seen, std::set<std::string>(names));
    }
};

} // namespace

// Each case plants something at out.bin and then saves. A regular file or any symlink is replaced
// by a new regular file, while a FIFO or a folder makes the save throw a FileError whose message
// names out.bin. In every case the file outside keeps "precious", so no save ever writes through a
// link.
TEST_F(AtomicFileTest, WhatIsAtTheNameIsReplacedNeverWrittenThrough)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
        // Whether the save is expected to succeed; a false value means a FileError is expected
        // instead.
        bool saved;
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, true},
        {"a regular file", [](const fs::path& at, const fs::path&) { writeFile(at, "old"); }, true},
        {"a link to a file outside", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }, true},
        {"a link to a missing file", [](const fs::path& at, const fs::path&) { fs::create_symlink("/nonexistent/x", at); }, true},
        {"a link to a folder", [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside.parent_path(), at); }, true},
        {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
    };
    // The outside file lives in its own mkdtemp folder rather than under root, so expectOnly sees
    // only out.bin, and "a link to a folder" points at that folder.
    char tmpl[] = "/tmp/pivora-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path outside = fs::path(tmpl) / "victim";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again each round, so a case that wrote through a link fails in that case and not
        // in a later one.
        writeFile(outside, "precious");
        const fs::path at = root / "out.bin";
        c.plant(at, outside);
        bool threw = false;
        try {
            plat::saveFileAtomically(target(), "new bytes");
        } catch (const plat::FileError& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find("out.bin"), std::string::npos) << e.what();
        }
        EXPECT_EQ(threw, !c.saved);
        EXPECT_EQ(readFile(outside), "precious");
        if (c.saved) {
            // symlink_status does not follow links, so a link left at the name would fail here
            // even when it points at a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
            EXPECT_EQ(readFile(at), "new bytes");
        }
        expectOnly({"out.bin"});
        // remove_all also clears a planted folder, so the next case starts with nothing at the
        // name.
        fs::remove_all(at);
    }
    fs::remove_all(tmpl);
}

// The first save creates the file with the given 0600. After the chmod to 0640, a second save
// asking for 0600 keeps 0640, because the existing file's mode wins.
TEST_F(AtomicFileTest, AnExistingFileKeepsItsModeANewOneTakesTheGivenMode)
{
    const fs::path at = root / "out.bin";
    plat::saveFileAtomically(target(), "a", 0600);
    EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ::chmod(at.c_str(), 0640);
    plat::saveFileAtomically(target(), "b", 0600);
    struct stat st {};
    ASSERT_EQ(::stat(at.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits of st_mode and keeps permissions plus setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(at), "b");
}

// Two failures must each leave the folder as it was: a write that stops part-way, and a target
// whose parent folder does not exist.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporary)
{
    const fs::path at = root / "out.bin";
    writeFile(at, "old contents");
    // A file-size limit makes the write fail part-way, as a full disk would (root ignores modes).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With the default SIGXFSZ action, going over the limit ends the process, as the last case
        // of NoFailureLeavesATemporaryNorTouchesTheOldFile expects. After this call the save
        // reports a FileError instead.
        plat::setUpProgramSignals();   // as the program's main does
        // 16 bytes is far below the 4096 written, so the write fails after it has started.
        rlimit lim{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        try {
            plat::saveFileAtomically(target(), QByteArray(4096, 'x'));
        } catch (const plat::FileError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means the child caught the FileError; death by a signal or exit 1 both fail
    // here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(at), "old contents");
    expectOnly({"out.bin"});

    // A folder that does not exist: the reason, nothing made.
    EXPECT_THROW(plat::saveFileAtomically(QString::fromStdString((root / "no/such/x").string()), "x"), plat::FileError);
    // The missing parent makes the save throw before anything is created, so the listing is
    // unchanged.
    expectOnly({"out.bin"});
}

TEST_F(AtomicFileTest, AnUncommittedSaveIsDiscarded)
{
    const fs::path at = root / "out.bin";
    writeFile(at, "old");
    {
        // Opened and written but left without commit, so the destructor at the closing brace must
        // drop the temporary and leave "old" in place.
        plat::AtomicFile f(target());
        f.open();
        f.write("half");
    }
    EXPECT_EQ(readFile(at), "old");
    expectOnly({"out.bin"});
}

namespace {

using Names = std::set<std::string>;

// Same listing as expectOnly, but it returns the set and takes any folder, so it also works
// outside the fixture and inside a child.
Names namesIn(const fs::path& folder)
{
    Names seen;
    for (const auto& e : fs::directory_iterator(folder))
        seen.insert(e.path().filename().string());
    return seen;
}

// Save over a 0600 file, looked at while it is written; "" when all was as it should be.
std::string saveOverAPrivateFile(const fs::path& folder, bool unnamed)
{
    // With unnamed true, no extra name may exist while the data is written. With false, exactly
    // one extra entry is expected: a 0600 file whose name starts with .pivora-save-. The caller
    // gets the listed complaints joined together, or "" if there are none.
    const fs::path at = folder / "out.bin";
    writeFile(at, "old");
    ::chmod(at.c_str(), 0600);
    std::string wrong;
    {
        plat::AtomicFile f(QString::fromStdString(at.string()));
        f.open();
        f.write(QByteArray(8192, 's'));
        const Names names = namesIn(folder);
        if (unnamed && names != Names{"out.bin"})
            wrong += "a name while written; ";
        if (!unnamed) {
            for (const std::string& n : names) {
                struct stat st {};
                // rfind with position 0 is a prefix test. lstat does not follow a link that merely
                // carries the temporary's name.
                if (n != "out.bin" && (n.rfind(".pivora-save-", 0) != 0 || ::lstat((folder / n).c_str(), &st) != 0 ||
                                       (st.st_mode & 07777) != 0600))
                    wrong += n + " is not a 0600 temporary; ";
            }
            // out.bin plus exactly one temporary makes two names.
            if (names.size() != 2)
                wrong += "not one temporary; ";
        }
        // Asks whether another account could open anything in the folder, given our pid and the
        // writer's descriptor; a non-empty answer names what it opened.
        if (const std::string open = openedByAnotherUser(folder, ::getpid(), f.fd()); !open.empty())
            wrong += "another user opened " + open + "; ";
        // Committed inside the scope, so the destructor runs after a successful commit and must
        // not undo it.
        f.commit();
    }
    struct stat st {};
    // The old file's 0600 must survive the replacement, as in
    // AnExistingFileKeepsItsModeANewOneTakesTheGivenMode.
    if (::stat(at.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600)
        wrong += "the mode changed; ";
    if (readFile(at) != std::string(8192, 's'))
        wrong += "not saved; ";
    if (namesIn(folder) != Names{"out.bin"})
        wrong += "a temporary left; ";
    return wrong;
}

// A folder on tmpfs, removed with the fixture's.
struct ShmFolder {
    // Stays empty when mkdtemp fails, which each test checks with ASSERT_FALSE; the destructor
    // removes only a folder it made.
    fs::path path;
    ShmFolder()
    {
        char tmpl[] = "/dev/shm/pivora-test-XXXXXX";
        if (::mkdtemp(tmpl))
            path = tmpl;
    }
    ~ShmFolder()
    {
        if (!path.empty())
            fs::remove_all(path);
    }
};

} // namespace

// The folders are opened to 0755 so a second account can look in, and only the file's own
// protection keeps it out.
TEST_F(AtomicFileTest, TheFileIsNeverReadableByAnotherUserWhileItIsWritten)
{
    ShmFolder shm;
    ASSERT_FALSE(shm.path.empty());
    // The folders a second account may look into.
    ::chmod(root.c_str(), 0755);
    ::chmod(shm.path.c_str(), 0755);
    // On both filesystems the file must have no name until commit.
    EXPECT_EQ(saveOverAPrivateFile(root, true), "") << "ext4";
    EXPECT_EQ(saveOverAPrivateFile(shm.path, true), "") << "tmpfs";

    // Without /proc the file cannot be linked from its descriptor: a named 0600 temporary instead,
    // which a failed write removes again.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the named temporary needs a mount namespace without /proc (root)";
    // As root, a separate folder is used for the run without /proc, so the earlier runs' results
    // cannot mix with it.
    const fs::path folder = root / "noproc";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    // runInChild runs the lambda in a child and returns its string. unshare, the private recursive
    // remount and the detach of /proc change only the child's mount namespace. "skip" is returned
    // if any of those steps fails.
    const std::string result = testsupport::runInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0)
            return "skip";
        // false: without /proc the named 0600 temporary is what must appear.
        std::string wrong = saveOverAPrivateFile(folder, false);
        plat::setUpProgramSignals();
        // After the good save, a 16-byte limit must fail with an error ending in "File too large"
        // and must remove the named temporary again.
        rlimit lim{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        try {
            plat::saveFileAtomically(QString::fromStdString((folder / "out.bin").string()), QByteArray(4096, 'x'));
            wrong += "a write past the limit saved; ";
        } catch (const plat::FileError& e) {
            if (!std::string(e.what()).ends_with("File too large"))
                wrong += std::string(e.what()) + "; ";
        }
        if (namesIn(folder) != Names{"out.bin"})
            wrong += "a temporary left after EFBIG; ";
        return wrong;
    });
    if (result == "skip")
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, "") << "named temporary";
}

// Four ways a save can end before commit, each run in a fork in root and in the /dev/shm folder.
// Afterwards out.bin must still hold "old contents" and be the only name.
TEST_F(AtomicFileTest, NoFailureLeavesATemporaryNorTouchesTheOldFile)
{
    ShmFolder shm;
    ASSERT_FALSE(shm.path.empty());
    struct Case {
        const char* what;
        // Runs in a child; the save it starts fails or is killed before its commit.
        std::function<void(const QString& target, int toParent)> run;
        // When true, the parent waits for one byte on the pipe, checks that no temporary name is
        // visible, and sends SIGKILL.
        bool killedByTest;
    };
    const Case cases[] = {
        {"a write past the file-size limit (EFBIG)", [](const QString& target, int) {
             plat::setUpProgramSignals();
             rlimit lim{16, 16};
             ::setrlimit(RLIMIT_FSIZE, &lim);
             try {
                 plat::saveFileAtomically(target, QByteArray(4096, 'x'));
             } catch (const plat::FileError& e) {
                 ::_exit(std::string(e.what()).ends_with("File too large") ? 0 : 3);
             }
             ::_exit(1);
         }, false},
        {"a refused write (another user's folder)", [](const QString& target, int) {
             // As root the child switches to uid and gid 65534, which the 0755 folder refuses. For
             // a non-root run the loop makes the folder 0555 for this case. Exit 2 means the
             // switch itself failed.
             if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                 ::_exit(2);
             try {
                 plat::saveFileAtomically(target, QByteArray(4096, 'x'));
             } catch (const plat::FileError& e) {
                 ::_exit(std::string(e.what()).ends_with("Permission denied") ? 0 : 3);
             }
             ::_exit(1);
         }, false},
        {"killed (SIGKILL) while writing", [](const QString& target, int toParent) {
             // Writes 1 MiB and then tells the parent through the pipe, so the kill lands after
             // data exists but before any commit.
             plat::AtomicFile f(target);
             f.write(QByteArray(1 << 20, 'x'));
             (void)!::write(toParent, "w", 1);
             ::pause();
             ::_exit(1);
         }, true},
        {"ended at the file-size limit (SIGXFSZ at its default action)", [](const QString& target, int) {
             // Unlike the other cases, SIGXFSZ is left at its default action, so the 64 KiB limit
             // kills the child during the 1 MiB write.
             plat::resetSignalsInChild();   // as a program we start has it: SIGXFSZ at its default
             rlimit lim{65536, 65536};
             ::setrlimit(RLIMIT_FSIZE, &lim);
             plat::AtomicFile f(target);
             f.write(QByteArray(1 << 20, 'x'));
             ::_exit(1);
         }, false},
    };
    // The folder is 0755 as root, where the uid switch refuses the write. As non-root it is 0555,
    // so a refused case needs no uid switch.
    for (const fs::path& folder : {root, shm.path}) {
        ::chmod(folder.c_str(), ::geteuid() == 0 ? 0755 : 0555);
        const fs::path at = folder / "out.bin";
        if (::geteuid() == 0)
            writeFile(at, "old contents");
        for (const Case& c : cases) {
            SCOPED_TRACE(folder.string() + ": " + c.what);
            // A non-root test cannot write into a 0555 folder, so it reopens the folder for the
            // old file and closes it again only for the refused case.
            if (::geteuid() != 0) {
                ::chmod(folder.c_str(), 0755);
                writeFile(at, "old contents");
                if (std::string(c.what).find("refused") != std::string::npos)
                    ::chmod(folder.c_str(), 0555);
            }
            // The pipe's write end is the child's way to say it has written; the parent closes its
            // copy so the read cannot hang on an open writer of its own.
            int pipeFd[2];
            ASSERT_EQ(::pipe(pipeFd), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipeFd[0]);
                // If run returns instead of exiting, exit 1 marks the case as failed.
                c.run(QString::fromStdString(at.string()), pipeFd[1]);
                ::_exit(1);
            }
            ::close(pipeFd[1]);
            if (c.killedByTest) {
                char got = 0;
                ASSERT_EQ(::read(pipeFd[0], &got, 1), 1);
                // Written and not committed: the temporary is there in the writer's hands.
                EXPECT_EQ(namesIn(folder), Names{"out.bin"});
                ::kill(child, SIGKILL);
            }
            ::close(pipeFd[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Each way must end exactly as chosen: SIGKILL from the test, SIGXFSZ from the kernel,
            // or a clean exit 0 from a caught FileError.
            if (c.killedByTest)
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            else if (std::string(c.what).find("SIGXFSZ") != std::string::npos)
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            else
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            // Checked after waitpid, so the child is gone and nothing can still be writing.
            EXPECT_EQ(readFile(at), "old contents");
            EXPECT_EQ(namesIn(folder), Names{"out.bin"});
        }
        ::chmod(folder.c_str(), 0755);
    }
}

// The mode after commit is the old regular file's mode when one was there, otherwise the given
// newMode reduced by the umask. setForceMode(true) uses newMode even over an old file.
TEST_F(AtomicFileTest, TheFinalModeIsTheOldFilesOrTheNewFileMode)
{
    // umask has no read-only form, so it is set and put straight back to learn the current mask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const fs::path at = root / "out.bin";
    const fs::path other = root / "other";
    struct Case {
        const char* what;
        int oldMode;         // -1: no file at the name; -2: a link to another file
        mode_t newMode;
        bool force;
        mode_t expected;
    };
    // With a mask of 022, "the default" expects 0666 & ~022 = 0644. The link case expects 0640 &
    // ~mask rather than the 0666 of the link's target, since the link is replaced, not written
    // through.
    const Case cases[] = {
        {"nothing there, the default", -1, 0666, false, mode_t(0666 & ~mask)},
        {"nothing there, owner only", -1, 0600, false, 0600},
        {"an old 0600 file", 0600, 0666, false, 0600},
        {"an old 0751 file", 0751, 0600, false, 0751},
        {"a link at the name", -2, 0640, false, mode_t(0640 & ~mask)},
        {"an old 0644 file, the mode forced", 0644, 0600, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with nothing at the name; remove ignores a missing file.
        fs::remove(at);
        if (c.oldMode >= 0) {
            writeFile(at, "old");
            ::chmod(at.c_str(), mode_t(c.oldMode));
        } else if (c.oldMode == -2) {
            writeFile(other, "other");
            ::chmod(other.c_str(), 0666);
            fs::create_symlink(other, at);
        }
        plat::AtomicFile f(target(), c.newMode);
        f.setForceMode(c.force);
        f.write("new");
        f.commit();
        struct stat st {};
        // lstat, so a link left at the name would show as a link and fail S_ISREG.
        ASSERT_EQ(::lstat(at.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(readFile(at), "new");
    }
}
