/*
 * Loads the preferences from the registry into the record PivoraOptions, the dialog's controls and
 * the main window, and saves them back. LoadSettings walks PreferencesSchema key by key. For each
 * key, loadRow resolves every value (stored, clamped or defaulted) and applies it to its record
 * field, control and main-window item, and then afterKey runs that key's follow-up, which reads
 * the gathered Values to bring the main window into line. While the dialog is open,
 * ControlChanged, ShowRecord and TakeControls copy values between controls and record.
 * SaveSettings writes each key through saveRow in PreferencesSaveOrder, writes the news accounts
 * after the News key, and then reloads so window and dialog match what was written.
 */
#include "core/OptionsSettings.h"

#include "core/NewsAccounts.h"
#include "core/PivoraOptions.h"
#include "core/StoredPasswords.h"
#include "core/VuxIvGlobals.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/strings/ConvertError.h"

#include <QDir>

#include <algorithm>

namespace {

// The open command of a document type, from what the start found on the machine.
QString documentOpenCommand(const QString& ext)
{
    // The extension is compared exactly, so callers lower-case it first: ".PDF" would match
    // nothing and give the empty command.
    if (ext == QLatin1String(".pdf"))
        return VersInfoFileTypes.PdfCommand;
    if (ext == QLatin1String(".doc"))
        return VersInfoFileTypes.DocCommand;
    if (ext == QLatin1String(".xls"))
        return VersInfoFileTypes.XlsCommand;
    // Any other extension has no command, and afterExtraFileTypes then hides that document type's
    // item.
    return QString();
}

QString keyPath(const char* key)
{
    // Builds a subkey path under the preferences key: "News" gives kPreferencesKey followed by
    // "\News". Both loading and saving open every schema key this way.
    return kPreferencesKey + QLatin1Char('\\') + QLatin1String(key);
}

// True only for a present value that holds bool true. An absent value, or one held as a number or
// text, reads as false.
bool asBool(const std::optional<std::variant<QString, int32_t, bool>>& v)
{
    return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
}

int32_t asInt(const std::optional<std::variant<QString, int32_t, bool>>& v, int32_t fallback = 0)
{
    // The fallback covers both an absent value and a value of another type.
    return v && std::holds_alternative<int32_t>(*v) ? std::get<int32_t>(*v) : fallback;
}

QString asText(const std::optional<std::variant<QString, int32_t, bool>>& v)
{
    // An absent or non-text value gives an empty string, which the ThumbPos and Editor steps in
    // loadRow test for.
    return v && std::holds_alternative<QString>(*v) ? std::get<QString>(*v) : QString();
}

// A value shown in a control and kept in a field of the record.
bool hasField(const PrefRow& row)
{
    // Only such rows take part in the copies between control and record (ControlChanged,
    // ShowRecord, TakeControls), and only they are saved from the record instead of the control.
    return !std::holds_alternative<std::monostate>(row.field) && row.control;
}

std::variant<QString, int32_t, bool> fieldValue(const PrefRow& row)
{
    // Default-constructed, so a row without a field yields an empty QString.
    std::variant<QString, int32_t, bool> v;
    std::visit(
        [&](auto member) {
            // Copies the record member that the row points to into the variant, under the
            // alternative of the member's type.
            if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                v = PivoraOptions.*member;
        },
        row.field);
    return v;
}

// Indexed by list style. Style 1 has no button, so its slot is null and afterGeneral skips it.
const char* const kViewButtons[] = {"btnThumbIcon", nullptr, "btnThumbSmIcon", "btnThumbList", "btnThumbView"};
// afterNews enables these once the News key has any subkey; nothing here disables them.
const char* const kNewsCommands[] = {"btnGetGroups", "btnNewsDownload", "btnNewsUpload",
                                     "mnuNewsDownload", "mnuNewsUpload", "mnuShowGroups"};
// afterImageOptions disables these while the viewer scales images to fit.
const char* const kZoomCommands[] = {"Zoombar", "btnZoomOut", "btnZoomIn", "mnuZoomIn", "mnuZoomOut"};

} // namespace

// Each environment function left empty is filled with the program's own: the install-path reader,
// documentOpenCommand and the password key. A caller can therefore pass fakes for any of them.
OptionsSettings::OptionsSettings(IOptionsControls& dialog, IMainSettingsTarget& main, OptionsEnvironment env)
    : m_dialog(dialog), m_main(main), m_env(std::move(env))
{
    if (!m_env.installPath)
        m_env.installPath = ReadInstallPath;
    if (!m_env.openCommand)
        m_env.openCommand = documentOpenCommand;
    if (!m_env.passwordKey)
        m_env.passwordKey = PasswordKeyString;
}

// ---------------------------------------------------------------------------------------------
// Loading

QString OptionsSettings::defaultText(const PrefRow& row) const
{
    // The default must hold a const char* here, because std::get throws for any other alternative.
    // loadRow sends only text defaults to this function.
    const QString rel = QString::fromUtf8(std::get<const char*>(row.def.value));
    if (!row.def.installRelative)
        return rel;
    // An install-relative default is appended to the install path that was read at the start of
    // LoadSettings.
    const QString folder = m_install + rel;
    // Without an install path, the relative part comes back alone and no folder is made.
    if (!m_install.isEmpty())
        QDir().mkpath(folder);     // the default folders exist from the first start on
    return folder;
}

OptionsSettings::Resolved OptionsSettings::loadRow(plat::Registry& reg, const PrefRow& row)
{
    const QString name = QString::fromUtf8(row.name);
    Resolved r;
    // Text and Protected read strings; Bool reads a dword that is true when nonzero; Int and
    // Colour read a dword taken as signed.
    switch (row.type) {
    case PrefType::Text:
    case PrefType::Protected:
        if (auto s = reg.stringValue(name))
            r.value = *s;
        break;
    case PrefType::Bool:
        if (auto d = reg.dwordValue(name))
            r.value = *d != 0;
        break;
    case PrefType::Int:
    case PrefType::Colour:
        if (auto d = reg.dwordValue(name)) {
            // The dword is reinterpreted as signed, so 0xFFFFFFFF reads as -1 before any range
            // check.
            int32_t n = int32_t(*d);
            // Clamp pulls an out-of-range value to the nearest bound: with min 0 and max 10, 14
            // becomes 10. Ignore drops such a value, so the row falls back to its default. Any
            // other range setting keeps the value unchanged.
            if (row.range == Range::Clamp)
                n = std::clamp(n, int32_t(row.min), int32_t(row.max));
            if (row.range != Range::Ignore || (n >= row.min && n <= row.max))
                r.value = n;
        }
        break;
    }
    // stored records whether the registry held a usable value. The follow-ups use it to tell a
    // saved choice from a default.
    r.stored = r.value.has_value();

    // The marker is read from the same open key. saveRow sets it whenever it writes a Protected
    // value, so a value written without the marker is kept as it reads.
    if (r.stored && row.special == PrefStep::Password) {
        // The mail password: protected when the marker says so, else clear text of an older save.
        if (reg.dwordValue(kPasswordMarker).value_or(0) != 0)
            r.value = DecryptString(asText(r.value), m_env.passwordKey());
    }
    // ThumbPos is kept upper case, so a value stored in lower case loads the same as its
    // upper-case form.
    if (r.stored && row.special == PrefStep::ThumbPos)
        r.value = asText(r.value).toUpper();
    // An empty ThumbPos counts as not stored, so the default below replaces it.
    if (row.special == PrefStep::ThumbPos && asText(r.value).isEmpty())
        r.stored = false, r.value.reset();
    // An empty stored editor becomes the "<default>" marker instead of falling back to the schema
    // default.
    if (row.special == PrefStep::Editor && r.stored && asText(r.value).isEmpty())
        r.value = QStringLiteral("<default>");

    // Only a missing value takes the default, chosen by the type the default holds. A text default
    // goes through defaultText, which may create the folder.
    if (!r.stored && !std::holds_alternative<std::monostate>(row.def.value)) {
        if (std::holds_alternative<bool>(row.def.value))
            r.value = std::get<bool>(row.def.value);
        else if (std::holds_alternative<int>(row.def.value))
            r.value = int32_t(std::get<int>(row.def.value));
        else
            r.value = defaultText(row);
    }
    // With no stored value and no default, nothing is applied and every target keeps its state.
    if (!r.value)
        return r;
    // A stored value always reaches the record. A default reaches it when the row asks for
    // ToField, or for ToControl on a row with a field, so record and control agree.
    if (r.stored || (row.defaultTo & ToField) || (hasField(row) && (row.defaultTo & ToControl)))
        applyField(row, *r.value);
    // The control's write-through then gives the record what the control shows (a folder box
    // keeps a path in its own spelling).
    if (r.stored || (row.defaultTo & ToControl))
        applyControl(row, *r.value);
    // A row tied to a main-window item ticks that item from the value; a non-bool value unticks
    // it.
    if (row.item && (r.stored || (row.defaultTo & ToItem)))
        check(QString::fromUtf8(row.item), asBool(r.value));
    return r;
}

void OptionsSettings::applyField(const PrefRow& row, const Stored& v)
{
    // Assigns through the member pointer. std::get throws if the value's alternative does not
    // match the member's type, so the schema's row types and the record's field types must agree.
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, QString TPivoraOptions::*>)
                PivoraOptions.*member = std::get<QString>(v);
            else if constexpr (std::is_same_v<M, int32_t TPivoraOptions::*>)
                PivoraOptions.*member = std::get<int32_t>(v);
            else if constexpr (std::is_same_v<M, bool TPivoraOptions::*>)
                PivoraOptions.*member = std::get<bool>(v);
        },
        row.field);
}

void OptionsSettings::applyControl(const PrefRow& row, const Stored& v)
{
    if (!row.control)
        return;
    const QString c = QString::fromUtf8(row.control);
    // Setting check boxes, radio groups, edits and bars runs their change handlers when the state
    // changes, which can copy the value into the record. Drop-downs set by index run none.
    switch (row.controlKind) {
    case ControlKind::CheckBox: m_dialog.setChecked(c, std::get<bool>(v)); break;
    case ControlKind::RadioGroup:
    case ControlKind::DropDown: m_dialog.setItemIndex(c, std::get<int32_t>(v)); break;
    case ControlKind::Edit:
    case ControlKind::FolderBox: m_dialog.setText(c, std::get<QString>(v)); break;
    case ControlKind::NumberEdit: m_dialog.setText(c, QString::number(std::get<int32_t>(v))); break;
    case ControlKind::GaugeBar: m_dialog.setPosition(c, std::get<int32_t>(v)); break;
    case ControlKind::None: break;
    }
}

void OptionsSettings::ControlChanged(const QString& control)
{
    // Uses the first row with a field whose control has this objectName, then stops. A control
    // named by several rows therefore updates only the first.
    for (const PrefKey& key : PreferencesSchema())
        for (const PrefRow& row : key.rows) {
            if (!hasField(row) || control != QLatin1String(row.control))
                continue;
            Stored v;
            switch (row.controlKind) {
            case ControlKind::CheckBox: v = m_dialog.isChecked(control); break;
            case ControlKind::RadioGroup:
            case ControlKind::DropDown: v = int32_t(m_dialog.itemIndex(control)); break;
            case ControlKind::Edit:
            case ControlKind::FolderBox: v = m_dialog.text(control); break;
            case ControlKind::GaugeBar: v = int32_t(m_dialog.position(control)); break;
            case ControlKind::NumberEdit: {
                bool ok = false;
                // Blanks around the number are allowed, so " 119 " gives 119. "12a" fails and
                // leaves the record field unchanged.
                const int n = m_dialog.text(control).trimmed().toInt(&ok);
                if (!ok)
                    return;     // the save refuses it with its message
                v = int32_t(n);
                break;
            }
            // A row with no control kind changes nothing.
            case ControlKind::None: return;
            }
            applyField(row, v);
            return;
        }
}

// Pushes the record into the controls; TakeControls does the reverse.
void OptionsSettings::ShowRecord()
{
    // A port box is left as the user typed it: letters there are the save's to refuse.
    for (const PrefKey& key : PreferencesSchema())
        for (const PrefRow& row : key.rows)
            if (hasField(row) && row.controlKind != ControlKind::NumberEdit)
                applyControl(row, fieldValue(row));
}

// Pulls every control that has a field into the record by replaying ControlChanged for it, the
// same path the change handlers take.
void OptionsSettings::TakeControls()
{
    for (const PrefKey& key : PreferencesSchema())
        for (const PrefRow& row : key.rows)
            if (hasField(row))
                ControlChanged(QString::fromUtf8(row.control));
}

// Touches the main-window item only when its tick differs, so an unchanged item is not set again.
void OptionsSettings::check(const QString& item, bool checked)
{
    if (m_main.itemChecked(item) != checked)
        m_main.setItemChecked(item, checked);
}

// The thumbnail options are applied only when some member differs, so repeated calls with equal
// options do nothing.
void OptionsSettings::setThumbOptions(const ThumbListOptions& o)
{
    if (!(m_main.thumbOptions() == o))
        m_main.setThumbOptions(o);
}

void OptionsSettings::LoadSettings()
{
    // The Clear guard resets FLoading on every exit, including an exception, so the thumbnail-bar
    // handlers are never left held back.
    FLoading = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{FLoading};

    // Read once per load; defaultText and afterZip build their paths from it.
    m_install = m_env.installPath();
    plat::RegistryStore::Batch batch;     // the keys a first start creates go to the file at once
    plat::Registry reg;
    for (const PrefKey& key : PreferencesSchema()) {
        // createWhenAbsent decides whether a missing key is made. A key that cannot be opened is
        // skipped together with its follow-up, so afterKey runs only for opened keys.
        if (!reg.openKey(keyPath(key.name), key.createWhenAbsent))
            continue;     // an absent key of the first six: its targets keep their state
        Values values;
        // Rows not marked loaded are neither read nor defaulted. The follow-ups' lookups by name
        // then get a default-constructed Resolved for them.
        for (const PrefRow& row : key.rows)
            if (row.loaded)
                values[QString::fromUtf8(row.name)] = loadRow(reg, row);
        // The follow-up runs while the key is still open, because afterNews reads the key's subkey
        // names.
        afterKey(key, reg, values);
        reg.closeKey();
    }
}

// Dispatches on the key's name. Keys without a follow-up keep only what loadRow applied.
void OptionsSettings::afterKey(const PrefKey& key, plat::Registry& reg, Values& v)
{
    const QString name = QString::fromUtf8(key.name);
    if (name == QLatin1String("Explorer"))
        afterExplorer(v);
    else if (name == QLatin1String("ImageOptions"))
        afterImageOptions(v);
    else if (name == QLatin1String("Fonts"))
        afterFonts(v);
    else if (name == QLatin1String("Toolbars"))
        afterToolbars();
    else if (name == QLatin1String("General"))
        afterGeneral(v);
    else if (name == QLatin1String("Thumbnails"))
        afterThumbnails(v);
    else if (name == QLatin1String("News"))
        afterNews(reg, v);
    else if (name == QLatin1String("ExtraFileTypes"))
        afterExtraFileTypes(v);
    else if (name == QLatin1String("Zip"))
        afterZip(v);
}

void OptionsSettings::afterExplorer(Values& v)
{
    // operator[] yields an empty entry when DeleteFiles was not loaded, so in that case the menu
    // is left untouched.
    const Resolved& del = v[QStringLiteral("DeleteFiles")];
    if (del.stored) {
        // Only 1 means delete permanently; any other stored number ticks the recycle-bin item
        // instead.
        const bool permanently = asInt(del.value) == 1;
        check(QStringLiteral("mnuPermanently"), permanently);
        check(QStringLiteral("mnuToRecycleBin"), !permanently);
        m_main.setItemImage(QStringLiteral("mnuToRecycleBin"), permanently ? 24 : -1);
    }
    // The key is there: the list follows the boxes whether or not the values were.
    m_main.setListGridLines(PivoraOptions.HorizGrid, PivoraOptions.VertGrid);
    m_main.rebuildThumbColumns();
    // Out-of-range formats are pulled into 0 to 2: 5 shows as 2 and ticks mnuDiskUsage, and -1
    // shows as 0.
    const int format = std::clamp(PivoraOptions.FileSizeFormat, 0, 2);
    m_main.setListFileSizeFormat(format);
    check(QStringLiteral("mnuExplorer"), format == 0);
    check(QStringLiteral("mnuActual"), format == 1);
    check(QStringLiteral("mnuDiskUsage"), format == 2);
}

void OptionsSettings::afterImageOptions(Values& v)
{
    // Fit-to-window scaling disables every zoom command and picks entry 10 of the scale box.
    // Without it, the zoom commands are not re-enabled here.
    if (PivoraOptions.Scale) {
        for (const char* c : kZoomCommands)
            m_main.setItemEnabled(QString::fromUtf8(c), false);
        m_main.setScaleComboIndex(10);     // "Best fit in window"
        m_main.setViewerScrollBarSize(-1);
    } else {
        m_main.setViewerScrollBarSize(0);
    }
    const Resolved& back = v[QStringLiteral("Display Back")];
    // The stored colour replaces the viewer's only when the two differ.
    if (back.stored && m_main.viewerBackground() != asInt(back.value))
        m_main.setViewerBackground(asInt(back.value));
    // The record then takes the viewer's colour, stored or not, so the next save writes what the
    // viewer shows.
    PivoraOptions.DisplayBack = m_main.viewerBackground();
}

void OptionsSettings::afterFonts(Values& v)
{
    // Starts from the tree's current font, so each part missing from the registry keeps its
    // current setting; an empty name counts as missing.
    plat::FontRecord f = m_main.treeFont();
    const QString name = asText(v[QStringLiteral("Name")].value);
    if (!name.isEmpty())
        f.name = name;
    if (v[QStringLiteral("CharSet")].stored)
        f.charSet = uint8_t(asInt(v[QStringLiteral("CharSet")].value));
    if (v[QStringLiteral("FontColor")].stored)
        f.colour = asInt(v[QStringLiteral("FontColor")].value);
    if (v[QStringLiteral("Size")].stored)
        f.sizePt = asInt(v[QStringLiteral("Size")].value);
    if (v[QStringLiteral("Style")].stored)
        f.style = uint32_t(asInt(v[QStringLiteral("Style")].value));
    // The tree font is set only on a change, and the list font follows the tree font whether or
    // not it changed.
    if (!(f == m_main.treeFont()))
        m_main.setTreeFont(f);
    m_main.setListFont(m_main.treeFont());
}

void OptionsSettings::afterToolbars()
{
    // Each Toolbars row names a toolbar in extra and its menu item in item. loadRow has already
    // ticked the item, so each toolbar follows that tick.
    for (const PrefRow& row : PreferencesKey(QStringLiteral("Toolbars")).rows)
        m_main.setToolbarVisible(QString::fromUtf8(row.extra), m_main.itemChecked(QString::fromUtf8(row.item)));
}

void OptionsSettings::afterGeneral(Values& v)
{
    // The scan button's caption, hint and image offer the opposite of its state: when checked, it
    // offers "Scan Slower".
    const bool scan = m_main.itemChecked(QStringLiteral("btnScanOn"));
    m_main.setItemCaption(QStringLiteral("btnScanOn"), scan ? QStringLiteral("Scan Slower") : QStringLiteral("Scan Faster"));
    m_main.setItemHint(QStringLiteral("btnScanOn"), scan ? QStringLiteral("Scan slower") : QStringLiteral("Scan faster"));
    m_main.setItemImage(QStringLiteral("btnScanOn"), scan ? 21 : 8);

    m_main.showToolbarCaptions(m_main.itemChecked(QStringLiteral("mnuShowCaptions")));

    // No stored style: the plain look, and neither style ticked (a tick would claim a look that is
    // not shown, and a click on it would only take the tick away).
    const Resolved& menuSet = v[QStringLiteral("MenuSet")];
    // A stored 0 ticks mnuWinXP and a stored 1 ticks mnuOfficeXP, each also applying that theme.
    // Any other stored number leaves both ticks and the theme as they are.
    if (!menuSet.stored) {
        check(QStringLiteral("mnuWinXP"), false);
        check(QStringLiteral("mnuOfficeXP"), false);
    } else if (asInt(menuSet.value) == 0 || asInt(menuSet.value) == 1) {
        const int set = asInt(menuSet.value);
        check(set == 0 ? QStringLiteral("mnuWinXP") : QStringLiteral("mnuOfficeXP"), true);
        m_main.applyMenuTheme(set);
    }

    // The ask-again box follows the record and is set only when it differs.
    if (m_main.askAgainChecked() != PivoraOptions.AskDownload)
        m_main.setAskAgainChecked(PivoraOptions.AskDownload);

    // Only a stored list type changes the view. For example, style 2 ticks btnThumbSmIcon and
    // unticks the other buttons; style 4 gets the button-face colour, and every other style gets
    // the window colour.
    if (v[QStringLiteral("FileListType")].stored) {
        const int style = PivoraOptions.FileListType;
        m_main.setListViewStyle(style);
        for (int tag = 0; tag < 5; ++tag)
            if (kViewButtons[tag])
                check(QString::fromUtf8(kViewButtons[tag]), tag == style);
        m_main.setListColour(style == 4 ? plat::clBtnFace : plat::clWindow);
    }

    // An unstored FolderView hides the folder pane. Stored true shows the pane if it is hidden;
    // stored false leaves it as it is.
    const Resolved& folders = v[QStringLiteral("FolderView")];
    if (!folders.stored)
        m_main.hideFolderPane();
    else if (asBool(folders.value) && !m_main.folderPaneVisible())
        m_main.showFolders();
}

void OptionsSettings::afterThumbnails(Values& v)
{
    // Details, Stretch and SmallIcon reach the list from their resolved values, whether stored or
    // default, but the dialog's boxes are set only for stored values.
    ThumbListOptions o = m_main.thumbOptions();
    o.details = asBool(v[QStringLiteral("Details")].value);
    o.stretch = asBool(v[QStringLiteral("Stretch")].value);
    o.smallIcon = asBool(v[QStringLiteral("SmallIcon")].value);
    setThumbOptions(o);
    if (v[QStringLiteral("Details")].stored)
        m_dialog.setChecked(QStringLiteral("cbThumbDetails"), o.details);
    if (v[QStringLiteral("Stretch")].stored)
        m_dialog.setChecked(QStringLiteral("cbStretch"), o.stretch);
    if (v[QStringLiteral("SmallIcon")].stored)
        m_dialog.setChecked(QStringLiteral("cbShowsmallIcon"), o.smallIcon);

    // Drop-downs set by index run no handler: the load applies their effect itself.
    if (v[QStringLiteral("Highlight")].stored)
        o.highlight = asInt(v[QStringLiteral("Highlight")].value);
    // Storage 1 selects the central cache and enables the central-folder box; any other value
    // disables the box.
    o.centralCache = asInt(v[QStringLiteral("Storage")].value) == 1;
    m_dialog.setEnabled(QStringLiteral("vecbCentralFolder"), o.centralCache);
    // Width and Height fall back to 85 when they are unresolved or not a number.
    o.width = asInt(v[QStringLiteral("Width")].value, 85);
    o.height = asInt(v[QStringLiteral("Height")].value, 85);
    setThumbOptions(o);
    // Each bar shows the list's value. FLoading holds back the "Maintain Square" cross-copy, which
    // would otherwise turn a stored 100 x 80 into 80 x 80 on the next save.
    m_dialog.setPosition(QStringLiteral("ThumbSizeWidthBar"), o.width);
    m_dialog.setPosition(QStringLiteral("ThumbSizeHeightBar"), o.height);
    updateThumbPreviewCaption();

    // The width track is visible only while the record's Maintain Square choice is on.
    m_main.setThumbWidthTrackVisible(PivoraOptions.ThumbAspect);
    o.autoSave = PivoraOptions.ThumbSaveToDisk;
    o.autoLoad = PivoraOptions.ThumbLoadFromDisk;
    o.centralFolder = PivoraOptions.ThumbFolder;
    // Border falls back to 6. The last setThumbOptions applies the remaining members only if
    // something changed.
    o.border = asInt(v[QStringLiteral("Border")].value, 6);
    setThumbOptions(o);
}

void OptionsSettings::afterNews(plat::Registry& reg, Values& v)
{
    // The selected name is read from the loaded values. Without a stored or default value it is
    // empty, and the list then selects nothing.
    const QString selected = asText(v[QStringLiteral("SelectedServer")].value);
    const QStringList names = reg.subKeyNames();
    // The News key is closed here, before ReadNewsAccounts reads the accounts stored below it.
    reg.closeKey();
    // Any subkey enables the news commands, even one whose name the account reader refuses. With
    // no subkeys, the commands are left as they were.
    if (!names.isEmpty())
        for (const char* c : kNewsCommands)
            m_main.setItemEnabled(QString::fromUtf8(c), true);
    readAccounts();
    // An exact, case-sensitive match, as the list box compares its entries.
    m_dialog.selectNewsServerItem(m_dialog.newsServerItems().contains(selected) ? selected : QString());
    // Fills the account boxes from the selection; with nothing selected, it changes nothing.
    lbNewsServersClick();
    m_main.resetServerBoxes();
}

void OptionsSettings::readAccounts()
{
    // Each account read is added to the main window's server box when missing there. The dialog's
    // list gets the name only when ReadNewsAccounts added it to the list in memory, so repeated
    // loads add no duplicate entries.
    ReadNewsAccounts(m_main.newsAccounts(), m_install, [this](const QString& name, bool added) {
        if (!m_main.serverBoxHasItem(name))
            m_main.addServerBoxItem(name);
        // Every load after the first finds the account there already: the one in memory stays.
        if (added)
            m_dialog.addNewsServerItem(name);
    });
}

void OptionsSettings::lbNewsServersClick()
{
    // An empty selection leaves the buttons and boxes as they are.
    const QString name = m_dialog.selectedNewsServerItem();
    if (name.isEmpty())
        return;
    // Add is disabled and Update enabled even when the name has no account in memory; in that case
    // the boxes keep their text.
    m_dialog.setEnabled(QStringLiteral("btnAddNewsServer"), false);
    m_dialog.setEnabled(QStringLiteral("btnNewsServerUpdate"), true);
    const TNewsConf* a = m_main.newsAccounts().FindAccount(name);
    if (!a)
        return;
    // Channels and port are shown as decimal text. Each setter runs its box's change handler when
    // the content changes.
    m_dialog.setText(QStringLiteral("edtNewsServer"), a->Server);
    m_dialog.setText(QStringLiteral("edtNewsUser"), a->User);
    m_dialog.setText(QStringLiteral("edtNewsPassword"), a->Password);
    m_dialog.setChecked(QStringLiteral("cbxNewsAuth"), a->Authentication);
    m_dialog.setChecked(QStringLiteral("cbxNewsSecure"), a->Secure);
    m_dialog.setText(QStringLiteral("edtNewsChannels"), QString::number(a->Channels));
    m_dialog.setText(QStringLiteral("edtNewsPort"), QString::number(a->Port));
}

void OptionsSettings::afterExtraFileTypes(Values& v)
{
    // The list's open-any-file behaviour follows the resolved value, but the menu caption changes
    // only when the value was stored.
    const Resolved& any = v[QStringLiteral("OpenAnyFile")];
    const bool open = asBool(any.value);
    if (m_main.openAnyFile() != open)
        m_main.setOpenAnyFile(open);
    if (any.stored)
        m_main.setItemCaption(QStringLiteral("mnuShowAllFiles"), open ? QStringLiteral("Show all files and attempt to display")
                                                                      : QStringLiteral("Show all files and do not display"));
    // Showing all files needs both a stored Show All and a tick on its menu item. Otherwise the
    // list is told false and the caption is reset to the general text.
    const bool all = v[QStringLiteral("Show All")].stored && m_main.itemChecked(QStringLiteral("mnuShowAllFiles"));
    m_main.setListShowsAllFiles(all);
    if (!all)
        m_main.setItemCaption(QStringLiteral("mnuShowAllFiles"), QStringLiteral("Show all files..."));

    for (const PrefRow& row : PreferencesKey(QStringLiteral("ExtraFileTypes")).rows) {
        // Only stored DocumentType rows are handled; row.item is the menu item and row.extra the
        // extension.
        if (row.special != PrefStep::DocumentType || !v[QString::fromUtf8(row.name)].stored)
            continue;
        const QString item = QString::fromUtf8(row.item);
        const QString ext = QString::fromUtf8(row.extra);
        // The item is visible only when an open command exists for the lower-cased extension, so
        // ".PDF" looks up ".pdf".
        const bool visible = !m_env.openCommand(ext.toLower()).isEmpty();
        if (m_main.itemVisible(item) != visible)
            m_main.setItemVisible(item, visible);
        // A visible, ticked type loses its item image and joins the known extensions once. Every
        // other case gets the icon for a file named "test" plus the extension, such as test.pdf.
        if (visible && m_main.itemChecked(item)) {
            m_main.setItemImage(item, -1);
            if (!m_main.isKnownExtension(ext))
                m_main.addKnownExtension(ext);
        } else {
            m_main.setItemIconForFile(item, QStringLiteral("test") + ext.toLower());
        }
    }
}

void OptionsSettings::afterZip(Values& v)
{
    for (const PrefRow& row : PreferencesKey(QStringLiteral("Zip")).rows) {
        const Resolved& r = v[QString::fromUtf8(row.name)];
        // Each stored ZipOption row sets the add option named in extra from its tick.
        if (row.special == PrefStep::ZipOption && r.stored)
            m_main.setZipAddOption(QString::fromUtf8(row.extra), asBool(r.value));
        // The archive name is placed in the install folder; an empty stored name uses
        // Pivora_Zip_Files.zip there.
        if (row.special == PrefStep::ZipFilename && r.stored)
            m_main.setZipArchiveName(m_install + (asText(r.value).isEmpty() ? QStringLiteral("Pivora_Zip_Files.zip") : asText(r.value)));
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog's thumbnail-size handlers

void OptionsSettings::updateThumbPreviewCaption()
{
    // Shows the bars' current positions, such as "100 X 80", taken from the bars rather than from
    // the list.
    m_dialog.setCaption(QStringLiteral("pnlThumbSize"), QStringLiteral("%1 X %2")
                                                            .arg(m_dialog.position(QStringLiteral("ThumbSizeWidthBar")))
                                                            .arg(m_dialog.position(QStringLiteral("ThumbSizeHeightBar"))));
}

void OptionsSettings::ThumbSizeWidthBarChange()
{
    // With Maintain Square ticked, the height bar follows. Its setter runs
    // ThumbSizeHeightBarChange, which copies the same value back, finds the width unchanged and
    // stops, so the two handlers do not loop. During a load no copy is made.
    if (!FLoading && m_dialog.isChecked(QStringLiteral("cbKeepAspect")))
        m_dialog.setPosition(QStringLiteral("ThumbSizeHeightBar"), m_dialog.position(QStringLiteral("ThumbSizeWidthBar")));
    updateThumbPreviewCaption();
}

void OptionsSettings::ThumbSizeHeightBarChange()
{
    // Mirror of the width handler: the width follows the height, with the same guard.
    if (!FLoading && m_dialog.isChecked(QStringLiteral("cbKeepAspect")))
        m_dialog.setPosition(QStringLiteral("ThumbSizeWidthBar"), m_dialog.position(QStringLiteral("ThumbSizeHeightBar")));
    updateThumbPreviewCaption();
}

void OptionsSettings::cbKeepAspectClick()
{
    // The width track is visible while the box is ticked. Outside a load, clicking the box also
    // sets the height to the width, so 100 x 80 becomes 100 x 100.
    m_main.setThumbWidthTrackVisible(m_dialog.isChecked(QStringLiteral("cbKeepAspect")));
    if (!FLoading)
        m_dialog.setPosition(QStringLiteral("ThumbSizeHeightBar"), m_dialog.position(QStringLiteral("ThumbSizeWidthBar")));
}

// ---------------------------------------------------------------------------------------------
// Saving

void OptionsSettings::SaveSettings()
{
    // Everything that can refuse the save is checked before the first write, so a refused save
    // leaves the registry as it was (not half of "Mail" written).
    const int32_t port = plat::strToInt(m_dialog.text(QStringLiteral("edtPort")));

    // The list takes the bars' size when they differ from it (the user moved them).
    ThumbListOptions o = m_main.thumbOptions();
    // The bars are read before any write. A size that differs is pushed to the list at once, and
    // the ThumbSize rows then save it from the list.
    const int bw = m_dialog.position(QStringLiteral("ThumbSizeWidthBar"));
    const int bh = m_dialog.position(QStringLiteral("ThumbSizeHeightBar"));
    if (o.width != bw || o.height != bh) {
        o.width = bw;
        o.height = bh;
        m_main.setThumbOptions(o);
    }

    {
        // The braces end the batch and this registry object before LoadSettings opens its own.
        plat::RegistryStore::Batch batch;
        plat::Registry reg;
        // Keys go in PreferencesSaveOrder, each created if missing; a key that still cannot be
        // opened is skipped whole.
        for (const QString& name : PreferencesSaveOrder()) {
            const PrefKey& key = PreferencesKey(name);
            if (!reg.openKey(keyPath(key.name), true))
                continue;
            for (const PrefRow& row : key.rows)
                saveRow(reg, row, port);
            reg.closeKey();
            // The accounts are written only after the News key's own values are written and the
            // key is closed.
            if (name == QLatin1String("News"))
                saveAccounts();
        }
    }
    // Reading back what was written brings the record, dialog and main window into line with the
    // registry, including defaults and clamped values.
    LoadSettings();
}

void OptionsSettings::saveRow(plat::Registry& reg, const PrefRow& row, int32_t port)
{
    const QString name = QString::fromUtf8(row.name);
    const QString control = row.control ? QString::fromUtf8(row.control) : QString();
    // Protected text is encrypted with the password key and sets kPasswordMarker in the same key;
    // loadRow checks that marker before decrypting.
    auto writeText = [&](const QString& s) {
        if (row.type == PrefType::Protected) {
            reg.writeString(name, EncryptString(s, m_env.passwordKey()));
            reg.writeBool(kPasswordMarker, true);
        } else {
            reg.writeString(name, s);
        }
    };
    // A control's value with a field in the record is saved from the record (the port box's from
    // the number checked above).
    SaveFrom from = row.save;
    // A NumberEdit stays on the control path, so it writes the number parsed at the start of the
    // save rather than the record's copy.
    if (from == SaveFrom::Control && hasField(row) && row.controlKind != ControlKind::NumberEdit)
        from = SaveFrom::Field;
    switch (from) {
    case SaveFrom::NotSaved: return;
    case SaveFrom::Control:
        switch (row.controlKind) {
        case ControlKind::CheckBox: reg.writeBool(name, m_dialog.isChecked(control)); break;
        case ControlKind::RadioGroup:
        case ControlKind::DropDown: reg.writeInteger(name, m_dialog.itemIndex(control)); break;
        case ControlKind::Edit:
        case ControlKind::FolderBox: writeText(m_dialog.text(control)); break;
        // Every NumberEdit row writes this one parsed port value.
        case ControlKind::NumberEdit: reg.writeInteger(name, port); break;
        case ControlKind::GaugeBar: reg.writeInteger(name, m_dialog.position(control)); break;
        case ControlKind::None: break;
        }
        return;
    case SaveFrom::Field:
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (std::is_same_v<M, QString TPivoraOptions::*>)
                    writeText(PivoraOptions.*member);
                else if constexpr (std::is_same_v<M, int32_t TPivoraOptions::*>)
                    reg.writeInteger(name, PivoraOptions.*member);
                else if constexpr (std::is_same_v<M, bool TPivoraOptions::*>)
                    reg.writeBool(name, PivoraOptions.*member);
            },
            row.field);
        return;
    // Saves the tick of the row's main-window item as a bool.
    case SaveFrom::MainItem: reg.writeBool(name, m_main.itemChecked(QString::fromUtf8(row.item))); return;
    case SaveFrom::Special: break;
    }

    // Fetched once, for whichever special step follows.
    const plat::FontRecord font = m_main.treeFont();
    const ThumbListOptions thumbs = m_main.thumbOptions();
    switch (row.special) {
    case PrefStep::DisplayBack: reg.writeInteger(name, m_main.viewerBackground()); break;
    // The Font rows are told apart by name; any name other than the four listed writes the style.
    case PrefStep::Font:
        if (name == QLatin1String("Name"))
            reg.writeString(name, font.name);
        else if (name == QLatin1String("CharSet"))
            reg.writeInteger(name, font.charSet);
        else if (name == QLatin1String("FontColor"))
            reg.writeInteger(name, font.colour);
        else if (name == QLatin1String("Size"))
            reg.writeInteger(name, font.sizePt);
        else
            reg.writeInteger(name, int32_t(font.style));
        break;
    case PrefStep::MenuSet:
        // If both items are ticked, mnuWinXP wins.
        if (m_main.itemChecked(QStringLiteral("mnuWinXP")))
            reg.writeInteger(name, 0);
        else if (m_main.itemChecked(QStringLiteral("mnuOfficeXP")))
            reg.writeInteger(name, 1);
        else
            reg.deleteValue(name);   // both unticked: the next load ticks neither
        break;
    case PrefStep::AskDownload: reg.writeBool(name, m_main.askAgainChecked()); break;
    case PrefStep::FolderView: reg.writeBool(name, m_main.folderPaneVisible()); break;
    case PrefStep::ListOption:
        // Details and Stretch are matched by name; every other ListOption name writes the
        // small-icon flag.
        reg.writeBool(name, name == QLatin1String("Details") ? thumbs.details
                            : name == QLatin1String("Stretch") ? thumbs.stretch : thumbs.smallIcon);
        break;
    // Width is matched by name; any other ThumbSize row writes the height.
    case PrefStep::ThumbSize: reg.writeInteger(name, name == QLatin1String("Width") ? thumbs.width : thumbs.height); break;
    // Saves the server edit box's text, which need not match an entry in the server list.
    case PrefStep::SelectedServer: reg.writeString(name, m_dialog.text(QStringLiteral("edtNewsServer"))); break;
    case PrefStep::OpenAnyFile: reg.writeBool(name, m_main.openAnyFile()); break;
    default:
        // Among the remaining special rows, only FirstStart writes anything, and it always writes
        // false.
        if (name == QLatin1String("FirstStart"))
            reg.writeBool(name, false);
        break;
    }
}

void OptionsSettings::saveAccounts()
{
    // Every account is written with the main window's current download-list index as its
    // Subscribed value.
    WriteNewsAccounts(m_main.newsAccounts(), m_main.downloadListIndex());
}
