#pragma once
// The window's commands on the thumbnail list: the View menu's column items and file-size format,
// Select All and De-Select All, the central thumbnail cache's "Clear All", and the list's context
// menu (Open, Rename, Copy, and the window's Delete and Select All).
#include "mainwindow/MainWindowHooks.h"

#include <QObject>

class QAction;
class QMenu;
class QPoint;

class TThumbCommands : public QObject {
    Q_OBJECT
public:
    explicit TThumbCommands(IThumbCommandsHost* Main);

    // A column item was clicked (its check mark has toggled already): the preferences box follows,
    // the columns are rebuilt and the preferences saved.
    void ColumnItemClick(const QString& Item);
    // A file-size format item was chosen: Format 0 Explorer, 1 actual bytes, 2 disk usage.
    void SizeFormatClick(int Format);
    // "Clear All" of the Cache menu: the central cache folder's cache files and their list.
    void ClearAllClick();

    // The list's context menu (objectName popThumbs), shown at GlobalPos.
    QMenu* ListMenu() const { return FListMenu; }
    void ShowListMenu(const QPoint& GlobalPos);
    void OpenSelected();
    void RenameFocused();
    // The selected files onto the clipboard, as copied or (Cut) as cut.
    void CopySelected(bool Cut = false);

private:
    IThumbCommandsHost* FMain;
    QMenu* FListMenu = nullptr;
    QAction* FOpen = nullptr;
    QAction* FRename = nullptr;
    QAction* FCopy = nullptr;
    QAction* FCut = nullptr;
};
