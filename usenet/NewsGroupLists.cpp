/*
 * Builds the paths of the per-server group-list files and maps file names back to servers. It
 * takes group names out of LIST reply lines and drops names repeated without regard to case,
 * either as they arrive (ReceivedGroupNames) or all at once (SortUniqueGroups). It reads and
 * writes name files and keeps saved list paths under a per-server registry key, where
 * RememberListPath rewrites what SavedListPaths reads. It also runs the group filter in bounded
 * steps, with FirstRunOfMatches driving a GroupFilterRun to its end.
 */
#include "usenet/NewsGroupLists.h"

#include "core/NewsAccounts.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

// The registry key of one server: kNewsKey, a backslash, then the server name as given.
QString serverKey(const QString& Server)
{
    return kNewsKey + QLatin1Char('\\') + Server;
}

} // namespace

QString GroupListFolder(const QString& InstallFolder)
{
    if (InstallFolder.isEmpty())
        return {};   // not installed: no folder, rather than one below the current directory
    QString folder = InstallFolder;
    // A folder given without a trailing slash gets one, so "/opt/app" yields
    // "/opt/app/news/newsgroups/".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("news/newsgroups/");
}

QString GroupListFile(const QString& Folder, const QString& Server)
{
    if (Folder.isEmpty() || !IsValidNewsServerName(Server))
        return {};
    // Folder is joined as it stands, so it must end in '/', as GroupListFolder's result does.
    return Folder + Server + QStringLiteral(".ngx");
}

QString ServerOfGroupListFile(const QString& FileName)
{
    QString server = FileName;
    // The first ".ngx" is removed wherever it stands, not only at the end: "a.ngx.b" becomes "a.b"
    // before it is checked.
    const qsizetype at = server.indexOf(QLatin1String(".ngx"));
    if (at >= 0)
        server.remove(at, 4);
    return IsValidNewsServerName(server) ? server : QString();
}

QString GroupNameOfListLine(QStringView Line)
{
    const qsizetype blank = Line.indexOf(QLatin1Char(' '));
    // Only a space ends the name; a tab in the first field stays in it and is then refused as a
    // control character. "alt.test 123 100 y" gives "alt.test", and a line starting with a blank
    // gives an empty name, which is refused.
    const QStringView name = blank < 0 ? Line : Line.left(blank);
    if (name.isEmpty() || name.size() > kMaxGroupName)
        return {};
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return {};
    return name.toString();
}

bool ReceivedGroupNames::Add(const QStringList& Names, qsizetype Index)
{
    // The folded form is made for the look-up and let go at once: the next name's takes its place.
    const QString folded = Names[Index].toCaseFolded();
    // The hash is kept in the slot, so a growing table places slots again from it without folding
    // any name a second time.
    const size_t hash = qHash(folded);
    // The table stays at most half full, so every probe meets an empty slot. It starts at 1024
    // slots and doubles, keeping a power of two for the mask: the 513th name turns 1024 slots into
    // 2048.
    if (size_t(FCount + 1) * 2 > FSlots.size()) {
        std::vector<Slot> old = std::exchange(FSlots, std::vector<Slot>(std::max<size_t>(1024, FSlots.size() * 2)));
        for (const Slot& slot : old) {
            if (slot.index < 0)
                continue;
            size_t at = slot.hash & (FSlots.size() - 1);
            while (FSlots[at].index >= 0)
                at = (at + 1) & (FSlots.size() - 1);
            FSlots[at] = slot;
        }
    }
    for (size_t at = hash & (FSlots.size() - 1);; at = (at + 1) & (FSlots.size() - 1)) {
        Slot& slot = FSlots[at];
        if (slot.index < 0) {
            slot = Slot{hash, Index};
            ++FCount;
            return true;
        }
        // A matching hash is confirmed by folding the earlier name again; another name with the
        // same hash is passed over and the probe goes on.
        if (slot.hash == hash && Names[slot.index].toCaseFolded() == folded)
            return false;
    }
}

void ReceivedGroupNames::Clear()
{
    // Assigning an empty vector gives the memory back; the next Add starts again at 1024 slots.
    FSlots = {};
    FCount = 0;
}

void SortUniqueGroups(QStringList& Names)
{
    // Each name is folded once and the keys compared ordinally: the same order as a comparison
    // without regard to case, at a fraction of its cost on 10^5 names.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(static_cast<std::size_t>(Names.size()));
    for (qsizetype i = 0; i < Names.size(); ++i)
        keys.emplace_back(Names[i].toCaseFolded(), i);
    // The sort is stable, so among keys equal after folding the earlier name comes first and is
    // the one kept below: ["b", "A", "a"] folds to "b", "a", "a" and becomes ["A", "b"].
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(Names.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (k == 0 || keys[k].first != keys[k - 1].first)
            sorted.push_back(std::move(Names[keys[k].second]));
    Names = std::move(sorted);
}

bool ReadNameFile(const QString& Path, QStringList& Names)
{
    Names.clear();
    QFile f(Path);
    // The isFile test refuses a folder or other non-file at Path before it is opened.
    if (!QFileInfo(Path).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    qsizetype start = 0;
    while (start < all.size()) {
        // A last line without '\n' runs to the end of the data; start then passes the size and the
        // loop ends.
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        QByteArrayView line(all.constData() + start, end - start);
        // Only one '\r' is dropped, so a line of just "\r" counts as blank and is passed over.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            Names.push_back(QString::fromUtf8(line));
        start = end + 1;
    }
    return true;
}

bool WriteNameFile(const QString& Path, const QStringList& Names, QString* Error)
{
    try {
        // An empty path or a folder that cannot be made is reported like a write failure, with
        // ENOENT as its reason.
        if (Path.isEmpty() || !QDir().mkpath(QFileInfo(Path).absolutePath()))
            throw plat::FileError::fromErrno("Cannot create file", Path, ENOENT);
        plat::AtomicFile f(Path);
        f.open();
        QByteArray out;
        for (const QString& n : Names) {
            out += n.toUtf8();
            out += "\r\n";
            // Output is handed on in pieces of about 1 MiB, so a long list is never held whole as
            // UTF-8.
            if (out.size() >= (1 << 20)) {
                f.write(out);
                out.clear();
            }
        }
        f.write(out);
        f.commit();
        return true;
    } catch (const plat::FileError& e) {
        if (Error)
            *Error = QString::fromUtf8(e.what());
        return false;
    }
}

QStringList SavedListPaths(const QString& Server, const QString& Kind)
{
    QStringList paths;
    if (!IsValidNewsServerName(Server))
        return paths;
    try {
        plat::Registry reg;
        // A missing subkey gives an empty list; values that stringValue does not return as text
        // are passed over.
        if (reg.openKeyReadOnly(serverKey(Server) + QLatin1Char('\\') + Kind))
            for (const QString& name : reg.valueNames())
                if (auto v = reg.stringValue(name))
                    paths.push_back(*v);
    } catch (const std::exception&) {
        // A damaged settings file gives no saved lists.
    }
    return paths;
}

bool RememberListPath(const QString& Server, const QString& Kind, const QString& Prefix, const QString& Path)
{
    if (!IsValidNewsServerName(Server))
        return false;
    try {
        QStringList paths = SavedListPaths(Server, Kind);
        // Put first so that, when the list already holds this path spelled with other case, the
        // stable sort keeps the new spelling.
        paths.push_front(Path);
        SortUniqueGroups(paths);
        plat::Registry reg;
        const QString key = serverKey(Server) + QLatin1Char('\\') + Kind;
        // Deleting the whole subkey drops values left from a longer or differently prefixed list,
        // so only Prefix0 to Prefix(n-1) remain.
        reg.deleteKey(key);
        if (!reg.openKey(key, true))
            return false;
        for (qsizetype i = 0; i < paths.size(); ++i)
            reg.writeString(Prefix + QString::number(i), paths[i]);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QRegularExpression GroupFilterExpression(const QString& Text, bool FromStart)
{
    // The limit comes first, where the text cannot reach; PCRE2 ends a match that exceeds it as no
    // match.
    QRegularExpression re(QStringLiteral("(*LIMIT_MATCH=100000)") + (FromStart ? QStringLiteral("^") : QStringLiteral("."))
                          + Text.toLower());
    re.optimize();
    return re;
}

GroupFilterRun::GroupFilterRun(const QStringList& Names, QRegularExpression Re)
    : FNames(Names)
    , FRe(std::move(Re))
    , FDone(!FRe.isValid())
{
}

bool GroupFilterRun::Step(qsizetype Count)
{
    for (; !FDone && Count > 0; --Count, ++FPos) {
        // Reaching the end with a run open closes it at the list's size: hits at 8 and 9 of 10
        // names give {8, 10}.
        if (FPos >= FNames.size()) {
            if (FFirst >= 0)
                FLast = FNames.size();
            FDone = true;
            break;
        }
        const bool hit = FRe.match(FNames[FPos]).hasMatch();
        if (hit && FFirst < 0) {
            FFirst = FPos;
        } else if (!hit && FFirst >= 0) {
            FLast = FPos;
            FDone = true;
        }
    }
    return FDone;
}

std::pair<qsizetype, qsizetype> GroupFilterRun::Run() const
{
    // FLast stays -1 until the walk ends, so a run still in progress also reads as {0, 0}.
    if (FFirst < 0 || FLast < 0)
        return {0, 0};
    return {FFirst, FLast};
}

std::pair<qsizetype, qsizetype> FirstRunOfMatches(const QStringList& Names, const QRegularExpression& Re)
{
    GroupFilterRun run(Names, Re);
    // Steps of 4096 names until Step reports the end.
    while (!run.Step(4096)) {
    }
    return run.Run();
}
