#pragma once
// File names as text without losing a byte. Linux names are bytes; most are UTF-8, but old archives,
// cameras and other systems leave names in Latin-1 and other encodings. Qt's own mapping turns such
// bytes into U+FFFD, after which the name opens nothing. Here every byte that is not part of valid
// UTF-8 becomes U+DC80 + (byte - 0x80) in the text (a lone low surrogate, which valid UTF-8 never
// yields), and the encoder turns those back into the very bytes:
//
//   decodeFileName(bytes)     UTF-8 with the bytes that are not UTF-8 escaped as above; for valid
//                             UTF-8 the same text as QString::fromUtf8.
//   encodeFileName(text)      the inverse: encodeFileName(decodeFileName(b)) == b for every b. Text
//                             without escapes gives its UTF-8.
//   displayFileName(text)     the text to show a person: each escaped byte as U+FFFD.
//
// Every path that reaches the file system goes through encodeFileName (never QFile::encodeName, nor
// QFile or QFileInfo on a path that may hold escapes).
#include <QByteArray>
#include <QString>

namespace plat {

QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& text);
QString displayFileName(const QString& text);

} // namespace plat
