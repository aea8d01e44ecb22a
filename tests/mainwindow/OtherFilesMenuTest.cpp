// The thumbnail bar's "Other..." menu: document types and "Show all files..." change what the list
// shows, the known extensions, the items' icons and captions and FOpenAnyFile; they save only once the
// start has finished, a failure puts the filter back, and the ticks survive a restart through the
// real preferences dialog.
#include "core/widgets/Options.h"
#include "core/OptionsSettings.h"
#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using testsupport::waitUntil;

namespace {

// The recorded box text is compared against this string exactly.
const char* const kQuestion = "Do you want Pivora to try and open any non-image/media file listed?";

class OtherFilesMenuTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SettingsLoaded = false;
        PivoraOptions.ThumbPos.clear();
        // These options are set before the window is built, so it starts with them.
        PivoraOptions.FileListType = 4;
        w = std::make_unique<TfrmMain>();
        // Counts every call to OnSaveSettings, so tests can check when clicks save.
        w->OnSaveSettings = [this] { ++saves; };
        const QString dir = sandbox.path("docs");
        QDir().mkpath(dir);
        // Four non-image files and one JPEG; under the default filter only p.jpg is listed.
        for (const char* name : {"a.pdf", "b.doc", "c.xls", "notes.txt", "p.jpg"})
            sandbox.writeFile(QStringLiteral("docs/") + name, "x");
        w->lvThumbs()->SetFolder(dir);
        // Waits for the fill started by SetFolder, so tests begin with a settled list.
        settle();
    }
    void TearDown() override
    {
        w.reset();
        SettingsLoaded = false;
    }

    // Finds a menu action on the thumb bar by its object name.
    QAction* item(const char* name) const { return w->ThumbBar()->Action(QString::fromLatin1(name)); }
    void settle() const
    {
        // Waits up to 10 s for the model to stop filling. A failed ASSERT inside this helper
        // returns only from the helper.
        ASSERT_TRUE(waitUntil([&] { return !w->lvThumbs()->Model()->Filling(); }, 10000));
    }
    // The names the list shows, in its order.
    QStringList listed() const
    {
        // Waits for any refill that the last click started.
        settle();
        QStringList names;
        const TThumbModel* m = w->lvThumbs()->Model();
        for (int row = 0; row < m->rowCount(); ++row)
            names << QFileInfo(m->FullPath(row)).fileName();
        names.sort();
        return names;
    }

    std::unique_ptr<TfrmMain> w;
    int saves = 0;
};

TEST_F(OtherFilesMenuTest, TheMenuSitsOnTheBarWithItsItems)
{
    auto* button = qobject_cast<QToolButton*>(w->ThumbBar()->Control("btnOtherFiles"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Other...");
    EXPECT_EQ(button->toolTip(), "Use this menu to select additional file types to view");
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    QStringList captions;
    for (const QAction* a : button->menu()->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text());
    // Separators are written as "-", so the expected list also fixes where the separator sits.
    EXPECT_EQ(captions, QStringList({"mnuPDF=PDF (Adobe)", "mnuDOC=DOC (MS Word)", "mnuXLS=XLS (Excel)", "-",
                                     "mnuShowAllFiles=Show all files..."}));
    for (const char* name : {"mnuPDF", "mnuDOC", "mnuXLS", "mnuShowAllFiles"}) {
        ASSERT_TRUE(item(name)) << name;
        EXPECT_TRUE(item(name)->isCheckable());
        EXPECT_FALSE(item(name)->isChecked());
    }
    // Unticked, each type shows its own icon (looked up when first drawn).
    EXPECT_EQ(item("mnuPDF")->property("pivoraIconFor").toString(), "test.pdf");
    EXPECT_FALSE(item("mnuPDF")->icon().pixmap(16, 16).isNull());
    EXPECT_EQ(listed(), QStringList({"p.jpg"}));
}

TEST_F(OtherFilesMenuTest, ADocumentTypeIsListedWhileTickedAndOnlyItsOwnExtensionGoes)
{
    struct Case {
        const char* item;
        const char* ext;
        const char* file;
        const char* sample;
    } cases[] = {
        {"mnuPDF", ".PDF", "a.pdf", "test.pdf"},
        {"mnuDOC", ".DOC", "b.doc", "test.doc"},
        {"mnuXLS", ".XLS", "c.xls", "test.xls"},
    };
    TMainSettings* settings = w->Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        item(c.item)->trigger();
        EXPECT_TRUE(item(c.item)->isChecked());
        // Ticking adds the type's extension, written with a dot and in capitals, to the known set.
        EXPECT_TRUE(settings->isKnownExtension(c.ext));
        // The check mark shows instead of the icon.
        EXPECT_TRUE(item(c.item)->icon().isNull());
        // Each tick refills the list, so the matching file appears straight away.
        EXPECT_TRUE(listed().contains(c.file));
    }
    EXPECT_EQ(listed(), QStringList({"a.pdf", "b.doc", "c.xls", "p.jpg"}));

    item("mnuDOC")->trigger();
    EXPECT_FALSE(item("mnuDOC")->isChecked());
    // Unticking DOC removes only ".DOC"; the other ticked type and the built-in ".JPG" stay known.
    EXPECT_FALSE(settings->isKnownExtension(".DOC"));
    // The icon hint comes back once the item is unticked.
    EXPECT_EQ(item("mnuDOC")->property("pivoraIconFor").toString(), "test.doc");
    EXPECT_EQ(listed(), QStringList({"a.pdf", "c.xls", "p.jpg"}));
    EXPECT_TRUE(settings->isKnownExtension(".PDF"));
    EXPECT_TRUE(settings->isKnownExtension(".JPG"));

    for (const Case& c : {cases[0], cases[2]})
        item(c.item)->trigger();
    EXPECT_EQ(listed(), QStringList({"p.jpg"}));
    EXPECT_FALSE(settings->isKnownExtension(".PDF"));
    EXPECT_EQ(item("mnuPDF")->property("pivoraIconFor").toString(), "test.pdf");
    // The start has not finished: nothing was saved.
    EXPECT_EQ(saves, 0);
}

TEST_F(OtherFilesMenuTest, ShowAllFilesAsksWhetherToOpenOtherFilesAndListsEverything)
{
    const QStringList everything{"a.pdf", "b.doc", "c.xls", "notes.txt", "p.jpg"};
    struct Case {
        plat::ModalResult answer;
        bool openAny;
        const char* caption;
    } cases[] = {
        {plat::ModalResult::Yes, true, "Show all files and attempt to display"},
        {plat::ModalResult::No, false, "Show all files and do not display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        // The flag starts at the opposite value, so the check below proves the answer set it.
        w->SetOpenAnyFile(!c.openAny);
        // The recorder answers the one question box with this case's answer.
        testsupport::DialogRecorder boxes({c.answer});
        item("mnuShowAllFiles")->trigger();
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, kQuestion);
        EXPECT_EQ(boxes.last().buttons, plat::mbYesNo);
        EXPECT_EQ(w->OpenAnyFile(), c.openAny);
        // The caption records which answer was given.
        EXPECT_EQ(item("mnuShowAllFiles")->text(), c.caption);
        EXPECT_EQ(listed(), everything);

        // Switched off: no question, the filter is back and FOpenAnyFile is kept.
        item("mnuShowAllFiles")->trigger();
        EXPECT_EQ(boxes.count(), 1);
        EXPECT_EQ(w->OpenAnyFile(), c.openAny);
        EXPECT_EQ(item("mnuShowAllFiles")->text(), "Show all files...");
        EXPECT_EQ(listed(), QStringList({"p.jpg"}));
    }
}

TEST_F(OtherFilesMenuTest, ClicksSaveOnlyOnceStartedAndAFailedSavePutsTheFilterBack)
{
    testsupport::DialogRecorder boxes;
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started);
        SettingsLoaded = started;
        saves = 0;
        // Four clicks: PDF on and off, then show-all on and off. Each click saves once after the
        // start (4 saves), and none before it.
        for (const char* name : {"mnuPDF", "mnuPDF", "mnuShowAllFiles", "mnuShowAllFiles"})
            item(name)->trigger();
        EXPECT_EQ(saves, started ? 4 : 0);
    }

    // The save fails after the list was told to show everything.
    SettingsLoaded = true;
    // From here on the save throws, which drives the rollback path.
    w->OnSaveSettings = [] { throw std::runtime_error("disk full"); };
    boxes.clear();
    // Yes answers the show-all question, so the model is told to list everything before the save
    // fails.
    boxes.answer(plat::ModalResult::Yes);
    item("mnuShowAllFiles")->trigger();
    // The failed save undoes the tick, the caption and the model's flag together.
    EXPECT_FALSE(item("mnuShowAllFiles")->isChecked());
    EXPECT_EQ(item("mnuShowAllFiles")->text(), "Show all files...");
    EXPECT_FALSE(w->lvThumbs()->Model()->ShowAllFiles());
    // The failure is told, not swallowed.
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.last().text.contains("disk full")) << boxes.last().text.toStdString();
    EXPECT_EQ(listed(), QStringList({"p.jpg"}));
}

TEST_F(OtherFilesMenuTest, TicksSurviveARestartThroughThePreferences)
{
    // A system that has a program for PDF and Excel files but none for Word files.
    OptionsEnvironment env;
    // Only ".doc" gets an empty open command; every other extension gets a viewer command.
    env.openCommand = [](const QString& ext) { return ext == ".doc" ? QString() : QStringLiteral("viewer \"%1\""); };
    // The dialog works on this window's settings, and its SaveSettings writes the preferences the
    // next window reads.
    auto dlg = std::make_unique<TfrmOptions>(w->Settings(), nullptr, env);
    // Every click's save goes through the real dialog.
    w->OnSaveSettings = [&] { dlg->SaveSettings(); };
    SettingsLoaded = true;
    // Yes answers the one show-all question.
    testsupport::DialogRecorder boxes({plat::ModalResult::Yes});
    item("mnuPDF")->trigger();
    item("mnuXLS")->trigger();
    item("mnuShowAllFiles")->trigger();
    ASSERT_EQ(boxes.count(), 1);
    SettingsLoaded = false;
    // The dialog is released before the window whose settings it was built on.
    dlg.reset();
    w.reset();

    w = std::make_unique<TfrmMain>();
    // A new dialog on the new window's settings, with the same environment in which ".doc" has no
    // open command.
    auto next = std::make_unique<TfrmOptions>(w->Settings(), nullptr, env);
    EXPECT_TRUE(item("mnuPDF")->isChecked());
    EXPECT_TRUE(item("mnuXLS")->isChecked());
    EXPECT_FALSE(item("mnuDOC")->isChecked());
    EXPECT_TRUE(item("mnuPDF")->icon().isNull());
    EXPECT_EQ(item("mnuDOC")->property("pivoraIconFor").toString(), "test.doc");
    // No program opens Word files: the item is hidden.
    EXPECT_FALSE(item("mnuDOC")->isVisible());
    EXPECT_TRUE(item("mnuPDF")->isVisible());
    EXPECT_TRUE(w->Settings()->isKnownExtension(".PDF"));
    EXPECT_TRUE(w->Settings()->isKnownExtension(".XLS"));
    EXPECT_FALSE(w->Settings()->isKnownExtension(".DOC"));
    EXPECT_TRUE(item("mnuShowAllFiles")->isChecked());
    EXPECT_EQ(item("mnuShowAllFiles")->text(), "Show all files and attempt to display");
    EXPECT_TRUE(w->OpenAnyFile());
    EXPECT_TRUE(w->lvThumbs()->Model()->ShowAllFiles());
    // The folder is set again because the new window starts without the earlier one; all five
    // files are listed since show-all was restored.
    w->lvThumbs()->SetFolder(sandbox.path("docs"));
    EXPECT_EQ(listed(), QStringList({"a.pdf", "b.doc", "c.xls", "notes.txt", "p.jpg"}));
}

} // namespace
