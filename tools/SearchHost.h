#pragma once
// What the file search and its results pane need of the main window: its known extensions and
// current folder, its viewer and status bar, the Search item's check mark.
#include "mainwindow/StatusPanels.h"

#include <QString>
#include <QStringList>

class TThumbnailPool;

class ISearchHost {
public:
    virtual ~ISearchHost() = default;

    // The known extensions (with the dot, upper case), copied for a new search.
    virtual QStringList KnownExtensions() const = 0;
    // The folder the thumbnail list shows ("" when none).
    virtual QString CurrentFolderPath() const = 0;
    // The viewer back on the Display page and visible (the full view may have moved it).
    virtual void RestoreViewer() = 0;
    // The search window closed: the toolbar's Search item loses its check mark.
    virtual void SearchWindowClosed() = 0;

    // The viewer shows a search result: the zoom and rotation gauges at 0 and the picture emptied
    // first, then the file shown.
    virtual void ShowSearchItem(const QString& Path) = 0;
    virtual QString StatusText(TStatusPanel Panel) const = 0;
    virtual void SetStatusText(TStatusPanel Panel, const QString& Text) = 0;
    // "w x h" of the picture shown last.
    virtual QString ImageSizeText() const = 0;
    virtual void EnableImageCommands(bool Enable) = 0;
    // The pool that makes the thumbnail list's thumbnails; the results' Thumbs style asks it too.
    virtual TThumbnailPool* ThumbnailPool() const { return nullptr; }
};
