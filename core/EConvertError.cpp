/*
 * Parses a signed 32-bit integer from text, decimal or hexadecimal, raising EConvertError for
 * anything that does not fit.
 */
#include "core/EConvertError.h"

#include <cctype>

int32_t StrToInt(const QString& S)
{
    QString s = S;
    // Only spaces are skipped; a leading tab makes the text fail.
    while (s.startsWith(QLatin1Char(' ')))
        s.remove(0, 1);
    bool negative = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        negative = s.startsWith(QLatin1Char('-'));
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    // Text left empty after the prefixes, as with "-" or "$", counts as not a number.
    bool digitsOnly = !s.isEmpty();
    for (const QChar c : s)
        digitsOnly = digitsOnly && (base == 16 ? isxdigit(c.unicode()) != 0 && c.unicode() < 128 : c.isDigit() && c.unicode() < 128);
    bool ok = false;
    const qulonglong magnitude = digitsOnly ? s.toULongLong(&ok, base) : 0;
    // Hexadecimal may use all 32 bits: "$FFFFFFFF" passes and returns -1, while "-$80000000" gives
    // the smallest value.
    const qulonglong limit = negative ? 0x80000000ULL : (base == 16 ? 0xFFFFFFFFULL : 0x7FFFFFFFULL);
    if (!ok || magnitude > limit)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return negative ? int32_t(-int64_t(magnitude)) : int32_t(uint32_t(magnitude));
}
