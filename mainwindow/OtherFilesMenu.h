#pragma once
// The thumbnail bar's "Other..." submenu: which files besides pictures and media the list shows.
//   - mnuPDF, mnuDOC, mnuXLS switch one document type on or off. A type that is on is one of the
//     window's known extensions, so the list's filter lets its files through and
//     the viewer shows them on its document pages; its item shows a check mark instead of the
//     type's icon.
//   - mnuShowAllFiles lists every file. Switching it on asks whether files that are neither
//     pictures nor media should be opened in their own program (OpenAnyFile); the caption says
//     which answer was given.
// Each click saves the preferences once the start has finished and fills the list again. The
// preferences load ticks the same items by name (TMainSettings finds them through the bar).
#include "mainwindow/MainWindowHooks.h"

#include <QObject>
#include <QString>

#include <map>

class QAction;
class QToolBar;
class QToolButton;

class TOtherFilesMenu : public QObject {
    Q_OBJECT
public:
    // Adds the submenu's button to Bar (the thumbnail bar's toolbar).
    TOtherFilesMenu(IOtherFilesMenuHost* Main, QToolBar* Bar);

    // mnuPDF, mnuDOC, mnuXLS, mnuShowAllFiles, or null.
    QAction* Action(const QString& Name) const;
    QToolButton* Button() const { return FButton; }

    // The handlers, as the items run them (each item has been toggled already).
    void DocumentTypeClick(const QString& Item);
    void ShowAllFilesClick();

private:
    void SaveAndFill();
    void SetShowAll(bool On);

    IOtherFilesMenuHost* FMain;
    QToolButton* FButton = nullptr;
    std::map<QString, QAction*> FActions;
};
