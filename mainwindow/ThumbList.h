#pragma once
// The main window's list of the current folder's files (`lvThumbs`): one model shown as large icons,
// a list, a detail table or thumbnails, sharing one selection. It writes the status panels on every
// selection change, steps through the files by key and wheel, follows changes of the folder, and
// hands the chosen file to the viewer through the hooks below (the viewer, the slide show and the full
// view belong to other parts of the window and plug in there).
//
// Names are edited in place, from F2 and Rename only (a click selects, a double click is the full
// view's); files drag out to other programs as a uri-list; a click on a column header of the detail table sorts every style by that
// column. The context menu is the window's (ContextMenuRequested).
#include "mainwindow/ThumbDelegate.h"
#include "mainwindow/ThumbModel.h"

#include <QFileSystemWatcher>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QListView;
class QStackedWidget;
class QTreeView;
class QItemSelection;
class QKeyEvent;
class TImageListEx;
class TTBXStatusBarVUX;

// Which detail columns the preferences show (Name and Properties are always shown).
struct TThumbColumns {
    bool Size = false, FileType = false, ModifyDate = false, AccessDate = false, CreateDate = false,
         Attributes = false, Path = false, DosName = false;
};

class TThumbList : public QWidget {
    Q_OBJECT
public:
    // The view styles by their stored number (the small-icon style 1 is not offered).
    enum TViewStyle { vsIcon = 0, vsList = 2, vsReport = 3, vsThumbnails = 4 };

    TThumbList(TTBXStatusBarVUX* StatusBar, QFont& Canvas, TImageListEx* Icons, QWidget* parent = nullptr);

    TThumbModel* Model() const { return FModel; }
    QListView* IconView() const { return FIconView; }
    QTreeView* DetailView() const { return FDetailView; }
    // The view of the current style (the one that has or takes the focus).
    QAbstractItemView* ActiveView() const;

    // Roots the list at Folder (the folder tree's selection) and watches it.
    void SetFolder(const QString& Folder);
    void SetViewStyle(int FileListType);
    int ViewStyle() const { return FViewStyle; }
    void SetThumbnailSize(int Width, int Height);
    QSize ThumbnailSize() const { return FThumbSize; }
    void BuildThumbColumns(const TThumbColumns& Columns);
    // How the items are drawn (details, small icon, border, hot tracking, grid lines; the size is
    // SetThumbnailSize's).
    void SetLook(const TThumbLook& Look);
    TThumbLook Look() const;
    // The delegate that draws the items of the current style.
    TThumbDelegate* ActiveDelegate() const;
    // How the list's hints appear: 0 at once, 1 fading in, 2 sliding in.
    static void SetHintAnimation(int Animation);

    // Rows of the current view in view now (first and last, -1 when none): what to make thumbnails
    // for first. VisibleRowsChanged follows scrolling, resizing and filling (shortly after).
    std::pair<int, int> VisibleRows() const;

    // Selection and stepping.
    QList<int> SelectedRows() const;   // in list order
    void SelectAll();
    void DeSelectAll();
    // Makes Row the focused and only selected item and brings it into view (centred when asked).
    void SelectOnly(int Row, bool Centre = false);
    // One step from the focused item; Wrap goes from the last to the first (forward only).
    void StepNext(bool Wrap, bool Centre = false);
    void StepPrevious(bool Centre = false);

    // The window's key and wheel handlers (the window sees keys first): true when the event is
    // swallowed / the wheel counts as handled.
    bool FormKeyDown(QKeyEvent* Event);
    bool FormMouseWheel(bool Down);
    // The window whose keys and wheel go through the handlers above before its controls get them:
    // its own widgets and its docked or floating bars, not its dialogs or other top-level windows.
    // Until one is set only the list's own views' keys and wheel are seen. Leaving the list for
    // another control of that window runs lvThumbsExit.
    void SetKeyWindow(QWidget* Window);
    // True when W is a control of the key window (see above).
    bool InKeyWindow(const QWidget* W) const;
    // The focus went from the list to Now, a control of the window: the file and picture commands
    // go off, unless Now is the scale box or the filter box, or the list is hidden (full view).
    void lvThumbsExit(QWidget* Now);

    // Change notification on or off (others switch it off while they write many files).
    void SetChangeNotify(bool On);

    // State shared with the viewer and the delete command.
    QString FSelectedPath;
    int FDisplayedIndex = -1;
    bool FDeleting = false;
    // Rows are being added: the selection only moves with its file.
    bool FInserting = false;
    bool FClampToWorkArea = false;

    // Hooks of the rest of the window; each may be left empty.
    std::function<void(const QString& Path)> DisplayFile;
    std::function<void()> ClearViewer;        // empties the viewer, zoom and rotation back to 0
    std::function<QString()> ImageSizeText;   // the viewer's "w x h" of the shown picture
    std::function<bool()> SlideShowRunning;
    std::function<bool()> FullView;           // the list is hidden behind the full view
    std::function<bool()> ScaleBoxHasFocus;
    std::function<void()> StopCapture;        // Esc
    std::function<void(bool HasItem)> EnableImageCommands;

    // Writes the file panels (position, picture size, file size, path and icon) for Row, or their
    // empty texts for -1: they always describe the file the list has selected.
    void WriteFilePanels(int Row);

signals:
    void VisibleRowsChanged(int First, int Last);
    // The folder SetFolder rooted the list at: its first item has been listed (rows come in list
    // order, so it stays the first), and the folder has been listed whole (Count items).
    void FirstItemListed();
    void FolderListed(int Count);
    // The user asked for the context menu at GlobalPos (over an item, which is then selected, or
    // over the empty list).
    void ContextMenuRequested(const QPoint& GlobalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lvThumbsChange(const QModelIndex& Changed);
    void lvThumbsUpdating();
    void FileRenamed(const QString& OldPath, const QString& NewPath);
    void RenameFailed(const QString& Name, const QString& NewName, const QString& Reason);
    void FolderChanged();
    void EmitVisibleRows();
    void EmitVisibleRowsNow();
    bool ListHasFocus() const;
    int FocusedRow() const;

    TThumbModel* FModel = nullptr;
    QStackedWidget* FStack = nullptr;
    QListView* FIconView = nullptr;
    QTreeView* FDetailView = nullptr;
    TThumbDelegate* FIconDelegate = nullptr;
    TThumbDelegate* FDetailDelegate = nullptr;
    TTBXStatusBarVUX* FStatusBar = nullptr;
    QFont& FCanvas;
    TImageListEx* FIcons = nullptr;
    int FViewStyle = vsThumbnails;
    QSize FThumbSize{85, 85};
    QFileSystemWatcher FWatcher;
    QTimer FWatchDelay;
    QTimer FVisibleDelay;
    bool FRefreshPending = false;
    bool FNotify = true;
    bool FListingFolder = false;   // SetFolder's fill has not finished yet
    bool FFirstItemSeen = false;   // ... and has delivered its first row
    QPointer<QWidget> FKeyWindow;
    QObject* FKeyPreview = nullptr;
};
