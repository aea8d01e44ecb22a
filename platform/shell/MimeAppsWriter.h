#pragma once
// Writing the user's file associations in the freedesktop form: the [Default Applications] lines of
// a mimeapps.list, a desktop entry that names this program, and a MIME package for types the shared
// MIME database lacks. Only files below XDG_CONFIG_HOME and XDG_DATA_HOME are ever written.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace plat {

// One mimeapps.list, edited as lines of bytes: every line, group, comment and their order stay as
// they were, also lines that are not valid UTF-8 or not key=value at all; only the line of the MIME
// type edited changes.
class MimeAppsList {
public:
    // Reads the file; a missing file is an empty list. Throws FileError for one that cannot be read
    // (a folder in its place, no permission, a file too large to be a list).
    static MimeAppsList load(const QString& path);
    static MimeAppsList fromBytes(const QByteArray& bytes, const QString& path = QString());

    // The value of the type's line in [Default Applications] ("a.desktop;b.desktop;"), or nullopt.
    std::optional<QString> defaultFor(const QString& mimeType) const;
    // The first desktop id of that value, or empty.
    QString firstDefaultFor(const QString& mimeType) const;
    // The ids of that value, in order.
    QStringList defaultsFor(const QString& mimeType) const;
    bool hasDefaultGroup() const;
    // Makes the type's line "mimeType=value" (one line, in the first [Default Applications] group,
    // which is added at the end when there is none); nullopt removes the type's lines.
    void setDefault(const QString& mimeType, const std::optional<QString>& value);

    QByteArray bytes() const;
    // Writes the list back (temporary file and rename). A symbolic link at the path is written at
    // the file it points to. Throws FileError.
    void save() const;

private:
    QString m_path;
    std::vector<QByteArray> m_lines;
    bool m_finalNewline = true;
};

// The program as the first word of an Exec= value, by the desktop entry rules: as it stands, or
// quoted (", `, $ and \ escaped) when it holds a reserved character, with the string escapes of a
// value applied. nullopt for a path holding "%": GLib looks the program up before it expands "%%",
// and xdg-utils never expands it, so no Exec line names such a path for both.
std::optional<QString> execProgram(const QString& program);

// A launcher entry for a program that opens one file (%f).
struct DesktopEntryFields {
    QString name;             // Name=
    QString program;          // for Exec= (see execProgram)
    QString icon;             // Icon=, an icon theme's name
    QString categories;       // Categories=, such as "Graphics;Viewer;"
    QString wmClass;          // StartupWMClass=, the class part of the windows' WM_CLASS
    QStringList mimeTypes;    // MimeType=; no line when empty
};
// The entry's text; throws std::invalid_argument for a program execProgram cannot name.
QByteArray desktopEntryText(const DesktopEntryFields& fields);
// An entry's text with only its MimeType= line in [Desktop Entry] changed: the types (the line is
// added at the group's end when missing, and goes when no type is left). Every other line stays.
QByteArray withMimeTypes(const QByteArray& entryText, const QStringList& mimeTypes);
// The MimeType= list of a desktop entry file written by us; empty when the file is missing.
QStringList desktopEntryMimeTypes(const QString& path);

struct MimePackageType {
    QString mimeType;     // image/x-pivora-cel
    QString comment;      // Pivora CEL File
    QString extension;    // cel
};
// A shared-mime-info package defining the types with a glob each.
QByteArray mimePackageText(const std::vector<MimePackageType>& types);

// Runs one of the desktop's database tools (update-mime-database, update-desktop-database) with the
// arguments and waits for it (bounded). The exit code, or -1 when the tool is not installed or did
// not finish.
int runDatabaseTool(const QString& program, const QStringList& arguments);

} // namespace plat
