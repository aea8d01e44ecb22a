#pragma once
// The program's main window: what its creation builds and in which order, what every showing does,
// the two messages it posts to itself to finish the start once it is visible, what closing saves, and
// the order in which its destruction ends and frees what it owns. Its children reach it through the
// small interfaces of MainWindowHooks.h, which it implements.
#include "core/NewsAccountList.h"
#include "mainwindow/MainWindowHooks.h"
#include "platform/messages/Messages.h"
#include "platform/strings/StringList.h"

#include <QFont>
#include <QMainWindow>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class TAnimatedGifTabs;
class TDisplayPages;
class TFolderBrowser;
class TFileCommands;
class TMailCommands;
class TFullView;
class TIconsTab;
class TMagnifier;
class TPageStrip;
class TImageListEx;
class TMainSettings;
class TMainShell;
class TPictureService;
struct TPictureResult;
class TThumbBar;
class TThumbCommands;
class TThumbFeeder;
class TThumbList;
class TTBXStatusBarVUX;
class TUpdateCheck;
class TZoomControls;
namespace plat {
class ImageView;
class MessageTarget;
}

// Posted by the show step to the window itself: the first fill of the folder view.
constexpr uint32_t WM_FIRSTFOLDERFILL = plat::WM_USER + 1000;
// Posted after WM_FIRSTFOLDERFILL, so it is handled after the first fill.
constexpr uint32_t WM_AFTERSHOW = plat::WM_USER + 7;

class TfrmMain : public QMainWindow,
                 public IMainShellHost,
                 public IZoomControlsHost,
                 public IThumbBarHost,
                 public IThumbCommandsHost,
                 public IDisplayPagesHost,
                 public IFolderBrowserHost,
                 public IMainSettingsHost,
                 public INewsTabsHost,
                 public virtual IListedFiles {
    Q_OBJECT
public:
    // Pictures: the picture service the window takes as its own (the start makes it first, so that
    // the picture it is to show is decoding while the window is made); none: it makes its own.
    explicit TfrmMain(QWidget* owner = nullptr, TPictureService* Pictures = nullptr);
    ~TfrmMain() override;

    QMainWindow* Window() override { return this; }

    // True when Ext (with its dot, as file-name routines give it) is one of the media extensions,
    // compared without regard to case. A whole path never matches.
    bool IsMediaExtension(const QString& Ext) const override;
    const plat::StringList& KnownExtensions() const override { return FKnownExtensions; }
    const plat::StringList& MediaExtensions() const override { return FMediaExtensions; }
    void SetKnownExtension(const QString& Ext, bool Known) override;

    // The window's message handle (workers report to it).
    plat::TargetHandle MessageHandle() const override;
    bool Closing() const override { return FClosing; }

    TTBXStatusBarVUX* StatusBar() const { return FStatusBar; }
    // The panel's text, measured in the status canvas.
    void SetStatusText(TStatusPanel Panel, const QString& Text) override;
    // Menus, toolbars, pages and docks (MainShell.h says where the other panes go).
    TMainShell* Shell() const override { return FShell; }
    void EnableImageCommands(bool Enable);
    // Width of Text in the window's font (bold when Bold) plus 5, for sizing status panels.
    int StatusTextWidth(bool Bold, const QString& Text) const;
    // The rectangle the window may take: Rect itself, or Rect kept inside the work area after
    // ClampNextGeometry (which holds for one move or size).
    QRect ClampedGeometry(const QRect& Rect);
    void ClampNextGeometry() { FClampToWorkArea = true; }
    // The user maximized or restored the window: the display routines leave its size alone.
    bool UserSizedWindow() const { return FUserSizedWindow; }
    void SetUserSizedWindow(bool Sized) { FUserSizedWindow = Sized; }
    // The folder tree, address bar and favourites; its ExplorerChange names the folder to list.
    TFolderBrowser* FolderBrowser() const override { return FFolderBrowser; }
    TImageListEx* SmallImages() const override { return FSmallImages; }
    // The list of the current folder's files. It lives in the thumbnail bar; PlaceThumbList moves it
    // into another container, and ThumbBar()->ListHolder() is where it goes back to.
    TThumbList* lvThumbs() const override { return FThumbList; }
    void PlaceThumbList(QWidget* Container);
    QStringList ListedFiles() const override;
    QStringList SelectedFiles() const override;
    // The dockable thumbnail bar around the list (ThumbBar.h).
    TThumbBar* ThumbBar() const override { return FThumbBar; }
    // The window's side of the preferences (what their load and save read and set here).
    TMainSettings* Settings() const override { return FSettings; }
    // Makes the list's thumbnails (its SetOptions takes the thumbnail preferences).
    TThumbFeeder* ThumbFeeder() const override { return FThumbFeeder; }
    // The viewer on the Display page (between the zoom and the scale toolbars). It holds the shown
    // picture unturned; free rotation is its paint transform, so its image() is the unrotated copy.
    plat::ImageView* Dst() const override { return FDst; }
    // The zoom, scale, rotation and resampling controls that drive Dst (ZoomControls.h).
    TZoomControls* ZoomControls() const { return FZoomControls; }
    // Help, "Check for Update", the version link and the download (UpdateCheck.h).
    TUpdateCheck* UpdateCheck() const { return FUpdateCheck; }
    // Shows Path (a file of the thumbnail list) on the page its kind belongs to (Display.cpp).
    void DisplayFile(const QString& Path) override;
    // The same for a file of the search results (the differences are in Display.cpp).
    void DisplaySearchItem(const QString& Path);
    // A picture is shown once its decode, on a worker of the picture service, is done: true until
    // then (the busy cursor is up meanwhile).
    bool PictureDecoding() const;
    TPictureService* Pictures() const { return FPictures; }
    // The tabs of the animation pages around a displayed GIF (AnimatedGifTabs.cpp).
    void ShowAnimatedGifTabs();
    void HideAnimatedGifTabs();
    TAnimatedGifTabs* AnimatedGif() const { return FAnimatedGif; }
    // The page strip of a multipage TIFF (PageStrip.h); choosing its entry Index shows that page
    // through the picture service, sized as a search result is (also while the user sized the window).
    TPageStrip* PageStrip() const { return FPageStrip; }
    void TifMViewImageSelect(int Index);
    // The Icons page (IconsTab.h), the full view and Home (FullView.h), the spot magnifier
    // (Magnifier.h).
    TIconsTab* IconsTab() const { return FIconsTab; }
    TFullView* FullViewer() const { return FFullViewer; }
    TMagnifier* Magnifier() const { return FMagnifier; }
    // The Play buttons, the Document page and the Word/Excel page the display routines show.
    TDisplayPages* DisplayPages() const { return FDisplayPages; }
    bool OpenAnyFile() const override { return FOpenAnyFile; }
    void SetOpenAnyFile(bool Open) override { FOpenAnyFile = Open; }
    // The full view is shown: the window is fitted around the picture.
    bool FullView() const { return FFullView; }
    void SetFullView(bool Full) { FFullView = Full; }
    QString DisplayedFile() const override { return FDisplayedFile; }
    QString ImageSizeText() const override { return FImageSizeText; }
    // The font status texts are measured with (the window's own).
    QFont& StatusCanvas() { return FCanvasFont; }

    // The program's command line (the first argument after the program's name names a file or a
    // folder to show); the show step reads it at every showing.
    void SetArguments(const QStringList& Arguments);
    // Begins the decode of the picture such a command line names, on Pictures, for the show step
    // to find done.
    static void DecodeNamedPicture(TPictureService& Pictures, const QStringList& Arguments);
    // "Scale Image to viewport" of the preferences changed: the viewer goes back to its own size when
    // scaling, and the shown file is shown again; true when there was one.
    bool ViewerScaleChanged(bool Scale);

    QString Version() const { return FVersion; }
    QString FullVersion() const { return FFullVersion; }
    // Mailing the selected files (its progress window is linked at start-up).
    TMailCommands* MailCommands() const { return FMailCommands; }

    // The file the command line names, until it has been selected in the list ("" for none).
    QString CommandLineFile() const { return FCommandLineFile; }
    NewsAccountList& NewsAccounts() override { return FNewsAccounts; }   // by server name
    // Gradients come from the toolkit, always there; the docks paint plainly without them.
    bool GradientAvailable() const { return FGradientAvailable; }
    void SetGradientAvailable(bool Available) { FGradientAvailable = Available; }
    bool FirstFillPending() const override { return FFirstFillPending; }
    // The screen capture's state while it hides and shows this window (its picker frame keeps it):
    // a capture pending or a picker cancelled on its frame, when the show step does nothing.
    std::function<bool()> CaptureRequestedState;
    std::function<bool()> CaptureCancelledState;
    bool CaptureRequested() const override { return CaptureRequestedState && CaptureRequestedState(); }
    void SetCaptureRequested(bool Requested) { CaptureRequestedState = [Requested] { return Requested; }; }
    bool Cancelled() const override { return CaptureCancelledState && CaptureCancelledState(); }
    void ClearPlayList() override { FPlayList.clear(); }
    void AfterStartBoxes(std::function<void()> Step) override;
    // The media player's list of the paths to play.
    plat::StringList& PlayList() { return FPlayList; }

    // Steps that later modules of the window hook into: the first fill, and saving the preferences
    // when the window closes after its start had finished.
    std::function<void()> OnFirstFolderFill;
    // Messages to the window's handle that it does not handle itself (the news threads' reports).
    std::function<intptr_t(uint32_t Msg, intptr_t WParam, intptr_t LParam)> OnNewsMessage;
    // The destruction's news steps, in order, once FClosing is set: each stops and waits for its
    // transfer thread, then frees what the thread used.
    std::vector<std::function<void()>> NewsDestroySteps;
    std::function<void()> OnSaveSettings;
    // Every picture the viewer gets, as it gets it (the Edit page keeps a copy).
    std::function<void(const QImage&)> OnPictureShown;
    // Saves the preferences through OnSaveSettings, once the start has loaded them (before that a save
    // would write the defaults over what is stored).
    void SaveSettingsWhenLoaded() override;
    // Loads the preferences again into everything they set (the dialog, this window, PivoraOptions).
    std::function<void()> OnLoadSettings;
    void LoadSettings() override
    {
        if (OnLoadSettings)
            OnLoadSettings();
    }

    // The two form storages of the placement file: FormStorage1 keeps the placement and its
    // properties, FormStorage2 only properties (the full view saves and restores it as well). A module
    // that owns a stored control adds its property under "<control>.<property>" ("Panel2.Caption").
    using TFormStorage = ::TFormStorage;
    void AddStoredProperty(TFormStorage Storage, const QString& Key, std::function<QVariant()> Get,
                           std::function<void(const QVariant&)> Set) override;
    void RestoreFormStorage(TFormStorage Storage);
    void SaveFormStorage(TFormStorage Storage);

signals:
    // The window has closed (placement and preferences saved): the program's message loop ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void AfterShow();
    // The list is listing the folder it was rooted at. Its first file is selected and shown as soon
    // as it is listed (unless the command line names a file, or the user chose one meanwhile); once
    // the folder is listed whole, the command-line file is selected, an empty folder shows "No
    // Files.jpg", and the commands follow the item count. The folder joins the favourites when a file
    // is selected.
    void FirstItemListed();
    void FolderListed(int Count);
    // SelectFirstThumb: the first item focused and selected (which shows it); true when an item is.
    bool SelectFirstThumb();
    // The command-line file selected when the list holds it; true when it did.
    bool SelectCommandLineFile();
    // The first fill's chosen file gets the keys: the list takes the focus (once).
    void FocusListAfterFirstFill();
    // The window as it is with nothing shown: "No Files.jpg" in the viewer, the plain caption and
    // the panels' empty texts. With ReadError (the folder could not be listed) the viewer stays
    // empty and the status bar says why: "Cannot read <Folder>: <ReadError>", of the list's folder
    // when Folder is empty.
    void ShowNoFiles(const QString& ReadError = QString(), const QString& Folder = QString());
    // The viewer emptied, the zoom and rotation back to 0, the plain caption: nothing is shown.
    void ClearDisplay();
    // What the shell asks of the window's parts (the list's count, the viewer, the cache size, ...).
    void ConnectShellHooks();
    intptr_t HandleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // DisplayFile's and DisplaySearchItem's steps; Again: the displayed file is shown again.
    void DisplayItem(const QString& Path, bool SearchItem, bool Again);
    // The rest of a picture's display once its decode arrived (on the UI thread): the pages of its
    // kind, the list item's information, the viewer and the window around it; then its
    // neighbours in the list are decoded ahead.
    void PictureDecoded(uint64_t Ticket, const TPictureResult& Result);
    void ShowDecodedPicture(const QString& Path, bool SearchItem, const TPictureResult& Result);
    // A preview of the picture on its way, where the picture will be fitted into the view.
    void ShowPreview(const TPictureResult& Result);
    // The box pictures are fitted into, in device pixels, while the view fits large pictures (else
    // invalid): what previews and the neighbours decoded ahead are reduced to.
    QSize FittedBox() const;
    void DecodeNeighboursAhead(const QString& Path);
    void SetDecodeBusy(bool Busy);

    // The placement ini ("<config>/pivora/pivora.INI", section "TfrmMain").
    QString PlacementFile() const;
    void RestorePlacement();
    void SavePlacement();

    struct StoredProperty {
        TFormStorage storage;
        QString key;
        std::function<QVariant()> get;
        std::function<void(const QVariant&)> set;
    };
    std::vector<StoredProperty> FStoredProperties;

    plat::MessageTarget* FMessages = nullptr;
    TTBXStatusBarVUX* FStatusBar = nullptr;
    TMainShell* FShell = nullptr;
    TImageListEx* FSmallImages = nullptr;
    TThumbList* FThumbList = nullptr;
    TThumbBar* FThumbBar = nullptr;
    TMainSettings* FSettings = nullptr;
    TThumbFeeder* FThumbFeeder = nullptr;
    plat::ImageView* FDst = nullptr;
    TDisplayPages* FDisplayPages = nullptr;
    TAnimatedGifTabs* FAnimatedGif = nullptr;
    TPageStrip* FPageStrip = nullptr;
    TIconsTab* FIconsTab = nullptr;
    TFullView* FFullViewer = nullptr;
    TMagnifier* FMagnifier = nullptr;
    uint64_t FPageTicket = 0;         // the request of a page chosen in the strip
    bool FShowingPage = false;        // ShowDecodedPicture shows such a page
    TPictureService* FPictures = nullptr;
    QString FDecodingPath;            // the picture whose decode is awaited
    bool FDecodingSearchItem = false;
    bool FDecodeBusy = false;
    TZoomControls* FZoomControls = nullptr;
    TUpdateCheck* FUpdateCheck = nullptr;
    TFolderBrowser* FFolderBrowser = nullptr;
    TThumbCommands* FThumbCommands = nullptr;
    TFileCommands* FFileCommands = nullptr;
    TMailCommands* FMailCommands = nullptr;
    QFont FCanvasFont;
    QStringList FArguments;
    QString FVersion;
    QString FFullVersion;
    bool FPlacementSaved = false;

    bool FUserSizedWindow = false;
    bool FClampToWorkArea = false;
    bool FOpenAnyFile = false;
    bool FFullView = false;
    QString FDisplayedFile;    // path of the file last displayed, "" before the first
    QString FImageSizeText;

    // The shared lists. Searched with FindSortedString, which uses the lists' own comparator.
    plat::StringList FKnownExtensions{true, plat::Duplicates::Ignore};   // upper case
    plat::StringList FMediaExtensions{true, plat::Duplicates::Ignore};   // as in the table
    plat::StringList FSlideList{true, plat::Duplicates::Accept};
    plat::StringList FPlayList;

    QString FCommandLineFile;
    // The command line's picture, shown at the first show before its folder is listed: the list's
    // selection of it then shows it again without emptying the viewer first.
    QString FShownBeforeListing;
    NewsAccountList FNewsAccounts;
    bool FClosing = false;
    bool FGradientAvailable = true;
    bool FFirstFillPending = false;
    bool FFocusListAtFill = false;   // from the first fill until its file is selected
    qint64 FReaderProcessId = 0;
    bool FReaderStarted = false;
};

extern TfrmMain* frmMain;
