/*
 * Holds each value the settings target can hand back in a plain field, so a save reads exactly
 * what the load or a later setter stored. Setters with no matching getter do nothing, since no
 * value of theirs could ever be returned. Items count as checked only once set so, and as visible
 * until hidden. The download-list index is asked of a callback the owner assigns, which may be
 * left empty.
 */
#pragma once
// The main window's side of the preferences while no main window takes them: it keeps every value
// the load gives it and hands the same values back to the save, so saving the dialog never writes
// made-up values over what the registry holds for the main window (menus, toolbars, fonts, ...).
#include "core/MainSettingsTarget.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <map>

class DetachedMainSettings : public IMainSettingsTarget {
public:
    DetachedMainSettings();

    bool itemChecked(const QString& item) const override;
    // Overwrites any earlier state; the map keeps one entry per item name.
    void setItemChecked(const QString& item, bool checked) override { m_checked[item] = checked; }
    void setItemEnabled(const QString&, bool) override {}
    // Visible is the default: only a name passed to setItemVisible with false reads as hidden, and
    // showing it again removes it from the set.
    bool itemVisible(const QString& item) const override { return !m_hidden.contains(item); }
    void setItemVisible(const QString& item, bool visible) override;
    void setItemCaption(const QString&, const QString&) override {}
    void setItemHint(const QString&, const QString&) override {}
    void setItemImage(const QString&, int) override {}
    void setItemIconForFile(const QString&, const QString&) override {}
    void setToolbarVisible(const QString&, bool) override {}

    void setListGridLines(bool, bool) override {}
    void rebuildThumbColumns() override {}
    void setListFileSizeFormat(int) override {}
    void setListViewStyle(int) override {}
    void setListColour(plat::Colour) override {}
    void setListShowsAllFiles(bool) override {}
    ThumbListOptions thumbOptions() const override { return m_thumbs; }
    void setThumbOptions(const ThumbListOptions& options) override { m_thumbs = options; }
    void setThumbWidthTrackVisible(bool) override {}

    void setScaleComboIndex(int) override {}
    void setViewerScrollBarSize(int) override {}
    plat::Colour viewerBackground() const override { return m_background; }
    void setViewerBackground(plat::Colour colour) override { m_background = colour; }

    plat::FontRecord treeFont() const override { return m_treeFont; }
    void setTreeFont(const plat::FontRecord& font) override { m_treeFont = font; }
    void setListFont(const plat::FontRecord&) override {}

    void showToolbarCaptions(bool) override {}
    void applyMenuTheme(int) override {}
    bool folderPaneVisible() const override { return m_folderPane; }
    void hideFolderPane() override { m_folderPane = false; }
    void showFolders() override { m_folderPane = true; }
    bool askAgainChecked() const override { return m_askAgain; }
    void setAskAgainChecked(bool checked) override { m_askAgain = checked; }

    NewsAccountList& newsAccounts() override { return m_accounts; }
    // Both work on the list as given: the lookup is case-sensitive, and adding a name already
    // present appends a second copy.
    bool serverBoxHasItem(const QString& name) const override { return m_serverBox.contains(name); }
    void addServerBoxItem(const QString& name) override { m_serverBox << name; }
    void resetServerBoxes() override {}
    // Without a callback, as after construction, the answer is -1.
    int downloadListIndex() const override { return DownloadListIndex ? DownloadListIndex() : -1; }
    // Which download list the newsgroup window has chosen (-1 without one).
    std::function<int()> DownloadListIndex;

    bool openAnyFile() const override { return m_openAnyFile; }
    void setOpenAnyFile(bool open) override { m_openAnyFile = open; }
    // Both sides upper-case the extension, so adding "jpg" makes "JPG" and "Jpg" known.
    bool isKnownExtension(const QString& ext) const override { return m_known.contains(ext.toUpper()); }
    void addKnownExtension(const QString& ext) override { m_known.insert(ext.toUpper()); }

    void setZipAddOption(const QString&, bool) override {}
    void setZipArchiveName(const QString&) override {}

private:
    // An item absent from the map reads as unchecked.
    std::map<QString, bool> m_checked;
    QSet<QString> m_hidden;
    ThumbListOptions m_thumbs;
    // Black until the load sets a colour.
    plat::Colour m_background = plat::clBlack;
    plat::FontRecord m_treeFont;
    // Starts shown; hideFolderPane and showFolders only flip this flag.
    bool m_folderPane = true;
    bool m_askAgain = false;
    bool m_openAnyFile = false;
    NewsAccountList m_accounts;
    QStringList m_serverBox;
    QSet<QString> m_known;
};
