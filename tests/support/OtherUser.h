#pragma once
// What a second account can open of what a writer holds: every name in a folder and the writer's
// descriptor link (/proc/<pid>/fd/<fd>). Run as root, the check is made as nobody in a child
// process; otherwise the modes tell (an entry with group or other read bits counts as opened).
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

// Runs Body in a forked child and returns the text it gave back (an exception's text when it threw).
std::string runInChild(const std::function<std::string()>& body);

// The paths opened, separated by blanks; empty when nothing could be opened.
std::string openedByAnotherUser(const std::filesystem::path& folder, pid_t writer = -1, int fd = -1);

} // namespace testsupport
