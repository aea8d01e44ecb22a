#pragma once
// Message boxes as the program's windows use them: the plain box (caption = application title, no
// icon, OK), the typed dialog (warning, error, information, confirmation with a set of buttons), and
// the default error box that shows an exception. Every box goes through one presenter, so tests can
// record what would have been shown and script the button pressed.
//
// Whole-program tests steer the boxes through two environment variables. When either is set, no
// window is shown at all:
//   PIVORA_DIALOG_LOG      a file; each box appends one line: caption, a tab, the text with every
//                          line break written as the two characters "\n".
//   PIVORA_DIALOG_ANSWERS  a file with one answer a line, used in order, one per box: OK, Cancel,
//                          Abort, Retry, Ignore, Yes, No, All, NoToAll, YesToAll (case ignored).
//                          Each box removes the line it used from the file, so the programs of one
//                          run (pivora and the update program it starts) share one script.
//                          When the answers are used up, or a line names no answer, a box gets its
//                          default button (OK, else Yes, else Retry, else the first button).
//
// Boxes are shown on the user-interface thread only.
#include "platform/graphics/Colour.h"

#include <QString>

#include <exception>
#include <memory>
#include <utility>

class QWidget;

namespace plat {

// What a box returns: the button chosen, None when none was. The numbers are fixed (Ok 1 ..
// YesToAll 10): scripted answers and logs name them, and they are compared as numbers.
enum class ModalResult : int { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7,
                               All = 8, NoToAll = 9, YesToAll = 10 };

enum class DialogType { Warning, Error, Information, Confirmation, Custom };

enum DialogButton : unsigned {
    mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3, mbAbort = 1u << 4, mbRetry = 1u << 5,
    mbIgnore = 1u << 6, mbAll = 1u << 7, mbNoToAll = 1u << 8, mbYesToAll = 1u << 9, mbHelp = 1u << 10,
};
using DialogButtons = unsigned;
constexpr DialogButtons mbYesNo = mbYes | mbNo;
constexpr DialogButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr DialogButtons mbOKCancel = mbOK | mbCancel;
constexpr DialogButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;

// Everything about one box.
struct DialogRequest {
    QString caption;
    QString text;                 // line breaks are "\n" ("\r\n" from callers is turned into "\n")
    DialogType type = DialogType::Custom;
    DialogButtons buttons = mbOK;
    int helpContext = 0;
    bool stayOnTop = false;
    Colour colour = -1;           // background colour; -1 leaves the platform's
};

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual ModalResult present(const DialogRequest& request) = 0;
};

// Installs the presenter every box goes through and returns the one before it. nullptr goes back to
// the default (the environment-driven one when PIVORA_DIALOG_LOG or PIVORA_DIALOG_ANSWERS is set,
// else real Qt message boxes).
std::unique_ptr<DialogPresenter> setDialogPresenter(std::unique_ptr<DialogPresenter> presenter);

// The caption of plain boxes and error boxes (the application title, "Pivora" once start-up set it).
void setApplicationTitle(const QString& title);
QString applicationTitle();

// The default button of a button set: OK, else Yes, else Retry, else the first.
ModalResult defaultResult(DialogButtons buttons);
// "OK", "Cancel", ..., "YesToAll"; None for an unknown name (case ignored).
ModalResult modalResultFromName(const QString& name);
QString modalResultName(ModalResult result);
// The caption a typed dialog gets by default: "Warning", "Error", "Information", "Confirm", or the
// application title for the custom type.
QString defaultCaption(DialogType type);

// Shows any request through the current presenter.
ModalResult showDialogRequest(DialogRequest request);

// The plain message box: caption the application title, no icon, one OK button.
void showMessage(const QString& text);
// The typed message dialog with the default caption of its type.
ModalResult messageDlg(const QString& text, DialogType type, DialogButtons buttons, int helpContext = 0);
// The default error box: caption the application title, error icon, OK; the
// text gets a final "." unless it is empty or ends in "." or a character before it.
void showErrorBox(const QString& message);
void showException(const std::exception& e);

// Runs a user-interface handler that may throw; an exception is shown in the default error box and
// goes no further (exceptions must not leave a Qt slot). True when the handler ran through.
template <class F>
bool guarded(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
        return true;
    } catch (const std::exception& e) {
        try { showException(e); } catch (...) {}
    } catch (...) {
        try { showErrorBox(QStringLiteral("Unknown exception")); } catch (...) {}
    }
    return false;
}

// Takes the first line of a scripted answers file (PIVORA_DIALOG_ANSWERS) and removes it from the
// file, under a lock shared by all programs of the run; empty when there is none.
QString takeScriptedAnswer(const QString& answersPath);

// The presenter that shows real Qt message boxes.
std::unique_ptr<DialogPresenter> makeQtDialogPresenter();

// The presenter for whole-program tests (see above); logPath or answersPath may be empty.
std::unique_ptr<DialogPresenter> makeScriptedDialogPresenter(const QString& logPath, const QString& answersPath);

} // namespace plat
