#pragma once
// One private folder per fuzz process, for targets that run code which writes files, and the check
// that such code wrote nothing but what it was allowed to.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {

inline const std::filesystem::path& processFolder()
{
    static const std::filesystem::path root = [] {
        char tmpl[] = "/tmp/fuzz-pivora-XXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        return std::filesystem::path(tmpl);
    }();
    return root;
}

inline std::ptrdiff_t entriesIn(const std::filesystem::path& folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
}

} // namespace fuzzsupport
