/*
 * Tests the dialog layer. showMessage, messageDlg and guarded build DialogRequests and pass them
 * to the current presenter. DialogRecorder installs a recorder that returns scripted results, or
 * the default button once they run out, and puts the previous presenter back when it is destroyed.
 * Further tests cover the presenter chosen from environment variables, which logs each box and
 * reads answers from a shared file, and the Qt presenter running under the offscreen platform.
 */
#include "platform/dialogs/Dialogs.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using namespace plat;
using testsupport::DialogRecorder;

TEST(Dialogs, PlainAndTypedBoxesCarryCaptionTypeAndButtons)
{
    // Ok answers the showMessage call and No the first messageDlg; after that each box gets its
    // default button.
    DialogRecorder boxes({ModalResult::Ok, ModalResult::No});
    showMessage("Only one copy of Pivora can be running.");
    EXPECT_EQ(messageDlg("Unable to load file: a.jpg\r\nDo you wish to continue with the rest of the files?",
                         DialogType::Error, mbYesNo, 7),
              ModalResult::No);   // scripted
    // The script is used up by now, so Yes, the first button of YesNoCancel, is returned.
    EXPECT_EQ(messageDlg("Overwrite?", DialogType::Confirmation, mbYesNoCancel), ModalResult::Yes);   // default
    messageDlg("w", DialogType::Warning, mbOK);
    messageDlg("i", DialogType::Information, mbOK);
    // Retry is the default of AbortRetryIgnore.
    EXPECT_EQ(messageDlg("r", DialogType::Error, mbAbortRetryIgnore), ModalResult::Retry);

    ASSERT_EQ(boxes.count(), 6);
    const DialogRequest& plain = boxes.shown()[0];
    // A plain message gets the program name as its caption, type Custom and a single OK.
    EXPECT_EQ(plain.caption, "Pivora");
    EXPECT_EQ(plain.type, DialogType::Custom);
    EXPECT_EQ(plain.buttons, mbOK);
    const DialogRequest& typed = boxes.shown()[1];
    EXPECT_EQ(typed.caption, "Error");
    // The \r\n pair in the text reaches the presenter as a single \n.
    EXPECT_EQ(typed.text, "Unable to load file: a.jpg\nDo you wish to continue with the rest of the files?");
    EXPECT_EQ(typed.buttons, mbYesNo);
    EXPECT_EQ(typed.helpContext, 7);
    EXPECT_FALSE(typed.stayOnTop);
    QStringList captions;
    for (const auto& r : boxes.shown())
        captions << r.caption;
    EXPECT_EQ(captions, QStringList({"Pivora", "Error", "Confirm", "Warning", "Information", "Error"}));
}

// guarded shows an error box and returns false when its callable throws, and returns true with no
// box otherwise. The message gets a final "." unless it already ends in "." or "!", and a non-std
// exception becomes "Unknown exception.".
TEST(Dialogs, GuardedShowsTheErrorBoxAndStopsTheException)
{
    DialogRecorder boxes;
    bool after = false;
    EXPECT_FALSE(guarded([&] {
        throw std::runtime_error("'8x' is not a valid integer value");
        after = true;
    }));
    // The throw stops the lambda, so the assignment after it never runs.
    EXPECT_FALSE(after);
    EXPECT_FALSE(guarded([] { throw std::runtime_error("Done."); }));
    EXPECT_FALSE(guarded([] { throw std::runtime_error("Stop!"); }));   // "!" sorts before "."
    EXPECT_FALSE(guarded([] { throw 42; }));
    EXPECT_TRUE(guarded([] {}));

    // Four boxes for four throws; the successful call shows none.
    ASSERT_EQ(boxes.count(), 4);
    EXPECT_EQ(boxes.texts(), QStringList({"'8x' is not a valid integer value.", "Done.", "Stop!", "Unknown exception."}));
    for (const auto& r : boxes.shown()) {
        EXPECT_EQ(r.caption, "Pivora");
        EXPECT_EQ(r.type, DialogType::Error);
        EXPECT_EQ(r.buttons, mbOK);
    }
}

// Nested recorders: once the inner one is gone, boxes reach the outer one again.
TEST(Dialogs, RecorderPutsThePreviousPresenterBack)
{
    DialogRecorder outer;
    {
        DialogRecorder inner;
        showMessage("inner");
        EXPECT_EQ(inner.count(), 1);
    }
    showMessage("outer");
    EXPECT_EQ(outer.texts(), QStringList({"outer"}));
}

// PIVORA_DIALOG_LOG and PIVORA_DIALOG_ANSWERS steer the default presenter. Each box is logged as
// caption, tab and text, with a newline written as \n, and answers are read one line per box.
TEST(Dialogs, EnvironmentLogAndAnswersDriveWholeProgramRuns)
{
    testsupport::Sandbox box;
    const QString log = box.path("dialogs.log");
    box.writeFile("answers.txt", "No\nbogus\ncancel\n");
    qputenv("PIVORA_DIALOG_LOG", log.toUtf8());
    qputenv("PIVORA_DIALOG_ANSWERS", box.path("answers.txt").toUtf8());
    // Passing nullptr returns the installed presenter and brings back the default one chosen from
    // the environment.
    auto previous = setDialogPresenter(nullptr);   // the default presenter is chosen from the environment

    EXPECT_EQ(messageDlg("Delete\r\nthe file?", DialogType::Confirmation, mbYesNo), ModalResult::No);
    // "bogus" is no button name, so the default Yes is given.
    EXPECT_EQ(messageDlg("Unknown line", DialogType::Confirmation, mbYesNo), ModalResult::Yes);   // default
    // "cancel" in lower case still gives Cancel.
    EXPECT_EQ(messageDlg("Third", DialogType::Warning, mbOKCancel), ModalResult::Cancel);
    showMessage("Out of answers");

    setDialogPresenter(std::move(previous));
    qunsetenv("PIVORA_DIALOG_LOG");
    qunsetenv("PIVORA_DIALOG_ANSWERS");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One log line per box, the showMessage box included, even though no answer was left for it.
    EXPECT_EQ(f.readAll(), QByteArray("Confirm\tDelete\\nthe file?\nConfirm\tUnknown line\nWarning\tThird\n"
                                      "Pivora\tOut of answers\n"));
}

// Answers are taken out of the shared file as they are used, so two presenters on one file
// alternate through it. After three answers the file is empty and the fourth box gets its default
// Yes.
TEST(Dialogs, ProgramsOfOneRunShareTheAnswerScript)
{
    testsupport::Sandbox box;
    const QString answers = box.writeFile("answers.txt", "Yes\nNo\nRetry\n");
    // Two presenters stand for two programs reading the same file.
    auto first = makeScriptedDialogPresenter("", answers);
    auto second = makeScriptedDialogPresenter("", answers);
    const DialogRequest ask{"Pivora", "?", DialogType::Confirmation, mbYesNo};
    EXPECT_EQ(first->present(ask), ModalResult::Yes);
    EXPECT_EQ(second->present(ask), ModalResult::No);
    EXPECT_EQ(first->present(ask), ModalResult::Retry);
    EXPECT_EQ(second->present(ask), ModalResult::Yes);   // used up: the default button
    QFile f(answers);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Every answer used has been removed from the file.
    EXPECT_EQ(f.readAll(), QByteArray());
}

TEST(Dialogs, ModalResultNamesRoundTrip)
{
    // Values 1 to 10 have names, and lower case is enough to read a name back; an unknown name
    // gives None.
    for (int i = 1; i <= 10; ++i) {
        const auto r = ModalResult(i);
        EXPECT_EQ(modalResultFromName(modalResultName(r).toLower()), r) << i;
    }
    EXPECT_EQ(modalResultFromName("Maybe"), ModalResult::None);
}

// The real Qt presenter, driven through the offscreen platform: a timer presses a button of the
// modal box once it is up.
namespace {

// present blocks in a modal loop, so the action runs from a timer that checks every 10 ms until
// the active modal widget is a QMessageBox. acted shows the box really appeared.
ModalResult presentAndAct(const DialogRequest& request, const std::function<void(QMessageBox*)>& act)
{
    auto presenter = makeQtDialogPresenter();
    bool acted = false;
    // Declared before it is assigned, so the lambda can schedule itself again through the
    // reference.
    std::function<void()> poll;
    poll = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, poll);
            return;
        }
        acted = true;
        act(box);
    };
    QTimer::singleShot(0, poll);
    const ModalResult r = presenter->present(request);
    EXPECT_TRUE(acted);
    return r;
}

} // namespace

// The caption keeps its spaces, stayOnTop sets WindowStaysOnTopHint, and the colour clRed becomes
// the red window background. Yes|No|All gives three buttons, one labelled "&All", and the button
// pressed decides the result.
TEST(QtDialogPresenter, ShowsStayOnTopColouredBoxAndReturnsThePressedButton)
{
    DialogRequest req{"  Pivora Version ", "Delete?", DialogType::Confirmation, mbYes | mbNo | mbAll, 0, true,
                      clRed};
    QString title;
    bool onTop = false;
    QColor background;
    QStringList buttonTexts;
    const ModalResult r = presentAndAct(req, [&](QMessageBox* box) {
        title = box->windowTitle();
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        background = box->palette().color(QPalette::Window);
        for (QAbstractButton* b : box->buttons())
            buttonTexts << b->text();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(r, ModalResult::No);
    EXPECT_EQ(title, "  Pivora Version ");
    EXPECT_TRUE(onTop);
    EXPECT_EQ(background, QColor(255, 0, 0));
    EXPECT_EQ(buttonTexts.size(), 3);
    EXPECT_TRUE(buttonTexts.contains("&All"));

    const ModalResult all = presentAndAct(req, [](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "&All")
                b->click();
    });
    EXPECT_EQ(all, ModalResult::All);

    // Escape gives Cancel when there is one.
    req.buttons = mbYesNoCancel;
    // reject() is what Escape does; with a Cancel button present it maps to Cancel.
    EXPECT_EQ(presentAndAct(req, [](QMessageBox* box) { box->reject(); }), ModalResult::Cancel);
}
