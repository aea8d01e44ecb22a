/*
 * Parses a 32-bit integer by hand: leading spaces, an optional sign, a $ or 0x hex prefix, then
 * digits. Any mismatch throws ConvertError quoting the text.
 */
#include "platform/strings/ConvertError.h"

namespace plat {

int32_t strToInt(const QString& text)
{
    // Declared to return int32_t only so that it can stand in return statements; it always throws.
    const auto fail = [&]() -> int32_t {
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    };
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing after the sign and prefix fails, so "", "-" and "0x" are all rejected.
    if (i == text.size())
        return fail();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return fail();
        value = value * base + digit;
        // This check runs after every digit, so the int64 never overflows. INT32_MAX + 1 is let
        // through so that "-2147483648" can be negated to INT32_MIN, while "2147483648" fails
        // below.
        if (value > int64_t(INT32_MAX) + 1)
            return fail();
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return fail();
    return int32_t(value);
}

} // namespace plat
