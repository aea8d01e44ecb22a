// A server's text as boxes, labels and the log get it: controls escaped, shortened with "…",
// never splitting a character or an escape.
#include "platform/strings/ServerText.h"

#include <gtest/gtest.h>

namespace {

// QString::fromUtf16 with no length stops at the first NUL, which is why the nul case passes its
// length 6 explicitly.
QString q(const char16_t* s)
{
    return QString::fromUtf16(s);
}

TEST(ServerText, ControlsAreEscapedAndLongTextsShortened)
{
    // 65536 digits is far over the limit; it exercises truncation and shows escapedControls leaves
    // text without controls untouched.
    const QString digits(65536, QLatin1Char('9'));
    const QString nul = QString::fromUtf16(u"1.2\0.3", 6);
    // The surrogate pair occupies positions 199 and 200, so a cut at 200 would split it; the pair
    // is dropped and the ellipsis follows the 199 x's.
    const QString emoji = QString(199, QLatin1Char('x')) + q(u"\U0001F600") + QStringLiteral("yz");
    // The NUL at index 197 becomes the four-character escape \x00, ending at 201, past the limit
    // of 200, so the whole escape is dropped.
    const QString escapeAtEnd = QString(197, QLatin1Char('x')) + QChar(0) + QStringLiteral("yz");
    const struct Case {
        QString in;
        qsizetype max;
        QString out;
    } cases[] = {
        {QStringLiteral("9.0.0.0"), 200, QStringLiteral("9.0.0.0")},
        {nul, 200, QStringLiteral("1.2\\x00.3")},
        {q(u"a\r\nb\tc\u2028d\u202Ee"), 200, QStringLiteral("a\\x0d\\x0ab\\x09c\\u2028d\\u202ee")},
        {QStringLiteral("back\\slash"), 200, QStringLiteral("back\\slash")},
        {digits, 200, QString(200, QLatin1Char('9')) + QChar(0x2026)},
        {emoji, 200, QString(199, QLatin1Char('x')) + QChar(0x2026)},          // the pair is not split
        {escapeAtEnd, 200, QString(197, QLatin1Char('x')) + QChar(0x2026)},    // nor the escape
        {QStringLiteral("abc"), 0, QString(QChar(0x2026))},
        {QString(), 200, QString()},
    };
    for (const Case& c : cases) {
        const QString got = plat::shownServerText(c.in, c.max);
        EXPECT_EQ(got, c.out) << c.in.left(40).toStdString();
        // The ellipsis is the only character allowed beyond max, so no result exceeds max + 1.
        EXPECT_LE(got.size(), c.max + 1);
    }
    // Without a limit, kShownServerTextChars applies.
    EXPECT_EQ(plat::shownServerText(digits).size(), plat::kShownServerTextChars + 1);
    // With true a backslash is doubled as well, whereas shownServerText leaves it single, as the
    // back\slash case shows.
    EXPECT_EQ(plat::escapedControls(QStringLiteral("a\\b\x01"), true), QStringLiteral("a\\\\b\\x01"));
    EXPECT_EQ(plat::escapedControls(digits), digits);
}

} // namespace
