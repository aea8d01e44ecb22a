/*
 * Swaps the process-wide message box and save dialog presenters for recording ones while a
 * recorder lives. Each recorder creates its shown list and answer queue as shared_ptr and gives
 * copies to its presenter. Once installed, plat owns that presenter, yet the recorder still sees
 * every request it appends, and answer() feeds the same queue. The constructor installs the
 * recording presenter and keeps the previous one, and the destructor puts that one back. Nested
 * recorders therefore restore correctly only when they end in reverse order of creation.
 */
#include "tests/support/DialogRecorder.h"

namespace testsupport {

namespace {

class RecordingPresenter final : public plat::DialogPresenter {
public:
    RecordingPresenter(std::shared_ptr<std::vector<plat::DialogRequest>> shown,
                       std::shared_ptr<std::deque<plat::ModalResult>> answers)
        : m_shown(std::move(shown)), m_answers(std::move(answers))
    {
    }

    // The request is recorded before it is answered, so scripted and default answers both count.
    // Scripted answers are used front first.
    plat::ModalResult present(const plat::DialogRequest& request) override
    {
        m_shown->push_back(request);
        if (m_answers->empty())
            return plat::defaultResult(request.buttons);
        const plat::ModalResult r = m_answers->front();
        m_answers->pop_front();
        return r;
    }

private:
    std::shared_ptr<std::vector<plat::DialogRequest>> m_shown;
    std::shared_ptr<std::deque<plat::ModalResult>> m_answers;
};

class RecordingSavePresenter final : public plat::SaveDialogPresenter {
public:
    RecordingSavePresenter(std::shared_ptr<std::vector<plat::SaveDialogRequest>> shown,
                           std::shared_ptr<std::deque<QString>> answers)
        : m_shown(std::move(shown)), m_answers(std::move(answers))
    {
    }

    // The second argument, the real dialog, is never called. Once the script runs out, an empty
    // line goes to parseSaveDialogAnswer.
    plat::SaveDialogAnswer present(const plat::SaveDialogRequest& request,
                                   const std::function<plat::SaveDialogAnswer()>&) override
    {
        m_shown->push_back(request);
        QString line;
        if (!m_answers->empty()) {
            line = m_answers->front();
            m_answers->pop_front();
        }
        return plat::parseSaveDialogAnswer(line, request);
    }

private:
    std::shared_ptr<std::vector<plat::SaveDialogRequest>> m_shown;
    std::shared_ptr<std::deque<QString>> m_answers;
};

} // namespace

SaveDialogRecorder::SaveDialogRecorder(QStringList answers)
    : m_shown(std::make_shared<std::vector<plat::SaveDialogRequest>>()),
      m_answers(std::make_shared<std::deque<QString>>(answers.begin(), answers.end()))
{
    m_previous = plat::setSaveDialogPresenter(std::make_unique<RecordingSavePresenter>(m_shown, m_answers));
}

SaveDialogRecorder::~SaveDialogRecorder()
{
    // Putting the old presenter back drops the recording one that plat held. The shared lists live
    // on through this recorder's own pointers.
    plat::setSaveDialogPresenter(std::move(m_previous));
}

void SaveDialogRecorder::answer(const QString& line)
{
    m_answers->push_back(line);
}

DialogRecorder::DialogRecorder(std::vector<plat::ModalResult> answers)
    : m_shown(std::make_shared<std::vector<plat::DialogRequest>>()),
      m_answers(std::make_shared<std::deque<plat::ModalResult>>(answers.begin(), answers.end()))
{
    m_previous = plat::setDialogPresenter(std::make_unique<RecordingPresenter>(m_shown, m_answers));
}

DialogRecorder::~DialogRecorder()
{
    plat::setDialogPresenter(std::move(m_previous));
}

void DialogRecorder::answer(plat::ModalResult result)
{
    m_answers->push_back(result);
}

QStringList DialogRecorder::texts() const
{
    QStringList out;
    for (const auto& r : *m_shown)
        out << r.text;
    return out;
}

} // namespace testsupport
