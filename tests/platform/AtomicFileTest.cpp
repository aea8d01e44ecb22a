#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <filesystem>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class AtomicFileTest : public testsupport::TempFolderTest {
protected:
    QString target() const { return QString::fromStdString((root / "out.bin").string()); }
    // Nothing but the names given is left in the folder (no temporary).
    void expectOnly(std::initializer_list<std::string> names)
    {
        std::set<std::string> seen;
        for (const auto& e : fs::directory_iterator(root))
            seen.insert(e.path().filename().string());
        EXPECT_EQ(seen, std::set<std::string>(names));
    }
};

} // namespace

TEST_F(AtomicFileTest, WhatIsAtTheNameIsReplacedNeverWrittenThrough)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& outside)> plant;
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
    char tmpl[] = "/tmp/pivora-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path outside = fs::path(tmpl) / "victim";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
            EXPECT_EQ(readFile(at), "new bytes");
        }
        expectOnly({"out.bin"});
        fs::remove_all(at);
    }
    fs::remove_all(tmpl);
}

TEST_F(AtomicFileTest, AnExistingFileKeepsItsModeANewOneTakesTheGivenMode)
{
    const fs::path at = root / "out.bin";
    plat::saveFileAtomically(target(), "a", 0600);
    EXPECT_EQ(fs::status(at).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    ::chmod(at.c_str(), 0640);
    plat::saveFileAtomically(target(), "b", 0600);
    struct stat st {};
    ASSERT_EQ(::stat(at.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(at), "b");
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporary)
{
    const fs::path at = root / "out.bin";
    writeFile(at, "old contents");
    // A file-size limit makes the write fail part-way, as a full disk would (root ignores modes).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(at), "old contents");
    expectOnly({"out.bin"});

    // A folder that does not exist: the reason, nothing made.
    EXPECT_THROW(plat::saveFileAtomically(QString::fromStdString((root / "no/such/x").string()), "x"), plat::FileError);
    expectOnly({"out.bin"});
}

TEST_F(AtomicFileTest, AnUncommittedSaveIsDiscarded)
{
    const fs::path at = root / "out.bin";
    writeFile(at, "old");
    {
        plat::AtomicFile f(target());
        f.open();
        f.write("half");
    }
    EXPECT_EQ(readFile(at), "old");
    expectOnly({"out.bin"});
}
