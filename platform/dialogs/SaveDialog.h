#pragma once
// The save-file dialog as windows use it, behind one presenter like the message boxes, so tests can
// record what would have been asked and script the answer.
//
// Whole-program tests steer it through the message boxes' two environment variables (see
// Dialogs.h): each save dialog appends one line to PIVORA_DIALOG_LOG (caption, a tab, the file
// name offered, a tab, the format entry offered, from 1) and takes the next line of
// PIVORA_DIALOG_ANSWERS: "Cancel", "OK" (the name offered), or a file name (the name chosen,
// optionally after "<entry>:" to choose a format entry too, as "5:/tmp/a.png"). Without an
// answer the dialog is cancelled.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace plat {

struct SaveDialogRequest {
    QString caption;
    QStringList filters;     // in order, each "Description (*.ext)"
    int filterIndex = 1;     // the entry offered, from 1
    QString fileName;        // the name offered
};

struct SaveDialogAnswer {
    bool accepted = false;
    QString fileName;
    int filterIndex = 1;
};

class SaveDialogPresenter {
public:
    virtual ~SaveDialogPresenter() = default;
    // `showReal` shows the real dialog (the default presenter calls it).
    virtual SaveDialogAnswer present(const SaveDialogRequest& request,
                                     const std::function<SaveDialogAnswer()>& showReal) = 0;
};

// Installs the presenter and returns the one before it; nullptr goes back to the default (the
// scripted one when PIVORA_DIALOG_LOG or PIVORA_DIALOG_ANSWERS is set, else the real dialog).
std::unique_ptr<SaveDialogPresenter> setSaveDialogPresenter(std::unique_ptr<SaveDialogPresenter> presenter);

// Asks through the current presenter. UI thread only.
SaveDialogAnswer showSaveDialog(const SaveDialogRequest& request, const std::function<SaveDialogAnswer()>& showReal);

// Reads a scripted answer line: "Cancel", "OK", "<path>" or "<entry>:<path>".
SaveDialogAnswer parseSaveDialogAnswer(const QString& line, const SaveDialogRequest& request);

} // namespace plat
