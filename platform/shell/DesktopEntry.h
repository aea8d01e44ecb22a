#pragma once
// A freedesktop desktop entry (the [Desktop Entry] group of a .desktop file) as far as starting an
// application needs it, and the expansion of its Exec= line into an argument list. Arguments are
// never given to a shell: a file name is always exactly one argument, whatever it contains.
#include <QString>
#include <QStringList>

#include <optional>

namespace plat {

struct DesktopEntry {
    QString id;         // desktop file id, such as "org.gnome.Evince.desktop"
    QString path;       // the file it was read from
    QString name;
    QString icon;
    QString exec;       // the Exec= value with the string escapes resolved
    QString tryExec;
    bool terminal = false;

    // Reads a desktop file. nullopt when it is unreadable, has no [Desktop Entry] group, is not of
    // type Application, is Hidden, has no Exec= line, or its TryExec program is not installed.
    static std::optional<DesktopEntry> load(const QString& path, const QString& id = QString());

    // The argument list that starts the application on the given files or URLs (local files as
    // paths, other targets as URLs), following the field codes %f %F %u %U %i %c %k %%. When the
    // line has no file code, the targets are added at the end. Empty when the line cannot be parsed.
    QStringList commandFor(const QStringList& targets) const;
};

// Splits an Exec= value into arguments by the freedesktop Desktop Entry quoting rules.
// nullopt for an unterminated quote.
std::optional<QStringList> splitExecLine(const QString& exec);

} // namespace plat
