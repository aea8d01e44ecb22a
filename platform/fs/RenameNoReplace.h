#pragma once
// Renaming a file without ever replacing another one.
#include <QByteArray>

namespace plat {

// Renames From to To (whole paths as bytes, in one file system). An existing To is never replaced:
// renameat2 with RENAME_NOREPLACE, or, on a file system that has no such rename, a hard link under
// the new name and removal of the old one. 0 when done, else the errno (EEXIST when To exists).
int renameNoReplace(const QByteArray& From, const QByteArray& To);

} // namespace plat
