#pragma once
// The main window's shell: the menu bar, the toolbars and their docks, the viewer area's page
// control, the popups, and the behaviour behind the shell's own items (toolbar, icon-size, caption and
// style toggles, help, tips, web pages). Everything is built from the command tables of
// ShellCommands, one QAction per item with the item's name as objectName.
//
// Other modules of the window plug in here:
//   - SetHandler(name, fn) binds an item to its action. An item without an action is disabled (it
//     never does nothing silently); SetItemEnabled records what its owner asks for, and the item is
//     enabled when that holds and it has an action. Labels (toolbar captions) need no action.
//   - the folder pane goes into SetFolderPane (left of the viewer area, in splitter splMain); the
//     viewer goes into SetViewer (the centre of the Display page, between tbarZoom above and tbarScale
//     below); each page's content goes into PageBody(page); the thumbnail bar docks at the edges
//     of the page control, in ThumbDocks().
//   - Hooks tell the shell what it cannot see itself (the thumbnail cache size, the viewer's picture).
#include "mainwindow/MainWindowHooks.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QMenuBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QWidget;
class TGradientDock;
struct TShellCommand;
class TTipsDialog;

struct TShellHooks {
    std::function<qint64()> ThumbCacheSize;          // bytes; the idle text is written while set
    std::function<QString()> CacheSizePanelText;     // what the idle text's panel shows now
    std::function<bool()> ScaleToWindow;             // PivoraOptions.Scale when unset
    std::function<bool()> ViewerHasPicture;          // Dst holds a picture
    std::function<QString()> FocusedThumbPath;       // path of the focused thumbnail's shell item, or ""
    std::function<bool()> MediaPlayerVisible;
    std::function<void(const QString&)> FocusedPathChosen;   // the path becomes FSelectedPath
    std::function<void()> RestoreDisplay;            // viewer back on tabDisplay, thumbnails shown and focused
    std::function<void()> LoadAnimatedInfo;          // fills mvAnimatedInfo when it holds no frames
    std::function<int()> ThumbCount;                 // items of lvThumbs; none when unset
    std::function<int()> MultiPageCount;             // pages of TifMView; its model's rows when unset
    std::function<void()> ThemeChanged;              // after ApplyWindowsXPTheme / ApplyOfficeXPTheme
};

class TMainShell : public QObject {
    Q_OBJECT
public:
    explicit TMainShell(IMainShellHost* main);
    ~TMainShell() override;

    QAction* Action(const QString& name) const;
    QMenu* Menu(const QString& name) const;
    QToolBar* Toolbar(const QString& name) const;
    QWidget* Control(const QString& name) const;        // Zoombar, RotateBar, ScaleCombo, cbFilter, ...
    QMenuBar* MenuBar() const;
    QTabWidget* Pages() const { return FPages; }           // pcMain
    QWidget* Page(const QString& name) const;
    QWidget* PageBody(const QString& name) const;          // where a page's owner puts its content
    TGradientDock* Dock(const QString& name) const;        // TBDock3, DockBinDownload, TBDock5
    QMainWindow* DisplayArea() const { return FDisplayArea; }
    // The page control with the thumbnail bar's four docks around it.
    QMainWindow* ThumbDocks() const { return FThumbDocks; }

    void SetViewer(QWidget* viewer);
    void SetFolderPane(QWidget* pane);
    // The pane's column shown or closed (no column is left then).
    void ShowFolderPane(bool Shown);
    // Control takes the place (and the name) of the toolbar control Name; the stand-in goes.
    void ReplaceControl(const QString& name, QWidget* Control);
    void SetHandler(const QString& item, std::function<void()> handler);
    bool HasHandler(const QString& item) const;
    TShellHooks Hooks;

    // Opening other windows with the shell's own steps before them.
    void SetSearchWindow(std::function<void()> showModal);
    void SetBatchConvert(std::function<int()> selectedCount, std::function<void(int count)> showModal);
    void SetWebGrabber(std::function<void()> show);
    // The preferences dialog on a page ("tabfile", "tabEmail", "tabImage", "tabNews", "tabThumbs",
    // "tabZip", "tabWeb", "tabAssociations" after rebuilding its list; "" = the page it had).
    void SetOptionsDialog(std::function<void(const QString& page)> showModal);

    // Item state by objectName (what the preferences load and save use).
    bool ItemChecked(const QString& item) const;
    void SetItemChecked(const QString& item, bool checked);
    void SetItemEnabled(const QString& item, bool enabled);
    // Enabled as asked and bound to an action (a hidden item reports this too, though Qt disables it).
    bool ItemEnabled(const QString& item) const;
    bool ItemVisible(const QString& item) const;
    void SetItemVisible(const QString& item, bool visible);
    void SetItemCaption(const QString& item, const QString& caption);
    void SetItemHint(const QString& item, const QString& hint);
    void SetToolbarVisible(const QString& toolbar, bool visible);
    // Another module brings the real bar behind a toolbar's name (the folder browser its favourites):
    // the shell's own stays hidden (Toolbar(name) still gives it), and the name's View item and
    // SetToolbarVisible drive Bar from now on.
    void ReplaceToolbar(const QString& name, QToolBar* Bar);

    void EnableImageCommands(bool Enable);
    void ShowToolbarCaptions();
    void HideToolbarCaptions();
    void ApplyWindowsXPTheme();
    void ApplyOfficeXPTheme();
    QString CurrentTheme() const { return FTheme; }
    void UseLargeIcons(bool large);                 // the images of tbarMain and tbarZoom
    int IconSize() const;                           // of tbarMain

    void ActiveControlChanged(QWidget* now);
    void pcMainChange(int index);
    void ApplicationEvents1Idle();
    static QString IdleText(qint64 cacheBytes);
    // Starts listing the icon theme's folders on a worker, so that the items' icons are found at
    // once when the shell is built.
    static void StartIconListing();
    // How long another text in the idle text's panel stays before the idle text returns.
    static constexpr int kIdleTextWaitMs = 5000;

    void ShowTips();
    // The boxes of the start come one at a time, in the order they were asked for: Step (which shows
    // one) runs now, or once the tips the first showing brings up and the boxes asked for before it
    // have closed.
    void AfterStartTips(std::function<void()> Step);
    TTipsDialog* TipsDialog() const { return FTips; }
    void ShowHelpContents();
    static QString HelpContentsPath();
    static QString HomePageAddress();
    // The update server's host (and port), "UpdateHost" beside "HomePage".
    static QString UpdateHost();
    static QString BugReportAddress();
    static QString ForumAddress();
    static QString NetworkLibraryAddress();   // the page of the library the program's network code uses
    static QString ContactAddress();          // a mail address

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildContainers();
    void BuildCommands();
    void BuildControl(const TShellCommand& c);
    void BuildPages();
    void BindOwnHandlers();
    void ApplyEnabled(QAction* a);
    void Save();
    void OpenAddress(const QString& address);
    void ToggleToolbar(const QString& item, const QString& toolbar);
    QToolBar* ShownToolbar(const QString& name) const;   // the replacement, else the shell's own
    void IconSizeClicked(bool large);
    void ThemeClicked(const QString& item);
    void TipsClosed();
    void RunStartBoxes();
    // The next page in that direction (step -1 or 1) whose tab is shown; -1 when there is none.
    int ShownPageFrom(int from, int step) const;
    // A page key or wheel turn on the page control (its tab bar: OnTabBar), taken to the next
    // shown page; false for anything else.
    bool StepShownPage(QEvent* event, bool onTabBar);

    IMainShellHost* FMain;
    QMainWindow* FWindow;   // the window the shell builds its bars and panes in
    QMainWindow* FDisplayArea = nullptr;
    QMainWindow* FThumbDocks = nullptr;
    QTabWidget* FPages = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FFolderPanel = nullptr;
    QWidget* FViewerPanel = nullptr;
    QTimer* FIdle = nullptr;
    TTipsDialog* FTips = nullptr;   // owned by the main window
    std::map<QString, QAction*> FActions;
    std::map<QString, QMenu*> FMenus;
    std::map<QString, QToolBar*> FToolbars;
    std::map<QString, QToolBar*> FReplacedToolbars;
    std::map<QString, QWidget*> FControls;
    std::map<QString, QActionGroup*> FGroups;
    std::map<QString, std::function<void()>> FHandlers;
    QString FTheme = QStringLiteral("Default");   // the engine's own until a style is chosen
    bool FTipsOffered = false;
    QString FIdleTextShown;        // the idle text written last
    QString FOtherText;            // another text found in its panel, and since when
    QElapsedTimer FOtherTextSince;
    bool FTipsPending = false;   // the start's tips are up (or about to be)
    std::vector<std::function<void()>> FAfterTips;
    bool FStartBoxShowing = false;   // a box of FAfterTips is up
};
