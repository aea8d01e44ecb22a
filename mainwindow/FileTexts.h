#pragma once
// How the program writes a file's times and sizes: the thumbnail list's columns and the picture
// properties show them alike.
#include <QDateTime>
#include <QString>

#include <cstdint>

// The short date and time of the user's locale; empty for an invalid time (a birth time the file
// system does not keep).
QString FileTimeText(const QDateTime& Time);
// "1,234,567"
QString FileBytesText(int64_t Bytes);
// "1,206 KB": kilobytes rounded up.
QString FileKilobytesText(int64_t Bytes);
