#pragma once
// Changing an ini file through QSettings without QSettings writing it: QSettings saves through a
// link at the file's name. The settings are changed in a private temporary copy, whose bytes then
// replace the file with the one safe save (AtomicFile.h), so a link is replaced, never followed.
#include <QSettings>
#include <QString>

#include <functional>

namespace plat {

// Reads path (a missing file reads as empty), lets change set values, and saves the result over
// path, making its folder when missing. Empty when saved, else what failed (the file stays as it
// was: also when it is not a regular file or is over 4 MiB).
QString changeIniFile(const QString& path, const std::function<void(QSettings&)>& change);

} // namespace plat
