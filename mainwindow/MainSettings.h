#pragma once
// The main window's side of the preferences: what loading and saving them reads from and sets in the
// window (menu and toolbar items, the thumbnail list and its bar, the viewer, the scale box, the
// folder browser, the shared extension list). The window owns one; the preferences dialog is given
// it at creation.
//
// Every setter changes something only when the value differs from what is there, because every save
// loads everything again. Items are found by objectName among the shell's items and controls, then
// the thumbnail bar's. Values whose control belongs to a window or a component that does not exist
// yet (the update question's box, the news tabs' server boxes, the zip component, ...) are kept
// here, so a save writes back what the load gave.
#include "core/MainSettingsTarget.h"
#include "mainwindow/MainWindowHooks.h"

#include <QObject>
#include <QRgb>
#include <QStringList>

#include <array>
#include <functional>
#include <map>

class QAction;
class QWidget;
class TImageListEx;

class TMainSettings : public QObject, public IMainSettingsTarget {
    Q_OBJECT
public:
    explicit TMainSettings(IMainSettingsHost* Main);

    // Called after the thumbnail options changed (size, border, highlight, details, cache options,
    // ...), with the new options: for whoever makes and caches the thumbnails.
    std::function<void(const ThumbListOptions&)> ThumbOptionsChanged;

    // The view style Tag (0, 2, 3, 4; 1 small icons) becomes the list's and PivoraOptions.FileListType,
    // the view button of that tag is ticked and the others not, and the list sits on the button face
    // colour for thumbnails, else on the window colour.
    void ApplyViewStyle(int Tag);

    // The background of the pictures' thumbnails: the list's colour in the thumbnails style.
    static QRgb ThumbnailBackground();

    // The image index an item was given last (-1: none).
    int itemImage(const QString& item) const;
    // Item shows the icon of files named like sampleName ("test.pdf"); no icon when there is none.
    static void ShowIconForFile(QAction* item, TImageListEx* images, const QString& sampleName);
    // Takes ext (".PDF", any case) out of the window's known extensions and the list's filter.
    void removeKnownExtension(const QString& ext);

    // IMainSettingsTarget
    bool itemChecked(const QString& item) const override;
    void setItemChecked(const QString& item, bool checked) override;
    void setItemEnabled(const QString& item, bool enabled) override;
    bool itemVisible(const QString& item) const override;
    void setItemVisible(const QString& item, bool visible) override;
    void setItemCaption(const QString& item, const QString& caption) override;
    void setItemHint(const QString& item, const QString& hint) override;
    void setItemImage(const QString& item, int imageIndex) override;
    void setItemIconForFile(const QString& item, const QString& sampleName) override;
    void setToolbarVisible(const QString& toolbar, bool visible) override;

    void setListGridLines(bool horizontal, bool vertical) override;
    void rebuildThumbColumns() override;
    void setListFileSizeFormat(int format) override;
    void setListViewStyle(int style) override;
    void setListColour(plat::Colour colour) override;
    void setListShowsAllFiles(bool all) override;
    ThumbListOptions thumbOptions() const override { return FThumbs; }
    void setThumbOptions(const ThumbListOptions& options) override;
    void setThumbWidthTrackVisible(bool visible) override;

    void setScaleComboIndex(int index) override;
    void setViewerScrollBarSize(int size) override;
    plat::Colour viewerBackground() const override { return FViewerBackground; }
    void setViewerBackground(plat::Colour colour) override;

    plat::FontRecord treeFont() const override { return FTreeFont; }
    void setTreeFont(const plat::FontRecord& font) override;
    void setListFont(const plat::FontRecord& font) override;

    void showToolbarCaptions(bool shown) override;
    void applyMenuTheme(int menuSet) override;
    bool folderPaneVisible() const override;
    void hideFolderPane() override;
    void showFolders() override;
    // The update question's "Do not ask again" box.
    bool askAgainChecked() const override;
    void setAskAgainChecked(bool checked) override;

    NewsAccountList& newsAccounts() override;   // the window's
    bool serverBoxHasItem(const QString& name) const override { return FServerBox.contains(name); }
    void addServerBoxItem(const QString& name) override
    {
        FServerBox << name;
        if (ServerBoxItemAdded)
            ServerBoxItemAdded(name);
    }
    void resetServerBoxes() override
    {
        if (ServerBoxesReset)
            ServerBoxesReset();
    }
    int downloadListIndex() const override { return DownloadListIndex ? DownloadListIndex() : -1; }

    // The news tabs' server boxes follow the names added here and go back to their first entry on a
    // reset; the newsgroup window answers which download list is chosen (-1: none, or no window).
    std::function<void(const QString& Name)> ServerBoxItemAdded;
    std::function<void()> ServerBoxesReset;
    std::function<int()> DownloadListIndex;
    const QStringList& ServerBoxItems() const { return FServerBox; }

    bool openAnyFile() const override;   // the window's
    void setOpenAnyFile(bool open) override;
    bool isKnownExtension(const QString& ext) const override;
    void addKnownExtension(const QString& ext) override;

    void setZipAddOption(const QString& option, bool on) override { FZipOptions[option] = on; }
    void setZipArchiveName(const QString& path) override { FZipArchiveName = path; }

    // What is kept for the zip component until it exists.
    const std::map<QString, bool>& ZipOptions() const { return FZipOptions; }
    QString ZipArchiveName() const { return FZipArchiveName; }

private:
    // An item with nothing to show it yet.
    struct TKeptItem {
        bool checked = false;
        bool enabled = true;
        bool visible = true;
        QString caption, hint, iconFor;
        int image = -1;
    };
    QAction* FindAction(const QString& item) const;
    QWidget* FindControl(const QString& item) const;
    bool IsShellItem(const QString& item) const;
    void ApplyListColour();
    // The list draws its items as the thumbnail options and grid lines say.
    void ApplyListLook();

    IMainSettingsHost* FMain;
    ThumbListOptions FThumbs;
    plat::Colour FViewerBackground;
    plat::Colour FListColour;
    plat::FontRecord FTreeFont;
    std::array<bool, 8> FColumns{};
    bool FColumnsBuilt = false;
    bool FGridHorizontal = false, FGridVertical = false;   // the detail table draws no grid lines
    int FScrollBarSize = 0;
    QStringList FServerBox;
    std::map<QString, bool> FZipOptions;
    QString FZipArchiveName;
    std::map<QString, TKeptItem> FKept;
};
