#pragma once
// Scrambling of the passwords kept in the registry (the mail password and every news account's).
// It keeps them from being read at a glance; it is no secret, since the key string ships with the
// program. The real protection is the registry file's mode 0600.
//
// The stored form: Blowfish keyed with the 20-byte SHA-1 of the key string, 8-bit cipher feedback
// starting from the encryption of eight FF bytes, then padded Base64. Stored values rely on this
// exact form, so it must not change.
#include <QString>

// The key string, a setting: the string value "PasswordKeyString" of "\Software\Pivora", else the
// shipped "Tq7#wZ3m". Changing it makes passwords stored before unreadable.
QString PasswordKeyString();
inline const QString kDefaultPasswordKeyString = QStringLiteral("Tq7#wZ3m");

// The protected form of Data (its UTF-8 bytes); "" stays "". The length is always a multiple of 4.
QString EncryptString(const QString& Data, const QString& Key);
// The text Data protects. A Data whose length is not a multiple of 4, or that is not Base64, is a
// password stored in clear text and comes back unchanged. At most the first 255 bytes are kept,
// cut back to a whole UTF-8 character.
QString DecryptString(const QString& Data, const QString& Key);
