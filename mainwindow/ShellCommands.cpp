/*
 * Describes the main window's shell as four static tables: the containers (menus, toolbars and
 * popups), the commands placed in them, the tab pages and the tip texts. Entries link by object
 * name. Each command names its container, and each container names "MenuBar", nothing, or a
 * container listed before it. Each table is a function-local static, built on the first call and
 * returned by const reference, so every caller sees the same vector for the rest of the run.
 */
#include "mainwindow/ShellCommands.h"

namespace {
using K = TShellContainer::Kind;
using F = TShellCommand::Flag;
// Flag shorthands for the command table: Chk marks an entry that can be checked and starts
// unchecked, and On marks one that can be checked and starts checked.
constexpr unsigned Chk = F::Checkable;
constexpr unsigned On = F::Checkable | F::Checked;
// Sep is ORed onto other flags to put a separator before the entry, as in Chk | Sep for Large
// Icons or On | Sep for Windows XP Style.
constexpr unsigned Sep = F::SeparatorBefore;
} // namespace

// Each row holds the object name, the parent's name, the caption, the kind, an icon name and a
// tooltip. The rows whose parent is "MenuBar" are, in table order, File, Image (named Edit1),
// View, Preferences, Tools (named TBSubmenuItem10) and Help; the & in their captions is the
// mnemonic marker Qt menus use. Tools holds ten submenus, View two, and View's File Browser three
// more.
const std::vector<TShellContainer>& ShellContainers()
{
    // Every parent appears before its children, so one pass in table order meets each parent
    // first. The five toolbars and two popups have an empty parent, and the popups also have an
    // empty caption; popWallpaper hangs inside popDisplay. TBSubmenuItem15, a menu on the main
    // toolbar, is the only row with an icon and a tooltip.
    static const std::vector<TShellContainer> t{
        {"File1", "MenuBar", "&File", K::Menu, {}, {}},
        {"Edit1", "MenuBar", "&Image", K::Menu, {}, {}},
        {"View1", "MenuBar", "&View", K::Menu, {}, {}},
        {"mnuFileBrowser", "View1", "File Browser", K::Menu, {}, {}},
        {"mnuColumns", "mnuFileBrowser", "Columns", K::Menu, {}, {}},
        {"mnuFileSizeFormat", "mnuFileBrowser", "File Size Format", K::Menu, {}, {}},
        {"mnuDeleteFiles", "mnuFileBrowser", "Delete Files", K::Menu, {}, {}},
        {"mnuToolbars", "View1", "Toolbars", K::Menu, {}, {}},
        {"Preferences1", "MenuBar", "&Preferences", K::Menu, {}, {}},
        {"TBSubmenuItem10", "MenuBar", "Tools", K::Menu, {}, {}},
        {"mnuScreenCapture", "TBSubmenuItem10", "Screen Capture", K::Menu, {}, {}},
        {"mnuSendMenu", "TBSubmenuItem10", "Send", K::Menu, {}, {}},
        {"mnuSearchMenu", "TBSubmenuItem10", "Search", K::Menu, {}, {}},
        {"mnuSlideShowMenu", "TBSubmenuItem10", "Slide Show", K::Menu, {}, {}},
        {"mnuCacheMenu", "TBSubmenuItem10", "Cache", K::Menu, {}, {}},
        {"mnuBugReport", "TBSubmenuItem10", "Bug Report", K::Menu, {}, {}},
        {"mnuSetWallpaper", "TBSubmenuItem10", "Set Wallpaper", K::Menu, {}, {}},
        {"mnuNewsMenu", "TBSubmenuItem10", "News", K::Menu, {}, {}},
        {"mnuMultimedia", "TBSubmenuItem10", "Multimedia", K::Menu, {}, {}},
        {"mnuWebMenu", "TBSubmenuItem10", "Web", K::Menu, {}, {}},
        {"Help1", "MenuBar", "&Help", K::Menu, {}, {}},
        {"tbarMain", {}, "Main", K::Toolbar, {}, {}},
        {"TBSubmenuItem15", "tbarMain", "News", K::Menu, "mail-send-receive", "Newsgroup binaries"},
        {"tbarFavorites", {}, "Favorites", K::Toolbar, {}, {}},
        {"tbarExplorerCombo", {}, "Address", K::Toolbar, {}, {}},
        {"tbarZoom", {}, "Zoom", K::Toolbar, {}, {}},
        {"tbarScale", {}, "Scale", K::Toolbar, {}, {}},
        {"popDisplay", {}, {}, K::Popup, {}, {}},
        {"popWallpaper", "popDisplay", "Set Wallpaper", K::Menu, {}, {}},
        {"popIcons", {}, {}, K::Popup, {}, {}},
    };
    // Thirty rows, each container named once; the reference stays valid for the whole run because
    // the vector is a function-local static.
    return t;
}

// Each row holds the object name, the container's name, the caption, a shortcut, a tooltip, an
// icon theme name such as document-save, the flags and a group name; {} leaves a field empty and 0
// sets no flag. Every container named here is a row of ShellContainers. Each of the eleven
// shortcuts, from Ctrl+S to Ctrl+F, appears once. Of the F::Widget rows, only lblAddress has a
// caption, "Address " with its trailing space.
const std::vector<TShellCommand>& ShellCommands()
{
    // Rows sharing a group name form a set with exactly one member flagged On at start: Explorer
    // in SizeFormat, To Recycle Bin in DeleteMode, Small Icons in IconSize and Windows XP Style in
    // Theme. The nine Columns rows carry no group, so each is checked on its own; Size, Image
    // Properties and File Type start checked. Nine rows carry F::Hidden: Save, the six Image items
    // under the comment below, Home and Thumbnails On. The four wallpaper choices appear twice,
    // under Tools and in the viewer's popup, with different names.
    static const std::vector<TShellCommand> t{
        // File
        {"mnuSave", "File1", "Save", "Ctrl+S", {}, "document-save", F::Hidden, {}},
        {"mnuSaveAs", "File1", "Save As...", "F12", {}, "document-save-as", 0, {}},
        {"mnuPrintPreview", "File1", "Print Preview", {}, {}, "document-print-preview", Sep, {}},
        {"mnuPrintSetup", "File1", "Print Setup", {}, {}, "document-page-setup", 0, {}},
        {"mnuPrint", "File1", "Print", "Ctrl+P", {}, "document-print", 0, {}},
        {"mnuSelectAll", "File1", "Select All", "Ctrl+A", {}, "edit-select-all", Sep, {}},
        {"mnuDeSelectAll", "File1", "De-Select All", {}, {}, {}, 0, {}},
        {"mnuDelete", "File1", "Delete", {}, {}, "edit-delete", Sep, {}},
        {"mnuRename", "File1", "Rename", "F2", {}, "insert-text", 0, {}},
        {"mnuExit", "File1", "Exit", {}, {}, "application-exit", Sep, {}},
        // Image
        {"mnuEditImage", "Edit1", "External Edit", "Ctrl+I", {}, "document-edit", 0, {}},
        {"mnuImageColors", "Edit1", "Colors...", {}, {}, "color-select", Sep, {}},
        {"mnuImageEffects", "Edit1", "Effects...", {}, {}, "preferences-desktop-appearance", 0, {}},
        {"mnuImageFormat", "Edit1", "Format properties...", {}, {}, "document-properties", 0, {}},
        {"mnuConvertMany", "Edit1", "Convert Multiple Images", {}, {}, "system-run", 0, {}},
        // Items of submenus that are not part of the interface, kept for the shell: never shown.
        {"mnuImageColorAdjust", "Edit1", "Color Adjust", {}, {}, {}, F::Hidden, {}},
        {"mnuImageCalcColors", "Edit1", "Calculate Image colors", {}, {}, {}, F::Hidden, {}},
        {"mnuImageNeg", "Edit1", "Negative", {}, {}, {}, F::Hidden, {}},
        {"mnuImageGrayScale", "Edit1", "Grayscale", {}, {}, {}, F::Hidden, {}},
        {"TBItem67", "Edit1", "True Color", {}, {}, {}, F::Hidden, {}},
        {"mnuImageBW", "Edit1", "Black and White", {}, {}, {}, F::Hidden, {}},
        {"mnuZoomIn", "Edit1", "Zoom In", "Ctrl+H", {}, "zoom-in", Sep, {}},
        {"mnuZoomOut", "Edit1", "Zoom Out", "Ctrl+J", {}, "zoom-out", 0, {}},
        {"mnuRotateLeft", "Edit1", "Rotate Left", "Ctrl+L", {}, "object-rotate-left", Sep, {}},
        {"mnuRotateRight", "Edit1", "Rotate Right", "Ctrl+R", {}, "object-rotate-right", 0, {}},
        // View, File Browser
        {"mnuFileSize", "mnuColumns", "Size", {}, {}, {}, On, {}},
        {"mnuImageProperties", "mnuColumns", "Image Properties", {}, {}, {}, On, {}},
        {"mnuFileType", "mnuColumns", "File Type", {}, {}, {}, On, {}},
        {"mnuModifyDate", "mnuColumns", "Modify Date", {}, {}, {}, Chk, {}},
        {"mnuAccessDate", "mnuColumns", "Access Date", {}, {}, {}, Chk, {}},
        {"mnuCreateDate", "mnuColumns", "Create Date", {}, {}, {}, Chk, {}},
        {"mnuAttributes", "mnuColumns", "Attributes", {}, {}, {}, Chk, {}},
        {"mnuPath", "mnuColumns", "Path", {}, {}, {}, Chk, {}},
        {"mnuDOSPath", "mnuColumns", "DOS Path", {}, {}, {}, Chk, {}},
        {"mnuExplorer", "mnuFileSizeFormat", "Explorer", {}, {}, {}, On, "SizeFormat"},
        {"mnuActual", "mnuFileSizeFormat", "Actual", {}, {}, {}, Chk, "SizeFormat"},
        {"mnuDiskUsage", "mnuFileSizeFormat", "Disk Usage", {}, {}, {}, Chk, "SizeFormat"},
        {"mnuToRecycleBin", "mnuDeleteFiles", "To Recycle Bin", {}, {}, {}, On, "DeleteMode"},
        {"mnuPermanently", "mnuDeleteFiles", "Permanently", {}, {}, {}, Chk, "DeleteMode"},
        // View, Toolbars
        {"mnuTBMain", "mnuToolbars", "Main", {}, {}, {}, On, {}},
        {"mnuTBZoom", "mnuToolbars", "Zoom", {}, {}, {}, On, {}},
        {"mnuTBScale", "mnuToolbars", "Scale", {}, {}, {}, On, {}},
        {"mnuTBFavorites", "mnuToolbars", "Favorites", {}, {}, {}, On, {}},
        // Preferences
        {"TBItem57", "Preferences1", "Associations", {}, {}, {}, 0, {}},
        {"mnuBrowserOpt", "Preferences1", "Browser", {}, {}, {}, Sep, {}},
        {"mnuEmailopt", "Preferences1", "Email", {}, {}, {}, 0, {}},
        {"mnuImagesOpt", "Preferences1", "Images", {}, {}, {}, 0, {}},
        {"TBItem54", "Preferences1", "News", {}, {}, {}, 0, {}},
        {"TBItem56", "Preferences1", "Thumbs", {}, {}, {}, 0, {}},
        {"TBItem55", "Preferences1", "Zip", {}, {}, {}, 0, {}},
        {"mnuWeb", "Preferences1", "Web", {}, {}, {}, 0, {}},
        {"mnuOptions", "Preferences1", "All options", {}, {}, "preferences-system", Sep, {}},
        {"mnuLargeIcons", "Preferences1", "Large Icons", {}, {}, {}, Chk | Sep, "IconSize"},
        {"mnuSmallIcons", "Preferences1", "Small Icons", {}, {}, {}, On, "IconSize"},
        {"mnuShowCaptions", "Preferences1", "Show Captions", {}, {}, {}, On, {}},
        {"mnuWinXP", "Preferences1", "Windows XP Style", {}, {}, {}, On | Sep, "Theme"},
        {"mnuOfficeXP", "Preferences1", "Office XP Style", {}, {}, {}, Chk, "Theme"},
        // Tools
        {"mnuCaptureDeskTop", "mnuScreenCapture", "Desktop", {}, {}, {}, 0, {}},
        {"mnuCaptureObject", "mnuScreenCapture", "Window or Menu", {}, {}, {}, 0, {}},
        {"mnuCaptureArea", "mnuScreenCapture", "Freehand", {}, {}, {}, 0, {}},
        {"mnuSendEmail", "mnuSendMenu", "Email", {}, {}, "mail-message-new", 0, {}},
        {"mnuFindFiles", "mnuSearchMenu", "Find Files...", "Ctrl+F", {}, "system-search", 0, {}},
        {"mnuStartSlideShow", "mnuSlideShowMenu", "Start Slide Show", {}, {}, "view-fullscreen", 0, {}},
        {"TBItem10", "mnuCacheMenu", "Clear this Folder", {}, {}, {}, 0, {}},
        {"TBItem8", "mnuCacheMenu", "Clear All", {}, {}, "edit-clear", 0, {}},
        {"SubmitReport1", "mnuBugReport", "Submit Report", {}, {}, {}, 0, {}},
        {"TBItem12", "mnuSetWallpaper", "Stretch", {}, {}, {}, 0, {}},
        {"TBItem13", "mnuSetWallpaper", "Tile", {}, {}, {}, 0, {}},
        {"TBItem14", "mnuSetWallpaper", "Centered", {}, {}, {}, 0, {}},
        {"TBItem16", "mnuSetWallpaper", "None", {}, {}, {}, 0, {}},
        {"mnuAddAccount", "mnuNewsMenu", "Add Account", {}, {}, {}, 0, {}},
        {"mnuNewsDownload", "mnuNewsMenu", "Download Binaries", {}, {}, {}, 0, {}},
        {"mnuNewsUpload", "mnuNewsMenu", "Upload Binaries", {}, {}, {}, 0, {}},
        {"mnuShowGroups", "mnuNewsMenu", "Show News Groups", {}, {}, {}, 0, {}},
        {"TBItem60", "mnuNewsMenu", "Create Contact Sheet", {}, {}, {}, 0, {}},
        {"mnuPlayAllMedia", "mnuMultimedia", "Play all media in folder", {}, {}, "media-playback-start", 0, {}},
        {"TBItem6", "mnuWebMenu", "Download Images", {}, {}, "web-browser", 0, {}},
        // Help
        {"TBItem1", "Help1", "Contents", {}, {}, "help-contents", 0, {}},
        {"TBItem64", "Help1", "Show Tips", {}, {}, "dialog-information", 0, {}},
        {"TBItem5", "Help1", "Pivora on the Web", {}, {}, "web-browser", Sep, {}},
        {"btnCheckForUpdate", "Help1", "Check for Update", {}, {}, "system-software-install", 0, {}},
        {"mnuAbout", "Help1", "About", {}, {}, "help-about", Sep, {}},
        // Main toolbar
        {"btnHome", "tbarMain", "Home", {}, "Go back to main browser window", "go-home", F::Hidden, {}},
        {"btnThumbs", "tbarMain", "Thumbnails On", {}, {}, {}, F::Hidden | On, {}},
        {"btnEdit", "tbarMain", "Edit Image", {}, {}, "document-edit", 0, {}},
        {"btnSave", "tbarMain", "Save as", {}, "Save Image as...", "document-save-as", 0, {}},
        {"btnPrint", "tbarMain", "Print", {}, "Print selected images", "document-print", 0, {}},
        {"btnShowFolders", "tbarMain", "Folders", {}, "Show the Folders List", "folder", Sep, {}},
        {"btnAddNewsAccount", "TBSubmenuItem15", "Add Account", {}, {}, {}, 0, {}},
        {"btnNewsDownload", "TBSubmenuItem15", "News Download", {}, {}, {}, 0, {}},
        {"btnNewsUpload", "TBSubmenuItem15", "News Upload", {}, {}, {}, 0, {}},
        {"btnGetGroups", "TBSubmenuItem15", "Show Groups", {}, {}, {}, 0, {}},
        {"btnEmail", "tbarMain", "Email", {}, "Email selected file(s)", "mail-message-new", 0, {}},
        {"TBItem11", "tbarMain", "Web", {}, "Get Images from the Web", "web-browser", 0, {}},
        {"TBItem4", "tbarMain", "Pref", {}, "Set Preferences", "preferences-system", 0, {}},
        {"btnPlayAllmedia", "tbarMain", "Play All", {}, "Play all media in folder", "media-playback-start", Sep, {}},
        {"tbtnSlideshow", "tbarMain", "Slide Show", {}, "Slide show", "view-fullscreen", Chk, {}},
        {"btnSearch", "tbarMain", "Search", {}, "Search computer for files", "system-search", Chk, {}},
        {"btnRename", "tbarMain", "Rename", {}, "Rename selected file(s)", "insert-text", Sep, {}},
        {"btnDelete", "tbarMain", "Delete", {}, "Delete selected file(s)", "user-trash", 0, {}},
        {"btnScanOn", "tbarMain", "Scan Faster", {}, {}, "media-seek-forward", Chk | Sep, {}},
        {"TBItem17", "tbarMain", "Help", {}, {}, "help-browser", 0, {}},
        // Zoom toolbar
        {"btnZoomOut", "tbarZoom", "Zoom Out", {}, {}, "zoom-out", 0, {}},
        {"Zoombar", "tbarZoom", {}, {}, {}, {}, F::Widget, {}},
        {"btnZoomIn", "tbarZoom", "Zoom In", {}, {}, "zoom-in", 0, {}},
        {"btnRotateLeft", "tbarZoom", "Rotate Left", {}, "Rotate image counter clockwise", "object-rotate-left", Sep, {}},
        {"RotateBar", "tbarZoom", {}, {}, {}, {}, F::Widget, {}},
        {"btnRotateRight", "tbarZoom", "Rotate Right", {}, "Rotate image clockwise", "object-rotate-right", 0, {}},
        {"btn90DegRight", "tbarZoom", "90", {}, "Rotate image 90 degrees", "object-rotate-right", 0, {}},
        {"btnReload", "tbarZoom", "Reload", {}, "Reload Image", "view-refresh", Sep, {}},
        {"btnMagnifier", "tbarZoom", "Spot Magnify", {}, {}, "zoom-fit-best", F::Checkable, {}},
        // Scale toolbar
        {"btnScale2", "tbarScale", "Scale", {}, {}, {}, F::Label, {}},
        {"ScaleCombo", "tbarScale", {}, {}, {}, {}, F::Widget, {}},
        {"TBItem9", "tbarScale", "Filter", {}, {}, {}, F::Label | Sep, {}},
        {"cbFilter", "tbarScale", {}, {}, {}, {}, F::Widget, {}},
        {"btnLinear", "tbarScale", "Antialias", {}, "Antialiasing Nearest/Linear", {}, On | Sep, {}},
        // Favourites and address toolbars
        {"TBItem59", "tbarFavorites", "Favorites", {}, {}, {}, F::Label, {}},
        {"cobFavorites", "tbarFavorites", {}, {}, {}, {}, F::Widget, {}},
        {"lblAddress", "tbarExplorerCombo", "Address ", {}, {}, {}, F::Widget, {}},
        {"ExplorerCombo", "tbarExplorerCombo", {}, {}, {}, {}, F::Widget, {}},
        // The viewer's popup
        {"popSaveAs", "popDisplay", "Save File as...", {}, {}, "document-save-as", 0, {}},
        {"popStretch", "popWallpaper", "Stretch", {}, {}, {}, 0, {}},
        {"popTile", "popWallpaper", "Tile", {}, {}, {}, 0, {}},
        {"popCentered", "popWallpaper", "Centered", {}, {}, {}, 0, {}},
        {"popNone", "popWallpaper", "None", {}, {}, {}, 0, {}},
        {"popEmail", "popDisplay", "Send Files via Email", {}, {}, "mail-message-new", 0, {}},
        {"popBackgroundColor", "popDisplay", "Background Color", {}, {}, "color-select", Sep, {}},
        {"popOptions", "popDisplay", "Options", {}, {}, "preferences-system", 0, {}},
        {"popProperties", "popDisplay", "Properties", {}, {}, "document-properties", Sep, {}},
        // The icon list's popup
        {"popSaveIcons", "popIcons", "Save selected Icons", {}, {}, "document-save-as", 0, {}},
    };
    // Many toolbar rows repeat a menu command's caption under a different name, such as btnZoomIn
    // beside mnuZoomIn, so each is its own entry; callers get the same vector on every call.
    return t;
}

// Ten pairs of a tab's object name and its caption. Captions need not follow names:
// tabNewsDownload reads "Binary Download", tabPDF reads "Document", and tabOLE shows its own
// object name.
const std::vector<TShellPage>& ShellPages()
{
    // Order is table order, starting with tabDisplay and ending with tabOLE; nothing else in these
    // tables refers to the page names.
    static const std::vector<TShellPage> t{
        {"tabDisplay", "Display"},
        {"tabEdit", "Edit"},
        {"tabAnimatedGif", "Animated Gifs"},
        {"tabIcons", "Icons"},
        {"tabAnimatedInfo", "Animated Info"},
        {"tabScreenCapture", "Screen Capture"},
        {"tabNewsDownload", "Binary Download"},
        {"tabNewsUpload", "News Upload Status"},
        {"tabPDF", "Document"},
        {"tabOLE", "tabOLE"},
    };
    // Built once on the first call; every later call returns the same vector.
    return t;
}

// Nine tip strings, indexable from 0 to 8, in table order.
const std::vector<QString>& ShellTips()
{
    // Adjacent string literals join into one, so a tip split across two source lines is still a
    // single element; each literal becomes a QString as the vector is built.
    static const std::vector<QString> t{
        "You can close the Drives and Folders window and use the folder drop down list which will appear "
        "above the thumbnail. Bring it back by clicking th Folders button in the main toolbar",
        "You can use Pivora to download image and media files from the Usenet (The collection of worldwide "
        "news servers)",
        "You need to add a News Account before you can download binaries from news servers",
        "You can use Pivora to download images from web pages",
        "You can post image and media binaries to the Usenet(The collection of worldwide news servers)",
        "You can move the Thumbnail window to a different location by dragging it around the screen",
        "There are lots of options for Pivora available from the preferences menu.",
        "Try the zoom and rotate functions!",
        "Try the magnifying glass!",
    };
    // Returned by const reference, so the tips cannot be changed through it.
    return t;
}
