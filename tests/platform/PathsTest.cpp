/*
 * Checks that the private temp folder, named with the effective user id, and the runtime folder
 * are made with mode 0700. A folder left too open is tightened again. Without XDG_RUNTIME_DIR, the
 * runtime folder falls back to a folder inside the temp folder. A symlink, a plain file, or a
 * folder owned by another user at the temp folder's name makes privateTempDir return an empty
 * string.
 */
#include "platform/paths/Paths.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::SandboxTest;

namespace {

// lstat reads a symlink's own mode rather than its target's. Masking with 07777 keeps the
// permission and special bits and drops the file type.
mode_t modeOf(const QString& p)
{
    struct stat st {};
    ::lstat(QFile::encodeName(p).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_F(SandboxTest, PrivateFoldersAreMadeOwnerOnly)
{
    const QString tmp = plat::privateTempDir();
    EXPECT_EQ(tmp, sandbox.root() + "/tmp/pivora-" + QString::number(::geteuid()));
    EXPECT_EQ(modeOf(tmp), 0700u);
    const QString run = plat::runtimeDir();
    EXPECT_EQ(run, sandbox.root() + "/runtime/pivora");
    EXPECT_EQ(modeOf(run), 0700u);

    // A folder left too open is closed again.
    ::chmod(QFile::encodeName(tmp).constData(), 0777);
    EXPECT_EQ(plat::privateTempDir(), tmp);
    EXPECT_EQ(modeOf(tmp), 0700u);

    // Without XDG_RUNTIME_DIR the runtime folder lives in the private temp folder.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(plat::runtimeDir(), tmp + "/runtime");
}

TEST_F(SandboxTest, PrivateTempFolderRefusesAPlantedSymlinkOrFile)
{
    const QString name = sandbox.root() + "/tmp/pivora-" + QString::number(::geteuid());
    QDir().mkpath(sandbox.root() + "/elsewhere");
    ASSERT_TRUE(QFile::link(sandbox.root() + "/elsewhere", name));
    EXPECT_EQ(plat::privateTempDir(), "");
    QFile::remove(name);
    sandbox.writeFile("tmp/pivora-" + QString::number(::geteuid()), "x");
    EXPECT_EQ(plat::privateTempDir(), "");
    EXPECT_FALSE(plat::ensurePrivateDir(""));
}

TEST_F(SandboxTest, PrivateTempFolderRefusesAnotherUsersFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder owned by someone else";
    const QString name = sandbox.root() + "/tmp/pivora-0";
    ASSERT_TRUE(QDir().mkpath(name));
    ASSERT_EQ(::chown(QFile::encodeName(name).constData(), 12345, 12345), 0);
    EXPECT_EQ(plat::privateTempDir(), "");
}
