/*
 * Reads and compares dotted program versions in two forms. parseVersion accepts one to four strict
 * decimal numbers and fills missing ones with zero. The comparisons rely on std::array's
 * element-by-element ordering. parseAnnouncedVersion is looser, as a server's text may be: each of
 * four parts may be signed decimal or hex, and each is folded into 16 bits, with a status telling
 * whether the first or a later part failed. programVersion and versionText turn numbers back into
 * text with all four places written.
 */
#include "platform/archive/Version.h"

#include "platform/strings/ServerText.h"

#include <QStringList>

#include <algorithm>

namespace plat {

std::optional<VersionNumbers> parseVersion(const QString& Text)
{
    const QStringList parts = Text.split(u'.');
    // More than four parts is refused before any is read; fewer leave the rest zero, so "1.2"
    // gives 1,2,0,0.
    if (parts.size() > 4)
        return std::nullopt;
    VersionNumbers numbers{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // toUInt alone would take blanks and a leading "+".
        if (part.isEmpty() || part.size() > 5 || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        // The five-character cap keeps toUInt in range, and the check below still turns away
        // "70000"; "000001" is refused by length even though its value is small.
        const uint n = part.toUInt();
        if (n > 65535)
            return std::nullopt;
        numbers[size_t(i)] = quint16(n);
    }
    return numbers;
}

std::optional<VersionNumbers> parseFullVersion(const QString& Text)
{
    // Exactly three dots are required, so "1.2.3" fails here though parseVersion takes it.
    return Text.count(u'.') == 3 ? parseVersion(Text) : std::nullopt;
}

bool IsVersionNewer(const QString& Candidate, const QString& Installed)
{
    const auto candidate = parseVersion(Candidate);
    const auto installed = parseVersion(Installed);
    // An unreadable side makes the answer false whichever way round.
    return candidate && installed && *candidate > *installed;
}

} // namespace plat

#ifndef PIVORA_VERSION
#error "PIVORA_VERSION must be defined for this file"
#endif

namespace plat {

QString programVersion()
{
    const auto n = parseVersion(QString::fromLatin1(PIVORA_VERSION));
    return n ? versionText(*n) : QString();
}

namespace {

// An integer as the server's text may give it: an optional sign and decimal digits, or "$" or "0x"
// and hex digits; nothing else, and the value fits 32 bits (signed or not).
std::optional<qint64> integerPart(const QString& Part)
{
    // "$" or a "0x"/"0X" prefix selects hex; signs are stripped only from decimal text, so "$-1"
    // fails the digit check.
    const bool hex = Part.startsWith(u'$') || Part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    QString digits = hex ? Part.mid(Part.startsWith(u'$') ? 1 : 2) : Part;
    if (!hex && (digits.startsWith(u'+') || digits.startsWith(u'-')))
        digits = digits.mid(1);
    const auto isDigit = [hex](QChar c) {
        return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    };
    if (digits.isEmpty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    bool ok = false;
    // Decimal parsing uses the whole Part so a leading '-' keeps its sign; the ten-digit cap keeps
    // qint64 from overflowing, and the range check then allows -2147483648 up to 4294967295.
    const qint64 v = hex ? qint64(digits.toULongLong(&ok, 16)) : Part.toLongLong(&ok, 10);
    if (!ok || v < -2147483648LL || v > 4294967295LL)
        return std::nullopt;
    return v;
}

} // namespace

AnnouncedVersion parseAnnouncedVersion(const QString& Text)
{
    AnnouncedVersion r;
    QStringList parts;
    QString rest = Text;
    // Splits at the first three points only: the fourth part keeps any further points and then
    // fails as an integer, while "1.2" yields empty third and fourth parts and so BadNumber.
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = rest.indexOf(u'.');
        parts << (dot < 0 ? rest : rest.left(dot));
        rest = dot < 0 ? QString() : rest.mid(dot + 1);
    }
    parts << rest;
    for (qsizetype i = 0; i < 4; ++i) {
        const auto v = integerPart(parts[i]);
        if (!v) {
            r.status = i == 0 ? AnnouncedVersion::Status::NoMajor : AnnouncedVersion::Status::BadNumber;
            r.error = QStringLiteral("'%1' is not a valid integer value").arg(shownServerText(parts[i]));
            return r;
        }
        // Folding to 16 bits: -1 becomes 65535 and 65537 becomes 1.
        r.numbers[size_t(i)] = quint16(quint64(*v) & 0xFFFF);
    }
    r.status = AnnouncedVersion::Status::Ok;
    return r;
}

bool IsVersionNewer(const VersionNumbers& Candidate, const VersionNumbers& Installed)
{
    return Candidate > Installed;
}

QString versionText(const VersionNumbers& Numbers)
{
    return QStringLiteral("%1.%2.%3.%4").arg(Numbers[0]).arg(Numbers[1]).arg(Numbers[2]).arg(Numbers[3]);
}

} // namespace plat
