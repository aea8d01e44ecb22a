#pragma once
// The two installation hand-overs the main window performs while it is created:
//
// The start archive: "PivoraStart.zip" in the installation folder, with its signed manifest
// "PivoraStart.zip.sig" beside it, is unpacked into the program's own folder. Nothing of it is read
// before the manifest verifies against the keys in "update.pub", and it is unpacked only when its
// version is newer than the installed program's and than the start archive unpacked last; it is
// unpacked flat, staged and renamed into place (see plat::extractFlat), so a refused or failed archive
// leaves the old files whole. Once unpacked, archive and manifest are set aside as
// "PivoraStart.applied.zip" (and ".sig"), so they are not applied again at the next start. A signed
// archive without entries shows "Error - no files in the Zip file". Every other outcome goes to the
// debug log in the installation folder (the user is not asked or told); a refused archive stays where
// it is.
//
// The starter: when "PivoraStart.new" and "PivoraStart" both exist in the installation folder, the new
// file takes the old one's name in one rename (there is no moment without a starter). When the old
// starter is missing or cannot be replaced, the new file keeps its name. Failures are ignored.
#include <QString>

// Outcome of the start archive, for the caller's tests; the user sees only the empty-archive box.
enum class TStartArchiveResult { NoArchive, Empty, NotAnArchive, Refused, NotNewer, Failed, Extracted };

inline constexpr char kAppliedStartArchive[] = "PivoraStart.applied.zip";

// InstalledVersion: the running program's version ("1.2.0.0").
TStartArchiveResult HandleStartArchive(const QString& InstallPath, const QString& ProgramFolder,
                                       const QString& InstalledVersion);
bool ReplaceStarter(const QString& InstallPath);
