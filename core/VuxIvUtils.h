#pragma once
// Stateless routines shared by every part of the program: the debug log, the SHA-1 digest and
// (further down) the small text helpers. WriteLog and Sha1Hex are safe to call from any thread.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// Name of the debug log; callers pass it relative, so it lies in the current folder.
inline const QString kDebugLogFile = QStringLiteral("Pivora-Debug.txt");

// Appends one line to FileName. Level 0 writes an empty line; 1, 2 and 3 write
// "MM/dd/yyyy [hh:mm:ss] <Tag>:info: <Msg>" (warn:, crit:); any other level writes nothing
// but still creates a missing file. Every line goes out in one write() on an O_APPEND descriptor
// under a process-wide mutex, so lines from several threads (and processes) never interleave.
// Errors are swallowed: logging never fails visibly.
void WriteLog(const QString& Tag, int Level, const QString& Msg, const QString& FileName = kDebugLogFile);

// The clock WriteLog stamps its lines with (local time). Tests install a fixed one; an empty
// function restores the real clock.
using LogClock = std::function<QDateTime()>;
void SetLogClock(LogClock clock);

// SHA-1 of the bytes, as 40 upper-case hexadecimal digits, first byte first.
QString Sha1Hex(const QByteArray& S);
// SHA-1 of the text's UTF-8 bytes.
QString Sha1Hex(const QString& S);
inline QString Sha1Hex(const char* S) { return Sha1Hex(QByteArray(S)); }
