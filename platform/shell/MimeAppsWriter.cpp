/*
 * Edits mimeapps.list files and desktop entries as raw lines, so that everything except the edited
 * key keeps its bytes and order, and builds the text of a desktop entry and of a shared-mime-info
 * package. load and fromBytes split a file into lines and record whether it ended with a line
 * break. defaultFor, defaultsFor and setDefault scan those lines group by group, and bytes and
 * save join them back. execProgram feeds desktopEntryText, which hands its text to withMimeTypes,
 * and runDatabaseTool starts a helper program and waits for it within time limits.
 */
#include "platform/shell/MimeAppsWriter.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/fs/FileName.h"
#include "platform/fs/UniqueFd.h"
#include "platform/shell/ProgramSignals.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// The upper bound for a list file is 64 << 20 bytes, that is 64 MiB; load refuses larger files
// with EFBIG before it allocates a buffer.
constexpr qint64 kMaxListBytes = qint64(64) << 20;
const QByteArray kDefaultGroup = QByteArrayLiteral("Default Applications");

bool isHeader(const QByteArray& trimmed)
{
    // Group names are compared without their brackets but untrimmed inside, so "[ Default
    // Applications ]" is a different group.
    return trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']');
}

// The key of a key=value line (trimmed), or empty.
QByteArray keyOf(const QByteArray& trimmed)
{
    // A '#' line is a comment, and a line whose '=' is missing (-1) or at index 0 has no key; both
    // give an empty key. Spaces before '=' are trimmed, so "text/plain = a.desktop" has the key
    // "text/plain".
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return QByteArray();
    const qsizetype eq = trimmed.indexOf('=');
    return eq <= 0 ? QByteArray() : trimmed.left(eq).trimmed();
}

QByteArray valueOf(const QByteArray& trimmed)
{
    // This is everything after the first '='; callers only pass lines whose key matched, so an '='
    // is present.
    return trimmed.mid(trimmed.indexOf('=') + 1).trimmed();
}

// Follows symbolic links from path to the file they end at (which may not exist yet).
QByteArray resolveLinks(QByteArray path, const QString& shown)
{
    // At most 40 links are followed, and a longer chain or a loop ends in ELOOP. A path that is
    // not a link, or that lstat cannot reach (such as a file not created yet), is returned as it
    // stands.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n <= 0)
            throw FileError::fromErrno("Cannot write file", shown, errno);
        // readlink adds no terminating NUL, so the buffer is cut to the n bytes it filled.
        target.truncate(n);
        // A relative target is relative to the folder holding the link:
        // "/home/u/.config/mimeapps.list" pointing at "dots/m.list" leads next to
        // "/home/u/.config/dots/m.list".
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target = (slash < 0 ? QByteArray() : path.left(slash + 1)) + target;
        }
        path = target;
    }
    throw FileError::fromErrno("Cannot write file", shown, ELOOP);
}

QString escapeXml(const QString& s)
{
    return s.toHtmlEscaped();
}

} // namespace

MimeAppsList MimeAppsList::load(const QString& path)
{
    const QByteArray native = plat::encodeFileName(path);
    // O_NONBLOCK keeps open from waiting on a FIFO placed at the path; such a file is then refused
    // as not regular.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        // A missing file loads as an empty list that still carries the path, so setDefault
        // followed by save creates it.
        if (errno == ENOENT)
            return fromBytes(QByteArray(), path);
        throw FileError::fromErrno("Cannot open file", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError::fromErrno("Cannot open file", path, errno);
    if (S_ISDIR(st.st_mode))
        throw FileError::fromErrno("Cannot open file", path, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw FileError::fromErrno("Cannot open file", path, EINVAL);
    if (st.st_size > kMaxListBytes)
        throw FileError::fromErrno("Cannot open file", path, EFBIG);
    // The buffer is sized from fstat, and reads interrupted by a signal are retried. If the file
    // shrank meanwhile, end of file comes early and the buffer is cut to what arrived.
    QByteArray bytes(qsizetype(st.st_size), '\0');
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError::fromErrno("Cannot read file", path, errno);
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return fromBytes(bytes, path);
}

MimeAppsList MimeAppsList::fromBytes(const QByteArray& bytes, const QString& path)
{
    MimeAppsList list;
    list.m_path = path;
    if (bytes.isEmpty())
        return list;
    // split leaves an empty piece after a final '\n'. Dropping it and keeping the flag lets
    // bytes() return the same bytes: "a\n\n" splits to "a", "", "", keeps "a" and "", and is
    // rejoined as "a\n\n".
    list.m_finalNewline = bytes.endsWith('\n');
    const QList<QByteArray> lines = bytes.split('\n');
    list.m_lines.assign(lines.begin(), lines.end());
    if (list.m_finalNewline)
        list.m_lines.pop_back();    // the empty piece after the last line break
    return list;
}

std::optional<QString> MimeAppsList::defaultFor(const QString& mimeType) const
{
    const QByteArray key = mimeType.toUtf8();
    bool inGroup = false;
    // inGroup follows each header, so every [Default Applications] group is searched and the first
    // matching line in file order wins; lines before any header belong to no group.
    for (const QByteArray& line : m_lines) {
        const QByteArray t = line.trimmed();
        if (isHeader(t)) {
            inGroup = t.mid(1, t.size() - 2) == kDefaultGroup;
            continue;
        }
        if (inGroup && keyOf(t) == key)
            return QString::fromUtf8(valueOf(t));
    }
    return std::nullopt;
}

QString MimeAppsList::firstDefaultFor(const QString& mimeType) const
{
    return defaultsFor(mimeType).value(0);
}

QStringList MimeAppsList::defaultsFor(const QString& mimeType) const
{
    QStringList ids;
    // Ids are split on ';' and trimmed, and empty or blank pieces are dropped, so "a.desktop;
    // ;b.desktop;" gives a.desktop and b.desktop.
    if (const std::optional<QString> v = defaultFor(mimeType))
        for (const QString& id : v->split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!id.trimmed().isEmpty())
                ids << id.trimmed();
    return ids;
}

bool MimeAppsList::hasDefaultGroup() const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [](const QByteArray& l) {
        const QByteArray t = l.trimmed();
        return isHeader(t) && t.mid(1, t.size() - 2) == kDefaultGroup;
    });
}

// One pass copies the lines. The first line of the type in any [Default Applications] group
// becomes the new line, each later one is dropped, and the spot after the first group's last
// non-blank line is kept for when the type had no line.
void MimeAppsList::setDefault(const QString& mimeType, const std::optional<QString>& value)
{
    const QByteArray key = mimeType.toUtf8();
    const QByteArray newLine = value ? key + '=' + value->toUtf8() : QByteArray();
    std::vector<QByteArray> out;
    out.reserve(m_lines.size() + 3);
    int groupsSeen = 0;
    bool inGroup = false, written = false;
    qsizetype insertAt = -1;    // after the last entry of the first [Default Applications] group
    for (const QByteArray& line : m_lines) {
        const QByteArray t = line.trimmed();
        if (isHeader(t)) {
            inGroup = t.mid(1, t.size() - 2) == kDefaultGroup;
            // groupsSeen counts only [Default Applications] headers, so insertAt is set inside the
            // first such group and never moves into a later one.
            groupsSeen += inGroup ? 1 : 0;
            out.push_back(line);
            if (inGroup && groupsSeen == 1)
                insertAt = qsizetype(out.size());
            continue;
        }
        if (inGroup && keyOf(t) == key) {
            if (value && !written) {
                out.push_back(newLine);
                written = true;
            }
            continue;    // further lines of the type go: one line holds the choice
        }
        out.push_back(line);
        // Blank lines do not move insertAt, so a new line lands right after the group's last entry
        // and a blank separator before the next group stays below it.
        if (inGroup && groupsSeen == 1 && !t.isEmpty())
            insertAt = qsizetype(out.size());
    }
    if (value && !written) {
        if (insertAt >= 0) {
            out.insert(out.begin() + insertAt, newLine);
        } else {
            // With no [Default Applications] group, a new one is appended, preceded by a blank
            // line when the last line has text.
            if (!out.empty() && !out.back().trimmed().isEmpty())
                out.push_back(QByteArray());
            out.push_back('[' + kDefaultGroup + ']');
            out.push_back(newLine);
        }
        // When the new line ends up last, a final line break is forced so that it is terminated.
        // With lines "[Default Applications]" and "a=x.desktop" and no final break, insertAt is 2,
        // out has 3 lines after the insert, and 2 >= 2 holds.
        if (insertAt < 0 || insertAt >= qsizetype(out.size()) - 1)
            m_finalNewline = true;
    }
    m_lines = std::move(out);
}

QByteArray MimeAppsList::bytes() const
{
    QByteArray b;
    // Lines are joined by '\n', and the last one gets a break only when m_finalNewline is set; an
    // empty list gives empty bytes.
    for (size_t i = 0; i < m_lines.size(); ++i) {
        b += m_lines[i];
        if (i + 1 < m_lines.size() || m_finalNewline)
            b += '\n';
    }
    return b;
}

void MimeAppsList::save() const
{
    // Links are resolved first because the save renames a new file over the path, which would
    // replace a symbolic link there with a plain file.
    const QByteArray target = resolveLinks(plat::encodeFileName(m_path), m_path);
    saveFileAtomically(plat::decodeFileName(target), bytes(), 0644);
}

std::optional<QString> execProgram(const QString& program)
{
    if (program.contains(QLatin1Char('%')))
        return std::nullopt;
    // The reserved characters of an Exec= argument: it is quoted only when it holds one.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    QString word = program;
    // There are two layers of escaping: quoting of the Exec word, then the string escapes of the
    // value. For a\b the backslash is reserved, so the word becomes "a\\b" in quotes, and the
    // value step doubles each backslash to "a\\\\b".
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        word = QStringLiteral("\"");
        for (const QChar c : program) {
            // Inside double quotes only these four characters take a backslash.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        word += QLatin1Char('"');
    }
    // Then the escapes of any string value.
    QString value;
    for (const QChar c : word) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c; break;
        }
    }
    return value;
}

QByteArray desktopEntryText(const DesktopEntryFields& f)
{
    // The program is followed by %f, so the launcher passes one file per run; the MimeType= line
    // is added by withMimeTypes.
    const std::optional<QString> exec = execProgram(f.program);
    if (!exec)
        throw std::invalid_argument("no Exec line can name " + f.program.toStdString());
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + f.name + QStringLiteral("\nExec=") + *exec +
                   QStringLiteral(" %f\nIcon=") + f.icon + QStringLiteral("\nTerminal=false\nCategories=") + f.categories +
                   QStringLiteral("\nStartupWMClass=") + f.wmClass + QLatin1Char('\n');
    return withMimeTypes(text.toUtf8(), f.mimeTypes);
}

QByteArray withMimeTypes(const QByteArray& entryText, const QStringList& mimeTypes)
{
    QByteArray line;
    if (!mimeTypes.isEmpty()) {
        // Each type is followed by ';', so image/png and image/gif give
        // "MimeType=image/png;image/gif;".
        line = "MimeType=";
        for (const QString& t : mimeTypes)
            line += t.toUtf8() + ';';
    }
    QList<QByteArray> lines = entryText.split('\n');
    const bool finalNewline = entryText.endsWith('\n');
    if (finalNewline)
        lines.removeLast();
    bool inGroup = false, written = false;
    qsizetype groupEnd = -1;    // after the group's last line that is not blank
    QList<QByteArray> out;
    for (const QByteArray& l : lines) {
        const QByteArray t = l.trimmed();
        // Any line starting with '[' switches group, but only an exact "[Desktop Entry]" counts.
        // groupEnd tracks the last non-blank line of the latest such group.
        if (t.startsWith('[')) {
            inGroup = t == "[Desktop Entry]";
            out << l;
            if (inGroup)
                groupEnd = out.size();
            continue;
        }
        // The key may have spaces before '=', as in "MimeType = a;". "MimeTypeX=" does not match,
        // because the text after the eight letters must start with '='.
        if (inGroup && t.startsWith("MimeType") && t.mid(8).trimmed().startsWith('=')) {
            // The first MimeType line is replaced in place and later ones are dropped; with no
            // types, all of them go.
            if (!line.isEmpty() && !written)
                out << line;
            written = true;
            continue;
        }
        out << l;
        if (inGroup && !t.isEmpty())
            groupEnd = out.size();
    }
    if (!written && !line.isEmpty()) {
        // Without a [Desktop Entry] group, one is appended at the end and the line goes right
        // after it.
        if (groupEnd < 0) {
            out << "[Desktop Entry]";
            groupEnd = out.size();
        }
        out.insert(groupEnd, line);
    }
    QByteArray text = out.join('\n');
    // The result ends with a line break when the input did, and also when the input was empty.
    if (finalNewline || entryText.isEmpty())
        text += '\n';
    return text;
}

QStringList desktopEntryMimeTypes(const QString& path)
{
    QFile f(path);
    // A file over 1 << 20 bytes (1 MiB), or one that cannot be opened, gives an empty list.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20))
        return {};
    QStringList types;
    // Only lines beginning exactly with "MimeType=" count, in any group. Their types are merged,
    // trimmed and kept once each, in the order first seen.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            for (const QString& t : QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                if (!t.trimmed().isEmpty() && !types.contains(t.trimmed()))
                    types << t.trimmed();
    return types;
}

QByteArray mimePackageText(const std::vector<MimePackageType>& types)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    // Every field passes through toHtmlEscaped, so '&', '<', '>' and '"' cannot break the XML. The
    // extension is given without its dot: "cel" gives "*.cel".
    for (const MimePackageType& t : types)
        text += QStringLiteral("  <mime-type type=\"%1\">\n    <comment>%2</comment>\n    <glob pattern=\"*.%3\"/>\n  </mime-type>\n")
                    .arg(escapeXml(t.mimeType), escapeXml(t.comment), escapeXml(t.extension));
    text += QStringLiteral("</mime-info>\n");
    return text.toUtf8();
}

int runDatabaseTool(const QString& program, const QStringList& arguments)
{
    // The tool is looked up on PATH; a missing tool returns -1, as does a start that fails within
    // 10 seconds.
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return -1;
    QProcess p;
    // All three standard streams go to the null device, and giveDefaultSignals resets SIGXFSZ and
    // SIGPIPE in the child before it runs.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    giveDefaultSignals(p);
    p.start(exe, arguments);
    if (!p.waitForStarted(10000))
        return -1;
    // After 60 seconds the tool is killed and given one more second to be reaped. A crash also
    // yields -1, so a non-negative result is always the tool's own exit code.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace plat
