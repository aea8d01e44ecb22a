#pragma once
// Program versions as the archives' manifests and the program itself give them: one to four numbers
// of 0..65535 separated by dots ("1.2.0.0"). They compare number by number, a missing number counting
// as 0, so "1.2" and "1.2.0.0" are the same version.
#include <QString>

#include <array>
#include <optional>

namespace plat {

using VersionNumbers = std::array<quint16, 4>;

// The four numbers of Text; nullopt for anything else (empty, blanks, signs, letters, five numbers,
// a number over 65535).
std::optional<VersionNumbers> parseVersion(const QString& Text);

// Whether Candidate is a later version than Installed. Never when either is not a version: an
// archive whose version cannot be read is not installed over anything.
bool IsVersionNewer(const QString& Candidate, const QString& Installed);

} // namespace plat
