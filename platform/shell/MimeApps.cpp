/*
 * Finds the desktop entry that opens a MIME type, following the XDG mimeapps.list and
 * mimeinfo.cache files. envDirs and the xdg helpers give the folders. readGroups parses one file
 * into group, type and id lists, and lookup applies Default Applications, Added and Removed
 * Associations and the caches in that order. findDesktopEntry maps an id to a loaded entry.
 * defaultApplicationFor tries a type, then its aliases and parents, and DefaultApplicationLists
 * keeps only the default lists and caches which ids are installed.
 */
#include "platform/shell/MimeApps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QSet>

#include <map>
#include <set>

namespace plat {

namespace {

QStringList envDirs(const char* name, const QString& fallback)
{
    QStringList out;
    const QString value = qEnvironmentVariable(name);
    // "/opt/share/:rel::/usr/share" gives /opt/share and /usr/share; an unset or empty variable
    // uses the fallback.
    for (const QString& d : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))   // relative entries are invalid and ignored
            out << QDir::cleanPath(d);
    return out;
}

} // namespace

QString xdgConfigHome()
{
    const QStringList d = envDirs("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    // A variable holding only relative entries also falls back to ~/.config.
    return d.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : d.first();
}

QString xdgDataHome()
{
    const QStringList d = envDirs("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    return d.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : d.first();
}

namespace {

QStringList desktopNames()
{
    QStringList out;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out << d.toLower();
    return out;
}

// The ids of one key, each once, in the order first named (a key repeated over many groups of one
// file stays one short list).
struct IdList {
    QStringList ids;
    QSet<QString> seen;
    void add(const QString& id)
    {
        // Empty ids, such as the one after a trailing ';', are skipped.
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    }
};

// The groups of a mimeapps.list or mimeinfo.cache: group -> MIME type -> desktop ids.
using Groups = std::map<QString, std::map<QString, IdList>>;

Groups readGroups(const QString& path)
{
    Groups g;
    QFile f(path);
    // An unreadable file, or one over 64 MiB, reads as having no groups.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(64) << 20))
        return g;
    const QByteArray bytes = f.readAll();
    f.close();
    std::map<QString, IdList>* group = nullptr;
    QString groupName;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString name = QString::fromUtf8(line.mid(1, line.size() - 2));
            // g[name] finds an earlier group of the same name, so repeated headers add to one
            // group.
            if (!group || name != groupName) {
                groupName = name;
                group = &g[name];
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Keys before the first header are ignored.
        if (eq <= 0 || !group)
            continue;
        IdList& ids = (*group)[QString::fromUtf8(line.left(eq).trimmed())];
        for (const QByteArray& id : line.mid(eq + 1).split(';'))
            ids.add(QString::fromUtf8(id.trimmed()));
    }
    return g;
}

QStringList idsFor(const Groups& g, const char* group, const QString& mime)
{
    const auto gi = g.find(QLatin1String(group));
    if (gi == g.end())
        return {};
    const auto mi = gi->second.find(mime);
    return mi == gi->second.end() ? QStringList() : mi->second.ids;
}

std::optional<DesktopEntry> lookup(const QString& mime)
{
    std::vector<Groups> lists;
    for (const QString& f : mimeAppsListFiles())
        lists.push_back(readGroups(f));

    // Default Applications wins in file order: the first file naming an installed entry decides,
    // ahead of all associations.
    for (const Groups& g : lists)
        for (const QString& id : idsFor(g, "Default Applications", mime))
            if (auto e = findDesktopEntry(id))
                return e;

    // Associations, without the ones a more important file removed.
    std::set<QString> removed;
    for (const Groups& g : lists) {
        // Additions are checked before this file's removals are recorded, so a removal affects
        // only later, less important files and the caches.
        for (const QString& id : idsFor(g, "Added Associations", mime))
            if (!removed.count(id))
                if (auto e = findDesktopEntry(id))
                    return e;
        for (const QString& id : idsFor(g, "Removed Associations", mime))
            removed.insert(id);
    }
    // The mimeinfo.cache files come last, in applicationDirs order, starting with the user's
    // folder.
    for (const QString& dir : applicationDirs())
        for (const QString& id : idsFor(readGroups(dir + QStringLiteral("/mimeinfo.cache")), "MIME Cache", mime))
            if (!removed.count(id))
                if (auto e = findDesktopEntry(id))
                    return e;
    return std::nullopt;
}

} // namespace

QStringList applicationDirs()
{
    QStringList out{xdgDataHome() + QStringLiteral("/applications")};
    for (const QString& d : envDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        out << d + QStringLiteral("/applications");
    return out;
}

QStringList mimeAppsListFiles()
{
    QStringList dirs{xdgConfigHome()};
    dirs += envDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs += applicationDirs();
    const QStringList desktops = desktopNames();
    QStringList out;
    // With XDG_CURRENT_DESKTOP=GNOME and the defaults this gives ~/.config/gnome-mimeapps.list,
    // ~/.config/mimeapps.list, /etc/xdg/gnome-mimeapps.list and /etc/xdg/mimeapps.list, then the
    // same pair for each applications folder.
    for (const QString& d : dirs) {
        for (const QString& desk : desktops)
            out << d + QLatin1Char('/') + desk + QStringLiteral("-mimeapps.list");
        out << d + QStringLiteral("/mimeapps.list");
    }
    return out;
}

QString mimeTypeForExtension(const QString& ext)
{
    QString e = ext.trimmed();
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    if (e.isEmpty() || e.contains(QLatin1Char('/')))
        return QString();
    // The extension is matched on a dummy name, so ".PDF" is looked up as x.pdf. The default type
    // of an unknown extension gives an empty result.
    const QMimeType t = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + e.toLower(), QMimeDatabase::MatchExtension);
    return t.isValid() && !t.isDefault() ? t.name() : QString();
}

std::optional<DesktopEntry> findDesktopEntry(const QString& desktopId)
{
    // Ids with a slash or a leading dot are refused, so an id cannot name a path outside the
    // folders.
    if (!desktopId.endsWith(QLatin1String(".desktop")) || desktopId.contains(QLatin1Char('/')) ||
        desktopId.startsWith(QLatin1Char('.')))
        return std::nullopt;
    for (const QString& dir : applicationDirs()) {
        // The usual case: the file lies directly in the folder.
        const QString direct = dir + QLatin1Char('/') + desktopId;
        if (QFile::exists(direct))
            return DesktopEntry::load(direct, desktopId);
        // Otherwise a file in a subfolder whose relative path with "/" read as "-" is the id.
        if (!desktopId.contains(QLatin1Char('-')))
            continue;
        // kde4/okular.desktop has the id kde4-okular.desktop; ids without '-' skip this scan.
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            QString rel = p.mid(dir.size() + 1);
            rel.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (rel == desktopId)
                return DesktopEntry::load(p, desktopId);
        }
    }
    return std::nullopt;
}

QString firstDefaultApplicationId(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return QString();
    return DefaultApplicationLists::read().firstInstalled(mimeType);
}

DefaultApplicationLists DefaultApplicationLists::read()
{
    DefaultApplicationLists out;
    // One map per list file, in mimeAppsListFiles order, keeping only Default Applications.
    for (const QString& f : mimeAppsListFiles()) {
        Groups g = readGroups(f);
        std::map<QString, QStringList> defaults;
        const auto gi = g.find(QStringLiteral("Default Applications"));
        if (gi != g.end())
            for (auto& [type, ids] : gi->second)
                defaults.emplace(type, std::move(ids.ids));
        out.m_lists.push_back(std::move(defaults));
    }
    return out;
}

QString DefaultApplicationLists::firstInstalled(const QString& mimeType) const
{
    for (const auto& list : m_lists) {
        const auto it = list.find(mimeType);
        if (it == list.end())
            continue;
        // A list that names the type but no installed id does not end the search; later lists are
        // tried.
        for (const QString& id : it->second)
            if (installed(id))
                return id;
    }
    return QString();
}

bool DefaultApplicationLists::installed(const QString& id) const
{
    if (!m_present) {
        // Every id an applications folder has a file for, listed once: the many ids of a long list
        // that name nothing installed cost no look-up each.
        m_present.emplace();
        for (const QString& dir : applicationDirs()) {
            QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                m_present->insert(it.next().mid(dir.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-')));
        }
    }
    // An id with no file in any folder is rejected without loading. Others are loaded once and the
    // result cached, so a Hidden or broken entry stays not installed.
    if (!m_present->contains(id))
        return false;
    auto known = m_installed.find(id);
    if (known == m_installed.end())
        known = m_installed.emplace(id, bool(findDesktopEntry(id))).first;
    return known->second;
}

std::optional<DesktopEntry> defaultApplicationFor(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return std::nullopt;
    // The requested name is tried first, even when the database does not know it.
    QStringList candidates{mimeType};
    const QMimeDatabase db;
    const QMimeType t = db.mimeTypeForName(mimeType);
    if (t.isValid()) {
        // Each type under its own name and then under its aliases (programs and lists may name a
        // type by an older name, application/x-pdf for application/pdf), the type before its parents.
        QStringList types{t.name()};
        for (const QString& parent : t.allAncestors())
            if (parent != QLatin1String("application/octet-stream"))
                types << parent;
        for (const QString& type : types) {
            candidates << type;
            candidates += db.mimeTypeForName(type).aliases();
        }
        // removeDuplicates keeps the first position, so a type stays ahead of any parent list that
        // repeats it.
        candidates.removeDuplicates();
    }
    for (const QString& m : candidates)
        if (auto e = lookup(m))
            return e;
    return std::nullopt;
}

} // namespace plat
