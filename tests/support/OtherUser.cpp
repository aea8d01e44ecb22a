/*
 * Reports which entries of a folder a second account could open. As root, it lists the folder,
 * then forks a child that switches to another group and user and tries to open each path.
 * Otherwise it reads permission bits. runInChild carries a forked child's result text back through
 * a pipe.
 */
#include "tests/support/OtherUser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <vector>

namespace testsupport {

std::string openedByAnotherUser(const std::filesystem::path& folder, pid_t writer, int fd)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    // Listed here, before any identity change, so the child still tries every name even if it
    // could not list the folder itself.
    for (const auto& e : fs::directory_iterator(folder))
        candidates.push_back(e.path());
    // Without root the user cannot be switched, so group or other read bits (mask 0044) decide;
    // lstat reads a link's own mode rather than its target's.
    if (::geteuid() != 0) {
        std::string open;
        for (const fs::path& p : candidates) {
            struct stat st {};
            if (::lstat(p.c_str(), &st) == 0 && (st.st_mode & 0044))
                open += p.string() + " ";
        }
        return open;
    }
    // The descriptor link is added only on the root path, and only when both the writer and the
    // descriptor are given.
    if (writer > 0 && fd >= 0)
        candidates.push_back("/proc/" + std::to_string(writer) + "/fd/" + std::to_string(fd));
    return runInChild([&]() -> std::string {
        // The group is set first, because once the root user id is given up, setgid would no
        // longer be permitted.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return "(cannot become nobody)";
        std::string opened;
        for (const fs::path& p : candidates) {
            // O_NONBLOCK keeps open from blocking on a FIFO; each descriptor that opens is closed
            // at once.
            const int got = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (got >= 0) {
                opened += p.string() + " ";
                ::close(got);
            }
        }
        return opened;
    });
}

std::string runInChild(const std::function<std::string()>& body)
{
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    // _exit ends the child without running atexit handlers or static destructors of the copied
    // process.
    if (child == 0) {
        ::close(pipeFd[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = e.what();
        }
        (void)!::write(pipeFd[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    // The parent closed its write end above, so read reaches end of file once the child has
    // written and exited.
    std::string result;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
        result.append(buf, std::size_t(n));
    ::close(pipeFd[0]);
    // waitpid reaps the child; its exit status is not used.
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

} // namespace testsupport
