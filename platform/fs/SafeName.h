#pragma once
// The one routine for names that come from outside the program (article attachments, URLs, archive
// entries, cache lists, server and group names) before they become a file name or a key name, and the
// one way to create a file under such a name.
//
//   isSafeFileName(name)      true when name can stand as one entry of a folder: not empty, at most
//                             kMaxFileNameBytes bytes, valid UTF-8, no '/' or '\', no control
//                             characters (0-31, 127), not "." or "..", no leading '.'.
//   sanitizeFileName(name)    turns any byte string into a name that passes isSafeFileName, or into ""
//                             when nothing usable is left (the caller must treat "" as "no name").
//   createFileIn(folder, name, mode)
//                             creates a new regular file in folder and opens it for writing:
//                             openat(O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC). It never replaces an existing
//                             file and never follows a symlink in the last component; a name that fails
//                             isSafeFileName is refused with EINVAL. Throws std::system_error.
//
// sanitizeFileName in detail: trim blanks and control characters at both ends; remove the bytes 0-31,
// 127, 255 and  " * / : < > ? \ |  (the characters Windows refuses, so names stay portable to the
// places these files are shared with); trim again; a byte sequence that is not UTF-8 is read as
// Latin-1 and re-encoded; a leading '.' becomes '_' (no hidden files); "" "." ".." give ""; a name
// longer than kMaxFileNameBytes is cut on a character boundary, keeping a short extension.
#include "platform/fs/UniqueFd.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::size_t kMaxFileNameBytes = 255;   // NAME_MAX on Linux file systems

bool isSafeFileName(std::string_view name);
std::string sanitizeFileName(std::string_view name);
// A safe name with " (n)" before its extension, cut so that it stays a safe name: the n-th name for
// a file whose own name is taken.
std::string numberedFileName(const std::string& name, int n);

UniqueFd createFileIn(const std::filesystem::path& folder, std::string_view name, mode_t mode = 0644);
// The same for a folder already open (dirFd from open(folder, O_DIRECTORY)).
UniqueFd createFileAt(int dirFd, std::string_view name, mode_t mode = 0644);

} // namespace plat
