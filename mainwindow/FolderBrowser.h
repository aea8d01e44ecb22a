#pragma once
// The left side of the main window: the folder pane (`Panel5`: the folder tree `Explorer` and its
// close button), the address bar (`ExplorerCombo`, shown while the pane is closed) and the
// favourite folders (`cobFavorites`). It decides which folder the main window shows: it keeps
// CurrentFolder and the centre panel's caption (the last folder, stored with the window placement),
// runs the first fill after the window is shown, and tells the thumbnail list which folder to list
// through ExplorerChange.
#include "mainwindow/MainWindowHooks.h"

#include <QString>
#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QToolBar;
class QToolButton;
class TFavoritesBox;
class TFolderLister;
class TFolderTree;
class TShellFolderItem;

class TFolderBrowser : public QWidget {
    Q_OBJECT
public:
    // Main may be null (a browser on its own, for tests); Lister null means the real file system.
    explicit TFolderBrowser(IFolderBrowserHost* Main, std::shared_ptr<TFolderLister> Lister = nullptr,
                            QWidget* parent = nullptr);
    ~TFolderBrowser() override;

    TFolderTree* Explorer() const { return FExplorer; }
    QComboBox* ExplorerCombo() const { return FExplorerCombo; }
    TFavoritesBox* Favorites() const { return FFavorites; }
    QWidget* Panel5() const { return FPanel5; }
    QWidget* AddressBar() const { return FAddressBar; }
    QWidget* FavoritesBar() const { return FFavoritesBar; }
    // The boxes sit on the window's own toolbars: these bars are the ones shown and hidden from now
    // on (the browser's own, emptied, go).
    void UseToolbars(QWidget* AddressBar, QWidget* FavoritesBar);
    // The "Folders" item for the View menu.
    QAction* btnShowFolders() const { return FShowFolders; }

    // The centre panel's caption: the folder shown (stored as "Panel2.Caption").
    QString Panel2Caption() const { return FPanel2Caption; }
    void SetPanel2Caption(const QString& Caption) { FPanel2Caption = Caption; }
    bool AddressBarChanging() const { return FAddressBarChanging; }
    // The first fill is waiting for the file system's answer (FirstFillDone follows).
    bool FirstFillWaiting() const { return FFillWaiting; }

    // The first fill (WM_FIRSTFOLDERFILL): browses to the folder to show (the command-line file's
    // folder, else the last folder, else the home folder on the very first start) and, once the
    // file system has answered, lists it or warns that it is gone.
    void FirstFolderFill();

public slots:
    // The thumbnail list calls this when it focused an item of the folder it listed: the folder is
    // added to the favourites (when missing) and becomes their current entry.
    void AddFavoriteFolder(const QString& Folder);
    void ExplorerComboPathChange(const QString& Path);
    void SpeedButton2Click();
    void btnShowFoldersClick();

signals:
    // The thumbnail list is to be rooted at Folder (the tree's folder change after the first fill,
    // and the first fill itself). Not raised again for the folder already shown.
    void ExplorerChange(const QString& Folder);
    // The first fill has finished (listed, or warned); for whoever waits on the start.
    void FirstFillDone();
    // The first fill found no folder to show: Folder, the one it was to show, could not be read
    // (Reason: the system's words for why).
    void FolderUnreadable(const QString& Folder, const QString& Reason);
    // The folder pane was opened or closed.
    void PaneShown(bool Shown);

private:
    void HandleExplorerChange(const QString& Path);
    void FinishFirstFill(const QString& Requested, bool FirstStart, int Error);
    void cobFavoritesChange(int Index);
    void SetCurrentFolder(const QString& Path);

    IFolderBrowserHost* FMain;
    TFolderTree* FExplorer;
    QComboBox* FExplorerCombo;
    TFavoritesBox* FFavorites;
    QWidget* FPanel5;
    QWidget* FAddressBar;
    QWidget* FFavoritesBar;
    QToolButton* FSpeedButton2;
    QAction* FShowFolders;
    QString FPanel2Caption;
    bool FAddressBarChanging = false;
    // Set from the first fill's start until the file system has answered: folder changes meanwhile
    // only record CurrentFolder, as before the first fill.
    bool FFillWaiting = false;
    std::unique_ptr<TShellFolderItem> FCurrentFolder;
};
