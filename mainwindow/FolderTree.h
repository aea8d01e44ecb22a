#pragma once
// The folder tree of the folder pane (`Explorer`): folders only, hidden ones included, filled lazily.
// Every look at the file system goes through a TFolderWorker, so a slow or dead mount never blocks
// the window: a folder being read shows a placeholder child until its answer comes ("(not
// responding)" once the time-out has passed). A symlink that leads back to one of its own ancestors
// is shown but cannot be expanded, so loops never unfold. Folders drag out as a uri-list; their
// context menu opens one in the desktop's file manager, copies or cuts it, or pastes files into it;
// files dropped onto a folder are copied or moved into it.
#include "mainwindow/FolderWorker.h"

#include <QTreeView>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMimeData;
class QStandardItem;
class QStandardItemModel;

class TFolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTree(std::shared_ptr<TFolderLister> Lister = nullptr, QWidget* parent = nullptr);

    TFolderWorker* Worker() const { return FWorker; }

    // The desktop's roots: the home folder, "/" and the removable media mounted under /media and
    // /run/media (these come from the worker and are added when they arrive).
    void AddDesktopRoots();
    // Replaces every root by these folders (cleaned absolute paths).
    void SetRoots(const QStringList& Roots);

    // Expands the tree down to Path and makes it the current folder without taking the focus; the
    // folder is then reported by FolderSelected (also when it was current already). Done gets
    // false, and the tree stays as it was, when Path is not a folder that can be entered or the
    // file system did not answer in time.
    void BrowseTo(const QString& Path, std::function<void(bool Found)> Done);
    // The same, with why the folder was not found: the errno of the failing call (ETIMEDOUT when the
    // file system did not answer in time; 0 when found).
    void BrowseTo(const QString& Path, std::function<void(bool Found, int Error)> Done);

    // The folder of a node; empty for the placeholder.
    QString PathOf(const QModelIndex& Index) const;
    // The node of a folder the tree holds; invalid when it holds none.
    QModelIndex IndexOf(const QString& Path) const;
    QString CurrentPath() const { return PathOf(currentIndex()); }

    // The folders' context menu (objectName popExplorer) and the folder it was opened on.
    QMenu* FolderMenu() const { return FMenu; }
    QString MenuFolder() const { return FMenuFolder; }
    // The clipboard's files copied into Folder (moved when they were cut).
    void PasteInto(const QString& Folder);

    static QString CleanFolderPath(const QString& Path);
    static const QString LoadingText;
    static const QString NotRespondingText;

signals:
    // The current node became a folder that exists (the tree's change event).
    void FolderSelected(const QString& Path);
    // A folder's subfolders were read (or could not be), for whoever waits on the tree.
    void FolderListed(const QString& Path, bool Ok);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class NodeState { Unlisted, Listing, Listed, Failed, Loop };
    QStandardItem* AddRoot(const QString& Path);
    QStandardItem* RootFor(const QString& Path) const;
    QStandardItem* NewFolderItem(const QString& Name, const QString& Path);
    QStandardItem* FindChild(QStandardItem* Parent, const QString& Name) const;
    QStandardItem* InsertSorted(QStandardItem* Parent, QStandardItem* Child);
    QStandardItem* EnsureNode(const QString& Path);
    void SetPlaceholder(QStandardItem* Item, const QString& Text);
    void RemovePlaceholder(QStandardItem* Item);
    void RequestListing(const QModelIndex& Index);
    void ApplyListing(QStandardItem* Item, const plat::FolderListing& Listing);
    bool LeadsToAncestor(QStandardItem* Parent, const plat::FolderId& Id) const;
    void RemoveNode(QStandardItem* Item);
    void ReportCurrent();
    // The folder a drop of Data at Pos goes into; empty when none takes it.
    QString DropFolderAt(const QPoint& Pos, const QMimeData* Data) const;

    QStandardItemModel* FModel;
    TFolderWorker* FWorker;
    bool FBrowsing = false;
    QMenu* FMenu = nullptr;
    QString FMenuFolder;
    QAction* FPaste = nullptr;
};
