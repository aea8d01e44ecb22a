/*
 * Converts a short text letter and a CSV sheet into Word 97 and Excel files by running
 * LibreOffice's soffice headless, once per file, and returns both paths; any failure along the way
 * yields an empty OfficeDocuments, whose ok() is false. makePdf and oleDocument build other
 * document fixtures without LibreOffice.
 */
#include "tests/support/OfficeFixtures.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace testsupport {

OfficeDocuments makeOfficeDocuments(const Sandbox& sandbox, const QString& Folder)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        return {};
    QDir().mkpath(Folder);
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    };
    // Both sources are rewritten on every call, and a short write counts as failure.
    if (!write(Folder + "/letter.txt", "Dear reader,\nthis letter was written for a test.\n")
        || !write(Folder + "/sheet.csv", "name,amount\napples,12\npears,30\ntotal,=B2+B3\n"))
        return {};
    // Every conversion runs with a profile directory inside the sandbox.
    const QString profile = "-env:UserInstallation=file://" + sandbox.path("fixture-profile");
    for (const auto& [filter, file] : {std::pair{"doc:MS Word 97", "letter.txt"}, {"xls", "sheet.csv"}}) {
        QProcess p;
        p.start(soffice, {profile, "--headless", "--convert-to", filter, "--outdir", Folder, Folder + "/" + file});
        // The exit code is not read; whether the expected output files exist decides below.
        if (!p.waitForFinished(120000))
            return {};
    }
    OfficeDocuments d{Folder + "/letter.doc", Folder + "/sheet.xls"};
    if (!QFile::exists(d.doc) || !QFile::exists(d.xls))
        return {};
    return d;
}

void makePdf(const QString& path, QColor colour)
{
    QPdfWriter writer(path);
    // At 72 dpi one device unit is one point, so width() and height() span the whole A6 page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter p(&writer);
    p.fillRect(QRect(0, 0, writer.width(), writer.height()), colour);
}

QByteArray oleDocument(const QByteArray& Body)
{
    // The length is passed explicitly so that exactly the eight bytes are taken from the literal.
    return QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + Body;
}

} // namespace testsupport
