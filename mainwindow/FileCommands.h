#pragma once
// The window's file operations on the thumbnail list: Delete (toolbar, File menu and the Delete
// key), Rename (toolbar, File menu, F2) and the View menu's delete mode ("To Recycle Bin" or
// "Permanently").
//
// Renaming in the full view brings the browser back first, with the shown file selected.
//
// Deleting takes the selected files to the trash (or deletes them, by the mode) and takes their rows
// out of the list, last first; the focus goes to the next row, else the previous one. A file that
// could not be deleted keeps its row, and one box names every such file: a file never looks deleted
// when it is not, and a failed move to the trash never becomes a permanent delete.
#include "mainwindow/MainWindowHooks.h"

#include <QObject>
#include <QString>

#include <functional>

class TFileCommands : public QObject {
    Q_OBJECT
public:
    explicit TFileCommands(IThumbCommandsHost* Main);

    void btnDeleteClick();
    void btnRenameClick();
    void mnuRecycleClick();
    void mnuPermanentClick();
    // Deletes the selected files by the delete mode and removes their rows (no question).
    void DeleteSelectedFiles();

    // The move to the trash every delete goes through (tests replace it): true when moved.
    static std::function<bool(const QString& Path, QString* Reason)>& Trash();
    // The full view is shown (the Delete key works there too); LeaveFullView brings the browser
    // back (Home), which Rename does first: a name is never edited in a hidden list.
    std::function<bool()> FullViewActive;
    std::function<void()> LeaveFullView;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IThumbCommandsHost* FMain;
};
