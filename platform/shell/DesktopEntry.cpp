/*
 * Reads the [Desktop Entry] group of a desktop file into a DesktopEntry and turns its Exec= value
 * into an argument list. load unescapes every value, so Exec= reaches splitExec with only its
 * quoting backslashes left. splitExec cuts the line into arguments and marks those that had quoted
 * parts. commandFor then expands field codes argument by argument and refuses file codes that sit
 * inside quotes. splitExecLine gives the same split without the marks.
 */
#include "platform/shell/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

namespace plat {

namespace {

// The escapes of a string value: \s \n \t \r \\ (other backslashes stay as they are, for the
// Exec quoting rules to see).
QString unescapeValue(const QString& v)
{
    // Read left to right, a backslash consumes the next character: "a\sb" gives "a b", while "\\s"
    // gives a literal backslash followed by "s", because the pair is taken before the s is seen.
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c != QLatin1Char('\\') || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        const QChar n = v[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // Other escapes keep both characters, so \$ stays \$ and splitExec can still resolve it
        // inside quotes.
        default: out += c; out += n; break;
        }
    }
    return out;
}

bool programExists(const QString& program)
{
    // A name with a slash is checked as a path; a bare name is searched on PATH.
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::load(const QString& path, const QString& id)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 kMaxSize = 1 << 20;   // desktop files are small; a huge one is not one
    if (f.size() > kMaxSize)
        return std::nullopt;
    DesktopEntry e;
    // Without an id, the file name is used: /usr/share/applications/foo.desktop gives foo.desktop.
    e.id = id.isEmpty() ? QFileInfo(path).fileName() : id;
    e.path = path;
    bool inGroup = false, sawGroup = false, hidden = false;
    QString type;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Keys are read only inside [Desktop Entry]. Any other header, such as an action
            // group, stops reading until that group comes again.
            inGroup = line == QLatin1String("[Desktop Entry]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without '=', or with an empty key, are skipped. Localized keys like Name[de] match
        // none of the names below, and a repeated key keeps its last value.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Exec"))
            e.exec = value;
        else if (key == QLatin1String("TryExec"))
            e.tryExec = value;
        else if (key == QLatin1String("Name"))
            e.name = value;
        else if (key == QLatin1String("Icon"))
            e.icon = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Terminal"))
            e.terminal = value == QLatin1String("true");
    }
    if (!sawGroup || type != QLatin1String("Application") || hidden || e.exec.isEmpty())
        return std::nullopt;
    if (!e.tryExec.isEmpty() && !programExists(e.tryExec))
        return std::nullopt;
    return e;
}

namespace {

struct ExecArg {
    QString text;
    bool quoted = false;   // some of it stood in double quotes
};

// Outside quotes, blanks and tabs separate arguments and every other character, a backslash
// included, is literal. Inside double quotes, a backslash escapes only " ` $ and \. A quote may
// open mid-argument: a"b c"d gives the single argument "ab cd" with quoted set, and "" gives one
// empty argument.
std::optional<std::vector<ExecArg>> splitExec(const QString& exec)
{
    std::vector<ExecArg> args;
    ExecArg cur;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringView(u"\"`$\\").contains(exec[i + 1])) {
                cur.text += exec[++i];
            } else {
                cur.text += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg) {
                args.push_back(std::move(cur));
                cur = ExecArg();
                inArg = false;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            cur.quoted = true;
            inArg = true;
        } else {
            cur.text += c;
            inArg = true;
        }
    }
    // An open quote at the end makes the whole line unusable instead of guessing where it ends.
    if (quoted)
        return std::nullopt;
    if (inArg)
        args.push_back(std::move(cur));
    return args;
}

} // namespace

std::optional<QStringList> splitExecLine(const QString& exec)
{
    const auto args = splitExec(exec);
    if (!args)
        return std::nullopt;
    QStringList out;
    for (const ExecArg& a : *args)
        out << a.text;
    return out;
}

QStringList DesktopEntry::commandFor(const QStringList& targets) const
{
    const auto split = splitExec(exec);
    if (!split || split->empty())
        return {};
    QStringList out;
    bool usedTargets = false;
    for (const ExecArg& quotedArg : *split) {
        const QString& arg = quotedArg.text;
        // A list code standing alone becomes one argument per target.
        if (arg == QLatin1String("%F") || arg == QLatin1String("%U")) {
            // With no targets this adds nothing, and usedTargets still keeps the targets from
            // being appended again at the end.
            out += targets;
            usedTargets = true;
            continue;
        }
        // A lone %i becomes two arguments, or none when the entry has no icon.
        if (arg == QLatin1String("%i")) {
            if (!icon.isEmpty())
                out << QStringLiteral("--icon") << icon;
            continue;
        }
        QString expanded;
        bool dropped = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] != QLatin1Char('%') || i + 1 >= arg.size()) {
                expanded += arg[i];
                continue;
            }
            const char16_t code = arg[++i].unicode();
            switch (code) {
            case '%': expanded += QLatin1Char('%'); break;
            case 'f': case 'u': case 'F': case 'U':
                // A file code inside quotes is not allowed: it typically feeds a shell command
                // string ("sh -c \"...%f\""), where a crafted file name would become commands.
                if (quotedArg.quoted)
                    return {};
                // Only the first target fills a single-file code: with targets {a, b}, "--open=%f"
                // gives "--open=a" and b is not passed.
                usedTargets = true;
                if (targets.isEmpty())
                    dropped = true;   // the argument only made sense with a target
                else
                    expanded += targets.first();
                break;
            case 'c': expanded += name; break;
            case 'k': expanded += path; break;
            default: break;   // deprecated (%d %D %n %N %v %m) and unknown codes are removed
            }
        }
        // An argument that was a single field code expanding to nothing, such as %k with an empty
        // path or a removed %d, is left out rather than passed empty. An empty quoted "" is kept,
        // since its text does not start with '%'.
        if (!dropped && !(expanded.isEmpty() && arg.startsWith(QLatin1Char('%')) && arg.size() == 2))
            out << expanded;
    }
    // Without a file code, the targets go last: Exec=viewer with {x} gives viewer x.
    if (!usedTargets)
        out += targets;
    // An empty program name cannot be started, so the whole command is refused.
    if (out.isEmpty() || out.first().isEmpty())
        return {};
    return out;
}

} // namespace plat
