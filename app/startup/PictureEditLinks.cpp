/*
 * Makes one host, a child of the main window, through which the save, print, external-editor,
 * image-menu, edit-tab and wallpaper commands reach the window's thumbnail list, viewer and
 * caption. Each shell item name is then bound to the command it runs, and several names share one
 * command, such as the four Save names that all run Save As. The save commands are made before the
 * image menu and the edit tab because both are given them.
 */
#include "app/startup/PictureEditLinks.h"

#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/PictureCommandsHost.h"
#include "mainwindow/PrintCommands.h"
#include "mainwindow/SaveCommands.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/EditTab.h"
#include "mainwindow/ImageMenu.h"
#include "mainwindow/ThumbModel.h"
#include "mainwindow/Walpaper.h"

#include <QAbstractItemView>
#include <QAction>

namespace {

class TMainPictureHost final : public QObject, public IPictureCommandsHost {
public:
    explicit TMainPictureHost(TfrmMain& Main) : QObject(&Main), FMain(&Main) {}

    QWidget* Owner() override { return FMain; }
    QStringList SelectedFiles() const override { return FMain->SelectedFiles(); }
    QString SelectedPath() const override { return FMain->lvThumbs()->FSelectedPath; }
    // The active view's current row, mapped to a path through the model; with no current index the
    // result is empty, unlike SelectedPath, which is the list's stored selection.
    QString FocusedPath() const override
    {
        const QModelIndex current = FMain->lvThumbs()->ActiveView()->currentIndex();
        return current.isValid() ? FMain->lvThumbs()->Model()->FullPath(current.row()) : QString();
    }
    plat::ImageView* Viewer() const override { return FMain->Dst(); }
    void SetCaption(const QString& Caption) override { FMain->setWindowTitle(Caption); }
    void AddListItem(const QString& Path) override
    {
        // A path already in the list is not added a second time.
        if (FMain->lvThumbs()->Model()->FindThumbNode(Path) < 0)
            FMain->lvThumbs()->Model()->AddFile(Path);
    }
    void RefreshList() override { FMain->lvThumbs()->Model()->Refresh(); }

private:
    TfrmMain* FMain;
};

} // namespace

void ConnectPictureEdit(TfrmMain& Main)
{
    auto* host = new TMainPictureHost(Main);
    auto* saves = new TSaveCommands(host);
    auto* prints = new TPrintCommands(host);
    TMainShell* shell = Main.Shell();
    QAction* editButton = shell->Action(QStringLiteral("btnEdit"));
    // The button may be missing; every lambda below checks it before touching it.
    if (editButton)
        editButton->setCheckable(true);
    // The editor reads and sets the toolbar button's mark through these two callables; with no
    // button it reads false and setting does nothing.
    auto* editor = new TExternalEditor(
        host, [editButton] { return editButton && editButton->isChecked(); },
        [editButton](bool on) {
            if (editButton)
                editButton->setChecked(on);
        });
    for (const char* item : {"mnuSave", "mnuSaveAs", "btnSave", "popSaveAs"})
        shell->SetHandler(QString::fromLatin1(item), [saves] { saves->mnuSaveAsClick(); });
    for (const char* item : {"mnuPrint", "mnuPrintPreview", "btnPrint"})
        shell->SetHandler(QString::fromLatin1(item), [prints] { prints->mnuPrintClick(); });
    shell->SetHandler(QStringLiteral("mnuPrintSetup"), [prints] { prints->mnuPrintSetupClick(); });
    // The toolbar's button is checkable: Qt has toggled it before the handler runs, which the
    // command's own inversions do not expect. Its mark is set back first.
    shell->SetHandler(QStringLiteral("btnEdit"), [editor, editButton] {
        // Example: the mark is off and the user clicks; Qt turns it on, this line turns it off
        // again, and btnEditClick sees the state from before the click.
        if (editButton)
            editButton->setChecked(!editButton->isChecked());
        editor->btnEditClick();
    });
    // The menu entry is not checkable, so nothing needs to be set back.
    shell->SetHandler(QStringLiteral("mnuEditImage"), [editor] { editor->btnEditClick(); });

    auto* images = new TImageMenu(host, saves);
    shell->SetHandler(QStringLiteral("mnuImageFormat"), [images] { images->mnuImageFormatClick(); });
    for (const char* item : {"mnuImageColors", "mnuImageColorAdjust"})
        shell->SetHandler(QString::fromLatin1(item), [images] { images->mnuImageColorsClick(); });
    shell->SetHandler(QStringLiteral("mnuImageEffects"), [images] { images->mnuImageEffectsClick(); });
    shell->SetHandler(QStringLiteral("mnuImageCalcColors"), [images] { images->mnuImageCalcColorsClick(); });

    auto* edit = new TEditTab(host, saves, shell->Pages(), shell->Page(QStringLiteral("tabEdit")),
                              shell->PageBody(QStringLiteral("tabEdit")));
    // The viewer's shown picture and the print commands' picture both go to the edit tab, which is
    // why it is made before these two are set.
    Main.OnPictureShown = [edit](const QImage& Picture) { edit->ShowPicture(Picture); };
    prints->ShowInEditImage = [edit](const QImage& Picture) { edit->ShowPicture(Picture); };
    // Each item name paired with the edit tab's member to call; the loop below captures the member
    // pointer by value in each handler.
    const std::pair<const char*, void (TEditTab::*)()> editItems[] = {
        {"mnuImageNeg", &TEditTab::mnuImageNegClick}, {"mnuImageGrayScale", &TEditTab::mnuImageGrayScaleClick},
        {"TBItem67", &TEditTab::TBItem67Click},       {"mnuImageBW", &TEditTab::mnuImageBWClick},
    };
    for (const auto& [item, handler] : editItems)
        shell->SetHandler(QString::fromLatin1(item), [edit, h = handler] { (edit->*h)(); });

    auto* wallpaper = new TWallpaperCommands(host);
    // Each wallpaper mode has a toolbar name and a popup name bound to the same member.
    const std::pair<const char*, void (TWallpaperCommands::*)()> wallpaperItems[] = {
        {"TBItem12", &TWallpaperCommands::Stretch1Click}, {"popStretch", &TWallpaperCommands::Stretch1Click},
        {"TBItem13", &TWallpaperCommands::Tile1Click},    {"popTile", &TWallpaperCommands::Tile1Click},
        {"TBItem14", &TWallpaperCommands::Centered1Click}, {"popCentered", &TWallpaperCommands::Centered1Click},
        {"TBItem16", &TWallpaperCommands::None1Click},    {"popNone", &TWallpaperCommands::None1Click},
    };
    for (const auto& [item, handler] : wallpaperItems)
        shell->SetHandler(QString::fromLatin1(item), [wallpaper, h = handler] { (wallpaper->*h)(); });
}
