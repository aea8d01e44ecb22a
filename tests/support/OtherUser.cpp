#include "tests/support/OtherUser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

std::string openedByAnotherUser(const std::filesystem::path& folder, pid_t writer, int fd)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    for (const auto& e : fs::directory_iterator(folder))
        candidates.push_back(e.path());
    if (::geteuid() != 0) {
        std::string open;
        for (const fs::path& p : candidates) {
            struct stat st {};
            if (::lstat(p.c_str(), &st) == 0 && (st.st_mode & 0044))
                open += p.string() + " ";
        }
        return open;
    }
    if (writer > 0 && fd >= 0)
        candidates.push_back("/proc/" + std::to_string(writer) + "/fd/" + std::to_string(fd));
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFd[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        std::string open;
        for (const fs::path& p : candidates) {
            const int got = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (got >= 0) {
                open += p.string() + " ";
                ::close(got);
            }
        }
        (void)!::write(pipeFd[1], open.data(), open.size());
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    std::string open;
    char buf[512];
    for (ssize_t n; (n = ::read(pipeFd[0], buf, sizeof buf)) > 0;)
        open.append(buf, std::size_t(n));
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? open : "(the check as nobody failed)";
}

} // namespace testsupport
