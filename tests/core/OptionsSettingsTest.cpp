/*
 * Tests OptionsSettings, the loader that reads the preferences branch of the registry into the
 * global PivoraOptions record, the dialog's controls and the main window, and writes it back.
 * Harness builds an empty-preferences sandbox, a fakes::Dialog, a fakes::MainWindow and the
 * OptionsSettings that joins them. store() writes registry values directly, so a test can set up
 * any stored state before LoadSettings. Tests then read the record, the state recorded by the two
 * fakes, and the raw registry file. SaveSettings both writes and reloads, so a save is checked for
 * the bytes written and for what the reload changed.
 */
#include "core/OptionsSettings.h"
#include "core/PivoraOptions.h"
#include "core/StoredPasswords.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "tests/core/FakeSettingsTargets.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <variant>

namespace {

// One program's worth of preferences: a sandbox, the two windows' stand-ins and the loader.
struct Harness {
    // Declared first so the sandbox exists before settings is constructed; members are built in
    // declaration order.
    testsupport::Sandbox box{testsupport::Sandbox::Preferences::None};
    fakes::Dialog dialog;
    fakes::MainWindow main;
    OptionsSettings settings;

    // settings takes the two fakes and the environment, and dialog.settings points back at it.
    Harness() : settings(dialog, main, environment()) {
        dialog.settings = &settings;
        // Reset before TakeControls, so the controls are taken over together with a fresh record
        // rather than one left by an earlier test.
        PivoraOptions = TPivoraOptions{};
        settings.TakeControls();   // as the dialog does once it is built
    }

    static OptionsEnvironment environment()
    {
        OptionsEnvironment env;    // the installation folder comes from the registry's "Path"
        // Only .pdf has an open command, so PDF is the only extra file type that counts as having
        // a program; DOC and XLS stay hidden even when ticked.
        env.openCommand = [](const QString& ext) { return ext == ".pdf" ? QStringLiteral("xdg-open %f") : QString(); };
        return env;
    }
    QByteArray file() const
    {
        QFile f(box.registryFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Subkey names under a key, or the one-element list "<absent>" when the key cannot be opened,
    // so a missing key and an empty one compare differently.
    QStringList keys(const QString& under) const
    {
        plat::Registry reg;
        return reg.openKeyReadOnly(under) ? reg.subKeyNames() : QStringList{"<absent>"};
    }
};

using Data = std::variant<QString, uint32_t>;
// One registry value to write. Its key is relative to the preferences key and may hold a backslash
// for a subkey.
struct StoredValue {
    const char* key;
    const char* name;
    Data data;
};

// Opens each key with creation allowed and writes the value as a string or a DWORD, following the
// variant's type, all inside one Batch held for the whole loop. The ASSERT stops at the first key
// that cannot be opened.
void store(const std::vector<StoredValue>& values)
{
    plat::RegistryStore::Batch batch;
    plat::Registry reg;
    for (const StoredValue& v : values) {
        ASSERT_TRUE(reg.openKey(kPreferencesKey + "\\" + v.key, true)) << v.key;
        if (std::holds_alternative<QString>(v.data))
            reg.writeString(v.name, std::get<QString>(v.data));
        else
            reg.writeDWord(v.name, std::get<uint32_t>(v.data));
    }
}

// Every value of the branch, none at its default, in the order a save writes them.
std::vector<StoredValue> wholeBranch()
{
    // Passwords are stored encrypted with the default key. The mail password mixes a quote, a
    // space and a non-ASCII letter, Organization mixes a backslash and quotes, and uint32_t(-1) is
    // 0xFFFFFFFF, so the byte-for-byte round trip covers escaping and the full DWORD range.
    const QString key = kDefaultPasswordKeyString;
    return {
        {"Mail", "ServerName", "smtp.mail.test"}, {"Mail", "ServerPort", 2525u}, {"Mail", "ServerUser", "ann"},
        {"Mail", "ServerPassword", EncryptString(QString::fromUtf8("pa\"ss w\xc3\xb6rd"), key)},
        {"Mail", "ServerPasswordProtected", 1u}, {"Mail", "OutgoingAuthenticationType", uint32_t(-1)},
        {"Mail", "AuthRequired", 1u}, {"Mail", "FullName", "Ann Example"}, {"Mail", "EmailAddress", "ann@mail.test"},
        {"Mail", "ReplyTo", "r@mail.test"}, {"Mail", "Organization", "Org \\ \"Co\""},
        {"Explorer", "HotTrack", 1u}, {"Explorer", "HorizGrid", 1u}, {"Explorer", "VertGrid", 0u}, {"Explorer", "Filename", 1u},
        {"Explorer", "Size", 0u}, {"Explorer", "ImageProp", 1u}, {"Explorer", "FileType", 0u}, {"Explorer", "ModDate", 0u},
        {"Explorer", "AccessDate", 1u}, {"Explorer", "CreateDate", 1u}, {"Explorer", "Attributes", 0u}, {"Explorer", "Path", 1u},
        {"Explorer", "DOSName", 1u}, {"Explorer", "FileSizeFormat", 2u}, {"Explorer", "DeleteFiles", 1u}, {"Explorer", "Hints", 1u},
        {"Fonts", "Name", "Liberation Serif"}, {"Fonts", "CharSet", 238u}, {"Fonts", "FontColor", 0x000080u}, {"Fonts", "Size", 11u},
        {"Fonts", "Style", 5u},
        {"ImageOptions", "Scale", 1u}, {"ImageOptions", "UseBuiltin", 1u}, {"ImageOptions", "Editor", "/usr/bin/gimp"},
        {"ImageOptions", "Display Back", 0x00336699u},
        {"Toolbars", "Main", 1u}, {"Toolbars", "Zoom", 0u}, {"Toolbars", "Scale", 1u}, {"Toolbars", "Favorites", 0u},
        {"General", "FirstStart", 0u}, {"General", "Scan", 0u}, {"General", "ThumbPos", "TOP"}, {"General", "IconSize", 1u},
        {"General", "ShowCaptions", 0u}, {"General", "MenuSet", 1u}, {"General", "AskDownload", 1u},
        {"General", "FileListType", 3u}, {"General", "FolderView", 1u},
        {"Thumbnails", "Details", 0u}, {"Thumbnails", "Stretch", 1u}, {"Thumbnails", "SmallIcon", 0u},
        {"Thumbnails", "Highlight", 2u}, {"Thumbnails", "Storage", 0u}, {"Thumbnails", "Width", 100u},
        {"Thumbnails", "Height", 80u}, {"Thumbnails", "Aspect", 1u}, {"Thumbnails", "SaveToDisk", 1u},
        {"Thumbnails", "LoadFromDisk", 1u}, {"Thumbnails", "Compression", 75u}, {"Thumbnails", "Folder", "/srv/thumbs"},
        {"Thumbnails", "Border", 3u},
        {"News", "SelectedServer", "news.mail.test"}, {"News", "PartsFolder", "/srv/parts"},
        {"News", "AttachmentsFolder", "/srv/attachments"}, {"News", "DownloadType", 1u},
        {"News\\news.mail.test", "User", "reader"}, {"News\\news.mail.test", "Authentication", 1u},
        {"News\\news.mail.test", "Channels", 2u}, {"News\\news.mail.test", "Port", 563u},
        {"News\\news.mail.test", "NewsGroups", "/x/news.mail.test.list"}, {"News\\news.mail.test", "Subscribed", 2u},
        {"News\\news.mail.test", "Password", EncryptString("npw", key)}, {"News\\news.mail.test", "Overwrite", 0u},
        {"News\\Alpha", "User", "a"}, {"News\\Alpha", "Authentication", 0u}, {"News\\Alpha", "Channels", 1u},
        {"News\\Alpha", "Port", 119u}, {"News\\Alpha", "NewsGroups", "/x/Alpha.list"}, {"News\\Alpha", "Subscribed", 2u},
        {"News\\Alpha", "Password", ""}, {"News\\Alpha", "Overwrite", 1u},
        {"Zip", "SFX", 1u}, {"Zip", "Dirs", 1u}, {"Zip", "Time", 0u}, {"Zip", "DOS", 1u}, {"Zip", "Volume", 0u},
        {"Zip", "Date", 1u}, {"Zip", "Filename", "mine.zip"},
        {"Web", "Images Folder", "/srv/web"},
        {"ExtraFileTypes", "OpenAnyFile", 1u}, {"ExtraFileTypes", "Show All", 1u}, {"ExtraFileTypes", "PDF", 1u},
        {"ExtraFileTypes", "DOC", 0u}, {"ExtraFileTypes", "XLS", 1u},
    };
}

} // namespace

// On an empty sandbox, a load must create exactly five empty keys and the cache, news and web
// folders under the installation folder. It must also leave the main-window state of the absent
// groups as designed.
TEST(OptionsSettings, FirstRunCreatesOnlyTheKeysAndFoldersItMust)
{
    Harness h;
    h.settings.LoadSettings();

    // Only these five keys are created.
    EXPECT_EQ(h.keys(kPreferencesKey), (QStringList{"ExtraFileTypes", "News", "Thumbnails", "Web", "Zip"}));
    // None of the created keys holds values or subkeys.
    for (const QString& k : h.keys(kPreferencesKey)) {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(kPreferencesKey + "\\" + k));
        EXPECT_TRUE(reg.valueNames().isEmpty()) << k.toStdString();
        EXPECT_TRUE(reg.subKeyNames().isEmpty()) << k.toStdString();
    }
    const QString install = h.box.installDir();
    // These are the only folders made: cache, news with attachments and parts inside, and web with
    // images inside.
    EXPECT_EQ(QDir(install).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"cache", "news", "web"}));
    EXPECT_EQ(QDir(install + "news").entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"attachments", "parts"}));
    EXPECT_TRUE(QFileInfo(install + "web/images").isDir());

    EXPECT_FALSE(PivoraOptions.FirstStart);
    EXPECT_EQ(PivoraOptions.WebImagesFolder, install + "web/images");
    const ThumbListOptions t = h.main.thumbs;
    EXPECT_TRUE(t.details && t.smallIcon && !t.stretch && t.centralCache);
    EXPECT_EQ(t.width, 85);
    EXPECT_EQ(t.height, 85);
    EXPECT_EQ(t.border, 6);                                      // "Etched", not the box's designed 2
    EXPECT_EQ(t.centralFolder, install + "cache");
    // The dialog's border box shows the same index 6 as the main window.
    EXPECT_EQ(h.dialog.indices["cmbBorder"], 6);
    // "Mail" to "General" are absent: the main window keeps its designed state.
    EXPECT_EQ(h.main.viewStyle, -1);
    for (const char* b : {"btnThumbIcon", "btnThumbSmIcon", "btnThumbList", "btnThumbView"})
        EXPECT_FALSE(h.main.itemChecked(b)) << b;
    EXPECT_TRUE(h.main.toolbars.empty());
    // With no Mail key, the SMTP box shows this placeholder text.
    EXPECT_EQ(h.dialog.text("edtSMTP"), "<smtp.example.com>");
}

// Loads every stored value and checks a sample in each place, then saves twice. The file must come
// back byte-identical each time, and the reload inside the save must change nothing.
TEST(OptionsSettings, WholeBranchSurvivesLoadSaveLoadByteForByte)
{
    Harness h;
    store(wholeBranch());
    const QByteArray stored = h.file();

    h.settings.LoadSettings();
    // The encrypted password decrypts to exactly the UTF-8 text that was written.
    EXPECT_EQ(PivoraOptions.ServerPassword, QString::fromUtf8("pa\"ss w\xc3\xb6rd"));
    EXPECT_EQ(h.dialog.text("edtPort"), "2525");
    EXPECT_EQ(h.main.thumbs.width, 100);                       // a non-square size with "Maintain Square" ticked
    EXPECT_EQ(h.main.thumbs.height, 80);
    EXPECT_EQ(h.dialog.position("ThumbSizeWidthBar"), 100);
    EXPECT_EQ(h.dialog.position("ThumbSizeHeightBar"), 80);
    EXPECT_EQ(h.dialog.captions["pnlThumbSize"], "100 X 80");
    // Alpha comes first although it was stored second, and the stored SelectedServer is the one
    // selected.
    EXPECT_EQ(h.main.accounts.Names(), (QStringList{"Alpha", "news.mail.test"}));
    EXPECT_EQ(h.dialog.selected, "news.mail.test");
    EXPECT_EQ(h.dialog.text("edtNewsPassword"), "npw");
    EXPECT_EQ(h.main.known, QSet<QString>{".PDF"});            // XLS is ticked but has no program
    EXPECT_FALSE(h.main.itemVisible("mnuXLS"));
    EXPECT_EQ(h.main.viewStyle, 3);
    EXPECT_TRUE(h.main.itemChecked("btnThumbList"));
    EXPECT_EQ(h.main.tree.name, "Liberation Serif");
    EXPECT_EQ(h.main.list, h.main.tree);
    // Change counters of both fakes, used to show that the reload inside SaveSettings left
    // everything as loaded.
    const int mainChanges = h.main.changes, dialogChanges = h.dialog.changes;

    h.settings.SaveSettings();    // saves, then loads again
    EXPECT_EQ(h.file(), stored);
    EXPECT_EQ(h.main.changes, mainChanges);                     // the reload changed nothing
    EXPECT_EQ(h.dialog.changes, dialogChanges);
    // There are still two accounts, so the reload did not add them again.
    EXPECT_EQ(h.main.accounts.Count(), 2);
    // A second save must write the same bytes as well.
    h.settings.SaveSettings();
    EXPECT_EQ(h.file(), stored);
}

// Each case stores a few values in a fresh sandbox, loads them, and checks how the loader treats
// them.
TEST(OptionsSettings, StoredValuesThatCatchRealFaults)
{
    struct Case {
        const char* what;
        std::vector<StoredValue> values;
        std::function<void(Harness&)> check;
    };
    const Case cases[] = {
        {"lower-case position", {{"General", "ThumbPos", "left"}}, [](Harness&) { EXPECT_EQ(PivoraOptions.ThumbPos, "LEFT"); }},
        {"empty position", {{"General", "ThumbPos", ""}}, [](Harness&) { EXPECT_EQ(PivoraOptions.ThumbPos, "RIGHT"); }},
        {"value name in other case", {{"General", "thumbpos", "top"}}, [](Harness&) { EXPECT_EQ(PivoraOptions.ThumbPos, "TOP"); }},
        {"General without FirstStart", {{"General", "IconSize", 1u}},
         [](Harness& h) {
             // A General key without FirstStart loads as a first start, and the save then writes
             // FirstStart as 0.
             EXPECT_TRUE(PivoraOptions.FirstStart);
             h.settings.SaveSettings();
             plat::Registry reg;
             ASSERT_TRUE(reg.openKey(kPreferencesKey + "\\General", false));
             EXPECT_EQ(reg.dwordValue("FirstStart"), 0u);
         }},
        {"width stored as text", {{"Thumbnails", "Width", "120"}},
         [](Harness& h) {
             // A width stored as a string is ignored: 85 stays, both in the main window and on the
             // bar.
             EXPECT_EQ(h.main.thumbs.width, 85);
             EXPECT_EQ(h.dialog.position("ThumbSizeWidthBar"), 85);
         }},
        {"out-of-range numbers", {{"Thumbnails", "Width", 300u}, {"Thumbnails", "Height", 0xFFFFFFFFu},
                                  {"Thumbnails", "Border", 42u}, {"Thumbnails", "Highlight", 9u}, {"General", "FileListType", 7u},
                                  {"Explorer", "FileSizeFormat", 5u}},
         [](Harness& h) {
             // Out-of-range numbers land like this: width 300 gives 150, height 0xFFFFFFFF gives
             // 50, border 42 gives 6, highlight 9 gives index 0 in both places, FileListType 7
             // sets no view style, and size format 5 gives 0.
             EXPECT_EQ(h.main.thumbs.width, 150);
             EXPECT_EQ(h.main.thumbs.height, 50);
             EXPECT_EQ(h.main.thumbs.border, 6);
             EXPECT_EQ(h.dialog.itemIndex("cboThumbHighlight"), 0);
             EXPECT_EQ(h.main.thumbs.highlight, 0);
             EXPECT_EQ(h.main.viewStyle, -1);
             EXPECT_EQ(h.main.fileSizeFormat, 0);
         }},
        {"icons view", {{"General", "FileListType", 0u}},
         [](Harness& h) {
             // FileListType 0 ticks the icon button and sets the list colour to clWindow.
             EXPECT_TRUE(h.main.itemChecked("btnThumbIcon"));
             EXPECT_EQ(h.main.listColour, plat::clWindow);
         }},
        {"small icons view ticks no button", {{"General", "FileListType", 1u}},
         [](Harness& h) {
             // FileListType 1 sets view style 1, yet none of the four buttons is ticked.
             EXPECT_EQ(h.main.viewStyle, 1);
             for (const char* b : {"btnThumbIcon", "btnThumbSmIcon", "btnThumbList", "btnThumbView"})
                 EXPECT_FALSE(h.main.itemChecked(b)) << b;
         }},
        {"document type without a program", {{"ExtraFileTypes", "DOC", 1u}, {"ExtraFileTypes", "PDF", 1u}},
         [](Harness& h) {
             // DOC is ticked but has no open command, so its menu item stays hidden and it is not
             // a known type; PDF is shown with image index -1.
             EXPECT_FALSE(h.main.itemVisible("mnuDOC"));
             EXPECT_FALSE(h.main.known.contains(".DOC"));
             EXPECT_TRUE(h.main.itemVisible("mnuPDF"));
             EXPECT_EQ(h.main.images["mnuPDF"], -1);
             EXPECT_TRUE(h.main.known.contains(".PDF"));
         }},
        {"mail password of an older save in clear text", {{"Mail", "ServerPassword", "abcd"}},
         [](Harness& h) {
             // A password stored as plain text is taken as it stands, in the record and in the
             // box.
             EXPECT_EQ(PivoraOptions.ServerPassword, "abcd");
             EXPECT_EQ(h.dialog.text("edtPassword"), "abcd");
         }},
        {"news password in clear text", {{"News\\srv", "Password", "abcde"}},
         [](Harness& h) { EXPECT_EQ(h.main.accounts.FindAccount("SRV")->Password, "abcde"); }},
        {"existing Toolbars key without Favorites", {{"Toolbars", "Main", 0u}},
         [](Harness& h) {
             // Only Main is stored, and it turns off; Favorites is turned on although it is
             // missing.
             EXPECT_EQ(h.main.toolbars["tbarMain"], false);
             EXPECT_EQ(h.main.toolbars["tbarFavorites"], true);
             EXPECT_EQ(h.main.toolbars["tbarZoom"], true);     // unchanged designed state
         }},
        {"Explorer key present", {{"Explorer", "DeleteFiles", 1u}},
         [](Harness& h) {
             // The Explorer key alone brings all of these: mnuPermanently ticked, image 24 on
             // mnuToRecycleBin, BuildThumbColumns run once and mnuExplorer ticked.
             EXPECT_TRUE(h.main.itemChecked("mnuPermanently"));
             EXPECT_EQ(h.main.images["mnuToRecycleBin"], 24);
             EXPECT_EQ(h.main.actions.count("BuildThumbColumns"), 1);
             EXPECT_TRUE(h.main.itemChecked("mnuExplorer"));
         }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels every failure inside this iteration with the case's name.
        SCOPED_TRACE(c.what);
        // A fresh harness and sandbox per case, so the stored values of one case cannot reach
        // another.
        Harness h;
        store(c.values);
        h.settings.LoadSettings();
        c.check(h);
    }
}

// The record is the truth of the values it holds: a control's change goes through to it, the save
// writes what the record holds (also a change another window made there alone), and the controls
// can be made to show it. A port box holding letters leaves the record's port alone.
TEST(OptionsSettings, TheSaveWritesTheRecordWhichTheControlsWriteThrough)
{
    Harness h;
    store(wholeBranch());
    h.settings.LoadSettings();
    EXPECT_FALSE(PivoraOptions.Size);
    EXPECT_EQ(PivoraOptions.FileSizeFormat, 2);

    h.dialog.setChecked("cbHotTrack", false);
    h.dialog.setText("edtSMTP", "smtp.other.test");
    // Letters in the port leave the record's port at 2525; the next valid text goes through.
    h.dialog.setText("edtPort", "25a");
    EXPECT_FALSE(PivoraOptions.HotTrack);
    EXPECT_EQ(PivoraOptions.ServerName, "smtp.other.test");
    EXPECT_EQ(PivoraOptions.ServerPort, 2525);
    h.dialog.setText("edtPort", "2526");

    PivoraOptions.Size = true;            // as the column item does, the box left as it was
    PivoraOptions.FileSizeFormat = 0;
    PivoraOptions.ZipTime = true;
    PivoraOptions.ThumbBorder = 5;
    // The save writes the record's values, including those set directly above while their boxes
    // were left untouched.
    h.settings.SaveSettings();
    // Gives the DWORD, or nullopt when the key is missing.
    const auto dword = [](const char* key, const char* name) {
        plat::Registry reg;
        return reg.openKeyReadOnly(kPreferencesKey + "\\" + key) ? reg.dwordValue(name) : std::nullopt;
    };
    EXPECT_EQ(dword("Explorer", "Size"), 1u);
    EXPECT_EQ(dword("Explorer", "FileSizeFormat"), 0u);
    EXPECT_EQ(dword("Explorer", "HotTrack"), 0u);
    EXPECT_EQ(dword("Mail", "ServerPort"), 2526u);
    EXPECT_EQ(dword("Zip", "Time"), 1u);
    EXPECT_EQ(dword("Thumbnails", "Border"), 5u);
    EXPECT_TRUE(h.dialog.isChecked("cbSize"));     // the reload after the save shows what was stored
    // FileSizeFormat 0 from the record shows as index 0 after the reload.
    EXPECT_EQ(h.dialog.itemIndex("RadioGroup2"), 0);

    // ShowRecord pushes the record into the controls without a save.
    PivoraOptions.Path = false;
    h.settings.ShowRecord();
    EXPECT_FALSE(h.dialog.isChecked("cbPath"));
}

// The bad port and the unticked HotTrack are put straight into the fake's maps; the save must
// refuse both together.
TEST(OptionsSettings, LettersInThePortWriteNothingAndShowTheMessage)
{
    Harness h;
    store(wholeBranch());
    h.settings.LoadSettings();
    const QByteArray before = h.file();
    h.dialog.texts["edtPort"] = "25a";
    h.dialog.checks["cbHotTrack"] = false;       // a change that must not reach the registry either

    testsupport::DialogRecorder boxes;
    // guarded gives false for the refused save, and the recorder in this scope catches the single
    // message.
    EXPECT_FALSE(plat::guarded([&] { h.settings.SaveSettings(); }));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "'25a' is not a valid integer value.");
    EXPECT_EQ(h.file(), before);
    // cbHotTrack stays unticked because no reload ran after the refusal.
    EXPECT_FALSE(h.dialog.isChecked("cbHotTrack"));   // no reload took place
}

// Reloading must not duplicate accounts, and edits held in memory must survive both the reload and
// the next save.
TEST(OptionsSettings, ReloadKeepsEachAccountOnceWithItsEditsInMemory)
{
    Harness h;
    store(wholeBranch());
    h.settings.LoadSettings();
    // Lookup by the lower-case name finds Alpha.
    h.main.accounts.FindAccount("alpha")->User = "edited";
    h.settings.LoadSettings();
    EXPECT_EQ(h.main.accounts.Count(), 2);
    EXPECT_EQ(h.dialog.newsItems, (QStringList{"Alpha", "news.mail.test"}));
    // The main window's server box also holds two entries, not four.
    EXPECT_EQ(h.main.serverBox.size(), 2);
    EXPECT_EQ(h.main.accounts.FindAccount("Alpha")->User, "edited");

    h.settings.SaveSettings();
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey(kPreferencesKey + "\\News\\Alpha", false));
    EXPECT_EQ(reg.readString("User"), "edited");
}

// A .reg file with an unterminated string must stop both the load and the save with RegistryError,
// and the file must stay byte-identical.
TEST(OptionsSettings, DamagedRegistryStopsTheLoadAndIsLeftAlone)
{
    Harness h;
    const QByteArray damaged = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Pivora\\Preferences\\General]\n\"ThumbPos\"=\"LEFT\n";
    h.box.writeFile("config/pivora/registry.reg", damaged);
    EXPECT_THROW(h.settings.LoadSettings(), plat::RegistryError);
    // Loading() is false after the throw, so the loader is not left in its loading state.
    EXPECT_FALSE(h.settings.Loading());
    EXPECT_THROW(h.settings.SaveSettings(), plat::RegistryError);
    EXPECT_EQ(h.file(), damaged);
}
