/*
 * Tests the reversible encoding used for stored passwords. It checks fixed outputs under the
 * default key and round trips for every length from 0 to 255, each with whole base64 output and no
 * randomness. It also checks that longer input is cut to 255 UTF-8 bytes without splitting a
 * character, that values not in encoded form are returned unchanged, and that the key is read from
 * a registry setting.
 */
#include "core/StoredPasswords.h"
#include "platform/registry/Registry.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QRandomGenerator>

namespace {
const QString kKey = kDefaultPasswordKeyString;
}

TEST(StoredPasswords, KnownAnswersBitForBit)
{
    // Fixed pairs pin the exact output, so any change to the algorithm or key handling breaks
    // them; empty maps to empty both ways.
    const std::pair<const char*, const char*> cases[] = {
        {"secret", "uxlNTg6x"}, {"a", "qQ=="}, {"password123", "uEHDU7jw9LOzokC="}, {"", ""}};
    for (const auto& [plain, stored] : cases) {
        EXPECT_EQ(EncryptString(plain, kKey), stored) << plain;
        EXPECT_EQ(DecryptString(stored, kKey), plain) << stored;
    }
    // Another key gives other output for the same text, so the key really enters the encoding.
    EXPECT_NE(EncryptString("secret", "Other#Ky"), "uxlNTg6x");
}

TEST(StoredPasswords, EveryLengthUpTo255RoundTripsInWholeBase64)
{
    // The fixed seed makes every run use the same inputs; characters 0x20..0x7E are one UTF-8 byte
    // each, so len characters are len bytes.
    QRandomGenerator rng(42);
    for (int len = 0; len <= 255; ++len) {
        QString plain;
        for (int i = 0; i < len; ++i)
            plain += QChar(char16_t(0x20 + rng.bounded(0x5f)));
        const QString stored = EncryptString(plain, kKey);
        ASSERT_EQ(stored.size() % 4, 0) << len;
        ASSERT_EQ(DecryptString(stored, kKey), plain) << len;
        ASSERT_EQ(EncryptString(plain, kKey), stored);    // no random element: saving twice writes the same
    }
}

TEST(StoredPasswords, LongPasswordsAreCutTo255BytesOnACharacterBoundary)
{
    const QString ascii(300, 'x');
    EXPECT_EQ(DecryptString(EncryptString(ascii, kKey), kKey), QString(255, 'x'));

    // 254 ASCII bytes, then two-byte characters: byte 255 would split the first one.
    const QString mixed = QString(254, 'a') + QString(23, QChar(0x00FC));
    // 254 ASCII bytes leave room for one byte, but the first ü needs bytes 255 and 256, so it is
    // dropped whole.
    const QString back = DecryptString(EncryptString(mixed, kKey), kKey);
    EXPECT_EQ(back, QString(254, 'a'));
    EXPECT_FALSE(back.contains(QChar::ReplacementCharacter));
    // The first euro sign would take bytes 254 to 256, one past the limit, so only the 253 ASCII
    // characters survive.
    const QString threeByte = QString(253, 'a') + QString(20, QChar(0x20AC));   // ends exactly at 256
    EXPECT_EQ(DecryptString(EncryptString(threeByte, kKey), kKey), QString(253, 'a'));
}

TEST(StoredPasswords, ClearTextAndDamagedValuesComeBackUnchanged)
{
    // Each value has a length not a multiple of four, a character outside base64, misplaced
    // padding or a non-ASCII byte, so it comes back as given and a password stored in clear still
    // reads.
    for (const char* clear : {"abcde", "pw", "1234567", "ab!d", "a===", "=abc", "ab\xc3\xbc" "d"})
        EXPECT_EQ(DecryptString(QString::fromUtf8(clear), kKey), QString::fromUtf8(clear)) << clear;
}

TEST(StoredPasswords, KeyStringIsASettingWithTheShippedDefault)
{
    testsupport::Sandbox box;
    EXPECT_EQ(PasswordKeyString(), "Tq7#wZ3m");
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora", true));
    // The next call sees the new value, so the key is read from the setting on each call rather
    // than kept from the first.
    reg.writeString("PasswordKeyString", "n3wK3y!!");
    EXPECT_EQ(PasswordKeyString(), "n3wK3y!!");
}
