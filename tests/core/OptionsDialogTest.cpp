/*
 * Drives the real preferences dialog against a sandboxed registry file, a fakes::MainWindow object
 * and a recorder of message boxes, and checks what a user would see and what ends up stored.
 * DialogHarness builds these for each test, resets the global PivoraOptions record first, and
 * offers lookup of controls by object name plus a reader for single stored values. Most tests act
 * on controls, press OK (Button1), Cancel (Button2) or Help (Button3), then compare the registry
 * file, the record, the main window and the recorded boxes. Modal runs are driven by zero-delay
 * timers that fire inside the dialog's event loop.
 */
#include "core/widgets/FolderBox.h"
#include "core/widgets/NewsAccountsPage.h"
#include "core/widgets/Options.h"
#include "core/PivoraOptions.h"
#include "core/PreferencesSchema.h"
#include "core/widgets/RadioGroup.h"
#include "platform/registry/Registry.h"
#include "tests/core/FakeSettingsTargets.h"
#include "tests/core/OptionsDialogLayout.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <unistd.h>
#include <variant>

namespace {

// A folder that cannot be written: one without write permission, or for root (who may write
// anywhere permissions decide) a folder of a file system that holds no files.
QString unwritableFolder(const testsupport::Sandbox& box)
{
    // Checks the effective user ID, the one the kernel's permission checks go by.
    if (::geteuid() == 0)
        return QStringLiteral("/proc");
    // Calling this again returns the same path, and mkpath on an existing folder just succeeds, so
    // tests call it a second time to build the expected message text.
    const QString ro = box.path("readonly");
    QDir().mkpath(ro);
    // The owner may read and list the folder but not write to it; group and others get nothing.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner);
    return ro;
}

using Stored = std::variant<QString, uint32_t>;

// A sandbox, the main window's stand-in and the real dialog on them.
struct DialogHarness {
    // Declared first so the sandbox, and the registry file read by file(), exists before the other
    // members are built and outlives them, since members are destroyed in reverse order.
    testsupport::Sandbox box;
    // Records each message box shown while it is alive; tests read count(), texts() and last().
    testsupport::DialogRecorder boxes;
    fakes::MainWindow main;
    // Held by pointer so it is built in the constructor body, after PivoraOptions has been reset.
    std::unique_ptr<TfrmOptions> dialog;

    DialogHarness()
    {
        // PivoraOptions is a process-wide record; resetting it before the dialog exists keeps
        // values left by an earlier test out of this one.
        PivoraOptions = TPivoraOptions{};
        dialog = std::make_unique<TfrmOptions>(&main);
        // Each Help request appends its topic to helpTopics, so tests can compare the list of
        // topics asked for.
        dialog->OnHelp = [this](const QString& topic) { helpTopics << topic; };
    }
    QStringList helpTopics;

    // Raw bytes of the sandbox's registry file, or empty if it cannot be opened; tests compare
    // these bytes to prove nothing was written.
    QByteArray file() const
    {
        QFile f(box.registryFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Looks a control up by object name anywhere under the dialog. It uses EXPECT rather than
    // ASSERT because gtest's fatal assertions only work in functions returning void; a missing
    // name fails the test, is printed, and gives nullptr.
    template <class W = QWidget>
    W* find(const char* name) const
    {
        W* w = dialog->findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // click() runs the button's handlers synchronously, so when the button opens a modal dialog
    // the call returns only after that dialog has closed.
    void press(const char* button) { find<QPushButton>(button)->click(); }
    // Reads one value under the preferences key through a fresh plat::Registry, tried as a string
    // first and then as a DWORD. It gives nullopt when the key cannot be opened or neither read
    // yields a value, so a missing value and a missing key compare the same.
    std::optional<Stored> stored(const QString& key, const QString& name) const
    {
        plat::Registry reg;
        if (!reg.openKeyReadOnly(kPreferencesKey + "\\" + key))
            return std::nullopt;
        if (auto s = reg.stringValue(name))
            return Stored(*s);
        if (auto d = reg.dwordValue(name))
            return Stored(*d);
        return std::nullopt;
    }
};

} // namespace

// Names come from two places: each PreferencesSchema row that names a control, and a fixed list of
// further names. Both are looked up with findChild, so a renamed object fails here under its own
// name.
TEST(OptionsDialog, EveryControlTheSettingsUseExistsUnderItsName)
{
    DialogHarness h;
    for (const PrefKey& key : PreferencesSchema())
        for (const PrefRow& row : key.rows)
            if (row.control) {
                EXPECT_NE(h.dialog->findChild<QWidget*>(row.control), nullptr) << key.name << "\\" << row.name;
            }
    // Looked up as QObject, so a name passes whatever kind of object carries it.
    for (const char* name : {"pcMain", "Button1", "Button2", "Button3", "cbfileName", "btnFont", "vtAssociations", "Button5",
                             "Button6", "btnApplyAssociations", "btnBrowseEditor", "pnlThumbSize", "Panel2", "lblCompression",
                             "CheckBox1", "RadioGroup1", "Edit1", "cbDefaultCD", "lbNewsServers", "edtNewsFrom", "cbOverwrite",
                             "btnClearHistory", "btnGetGroups"})
        EXPECT_NE(h.dialog->findChild<QObject*>(name), nullptr) << name;
    // The font dialog is made when it is first needed, under its name.
    EXPECT_EQ(h.dialog->findChild<QObject*>("FileListFont"), nullptr);
    // The first call builds the font dialog. The next checks show that it is then found under the
    // dialog by that name and that a second call returns the same object instead of building
    // another.
    QFontDialog* fonts = h.dialog->FileListFont();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(h.dialog->findChild<QObject*>("FileListFont"), fonts);
    EXPECT_EQ(h.dialog->FileListFont(), fonts);
}

// Texts are compared exactly, leading and trailing spaces and & mnemonics included, so any changed
// caption fails with the control's name.
TEST(OptionsDialog, CaptionsAreTheDialogsOwn)
{
    DialogHarness h;
    EXPECT_EQ(h.dialog->windowTitle(), "  Pivora Preferences");
    QStringList tabs;
    for (int i = 0; i < h.dialog->pcMain->count(); ++i)
        tabs << h.dialog->pcMain->tabText(i);
    // Order counts as well as text: the lists are compared element by element.
    EXPECT_EQ(tabs, (QStringList{"Files", "Email", "Image", "Associations", "Thumbnails", "News", "Zip Options", "Web"}));

    struct Caption { const char* control; const char* text; };
    // Group titles such as " File Size Format: " carry their surrounding spaces in the expected
    // text.
    const Caption captions[] = {
        {"cbHotTrack", "Hot Tracking"}, {"RadioGroup2", " File Size Format: "}, {"RadioGroup3_1", "Permanently"},
        {"RadioGroup6", " Hint Popup Animation: "}, {"cbDosName", "DOS Name"}, {"btnFont", "Change Font"},
        {"cbxAuthRequired", "Outgoing Server requires authentication"}, {"cbScaleImage", "Scale Image to viewport"},
        {"RadioGroup4_1", "Choose your own editor"}, {"btnBrowseEditor", "Browse"}, {"cbShowsmallIcon", "Show small Icon"},
        {"cbKeepAspect", "Maintain Square"}, {"rgCacheStorage", " Cache Storage Location: "}, {"cbxZipDOS", "Force DOS Names"},
        {"rgDownloadType_1", "Download only multiparts"}, {"Button6", "Select None"}, {"CheckBox1", "Update Enabled"},
    };
    for (const Caption& c : captions) {
        QWidget* w = h.find(c.control);
        // Anything that is not a button is cast to QGroupBox, so only buttons and group boxes may
        // be listed in captions.
        const QString shown = qobject_cast<QAbstractButton*>(w) ? static_cast<QAbstractButton*>(w)->text()
                                                                : static_cast<QGroupBox*>(w)->title();
        EXPECT_EQ(shown, c.text) << c.control;
    }
    EXPECT_EQ(h.find("cbModifyDate")->toolTip(), "Last modifed date of file.  (NOTE: FAT file systems do not support some date information)");
    // Index 7 of the border combo; ThumbnailControlsActAsTheySay uses the same index as a border
    // value.
    EXPECT_EQ(h.find<QComboBox>("cmbBorder")->itemText(7), "Framed");
    EXPECT_EQ(h.find<QTreeWidget>("vtAssociations")->headerItem()->text(0), "Use Pivora");
    // Collects the texts of every label in the dialog, whatever page it sits on; the checks below
    // need exact matches, embedded newline and & included.
    const QStringList notes = [&] {
        QStringList t;
        for (QLabel* l : h.dialog->findChildren<QLabel*>())
            t << l->text();
        return t;
    }();
    EXPECT_TRUE(notes.contains("If the image is larger than the available\ndisplay size, fit the image to the window"));
    EXPECT_TRUE(notes.contains("&Outgoing Mail Server (SMTP):"));
}

// Makes one scripted change for each control kind on each page, each with its page active, then
// presses OK once. Every change must then be in the registry under the listed key and name, with
// the listed type.
TEST(OptionsDialog, OkStoresOneControlOfEachKindOnEveryPage)
{
    DialogHarness h;
    // The folder rows expect this exact string, trailing slash included, back from the registry.
    const QString folder = h.box.path("picked/");
    QDir().mkpath(folder);
    struct Change {
        TfrmOptions::TPage page;
        std::function<void()> act;
        const char* key;
        const char* name;
        // Either a string or a DWORD; a number stored where a string is expected compares unequal,
        // so the stored type is checked too.
        Stored expected;
    };
    // Clicked check boxes expect 1, so they start unticked on a fresh record. ThumbSizeWidthBar at
    // 120 is expected under Height, because with Maintain Square the width bar also moves the
    // height bar.
    const Change changes[] = {
        {TfrmOptions::tabfile, [&] { h.find<QCheckBox>("cbHorz")->click(); }, "Explorer", "HorizGrid", 1u},
        {TfrmOptions::tabfile, [&] { h.find<QAbstractButton>("RadioGroup3_1")->click(); }, "Explorer", "DeleteFiles", 1u},
        {TfrmOptions::tabEmail, [&] { h.find<QLineEdit>("edtSMTP")->setText("smtp.changed.test"); }, "Mail", "ServerName", "smtp.changed.test"},
        {TfrmOptions::tabEmail, [&] { h.find<QLineEdit>("edtPort")->setText("587"); }, "Mail", "ServerPort", 587u},
        {TfrmOptions::tabEmail, [&] { h.find<QComboBox>("cbxServerType")->setCurrentIndex(1); }, "Mail", "OutgoingAuthenticationType", 1u},
        {TfrmOptions::tabImage, [&] { h.find<QCheckBox>("cbScaleImage")->click(); }, "ImageOptions", "Scale", 1u},
        {TfrmOptions::tabImage, [&] { h.find<QAbstractButton>("RadioGroup4_1")->click(); }, "ImageOptions", "UseBuiltin", 1u},
        {TfrmOptions::tabThumbs, [&] { h.find<QSlider>("barCompression")->setValue(33); }, "Thumbnails", "Compression", 33u},
        {TfrmOptions::tabThumbs, [&] { h.find<QSlider>("ThumbSizeWidthBar")->setValue(120); }, "Thumbnails", "Height", 120u},
        {TfrmOptions::tabThumbs, [&] { h.find<QComboBox>("cmbBorder")->setCurrentIndex(5); }, "Thumbnails", "Border", 5u},
        {TfrmOptions::tabThumbs, [&] { h.find<FolderBox>("vecbCentralFolder")->setPath(folder); }, "Thumbnails", "Folder", folder},
        {TfrmOptions::tabNews, [&] { h.find<QAbstractButton>("rgDownloadType_1")->click(); }, "News", "DownloadType", 1u},
        {TfrmOptions::tabNews, [&] { h.find<FolderBox>("cbxNewsPartsFolder")->setPath(folder); }, "News", "PartsFolder", folder},
        {TfrmOptions::tabNews, [&] { h.find<QLineEdit>("edtNewsServer")->setText("news.picked.test"); }, "News", "SelectedServer", "news.picked.test"},
        {TfrmOptions::tabZip, [&] { h.find<QCheckBox>("cbxZipDir")->click(); }, "Zip", "Dirs", 1u},
        {TfrmOptions::tabZip, [&] { h.find<QLineEdit>("edtZipFilename")->setText("other.zip"); }, "Zip", "Filename", "other.zip"},
        {TfrmOptions::tabWeb, [&] { h.find<FolderBox>("cbxWebImages")->setPath(folder); }, "Web", "Images Folder", folder},
    };
    // The dialog is shown before the changes, because the loop asserts that the active page is
    // visible before acting on it.
    h.dialog->show();
    for (const Change& c : changes) {
        h.dialog->SetActivePage(c.page);
        // Makes sure each action works on a page that is shown, the way a user would reach the
        // control.
        ASSERT_TRUE(h.dialog->pcMainPages->currentWidget()->isVisible());
        c.act();
    }
    // OK must close and accept the dialog without any message box; if one appears, its texts are
    // printed.
    h.press("Button1");
    EXPECT_FALSE(h.dialog->isVisible());
    EXPECT_EQ(h.dialog->result(), QDialog::Accepted);
    EXPECT_EQ(h.boxes.count(), 0) << h.boxes.texts().join("|").toStdString();
    for (const Change& c : changes)
        EXPECT_EQ(h.stored(c.key, c.name), c.expected) << c.key << "\\" << c.name;
    // What the dialog shows is what is stored, and the main window got the stored size.
    EXPECT_EQ(h.main.thumbs.width, 120);
    // Both sides are 120 because the height bar followed the width bar.
    EXPECT_EQ(h.main.thumbs.height, 120);
    // The stored DeleteFiles=1 from RadioGroup3_1 also shows as the main window's mnuPermanently
    // item being ticked.
    EXPECT_TRUE(h.main.itemChecked("mnuPermanently"));
    EXPECT_TRUE(PivoraOptions.Scale);
}

// Both ways out, the Cancel button and Escape, must leave the file byte-identical and put the
// controls, the main window and the radio choice back to what was stored.
TEST(OptionsDialog, CancelLeavesTheRegistryByteIdenticalAndPutsTheStoredValuesBack)
{
    DialogHarness h;
    h.press("Button1");     // something stored to come back to
    ASSERT_EQ(h.boxes.texts(), QStringList{});
    // Baseline bytes; the ASSERT_FALSE below proves that the first OK actually wrote a file.
    const QByteArray before = h.file();
    ASSERT_FALSE(before.isEmpty());

    // Pass 0 presses Cancel (Button2) and pass 1 sends Escape to the dialog; the same five edits
    // come before each.
    for (int way = 0; way < 2; ++way) {
        h.dialog->show();
        h.find<QCheckBox>("cbHorz")->click();
        h.find<QLineEdit>("edtSMTP")->setText("never.stored.test");
        h.find<QSlider>("barCompression")->setValue(5);
        // Choosing option 0 of rgCacheStorage changes the main window at once (see
        // ThumbnailControlsActAsTheySay), so the reload must turn centralCache back on.
        h.find<QAbstractButton>("rgCacheStorage_0")->click();
        h.find<QCheckBox>("cbxZipDir")->click();
        if (way == 0)
            h.press("Button2");
        else
            QTest::keyClick(h.dialog.get(), Qt::Key_Escape);
        EXPECT_FALSE(h.dialog->isVisible()) << way;
        EXPECT_EQ(h.file(), before) << way;
        EXPECT_FALSE(h.find<QCheckBox>("cbHorz")->isChecked()) << way;
        EXPECT_FALSE(h.main.horzGrid) << way;     // the reload put the main window back too
        // 60 and index 1 are the values the first OK stored, so these checks show that the reload
        // brought them back over the edits.
        EXPECT_EQ(h.find<QSlider>("barCompression")->value(), 60) << way;
        EXPECT_EQ(h.dialog->itemIndex("rgCacheStorage"), 1) << way;
        EXPECT_TRUE(h.main.thumbs.centralCache) << way;
        // NE rather than EQ to a fixed text: all that is required is that the edit is gone.
        EXPECT_NE(h.dialog->text("edtSMTP"), "never.stored.test") << way;
    }
}

// Each case makes one ordinary change plus one bad value and presses OK. It then expects exactly
// one message box, an untouched file and a dialog that is still open.
TEST(OptionsDialog, ARefusedSaveWritesNothingAndKeepsTheDialogOpen)
{
    struct Case {
        const char* what;
        std::function<void(DialogHarness&)> spoil;
        TfrmOptions::TPage page;
        QString message;
    };
    // A %1 in a message is filled in later, with the missing folder for the web case and the
    // unwritable folder otherwise.
    const Case cases[] = {
        {"letters in the port", [](DialogHarness& h) { h.find<QLineEdit>("edtPort")->setText("25x"); }, TfrmOptions::tabEmail,
         "'25x' is not a valid integer value."},
        {"missing web folder", [](DialogHarness& h) { h.dialog->cbxWebImages->setPath(h.box.path("gone")); }, TfrmOptions::tabWeb,
         "The folder \"%1\" does not exist."},
        {"read-only parts folder",
         [](DialogHarness& h) { h.dialog->NewsPage->cbxNewsPartsFolder->setPath(unwritableFolder(h.box)); },
         TfrmOptions::tabNews, "The folder \"%1\" cannot be written to."},
    };
    for (const Case& c : cases) {
        // A fresh harness per case, so a refused state from one case cannot leak into the next.
        DialogHarness h;
        // This first OK writes the file that must then stay byte-identical.
        h.press("Button1");
        const QByteArray before = h.file();
        h.dialog->show();
        h.dialog->SetActivePage(TfrmOptions::tabfile);
        h.find<QCheckBox>("cbVert")->click();     // a change that must not be half-saved
        c.spoil(h);
        // Cleared so that the count below covers only the OK press.
        h.boxes.clear();
        h.press("Button1");
        EXPECT_TRUE(h.dialog->isVisible()) << c.what;
        EXPECT_EQ(h.file(), before) << c.what;
        ASSERT_EQ(h.boxes.count(), 1) << c.what;
        QString expected = c.message;
        if (expected.contains("%1"))
            expected = expected.arg(c.page == TfrmOptions::tabWeb ? h.box.path("gone") : unwritableFolder(h.box));
        EXPECT_EQ(h.boxes.last().text, expected) << c.what;
        // Only the folder cases check that the dialog turned to the page of the faulty control.
        if (c.page != TfrmOptions::tabEmail) {
            EXPECT_EQ(h.dialog->ActivePage(), c.page) << c.what;
        }
        // Gives the owner write permission back on the read-only folder; where no case made that
        // folder, setPermissions simply fails.
        QFile::setPermissions(h.box.path("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// FolderBox::chooser() hands out the picker by reference. The test swaps in a lambda that records
// where the picker started and returns a scripted answer, then puts the old picker back.
TEST(OptionsDialog, FolderBoxPicksWithTheFolderDialogAndRefusesWhatCannotBeUsed)
{
    DialogHarness h;
    const QString good = h.box.path("good");
    const QString ro = unwritableFolder(h.box);
    QDir().mkpath(good);
    QString answer;
    QString startedAt;
    auto saved = FolderBox::chooser();
    FolderBox::chooser() = [&](QWidget*, const QString& start) {
        startedAt = start;
        return answer;
    };
    FolderBox* web = h.dialog->cbxWebImages;
    // The path before any browse; every refused or cancelled pick must leave it unchanged.
    const QString was = web->path();
    int changes = 0;
    // Counts pathChanged signals, so the test can show that only the accepted pick sent one.
    QObject::connect(web, &FolderBox::pathChanged, [&] { ++changes; });

    // An unwritable answer is refused with exactly one message naming the folder, and the path is
    // kept.
    answer = ro;
    web->browse();
    EXPECT_EQ(web->path(), was);
    ASSERT_EQ(h.boxes.count(), 1);
    EXPECT_EQ(h.boxes.last().text, QString("The folder \"%1\" cannot be written to.").arg(ro));
    answer = "";     // cancelled
    // A cancelled pick shows no message; the count check after the good pick shows it stayed at
    // one.
    web->browse();
    EXPECT_EQ(web->path(), was);
    // The answer has a trailing slash, and the stored path comes back without it.
    answer = good + "/";
    web->browse();
    // The picker opened at the box's current path.
    EXPECT_EQ(startedAt, was);
    EXPECT_EQ(web->path(), good);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(h.boxes.count(), 1);
    FolderBox::chooser() = saved;
}

// The font dialog runs modally from the btnFont press, so each zero-delay timer below fires inside
// its event loop. There it sets a font and closes the dialog with OK, or with Apply and then
// Cancel.
TEST(OptionsDialog, FontChooserRoundTripsThroughTheFontRecord)
{
    DialogHarness h;
    // families.last() and families.first() give two fonts that exist on this machine.
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    QString chosenFamily;
    uint32_t chosenStyle = 0;
    // Choose a font and a colour in the font dialog and press OK.
    QTimer::singleShot(0, [&] {
        QFontDialog* fd = h.dialog->FileListFont();
        QFont f(families.last(), 14);
        f.setBold(true);
        f.setItalic(true);
        f.setUnderline(true);
        fd->setCurrentFont(f);
        // The expected style is built from what the dialog kept, so a family without bold or
        // italic does not fail the test; underline is always asked for.
        const QFont shown = fd->currentFont();     // bold and italic as far as the family has them
        chosenFamily = shown.family();
        chosenStyle = plat::fsUnderline | (shown.bold() ? plat::fsBold : 0u) | (shown.italic() ? plat::fsItalic : 0u);
        // The colour is passed as two dynamic properties on the font dialog; the stored FontColor
        // below must be the red set here.
        fd->setProperty("fontColour", QColor(255, 0, 0));
        fd->setProperty("fontColourPicked", true);
        fd->accept();
    });
    h.press("btnFont");
    EXPECT_EQ(h.main.tree.name, chosenFamily);
    // The file list gets the same font record as the tree.
    EXPECT_EQ(h.main.list, h.main.tree);
    h.press("Button1");
    // Name, size, style bits and colour all reach the Fonts key after OK.
    EXPECT_EQ(h.stored("Fonts", "Name"), Stored(chosenFamily));
    EXPECT_EQ(h.stored("Fonts", "Size"), Stored(14u));
    EXPECT_EQ(h.stored("Fonts", "Style"), Stored(chosenStyle));
    EXPECT_EQ(h.stored("Fonts", "FontColor"), Stored(uint32_t(plat::clRed)));

    // Apply shows a font at once; Cancel puts back the one there was, colour and all.
    const plat::FontRecord before = h.main.tree;
    QTimer::singleShot(0, [&] {
        QFontDialog* fd = h.dialog->FileListFont();
        fd->setCurrentFont(QFont(families.first(), 20));
        // Apply must update the main window at once, before the font dialog closes.
        fd->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply)->click();
        EXPECT_EQ(h.main.tree.sizePt, 20);
        // Rejecting after Apply must undo the applied font on both views.
        fd->reject();
    });
    h.press("btnFont");
    EXPECT_EQ(h.main.tree, before);
    EXPECT_EQ(h.main.list, before);
}

// ShowPage opens the dialog modally on a page and returns its result. A zero-delay timer checks
// the page and the tab from inside, asks for help, and presses OK, so ShowPage returns Accepted.
TEST(OptionsDialog, PagesOpenOnRequestAndHelpFollowsTheVisibleTab)
{
    DialogHarness h;
    struct PageCase { TfrmOptions::TPage page; const char* name; int tab; const char* topic; };
    // tabUpdate has no tab (-1), so Help must ask for no topic while it is shown. Topics are not
    // always the tab captions; Thumbnails, for example, asks for ThumbnailBrowser.
    const PageCase pages[] = {
        {TfrmOptions::tabfile, "tabfile", 0, "Files"}, {TfrmOptions::tabEmail, "tabEmail", 1, "Email"},
        {TfrmOptions::tabImage, "tabImage", 2, "Images"}, {TfrmOptions::tabUpdate, "tabUpdate", -1, ""},
        {TfrmOptions::tabAssociations, "tabAssociations", 3, "Associations"},
        {TfrmOptions::tabThumbs, "tabThumbs", 4, "ThumbnailBrowser"}, {TfrmOptions::tabNews, "tabNews", 5, "News"},
        {TfrmOptions::tabZip, "tabZip", 6, "ZipOptions"}, {TfrmOptions::tabWeb, "tabWeb", 7, "Web2"},
    };
    for (const PageCase& p : pages) {
        // p is captured by reference, and it stays valid because ShowPage does not return until
        // the lambda has pressed OK.
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(h.dialog->isVisible());
            EXPECT_EQ(h.dialog->pcMainPages->currentWidget()->objectName(), p.name);
            EXPECT_TRUE(h.dialog->pcMainPages->currentWidget()->isVisible()) << p.name;
            EXPECT_EQ(h.dialog->VisibleTabIndex(), p.tab);
            h.helpTopics.clear();
            h.press("Button3");
            EXPECT_EQ(h.helpTopics, p.tab < 0 ? QStringList{} : QStringList{p.topic}) << p.name;
            h.press("Button1");
        });
        EXPECT_EQ(h.dialog->ShowPage(p.page), QDialog::Accepted) << p.name;
    }
    // Clicking a tab shows its page.
    h.dialog->pcMain->setCurrentIndex(5);
    // Index 5 is the News tab in the caption order that CaptionsAreTheDialogsOwn checks.
    EXPECT_EQ(h.dialog->ActivePage(), TfrmOptions::tabNews);
}

// With FPromptForAccount set, merely showing the dialog must raise one information box.
TEST(OptionsDialog, FirstAccountPromptOnShow)
{
    DialogHarness h;
    h.dialog->FPromptForAccount = true;
    h.dialog->show();
    ASSERT_EQ(h.boxes.count(), 1);
    // The prompt text has CRLF line ends, while the recorded box text is compared with plain
    // newlines, so the expected text is converted.
    EXPECT_EQ(h.boxes.last().text, QString(FirstAccountPromptText()).replace("\r\n", "\n"));
    EXPECT_EQ(h.boxes.last().type, plat::DialogType::Information);
}

// Each control is checked for when its effect reaches the main window: some at once, some only at
// OK.
TEST(OptionsDialog, ThumbnailControlsActAsTheySay)
{
    DialogHarness h;
    h.dialog->show();
    h.dialog->SetActivePage(TfrmOptions::tabThumbs);
    // Maintain Square: the width bar moves the height bar, the preview is square.
    h.find<QSlider>("ThumbSizeWidthBar")->setValue(130);
    // Maintain Square is ticked on a fresh dialog, so the height bar follows to 130, and the
    // preview label takes both the size and the caption.
    EXPECT_EQ(h.find<QSlider>("ThumbSizeHeightBar")->value(), 130);
    EXPECT_EQ(h.find<QLabel>("pnlThumbSize")->size(), QSize(130, 130));
    EXPECT_EQ(h.find<QLabel>("pnlThumbSize")->text(), "130 X 130");
    // 85 is the width the main window had before; it keeps that width until OK.
    EXPECT_EQ(h.main.thumbs.width, 85);    // the list follows at OK
    // Single Color changes nothing in the main window until OK.
    const int changes = h.main.changes;
    QComboBox* highlight = h.find<QComboBox>("cboThumbHighlight");
    highlight->setCurrentIndex(1);
    // setCurrentIndex does not emit activated(), which Qt sends only for choices the user makes,
    // so the test emits it to act as a user would.
    emit highlight->activated(1);
    EXPECT_EQ(h.main.changes, changes);
    // The border applies at once; the compression label follows its bar.
    QComboBox* border = h.find<QComboBox>("cmbBorder");
    border->setCurrentIndex(7);
    // Emitted for the same reason; unlike the highlight, border 7 reaches the main window without
    // OK.
    emit border->activated(7);
    EXPECT_EQ(h.main.thumbs.border, 7);
    h.find<QSlider>("barCompression")->setValue(42);
    EXPECT_EQ(h.find<QLabel>("lblCompression")->text(), "Compression: 42%");
    h.find<QAbstractButton>("rgCacheStorage_0")->click();
    // Option 0 of the cache storage group disables the central-folder box and moves the main
    // window off the central cache at once.
    EXPECT_FALSE(h.find("vecbCentralFolder")->isEnabled());
    EXPECT_FALSE(h.main.thumbs.centralCache);
    h.find<QCheckBox>("cbSaveToDisk")->click();
    // One tick of Save to disk turns on both autoSave and compressCache.
    EXPECT_TRUE(h.main.thumbs.autoSave && h.main.thumbs.compressCache);
    h.press("Button1");
    // At OK, the width and the highlight go through to the main window.
    EXPECT_EQ(h.main.thumbs.width, 130);
    EXPECT_EQ(h.main.thumbs.highlight, 1);
}

// The dialog's association hooks are replaced by lambdas that keep a set of registered extensions
// and log each call in order, so the page runs without touching the system's file types.
TEST(OptionsDialog, AssociationsPageListsAppliesAndKeepsTicks)
{
    DialogHarness h;
    QSet<QString> registered{".bmp", ".png"};
    QStringList calls;
    // ReadRegistrations returns a predicate that answers, for each extension, whether it is
    // registered; BMP is in the set and starts ticked.
    h.dialog->Associations.ReadRegistrations = [&] {
        return [&](const QString& e) { return registered.contains(e); };
    };
    h.dialog->Associations.RegisterFileType = [&](const QString& e, const QString& id, const QString& d, const QString&,
                                                  const QString& name, int) {
        calls << "reg " + e + " " + id + " " + d + " " + name;
        registered.insert(e);
    };
    h.dialog->Associations.UnregisterFileType = [&](const QString& e) {
        calls << "unreg " + e;
        // Unregistering receives the extension in upper case (.PNG) while the set holds lower
        // case, hence toLower.
        registered.remove(e.toLower());
    };
    h.dialog->Associations.NotifyAssociationsChanged = [&] { calls << "notify"; };
    QTreeWidget* tree = h.find<QTreeWidget>("vtAssociations");

    h.dialog->SetActivePage(TfrmOptions::tabAssociations);
    // There are 42 rows. The count is still 42 after leaving the page and coming back, so
    // reopening does not add the rows a second time, and the user's tick on row 2 survives.
    ASSERT_EQ(tree->topLevelItemCount(), 42);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "BMP");
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
    tree->topLevelItem(2)->setCheckState(0, Qt::Checked);     // a tick the user made
    h.dialog->SetActivePage(TfrmOptions::tabfile);
    h.dialog->SetActivePage(TfrmOptions::tabAssociations);
    EXPECT_EQ(tree->topLevelItemCount(), 42);
    EXPECT_EQ(h.dialog->AssociationRows().size(), 42u);
    EXPECT_EQ(tree->topLevelItem(2)->checkState(0), Qt::Checked);

    // Select All and then Apply registers every row, already registered ones included: 42 register
    // calls, with one notify after them.
    h.press("Button5");     // Select All, then Apply: every type registered, also the registered ones
    h.press("btnApplyAssociations");
    EXPECT_EQ(calls.filter("reg .").size(), 42);
    // The order in the log line is extension, id, description, name; the unnamed fourth argument
    // and the int are not logged.
    EXPECT_TRUE(calls.contains("reg .bmp Pivora.bmp Pivora BMP File Pivora Media Viewer"));
    EXPECT_EQ(calls.last(), "notify");

    calls.clear();     // untick a registered type: it is given up
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == "PNG")
            tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    h.press("btnApplyAssociations");
    // Only the change is applied: one unregister and one notify, with no register calls for the
    // rows still ticked.
    EXPECT_EQ(calls, (QStringList{"unreg .PNG", "notify"}));
}

// Shows every page twice, with the application font at its own size and at 1.5 times that size,
// and checks with layoutcheck that nothing is cut off. The 1024x768 frame limit is checked only at
// the normal size.
TEST(OptionsDialog, PagesFitTheSmallScreenAndClipNothing)
{
    for (const double scale : {1.0, 1.5}) {
        const QFont base = QApplication::font();
        QFont big = base;
        big.setPointSizeF(base.pointSizeF() * scale);
        QApplication::setFont(big);
        {
            DialogHarness h;
            for (int p = 0; p < TfrmOptions::PageCount; ++p) {
                layoutcheck::showPage(*h.dialog, TfrmOptions::TPage(p));
                EXPECT_EQ(layoutcheck::clippedControls(h.dialog.get()), QStringList{}) << "page " << p << " scale " << scale;
                if (scale == 1.0) {
                    EXPECT_LE(h.dialog->frameGeometry().width(), 1024) << p;
                    EXPECT_LE(h.dialog->frameGeometry().height(), 768) << p;
                }
            }
        }
        // Restores the original font, so later tests in this process do not inherit the enlarged
        // one.
        QApplication::setFont(base);
    }
}
