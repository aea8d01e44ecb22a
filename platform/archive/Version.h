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
// The same, but exactly four numbers: what a signed archive's manifest must name.
std::optional<VersionNumbers> parseFullVersion(const QString& Text);

// Whether Candidate is a later version than Installed. Never when either is not a version: an
// archive whose version cannot be read is not installed over anything.
bool IsVersionNewer(const QString& Candidate, const QString& Installed);

} // namespace plat

namespace plat {

// This build's version as four numbers ("0.1.0.0"); pivora and update are built with the same one.
QString programVersion();

// The version text an update server announces: four numbers joined by points, with surrounding
// blanks already removed. The first three parts end at a point, the fourth is the rest; each part is
// an integer taken modulo 65536, as a version resource holds it.
struct AnnouncedVersion {
    enum class Status {
        Ok,          // numbers holds the four numbers
        NoMajor,     // the first part is not an integer (no version at all)
        BadNumber,   // a later part is not an integer; error says which, as a conversion error would
    };
    Status status = Status::NoMajor;
    VersionNumbers numbers{};
    QString error;
};
AnnouncedVersion parseAnnouncedVersion(const QString& Text);

// Whether numbers a come after numbers b (the first pair that differs decides).
bool IsVersionNewer(const VersionNumbers& Candidate, const VersionNumbers& Installed);

// Four numbers as text ("2.5.0.0").
QString versionText(const VersionNumbers& Numbers);

} // namespace plat
