/*
 * Reads and writes the REGEDIT4-like text form of a Hive and holds its key tree. parse walks the
 * file line by line: the header line, then "[...]" lines that build a key through create() and
 * make it the current one, then quoted value lines that parseData turns into a RegValue on that
 * key. appendQuoted and readQuoted are inverse escapers for names and strings. serialize writes
 * the tree back depth first through serializeKey, with subkeys in the order of their case-folded
 * map keys. Lookups go through fold(), so name comparisons ignore case while each stored name
 * keeps the case it was first given.
 */
#include "platform/registry/Hive.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace plat {

namespace {

const QString kHeader = QStringLiteral("REGEDIT4");

// C0 controls (below 0x20) and DEL. parse refuses these anywhere in a raw line, so appendQuoted
// must escape every one of them.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Gives the value of one hex digit in either case, or -1 for anything else; callers turn -1 into a
// format error.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Writes s between double quotes so that readQuoted gives it back unchanged. Backslash, quote,
// newline, CR and tab get short escapes, other controls become \xHH (U+0001 becomes \x01), and
// every other character, non-ASCII included, is copied as is.
void appendQuoted(QString& out, const QString& s)
{
    out += QLatin1Char('"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (isControl(c))
                out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

// Reads a quoted text starting at line[pos] == '"'; leaves pos after the closing quote.
QString readQuoted(const QString& line, qsizetype& pos, int lineNo)
{
    QString out;
    // Steps over the opening quote that the caller has already checked.
    ++pos;
    while (pos < line.size()) {
        const QChar c = line[pos++];
        if (c == QLatin1Char('"'))
            return out;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and ends in the unterminated error
        // below.
        if (pos >= line.size())
            break;
        const QChar e = line[pos++];
        switch (e.unicode()) {
        case '\\': out += QLatin1Char('\\'); break;
        case '"': out += QLatin1Char('"'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'x': {
            // Exactly two hex digits must follow, e.g. \x7f gives 7*16+15 = 127. This reaches code
            // points up to 0xFF, which covers every character appendQuoted writes as \xHH.
            const int hi = pos < line.size() ? hexDigit(line[pos]) : -1;
            const int lo = pos + 1 < line.size() ? hexDigit(line[pos + 1]) : -1;
            if (hi < 0 || lo < 0)
                throw HiveFormatError(lineNo, QStringLiteral("\\x must be followed by two hex digits"));
            out += QChar(char16_t(hi * 16 + lo));
            pos += 2;
            break;
        }
        default:
            // Unknown escapes are refused rather than kept literally, so a damaged line is never
            // read as something else.
            throw HiveFormatError(lineNo, QStringLiteral("unknown escape \\%1").arg(e));
        }
    }
    // Reached when the line ends before a closing quote.
    throw HiveFormatError(lineNo, QStringLiteral("unterminated quoted text"));
}

// The prefix of the text after "=" picks the type; anything else is refused.
RegValue parseData(const QString& data, int lineNo)
{
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        const QString text = readQuoted(data, pos, lineNo);
        // Nothing may follow the closing quote, not even spaces: "a"x is refused.
        if (pos != data.size())
            throw HiveFormatError(lineNo, QStringLiteral("unexpected text after the closing quote"));
        return RegValue::string(text);
    }
    if (data.startsWith(QLatin1String("dword:"))) {
        const QString digits = data.mid(6);
        // Exactly eight digits, as serializeKey writes them: dword:00000019 gives 0x19 = 25, while
        // dword:19 is refused. Eight hex digits always fit in uint32_t, so v cannot overflow.
        if (digits.size() != 8)
            throw HiveFormatError(lineNo, QStringLiteral("dword needs exactly 8 hex digits"));
        uint32_t v = 0;
        for (const QChar c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                throw HiveFormatError(lineNo, QStringLiteral("dword needs exactly 8 hex digits"));
            v = v * 16 + uint32_t(d);
        }
        return RegValue::fromDWord(v);
    }
    if (data.startsWith(QLatin1String("hex:"))) {
        const QString bytes = data.mid(4);
        QByteArray out;
        // A bare "hex:" is an empty byte array, which is how serializeKey writes one. Without this
        // check, split would give one empty item and the line would be refused.
        if (!bytes.isEmpty()) {
            for (const QString& b : bytes.split(QLatin1Char(','))) {
                // Each item must be exactly two digits: "01,ff" gives bytes 0x01 and 0xFF, while
                // "1,ff" or "01,,ff" is refused.
                const int hi = b.size() == 2 ? hexDigit(b[0]) : -1;
                const int lo = b.size() == 2 ? hexDigit(b[1]) : -1;
                if (hi < 0 || lo < 0)
                    throw HiveFormatError(lineNo, QStringLiteral("hex data must be two-digit bytes separated by commas"));
                out += char(hi * 16 + lo);
            }
        }
        return RegValue::fromBinary(out);
    }
    throw HiveFormatError(lineNo, QStringLiteral("a value must be a quoted text, dword: or hex:"));
}

void serializeKey(QString& out, const Hive::Key& key, const QString& path, bool isRoot)
{
    // The root gets a section only when it holds values. Every other key gets one even when empty,
    // so keys without values survive a round trip.
    if (!isRoot || !key.values.empty()) {
        out += QLatin1Char('[') + path + QLatin1String("]\n");
        for (const auto& [name, v] : key.values) {
            appendQuoted(out, name);
            out += QLatin1Char('=');
            switch (v.type) {
            case ValueType::String: appendQuoted(out, v.text); break;
            // Eight lowercase hex digits, zero-padded, as parseData requires: 25 is written as
            // dword:00000019.
            case ValueType::DWord: out += QStringLiteral("dword:%1").arg(uint(v.dword), 8, 16, QLatin1Char('0')); break;
            case ValueType::Binary: {
                out += QLatin1String("hex:");
                QStringList parts;
                for (const char b : v.binary)
                    parts << QStringLiteral("%1").arg(uint(uint8_t(b)), 2, 16, QLatin1Char('0'));
                out += parts.join(QLatin1Char(','));
                break;
            }
            case ValueType::None: break;
            }
            out += QLatin1Char('\n');
        }
        out += QLatin1Char('\n');
    }
    // Map order means siblings come out sorted by folded name. Each child's path is built from its
    // stored name, so the written case is the creation case.
    for (const auto& [folded, sub] : key.subkeys)
        serializeKey(out, *sub, path + QLatin1Char('\\') + sub->name, false);
}

} // namespace

HiveFormatError::HiveFormatError(int line, const QString& reason)
    : std::runtime_error((line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(reason) : reason).toStdString()),
      m_line(line), m_reason(reason)
{
}

// Returns a mutable child through a const key, because the unique_ptr hands out a non-const
// pointer; nullptr when absent.
Hive::Key* Hive::Key::subkey(const QString& n) const
{
    const auto it = subkeys.find(fold(n));
    return it == subkeys.end() ? nullptr : it->second.get();
}

// Linear scan that folds each stored name, because values are kept in a vector in creation order
// rather than in a folded map.
const RegValue* Hive::Key::value(const QString& n) const
{
    const QString f = fold(n);
    for (const auto& [name, v] : values)
        if (fold(name) == f)
            return &v;
    return nullptr;
}

// A name that matches without regard to case is replaced in place, keeping its position and stored
// case: setValue("PATH", v) on "Path" keeps "Path".
void Hive::Key::setValue(const QString& n, const RegValue& v)
{
    const QString f = fold(n);
    for (auto& [name, old] : values) {
        if (fold(name) == f) {
            old = v;
            return;
        }
    }
    // New names go to the end, which gives valueNames its creation order.
    values.emplace_back(n, v);
}

bool Hive::Key::removeValue(const QString& n)
{
    const QString f = fold(n);
    // parse and setValue never store two names that fold alike, so at most one entry can match.
    const auto it = std::find_if(values.begin(), values.end(), [&](const auto& p) { return fold(p.first) == f; });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

QStringList Hive::Key::subkeyNames() const
{
    QStringList out;
    // Map order gives the names sorted by folded form, each in its creation case.
    for (const auto& [folded, sub] : subkeys)
        out << sub->name;
    return out;
}

QStringList Hive::Key::valueNames() const
{
    QStringList out;
    for (const auto& [name, v] : values)
        out << name;
    return out;
}

Hive::Hive() : m_root(std::make_unique<Key>())
{
    // Gives the root the name that serialize and parse use for the top section.
    m_root->name = kRootName;
}

Hive::Key* Hive::find(const QStringList& path) const
{
    // An empty path gives the root; the walk stops at the first missing component.
    Key* k = m_root.get();
    for (const QString& c : path) {
        k = k->subkey(c);
        if (!k)
            return nullptr;
    }
    return k;
}

Hive::Key& Hive::create(const QStringList& path)
{
    Key* k = m_root.get();
    for (const QString& c : path) {
        // operator[] inserts an empty slot that is filled just below. A key that already exists
        // keeps its first name even when c differs in case.
        auto& slot = k->subkeys[fold(c)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = c;
        }
        k = slot.get();
    }
    return *k;
}

bool Hive::remove(const QStringList& path)
{
    // An empty path would mean the root, which is never removed.
    if (path.isEmpty())
        return false;
    Key* parent = find(path.mid(0, path.size() - 1));
    // The parent is found from every component but the last. Erasing the folded entry destroys the
    // whole subtree through its unique_ptr.
    return parent && parent->subkeys.erase(fold(path.last())) > 0;
}

bool Hive::validKeyName(const QString& name)
{
    // Length counts QString (UTF-16) units.
    if (name.isEmpty() || name.size() > kMaxKeyNameLength)
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char('\\') || isControl(c); });
}

bool Hive::validValueName(const QString& name)
{
    // Only the length is checked; backslashes and controls are allowed in value names because
    // appendQuoted escapes them.
    return !name.isEmpty() && name.size() <= kMaxValueNameLength;
}

Hive Hive::parse(const QByteArray& bytes)
{
    Hive hive;
    // Zero bytes give an empty hive without a header check, so a missing or empty file reads as an
    // empty tree.
    if (bytes.isEmpty())
        return hive;
    // The size is checked before decoding, so an oversized file is refused without being
    // converted.
    if (bytes.size() > kMaxFileSize)
        throw HiveFormatError(0, QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileSize));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    // Invalid UTF-8 is refused rather than decoded with replacement characters that a later write
    // would store.
    if (decoder.hasError())
        throw HiveFormatError(0, QStringLiteral("the file is not valid UTF-8"));

    // Splitting on '\n' leaves an empty last item after a final newline; the empty-line check
    // below skips it. A trailing '\r' is removed, so CRLF files parse too.
    const QStringList lines = text.split(QLatin1Char('\n'));
    Key* current = nullptr;
    QSet<QString> sections;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Raw tabs count as controls here, so they must appear as \t inside quotes.
        if (std::any_of(line.begin(), line.end(), isControl))
            throw HiveFormatError(lineNo, QStringLiteral("control character in the line"));
        if (i == 0) {
            // The first line must be exactly the header, with nothing else on it.
            if (line != kHeader)
                throw HiveFormatError(lineNo, QStringLiteral("the file does not start with %1").arg(kHeader));
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 2)
                throw HiveFormatError(lineNo, QStringLiteral("a key line must end with ]"));
            QStringList path = line.mid(1, line.size() - 2).split(QLatin1Char('\\'));
            // The root name matches in any case. A bare [HKEY_CURRENT_USER] leaves an empty path
            // and names the root's own section.
            if (path.first().compare(kRootName, Qt::CaseInsensitive) != 0)
                throw HiveFormatError(lineNo, QStringLiteral("keys must lie below %1").arg(kRootName));
            path.removeFirst();
            if (path.size() > kMaxDepth)
                throw HiveFormatError(lineNo, QStringLiteral("keys nest deeper than %1").arg(kMaxDepth));
            if (!std::all_of(path.begin(), path.end(), validKeyName))
                throw HiveFormatError(lineNo, QStringLiteral("invalid key name"));
            // Duplicates are compared on the folded joined path: [HKEY_CURRENT_USER\Software] and
            // [hkey_current_user\SOFTWARE] both fold to "software", so the second is refused.
            const QString folded = fold(path.join(QLatin1Char('\\')));
            if (sections.contains(folded))
                throw HiveFormatError(lineNo, QStringLiteral("the key appears twice"));
            sections.insert(folded);
            // create also builds missing ancestors, so a child's section may come before its
            // parent's.
            current = &hive.create(path);
            continue;
        }
        if (line.startsWith(QLatin1Char('"'))) {
            if (!current)
                throw HiveFormatError(lineNo, QStringLiteral("a value before the first key"));
            qsizetype pos = 0;
            const QString name = readQuoted(line, pos, lineNo);
            if (!validValueName(name))
                throw HiveFormatError(lineNo, QStringLiteral("invalid value name"));
            if (pos >= line.size() || line[pos] != QLatin1Char('='))
                throw HiveFormatError(lineNo, QStringLiteral("= expected after the value name"));
            // Duplicate value names are refused without regard to case. Because of that check,
            // emplace_back is used here instead of setValue.
            if (current->value(name))
                throw HiveFormatError(lineNo, QStringLiteral("the value appears twice in its key"));
            current->values.emplace_back(name, parseData(line.mid(pos + 1), lineNo));
            continue;
        }
        throw HiveFormatError(lineNo, QStringLiteral("unrecognised line"));
    }
    return hive;
}

QByteArray Hive::serialize() const
{
    // The header is followed by a blank line before the first section.
    QString out = kHeader + QLatin1String("\n\n");
    serializeKey(out, *m_root, kRootName, true);
    return out.toUtf8();
}

} // namespace plat
