/*
 * Routes every message box through one process-wide presenter kept in a mutex-guarded slot. The
 * presenter is created on first use from the environment: a scripted one when either test variable
 * is set, else one showing QMessageBox. The Qt presenter maps the button flags onto message-box
 * buttons in kButtons order and translates the clicked button back into a ModalResult. The
 * scripted presenter appends each box to a log and takes answers from a file shared with other
 * processes, reading and rewriting it under flock. The helpers below pick captions and default and
 * escape results, and convert result names both ways.
 */
#include "platform/dialogs/Dialogs.h"

#include "platform/fs/FileName.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

struct PresenterSlot {
    // Guards presenter and title; it is held only to read or replace them, never while a box is
    // showing.
    std::mutex mutex;
    std::unique_ptr<DialogPresenter> presenter;
    QString title = QStringLiteral("Pivora");
};

PresenterSlot& slot()
{
    static PresenterSlot s;
    return s;
}

std::unique_ptr<DialogPresenter> defaultPresenter()
{
    const QString log = qEnvironmentVariable("PIVORA_DIALOG_LOG");
    const QString answers = qEnvironmentVariable("PIVORA_DIALOG_ANSWERS");
    if (!log.isEmpty() || !answers.isEmpty())
        return makeScriptedDialogPresenter(log, answers);
    return makeQtDialogPresenter();
}

// Names used both for scripted answers and for printing results; None has no entry.
constexpr struct {
    ModalResult result;
    const char* name;
} kResultNames[] = {
    {ModalResult::Ok, "OK"},       {ModalResult::Cancel, "Cancel"},   {ModalResult::Abort, "Abort"},
    {ModalResult::Retry, "Retry"}, {ModalResult::Ignore, "Ignore"},   {ModalResult::Yes, "Yes"},
    {ModalResult::No, "No"},       {ModalResult::All, "All"},         {ModalResult::NoToAll, "NoToAll"},
    {ModalResult::YesToAll, "YesToAll"},
};

// The buttons in the order a box lays them out (Yes, No, OK, Cancel, Abort, Retry, Ignore, All,
// No to All, Yes to All), with what each returns.
constexpr struct {
    DialogButton button;
    ModalResult result;
    QMessageBox::StandardButton standard;
} kButtons[] = {
    {mbYes, ModalResult::Yes, QMessageBox::Yes},
    {mbNo, ModalResult::No, QMessageBox::No},
    {mbOK, ModalResult::Ok, QMessageBox::Ok},
    {mbCancel, ModalResult::Cancel, QMessageBox::Cancel},
    {mbAbort, ModalResult::Abort, QMessageBox::Abort},
    {mbRetry, ModalResult::Retry, QMessageBox::Retry},
    {mbIgnore, ModalResult::Ignore, QMessageBox::Ignore},
    {mbAll, ModalResult::All, QMessageBox::NoButton},   // Qt has no "All": a button of our own
    {mbNoToAll, ModalResult::NoToAll, QMessageBox::NoToAll},
    {mbYesToAll, ModalResult::YesToAll, QMessageBox::YesToAll},
};

// What Escape and the close box give: Cancel when the box has it, else No when it has it, else OK.
ModalResult escapeResult(DialogButtons buttons)
{
    // Example: mbYesNoCancel escapes to Cancel and mbYesNo to No, while mbAbortRetryIgnore gives
    // Ok, which has no button there, so no escape button is set.
    if (buttons & mbCancel)
        return ModalResult::Cancel;
    if (buttons & mbNo)
        return ModalResult::No;
    return ModalResult::Ok;
}

class QtDialogPresenter final : public DialogPresenter {
public:
    ModalResult present(const DialogRequest& r) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(r.caption);
        box.setText(r.text);
        // Plain text, so callers' text is never read as rich text.
        box.setTextFormat(Qt::PlainText);
        switch (r.type) {
        case DialogType::Warning: box.setIcon(QMessageBox::Warning); break;
        case DialogType::Error: box.setIcon(QMessageBox::Critical); break;
        case DialogType::Information: box.setIcon(QMessageBox::Information); break;
        case DialogType::Confirmation: box.setIcon(QMessageBox::Question); break;
        case DialogType::Custom: box.setIcon(QMessageBox::NoIcon); break;
        }
        if (r.stayOnTop)
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // An invalid colour leaves the platform's background.
        if (r.colour != -1) {
            const QColor c = toQColor(r.colour);
            if (c.isValid()) {
                QPalette pal = box.palette();
                pal.setColor(QPalette::Window, c);
                box.setPalette(pal);
                box.setAutoFillBackground(true);
            }
        }
        // Help has no place in a Qt message box (every button closes it); the context stays in the
        // request for callers that route help themselves.
        const DialogButtons buttons = r.buttons & ~DialogButtons(mbHelp) ? r.buttons & ~DialogButtons(mbHelp) : mbOK;
        std::vector<std::pair<QAbstractButton*, ModalResult>> made;
        const ModalResult def = defaultResult(buttons), esc = escapeResult(buttons);
        QAbstractButton* escButton = nullptr;
        for (const auto& b : kButtons) {
            if (!(buttons & b.button))
                continue;
            // Standard buttons come from Qt; All is added with AcceptRole and a translated label.
            QAbstractButton* button = b.standard != QMessageBox::NoButton
                ? static_cast<QAbstractButton*>(box.addButton(b.standard))
                : box.addButton(QObject::tr("&All"), QMessageBox::AcceptRole);
            made.emplace_back(button, b.result);
            if (b.result == def)
                box.setDefaultButton(qobject_cast<QPushButton*>(button));
            if (b.result == esc)
                escButton = button;
        }
        if (escButton)
            box.setEscapeButton(escButton);
        box.exec();
        const QAbstractButton* clicked = box.clickedButton();
        for (const auto& [button, result] : made)
            if (button == clicked)
                return result;
        // When no known button was clicked, for example the close box without an escape button,
        // the escape result is returned.
        return esc;
    }
};

} // namespace

// Takes the first line of the answers file and writes the rest back, under an exclusive lock, so
// that all programs of one test run (the viewer and the programs it starts) share one script.
QString takeScriptedAnswer(const QString& path)
{
    // O_NOFOLLOW refuses a symbolic link at the path; any open failure yields an empty answer,
    // which the presenter treats as no answer.
    const int fd = ::open(plat::encodeFileName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    QString answer;
    // flock serialises the programs of one run, so two boxes never take the same line.
    if (::flock(fd, LOCK_EX) == 0) {
        QByteArray all;
        char buf[4096];
        ssize_t n;
        // Reading stops at end of file or once about 1 MiB has gathered; the loop may go one
        // buffer past that.
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && all.size() < (1 << 20))
            all.append(buf, n);
        const qsizetype eol = all.indexOf('\n');
        const QByteArray first = eol < 0 ? all : all.left(eol);
        const QByteArray rest = eol < 0 ? QByteArray() : all.mid(eol + 1);
        // Trimming removes a trailing "\r", so files with CRLF line ends work.
        answer = QString::fromUtf8(first).trimmed();
        // An empty file is left alone; otherwise the file is truncated and the remaining lines are
        // written back from offset 0, dropping the first.
        if (!all.isEmpty() && ::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, rest.constData(), size_t(rest.size()), 0);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return answer;
}

namespace {

class ScriptedDialogPresenter final : public DialogPresenter {
public:
    ScriptedDialogPresenter(QString logPath, QString answersPath)
        : m_logPath(std::move(logPath)), m_answersPath(std::move(answersPath))
    {
    }

    ModalResult present(const DialogRequest& r) override
    {
        // Serialises log appends and answer taking within this process.
        std::lock_guard lock(m_mutex);
        if (!m_logPath.isEmpty()) {
            QFile f(m_logPath);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
                QString text = r.text;
                // Both CRLF and LF become the two characters "\n", keeping each box on one log
                // line.
                text.replace(QLatin1String("\r\n"), QLatin1String("\\n")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
                f.write((r.caption + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
            }
        }
        // An unknown line or an empty answers path gives None, which falls back to the request's
        // default button.
        const ModalResult answer = m_answersPath.isEmpty() ? ModalResult::None : modalResultFromName(takeScriptedAnswer(m_answersPath));
        return answer != ModalResult::None ? answer : defaultResult(r.buttons);
    }

private:
    std::mutex m_mutex;
    QString m_logPath;
    QString m_answersPath;
};

} // namespace

std::unique_ptr<DialogPresenter> makeQtDialogPresenter()
{
    return std::make_unique<QtDialogPresenter>();
}

std::unique_ptr<DialogPresenter> makeScriptedDialogPresenter(const QString& logPath, const QString& answersPath)
{
    return std::make_unique<ScriptedDialogPresenter>(logPath, answersPath);
}

std::unique_ptr<DialogPresenter> setDialogPresenter(std::unique_ptr<DialogPresenter> presenter)
{
    std::lock_guard lock(slot().mutex);
    // Returns the previous presenter; installing nullptr makes the next showDialogRequest build
    // the default again.
    std::swap(slot().presenter, presenter);
    return presenter;
}

void setApplicationTitle(const QString& title)
{
    std::lock_guard lock(slot().mutex);
    slot().title = title;
}

QString applicationTitle()
{
    std::lock_guard lock(slot().mutex);
    return slot().title;
}

ModalResult defaultResult(DialogButtons buttons)
{
    if (buttons & mbOK)
        return ModalResult::Ok;
    if (buttons & mbYes)
        return ModalResult::Yes;
    if (buttons & mbRetry)
        return ModalResult::Retry;
    // The fallback follows kButtons order, so mbNo | mbCancel gives No; an empty set gives Ok.
    for (const auto& b : kButtons)
        if (buttons & b.button)
            return b.result;
    return ModalResult::Ok;
}

ModalResult modalResultFromName(const QString& name)
{
    // Case is ignored: "yestoall" gives YesToAll.
    for (const auto& n : kResultNames)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.result;
    return ModalResult::None;
}

QString modalResultName(ModalResult result)
{
    for (const auto& n : kResultNames)
        if (n.result == result)
            return QLatin1String(n.name);
    // None and any value without a name print as "None".
    return QStringLiteral("None");
}

QString defaultCaption(DialogType type)
{
    switch (type) {
    case DialogType::Warning: return QStringLiteral("Warning");
    case DialogType::Error: return QStringLiteral("Error");
    case DialogType::Information: return QStringLiteral("Information");
    case DialogType::Confirmation: return QStringLiteral("Confirm");
    case DialogType::Custom: break;
    }
    return applicationTitle();
}

ModalResult showDialogRequest(DialogRequest request)
{
    // Normalised before the presenter sees it, so both the log and the Qt box get only "\n".
    request.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    DialogPresenter* presenter;
    {
        // The lock covers only fetching, and on first use creating, the presenter; present runs
        // unlocked so a modal box does not block applicationTitle on other threads.
        std::lock_guard lock(slot().mutex);
        if (!slot().presenter)
            slot().presenter = defaultPresenter();
        presenter = slot().presenter.get();
    }
    return presenter->present(request);
}

void showMessage(const QString& text)
{
    // DialogRequest is filled in field order: caption, text, type, buttons.
    showDialogRequest({applicationTitle(), text, DialogType::Custom, mbOK});
}

ModalResult messageDlg(const QString& text, DialogType type, DialogButtons buttons, int helpContext)
{
    return showDialogRequest({defaultCaption(type), text, type, buttons, helpContext});
}

void showErrorBox(const QString& message)
{
    QString text = message;
    // A final dot is added only when the last character sorts above '.': "Failed" becomes
    // "Failed.", while "Done!" and "Failed." stay as they are.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    showDialogRequest({applicationTitle(), text, DialogType::Error, mbOK});
}

void showException(const std::exception& e)
{
    // what() is read as UTF-8.
    showErrorBox(QString::fromUtf8(e.what()));
}

} // namespace plat
