/*
 * Shows folders as a lazily filled QStandardItemModel tree whose roots are chosen absolute paths,
 * and each folder node carries its path, name, listing state and file identity in item data roles.
 * Expanding a node asks the TFolderWorker for its subfolders, and ApplyListing merges the answer
 * into the existing children, so nodes already shown and their own children are kept. Making a
 * node current probes the folder off the user-interface thread before FolderSelected is emitted.
 * BrowseTo probes first, then builds the path's nodes with EnsureNode, setting FBrowsing so the
 * change event does not probe again. Every worker callback finds its node through a
 * QPersistentModelIndex and does nothing once the node is gone.
 */
#include "mainwindow/FolderTree.h"

#include "core/VuxIvUtils.h"
#include "mainwindow/FileTransfer.h"
#include "mainwindow/FileUris.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/fs/FileName.h"
#include "platform/shell/Launcher.h"

#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QHeaderView>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStandardItemModel>

#include <cerrno>
#include <cstring>

// Text of the placeholder child while a folder is being read; NotRespondingText replaces it when
// the listing times out.
const QString TFolderTree::LoadingText = QStringLiteral("Loading...");
const QString TFolderTree::NotRespondingText = QStringLiteral("(not responding)");

namespace {

// StateRole holds a NodeState as an int, DevRole and InoRole hold the folder's identity from a
// listing, and PlaceholderRole is true only on the placeholder child, which the insertion and
// removal code recognize by it.
enum Role {
    PathRole = Qt::UserRole + 1,   // the folder's path; absent on the placeholder
    NameRole,                      // the one component, as the file system has it
    StateRole,
    DevRole,
    InoRole,
    PlaceholderRole,
};

QString childPath(const QString& parent, const QString& name)
{
    // Avoids a double slash under the root: ("/", "usr") gives "/usr", and ("/home", "me") gives
    // "/home/me".
    return parent == QLatin1String("/") ? parent + name : parent + QLatin1Char('/') + name;
}

plat::FolderId idOf(const QStandardItem* item)
{
    // Used by LeadsToAncestor to compare the nodes above a folder with a subfolder just listed.
    return {item->data(DevRole).toULongLong(), item->data(InoRole).toULongLong()};
}

void setId(QStandardItem* item, const plat::FolderId& id)
{
    item->setData(QVariant::fromValue<qulonglong>(id.dev), DevRole);
    item->setData(QVariant::fromValue<qulonglong>(id.ino), InoRole);
}

QString errorText(int error)
{
    // The C library's message for an errno value, decoded from the local 8-bit encoding, shown in
    // a failed folder's tooltip.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TFolderTree::TFolderTree(std::shared_ptr<TFolderLister> Lister, QWidget* parent)
    : QTreeView(parent)
    , FModel(new QStandardItemModel(this))
    , FWorker(new TFolderWorker(std::move(Lister), this))
{
    setObjectName(QStringLiteral("Explorer"));
    setModel(FModel);
    setHeaderHidden(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setUniformRowHeights(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Expansion is what starts a listing, and it starts one again at every expansion.
    connect(this, &QTreeView::expanded, this, &TFolderTree::RequestListing);

    // A folder drags out to other programs as a uri-list; its menu opens it in the desktop's file
    // manager or copies it for a paste there.
    setDragEnabled(true);
    // Files dropped onto a folder are copied or moved into it (FileTransfer.h).
    setDragDropMode(DragDrop);
    setAcceptDrops(true);
    // Drops arrive at the viewport, so it must accept them as well as the view.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("popExplorer"));
    FMenu->addAction(QStringLiteral("Open"), this, [this] {
        plat::guarded([this] {
            const int code = plat::openPath(FMenuFolder);
            if (code <= 32) {
                QString text;
                ShellExecuteErrorText(code, text);
                plat::showMessage(text);
            }
        });
    })->setObjectName(QStringLiteral("popExplorerOpen"));
    FMenu->addAction(QStringLiteral("Copy"), this, [this] {
        QGuiApplication::clipboard()->setMimeData(CopiedFilesMimeData({plat::encodeFileName(FMenuFolder)}));
    })->setObjectName(QStringLiteral("popExplorerCopy"));
    FMenu->addAction(QStringLiteral("Cut"), this, [this] {
        QGuiApplication::clipboard()->setMimeData(CutFilesMimeData({plat::encodeFileName(FMenuFolder)}));
    })->setObjectName(QStringLiteral("popExplorerCut"));
    FPaste = FMenu->addAction(QStringLiteral("Paste"), this, [this] { plat::guarded([this] { PasteInto(FMenuFolder); }); });
    FPaste->setObjectName(QStringLiteral("popExplorerPaste"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The folder is taken when the menu is requested and kept in FMenuFolder, so the actions
        // work on the node under the pointer rather than the current one. Paste is enabled only
        // while the clipboard names local files. No menu opens over empty space or the
        // placeholder, whose path is empty.
        FMenuFolder = PathOf(indexAt(pos));
        FPaste->setEnabled(!LocalPathsOf(QGuiApplication::clipboard()->mimeData()).isEmpty());
        if (!FMenuFolder.isEmpty())
            FMenu->popup(viewport()->mapToGlobal(pos));
    });
}

void TFolderTree::PasteInto(const QString& Folder)
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QList<QByteArray> sources = LocalPathsOf(data);
    // Nothing happens when the clipboard holds no local paths or no folder is given.
    if (sources.isEmpty() || Folder.isEmpty())
        return;
    const bool cut = FilesWereCut(data);
    TransferFiles(this, sources, plat::encodeFileName(Folder), cut ? TTransferKind::Move : TTransferKind::Copy);
    // Cut files are pasted once: they are gone from where the clipboard names them.
    if (cut)
        QGuiApplication::clipboard()->clear();
}

QString TFolderTree::DropFolderAt(const QPoint& Pos, const QMimeData* Data) const
{
    // A drop is taken only when it carries local paths and lands on a folder node; empty space and
    // the placeholder give an empty path, which the callers treat as a refusal.
    if (!Data || LocalPathsOf(Data).isEmpty())
        return {};
    return PathOf(indexAt(Pos));
}

void TFolderTree::dragEnterEvent(QDragEnterEvent* event)
{
    // The enter event checks only the payload; whether the row under the pointer takes it is
    // decided on each move.
    if (LocalPathsOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TFolderTree::dragMoveEvent(QDragMoveEvent* event)
{
    const QString folder = DropFolderAt(event->position().toPoint(), event->mimeData());
    if (folder.isEmpty()) {
        event->ignore();
        return;
    }
    const TTransferKind kind = DropTransferKind(LocalPathsOf(event->mimeData()), plat::encodeFileName(folder), event->modifiers());
    // The pointer shows what the drop will do, where the drag's source allows that word for it.
    Qt::DropAction shown = kind == TTransferKind::Move ? Qt::MoveAction : Qt::CopyAction;
    if (!(event->possibleActions() & shown))
        shown = event->proposedAction();
    event->setDropAction(shown);
    // Accepting with the row's rectangle lets Qt keep this answer while the pointer stays in that
    // row, so the check runs again only on reaching another row.
    event->accept(visualRect(indexAt(event->position().toPoint())));
}

void TFolderTree::dropEvent(QDropEvent* event)
{
    const QString folder = DropFolderAt(event->position().toPoint(), event->mimeData());
    if (folder.isEmpty()) {
        event->ignore();
        return;
    }
    const QList<QByteArray> sources = LocalPathsOf(event->mimeData());
    const TTransferKind kind = DropTransferKind(sources, plat::encodeFileName(folder), event->modifiers());
    // The drag's source is told "copied" either way: a move is done here, the source must not
    // delete anything itself.
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : event->proposedAction());
    event->accept();
    // The transfer may ask questions: after the drag has ended.
    QMetaObject::invokeMethod(this, [this, sources, folder, kind] {
        plat::guarded([&] { TransferFiles(this, sources, plat::encodeFileName(folder), kind); });
    }, Qt::QueuedConnection);
}

void TFolderTree::startDrag(Qt::DropActions)
{
    // Qt's supportedActions are not used: only the current node's folder is dragged, and a
    // placeholder or no current node starts no drag.
    const QString folder = PathOf(currentIndex());
    if (folder.isEmpty())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(FileUriMimeData({plat::encodeFileName(folder)}));
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}

QString TFolderTree::CleanFolderPath(const QString& Path)
{
    // An empty path stays empty, so callers can treat it as no folder (BrowseTo answers ENOENT). A
    // relative path is taken from the root: "usr/../etc" becomes "/usr/../etc" and is cleaned to
    // "/etc", and "/home/me/" becomes "/home/me".
    if (Path.isEmpty())
        return Path;
    return QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(Path));
}

void TFolderTree::AddDesktopRoots()
{
    // Home and "/" appear at once; the mount points come later from the worker.
    SetRoots({QDir::homePath(), QDir::rootPath()});
    FWorker->MountRoots([this](const QStringList& points, bool timedOut) {
        // A timed-out first call adds nothing; the worker calls again with the late answer, which
        // is handled like a timely one.
        if (timedOut)
            return;
        for (const QString& p : points) {
            const QString point = CleanFolderPath(p);
            const QStandardItem* root = RootFor(point);
            // A mount point becomes its own root unless a root has exactly that path. "/media/usb"
            // is held by the "/" root, but that root's path differs, so it is added, and RootFor
            // then prefers it for the paths below it.
            if (!root || root->data(PathRole).toString() != point)
                AddRoot(point);
        }
    });
}

void TFolderTree::SetRoots(const QStringList& Roots)
{
    // Clearing the model invalidates the persistent indexes held by pending callbacks, so listings
    // still in flight for the old nodes are dropped.
    FModel->clear();
    for (const QString& r : Roots)
        AddRoot(CleanFolderPath(r));
}

QStandardItem* TFolderTree::NewFolderItem(const QString& Name, const QString& Path)
{
    auto* item = new QStandardItem(Name);
    item->setData(Path, PathRole);
    item->setData(Name, NameRole);
    item->setData(int(NodeState::Unlisted), StateRole);
    item->setToolTip(Path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    // The placeholder gives every unread folder a child, so the view draws an expand arrow before
    // anything is known about its subfolders.
    SetPlaceholder(item, LoadingText);
    return item;
}

QStandardItem* TFolderTree::AddRoot(const QString& Path)
{
    QStandardItem* item = NewFolderItem(Path, Path);
    FModel->appendRow(item);
    return item;
}

void TFolderTree::SetPlaceholder(QStandardItem* Item, const QString& Text)
{
    // An existing placeholder is relabelled, not duplicated; on a time-out, "Loading..." becomes
    // "(not responding)".
    for (int i = 0; i < Item->rowCount(); ++i)
        if (Item->child(i)->data(PlaceholderRole).toBool()) {
            Item->child(i)->setText(Text);
            return;
        }
    auto* placeholder = new QStandardItem(Text);
    placeholder->setData(true, PlaceholderRole);
    placeholder->setFlags(Qt::ItemIsEnabled);
    // Row 0 keeps it ahead of the folders, since InsertSorted steps over it.
    Item->insertRow(0, placeholder);
}

void TFolderTree::RemovePlaceholder(QStandardItem* Item)
{
    // Walking backwards keeps the rows not yet visited at their indexes while rows are removed.
    for (int i = Item->rowCount() - 1; i >= 0; --i)
        if (Item->child(i)->data(PlaceholderRole).toBool())
            Item->removeRow(i);
}

QString TFolderTree::PathOf(const QModelIndex& Index) const
{
    return Index.data(PathRole).toString();
}

QStandardItem* TFolderTree::FindChild(QStandardItem* Parent, const QString& Name) const
{
    for (int i = 0; i < Parent->rowCount(); ++i)
        if (Parent->child(i)->data(NameRole).toString() == Name)
            return Parent->child(i);
    return nullptr;
}

QStandardItem* TFolderTree::InsertSorted(QStandardItem* Parent, QStandardItem* Child)
{
    const QString name = Child->data(NameRole).toString();
    int row = 0;
    while (row < Parent->rowCount()) {
        const QStandardItem* other = Parent->child(row);
        // The placeholder is stepped over, so it never decides a position.
        if (!other->data(PlaceholderRole).toBool()) {
            const QString otherName = other->data(NameRole).toString();
            // Names order case-insensitively, with a case-sensitive tie-break. With "apple" and
            // "Banana" present, "banana" compares equal to "Banana" but is not less, so it goes
            // after it: apple, Banana, banana.
            const int c = QString::compare(otherName, name, Qt::CaseInsensitive);
            if (c > 0 || (c == 0 && otherName > name))
                break;
        }
        ++row;
    }
    Parent->insertRow(row, Child);
    return Child;
}

QStandardItem* TFolderTree::RootFor(const QString& Path) const
{
    // The root holding the path most closely ("/home/me" before "/").
    QStandardItem* best = nullptr;
    for (int i = 0; i < FModel->rowCount(); ++i) {
        QStandardItem* root = FModel->item(i);
        const QString r = root->data(PathRole).toString();
        // The separator stops a false match on a shared prefix: the root "/home/me" holds
        // "/home/me/x" but not "/home/mex"; the "/" root already ends in one.
        const bool holds = Path == r || Path.startsWith(r == QLatin1String("/") ? r : r + QLatin1Char('/'));
        // The longest holding root wins: for "/home/me/x" with roots "/" and "/home/me", the
        // latter. Null means no root holds the path.
        if (holds && (!best || r.size() > best->data(PathRole).toString().size()))
            best = root;
    }
    return best;
}

QModelIndex TFolderTree::IndexOf(const QString& Path) const
{
    const QString path = CleanFolderPath(Path);
    QStandardItem* best = RootFor(path);
    if (!best)
        return {};
    QStandardItem* node = best;
    // The rest after the root is split into components: root "/home/me" with "/home/me/a/b" gives
    // "a" then "b", and root "/" with "/usr/lib" gives "usr" then "lib". This only works on a
    // cleaned path, and nothing is created.
    const QString rest = path.mid(best->data(PathRole).toString().size());
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        node = FindChild(node, part);
        if (!node)
            return {};
    }
    return node->index();
}

QStandardItem* TFolderTree::EnsureNode(const QString& Path)
{
    // Path must already be cleaned (BrowseTo passes one). Unlike IndexOf, this creates each
    // missing node and adds a "/" root when no root holds the path.
    QStandardItem* best = RootFor(Path);
    if (!best)
        best = AddRoot(QDir::rootPath());
    QStandardItem* node = best;
    const QString rest = Path.mid(best->data(PathRole).toString().size());
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QStandardItem* child = FindChild(node, part);
        // A folder the tree has not read yet (or one that appeared since): the node is made now; the
        // folder's listing, when it comes, keeps it.
        if (!child)
            child = InsertSorted(node, NewFolderItem(part, childPath(node->data(PathRole).toString(), part)));
        node = child;
    }
    return node;
}

void TFolderTree::RequestListing(const QModelIndex& Index)
{
    QStandardItem* item = FModel->itemFromIndex(Index);
    if (!item || item->data(PlaceholderRole).toBool())
        return;
    const auto state = NodeState(item->data(StateRole).toInt());
    // A listing in flight is not asked for again, and a Loop node is never listed. Listing stays
    // set through a time-out until the late answer, so re-expanding a folder on a dead mount
    // starts no second request.
    if (state == NodeState::Listing || state == NodeState::Loop)
        return;
    // Read again at every expansion, so folders made or removed since show up.
    item->setData(int(NodeState::Listing), StateRole);
    const QPersistentModelIndex node(Index);
    const QString path = item->data(PathRole).toString();
    FWorker->List(path, [this, node, path](const plat::FolderListing& listing, bool timedOut) {
        // The node may have been removed while the worker ran; its persistent index is then
        // invalid and the answer is dropped.
        QStandardItem* item = node.isValid() ? FModel->itemFromIndex(node) : nullptr;
        if (!item)
            return;
        // After a time-out the placeholder shows NotRespondingText. If the late answer comes, this
        // callback runs again and applies it.
        if (timedOut) {
            SetPlaceholder(item, NotRespondingText);
            item->setToolTip(path + QLatin1Char('\n') + NotRespondingText);
            return;
        }
        ApplyListing(item, listing);
        // Emitted only for real answers, successful or failed.
        emit FolderListed(path, listing.ok);
    });
}

bool TFolderTree::LeadsToAncestor(QStandardItem* Parent, const plat::FolderId& Id) const
{
    // Walks from the listed folder itself up through every ancestor to its root, skipping nodes
    // whose identity is not valid.
    for (QStandardItem* a = Parent; a; a = a->parent())
        if (idOf(a).valid() && idOf(a) == Id)
            return true;
    return false;
}

void TFolderTree::ApplyListing(QStandardItem* Item, const plat::FolderListing& Listing)
{
    const QString path = Item->data(PathRole).toString();
    RemovePlaceholder(Item);
    if (!Listing.ok) {
        // An unreadable or vanished folder shows no subfolders; the reason is its hint.
        Item->setData(int(NodeState::Failed), StateRole);
        Item->setToolTip(path + QLatin1Char('\n') + errorText(Listing.error));
        // The children go through RemoveNode, so a current node among them hands the current index
        // up first.
        for (int i = Item->rowCount() - 1; i >= 0; --i)
            RemoveNode(Item->child(i));
        return;
    }
    Item->setData(int(NodeState::Listed), StateRole);
    Item->setToolTip(path);
    // Nodes get their own identity only from their own listing, and a child's from its parent's
    // listing; LeadsToAncestor needs both.
    if (Listing.self.valid())
        setId(Item, Listing.self);

    // Pointers into Listing.folders, valid only during this call.
    QHash<QString, const plat::SubFolder*> listed;
    for (const plat::SubFolder& f : Listing.folders)
        listed.insert(f.name, &f);
    // Children the listing no longer names are removed, walking backwards so the rows still to be
    // checked keep their indexes.
    for (int i = Item->rowCount() - 1; i >= 0; --i)
        if (!listed.contains(Item->child(i)->data(NameRole).toString()))
            RemoveNode(Item->child(i));
    for (const plat::SubFolder& f : Listing.folders) {
        QStandardItem* child = FindChild(Item, f.name);
        // A child already in the tree keeps its item, its expansion and its own children; only new
        // names are inserted in order.
        if (!child)
            child = InsertSorted(Item, NewFolderItem(f.name, childPath(path, f.name)));
        setId(child, f.id);
        // A link back to this folder or any folder above becomes a Loop node. All its children are
        // stripped, the placeholder included, so it shows no expand arrow and RequestListing
        // refuses it.
        if (LeadsToAncestor(Item, f.id)) {
            child->setData(int(NodeState::Loop), StateRole);
            for (int i = child->rowCount() - 1; i >= 0; --i)
                child->removeRow(i);
            child->setToolTip(child->data(PathRole).toString() + QStringLiteral("\n(leads back to a folder above)"));
        }
    }
}

void TFolderTree::RemoveNode(QStandardItem* Item)
{
    // When the current folder goes, its parent becomes current first, so the change is reported for
    // a folder that is still there.
    const QModelIndex index = Item->index();
    // Checks whether Item is the current node or one of its ancestors. For a root the parent index
    // is invalid, and the tree is left with no current node.
    for (QModelIndex c = currentIndex(); c.isValid(); c = c.parent())
        if (c == index) {
            setCurrentIndex(index.parent());
            break;
        }
    // Roots sit directly in the model and have no parent item.
    if (QStandardItem* parent = Item->parent())
        parent->removeRow(Item->row());
    else
        FModel->removeRow(Item->row());
}

void TFolderTree::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    // BrowseTo has probed already and emits FolderSelected itself.
    if (FBrowsing)
        return;
    const QString path = PathOf(current);
    if (path.isEmpty())
        return;
    // The folder may have gone since the tree read it, or sit on a mount that no longer answers:
    // it is looked at off this thread before anyone is told.
    const QPersistentModelIndex node(current);
    FWorker->Probe(path, [this, node, path](const plat::FolderProbe& probe, bool timedOut) {
        // The answer counts only while the same node is still current; a later change makes an
        // earlier probe's answer obsolete.
        if (!node.isValid() || node != currentIndex())
            return;
        QStandardItem* item = FModel->itemFromIndex(node);
        if (timedOut) {
            // A time-out only marks the tooltip; the late answer still runs this callback and may
            // emit.
            item->setToolTip(path + QLatin1Char('\n') + NotRespondingText);
            return;
        }
        if (!probe.exists || !probe.isDir) {
            // A vanished folder's node is removed. Since it is current, its parent becomes current
            // and is probed in turn.
            RemoveNode(item);
            return;
        }
        emit FolderSelected(path);
    });
}

void TFolderTree::BrowseTo(const QString& Path, std::function<void(bool Found)> Done)
{
    BrowseTo(Path, [Done = std::move(Done)](bool Found, int) { Done(Found); });
}

void TFolderTree::BrowseTo(const QString& Path, std::function<void(bool Found, int Error)> Done)
{
    const QString path = CleanFolderPath(Path);
    if (path.isEmpty()) {
        Done(false, ENOENT);
        return;
    }
    // Shared by the callback's copies, this makes Done run once: after a time-out the caller has
    // its answer and the late answer is ignored.
    auto concluded = std::make_shared<bool>(false);
    FWorker->Probe(path, [this, path, Done, concluded](const plat::FolderProbe& probe, bool timedOut) {
        if (*concluded)
            return;   // the late answer after a time-out: the caller was told already
        *concluded = true;
        if (timedOut || !probe.exists || !probe.isDir || !probe.readable) {
            // The probe's own errno comes first, then one derived from the flags. A path that
            // exists but is not a folder, with error 0, gives ENOTDIR; an existing but unreadable
            // folder gives EACCES.
            const int error = timedOut ? ETIMEDOUT
                              : probe.error  ? probe.error
                              : !probe.exists ? ENOENT
                              : !probe.isDir  ? ENOTDIR
                                              : EACCES;
            Done(false, error);
            return;
        }
        // The tree changes only after a successful probe.
        QStandardItem* node = EnsureNode(path);
        // setCurrentIndex calls currentChanged synchronously, so the flag covers exactly that
        // change.
        FBrowsing = true;
        setCurrentIndex(node->index());
        FBrowsing = false;
        scrollTo(node->index(), PositionAtCenter);
        // Emitted even when the node was current already, since setCurrentIndex then reports no
        // change.
        emit FolderSelected(path);
        Done(true, 0);
    });
}
