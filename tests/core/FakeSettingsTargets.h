/*
 * Each fake keeps its controls or menu items in maps keyed by name, plus plain fields, and raises
 * its own changes counter only when a stored value really differs, through the shared assign
 * helper or MainWindow::set. Dialog also passes each real change on to the attached
 * OptionsSettings, through ControlChanged and the matching change handler, so settings has to be
 * set before a load for those handlers to run. MainWindow logs calls that do work on every call in
 * actions, apart from changes. The adders for news servers, server box items and known extensions
 * count every call, a repeat included.
 */
#pragma once
// Stand-ins for the preferences dialog's controls and the main window, for testing the load and
// save of the preferences before those windows exist. Both start in the windows' designed state,
// run the handlers a real control would run when its state changes, and count every change of
// state (so a reload that changes nothing can be seen to change nothing).
#include "core/MainSettingsTarget.h"
#include "core/OptionsControls.h"
#include "core/OptionsSettings.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <map>

namespace fakes {

// Stores v under k and counts one change unless k already maps to an equal value, then returns
// whether it stored. A key not yet in the map always counts, even when v equals what the getter
// already reported: setText("x", "") on an absent "x" adds one to changes although text("x") was
// already empty.
template <class Map, class V>
bool assign(Map& m, const QString& k, const V& v, int& changes)
{
    auto it = m.find(k);
    if (it != m.end() && it->second == v)
        return false;
    m[k] = v;
    ++changes;
    return true;
}

class Dialog : public IOptionsControls {
public:
    // An explicit -1 index reads the same as a missing key through itemIndex, but a later
    // setItemIndex(c, -1) counts no change here, whereas on a missing key it would count one.
    Dialog()
    {
        for (const char* b : {"cbfileName", "cbSize", "cbImageProps", "cbFileType", "cbThumbDetails", "cbShowsmallIcon",
                              "cbKeepAspect", "cbOverwrite"})
            checks[b] = true;
        for (const char* r : {"RadioGroup2", "RadioGroup3", "RadioGroup4", "RadioGroup6", "rgDownloadType", "cboThumbHighlight"})
            indices[r] = 0;
        indices["cbxServerType"] = -1;
        indices["cmbBorder"] = 2;
        indices["rgCacheStorage"] = -1;
        texts["edtSMTP"] = "<smtp.example.com>";
        texts["edtPort"] = "25";
        texts["edtImageEditorPath"] = "<default>";
        texts["edtZipFilename"] = "Pivora_Zip_Files.zip";
        texts["edtNewsServer"] = "<news.example.com>";
        texts["edtNewsPort"] = "119";
        texts["edtNewsUser"] = "<logon name>";
        texts["edtNewsChannels"] = "1";
        positions["ThumbSizeWidthBar"] = positions["ThumbSizeHeightBar"] = 85;
        positions["barCompression"] = 60;
    }

    // Left null, the fake still stores values and counts changes but runs no handler.
    OptionsSettings* settings = nullptr;   // runs the handlers the dialog would run
    std::map<QString, bool> checks, enabled;
    std::map<QString, int> indices, positions;
    std::map<QString, QString> texts, captions;
    QStringList newsItems;
    QString selected;
    int changes = 0;

    bool isChecked(const QString& b) const override { return checks.count(b) && checks.at(b); }
    // The old state is read before storing, so handlers run only on a real flip, and for
    // cbKeepAspect ControlChanged comes before cbKeepAspectClick. setChecked("cbNew", false) on a
    // missing key counts one change but runs no handler, because was is already false.
    void setChecked(const QString& b, bool v) override
    {
        const bool was = isChecked(b);
        assign(checks, b, v, changes);
        if (was != v && settings)
            settings->ControlChanged(b);
        if (was != v && settings && b == "cbKeepAspect")
            settings->cbKeepAspectClick();
    }
    int itemIndex(const QString& c) const override { return indices.count(c) ? indices.at(c) : -1; }
    void setItemIndex(const QString& c, int i) override
    {
        if (assign(indices, c, i, changes) && settings)
            settings->ControlChanged(c);
    }
    QString text(const QString& c) const override { return texts.count(c) ? texts.at(c) : QString(); }
    void setText(const QString& c, const QString& t) override
    {
        if (assign(texts, c, t, changes) && settings)
            settings->ControlChanged(c);
    }
    int position(const QString& b) const override { return positions.count(b) ? positions.at(b) : 0; }
    // The clamp comes before the comparison, so setPosition("ThumbSizeWidthBar", 200) stores 150.
    // If the bar already holds 150, nothing is counted and no handler runs.
    void setPosition(const QString& b, int p) override
    {
        if (b.startsWith("ThumbSize"))
            p = std::clamp(p, 50, 150);      // a gauge bar keeps to its range
        if (assign(positions, b, p, changes) && settings) {
            settings->ControlChanged(b);
            if (b == "ThumbSizeWidthBar")
                settings->ThumbSizeWidthBarChange();
            else if (b == "ThumbSizeHeightBar")
                settings->ThumbSizeHeightBarChange();
        }
    }
    void setEnabled(const QString& c, bool e) override { assign(enabled, c, e, changes); }
    void setCaption(const QString& c, const QString& t) override { assign(captions, c, t, changes); }
    QStringList newsServerItems() const override { return newsItems; }
    // The list is re-sorted case-insensitively after each add, duplicates are kept, and every call
    // counts a change.
    void addNewsServerItem(const QString& n) override
    {
        newsItems << n;
        newsItems.sort(Qt::CaseInsensitive);
        ++changes;
    }
    // Counts a change only when the selection differs. n is not checked against newsItems.
    void selectNewsServerItem(const QString& n) override
    {
        if (selected != n)
            ++changes;
        selected = n;
    }
    QString selectedNewsServerItem() const override { return selected; }
};

class MainWindow : public IMainSettingsTarget {
public:
    // The toolbar and caption menu items start checked, to match the main window's designed state.
    MainWindow()
    {
        for (const char* i : {"mnuTBMain", "mnuTBZoom", "mnuTBScale", "mnuTBFavorites", "mnuShowCaptions"})
            checked[i] = true;
        tree.name = "DejaVu Sans";
    }

    // A missing key reads as visible in itemVisible but as unchecked in itemChecked.
    std::map<QString, bool> checked, enabled, visible, toolbars, zipOptions;
    std::map<QString, QString> captions, hints, icons;
    std::map<QString, int> images;
    bool horzGrid = false, vertGrid = false, showsAll = false, trackVisible = true, captionsShown = true;
    bool folderPane = false, askAgain = false, openAny = false;
    // These start at values such as -1 and -99, so the first set to any other value counts as a
    // change.
    int fileSizeFormat = -1, viewStyle = -1, scaleCombo = -1, scrollBarSize = -99, theme = -1, downloadIndex = 2;
    plat::Colour listColour = plat::clWindow, background = plat::clBlack;
    ThumbListOptions thumbs;
    plat::FontRecord tree, list;
    NewsAccountList accounts;
    QStringList serverBox;
    QSet<QString> known;
    QString zipArchive;
    int changes = 0;
    QStringList actions;   // calls that do work every time: rebuilds, theme switches, showing panes

    // Uses only operator==, so ThumbListOptions and FontRecord need nothing more than equality to
    // be compared.
    template <class T>
    void set(T& field, const T& v)
    {
        if (!(field == v)) {
            field = v;
            ++changes;
        }
    }

    bool itemChecked(const QString& i) const override { return checked.count(i) && checked.at(i); }
    void setItemChecked(const QString& i, bool c) override { assign(checked, i, c, changes); }
    void setItemEnabled(const QString& i, bool e) override { assign(enabled, i, e, changes); }
    bool itemVisible(const QString& i) const override { return !visible.count(i) || visible.at(i); }
    void setItemVisible(const QString& i, bool v) override { assign(visible, i, v, changes); }
    void setItemCaption(const QString& i, const QString& c) override { assign(captions, i, c, changes); }
    void setItemHint(const QString& i, const QString& h) override { assign(hints, i, h, changes); }
    void setItemImage(const QString& i, int n) override { assign(images, i, n, changes); }
    void setItemIconForFile(const QString& i, const QString& s) override { assign(icons, i, s, changes); }
    void setToolbarVisible(const QString& t, bool v) override { assign(toolbars, t, v, changes); }
    void setListGridLines(bool h, bool v) override { set(horzGrid, h); set(vertGrid, v); }
    void rebuildThumbColumns() override { actions << "BuildThumbColumns"; }
    void setListFileSizeFormat(int f) override { set(fileSizeFormat, f); }
    void setListViewStyle(int s) override { set(viewStyle, s); }
    void setListColour(plat::Colour c) override { set(listColour, c); }
    void setListShowsAllFiles(bool a) override { set(showsAll, a); }
    ThumbListOptions thumbOptions() const override { return thumbs; }
    void setThumbOptions(const ThumbListOptions& o) override { set(thumbs, o); }
    void setThumbWidthTrackVisible(bool v) override { set(trackVisible, v); }
    void setScaleComboIndex(int i) override { set(scaleCombo, i); }
    void setViewerScrollBarSize(int s) override { set(scrollBarSize, s); }
    plat::Colour viewerBackground() const override { return background; }
    void setViewerBackground(plat::Colour c) override { set(background, c); }
    plat::FontRecord treeFont() const override { return tree; }
    void setTreeFont(const plat::FontRecord& f) override { set(tree, f); }
    void setListFont(const plat::FontRecord& f) override { set(list, f); }
    void showToolbarCaptions(bool s) override { set(captionsShown, s); }
    // The theme is logged only when it switches, before set stores it and counts the change, so
    // applying the same theme twice logs once.
    void applyMenuTheme(int m) override
    {
        if (theme != m)
            actions << QString("theme %1").arg(m);
        set(theme, m);
    }
    bool folderPaneVisible() const override { return folderPane; }
    void hideFolderPane() override { set(folderPane, false); }
    // Logged on every call, even when the pane is already shown, but a change is counted only when
    // the pane goes from hidden to shown.
    void showFolders() override
    {
        actions << "btnShowFoldersClick";
        set(folderPane, true);
    }
    bool askAgainChecked() const override { return askAgain; }
    void setAskAgainChecked(bool c) override { set(askAgain, c); }
    NewsAccountList& newsAccounts() override { return accounts; }
    bool serverBoxHasItem(const QString& n) const override { return serverBox.contains(n); }
    // Appends even a name the box already holds, and counts a change each time.
    void addServerBoxItem(const QString& n) override
    {
        serverBox << n;
        ++changes;
    }
    // Records nothing and counts no change.
    void resetServerBoxes() override {}
    int downloadListIndex() const override { return downloadIndex; }
    bool openAnyFile() const override { return openAny; }
    void setOpenAnyFile(bool o) override { set(openAny, o); }
    bool isKnownExtension(const QString& e) const override { return known.contains(e); }
    // Counts a change even when e is already in the set, although the set itself does not grow.
    void addKnownExtension(const QString& e) override
    {
        known.insert(e);
        ++changes;
    }
    void setZipAddOption(const QString& o, bool on) override { assign(zipOptions, o, on, changes); }
    void setZipArchiveName(const QString& p) override { set(zipArchive, p); }
};

} // namespace fakes
