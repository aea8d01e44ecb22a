#pragma once
// Records every message box shown while it lives and answers them from a script, instead of showing
// windows. Install one in a test before the code under test may show a box:
//
//     testsupport::DialogRecorder boxes({plat::ModalResult::No});
//     ...run the code...
//     ASSERT_EQ(boxes.count(), 1);
//     EXPECT_EQ(boxes.last().text, "Delete the file?");
//
// Boxes beyond the script get their default button (OK, else Yes, ...). The presenter that was in
// place before is put back when the recorder goes.
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/SaveDialog.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <ostream>
#include <vector>

namespace plat {
inline void PrintTo(ModalResult r, std::ostream* os) { *os << modalResultName(r).toStdString(); }
} // namespace plat

namespace testsupport {

class DialogRecorder {
public:
    explicit DialogRecorder(std::vector<plat::ModalResult> answers = {});
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    // Adds answers to the end of the script.
    void answer(plat::ModalResult result);

    int count() const { return int(m_shown->size()); }
    const std::vector<plat::DialogRequest>& shown() const { return *m_shown; }
    const plat::DialogRequest& last() const { return m_shown->back(); }
    // The texts of all boxes shown, in order.
    QStringList texts() const;
    void clear() { m_shown->clear(); }

private:
    std::shared_ptr<std::vector<plat::DialogRequest>> m_shown;
    std::shared_ptr<std::deque<plat::ModalResult>> m_answers;
    std::unique_ptr<plat::DialogPresenter> m_previous;
};

// The same for save dialogs: each answer is a scripted line ("Cancel", "OK", a file name or
// "<entry>:<file name>"); a dialog beyond the script is cancelled.
class SaveDialogRecorder {
public:
    explicit SaveDialogRecorder(QStringList answers = {});
    ~SaveDialogRecorder();
    SaveDialogRecorder(const SaveDialogRecorder&) = delete;
    SaveDialogRecorder& operator=(const SaveDialogRecorder&) = delete;

    void answer(const QString& line);
    int count() const { return int(m_shown->size()); }
    const std::vector<plat::SaveDialogRequest>& shown() const { return *m_shown; }
    const plat::SaveDialogRequest& last() const { return m_shown->back(); }

private:
    std::shared_ptr<std::vector<plat::SaveDialogRequest>> m_shown;
    std::shared_ptr<std::deque<QString>> m_answers;
    std::unique_ptr<plat::SaveDialogPresenter> m_previous;
};

} // namespace testsupport
