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

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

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

// The [Default Applications] groups of every mimeapps.list, each file read once, for asking about
// many types (a page of file types) without reading the lists again per type. A type named in
// several groups of one file has one list of its distinct ids, in the order first named.
class DefaultApplicationLists {
public:
    // Reads mimeAppsListFiles() now.
    static DefaultApplicationLists read();
    // firstDefaultApplicationId over what was read; installed entries are looked up once each.
    QString firstInstalled(const QString& mimeType) const;

private:
    bool installed(const QString& id) const;

    std::vector<std::map<QString, QStringList>> m_lists;      // per file: type -> ids
    mutable std::optional<QSet<QString>> m_present;           // ids with a file in an applications folder
    mutable std::map<QString, bool> m_installed;               // desktop id -> has a usable entry
};

// The folders searched, in order (for tests and diagnostics).
QStringList mimeAppsListFiles();
QStringList applicationDirs();

} // namespace plat
