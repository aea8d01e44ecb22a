/*
 * Checks that a save routine never writes through whatever lies at its target name.
 * expectSavesNeverFollowPlantedTargets plants each case in turn, runs the save inside a
 * FileModesObeyed scope and then compares three things: a snapshot of a separate outside folder,
 * the names in the target's folder, and the kind of file left at the target. FileModesObeyed drops
 * three effective capabilities from the calling thread when it is built and restores the saved
 * sets when it goes, so a root test meets the same mode checks a plain user would.
 */
#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <set>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Every file below folder with its bytes (a link as "-> target").
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const auto st = e.symlink_status();
        // Links are recorded by their target text and not followed, so retargeting a link or
        // writing through it changes the map; FIFOs and other specials become "<other>" and are
        // never opened.
        all[e.path().string()] = fs::is_symlink(st) ? "-> " + fs::read_symlink(e.path()).string()
                                 : fs::is_regular_file(st) ? readFile(e.path()) : std::string("<other>");
    }
    return all;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

FileModesObeyed::FileModesObeyed()
{
    // A non-root process already obeys modes; m_changed stays false, so the destructor restores
    // nothing.
    if (::geteuid() != 0)
        return;
    // Version 3 takes two data structs, bits 0-31 in data[0] and 32-63 in data[1]; pid 0 names the
    // calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // All three bits are below 32, so only data[0] changes; the permitted set is untouched, which
    // lets the destructor raise them again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    m_changed = ::syscall(SYS_capset, &header, data) == 0;
    EXPECT_TRUE(m_changed) << "cannot make root obey file modes";
}

FileModesObeyed::~FileModesObeyed()
{
    if (!m_changed)
        return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    ::syscall(SYS_capset, &header, data);
}

void expectSavesNeverFollowPlantedTargets(const fs::path& target, const std::function<SaveOutcome()>& save,
                                          const PlantedTargetsOptions& options)
{
    const fs::path folder = target.parent_path();
    // The outside folder lives apart from the target's folder; victim and folder/inside are what a
    // followed link would overwrite or fill.
    char tmpl[] = "/tmp/pivora-outside-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path outside = tmpl;
    writeFile(outside / "victim", "precious bytes\n");
    fs::create_directory(outside / "folder");
    writeFile(outside / "folder" / "inside", "kept");

    struct Case {
        const char* what;
        std::function<void()> plant;
        bool saved;
    };
    // saved true means the planted name must end as a regular file; false means the save must be
    // refused.
    const Case cases[] = {
        {"a link to a file outside", [&] { fs::create_symlink(outside / "victim", target); }, true},
        {"a link to a missing file", [&] { fs::create_symlink(outside / "missing", target); }, true},
        {"a link to a folder", [&] { fs::create_symlink(outside / "folder", target); }, true},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, false},
        {"a read-only folder", [&] {
             // The "old" bytes are checked after a refusal to show the existing file was left
             // whole.
             writeFile(target, "old");
             ::chmod(folder.c_str(), 0555);
         }, false},
    };
    // The mode is read before any case so that each case's 0555 can be undone after its save,
    // before the next case removes and plants again.
    struct stat folderStat {};
    ASSERT_EQ(::stat(folder.c_str(), &folderStat), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Clears the previous case's file; the error code keeps a missing target from throwing.
        fs::remove(target, ec);
        // Taken before planting: any name beyond these and the target after the save is a partial
        // or temporary file left behind.
        std::set<std::string> allowed = namesIn(folder);
        allowed.insert(target.filename().string());
        const auto outsideBefore = contentsOf(outside);
        c.plant();
        SaveOutcome outcome;
        {
            FileModesObeyed obeyed;
            outcome = save();
        }
        ::chmod(folder.c_str(), folderStat.st_mode & 07777);

        EXPECT_EQ(outcome.saved, c.saved) << outcome.message;
        EXPECT_EQ(contentsOf(outside), outsideBefore);
        for (const std::string& name : namesIn(folder))
            EXPECT_TRUE(allowed.count(name)) << "left behind: " << name;
        const auto st = fs::symlink_status(target);
        if (c.saved) {
            EXPECT_TRUE(fs::is_regular_file(st));
            if (options.checkSaved)
                options.checkSaved(target);
        } else {
            if (options.refusalHasMessage) {
                EXPECT_FALSE(outcome.message.empty());
            }
            // The read-only-folder case must leave the regular file with "old"; the FIFO case must
            // leave the FIFO in place.
            if (fs::is_regular_file(st)) {
                EXPECT_EQ(readFile(target), "old");
            } else {
                EXPECT_TRUE(fs::is_fifo(st));
            }
        }
    }
    std::error_code ec;
    fs::remove(target, ec);
    fs::remove_all(outside);
}

} // namespace testsupport
