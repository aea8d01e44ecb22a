/*
 * Wires the thumbnail list's commands into the main window. The constructor registers shell
 * handlers for the column and size-format items, Select All, De-Select All and "Clear All". It
 * also builds the context menu and connects the list's context-menu request to ShowListMenu.
 * Column and format clicks write the global PivoraOptions, call PivoraOptionsChanged, update the
 * settings and ask the host to save. The context-menu actions work on the list's selected rows.
 */
#include "mainwindow/ThumbCommands.h"

#include "core/PivoraOptions.h"
#include "core/ThumbnailDiskCache.h"
#include "core/ThumbnailPool.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/FileUris.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbFeeder.h"
#include "mainwindow/ThumbList.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/shell/Launcher.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>

namespace {

// The column items with their preferences boxes.
// The column items and the record's column flags they switch.
const std::pair<const char*, bool TPivoraOptions::*> kColumnItems[] = {
    {"mnuFileSize", &TPivoraOptions::Size},         {"mnuImageProperties", &TPivoraOptions::ImageProp},
    {"mnuFileType", &TPivoraOptions::FileType},     {"mnuModifyDate", &TPivoraOptions::ModDate},
    {"mnuAccessDate", &TPivoraOptions::AccessDate}, {"mnuCreateDate", &TPivoraOptions::CreateDate},
    {"mnuAttributes", &TPivoraOptions::Attributes}, {"mnuPath", &TPivoraOptions::Path},
    {"mnuDOSPath", &TPivoraOptions::DOSName},
};
// An item's position here is its Format number. SizeFormatClick compares that number with the
// model's size format cast to int, so this order must stay in step with it.
const char* const kSizeFormatItems[] = {"mnuExplorer", "mnuActual", "mnuDiskUsage"};

} // namespace

// The host's window becomes the QObject parent, so the window owns this object.
TThumbCommands::TThumbCommands(IThumbCommandsHost* Main)
    : QObject(Main->Window())
    , FMain(Main)
{
    setObjectName(QStringLiteral("ThumbCommands"));
    TMainShell* shell = FMain->Shell();
    for (const auto& [item, box] : kColumnItems)
        shell->SetHandler(QString::fromLatin1(item), [this, i = QString::fromLatin1(item)] { ColumnItemClick(i); });
    // Three is the length of kSizeFormatItems; the loop index becomes the Format each handler
    // passes.
    for (int format = 0; format < 3; ++format)
        shell->SetHandler(QString::fromLatin1(kSizeFormatItems[format]), [this, format] { SizeFormatClick(format); });
    shell->SetHandler(QStringLiteral("mnuSelectAll"), [this] { FMain->lvThumbs()->SelectAll(); });
    shell->SetHandler(QStringLiteral("mnuDeSelectAll"), [this] { FMain->lvThumbs()->DeSelectAll(); });
    shell->SetHandler(QStringLiteral("TBItem8"), [this] { ClearAllClick(); });

    // The menu is parented to the window, so it is destroyed with the window.
    FListMenu = new QMenu(FMain->Window());
    FListMenu->setObjectName(QStringLiteral("popThumbs"));
    FOpen = FListMenu->addAction(QStringLiteral("Open"), this, [this] { plat::guarded([this] { OpenSelected(); }); });
    FOpen->setObjectName(QStringLiteral("popThumbOpen"));
    FRename = FListMenu->addAction(QStringLiteral("Rename"), this, [this] { plat::guarded([this] { RenameFocused(); }); });
    FRename->setObjectName(QStringLiteral("popThumbRename"));
    FCopy = FListMenu->addAction(QStringLiteral("Copy"), this, [this] { plat::guarded([this] { CopySelected(); }); });
    FCopy->setObjectName(QStringLiteral("popThumbCopy"));
    FCut = FListMenu->addAction(QStringLiteral("Cut"), this, [this] { plat::guarded([this] { CopySelected(true); }); });
    FCut->setObjectName(QStringLiteral("popThumbCut"));
    FListMenu->addSeparator();
    // Delete and Select All reuse the shell's own actions, so ShowListMenu leaves their enabled
    // state alone.
    FListMenu->addAction(shell->Action(QStringLiteral("mnuDelete")));
    FListMenu->addSeparator();
    FListMenu->addAction(shell->Action(QStringLiteral("mnuSelectAll")));
    connect(FMain->lvThumbs(), &TThumbList::ContextMenuRequested, this, &TThumbCommands::ShowListMenu);
}

void TThumbCommands::ColumnItemClick(const QString& Item)
{
    // The item's check state is read after the toggle, so it is already the new value of the flag.
    const bool checked = FMain->Shell()->ItemChecked(Item);
    // Only the flag whose item name matches is set. An unknown Item sets no flag, but the columns
    // are still rebuilt and the settings saved.
    for (const auto& [item, flag] : kColumnItems)
        if (Item == QLatin1String(item))
            PivoraOptions.*flag = checked;
    PivoraOptionsChanged();
    FMain->Settings()->rebuildThumbColumns();
    FMain->SaveSettingsWhenLoaded();
}

void TThumbCommands::SizeFormatClick(int Format)
{
    // The item that was checked already changes nothing.
    if (int(FMain->lvThumbs()->Model()->SizeFormat()) == Format)
        return;
    // For example, Format 2 checks "mnuDiskUsage" and stores 2 in FileSizeFormat and in the
    // settings.
    FMain->Shell()->SetItemChecked(QString::fromLatin1(kSizeFormatItems[Format]), true);
    PivoraOptions.FileSizeFormat = Format;
    PivoraOptionsChanged();
    FMain->Settings()->setListFileSizeFormat(Format);
    FMain->SaveSettingsWhenLoaded();
}

void TThumbCommands::ClearAllClick()
{
    // The folder the cache uses: the preferences' central folder, or the default one.
    QString central = FMain->Settings()->thumbOptions().centralFolder;
    if (central.isEmpty())
        central = TThumbnailDiskCache::DefaultCentralFolder();
    // Deletes the cache files named in that folder's list, then empties the list.
    TThumbnailDiskCache::ClearCentral(central);
    // What the cache holds of the folder shown goes too: it is not written back.
    FMain->ThumbFeeder()->Pool()->ForgetDiskCache();
}

void TThumbCommands::ShowListMenu(const QPoint& GlobalPos)
{
    // Open, Copy and Cut need at least one selected row, and Rename exactly one. For example, with
    // three rows selected, Rename is disabled.
    const int selected = int(FMain->lvThumbs()->SelectedRows().size());
    FOpen->setEnabled(selected > 0);
    FCopy->setEnabled(selected > 0);
    FCut->setEnabled(selected > 0);
    FRename->setEnabled(selected == 1);
    FListMenu->popup(GlobalPos);
}

void TThumbCommands::OpenSelected()
{
    TThumbList* list = FMain->lvThumbs();
    // Rows are opened in selection order. At the first code of 32 or less, its error text is shown
    // and the remaining rows are not tried. So if the second of three fails, the first is open and
    // the third is never opened.
    for (const int row : list->SelectedRows()) {
        const int code = plat::openPath(list->Model()->FullPath(row));
        if (code <= 32) {
            QString text;
            ShellExecuteErrorText(code, text);
            plat::showMessage(text);
            return;
        }
    }
}

void TThumbCommands::RenameFocused()
{
    TThumbList* list = FMain->lvThumbs();
    const QList<int> rows = list->SelectedRows();
    // Checked again because this method is public and can be called without the menu's enabling.
    if (rows.size() != 1)
        return;
    QAbstractItemView* view = list->ActiveView();
    const QModelIndex name = list->Model()->index(rows.first(), TThumbModel::colName);
    // NoUpdate moves the current index to the row's name cell without changing the selection, so
    // the edit starts on the name column.
    view->selectionModel()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
    view->edit(name);
}

void TThumbCommands::CopySelected(bool Cut)
{
    TThumbList* list = FMain->lvThumbs();
    QList<QByteArray> paths;
    // Raw path bytes are used, so names that are not valid UTF-8 still reach the clipboard
    // unchanged.
    for (const int row : list->SelectedRows())
        paths << list->Model()->RawPath(row);
    // If no mime data is built, the clipboard is left as it was.
    if (QMimeData* data = Cut ? CutFilesMimeData(paths) : CopiedFilesMimeData(paths))
        QGuiApplication::clipboard()->setMimeData(data);
}
