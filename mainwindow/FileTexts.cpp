/*
 * Turns file times and sizes into text, grouping digits with FormatThousands.
 */
#include "mainwindow/FileTexts.h"

#include "core/VuxIvUtils.h"

#include <QLocale>

QString FileTimeText(const QDateTime& Time)
{
    return Time.isValid() ? QLocale().toString(Time, QLocale::ShortFormat) : QString();
}

QString FileBytesText(int64_t Bytes) { return FormatThousands(Bytes); }

// Adding 1023 rounds up: 1024 bytes give 1 KB, and 1025 give 2 KB.
QString FileKilobytesText(int64_t Bytes) { return FormatThousands((Bytes + 1023) / 1024) + QStringLiteral(" KB"); }
