#include "mainwindow/Main.h"

#include "core/PictureService.h"

#include "core/widgets/ImageListEx.h"
#include "core/PivoraOptions.h"
#include "core/ShellFolderItem.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "platform/themes/TBXTheme.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/ThumbnailPool.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/AnimatedGifTabs.h"
#include "mainwindow/DecodeFile.h"
#include "mainwindow/DisplayPages.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/PageStrip.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/FavoritesBox.h"
#include "mainwindow/FolderTree.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/MailCommands.h"
#include "mainwindow/FullView.h"
#include "mainwindow/IconsTab.h"
#include "mainwindow/Magnifier.h"
#include "mainwindow/StartArchive.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbCommands.h"
#include "mainwindow/ThumbFeeder.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/UpdateCheck.h"
#include "mainwindow/UpdateForms.h"
#include "mainwindow/ZoomControls.h"
#include "platform/archive/Version.h"
#include "platform/fs/IniFile.h"
#include "platform/messages/MessageTarget.h"
#include "platform/viewer/ImageView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolBar>
#include <QStandardPaths>

#include <algorithm>

TfrmMain* frmMain = nullptr;

namespace {

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.left() + r.width()).arg(r.top() + r.height());
}

std::optional<QRect> rectFromText(const QString& text)
{
    const QStringList p = text.split(',');
    if (p.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = p[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QRect(QPoint(v[0], v[1]), QSize(v[2] - v[0], v[3] - v[1]));
}

} // namespace

TfrmMain::TfrmMain(QWidget* owner, TPictureService* Pictures)
    : QMainWindow(owner)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Pivora"));
    setMinimumSize(400, 314);
    frmMain = this;

    FMessages = new plat::MessageTarget(
        [this](uint32_t msg, intptr_t w, intptr_t l) { return HandleMessage(msg, w, l); }, this);

    FShell = new TMainShell(this);
    // The chosen style selects its toolbar theme.
    FShell->Hooks.ThemeChanged = [this] { SelectTBXTheme(FShell->CurrentTheme()); };
    FStatusBar = new TTBXStatusBarVUX(this);
    FStatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(FStatusBar);
    FSmallImages = new TImageListEx(this);
    FSmallImages->setObjectName(QStringLiteral("SmallImages"));
    FSmallImages->Loaded();
    FThumbList = new TThumbList(FStatusBar, FCanvasFont, FSmallImages, this);
    FThumbBar = new TThumbBar(this);
    FThumbFeeder = new TThumbFeeder(FThumbList, this);

    FDst = new plat::ImageView;
    FDst->setObjectName(QStringLiteral("Dst"));
    FShell->SetViewer(FDst);
    FDisplayPages = new TDisplayPages(this);
    FPictures = Pictures ? Pictures : new TPictureService;
    FPictures->setParent(this);
    connect(FPictures, &TPictureService::PictureReady, this, &TfrmMain::PictureDecoded);
    FZoomControls = new TZoomControls(this);
    FAnimatedGif = new TAnimatedGifTabs(this);
    FPageStrip = new TPageStrip(this);
    FIconsTab = new TIconsTab(this);
    FMagnifier = new TMagnifier(this);
    FThumbList->DisplayFile = [this](const QString& path) { DisplayFile(path); };
    FThumbList->ClearViewer = [this] {
        if (!FShownBeforeListing.isEmpty()) {
            FShownBeforeListing.clear();
            return;
        }
        ClearDisplay();
    };
    FThumbList->ImageSizeText = [this] { return FImageSizeText; };
    FThumbList->EnableImageCommands = [this](bool HasItem) { EnableImageCommands(HasItem); };
    // The window sees its keys and the wheel before its controls do; the list's rules decide.
    FThumbList->SetKeyWindow(this);
    FThumbList->ScaleBoxHasFocus = [this] {
        const QWidget* scale = FShell->Control(QStringLiteral("ScaleCombo"));
        const QWidget* focus = QApplication::focusWidget();
        return scale && focus && (focus == scale || scale->isAncestorOf(focus));
    };
    connect(FThumbList, &TThumbList::FirstItemListed, this, [this] { plat::guarded([&] { FirstItemListed(); }); });
    connect(FThumbList, &TThumbList::FolderListed, this, [this](int Count) { plat::guarded([&] { FolderListed(Count); }); });

    // The folder pane, address bar and favourites, left of the display area; the folder it names
    // is the one the thumbnail list shows.
    FFolderBrowser = new TFolderBrowser(this);
    FFolderBrowser->Explorer()->AddDesktopRoots();
    FShell->SetFolderPane(FFolderBrowser);
    ConnectShellHooks();
    connect(FFolderBrowser, &TFolderBrowser::ExplorerChange, FThumbList, &TThumbList::SetFolder);
    // The toolbar's "Folders" button is the shell's item; the browser's own action keeps the state
    // (enabled while the pane is closed), which the shell's item follows.
    QAction* showFolders = FFolderBrowser->btnShowFolders();
    showFolders->setObjectName(QString());
    FShell->SetHandler(QStringLiteral("btnShowFolders"), [this] { FFolderBrowser->btnShowFoldersClick(); });
    FUpdateCheck = new TUpdateCheck(FShell, this);
    FShell->SetHandler(QStringLiteral("btnCheckForUpdate"), [this] { FUpdateCheck->btnCheckForUpdateClick(); });
    auto followShowFolders = [this, showFolders] {
        FShell->SetItemEnabled(QStringLiteral("btnShowFolders"), showFolders->isEnabled());
    };
    connect(showFolders, &QAction::changed, this, followShowFolders);
    followShowFolders();
    // The browser's favourites and address boxes sit on the top dock's captioned toolbars; the
    // address bar is shown while the pane is closed, and a closed pane leaves no column.
    FShell->ReplaceControl(QStringLiteral("cobFavorites"), FFolderBrowser->Favorites());
    FShell->ReplaceControl(QStringLiteral("ExplorerCombo"), FFolderBrowser->ExplorerCombo());
    FFolderBrowser->UseToolbars(FShell->Toolbar(QStringLiteral("tbarExplorerCombo")), FShell->Toolbar(QStringLiteral("tbarFavorites")));
    connect(FFolderBrowser, &TFolderBrowser::PaneShown, FShell, &TMainShell::ShowFolderPane);
    FShell->ShowFolderPane(!FFolderBrowser->Panel5()->isHidden());
    OnFirstFolderFill = [this] { FFolderBrowser->FirstFolderFill(); };
    connect(FFolderBrowser, &TFolderBrowser::FolderUnreadable, this, [this](const QString& Folder, const QString& Reason) {
        plat::guarded([&] { ShowNoFiles(Reason, Folder); });
    });
    FSettings = new TMainSettings(this);
    FSettings->ThumbOptionsChanged = [this](const ThumbListOptions& o) {
        TThumbnailOptions options = TThumbFeeder::OptionsFor(o, FThumbFeeder->Options());
        options.Background = TMainSettings::ThumbnailBackground();
        FThumbFeeder->SetOptions(options);
    };
    FSettings->ThumbOptionsChanged(FSettings->thumbOptions());
    // The View menu's list items, Select All, the cache's Clear All and the list's context menu.
    FThumbCommands = new TThumbCommands(this);
    FFullViewer = new TFullView(this);
    // Delete, Rename and the delete mode.
    FFileCommands = new TFileCommands(this);
    FFileCommands->FullViewActive = [this] { return FFullViewer && FFullViewer->FullViewActive(); };
    FFileCommands->LeaveFullView = [this] {
        if (FFullViewer)
            FFullViewer->btnHomeClick();
    };
    FMailCommands = new TMailCommands(this);

    FormCreate();

    // Centred on the screen until a stored placement says otherwise.
    resize(std::max(width(), 800), std::max(height(), 600));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    // The parts that hold this window through its interfaces go while it is whole: the window's
    // own teardown in QWidget (hiding it, removing its children) still sends them events, and by
    // then the interfaces they would call are gone. The shell goes last, the others use its items.
    delete FZoomControls;
    FZoomControls = nullptr;
    delete FAnimatedGif;
    FAnimatedGif = nullptr;
    delete FPageStrip;
    FPageStrip = nullptr;
    delete FIconsTab;
    FIconsTab = nullptr;
    delete FMagnifier;
    FMagnifier = nullptr;
    delete FFullViewer;
    FFullViewer = nullptr;
    delete FDisplayPages;
    FDisplayPages = nullptr;
    delete FFileCommands;
    FFileCommands = nullptr;
    delete FMailCommands;
    FMailCommands = nullptr;
    delete FThumbCommands;
    FThumbCommands = nullptr;
    delete FSettings;
    FSettings = nullptr;
    delete FFolderBrowser;
    FFolderBrowser = nullptr;
    // The bar takes the list with it unless the list was placed elsewhere, which then owns it.
    if (FThumbList->parent() == FThumbBar->ListHolder())
        FThumbList = nullptr;
    delete FThumbBar;
    FThumbBar = nullptr;
    delete FShell;
    FShell = nullptr;
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::PlaceThumbList(QWidget* Container)
{
    if (FThumbBar->widget() == FThumbList)
        FThumbBar->setWidget(nullptr);
    FThumbList->setParent(Container);
    if (Container && Container->layout())
        Container->layout()->addWidget(FThumbList);
    FThumbList->show();
}

plat::TargetHandle TfrmMain::MessageHandle() const
{
    return FMessages->handle();
}

void TfrmMain::FormCreate()
{
    FReaderProcessId = 0;
    FReaderStarted = false;
    setFont(QApplication::font());
    FCanvasFont = font();

    // The status bar's panels (StatusPanels.h); the shown file's takes the remaining width.
    for (int i = 0; i < StatusPanelCount; ++i) {
        const auto name = TStatusPanel(i);
        TTBXStatusPanel* panel = FStatusBar->AddPanel(name == TStatusPanel::FilePath);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->SetBold(StatusPanelBold(name));
    }
    StatusPanel(*FStatusBar, TStatusPanel::CacheSize)->SetPathEllipsis(true);
    StatusPanel(*FStatusBar, TStatusPanel::FilePath)->SetPathEllipsis(true);
    SetStatusText(TStatusPanel::FilePosition, QStringLiteral("0 of 0"));
    SetStatusText(TStatusPanel::ImageSize, QStringLiteral("Img size: 0x0"));
    SetStatusText(TStatusPanel::Zoom, QStringLiteral("Zoom: 0x0"));
    SetStatusText(TStatusPanel::FileSize, QStringLiteral("File Size: 0 bytes"));
    SetStatusText(TStatusPanel::Selection, QStringLiteral("0 files selected"));
    SetStatusText(TStatusPanel::CacheSize, QString());
    SetStatusText(TStatusPanel::FilePath, QString());

    DeleteStaleTempFiles();

    const QString installPath = ReadInstallPath();
    if (!installPath.isEmpty())
        HandleStartArchive(installPath, QCoreApplication::applicationDirPath(), plat::programVersion());

    for (const char* e : ::MediaExtensions)
        FMediaExtensions.add(QString::fromLatin1(e));

    FFolderBrowser->Favorites()->clear();
    FFolderBrowser->Favorites()->LoadFavorites();

    // The application's help: HTML pages beside the program.
    qApp->setProperty("HelpFile", QCoreApplication::applicationDirPath() + QStringLiteral("/help/"));

    if (!installPath.isEmpty())
        ReplaceStarter(installPath);

    FFirstFillPending = true;

    for (const char* e : ViewableExtensions)
        FKnownExtensions.add(QString::fromLatin1(e).toUpper());
    FThumbList->Model()->SetKnownExtensions(FKnownExtensions);

    const QStringList v = plat::programVersion().split('.');
    FVersion = v.mid(0, 2).join('.');
    FFullVersion = v.join('.');
    PivoraOptions.Version = FVersion;
    PivoraOptions.FullVersion = FFullVersion;
    setWindowTitle(QStringLiteral("Pivora Version ") + PivoraOptions.Version);
}

void TfrmMain::AfterStartBoxes(std::function<void()> Step)
{
    FShell->AfterStartTips(std::move(Step));
}

bool TfrmMain::IsMediaExtension(const QString& Ext) const
{
    return IsMediaFileExtension(Ext);
}

void TfrmMain::SetKnownExtension(const QString& Ext, bool Known)
{
    const QString upper = Ext.toUpper();
    const int at = FKnownExtensions.indexOf(upper);
    if (Known) {
        if (upper.isEmpty() || at >= 0)
            return;
        FKnownExtensions.add(upper);
    } else {
        if (at < 0)
            return;
        FKnownExtensions.remove(at);
    }
    // The list's filter works on its own copy: it takes the new one at its next fill.
    FThumbList->Model()->SetKnownExtensions(FKnownExtensions);
}

QStringList TfrmMain::ListedFiles() const
{
    QStringList files;
    const TThumbModel* model = FThumbList->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        files << model->FullPath(row);
    return files;
}

QStringList TfrmMain::SelectedFiles() const
{
    QStringList files;
    for (int row : FThumbList->SelectedRows())
        files << FThumbList->Model()->FullPath(row);
    return files;
}

void TfrmMain::SetStatusText(TStatusPanel Panel, const QString& Text)
{
    ::SetStatusText(*FStatusBar, FCanvasFont, Panel, Text);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window manager restoring a minimised window sends a spontaneous show; that is not a showing.
    if (event->spontaneous())
        return;
    RestoreFormStorage(TFormStorage::FormStorage1);
    RestoreFormStorage(TFormStorage::FormStorage2);
    FormShow();
}

void TfrmMain::FormShow()
{
    if (CaptureRequested() || Cancelled())
        return;
    if (PivoraOptions.FirstStart)
        setWindowState(windowState() | Qt::WindowMaximized);
    FSettings->rebuildThumbColumns();
    FFullViewer->btnHideExplorerClick();
    plat::postMessage(FMessages->handle(), WM_FIRSTFOLDERFILL);
    SetStatusText(TStatusPanel::FilePosition, QStringLiteral("0 of %1").arg(FThumbList->Model()->rowCount()));
    // Large or small toolbar icons, as the item of that size would give them when clicked.
    const bool large = PivoraOptions.IconSize;
    FShell->SetItemChecked(large ? QStringLiteral("mnuLargeIcons") : QStringLiteral("mnuSmallIcons"), true);
    FShell->UseLargeIcons(large);
    RestoreFormStorage(TFormStorage::FormStorage1);
    // The command line names a file (its folder is shown and the file selected once listed) or a
    // folder (shown, its first file selected). The stored last folder was restored above, so the
    // argument is applied after it.
    FCommandLineFile.clear();
    const QString argument = FArguments.size() > 1 ? FArguments[1] : QString();
    if (!argument.isEmpty()) {
        const QFileInfo named(argument);
        if (named.isDir()) {
            FFolderBrowser->SetPanel2Caption(QDir::cleanPath(named.absoluteFilePath()));
        } else {
            FCommandLineFile = QDir::cleanPath(named.absoluteFilePath());
            FFolderBrowser->SetPanel2Caption(QDir::cleanPath(named.absolutePath()));
        }
    }
    // A picture named on the command line is shown at once, in the window's first paint or soon
    // after it, not once its folder has been found in the tree and listed: its decode began while
    // the windows were made.
    if (FFirstFillPending && !FCommandLineFile.isEmpty() && IsPictureFileExtension(FileExtension(FCommandLineFile))) {
        FShownBeforeListing = FCommandLineFile;
        DisplayFile(FCommandLineFile);
    }
    plat::postMessage(FMessages->handle(), WM_AFTERSHOW);
}

intptr_t TfrmMain::HandleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case WM_FIRSTFOLDERFILL:
        FFocusListAtFill = true;
        if (OnFirstFolderFill)
            OnFirstFolderFill();
        FFirstFillPending = false;
        return 0;
    case WM_AFTERSHOW:
        AfterShow();
        return 0;
    default:
        return OnNewsMessage ? OnNewsMessage(msg, wParam, lParam) : 0;
    }
}

void TfrmMain::AfterShow()
{
    SettingsLoaded = true;
    // The first file (or the command-line file) is selected as the folder is listed (FirstItemListed,
    // FolderListed): listing runs on a worker and usually ends after this step.
    update();
    // The update question is one of the start's boxes: it waits while the tips are up, and comes
    // after the first fill's warning (the fill waits for the file system's answer).
    if (PivoraOptions.AskDownload || !frmAskforDownload || FClosing)
        return;
    const auto ask = [this] {
        AfterStartBoxes([this] {
            if (!FClosing && frmAskforDownload && frmAskforDownload->exec() == QDialog::Accepted && FUpdateCheck)
                FUpdateCheck->btnCheckForUpdateClick();
        });
    };
    if (FFolderBrowser->FirstFillWaiting())
        connect(FFolderBrowser, &TFolderBrowser::FirstFillDone, this, ask, Qt::SingleShotConnection);
    else
        ask();
}

void TfrmMain::FirstItemListed()
{
    if (!FCommandLineFile.isEmpty() || !FThumbList->SelectedRows().isEmpty())
        return;
    if (SelectFirstThumb() && CurrentFolder)
        FFolderBrowser->AddFavoriteFolder(CurrentFolder->ParsingName());
    FocusListAfterFirstFill();
}

void TfrmMain::FocusListAfterFirstFill()
{
    // The list is where the keys step the pictures: it has the focus once the first fill has chosen
    // its file. Later folder changes leave the focus where the user put it (the tree, say).
    if (!FFocusListAtFill || FThumbList->SelectedRows().isEmpty())
        return;
    FFocusListAtFill = false;
    if (FThumbList->isVisible())
        FThumbList->ActiveView()->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::FolderListed(int Count)
{
    if (Count == 0)
        ShowNoFiles(FThumbList->Model()->ListError());
    // What the user chose while the folder was listed stays chosen.
    bool focused = !FThumbList->SelectedRows().isEmpty();
    if (focused)
        FCommandLineFile.clear();
    else if (!FCommandLineFile.isEmpty())
        focused = SelectCommandLineFile();
    if (!focused)
        focused = SelectFirstThumb();
    if (focused && CurrentFolder)
        FFolderBrowser->AddFavoriteFolder(CurrentFolder->ParsingName());
    EnableImageCommands(Count > 0);
    FocusListAfterFirstFill();
    FFocusListAtFill = false;
    FShownBeforeListing.clear();
}

bool TfrmMain::SelectFirstThumb()
{
    EnableImageCommands(FThumbList->Model()->rowCount() > 0);
    if (FThumbList->Model()->rowCount() == 0)
        return false;
    FThumbList->SelectOnly(0);
    return true;
}

bool TfrmMain::SelectCommandLineFile()
{
    const int row = FThumbList->Model()->FindThumbNode(FCommandLineFile);
    if (row < 0)
        return false;
    FThumbList->SelectOnly(row, true);
    FCommandLineFile.clear();
    return true;
}

void TfrmMain::ClearDisplay()
{
    FPictures->Cancel();
    SetDecodeBusy(false);
    FDst->clear();
    FImageSizeText.clear();
    FDisplayedFile.clear();
    FZoomControls->ResetGauges();
    setWindowTitle(QStringLiteral("Pivora Version ") + FVersion);
}

void TfrmMain::ShowNoFiles(const QString& ReadError, const QString& Folder)
{
    FThumbList->FSelectedPath.clear();
    FThumbList->FDisplayedIndex = -1;
    ClearDisplay();
    const QString install = ReadInstallPath();
    QImage picture;
    // "Nothing to show" is for a folder that holds nothing; one that could not be read says so.
    if (ReadError.isEmpty() && !install.isEmpty() && QFileInfo(install + QStringLiteral("No Files.jpg")).isFile())
        DecodePictureInto(picture, install + QStringLiteral("No Files.jpg"));
    FDst->setImage(picture);
    FThumbList->WriteFilePanels(-1);
    SetStatusText(TStatusPanel::Zoom, QStringLiteral("Zoom: 0x0"));
    SetStatusText(TStatusPanel::Selection, QStringLiteral("0 files selected"));
    if (!ReadError.isEmpty()) {
        const QString text =
            QStringLiteral("Cannot read %1: %2").arg(Folder.isEmpty() ? FThumbList->Model()->Folder() : Folder, ReadError);
        SetStatusText(TStatusPanel::FilePath, text);
        FDst->setPlaceholderText(text);   // the emptied viewer has room for the whole line
        WriteLog(QStringLiteral("Folder"), 2, text);
    }
}

bool TfrmMain::ViewerScaleChanged(bool Scale)
{
    if (Scale)
        FDst->setScale(1.0);
    if (FDisplayedFile.isEmpty())
        return false;
    DisplayFile(FDisplayedFile);
    return true;
}

void TfrmMain::ConnectShellHooks()
{
    TShellHooks& hooks = FShell->Hooks;
    hooks.ThumbCount = [this] { return FThumbList->Model()->rowCount(); };
    hooks.ThumbCacheSize = [this] { return qint64(FThumbFeeder->Pool()->MemoryCache().Bytes()); };
    hooks.CacheSizePanelText = [this] { return StatusPanel(*FStatusBar, TStatusPanel::CacheSize)->Caption(); };
    hooks.ViewerHasPicture = [this] { return !FDst->image().isNull(); };
    hooks.FocusedThumbPath = [this] {
        const QModelIndex current = FThumbList->ActiveView()->currentIndex();
        return current.isValid() ? FThumbList->Model()->FullPath(current.row()) : QString();
    };
    hooks.FocusedPathChosen = [this](const QString& Path) { FThumbList->FSelectedPath = Path; };
    hooks.RestoreDisplay = [this] {
        FShell->Pages()->setCurrentWidget(FShell->Page(QStringLiteral("tabDisplay")));
        if (FThumbBar->isHidden())
            FThumbBar->show();
        if (FThumbList->isVisible())
            FThumbList->ActiveView()->setFocus();
    };
}

bool TfrmMain::FormCloseQuery()
{
    return true;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    SaveFormStorage(TFormStorage::FormStorage1);
    SaveFormStorage(TFormStorage::FormStorage2);
    FormClose();
    event->accept();
    emit Closed();
}

void TfrmMain::FormClose()
{
    SaveSettingsWhenLoaded();
}

void TfrmMain::SaveSettingsWhenLoaded()
{
    if (SettingsLoaded && OnSaveSettings)
        OnSaveSettings();
}

void TfrmMain::FormDestroy()
{
    FClosing = true;
    // The news threads end before anything they use goes; their last reports meet FClosing.
    for (const auto& step : NewsDestroySteps)
        step();
    NewsDestroySteps.clear();
    // No decode may answer a window in destruction.
    disconnect(FPictures, nullptr, this, nullptr);
    FPictures->Cancel();
    FPictures->DropAhead();
    SetDecodeBusy(false);
    // A placement that was not written at closing is written now.
    if (!FPlacementSaved && isVisible()) {
        SaveFormStorage(TFormStorage::FormStorage1);
        SaveFormStorage(TFormStorage::FormStorage2);
    }
    FPlayList.clear();
    FSlideList.clear();
    FFolderBrowser->Favorites()->SaveFavorites();
    FKnownExtensions.clear();
    DeleteStaleTempFiles();
    FMediaExtensions.clear();
}

QString TfrmMain::PlacementFile() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/pivora/pivora.INI");
}

void TfrmMain::RestorePlacement()
{
    QSettings ini(PlacementFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("TfrmMain"));
    const std::optional<QRect> normal = rectFromText(ini.value(QStringLiteral("NormPos")).toString());
    if (normal && normal->width() >= minimumWidth() && normal->height() >= minimumHeight()) {
        // A placement on a screen that is no longer there would put the window out of reach.
        const auto screens = QGuiApplication::screens();
        const bool visible = std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) {
            return s->availableGeometry().intersects(*normal);
        });
        if (visible)
            setGeometry(*normal);
    }
    if (ini.value(QStringLiteral("ShowCmd")).toInt() == 3)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::SavePlacement()
{
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    plat::changeIniFile(PlacementFile(), [&](QSettings& ini) {
        ini.beginGroup(QStringLiteral("TfrmMain"));
        ini.setValue(QStringLiteral("Flags"), 0);
        ini.setValue(QStringLiteral("ShowCmd"), isMaximized() ? 3 : 1);
        ini.setValue(QStringLiteral("PixelsPerInch"), logicalDpiY());
        ini.setValue(QStringLiteral("MinMaxPos"), QStringLiteral("-1,-1,-1,-1"));
        ini.setValue(QStringLiteral("NormPos"), rectText(normal));
        ini.setValue(QStringLiteral("FormVersion"), 0);
        ini.endGroup();
    });
    FPlacementSaved = true;
}

void TfrmMain::AddStoredProperty(TFormStorage Storage, const QString& Key, std::function<QVariant()> Get,
                                 std::function<void(const QVariant&)> Set)
{
    FStoredProperties.push_back({Storage, Key, std::move(Get), std::move(Set)});
}

void TfrmMain::RestoreFormStorage(TFormStorage Storage)
{
    if (Storage == TFormStorage::FormStorage1)
        RestorePlacement();
    QSettings ini(PlacementFile(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("TfrmMain"));
    for (const StoredProperty& p : FStoredProperties)
        if (p.storage == Storage && ini.contains(p.key))
            p.set(ini.value(p.key));
}

void TfrmMain::SaveFormStorage(TFormStorage Storage)
{
    if (Storage == TFormStorage::FormStorage1)
        SavePlacement();
    plat::changeIniFile(PlacementFile(), [&](QSettings& ini) {
        ini.beginGroup(QStringLiteral("TfrmMain"));
        for (const StoredProperty& p : FStoredProperties)
            if (p.storage == Storage)
                ini.setValue(p.key, p.get());
    });
}
