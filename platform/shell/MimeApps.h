#pragma once
// The freedesktop default-application lookup ("which program opens a .pdf"), read directly from the
// XDG files so that it follows XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME and XDG_DATA_DIRS:
//   1. [Default Applications] of the mimeapps.list files, in this order: $XDG_CONFIG_HOME,
//      each of $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications, each of $XDG_DATA_DIRS/applications
//      (in every folder "<desktop>-mimeapps.list" for the names in XDG_CURRENT_DESKTOP comes first);
//   2. [Added Associations] of the same files, then the mimeinfo.cache files of the applications
//      folders, leaving out what a [Removed Associations] group removed.
// The MIME type itself is tried first, then its parent types (never application/octet-stream).
#include "platform/shell/DesktopEntry.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace plat {

// The MIME type name registered for a file extension such as ".pdf" (case ignored); empty when the
// extension is unknown.
QString mimeTypeForExtension(const QString& ext);

// The desktop entry with this desktop file id (looked up in the applications folders, where
// "kde-foo.desktop" may also be kde/foo.desktop), or nullopt.
std::optional<DesktopEntry> findDesktopEntry(const QString& desktopId);

// The default application for a MIME type (also "x-scheme-handler/https"), or nullopt.
std::optional<DesktopEntry> defaultApplicationFor(const QString& mimeType);

// $XDG_CONFIG_HOME and $XDG_DATA_HOME (absolute values only; else the defaults below HOME).
QString xdgConfigHome();
QString xdgDataHome();

// The first desktop id named under [Default Applications] for exactly this MIME type whose entry is
// installed, over mimeAppsListFiles() in order; empty when there is none. No fall-backs: no added
// associations, no mimeinfo.cache, no parent types.
QString firstDefaultApplicationId(const QString& mimeType);

// The folders searched, in order (for tests and diagnostics).
QStringList mimeAppsListFiles();
QStringList applicationDirs();

} // namespace plat
