#pragma once
// The program's save dialog for pictures: "Pivora - Save File" with its fixed list of fourteen
// formats, a preview of the file under the cursor, "Advanced" (the picture-parameters dialog for
// the chosen format), the question before a file is replaced, and hidden files shown.
//
// One object lives as long as its window, so the format chosen last stays chosen when the next
// preselection finds no match. A name without extension gets the chosen entry's; a name whose
// extension no writer knows gets a message and the dialog reports no choice. The dialog itself
// goes through plat::showSaveDialog, so tests script it like the message boxes.
#include "platform/imaging/PictureWriter.h"

#include <QList>
#include <QObject>
#include <QString>

class QWidget;

struct SaveImageFormat {
    QString Description;   // "JPEG Bitmap (JPG)"
    QString Pattern;       // "*.jpg"
    plat::SaveFormat Format;
};

class SaveImageDlg : public QObject {
    Q_OBJECT
public:
    explicit SaveImageDlg(QWidget* parent);

    static const QList<SaveImageFormat>& Formats();
    // The first entry (from 1) whose pattern contains "*" + the path's extension as written
    // (case-sensitive, so "PHOTO.JPG" matches none); 0 when none does.
    static int FormatIndexFor(const QString& path);

    int FilterIndex() const { return FFilterIndex; }
    void SetFilterIndex(int index);
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& name) { FFileName = name; }
    // Chooses the entry of FormatIndexFor(path); no match keeps the entry chosen before.
    void Preselect(const QString& path);

    // Offers the JPEG entry alone ("JPEG Bitmap (JPG)", its pattern not shown).
    void SetOnlyJpeg(bool Only) { FOnlyJpeg = Only; if (Only) FFilterIndex = 1; }

    // What "Advanced" edits and a save through this dialog uses.
    plat::SaveOptions& Options() { return FOptions; }

    // Shows the dialog. True when a name was chosen: FileName() is then complete and names a
    // format a writer takes, FilterIndex() the entry chosen.
    bool Execute();

private:
    QWidget* FParent;
    int FFilterIndex = 1;
    bool FOnlyJpeg = false;
    QString FFileName;
    plat::SaveOptions FOptions;
};
