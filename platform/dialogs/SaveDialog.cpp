/*
 * Routes every save dialog through one process-wide presenter, which is created on first use from
 * the environment. With neither scripting variable set, it shows the real dialog through the
 * caller's callback. With either set, it appends the request to a log and answers from the script
 * instead. The mutex guards the slot only while the presenter pointer is read or swapped, and
 * present runs outside the lock. parseSaveDialogAnswer turns one scripted line into an answer; it
 * keeps the request's format entry unless the line chooses another.
 */
#include "platform/dialogs/SaveDialog.h"

#include "platform/dialogs/Dialogs.h"

#include <QFile>

#include <mutex>

namespace plat {

namespace {

class RealSaveDialogPresenter final : public SaveDialogPresenter {
public:
    SaveDialogAnswer present(const SaveDialogRequest&, const std::function<SaveDialogAnswer()>& showReal) override
    {
        return showReal();
    }
};

class ScriptedSaveDialogPresenter final : public SaveDialogPresenter {
public:
    ScriptedSaveDialogPresenter(QString log, QString answers) : m_log(std::move(log)), m_answers(std::move(answers)) {}

    SaveDialogAnswer present(const SaveDialogRequest& r, const std::function<SaveDialogAnswer()>&) override
    {
        if (!m_log.isEmpty()) {
            QFile f(m_log);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                f.write(QStringLiteral("%1\t%2\t%3\n").arg(r.caption, r.fileName).arg(r.filterIndex).toUtf8());
        }
        // With no answers set, the empty line parses as a cancel.
        return parseSaveDialogAnswer(m_answers.isEmpty() ? QString() : takeScriptedAnswer(m_answers), r);
    }

private:
    QString m_log;
    QString m_answers;
};

struct Slot {
    std::mutex mutex;
    std::unique_ptr<SaveDialogPresenter> presenter;
};

Slot& slot()
{
    static Slot s;
    return s;
}

std::unique_ptr<SaveDialogPresenter> defaultPresenter()
{
    const QString log = qEnvironmentVariable("PIVORA_DIALOG_LOG");
    const QString answers = qEnvironmentVariable("PIVORA_DIALOG_ANSWERS");
    // Either variable alone is enough to script the dialogs.
    if (!log.isEmpty() || !answers.isEmpty())
        return std::make_unique<ScriptedSaveDialogPresenter>(log, answers);
    return std::make_unique<RealSaveDialogPresenter>();
}

} // namespace

SaveDialogAnswer parseSaveDialogAnswer(const QString& line, const SaveDialogRequest& request)
{
    SaveDialogAnswer a;
    // Every answer starts with the offered entry, so "Cancel", "OK" and a bare name all leave it
    // unchanged.
    a.filterIndex = request.filterIndex;
    const QString text = line.trimmed();
    // An empty line cancels just as "Cancel" does, in any letter case.
    if (text.isEmpty() || text.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0)
        return a;
    a.accepted = true;
    if (text.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0) {
        a.fileName = request.fileName;
        return a;
    }
    a.fileName = text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    bool number = false;
    // Requiring colon > 0 leaves a leading colon, or no colon, as part of the name. With 5
    // filters, "5:/tmp/a.png" gives entry 5 and "/tmp/a.png". With 3 filters, or with "x:/a", the
    // whole text becomes the name.
    const int entry = colon > 0 ? text.left(colon).toInt(&number) : 0;
    if (number && entry >= 1 && entry <= request.filters.size()) {
        a.filterIndex = entry;
        a.fileName = text.mid(colon + 1);
    }
    return a;
}

std::unique_ptr<SaveDialogPresenter> setSaveDialogPresenter(std::unique_ptr<SaveDialogPresenter> presenter)
{
    std::lock_guard lock(slot().mutex);
    // Swapping hands back the previous presenter; installing nullptr makes the next showSaveDialog
    // build the default again.
    std::swap(slot().presenter, presenter);
    return presenter;
}

SaveDialogAnswer showSaveDialog(const SaveDialogRequest& request, const std::function<SaveDialogAnswer()>& showReal)
{
    SaveDialogPresenter* p;
    {
        std::lock_guard lock(slot().mutex);
        if (!slot().presenter)
            slot().presenter = defaultPresenter();
        p = slot().presenter.get();
    }
    return p->present(request, showReal);
}

} // namespace plat
