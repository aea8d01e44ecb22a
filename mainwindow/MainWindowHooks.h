#pragma once
// What the main window's children ask of it. A child holds the small interface it needs, never the
// window: TfrmMain implements them all, a test hands a child a small fake instead.
//
// Two kinds of interface:
//   - seams, each one question a child may ask whatever it is: the shown file, the list's files,
//     the status texts, the preferences' saving, the window's busy state, the stored properties,
//     the file types;
//   - per child, the seams it uses plus the parts of the window it works on (the shell, the list,
//     the viewer, ...). A new window declares its own from the seams it needs.
// The seams are virtual bases, so the window holds each once and converts to it unambiguously.
//
// They are classes of pure virtual functions rather than std::function hooks: each is a set of
// answers the window gives together, a missing one fails the build of TfrmMain instead of being a
// null hook at run time, and a fake is one small class. std::function hooks stay where a part
// raises events that anyone may or may not listen to (TShellHooks, TDisplayHooks, TThumbList's).
#include "mainwindow/StatusPanels.h"
#include "platform/messages/Messages.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class NewsAccountList;
class QMainWindow;
class TFolderBrowser;
class TImageListEx;
class TMainSettings;
class TMainShell;
class TThumbBar;
class TThumbFeeder;
class TThumbList;
namespace plat {
class ImageView;
class StringList;
}

// The two form storages of the placement file: FormStorage1 keeps the placement and its properties,
// FormStorage2 only properties (the full view saves and restores it as well).
enum class TFormStorage { FormStorage1, FormStorage2 };

// ---- Seams ----

// The file the viewer shows.
class IShownFile {
public:
    virtual ~IShownFile() = default;
    // Its path; "" before the first and after the viewer was emptied.
    virtual QString DisplayedFile() const = 0;
    // "w x h" of the shown picture.
    virtual QString ImageSizeText() const = 0;
    // Shows Path on the page its kind belongs to.
    virtual void DisplayFile(const QString& Path) = 0;
};

// The files of the thumbnail list (the current folder's, as filtered), in list order.
class IListedFiles {
public:
    virtual ~IListedFiles() = default;
    virtual QStringList ListedFiles() const = 0;
    virtual QStringList SelectedFiles() const = 0;
};

// The status bar's texts.
class IStatusTexts {
public:
    virtual ~IStatusTexts() = default;
    virtual void SetStatusText(TStatusPanel Panel, const QString& Text) = 0;
};

// The preferences as a whole.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    // Saves them, once the start has loaded them (before that a save would write the defaults over
    // what is stored).
    virtual void SaveSettingsWhenLoaded() = 0;
    // Loads them again into everything they set.
    virtual void LoadSettings() = 0;
};

// What the window is busy with.
class IWindowState {
public:
    virtual ~IWindowState() = default;
    // Shown, and its first folder fill has not run yet.
    virtual bool FirstFillPending() const = 0;
    // The screen capture is hiding and showing the window: its show steps do nothing.
    virtual bool CaptureRequested() const = 0;
    virtual bool Cancelled() const = 0;
};

// Properties kept with the window placement.
class IStoredProperties {
public:
    virtual ~IStoredProperties() = default;
    // A module that owns a stored control adds its property under "<control>.<property>"
    // ("Panel2.Caption").
    virtual void AddStoredProperty(TFormStorage Storage, const QString& Key, std::function<QVariant()> Get,
                                   std::function<void(const QVariant&)> Set) = 0;
};

// The file types the window shows. Both lists are searched with FindSortedString, which uses the
// lists' own comparator.
class IFileTypes {
public:
    virtual ~IFileTypes() = default;
    // Extensions with their dot, upper case: the pictures and the document types switched on.
    virtual const plat::StringList& KnownExtensions() const = 0;
    // Media extensions with their dot, as in the table.
    virtual const plat::StringList& MediaExtensions() const = 0;
    // Ext (with its dot) is a media extension, without regard to case.
    virtual bool IsMediaExtension(const QString& Ext) const = 0;
};

// ---- What each child of the window holds ----

// TMainShell builds the window's menu bar, toolbars and central widget.
class IMainShellHost : public virtual ISettingsStore, public virtual IStatusTexts, public virtual IFileTypes {
public:
    virtual QMainWindow* Window() = 0;
};

// TZoomControls drives the viewer from the shell's zoom and scale controls.
class IZoomControlsHost : public virtual IShownFile, public virtual IStatusTexts, public virtual ISettingsStore {
public:
    virtual QMainWindow* Window() = 0;   // owner, and parent of the colour dialog
    virtual TMainShell* Shell() const = 0;
    virtual plat::ImageView* Dst() const = 0;
    virtual TMainSettings* Settings() const = 0;
};

// TOtherFilesMenu switches the list's document types and "Show all files".
class IOtherFilesMenuHost : public virtual ISettingsStore {
public:
    virtual TThumbList* lvThumbs() const = 0;
    virtual TMainSettings* Settings() const = 0;
    virtual TImageListEx* SmallImages() const = 0;
};

// TThumbBar holds the list and docks around the shell's pages; it makes the "Other..." menu.
class IThumbBarHost : public virtual IOtherFilesMenuHost, public virtual IWindowState,
                      public virtual IStoredProperties {
public:
    virtual QMainWindow* Window() = 0;   // whose showing places the bar
    virtual TMainShell* Shell() const = 0;
};

// TThumbCommands: the list's commands and context menu.
class IThumbCommandsHost : public virtual ISettingsStore {
public:
    virtual QMainWindow* Window() = 0;   // owner of the context menu
    virtual TMainShell* Shell() const = 0;
    virtual TThumbList* lvThumbs() const = 0;
    virtual TMainSettings* Settings() const = 0;
    virtual TThumbFeeder* ThumbFeeder() const = 0;
};

// TDisplayPages: the pages the display shows besides the picture.
class IDisplayPagesHost {
public:
    virtual ~IDisplayPagesHost() = default;
    virtual QMainWindow* Window() = 0;   // owner
    virtual TMainShell* Shell() const = 0;
    virtual TThumbList* lvThumbs() const = 0;
    virtual plat::ImageView* Dst() const = 0;
};

// TFolderBrowser: which folder the window lists.
class IFolderBrowserHost : public virtual IWindowState, public virtual IStoredProperties {
public:
    // A new folder empties the media play list.
    virtual void ClearPlayList() = 0;
    // A box of the start (Step shows it) comes after the boxes before it have closed.
    virtual void AfterStartBoxes(std::function<void()> Step) { Step(); }
};

// TMainSettings: what loading and saving the preferences reads from and sets in the window.
class IMainSettingsHost : public virtual IFileTypes {
public:
    virtual QMainWindow* Window() = 0;   // owner
    virtual TMainShell* Shell() const = 0;
    virtual TThumbList* lvThumbs() const = 0;
    virtual TThumbBar* ThumbBar() const = 0;
    virtual plat::ImageView* Dst() const = 0;
    virtual TFolderBrowser* FolderBrowser() const = 0;
    virtual TImageListEx* SmallImages() const = 0;
    virtual NewsAccountList& NewsAccounts() = 0;
    // With "Show all files", other files open in their own program.
    virtual bool OpenAnyFile() const = 0;
    virtual void SetOpenAnyFile(bool Open) = 0;
    // Ext (with its dot, any case) joins or leaves the known extensions and the list's filter.
    virtual void SetKnownExtension(const QString& Ext, bool Known) = 0;
};

// The news tabs ("Binary Download", "News Upload Status"): their pages, bodies and docks are the
// shell's; the transfer threads report to the window's message handle, whose messages of its own it
// hands on to OnNewsMessage.
class INewsTabsHost : public virtual IStatusTexts, public virtual IFileTypes {
public:
    virtual QMainWindow* Window() = 0;   // owner of the tabs' boxes; its caption
    virtual TMainShell* Shell() const = 0;
    virtual TThumbList* lvThumbs() const = 0;
    virtual TThumbFeeder* ThumbFeeder() const = 0;
    virtual plat::TargetHandle MessageHandle() const = 0;
    // The window's destruction has begun: reports change nothing from now on.
    virtual bool Closing() const = 0;
};
