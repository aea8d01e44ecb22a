/*
 * Connects the shell's delete, rename and delete-mode commands to the thumbnail list and deletes
 * the selected files. Deletion tries each selected file, either unlinking it or moving it to the
 * Trash depending on PivoraOptions.DeleteFiles, then removes only the rows whose files went, last
 * first, while the list's change notification is off and FDeleting is set, and selects a
 * neighbouring row found again by its path. Files that could not be deleted keep their rows and
 * are listed in one warning. An application-wide event filter turns a plain Delete key release
 * into a deletion when the focus is in the list or the full view is active.
 */
#include "mainwindow/FileCommands.h"

#include "core/PivoraOptions.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"
#include "platform/shell/Trash.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

TFileCommands::TFileCommands(IThumbCommandsHost* Main)
    : QObject(Main->Window())
    , FMain(Main)
{
    setObjectName(QStringLiteral("FileCommands"));
    TMainShell* shell = FMain->Shell();
    // The toolbar button and its menu item share one handler.
    for (const char* item : {"btnDelete", "mnuDelete"})
        shell->SetHandler(QString::fromLatin1(item), [this] { btnDeleteClick(); });
    for (const char* item : {"btnRename", "mnuRename"})
        shell->SetHandler(QString::fromLatin1(item), [this] { btnRenameClick(); });
    shell->SetHandler(QStringLiteral("mnuToRecycleBin"), [this] { mnuRecycleClick(); });
    shell->SetHandler(QStringLiteral("mnuPermanently"), [this] { mnuPermanentClick(); });
    // The Delete key is seen on its release, wherever the focus is in the window.
    qApp->installEventFilter(this);
}

std::function<bool(const QString&, QString*)>& TFileCommands::Trash()
{
    // A static function object returned by reference: a caller can assign another function, and
    // every move to the Trash goes through whatever it holds, by default plat::moveToTrash.
    static std::function<bool(const QString&, QString*)> trash = [](const QString& path, QString* reason) {
        return plat::moveToTrash(path, reason);
    };
    return trash;
}

void TFileCommands::btnDeleteClick()
{
    const qsizetype selected = FMain->lvThumbs()->SelectedRows().size();
    // One selected file is deleted without asking; more than one asks first; none does nothing.
    if (selected == 1) {
        DeleteSelectedFiles();
    } else if (selected > 1 &&
               ShowDialog(kVersionCaption, QStringLiteral("Are you sure you wish to delete the selected files?"),
                          plat::DialogType::Confirmation, plat::mbYesNo, 0, plat::Colour(-1)) == plat::ModalResult::Yes) {
        DeleteSelectedFiles();
    }
}

void TFileCommands::btnRenameClick()
{
    TThumbList* list = FMain->lvThumbs();
    if (FullViewActive && FullViewActive() && LeaveFullView) {
        // Leaving the full view first, then reselecting the file that was shown (FSelectedPath),
        // makes the rename apply to that file.
        LeaveFullView();
        const int shown = list->Model()->FindThumbNode(list->FSelectedPath);
        if (shown >= 0)
            list->SelectOnly(shown);
    }
    QAbstractItemView* view = list->ActiveView();
    QModelIndex current = view->currentIndex();
    const QList<int> rows = list->SelectedRows();
    // The current row is used only when it is selected: current row 5 with rows 2 and 3 selected
    // edits the name of row 2.
    if (!current.isValid() || !rows.contains(current.row())) {
        if (rows.isEmpty())
            return;
        current = list->Model()->index(rows.first(), 0);
    }
    // The editor always opens on the name column, whichever column was current.
    const QModelIndex name = list->Model()->index(current.row(), TThumbModel::colName);
    // A second F2 on the row being edited finds its editor open: the view makes no second one.
    view->selectionModel()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
    if (list->isVisible()) {
        view->scrollTo(name);
        view->setFocus();
    }
    view->edit(name);
}

void TFileCommands::mnuRecycleClick()
{
    TMainShell* shell = FMain->Shell();
    shell->SetItemChecked(QStringLiteral("mnuToRecycleBin"), true);
    // DeleteFiles 0 means the Trash and anything else means permanent; choosing the mode already
    // set only ticks the item and saves nothing.
    if (PivoraOptions.DeleteFiles == 0)
        return;
    PivoraOptions.DeleteFiles = 0;
    PivoraOptionsChanged();
    FMain->Settings()->setItemImage(QStringLiteral("mnuToRecycleBin"), -1);
    FMain->SaveSettingsWhenLoaded();
}

void TFileCommands::mnuPermanentClick()
{
    TMainShell* shell = FMain->Shell();
    shell->SetItemChecked(QStringLiteral("mnuPermanently"), true);
    if (PivoraOptions.DeleteFiles == 1)
        return;
    PivoraOptions.DeleteFiles = 1;
    PivoraOptionsChanged();
    FMain->Settings()->setItemImage(QStringLiteral("mnuToRecycleBin"), 24);
    FMain->SaveSettingsWhenLoaded();
}

void TFileCommands::DeleteSelectedFiles()
{
    TThumbList* list = FMain->lvThumbs();
    TThumbModel* model = list->Model();
    const QList<int> rows = list->SelectedRows();
    if (rows.isEmpty())
        return;
    QAbstractItemView* view = list->ActiveView();
    // The row the focus leaves from: the current row, or, without one, the last selected row.
    const int focused = view->currentIndex().isValid() ? view->currentIndex().row() : rows.last();
    const bool permanently = PivoraOptions.DeleteFiles != 0;

    // Both stay in this state through the whole loop and the row removal and are restored only
    // once the model is settled.
    list->FDeleting = true;
    list->SetChangeNotify(false);
    QList<int> gone;
    QStringList failed;
    for (const int row : rows) {
        const QString path = model->FullPath(row);
        if (path.isEmpty())
            continue;
        QString reason;
        bool done = false;
        if (permanently) {
            // Permanent deletion unlinks the encoded file name; on failure the system's error text
            // becomes the reason.
            done = ::unlink(plat::encodeFileName(path).constData()) == 0;
            if (!done)
                reason = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            done = Trash()(path, &reason);
        }
        if (done)
            gone << row;
        else
            failed << plat::displayFileName(path) + (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
    }
    // The rows go last first; the focus moves to the next row that stays, else the previous one.
    std::sort(gone.begin(), gone.end());
    int next = -1;
    // Rows 0 to 5, focus on 2, rows 2 and 3 deleted: the search forward finds row 4. Focus on 5
    // with rows 4 and 5 deleted: nothing forward, so the search back from 5 finds row 3.
    for (int r = focused; r < model->rowCount(); ++r)
        if (!gone.contains(r)) {
            next = r;
            break;
        }
    if (next < 0)
        for (int r = std::min(focused, model->rowCount() - 1); r >= 0; --r)
            if (!gone.contains(r)) {
                next = r;
                break;
            }
    // The path is taken before removal because removing rows shifts the numbers of the rows after
    // them.
    const QString nextPath = next >= 0 ? model->FullPath(next) : QString();
    // Highest rows are removed first so the lower row numbers still to be removed stay valid.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it)
        model->RemoveRow(*it);
    list->FDeleting = false;
    list->SetChangeNotify(true);

    if (model->rowCount() > 0) {
        // The kept row is found again by its path; a path no longer found gives row 0.
        const int row = nextPath.isEmpty() ? model->rowCount() - 1 : std::max(0, model->FindThumbNode(nextPath));
        list->SelectOnly(row);
        if (list->isVisible())
            view->setFocus();
    } else if (list->ClearViewer) {
        // An emptied list clears the viewer, when a handler for that is set.
        list->ClearViewer();
    }
    if (!failed.isEmpty())
        plat::messageDlg((permanently ? QStringLiteral("These files could not be deleted:\n")
                                      : QStringLiteral("These files could not be moved to the Trash:\n")) +
                             failed.join(QLatin1Char('\n')),
                         plat::DialogType::Warning, plat::mbOK);
}

bool TFileCommands::eventFilter(QObject* watched, QEvent* event)
{
    // Only a plain Delete release, without modifiers and not auto-repeated, is acted on;
    // everything else passes on.
    if (event->type() != QEvent::KeyRelease || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete ||
        static_cast<QKeyEvent*>(event)->modifiers() != Qt::NoModifier || static_cast<QKeyEvent*>(event)->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    TThumbList* list = FMain->lvThumbs();
    QWidget* focus = QApplication::focusWidget();
    // A focused line edit, such as the rename editor, keeps Delete for its own text.
    const bool listFocused = focus && (focus == list || list->isAncestorOf(focus)) && !qobject_cast<QLineEdit*>(focus);
    const bool fullView = FullViewActive && FullViewActive() && QApplication::activeWindow() == FMain->Window() &&
                          !qobject_cast<QLineEdit*>(focus);
    // Only the delivery to the focus widget itself counts, so the same key release reaching other
    // objects does not delete twice; with nothing selected the key passes on.
    if (watched != focus || (!listFocused && !fullView) || list->SelectedRows().isEmpty())
        return QObject::eventFilter(watched, event);
    plat::guarded([this] { DeleteSelectedFiles(); });
    // The handled release is consumed so no other widget acts on it.
    return true;
}
