/*
 * Escapes invisible or layout-changing characters in outside text and can truncate it. Both public
 * functions share one loop that walks the text one character at a time and asks escapeOf how each
 * character is written.
 */
#include "platform/strings/ServerText.h"

#include <algorithm>
#include <limits>

namespace plat {

namespace {

// How a character is written when it must not stand as it is; "" when it may.
QString escapeOf(QChar c, bool escapeBackslash)
{
    const char16_t u = c.unicode();
    const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    if (u == u'\\')
        return escapeBackslash ? QStringLiteral("\\\\") : QString();
    if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || bidi)
        return u < 0x100 ? QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'))
                         : QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    return QString();
}

QString escaped(QStringView text, qsizetype maxChars, bool escapeBackslash)
{
    QString out;
    out.reserve(std::min(text.size(), maxChars) + 1);
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString escape = escapeOf(text[i], escapeBackslash);
        // The whole escape or surrogate pair must fit, or the text stops and an ellipsis is added
        // past the limit, so the result can hold maxChars + 1 characters. E.g. maxChars 3 on "ab"
        // plus U+0001 gives "ab…".
        if (out.size() + (escape.isEmpty() ? n : escape.size()) > maxChars) {
            out += QChar(0x2026);
            break;
        }
        if (escape.isEmpty())
            out += text.mid(i, n);
        else
            out += escape;
        i += n;
    }
    return out;
}

} // namespace

QString escapedControls(QStringView text, bool escapeBackslash)
{
    // Half the maximum never truncates, and it keeps out.size() plus one step from overflowing.
    return escaped(text, std::numeric_limits<qsizetype>::max() / 2, escapeBackslash);
}

QString shownServerText(QStringView text, qsizetype maxChars)
{
    // A negative limit acts as 0, so any nonempty text then shows only the ellipsis.
    return escaped(text, std::max<qsizetype>(0, maxChars), false);
}

} // namespace plat
