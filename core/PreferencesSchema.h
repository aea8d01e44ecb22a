#pragma once
// The layout of HKCU "Software\Pivora\Preferences": its eleven topic keys and every value with its
// type, where it goes when loaded, where it comes from when saved, and its default. Loading and
// saving (OptionsSettings) walk this table; what a table row cannot say is a Special step there.
#include "core/PivoraOptions.h"

#include <QString>

#include <climits>
#include <variant>
#include <vector>

inline const QString kPreferencesKey = QStringLiteral("\\Software\\Pivora\\Preferences");

enum class PrefType {
    Text,        // REG_SZ
    Protected,   // REG_SZ in the scrambled form of the stored passwords
    Bool,        // DWORD 0/1, non-zero = true
    Int,         // DWORD as a 32-bit integer (also an index)
    Colour,      // DWORD colour 0x00BBGGRR or a system colour
};

enum class ControlKind { None, CheckBox, RadioGroup, DropDown, Edit, NumberEdit, GaugeBar, FolderBox };

// Where the save takes a value from.
enum class SaveFrom { Control, Field, MainItem, Special, NotSaved };   // Special: a PrefStep of its own

// Out-of-range stored numbers: clamped into range (bars) or ignored as if missing (choices).
enum class Range { Any, Clamp, Ignore };

// Which targets a missing (or mistyped, or ignored) value's default goes to.
enum DefaultTo : unsigned { ToNothing = 0, ToField = 1, ToControl = 2, ToItem = 4 };

struct PrefDefault {
    std::variant<std::monostate, bool, int, const char*> value;   // monostate: unchanged
    bool installRelative = false;   // text: the installation folder plus the text (a folder, created)
};

using FieldRef = std::variant<std::monostate, QString TPivoraOptions::*, int32_t TPivoraOptions::*, bool TPivoraOptions::*>;

// Steps of the load and save that are more than "value into targets".
enum class PrefStep {
    None, Password, ServerPort, DeleteFiles, Scale, Editor, DisplayBack, ToolbarItem, Scan, ThumbPos,
    ShowCaptions, MenuSet, AskDownload, FileListType, FolderView, ListOption, Highlight, Storage, ThumbSize,
    Aspect, CacheFlag, Border, SelectedServer, OpenAnyFile, ShowAll, DocumentType, WebFolder, ZipOption,
    ZipFilename, Font,
};

struct PrefRow {
    const char* name;
    PrefType type;
    PrefDefault def{};
    unsigned defaultTo = ToNothing;
    FieldRef field{};
    ControlKind controlKind = ControlKind::None;
    const char* control = nullptr;
    const char* item = nullptr;       // a main-window item whose check mark follows the value
    SaveFrom save = SaveFrom::Control;
    Range range = Range::Any;
    int min = INT_MIN;
    int max = INT_MAX;
    PrefStep special = PrefStep::None;
    const char* extra = nullptr;      // the Special step's own argument (toolbar, zip option, extension)
    bool loaded = true;               // false: written by the save, never read back
};

struct PrefKey {
    const char* name;
    bool createWhenAbsent;            // else opened without creating: absent = nothing applied
    std::vector<PrefRow> rows;        // in load order
};

// The eleven keys in load order.
const std::vector<PrefKey>& PreferencesSchema();
const PrefKey& PreferencesKey(const QString& name);
// The save's key order (the news accounts are written after "News").
const QStringList& PreferencesSaveOrder();
