#pragma once
// Folders of our own outside the installation folder. Both are created on first use with mode 0700
// and are accepted only when they are real folders (not symlinks) owned by the current user, so no
// other user can plant or read files there.
#include <QString>

namespace plat {

// $TMPDIR/pivora-<uid> (TMPDIR falling back to /tmp), without a final "/". Every temporary file the
// program makes goes here, and clean-up touches nothing else. Empty when the folder cannot be made
// safe (a symlink or another user's folder stands in its place).
QString privateTempDir();

// $XDG_RUNTIME_DIR/pivora, without a final "/": locks and local sockets. Falls back to
// privateTempDir() + "/runtime" when XDG_RUNTIME_DIR is not set. Empty when it cannot be made safe.
QString runtimeDir();

// Makes (or accepts) path as a private folder: mode 0700, a real folder owned by us. Its parent must
// exist. False when something else stands there.
bool ensurePrivateDir(const QString& path);

} // namespace plat
