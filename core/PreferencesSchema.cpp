/*
 * Builds the table of the preferences registry branches. Each branch holds its entries, and each
 * entry gives a registry name, a value type, a default and where that default goes, the
 * TPivoraOptions member, dialog control and menu item it mirrors, how it is saved, a range and a
 * special step. build assembles the table once and PreferencesSchema hands out that one copy.
 * PreferencesKey finds a branch by name, and PreferencesSaveOrder gives the order branches are
 * written in, which differs from the table's own order. Entry names repeat across branches (Size,
 * Scale, Filename), so an entry is identified by its branch and its name together.
 */
#include "core/PreferencesSchema.h"

#include <QStringList>

#include <stdexcept>

namespace {

using enum PrefType;
using enum ControlKind;
using enum SaveFrom;
using S = PrefStep;
using T = TPivoraOptions;

// defaultTo is a bit set. This value sends a default both to the record's field and to the dialog
// control. Only the Explorer checkboxes and Editor use it; every other default goes to one place:
// ToControl, ToField or ToItem.
constexpr unsigned FieldAndControl = ToField | ToControl;

// Each helper wraps one default value with a mark; a literal text, flag or number carries false.
PrefDefault text(const char* s) { return {s, false}; }
// A folder default carries true, the only way the mark is set. This lets a reader of the table
// tell the folder names 'cache', 'news/parts' and 'web/images' apart from plain text.
PrefDefault folder(const char* rel) { return {rel, true}; }
PrefDefault flag(bool b) { return {b, false}; }
PrefDefault number(int n) { return {n, false}; }

// Builds the eleven branches in a fixed order, each as its name, a flag and its entries. The
// entries use designated initialisers, so every member left out keeps its declared default. Those
// defaults decide what an entry without .def, .field, .control or .save means.
std::vector<PrefKey> build()
{
    // Returned by value and kept by PreferencesSchema's static, so this runs once per program.
    std::vector<PrefKey> keys;
    // Each mail entry mirrors one dialog control and defaults only to it. ServerPort's special
    // step and the password's Protected type give those two handling of their own.
    // OutgoingAuthenticationType alone has no default and sets loaded to false.
    keys.push_back({"Mail", false, {
        {.name = "ServerName", .type = Text, .def = text("smtp.example.com"), .defaultTo = ToControl, .field = &T::ServerName, .controlKind = Edit, .control = "edtSMTP"},
        {.name = "ServerPort", .type = Int, .def = number(25), .defaultTo = ToControl, .field = &T::ServerPort, .controlKind = NumberEdit, .control = "edtPort", .special = S::ServerPort},
        {.name = "ServerUser", .type = Text, .def = text("user@example.com"), .defaultTo = ToControl, .field = &T::ServerUser, .controlKind = Edit, .control = "edtUser"},
        {.name = "ServerPassword", .type = Protected, .def = text(""), .defaultTo = ToControl, .field = &T::ServerPassword, .controlKind = Edit, .control = "edtPassword", .special = S::Password},
        {.name = "OutgoingAuthenticationType", .type = Int, .field = &T::OutgoingAuthenticationType, .controlKind = DropDown, .control = "cbxServerType", .loaded = false},
        {.name = "AuthRequired", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::AuthRequired, .controlKind = CheckBox, .control = "cbxAuthRequired"},
        {.name = "FullName", .type = Text, .def = text("My full name"), .defaultTo = ToControl, .field = &T::FullName, .controlKind = Edit, .control = "edtName"},
        {.name = "EmailAddress", .type = Text, .def = text("me@example.com"), .defaultTo = ToControl, .field = &T::EmailAddress, .controlKind = Edit, .control = "edtEmailAddress"},
        {.name = "ReplyTo", .type = Text, .def = text(""), .defaultTo = ToControl, .field = &T::ReplyTo, .controlKind = Edit, .control = "edtReplyTo"},
        {.name = "Organization", .type = Text, .def = text(""), .defaultTo = ToControl, .field = &T::Organization, .controlKind = Edit, .control = "edtOrganization"},
    }});
    // Most checkboxes here also name a main-menu item beside their control. The three radio groups
    // keep their choice as an index bounded by min and max. For example, FileSizeFormat 0..2
    // covers Explorer style, actual bytes and disk usage, as the record numbers them.
    keys.push_back({"Explorer", false, {
        {.name = "HotTrack", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::HotTrack, .controlKind = CheckBox, .control = "cbHotTrack"},
        {.name = "HorizGrid", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::HorizGrid, .controlKind = CheckBox, .control = "cbHorz"},
        {.name = "VertGrid", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::VertGrid, .controlKind = CheckBox, .control = "cbVert"},
        {.name = "Filename", .type = Bool, .def = flag(true), .defaultTo = FieldAndControl, .field = &T::Filename, .controlKind = CheckBox, .control = "cbfileName"},
        {.name = "Size", .type = Bool, .def = flag(true), .defaultTo = FieldAndControl, .field = &T::Size, .controlKind = CheckBox, .control = "cbSize", .item = "mnuFileSize"},
        {.name = "ImageProp", .type = Bool, .def = flag(true), .defaultTo = FieldAndControl, .field = &T::ImageProp, .controlKind = CheckBox, .control = "cbImageProps", .item = "mnuImageProperties"},
        {.name = "FileType", .type = Bool, .def = flag(true), .defaultTo = FieldAndControl, .field = &T::FileType, .controlKind = CheckBox, .control = "cbFileType", .item = "mnuFileType"},
        {.name = "ModDate", .type = Bool, .def = flag(true), .defaultTo = FieldAndControl, .field = &T::ModDate, .controlKind = CheckBox, .control = "cbModifyDate", .item = "mnuModifyDate"},
        {.name = "AccessDate", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::AccessDate, .controlKind = CheckBox, .control = "cbAccessDate", .item = "mnuAccessDate"},
        {.name = "CreateDate", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::CreateDate, .controlKind = CheckBox, .control = "cbCreateDate", .item = "mnuCreateDate"},
        {.name = "Attributes", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::Attributes, .controlKind = CheckBox, .control = "cbAttributes", .item = "mnuAttributes"},
        {.name = "Path", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::Path, .controlKind = CheckBox, .control = "cbPath", .item = "mnuPath"},
        {.name = "DOSName", .type = Bool, .def = flag(false), .defaultTo = FieldAndControl, .field = &T::DOSName, .controlKind = CheckBox, .control = "cbDosName", .item = "mnuDOSPath"},
        {.name = "FileSizeFormat", .type = Int, .field = &T::FileSizeFormat, .controlKind = RadioGroup, .control = "RadioGroup2", .range = Range::Ignore, .min = 0, .max = 2},
        {.name = "DeleteFiles", .type = Int, .field = &T::DeleteFiles, .controlKind = RadioGroup, .control = "RadioGroup3", .range = Range::Ignore, .min = 0, .max = 1, .special = S::DeleteFiles},
        {.name = "Hints", .type = Int, .field = &T::Hints, .controlKind = RadioGroup, .control = "RadioGroup6", .range = Range::Ignore, .min = 0, .max = 2},
    }});
    // Display Back has a field but no control: its colour (0x00BBGGRR or a system colour, per the
    // record) is saved by its own special step. Scale is saved from its field only.
    keys.push_back({"ImageOptions", false, {
        {.name = "Scale", .type = Bool, .field = &T::Scale, .controlKind = CheckBox, .control = "cbScaleImage", .save = Field, .special = S::Scale},
        {.name = "UseBuiltin", .type = Int, .field = &T::UseBuiltin, .controlKind = RadioGroup, .control = "RadioGroup4", .range = Range::Ignore, .min = 0, .max = 1},
        {.name = "Editor", .type = Text, .def = text("<default>"), .defaultTo = FieldAndControl, .field = &T::Editor, .controlKind = Edit, .control = "edtImageEditorPath", .special = S::Editor},
        {.name = "Display Back", .type = Colour, .field = &T::DisplayBack, .save = Special, .special = S::DisplayBack},
    }});
    // No font entry has a field or control, and all five share the Font step. Their ranges are
    // CharSet 0..255, Size 1..1638 and Style 0..15.
    keys.push_back({"Fonts", false, {
        {.name = "Name", .type = Text, .save = Special, .special = S::Font},
        {.name = "CharSet", .type = Int, .save = Special, .range = Range::Ignore, .min = 0, .max = 255, .special = S::Font},
        {.name = "FontColor", .type = Colour, .save = Special, .special = S::Font},
        {.name = "Size", .type = Int, .save = Special, .range = Range::Ignore, .min = 1, .max = 1638, .special = S::Font},
        {.name = "Style", .type = Int, .save = Special, .range = Range::Ignore, .min = 0, .max = 15, .special = S::Font},
    }});
    // Each toolbar entry names its menu item and, in extra, the toolbar itself. Only Favorites has
    // a default (true, sent to its item).
    keys.push_back({"Toolbars", false, {
        {.name = "Main", .type = Bool, .item = "mnuTBMain", .save = MainItem, .special = S::ToolbarItem, .extra = "tbarMain"},
        {.name = "Zoom", .type = Bool, .item = "mnuTBZoom", .save = MainItem, .special = S::ToolbarItem, .extra = "tbarZoom"},
        {.name = "Scale", .type = Bool, .item = "mnuTBScale", .save = MainItem, .special = S::ToolbarItem, .extra = "tbarScale"},
        {.name = "Favorites", .type = Bool, .def = flag(true), .defaultTo = ToItem, .item = "mnuTBFavorites", .save = MainItem, .special = S::ToolbarItem, .extra = "tbarFavorites"},
    }});
    // FirstStart defaults to true in the field and is saved by a special step rather than from the
    // field. FileListType defaults to 4, the thumbnails view in the record's numbering, within
    // 0..4.
    keys.push_back({"General", false, {
        {.name = "FirstStart", .type = Bool, .def = flag(true), .defaultTo = ToField, .field = &T::FirstStart, .save = Special},
        {.name = "Scan", .type = Bool, .def = flag(true), .defaultTo = ToItem, .item = "btnScanOn", .save = MainItem, .special = S::Scan},
        {.name = "ThumbPos", .type = Text, .def = text("RIGHT"), .defaultTo = ToField, .field = &T::ThumbPos, .save = Field, .special = S::ThumbPos},
        {.name = "IconSize", .type = Bool, .def = flag(false), .defaultTo = ToField, .field = &T::IconSize, .save = Field},
        {.name = "ShowCaptions", .type = Bool, .def = flag(true), .defaultTo = ToItem, .item = "mnuShowCaptions", .save = MainItem, .special = S::ShowCaptions},
        {.name = "MenuSet", .type = Int, .save = Special, .special = S::MenuSet},
        {.name = "AskDownload", .type = Bool, .def = flag(false), .defaultTo = ToField, .field = &T::AskDownload, .save = Special, .special = S::AskDownload},
        {.name = "FileListType", .type = Int, .def = number(4), .defaultTo = ToField, .field = &T::FileListType, .save = Field, .range = Range::Ignore, .min = 0, .max = 4, .special = S::FileListType},
        {.name = "FolderView", .type = Bool, .save = Special, .special = S::FolderView},
    }});
    // Width and Height use Clamp with 50..150 and a default of 85, and their extra names the bar
    // each is shown on. Compression is the only other Clamp entry, at 0..100. The three list
    // options have defaults but no defaultTo, field or control; their checkbox names sit in extra.
    keys.push_back({"Thumbnails", true, {
        {.name = "Details", .type = Bool, .def = flag(true), .save = Special, .special = S::ListOption, .extra = "cbThumbDetails"},
        {.name = "Stretch", .type = Bool, .def = flag(false), .save = Special, .special = S::ListOption, .extra = "cbStretch"},
        {.name = "SmallIcon", .type = Bool, .def = flag(true), .save = Special, .special = S::ListOption, .extra = "cbShowsmallIcon"},
        {.name = "Highlight", .type = Int, .def = number(0), .defaultTo = ToControl, .field = &T::ThumbHighlight, .controlKind = DropDown, .control = "cboThumbHighlight", .range = Range::Ignore, .min = 0, .max = 2, .special = S::Highlight},
        {.name = "Storage", .type = Int, .def = number(1), .defaultTo = ToControl, .field = &T::ThumbStorage, .controlKind = RadioGroup, .control = "rgCacheStorage", .range = Range::Ignore, .min = 0, .max = 1, .special = S::Storage},
        {.name = "Width", .type = Int, .def = number(85), .save = Special, .range = Range::Clamp, .min = 50, .max = 150, .special = S::ThumbSize, .extra = "ThumbSizeWidthBar"},
        {.name = "Height", .type = Int, .def = number(85), .save = Special, .range = Range::Clamp, .min = 50, .max = 150, .special = S::ThumbSize, .extra = "ThumbSizeHeightBar"},
        {.name = "Aspect", .type = Bool, .def = flag(true), .defaultTo = ToControl, .field = &T::ThumbAspect, .controlKind = CheckBox, .control = "cbKeepAspect", .special = S::Aspect},
        {.name = "SaveToDisk", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ThumbSaveToDisk, .controlKind = CheckBox, .control = "cbSaveToDisk", .special = S::CacheFlag},
        {.name = "LoadFromDisk", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ThumbLoadFromDisk, .controlKind = CheckBox, .control = "cbLoadFromDisk", .special = S::CacheFlag},
        {.name = "Compression", .type = Int, .def = number(60), .defaultTo = ToControl, .field = &T::ThumbCompression, .controlKind = GaugeBar, .control = "barCompression", .range = Range::Clamp, .min = 0, .max = 100},
        {.name = "Folder", .type = Text, .def = folder("cache"), .defaultTo = ToControl, .field = &T::ThumbFolder, .controlKind = FolderBox, .control = "vecbCentralFolder"},
        {.name = "Border", .type = Int, .def = number(6), .defaultTo = ToControl, .field = &T::ThumbBorder, .controlKind = DropDown, .control = "cmbBorder", .range = Range::Ignore, .min = 0, .max = 7, .special = S::Border},
    }});
    // Both news folders default through folder(), so they carry its mark. DownloadType is a
    // two-choice radio group, 0..1.
    keys.push_back({"News", true, {
        {.name = "SelectedServer", .type = Text, .def = text(""), .save = Special, .special = S::SelectedServer},
        {.name = "PartsFolder", .type = Text, .def = folder("news/parts"), .defaultTo = ToControl, .field = &T::NewsPartsFolder, .controlKind = FolderBox, .control = "cbxNewsPartsFolder"},
        {.name = "AttachmentsFolder", .type = Text, .def = folder("news/attachments"), .defaultTo = ToControl, .field = &T::NewsAttachmentsFolder, .controlKind = FolderBox, .control = "cbxNewsAttachmentsFolder"},
        {.name = "DownloadType", .type = Int, .def = number(0), .defaultTo = ToControl, .field = &T::NewsDownloadType, .controlKind = RadioGroup, .control = "rgDownloadType", .range = Range::Ignore, .min = 0, .max = 1},
    }});
    // Each document-type entry carries its file extension in extra ('.PDF', '.DOC', '.XLS') beside
    // its menu item. Show All has a default but, unlike them, no defaultTo.
    keys.push_back({"ExtraFileTypes", true, {
        {.name = "OpenAnyFile", .type = Bool, .save = Special, .special = S::OpenAnyFile},
        {.name = "Show All", .type = Bool, .def = flag(false), .item = "mnuShowAllFiles", .save = MainItem, .special = S::ShowAll},
        {.name = "PDF", .type = Bool, .def = flag(false), .defaultTo = ToItem, .item = "mnuPDF", .save = MainItem, .special = S::DocumentType, .extra = ".PDF"},
        {.name = "DOC", .type = Bool, .def = flag(false), .defaultTo = ToItem, .item = "mnuDOC", .save = MainItem, .special = S::DocumentType, .extra = ".DOC"},
        {.name = "XLS", .type = Bool, .def = flag(false), .defaultTo = ToItem, .item = "mnuXLS", .save = MainItem, .special = S::DocumentType, .extra = ".XLS"},
    }});
    // The one web entry is a folder box whose default is marked by folder() and which has a
    // special step of its own.
    keys.push_back({"Web", true, {
        {.name = "Images Folder", .type = Text, .def = folder("web/images"), .defaultTo = ToControl, .field = &T::WebImagesFolder, .controlKind = FolderBox, .control = "cbxWebImages", .special = S::WebFolder},
    }});
    // Five archive flags carry an option name in extra (AddDirNames, AddZipTime, AddForceDOS,
    // AddVolume, AddFromDate) for the ZipOption step. SFX has no special step, and the file name
    // defaults to Pivora_Zip_Files.zip.
    keys.push_back({"Zip", true, {
        {.name = "SFX", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ZipSFX, .controlKind = CheckBox, .control = "cbxSFX"},
        {.name = "Dirs", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ZipDirs, .controlKind = CheckBox, .control = "cbxZipDir", .special = S::ZipOption, .extra = "AddDirNames"},
        {.name = "Time", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ZipTime, .controlKind = CheckBox, .control = "cbxZipTime", .special = S::ZipOption, .extra = "AddZipTime"},
        {.name = "DOS", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ZipDOS, .controlKind = CheckBox, .control = "cbxZipDOS", .special = S::ZipOption, .extra = "AddForceDOS"},
        {.name = "Volume", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ZipVolume, .controlKind = CheckBox, .control = "cbxZipVolume", .special = S::ZipOption, .extra = "AddVolume"},
        {.name = "Date", .type = Bool, .def = flag(false), .defaultTo = ToControl, .field = &T::ZipDate, .controlKind = CheckBox, .control = "cbxZipDate", .special = S::ZipOption, .extra = "AddFromDate"},
        {.name = "Filename", .type = Text, .def = text("Pivora_Zip_Files.zip"), .defaultTo = ToControl, .field = &T::ZipFilename, .controlKind = Edit, .control = "edtZipFilename", .special = S::ZipFilename},
    }});
    return keys;
}

} // namespace

// The table is built on the first call only. A function-local static is initialised once even when
// threads race, and the returned reference stays valid for the life of the program.
const std::vector<PrefKey>& PreferencesSchema()
{
    static const std::vector<PrefKey> keys = build();
    return keys;
}

// Finds a branch by its exact, case-sensitive name in a linear scan of the eleven branches; the
// first match wins. For example, 'Thumbnails' is found but 'thumbnails' is not.
const PrefKey& PreferencesKey(const QString& name)
{
    for (const PrefKey& k : PreferencesSchema())
        if (name == QLatin1String(k.name))
            return k;
    // An unknown name is a programming error, so it throws std::logic_error instead of returning a
    // default branch.
    throw std::logic_error("unknown preferences key");
}

// The order the branches are written in, which differs from build's: Fonts comes before
// ImageOptions, and Zip and Web come before ExtraFileTypes.
const QStringList& PreferencesSaveOrder()
{
    // Names all eleven branches, each once, so a save that walks this list and looks each name up
    // with PreferencesKey never reaches the throw.
    static const QStringList order{"Mail", "Explorer", "Fonts", "ImageOptions", "Toolbars", "General",
                                   "Thumbnails", "News", "Zip", "Web", "ExtraFileTypes"};
    return order;
}
