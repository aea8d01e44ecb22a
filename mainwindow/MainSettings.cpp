/*
 * Applies the preference values to the main window's menus, toolbars, thumbnail list, viewer,
 * folder tree and fonts, and reads some of them back, reaching every part through
 * IMainSettingsHost. Items are looked up by name among the shell's items first, then the thumbnail
 * bar's. A name that matches nothing is kept in FKept, so a later read returns what was last set.
 * Most setters compare with the current value and change nothing when they are equal. The
 * constructor seeds the live PivoraOptions record from the list and the thumb bar. ApplyListLook
 * folds the kept thumbnail options and grid flags into the list's look, so setThumbOptions and
 * setListGridLines end in the same step.
 */
#include "mainwindow/MainSettings.h"

#include "core/widgets/ImageListEx.h"
#include "core/PivoraOptions.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/FolderTree.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/UpdateForms.h"
#include "platform/themes/DeferredIcon.h"
#include "platform/viewer/ImageView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <climits>

namespace {

// Indexed by view style tag. Tag 1 has no button of its own, so ApplyViewStyle skips it;
// setListViewStyle shows style 1 as vsIcon.
const char* const kViewButtonByTag[] = {"btnThumbIcon", nullptr, "btnThumbSmIcon", "btnThumbList", "btnThumbView"};

// The record's column flags in the order of TThumbColumns.
bool TPivoraOptions::* const kColumnFlags[] = {
    &TPivoraOptions::Size,       &TPivoraOptions::FileType,   &TPivoraOptions::ModDate, &TPivoraOptions::AccessDate,
    &TPivoraOptions::CreateDate, &TPivoraOptions::Attributes, &TPivoraOptions::Path,    &TPivoraOptions::DOSName,
};

// Range both thumbnail sides are clamped to in setThumbOptions.
constexpr int kMinThumb = 50;
constexpr int kMaxThumb = 150;
// Sentinel no stored size equals, so the first setViewerScrollBarSize always reaches the viewer.
constexpr int kScrollBarsUnknown = INT_MIN;

// Maps the stored highlight number to the list's mode: 1 is one colour, 2 is a colour per
// extension, and every other value, including 0, means no highlight.
TThumbHighlight highlightMode(int highlight)
{
    switch (highlight) {
    case 1: return TThumbHighlight::SingleColor;
    case 2: return TThumbHighlight::MultipleColors;
    default: return TThumbHighlight::None;
    }
}

} // namespace

// Parented to the window, so the window frees it. The starting values are read from the window's
// parts, so the first compare in each setter is made against what is actually shown.
TMainSettings::TMainSettings(IMainSettingsHost* Main)
    : QObject(Main->Window())
    , FMain(Main)
    , FViewerBackground(plat::fromQColor(Main->Dst()->background()))
    , FListColour(plat::clBtnFace)
    , FTreeFont(plat::fromQFont(Main->FolderBrowser()->Explorer()->font()))
    , FScrollBarSize(kScrollBarsUnknown)
{
    setObjectName(QStringLiteral("MainSettings"));
    // The kept options start at the list's real thumbnail size, so a setThumbOptions with the same
    // size does not resize it.
    const QSize thumb = Main->lvThumbs()->ThumbnailSize();
    FThumbs.width = thumb.width();
    FThumbs.height = thumb.height();
    // The list's own starting highlight is one colour per extension.
    FThumbs.highlight = 2;
    // The live record starts as the window is made: a first start finds no stored view style or
    // side, and its save then writes what the user saw rather than an empty record's values.
    PivoraOptions.FileListType = Main->lvThumbs()->ViewStyle();
    PivoraOptions.ThumbPos = TThumbBar::ThumbPosForArea(Main->ThumbBar()->CurrentArea());
    // Pushes the starting options and the grid flags into the list before any preference has been
    // loaded.
    ApplyListLook();
    TThumbList::SetHintAnimation(FThumbs.hintAnimation);
}

// The colour thumbnails are drawn on: always the button face colour, whatever the list colour
// preference says.
QRgb TMainSettings::ThumbnailBackground()
{
    return plat::toQColor(plat::clBtnFace).rgba();
}

void TMainSettings::ApplyListLook()
{
    // Starts from the list's current look, so any look fields not set below keep their values.
    TThumbLook look = FMain->lvThumbs()->Look();
    look.Details = FThumbs.details;
    look.SmallIcon = FThumbs.smallIcon;
    look.Border = FThumbs.border;
    look.HotTrack = FThumbs.hotTrack;
    look.GridHorizontal = FGridHorizontal;
    look.GridVertical = FGridVertical;
    FMain->lvThumbs()->SetLook(look);
}

// ---------------------------------------------------------------------------------------------
// Items

QAction* TMainSettings::FindAction(const QString& item) const
{
    // Returns null when neither the shell nor the thumbnail bar has an action of that name.
    if (QAction* a = FMain->Shell()->Action(item))
        return a;
    return FMain->ThumbBar()->Action(item);
}

QWidget* TMainSettings::FindControl(const QString& item) const
{
    if (QWidget* w = FMain->Shell()->Control(item))
        return w;
    return FMain->ThumbBar()->Control(item);
}

bool TMainSettings::IsShellItem(const QString& item) const
{
    const TMainShell* shell = FMain->Shell();
    // Toolbars count as shell items here, so the enabled, visible and caption setters send a
    // toolbar's name to the shell instead of to FKept.
    return shell->Action(item) || shell->Control(item) || shell->Toolbar(item);
}

bool TMainSettings::itemChecked(const QString& item) const
{
    if (const QAction* a = FindAction(item))
        return a->isChecked();
    // For a name no action has, this gives the kept value, or false when nothing was ever set for
    // it.
    const auto it = FKept.find(item);
    return it != FKept.end() && it->second.checked;
}

void TMainSettings::setItemChecked(const QString& item, bool checked)
{
    QAction* a = FindAction(item);
    if (!a) {
        FKept[item].checked = checked;
        return;
    }
    if (a->isChecked() == checked)
        return;
    // An exclusive group keeps its checked item: the load may untick every view button (style 1).
    QActionGroup* group = a->actionGroup();
    // An exclusive group will not let its last checked action be unticked. While unticking, the
    // group is switched to ExclusiveOptional and then put back; for example, ApplyViewStyle(1)
    // unticks all four view buttons this way.
    const auto policy = group ? group->exclusionPolicy() : QActionGroup::ExclusionPolicy::None;
    if (group && !checked)
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    a->setChecked(checked);
    if (group && !checked)
        group->setExclusionPolicy(policy);
}

void TMainSettings::setItemEnabled(const QString& item, bool enabled)
{
    // The lookup order is the shell, then the thumb bar's actions, then its controls, then FKept.
    if (IsShellItem(item)) {
        FMain->Shell()->SetItemEnabled(item, enabled);
    } else if (QAction* a = FMain->ThumbBar()->Action(item)) {
        if (a->isEnabled() != enabled)
            a->setEnabled(enabled);
    } else if (QWidget* w = FMain->ThumbBar()->Control(item)) {
        if (w->isEnabled() != enabled)
            w->setEnabled(enabled);
    } else {
        FKept[item].enabled = enabled;
    }
}

bool TMainSettings::itemVisible(const QString& item) const
{
    if (IsShellItem(item))
        return FMain->Shell()->ItemVisible(item);
    if (const QAction* a = FMain->ThumbBar()->Action(item))
        return a->isVisible();
    if (const QWidget* w = FMain->ThumbBar()->Control(item))
        return !w->isHidden();
    const auto it = FKept.find(item);
    // A name that was never set counts as visible.
    return it == FKept.end() || it->second.visible;
}

void TMainSettings::setItemVisible(const QString& item, bool visible)
{
    if (IsShellItem(item)) {
        if (FMain->Shell()->ItemVisible(item) != visible)
            FMain->Shell()->SetItemVisible(item, visible);
    } else if (QAction* a = FMain->ThumbBar()->Action(item)) {
        if (a->isVisible() != visible)
            a->setVisible(visible);
    } else if (QWidget* w = FMain->ThumbBar()->Control(item)) {
        // isHidden equal to the wanted visibility means the state differs; isHidden is the
        // widget's own flag, not whether an ancestor is hidden.
        if (w->isHidden() == visible)
            w->setVisible(visible);
    } else {
        FKept[item].visible = visible;
    }
}

void TMainSettings::setItemCaption(const QString& item, const QString& caption)
{
    if (IsShellItem(item)) {
        FMain->Shell()->SetItemCaption(item, caption);
    } else if (QAction* a = FMain->ThumbBar()->Action(item)) {
        if (a->text() != caption) {
            // The icon text is set as well, so a toolbar button's label follows the caption.
            a->setText(caption);
            a->setIconText(caption);
        }
    } else if (auto* b = qobject_cast<QToolButton*>(FMain->ThumbBar()->Control(item))) {
        if (b->text() != caption)
            b->setText(caption);
    } else if (auto* l = qobject_cast<QLabel*>(FMain->ThumbBar()->Control(item))) {
        if (l->text() != caption)
            l->setText(caption);
    } else {
        FKept[item].caption = caption;
    }
}

void TMainSettings::setItemHint(const QString& item, const QString& hint)
{
    if (QAction* a = FindAction(item)) {
        if (a->toolTip() != hint)
            a->setToolTip(hint);
    } else if (QWidget* w = FindControl(item)) {
        if (w->toolTip() != hint)
            w->setToolTip(hint);
    } else {
        FKept[item].hint = hint;
    }
}

void TMainSettings::setItemImage(const QString& item, int imageIndex)
{
    // The toolbars draw theme icons, not images of an image list: the index is kept on the item
    // for whoever draws by it.
    if (QAction* a = FindAction(item)) {
        // The index is stored as a property only; nothing here draws it.
        if (itemImage(item) != imageIndex)
            a->setProperty("pivoraImageIndex", imageIndex);
        // No image on an item that shows a file type's icon: the icon goes, so a menu draws the
        // item's check mark in its place.
        if (imageIndex < 0 && a->property("pivoraIconFor").isValid()) {
            a->setProperty("pivoraIconFor", QVariant());
            a->setIcon(QIcon());
        }
    } else {
        FKept[item].image = imageIndex;
    }
}

int TMainSettings::itemImage(const QString& item) const
{
    if (const QAction* a = FindAction(item)) {
        const QVariant v = a->property("pivoraImageIndex");
        // -1 means the item has no image index.
        return v.isValid() ? v.toInt() : -1;
    }
    const auto it = FKept.find(item);
    return it == FKept.end() ? -1 : it->second.image;
}

void TMainSettings::setItemIconForFile(const QString& item, const QString& sampleName)
{
    QAction* a = FindAction(item);
    if (!a) {
        FKept[item].iconFor = sampleName;
        return;
    }
    // The same sample name means the icon is already set, so its lookup is not deferred a second
    // time.
    if (a->property("pivoraIconFor").toString() == sampleName)
        return;
    ShowIconForFile(a, FMain->SmallImages(), sampleName);
}

void TMainSettings::ShowIconForFile(QAction* item, TImageListEx* images, const QString& sampleName)
{
    item->setProperty("pivoraIconFor", sampleName);
    // The image index is cleared, so itemImage returns -1 for an item that shows a file type's
    // icon.
    item->setProperty("pivoraImageIndex", QVariant());
    // Looked up when the item is first drawn (the items sit in menus): the first lookup reads the
    // icon theme's indexes.
    const QPointer<TImageListEx> list(images);
    item->setIcon(plat::deferredIcon([list, sampleName] {
        const int icon = list ? list->IconIndexOfName(sampleName) : -1;
        return icon >= 0 ? QIcon(list->Image(icon)) : QIcon();
    }));
}

void TMainSettings::setToolbarVisible(const QString& toolbar, bool visible)
{
    // The favourites bar behind this name is the folder browser's own (the window replaced the shell's).
    FMain->Shell()->SetToolbarVisible(toolbar, visible);
}

// ---------------------------------------------------------------------------------------------
// The thumbnail list

void TMainSettings::setListGridLines(bool horizontal, bool vertical)
{
    // Both flags are stored first, because ApplyListLook reads them both.
    FGridHorizontal = horizontal;
    FGridVertical = vertical;
    ApplyListLook();
}

void TMainSettings::rebuildThumbColumns()
{
    // The eight column flags are gathered in the order of kColumnFlags, so shown[0] is Size and
    // shown[7] is DOSName.
    std::array<bool, 8> shown{};
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = PivoraOptions.*kColumnFlags[i];
    // The first call always builds the columns; later calls rebuild only when a flag has changed
    // since the last build.
    if (FColumnsBuilt && shown == FColumns)
        return;
    FColumns = shown;
    FColumnsBuilt = true;
    TThumbColumns c;
    c.Size = shown[0];
    c.FileType = shown[1];
    c.ModifyDate = shown[2];
    c.AccessDate = shown[3];
    c.CreateDate = shown[4];
    c.Attributes = shown[5];
    c.Path = shown[6];
    c.DosName = shown[7];
    FMain->lvThumbs()->BuildThumbColumns(c);
}

void TMainSettings::setListFileSizeFormat(int format)
{
    // Out-of-range formats are clamped; for example, 5 becomes 2 and -1 becomes 0.
    const auto f = TThumbSizeFormat(std::clamp(format, 0, 2));
    if (FMain->lvThumbs()->Model()->SizeFormat() != f)
        FMain->lvThumbs()->Model()->SetSizeFormat(f);
}

void TMainSettings::setListViewStyle(int style)
{
    // An out-of-range style is ignored and leaves the list as it is.
    if (style < 0 || style > TThumbList::vsThumbnails)
        return;
    // The list shows style 1 as vsIcon, so a list already showing vsIcon is left alone when style
    // 1 is asked for.
    const int shown = style == 1 ? int(TThumbList::vsIcon) : style;
    if (FMain->lvThumbs()->ViewStyle() != shown)
        FMain->lvThumbs()->SetViewStyle(style);
}

void TMainSettings::setListColour(plat::Colour colour)
{
    FListColour = colour;
    ApplyListColour();
}

void TMainSettings::ApplyListColour()
{
    const QColor c = plat::toQColor(FListColour);
    // An invalid colour is remembered in FListColour but not applied.
    if (!c.isValid())
        return;
    // Only the view now in use is recoloured. For this reason ApplyViewStyle switches the style
    // before it sets the colour.
    QAbstractItemView* view = FMain->lvThumbs()->ActiveView();
    if (view->palette().color(QPalette::Base) == c)
        return;
    QPalette p = view->palette();
    p.setColor(QPalette::Base, c);
    view->setPalette(p);
}

void TMainSettings::ApplyViewStyle(int Tag)
{
    if (Tag < 0 || Tag > TThumbList::vsThumbnails)
        return;
    // The style is recorded in the live record, so the next save writes it.
    PivoraOptions.FileListType = Tag;
    for (int tag = 0; tag <= TThumbList::vsThumbnails; ++tag)
        if (kViewButtonByTag[tag])
            setItemChecked(QString::fromLatin1(kViewButtonByTag[tag]), tag == Tag);
    setListViewStyle(Tag);
    // Thumbnails sit on the button face colour; every other style uses the window colour.
    setListColour(Tag == TThumbList::vsThumbnails ? plat::clBtnFace : plat::clWindow);
}

void TMainSettings::setListShowsAllFiles(bool all)
{
    if (FMain->lvThumbs()->Model()->ShowAllFiles() != all)
        FMain->lvThumbs()->Model()->SetShowAllFiles(all);
}

void TMainSettings::setThumbOptions(const ThumbListOptions& options)
{
    ThumbListOptions o = options;
    // The size is clamped before the compare; for example, width 200 becomes 150 and height 30
    // becomes 50. Options that are equal after clamping return early and fire no callback.
    o.width = std::clamp(o.width, kMinThumb, kMaxThumb);
    o.height = std::clamp(o.height, kMinThumb, kMaxThumb);
    if (o == FThumbs)
        return;
    const ThumbListOptions before = FThumbs;
    FThumbs = o;
    // The list is resized only when a side changed, but its look is applied after any change.
    if (o.width != before.width || o.height != before.height)
        FMain->lvThumbs()->SetThumbnailSize(o.width, o.height);
    ApplyListLook();
    if (o.hintAnimation != before.hintAnimation)
        TThumbList::SetHintAnimation(o.hintAnimation);
    if (o.highlight != before.highlight) {
        // One colour for every extension that has one: the desktop's tooltip background.
        FMain->lvThumbs()->Model()->SetHighlight(highlightMode(o.highlight),
                                                 plat::toQColor(plat::clInfoBk));
    }
    // The callback receives the stored, clamped options, not the ones that were passed in.
    if (ThumbOptionsChanged)
        ThumbOptionsChanged(FThumbs);
}

void TMainSettings::setThumbWidthTrackVisible(bool visible)
{
    QWidget* track = FMain->ThumbBar()->Control(QStringLiteral("trkThumbWidth"));
    if (track->isHidden() == visible)
        track->setVisible(visible);
}

// ---------------------------------------------------------------------------------------------
// The viewer

void TMainSettings::setScaleComboIndex(int index)
{
    auto* combo = qobject_cast<QComboBox*>(FMain->Shell()->Control(QStringLiteral("ScaleCombo")));
    // Nothing happens when there is no such combo box or the index is outside its items.
    if (combo && index >= 0 && index < combo->count() && combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

void TMainSettings::setViewerScrollBarSize(int size)
{
    if (size == FScrollBarSize)
        return;
    FScrollBarSize = size;
    // -1 hides the scroll bars and any other value shows them. The size itself is only recorded
    // here.
    FMain->Dst()->setScrollBarsShown(size != -1);
}

void TMainSettings::setViewerBackground(plat::Colour colour)
{
    const QColor c = plat::toQColor(colour);
    // Nothing happens when the colour is unchanged and is either invalid or already the viewer's.
    // An invalid colour is recorded but not applied.
    if (colour == FViewerBackground && (!c.isValid() || FMain->Dst()->background() == c))
        return;
    FViewerBackground = colour;
    if (c.isValid())
        FMain->Dst()->setBackground(c);
}

// ---------------------------------------------------------------------------------------------
// Fonts

void TMainSettings::setTreeFont(const plat::FontRecord& font)
{
    if (font == FTreeFont)
        return;
    FTreeFont = font;
    QWidget* tree = FMain->FolderBrowser()->Explorer();
    tree->setFont(plat::toQFont(font, tree->font()));
    const QColor colour = plat::toQColor(font.colour);
    // The record's colour is applied as the tree's text colour only when it is valid and differs
    // from the current one.
    if (colour.isValid() && tree->palette().color(QPalette::Text) != colour) {
        QPalette p = tree->palette();
        p.setColor(QPalette::Text, colour);
        tree->setPalette(p);
    }
}

void TMainSettings::setListFont(const plat::FontRecord& font)
{
    TThumbList* list = FMain->lvThumbs();
    // No record is kept for the list font; the compare is against the list's real font.
    const QFont f = plat::toQFont(font, list->font());
    if (list->font() != f)
        list->setFont(f);
}

// ---------------------------------------------------------------------------------------------
// General

void TMainSettings::showToolbarCaptions(bool shown)
{
    TMainShell* shell = FMain->Shell();
    // The main toolbar's button style stands for the whole shell's caption state.
    const bool now = shell->Toolbar(QStringLiteral("tbarMain"))->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
    if (now == shown)
        return;
    if (shown)
        shell->ShowToolbarCaptions();
    else
        shell->HideToolbarCaptions();
}

void TMainSettings::applyMenuTheme(int menuSet)
{
    TMainShell* shell = FMain->Shell();
    // Menu set 0 and 1 each skip when the shell already reports the matching theme name; any other
    // value changes nothing.
    if (menuSet == 0 && shell->CurrentTheme() != QLatin1String("NewDefaultTheme"))
        shell->ApplyWindowsXPTheme();
    else if (menuSet == 1 && shell->CurrentTheme() != QLatin1String("NewOfficeXPTheme"))
        shell->ApplyOfficeXPTheme();
}

bool TMainSettings::folderPaneVisible() const
{
    // The pane counts as visible when the panel's own hidden flag is clear.
    return !FMain->FolderBrowser()->Panel5()->isHidden();
}

void TMainSettings::hideFolderPane()
{
    // The pane is changed through the browser's own click handlers, and only when it is in the
    // other state.
    if (folderPaneVisible())
        FMain->FolderBrowser()->SpeedButton2Click();
}

void TMainSettings::showFolders()
{
    if (!folderPaneVisible())
        FMain->FolderBrowser()->btnShowFoldersClick();
}

// ---------------------------------------------------------------------------------------------
// News and extra file types

NewsAccountList& TMainSettings::newsAccounts()
{
    return FMain->NewsAccounts();
}

bool TMainSettings::openAnyFile() const
{
    return FMain->OpenAnyFile();
}

void TMainSettings::setOpenAnyFile(bool open)
{
    FMain->SetOpenAnyFile(open);
}

bool TMainSettings::isKnownExtension(const QString& ext) const
{
    // The known extensions are kept in upper case, so the lookup uses the upper-case form.
    return FMain->KnownExtensions().indexOf(ext.toUpper()) >= 0;
}

void TMainSettings::addKnownExtension(const QString& ext)
{
    FMain->SetKnownExtension(ext, true);
}

void TMainSettings::removeKnownExtension(const QString& ext)
{
    FMain->SetKnownExtension(ext, false);
}

bool TMainSettings::askAgainChecked() const
{
    // False while the ask-for-download form does not exist; the setter below then does nothing.
    return frmAskforDownload && frmAskforDownload->cbxAskAgain->isChecked();
}

void TMainSettings::setAskAgainChecked(bool checked)
{
    if (frmAskforDownload)
        frmAskforDownload->cbxAskAgain->setChecked(checked);
}
