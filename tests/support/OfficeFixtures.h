#pragma once
// Word and Excel documents for tests, written by the real LibreOffice from text: a letter
// ("letter.doc", Word 97) and a small sheet ("sheet.xls"), in Folder, with a profile of their own in
// the sandbox. Empty paths when LibreOffice is missing or could not write them.
#include "tests/support/Sandbox.h"

#include <QByteArray>
#include <QColor>
#include <QString>

namespace testsupport {

struct OfficeDocuments {
    QString doc;
    QString xls;
    bool ok() const { return !doc.isEmpty() && !xls.isEmpty(); }
};

OfficeDocuments makeOfficeDocuments(const Sandbox& sandbox, const QString& Folder);

// A one-page PDF (A6 at 72 dpi) filled with one colour, written by Qt's PDF writer.
void makePdf(const QString& path, QColor colour);
// A stand-in Word or Excel file for a stand-in soffice: the eight bytes that open an OLE2 compound
// document (what the converter checks for), then Body.
QByteArray oleDocument(const QByteArray& Body);

} // namespace testsupport
