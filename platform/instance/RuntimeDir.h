#pragma once
#include <QString>

namespace plat {

// The per-user folder for the single-copy lock and the close channel: $XDG_RUNTIME_DIR/pivora, or
// $TMPDIR/pivora-<uid> when the session has no runtime folder. Created 0700; refused (empty result)
// when it is a symlink, not a folder, or owned by another user, so no one else can hold or fake it.
QString instanceRuntimeDir();

} // namespace plat
