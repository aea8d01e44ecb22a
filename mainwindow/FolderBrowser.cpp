#include "mainwindow/FolderBrowser.h"

#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/FavoritesBox.h"
#include "mainwindow/FolderTree.h"
#include "platform/dialogs/Dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

QString locateErrorText(const QString& path)
{
    return QStringLiteral("Error locating folder: ") + path + QStringLiteral(" It either no longer exists or is inaccessible");
}

} // namespace

TFolderBrowser::TFolderBrowser(IFolderBrowserHost* Main, std::shared_ptr<TFolderLister> Lister, QWidget* parent)
    : QWidget(parent)
    , FMain(Main)
{
    setObjectName(QStringLiteral("FolderBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The boxes' own rows, until the window puts them on its toolbars (UseToolbars).
    FFavoritesBar = new QWidget(this);
    FFavoritesBar->setObjectName(QStringLiteral("tbFavorites"));
    auto* favouritesRow = new QHBoxLayout(FFavoritesBar);
    favouritesRow->setContentsMargins(2, 2, 2, 2);
    FFavorites = new TFavoritesBox(FFavoritesBar);
    favouritesRow->addWidget(FFavorites);
    layout->addWidget(FFavoritesBar);

    FAddressBar = new QWidget(this);
    FAddressBar->setObjectName(QStringLiteral("tbAddressBar"));
    auto* addressRow = new QHBoxLayout(FAddressBar);
    addressRow->setContentsMargins(2, 2, 2, 2);
    FExplorerCombo = new QComboBox(FAddressBar);
    FExplorerCombo->setObjectName(QStringLiteral("ExplorerCombo"));
    FExplorerCombo->setEditable(true);
    FExplorerCombo->setInsertPolicy(QComboBox::NoInsert);
    FExplorerCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addressRow->addWidget(FExplorerCombo);
    layout->addWidget(FAddressBar);

    FPanel5 = new QWidget(this);
    FPanel5->setObjectName(QStringLiteral("Panel5"));
    auto* pane = new QVBoxLayout(FPanel5);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 2, 2, 2);
    header->addWidget(new QLabel(QStringLiteral("Folders"), FPanel5), 1);
    FSpeedButton2 = new QToolButton(FPanel5);
    FSpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    FSpeedButton2->setText(QStringLiteral("x"));
    FSpeedButton2->setAutoRaise(true);
    FSpeedButton2->setToolTip(QStringLiteral("Close the Folders window"));
    header->addWidget(FSpeedButton2);
    pane->addLayout(header);
    FExplorer = new TFolderTree(std::move(Lister), FPanel5);
    pane->addWidget(FExplorer, 1);
    layout->addWidget(FPanel5, 1);
    // While the pane is closed the two bars sit at the top, not spread over the height.
    layout->addStretch(0);

    FShowFolders = new QAction(QStringLiteral("Folders"), this);
    FShowFolders->setObjectName(QStringLiteral("btnShowFolders"));
    FShowFolders->setToolTip(QStringLiteral("Show the Folders List"));

    // Until the preferences open the pane at start, the address bar stands in for it.
    FPanel5->hide();
    FShowFolders->setEnabled(true);

    connect(FExplorer, &TFolderTree::FolderSelected, this,
            [this](const QString& path) { plat::guarded([&] { HandleExplorerChange(path); }); });
    connect(FExplorerCombo->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { plat::guarded([&] { ExplorerComboPathChange(FExplorerCombo->currentText()); }); });
    connect(FFavorites, &QComboBox::activated, this, [this](int i) { plat::guarded([&] { cobFavoritesChange(i); }); });
    connect(FSpeedButton2, &QToolButton::clicked, this, &TFolderBrowser::SpeedButton2Click);
    connect(FShowFolders, &QAction::triggered, this, &TFolderBrowser::btnShowFoldersClick);

    if (FMain)
        FMain->AddStoredProperty(
            TFormStorage::FormStorage1, QStringLiteral("Panel2.Caption"),
            [this] { return QVariant(FPanel2Caption); }, [this](const QVariant& v) { FPanel2Caption = v.toString(); });
}

TFolderBrowser::~TFolderBrowser()
{
    if (CurrentFolder == FCurrentFolder.get())
        CurrentFolder = nullptr;
}

void TFolderBrowser::SetCurrentFolder(const QString& Path)
{
    // The new item is in place before the old one goes, so CurrentFolder never points at a freed one.
    auto item = std::make_unique<TShellFolderItem>(Path);
    CurrentFolder = item.get();
    FCurrentFolder.swap(item);
}

void TFolderBrowser::HandleExplorerChange(const QString& Path)
{
    if (Path.isEmpty())
        return;
    SetCurrentFolder(Path);
    if (FMain)
        FMain->ClearPlayList();
    if ((FMain && FMain->FirstFillPending()) || FFillWaiting)
        return;
    if (FPanel2Caption == Path)
        return;
    const QModelIndex node = FExplorer->IndexOf(Path);
    if (node.isValid())
        FExplorer->scrollTo(node, QAbstractItemView::PositionAtCenter);
    if (!FAddressBarChanging)
        FExplorerCombo->setEditText(Path);
    FPanel2Caption = Path;
    emit ExplorerChange(Path);
}

void TFolderBrowser::FirstFolderFill()
{
    FFavorites->EnsureClearListEntry();
    // The last folder, or the folder the command line names (the show step put it here).
    const QString requested = FPanel2Caption;
    // No stored folder means the very first start: the home folder is shown, and nothing is "gone".
    const bool firstStart = requested.isEmpty();
    FFillWaiting = true;
    FExplorer->BrowseTo(firstStart ? QDir::homePath() : requested, [this, requested, firstStart](bool, int error) {
        FFillWaiting = false;
        plat::guarded([&] { FinishFirstFill(requested, firstStart, error); });
        emit FirstFillDone();
    });
}

void TFolderBrowser::FinishFirstFill(const QString& Requested, bool FirstStart, int Error)
{
    // CurrentFolder is the folder browsed to, or the one shown before when the browse failed at a
    // later showing; without either there is nothing to list.
    FPanel2Caption = CurrentFolder ? CurrentFolder->ParsingName() : QString();
    if (CurrentFolder) {
        if (!FAddressBarChanging)
            FExplorerCombo->setEditText(FPanel2Caption);
        emit ExplorerChange(FPanel2Caption);
        return;
    }
    if (FirstStart)
        return;
    // The window says which folder failed and why, under the warning and after it.
    if (Error != 0)
        emit FolderUnreadable(TFolderTree::CleanFolderPath(Requested), QString::fromLocal8Bit(std::strerror(Error)));
    auto warn = [this, Requested] {
        plat::messageDlg(QStringLiteral("The last visited folder no longer exists or is inaccessible.\r\n"
                                        "Entry will be deleted from favorites list"),
                         plat::DialogType::Warning, plat::mbOK);
        FFavorites->RemoveEntry(Requested);
    };
    if (FMain)
        FMain->AfterStartBoxes(warn);
    else
        warn();
}

void TFolderBrowser::AddFavoriteFolder(const QString& Folder)
{
    FFavorites->SelectFolder(Folder);
}

void TFolderBrowser::ExplorerComboPathChange(const QString& Path)
{
    // One browse at a time: the box reports Enter more than once, and a slow mount must not pile
    // up requests while the first is still waiting.
    if (Path.trimmed().isEmpty() || FAddressBarChanging)
        return;
    const QString typed = Path;
    // A relative path is taken from the folder shown.
    const QString path = TFolderTree::CleanFolderPath(
        QDir(CurrentFolder ? CurrentFolder->ParsingName() : QDir::homePath()).absoluteFilePath(typed));
    FAddressBarChanging = true;
    FExplorer->BrowseTo(path, [this, path](bool found) {
        FAddressBarChanging = false;
        if (!found)
            plat::messageDlg(locateErrorText(path), plat::DialogType::Warning, plat::mbOK);
    });
}

void TFolderBrowser::cobFavoritesChange(int Index)
{
    if (Index < 0)
        return;
    const QString entry = FFavorites->itemText(Index);
    if (Index == 0 && entry == TFavoritesBox::ClearListEntry) {
        if (FFavorites->count() > 1
            && ShowDialog(QStringLiteral("Pivora"), QStringLiteral("Do you really want to clear the Favorites list?"),
                          plat::DialogType::Confirmation, plat::mbYesNo, 0, -1)
                   == plat::ModalResult::Yes) {
            FFavorites->clear();
            FFavorites->addItem(TFavoritesBox::ClearListEntry);
            FFavorites->setCurrentIndex(-1);
        }
        return;
    }
    FExplorer->BrowseTo(entry, [this, entry](bool found) {
        if (found)
            return;
        if (plat::messageDlg(locateErrorText(entry) + QStringLiteral("\r\nat this time. Do you want to delete this entry?"),
                             plat::DialogType::Warning, plat::mbYesNo)
            == plat::ModalResult::Yes)
            FFavorites->RemoveEntry(entry);
    });
}

void TFolderBrowser::UseToolbars(QWidget* AddressBar, QWidget* FavoritesBar)
{
    // The boxes were moved onto the window's bars; their own rows are empty now.
    if (AddressBar && AddressBar != FAddressBar) {
        delete FAddressBar;
        FAddressBar = AddressBar;
        FAddressBar->setVisible(FPanel5->isHidden());
    }
    if (FavoritesBar && FavoritesBar != FFavoritesBar) {
        delete FFavoritesBar;
        FFavoritesBar = FavoritesBar;
    }
}

void TFolderBrowser::SpeedButton2Click()
{
    FPanel5->hide();
    FAddressBar->show();
    FShowFolders->setEnabled(true);
    emit PaneShown(false);
}

void TFolderBrowser::btnShowFoldersClick()
{
    FPanel5->show();
    FAddressBar->hide();
    FShowFolders->setEnabled(false);
    emit PaneShown(true);
}
