#pragma once
// What loading and saving the preferences need of the main window (and of the update question's
// "Do not ask again" box and the newsgroup window's download-list choice, which the main window
// passes on). The main window implements it; tests use a recording fake.
//
// Contract: every setter is idempotent. Setting the state an item already has changes nothing
// (no relayout, no rebuild, no repaint), because a save reloads everything after nearly every
// click. Items are named by their objectName (mnuFileSize, btnScanOn, btnThumbView, ...).
#include "core/NewsAccountList.h"
#include "platform/graphics/Colour.h"
#include "platform/graphics/FontRecord.h"

#include <QString>

// The thumbnail list's display and cache options (lvThumbs and its cache).
struct ThumbListOptions {
    bool details = true;
    bool smallIcon = true;
    bool stretch = false;
    int highlight = 0;          // 0 none, 1 single colour, 2 multiple colours
    int width = 85;
    int height = 85;
    int border = 2;             // 0..7: None, Raised, DoubleRaised, Sunken, DoubleSunken, Bumped, Etched, Framed
    bool centralCache = true;   // one central cache folder, else a cache in each folder
    QString centralFolder;
    bool autoSave = false;
    bool autoLoad = false;
    bool compressCache = false; // the cache's compression, switched with automatic saving or loading
    int compression = 60;       // 0..100: how hard the cache packs its thumbnails while compression is on
    bool hotTrack = false;      // the list's paint options: hot tracking
    int hintAnimation = 0;      // 0 none, 1 fade, 2 slide
    bool operator==(const ThumbListOptions&) const = default;
};

class IMainSettingsTarget {
public:
    virtual ~IMainSettingsTarget() = default;

    // Menu items and tool buttons.
    virtual bool itemChecked(const QString& item) const = 0;
    virtual void setItemChecked(const QString& item, bool checked) = 0;
    virtual void setItemEnabled(const QString& item, bool enabled) = 0;
    virtual bool itemVisible(const QString& item) const = 0;
    virtual void setItemVisible(const QString& item, bool visible) = 0;
    virtual void setItemCaption(const QString& item, const QString& caption) = 0;
    virtual void setItemHint(const QString& item, const QString& hint) = 0;
    virtual void setItemImage(const QString& item, int imageIndex) = 0;       // -1: no image
    virtual void setItemIconForFile(const QString& item, const QString& sampleName) = 0;
    virtual void setToolbarVisible(const QString& toolbar, bool visible) = 0;

    // The thumbnail list.
    virtual void setListGridLines(bool horizontal, bool vertical) = 0;
    virtual void rebuildThumbColumns() = 0;                  // BuildThumbColumns
    virtual void setListFileSizeFormat(int format) = 0;     // 0 Explorer, 1 actual, 2 disk usage
    virtual void setListViewStyle(int style) = 0;           // 0 icons, 1 small icons, 2 list, 3 details, 4 thumbnails
    virtual void setListColour(plat::Colour colour) = 0;
    virtual void setListShowsAllFiles(bool all) = 0;         // the enumeration filter removed
    virtual ThumbListOptions thumbOptions() const = 0;
    virtual void setThumbOptions(const ThumbListOptions& options) = 0;
    virtual void setThumbWidthTrackVisible(bool visible) = 0;   // trkThumbWidth

    // The viewer.
    virtual void setScaleComboIndex(int index) = 0;
    virtual void setViewerScrollBarSize(int size) = 0;       // -1 none, 0 the system's
    virtual plat::Colour viewerBackground() const = 0;
    virtual void setViewerBackground(plat::Colour colour) = 0;

    // The folder tree's font (saved) and the thumbnail list's (made equal to it).
    virtual plat::FontRecord treeFont() const = 0;
    virtual void setTreeFont(const plat::FontRecord& font) = 0;
    virtual void setListFont(const plat::FontRecord& font) = 0;

    // General.
    virtual void showToolbarCaptions(bool shown) = 0;        // ShowToolbarCaptions / HideToolbarCaptions
    virtual void applyMenuTheme(int menuSet) = 0;            // 0 Windows XP, 1 Office XP
    virtual bool folderPaneVisible() const = 0;             // Panel5
    virtual void hideFolderPane() = 0;
    virtual void showFolders() = 0;                          // btnShowFoldersClick
    virtual bool askAgainChecked() const = 0;               // cbxAskAgain of the update question
    virtual void setAskAgainChecked(bool checked) = 0;

    // News.
    virtual NewsAccountList& newsAccounts() = 0;            // FNewsAccounts
    virtual bool serverBoxHasItem(const QString& name) const = 0;   // cbxNewsServerUpload
    virtual void addServerBoxItem(const QString& name) = 0;         // to both server boxes
    virtual void resetServerBoxes() = 0;                             // both to their first entry
    virtual int downloadListIndex() const = 0;              // cbDownload of the newsgroup window

    // Extra file types.
    virtual bool openAnyFile() const = 0;                    // FOpenAnyFile
    virtual void setOpenAnyFile(bool open) = 0;
    virtual bool isKnownExtension(const QString& ext) const = 0;   // FKnownExtensions
    virtual void addKnownExtension(const QString& ext) = 0;

    // The zip component's add options (AddDirNames, AddZipTime, AddForceDOS, AddVolume, AddFromDate).
    virtual void setZipAddOption(const QString& option, bool on) = 0;
    virtual void setZipArchiveName(const QString& path) = 0;
};
