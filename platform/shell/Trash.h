#pragma once
// The desktop's trash (the freedesktop trash of the file's file system: the file goes into
// Trash/files, its origin and time into Trash/info), for every part of the program that deletes.
#include <QString>

namespace plat {

// Moves the file or folder to the trash. False when it does not exist or could not be moved (it is
// then left where it was, never deleted instead); Reason, when given, says why.
bool moveToTrash(const QString& path, QString* reason = nullptr);

} // namespace plat
