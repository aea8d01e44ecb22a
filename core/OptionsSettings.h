#pragma once
// Loading and saving every preference: between the registry branch of PreferencesSchema and the
// live settings (the record PivoraOptions, the preferences dialog's controls, the main window's
// items, the news accounts). The preferences dialog owns one and runs LoadSettings / SaveSettings
// through it.
//
// Every value a dialog control shows has a field in the record: it is loaded into the record and
// shown in its control, and saved from the record; the dialog writes each control's changes through
// to the record at once (ControlChanged), and other windows read and change the record, never the
// control. The save still checks the port box's text itself (letters refuse the save), takes the
// thumbnail size from the two size bars into the list's options, and the selected news server from
// the account page.
//
// SaveSettings checks what it cannot write first (a port box with letters raises plat::ConvertError
// "'%s' is not a valid integer value" and writes nothing), writes every key in one registry batch
// (one file write), then loads everything again so that what is shown is what is stored.
// The dialog's OK handler runs it inside plat::guarded and hides the dialog only when that returns
// true, so a refused save shows its message and leaves the dialog open.
#include "core/MainSettingsTarget.h"
#include "core/OptionsControls.h"
#include "core/PreferencesSchema.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace plat {
class Registry;
}

// What the load needs from the rest of the program.
struct OptionsEnvironment {
    std::function<QString()> installPath;                       // ReadInstallPath; ends in "/"
    std::function<QString(const QString& ext)> openCommand;     // the open command for ".pdf", ".doc", ".xls"
    std::function<QString()> passwordKey;                       // PasswordKeyString
};

class OptionsSettings {
public:
    OptionsSettings(IOptionsControls& dialog, IMainSettingsTarget& main, OptionsEnvironment env = {});

    void LoadSettings();
    void SaveSettings();
    // True from the first to the last step of LoadSettings (FLoading).
    bool Loading() const { return FLoading; }

    // The write-through: the value `control` shows goes into its field of the record. Controls
    // without a field, and a port box holding no number, leave the record as it is.
    void ControlChanged(const QString& control);
    // Every control with a field in the record shows the record's value (the dialog keeps the
    // controls' handlers from running: the change was applied where it was made).
    void ShowRecord();
    // The record takes what the controls show: the dialog's designed state is the record's state
    // before the first load.
    void TakeControls();

    // The dialog's handlers that loading depends on; the dialog's slots call these.
    void ThumbSizeWidthBarChange();
    void ThumbSizeHeightBarChange();
    void cbKeepAspectClick();
    void lbNewsServersClick();

    // Where an account's group list lives: installation folder + "news/newsgroups/" + server + ".list",
    // the server name made safe as a file name.

    // The value name of the marker that tells a protected mail password from one in clear text.
    static inline const QString kPasswordMarker = QStringLiteral("ServerPasswordProtected");

private:
    using Stored = std::variant<QString, int32_t, bool>;
    struct Resolved {
        std::optional<Stored> value;   // the stored value, else the default
        bool stored = false;
    };
    using Values = std::map<QString, Resolved>;

    Resolved loadRow(plat::Registry& reg, const PrefRow& row);
    void applyField(const PrefRow& row, const Stored& v);
    void applyControl(const PrefRow& row, const Stored& v);
    void afterKey(const PrefKey& key, plat::Registry& reg, Values& v);
    void afterExplorer(Values& v);
    void afterImageOptions(Values& v);
    void afterFonts(Values& v);
    void afterToolbars();
    void afterGeneral(Values& v);
    void afterThumbnails(Values& v);
    void afterNews(plat::Registry& reg, Values& v);
    void afterExtraFileTypes(Values& v);
    void afterZip(Values& v);
    void readAccounts();

    void saveRow(plat::Registry& reg, const PrefRow& row, int32_t port);
    void saveAccounts();

    void check(const QString& item, bool checked);
    void setThumbOptions(const ThumbListOptions& o);
    void updateThumbPreviewCaption();
    QString defaultText(const PrefRow& row) const;

    IOptionsControls& m_dialog;
    IMainSettingsTarget& m_main;
    OptionsEnvironment m_env;
    QString m_install;
    bool FLoading = false;
};
