#include "platform/fs/FileName.h"

#include <gtest/gtest.h>

// Names as folders give them: each must come back byte for byte, and valid UTF-8 must read as Qt
// reads it.
TEST(FileName, EveryByteStringRoundTrips)
{
    struct Case {
        QByteArray bytes;
        QString shown;   // displayFileName(decodeFileName(bytes))
    };
    const QString r(QChar::ReplacementCharacter);
    const Case cases[] = {
        {"plain.jpg", "plain.jpg"},
        {"caf\xc3\xa9.jpg", QString::fromUtf8("caf\xc3\xa9.jpg")},
        {"bad\xe9" "byte.jpg", "bad" + r + "byte.jpg"},                 // Latin-1
        {"\xff\xfe", r + r},
        {"trail\xc3", "trail" + r},                                     // cut sequence at the end
        {"\xc0\xaf.jpg", r + r + ".jpg"},                               // overlong '/'
        {"\xed\xb2\x80", r + r + r},                                    // UTF-8 of U+DC80 itself
        {"\xf4\x90\x80\x80", r + r + r + r},                            // above U+10FFFF
        {"\xf0\x90\x82\x80\xe9", QString::fromUtf8("\xf0\x90\x82\x80") + r},   // U+10080 (low half DC80), then a byte
        {"\xe2\x82", r + r},
        {"\xe2\x82\xac", QString::fromUtf8("\xe2\x82\xac")},
    };
    for (const Case& c : cases) {
        const QString text = plat::decodeFileName(c.bytes);
        EXPECT_EQ(plat::encodeFileName(text), c.bytes) << c.bytes.toHex().toStdString();
        EXPECT_EQ(plat::displayFileName(text), c.shown) << c.bytes.toHex().toStdString();
        if (QByteArrayView(c.bytes).isValidUtf8())
            EXPECT_EQ(text, QString::fromUtf8(c.bytes));
    }
    // All 256 single bytes and every pair.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const QByteArray bytes{char(a), char(b)};
            ASSERT_EQ(plat::encodeFileName(plat::decodeFileName(bytes)), bytes) << bytes.toHex().toStdString();
        }
}
