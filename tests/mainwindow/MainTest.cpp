// The main window's life cycle in process: creation, the two start messages, closing and the shared lists.
#include "core/PivoraOptions.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/FavoritesBox.h"
#include "mainwindow/FolderBrowser.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QAction>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

class MainTest : public testsupport::SandboxTest {
protected:
    // SettingsLoaded is process-wide state that the window reads, so each test starts as if the
    // preferences have not been loaded yet.
    void SetUp() override { SettingsLoaded = false; }
    // The flag is cleared again on exit, so a test that set it, or that stopped at a failed ASSERT
    // while it was set, leaves no loaded state for the next test.
    void TearDown() override { SettingsLoaded = false; }
    // Held for the whole test, so any message box the window raises in this fixture is recorded
    // here.
    testsupport::DialogRecorder boxes;
};

} // namespace

TEST_F(MainTest, CreationSetsCaptionStatusPanelsAndGlobal)
{
    // The window is built on the heap so the test can destroy it part way through and then check
    // the global pointer.
    auto w = std::make_unique<TfrmMain>();
    // While the window lives, the global frmMain points at it.
    EXPECT_EQ(frmMain, w.get());
    EXPECT_TRUE(w->windowTitle().startsWith("Pivora Version "));
    EXPECT_EQ(w->windowTitle(), "Pivora Version " + w->Version());
    // Version has exactly one dot and FullVersion three, with FullVersion extending Version; for
    // example, "1.2" would pair with "1.2.x.y".
    EXPECT_EQ(w->Version().count('.'), 1);
    EXPECT_EQ(w->FullVersion().count('.'), 3);
    EXPECT_TRUE(w->FullVersion().startsWith(w->Version() + "."));
    // Building the window copies both version strings into the global options.
    EXPECT_EQ(PivoraOptions.Version, w->Version());
    EXPECT_EQ(PivoraOptions.FullVersion, w->FullVersion());
    EXPECT_GE(w->minimumWidth(), 400);
    EXPECT_GE(w->minimumHeight(), 314);

    TTBXStatusBarVUX* bar = w->StatusBar();
    // There are exactly seven panels, indices 0 to 6, matching the seven named panels checked
    // below.
    ASSERT_EQ(bar->PanelCount(), 7);
    const QStringList captions = {"0 of 0", "Img size: 0x0", "Zoom: 0x0", "File Size: 0 bytes", "0 files selected", "", ""};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(bar->Panel(i)->Caption(), captions[i]) << i;
    EXPECT_TRUE(bar->Panel(0)->Bold());
    EXPECT_TRUE(bar->Panel(6)->Bold() && bar->Panel(6)->Stretch() && bar->Panel(6)->PathEllipsis());
    // Panel 4's starting width is the advance of its caption in the non-bold canvas font plus 5
    // pixels.
    EXPECT_EQ(bar->Panel(4)->Size(), QFontMetrics(w->StatusCanvas()).horizontalAdvance("0 files selected") + 5);
    // Panels 0 and 6 are bold, but the shared canvas font is left non-bold after they are
    // measured.
    EXPECT_FALSE(w->StatusCanvas().bold());

    // Each named panel writes its own place, measured bold where the panel is bold.
    const struct {
        TStatusPanel panel;
        int index;
        bool bold;
    } named[] = {
        {TStatusPanel::FilePosition, 0, true}, {TStatusPanel::ImageSize, 1, false}, {TStatusPanel::Zoom, 2, false},
        {TStatusPanel::FileSize, 3, false},    {TStatusPanel::Selection, 4, false}, {TStatusPanel::CacheSize, 5, false},
        {TStatusPanel::FilePath, 6, true},
    };
    for (const auto& n : named) {
        const QString text = QStringLiteral("panel text %1").arg(n.index);
        // The text is written through the IStatusTexts interface, so this checks that each enum
        // value reaches its own panel index.
        static_cast<IStatusTexts*>(w.get())->SetStatusText(n.panel, text);
        EXPECT_EQ(bar->Panel(n.index)->Caption(), text) << n.index;
        // Each width follows StatusTextWidth with that panel's own boldness, so panels 0 and 6 are
        // measured in bold.
        EXPECT_EQ(bar->Panel(n.index)->Size(), w->StatusTextWidth(n.bold, text)) << n.index;
    }
    // Bold measuring for panels 0 and 6 happened in the loop, yet the canvas font is back to
    // normal weight.
    EXPECT_FALSE(w->StatusCanvas().bold());
    w.reset();
    // Destroying the window clears the global, so nothing is left pointing at a deleted window.
    EXPECT_EQ(frmMain, nullptr);
}

TEST_F(MainTest, SharedExtensionListsAndIsMediaExtension)
{
    TfrmMain w;
    // The known list has 75 entries and the media list 30; a change to either list changes these
    // counts.
    EXPECT_EQ(w.KnownExtensions().count(), 75);
    EXPECT_EQ(w.MediaExtensions().count(), 30);
    const QStringList known = w.KnownExtensions().strings();
    // ".ASF" appears exactly once in the known list.
    EXPECT_EQ(known.count(".ASF"), 1);
    // Each entry is found at its own index by a binary search over the whole range. This proves
    // the list is sorted the way FindSortedString expects and that no entry is repeated.
    for (int i = 0; i < known.size(); ++i)
        EXPECT_EQ(FindSortedString(w.KnownExtensions(), known[i], 0, known.size() - 1), i) << known[i].toStdString();
    // 74 is the last index of the 75-entry list; a result of -1 means the entry is absent.
    EXPECT_GE(FindSortedString(w.KnownExtensions(), ".JPG", 0, 74), 0);
    EXPECT_EQ(FindSortedString(w.KnownExtensions(), ".PDF", 0, 74), -1);
    EXPECT_GE(FindSortedString(w.MediaExtensions(), ".mp3", 0, 29), 0);

    struct Case {
        const char* ext;
        bool media;
    };
    // Letter case does not matter (".MP3", ".Asf"). Image types such as ".wmf", ".jp2" and ".jpg"
    // are not media. A name without its leading dot, a full path and an empty argument all give
    // false.
    const Case cases[] = {{".mp3", true}, {".MP3", true}, {".Asf", true}, {".rm", true}, {".wmf", false},
                          {".jp2", false}, {".jpg", false}, {"mp3", false}, {"/x/a.mp3", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(w.IsMediaExtension(c.ext), c.media) << c.ext;
}

TEST_F(MainTest, ShowPostsFirstFillThenAfterShow)
{
    TfrmMain w;
    QStringList order;
    // The callback records whether settings were already loaded when the first fill ran. A single
    // "fill" entry proves the fill step runs before the after-show step sets SettingsLoaded.
    w.OnFirstFolderFill = [&] {
        order << (SettingsLoaded ? "fill after settings" : "fill");
    };
    w.show();
    EXPECT_FALSE(SettingsLoaded);   // both steps wait for the event loop
    EXPECT_TRUE(w.FirstFillPending());
    // The wait is capped at 5 seconds, so a lost posted step fails the test instead of hanging it.
    ASSERT_TRUE(QTest::qWaitFor([] { return SettingsLoaded; }, 5000));
    EXPECT_EQ(order, QStringList({"fill"}));
    EXPECT_FALSE(w.FirstFillPending());

    // A later showing runs the show step again; a showing while the capture is pending does not.
    w.hide();
    w.show();
    // The second entry comes from the fill callback running again on the later showing.
    // SettingsLoaded is now true, so that entry reads "fill after settings".
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 5000));
    w.hide();
    // While a capture is requested, showing the window skips the show step.
    w.SetCaptureRequested(true);
    w.show();
    // There is no event to wait for when a step is skipped, so its absence can only be checked
    // after a fixed 50 ms.
    QTest::qWait(50);
    EXPECT_EQ(order.size(), 2);
}

TEST_F(MainTest, FirstStartShowsTheWindowMaximised)
{
    // FirstStart is set before construction, so this window opens maximised.
    PivoraOptions.FirstStart = true;
    TfrmMain w;
    w.show();
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    w.close();
    PivoraOptions.FirstStart = false;
    // Closing the first window stored its maximised placement. Removing the INI stops the second
    // window from restoring that state.
    QFile::remove(sandbox.root() + "/config/pivora/pivora.INI");   // it kept the maximised state
    TfrmMain normal;
    normal.show();
    EXPECT_FALSE(normal.windowState() & Qt::WindowMaximized);
    normal.close();
}

TEST_F(MainTest, ClosingBeforeTheStartFinishedSavesNoPreferences)
{
    TfrmMain w;
    int saves = 0;
    w.OnSaveSettings = [&] { ++saves; };
    w.show();
    // The window is closed before the after-show step ran, so SettingsLoaded is still false and no
    // save happens.
    w.close();   // before the event loop delivered the after-show step
    EXPECT_EQ(saves, 0);
    // Closing posts a quit request; outside exec() it has no effect, and draining it here keeps it
    // from reaching later steps.
    QCoreApplication::processEvents();   // the quit request goes nowhere outside exec()
    // This simulates the finished start, so the next close saves exactly once.
    SettingsLoaded = true;
    w.show();
    w.close();
    EXPECT_EQ(saves, 1);
}

TEST_F(MainTest, ClosingTheMainWindowSavesThenSaysItClosed)
{
    // main() ends the message loop on Closed, whatever other windows are open (the whole-program
    // test closes the real program with its tip window up).
    TfrmMain w;
    QStringList steps;
    // Saving on close needs a finished start, which this simulates.
    SettingsLoaded = true;
    w.OnSaveSettings = [&] { steps << "save"; };
    QObject::connect(&w, &TfrmMain::Closed, [&] { steps << "closed"; });
    w.show();
    w.close();
    SettingsLoaded = false;
    // The save runs before Closed is emitted, so everything is stored before main() ends the
    // message loop.
    EXPECT_EQ(steps, QStringList({"save", "closed"}));
}

TEST_F(MainTest, PlacementIsStoredAndRestored)
{
    {
        TfrmMain w;
        w.show();
        // The geometry is set after showing, so what is stored is the placement at close time.
        w.setGeometry(QRect(40, 50, 500, 400));
        w.close();
    }
    QSettings ini(sandbox.root() + "/config/pivora/pivora.INI", QSettings::IniFormat);
    ini.beginGroup("TfrmMain");
    // NormPos stores left, top, right and bottom: 40+500=540 and 50+400=450.
    EXPECT_EQ(ini.value("NormPos").toString(), "40,50,540,450");
    // A normal, non-maximised close stores 1.
    EXPECT_EQ(ini.value("ShowCmd").toInt(), 1);
    for (const char* key : {"Flags", "PixelsPerInch", "MinMaxPos", "FormVersion"})
        EXPECT_TRUE(ini.contains(key)) << key;
    ini.endGroup();

    // Stored properties go back to their controls at the next showing.
    {
        TfrmMain w;
        QString caption = "/pictures/holiday";
        // The getter and setter capture by reference. The getter's value is written under
        // FormStorage1 on close, and the setter receives it at the next showing.
        w.AddStoredProperty(TfrmMain::TFormStorage::FormStorage1, "TestPanel.Caption", [&] { return QVariant(caption); },
                            [&](const QVariant& v) { caption = v.toString(); });
        w.show();
        w.close();
    }
    TfrmMain again;
    QString restored;
    // The same key is registered with an empty string; the restore must overwrite it through the
    // setter.
    again.AddStoredProperty(TfrmMain::TFormStorage::FormStorage1, "TestPanel.Caption", [&] { return QVariant(restored); },
                            [&](const QVariant& v) { restored = v.toString(); });
    again.show();
    EXPECT_EQ(again.geometry(), QRect(40, 50, 500, 400));
    EXPECT_EQ(restored, "/pictures/holiday");
    again.close();

    // A placement far off every screen is not restored.
    ini.setValue("TfrmMain/NormPos", "90000,90000,90500,90400");
    ini.sync();
    TfrmMain off;
    off.show();
    // 10000 is far below the stored 90000, which shows the off-screen position was thrown away.
    EXPECT_LT(off.geometry().left(), 10000);
    off.close();
}

// The favourites the user sees are the folder browser's box, on the shell's captioned toolbar; the
// View menu's Favorites item shows and hides that toolbar.
TEST_F(MainTest, FavoritesItemDrivesTheFolderBrowsersBox)
{
    TfrmMain w;
    w.show();
    QToolBar* favourites = w.Shell()->Toolbar("tbarFavorites");
    // The folder browser's bar is the very toolbar object the shell holds under "tbarFavorites".
    EXPECT_EQ(w.FolderBrowser()->FavoritesBar(), favourites);
    EXPECT_EQ(w.FolderBrowser()->Favorites()->parentWidget(), favourites);
    QAction* item = w.Shell()->Action("mnuTBFavorites");
    ASSERT_NE(item, nullptr);
    // The two triggers toggle the item each way; after each one, visibility matches the check
    // state.
    for (int i = 0; i < 2; ++i) {
        item->trigger();
        EXPECT_EQ(favourites->isVisible(), item->isChecked());
    }
    // Hiding the toolbar through the shell also works without going through the menu item.
    w.Shell()->SetToolbarVisible("tbarFavorites", false);
    EXPECT_FALSE(favourites->isVisible());
}
