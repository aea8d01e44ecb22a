// The main window's shell in process: the command table as built, enabling, the toggles, the page
// change, the focus rule, the clamp, the gradient docks, help, tips and web addresses.
#include "core/PivoraOptions.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/GradientDock.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ShellCommands.h"
#include "mainwindow/ShellGeometry.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "mainwindow/TipsDialog.h"
#include "platform/registry/Registry.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QStringListModel>
#include <QTabWidget>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The 37 menu items and toolbar buttons that EnableImageCommands switches as one group. The count
// is asserted in EnableImageCommandsOverEveryItem, so an item added here needs that number changed
// too.
const QStringList kImageItems{
    "mnuSave", "mnuSaveAs", "mnuPrint", "mnuPrintPreview", "mnuPrintSetup", "mnuEditImage", "mnuSendEmail",
    "mnuDelete", "mnuRename", "mnuSelectAll", "mnuDeSelectAll", "mnuStartSlideShow", "mnuZoomIn", "mnuZoomOut",
    "mnuRotateLeft", "mnuRotateRight", "mnuImageColors", "mnuImageEffects", "mnuImageFormat", "mnuConvertMany",
    "mnuPlayAllMedia", "btnPrint", "btnEdit", "btnSave", "btnEmail", "btnPlayAllmedia", "tbtnSlideshow",
    "btnDelete", "btnRename", "btnZoomOut", "btnZoomIn", "btnRotateLeft", "btnRotateRight", "btnLinear",
    "btnReload", "btnMagnifier", "btnScale2"};
// Toolbar widgets that are switched with the image items. They have no visible action, so
// enabled() checks only the shell's own record for them.
const QStringList kImageControls{"ScaleCombo", "Zoombar", "RotateBar", "cbFilter"};
// The part of the two lists above that stays off while PivoraOptions.Scale is set: the zoom bar
// and the four zoom-in and zoom-out items and buttons. Every other image command follows the
// requested state.
const QStringList kScaleExceptions{"Zoombar", "btnZoomOut", "btnZoomIn", "mnuZoomIn", "mnuZoomOut"};

// Each test gets a fresh main window inside the sandbox. The window stays hidden unless a test
// shows it. saves counts the window's requests to save settings.
class MainShellTest : public testsupport::SandboxTest {
protected:
    // SettingsLoaded and PivoraOptions are globals shared by every test. They are reset before the
    // window is built, so a value left by an earlier test cannot reach the new window.
    void SetUp() override
    {
        SettingsLoaded = false;
        PivoraOptions.Scale = false;
        PivoraOptions.IconSize = false;
        w = std::make_unique<TfrmMain>();
        shell = w->Shell();
        // Each call to OnSaveSettings adds one. The toggle tests expect no calls until
        // SettingsLoaded is set, then exactly one per click.
        w->OnSaveSettings = [this] { ++saves; };
    }
    void TearDown() override
    {
        // The window is destroyed before the globals are reset, so it no longer exists when they
        // change.
        w.reset();
        SettingsLoaded = false;
        PivoraOptions.Scale = false;
    }
    // Gives every image command an action, so enabling shows through.
    void bindImageCommands()
    {
        // An item without a handler reports disabled whatever is asked of it (see
        // ItemsWithoutActionAreDisabled). Binding empty handlers makes EnableImageCommands the
        // only thing the tests measure.
        for (const QString& item : kImageItems)
            shell->SetHandler(item, [] {});
    }
    bool enabled(const QString& name) const
    {
        // Returns the shell's own record of the item's state. Where the item has a visible
        // QAction, it also expects that action to agree, so one call checks both the table and the
        // widget.
        const bool on = shell->ItemEnabled(name);
        if (QAction* a = shell->Action(name); a && a->isVisible())
            EXPECT_EQ(a->isEnabled(), on) << name.toStdString();
        return on;
    }
    testsupport::DialogRecorder boxes;
    std::unique_ptr<TfrmMain> w;
    TMainShell* shell = nullptr;
    int saves = 0;
};

// Every item of the table is built once, by its name, in its menu or toolbar, with its caption,
// shortcut and hint; hidden items are hidden.
TEST_F(MainShellTest, CommandTableIsBuiltAsWritten)
{
    // Toolbars are checked for their title and for being floatable. Menus are checked for their
    // caption and for where they hang: the menu bar, a parent menu, or, failing both, a toolbar.
    for (const TShellContainer& c : ShellContainers()) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.kind == TShellContainer::Kind::Toolbar) {
            QToolBar* tb = shell->Toolbar(c.name);
            ASSERT_NE(tb, nullptr);
            EXPECT_EQ(tb->windowTitle(), "Double click to return");
            EXPECT_TRUE(tb->isFloatable());
            continue;
        }
        QMenu* m = shell->Menu(c.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->title(), c.caption);
        if (c.parent == "MenuBar")
            EXPECT_TRUE(shell->MenuBar()->actions().contains(m->menuAction()));
        else if (QMenu* parent = shell->Menu(c.parent))
            EXPECT_TRUE(parent->actions().contains(m->menuAction()));
        else if (c.kind == TShellContainer::Kind::Menu)
            EXPECT_TRUE(shell->Toolbar(c.parent)->actions().contains(m->menuAction()));
    }
    QStringList menuBar;
    for (QAction* a : shell->MenuBar()->actions())
        menuBar << a->text();
    // The exact order and captions of the menu bar. "Tools" is the one entry without a mnemonic.
    EXPECT_EQ(menuBar, (QStringList{"&File", "&Image", "&View", "&Preferences", "Tools", "&Help"}));

    int items = 0;
    for (const TShellCommand& c : ShellCommands()) {
        SCOPED_TRACE(c.name.toStdString());
        // A command with the Widget flag is a control placed inside the toolbar named by place,
        // not a QAction. It must be findable under its own object name.
        if (c.flags & TShellCommand::Widget) {
            QWidget* control = shell->Control(c.name);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(w->findChild<QWidget*>(c.name), control);
            EXPECT_TRUE(shell->Toolbar(c.place)->isAncestorOf(control));
            if (auto* l = qobject_cast<QLabel*>(control))
                EXPECT_EQ(l->text(), c.caption);
            continue;
        }
        const QList<QAction*> found = w->findChildren<QAction*>(c.name);
        // Exactly one match rules out duplicate object names, which would make findChild and
        // Action disagree.
        ASSERT_EQ(found.size(), 1);
        QAction* a = found.front();
        EXPECT_EQ(a, shell->Action(c.name));
        EXPECT_EQ(a->text(), c.caption);
        EXPECT_EQ(a->shortcut(), QKeySequence(c.shortcut));
        if (!c.hint.isEmpty())
            EXPECT_EQ(a->toolTip(), c.hint);
        EXPECT_EQ(a->isVisible(), !(c.flags & TShellCommand::Hidden));
        EXPECT_EQ(a->isCheckable(), bool(c.flags & TShellCommand::Checkable));
        // place names either a toolbar or a menu. When Toolbar gives no match, the item must be in
        // the menu of that name.
        if (QToolBar* tb = shell->Toolbar(c.place))
            EXPECT_TRUE(tb->actions().contains(a));
        else
            EXPECT_TRUE(shell->Menu(c.place)->actions().contains(a));
        // Icons must render at 16 and 24 pixels because UseLargeIcons switches between the two
        // sizes.
        if (!c.icon.isEmpty()) {
            EXPECT_FALSE(a->icon().pixmap(16, 16).isNull());
            EXPECT_FALSE(a->icon().pixmap(24, 24).isNull());
        }
        ++items;
    }
    // Only actions are counted, not widgets. A table cut short would fall below this bound.
    EXPECT_GT(items, 110);

    // Spot checks against the texts as they must read.
    EXPECT_EQ(shell->Action("mnuSaveAs")->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_EQ(shell->Action("mnuZoomIn")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(shell->Action("mnuSave")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_FALSE(shell->Action("mnuSave")->isVisible());
    EXPECT_FALSE(shell->Action("btnThumbs")->isVisible());
    EXPECT_FALSE(shell->Action("btnHome")->isVisible());
    EXPECT_EQ(shell->Action("TBSubmenuItem15")->toolTip(), "Newsgroup binaries");
    EXPECT_EQ(qobject_cast<QLabel*>(shell->Control("lblAddress"))->text(), "Address ");
    auto* scale = qobject_cast<QComboBox*>(shell->Control("ScaleCombo"));
    EXPECT_EQ(scale->itemText(10), "Best fit in window");
    // Index 0 keeps its leading spaces, index 10 is the best-fit entry, and the box starts at
    // 100%.
    EXPECT_EQ(scale->itemText(0), "    25%");
    EXPECT_EQ(scale->currentText(), "100%");

    // The pages of pcMain in order.
    QTabWidget* pages = shell->Pages();
    // The tab widget's pages must match ShellPages one for one, in the same order, by object name
    // and tab text.
    ASSERT_EQ(pages->count(), int(ShellPages().size()));
    for (int i = 0; i < pages->count(); ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), ShellPages()[size_t(i)].name);
        EXPECT_EQ(pages->tabText(i), ShellPages()[size_t(i)].caption);
    }
    for (const char* dock : {"TBDock3", "DockBinDownload", "TBDock5"})
        EXPECT_NE(shell->Dock(dock), nullptr) << dock;
    EXPECT_TRUE(shell->DisplayArea()->isAncestorOf(shell->Toolbar("tbarZoom")));
    EXPECT_EQ(shell->DisplayArea()->toolBarArea(shell->Toolbar("tbarScale")), Qt::BottomToolBarArea);
}

// An item whose action is not there yet is disabled, whatever its owner asks; labels are not commands.
TEST_F(MainShellTest, ItemsWithoutActionAreDisabled)
{
    // TBItem10 has no handler yet, so it is off. mnuExit, TBItem1 and btnScale2 already have one,
    // so they are on.
    EXPECT_FALSE(enabled("mnuSaveAs"));
    EXPECT_FALSE(enabled("TBItem10"));        // "Clear this Folder"
    EXPECT_FALSE(enabled("mnuNewsUpload"));
    EXPECT_TRUE(enabled("mnuExit"));
    EXPECT_TRUE(enabled("TBItem1"));
    EXPECT_TRUE(enabled("btnScale2"));
    // Asking to enable an item without a handler changes nothing yet. Once the handler is set, the
    // item reports enabled without being asked again.
    shell->SetItemEnabled("mnuSaveAs", true);
    EXPECT_FALSE(enabled("mnuSaveAs"));
    int runs = 0;
    shell->SetHandler("mnuSaveAs", [&] { ++runs; });
    EXPECT_TRUE(enabled("mnuSaveAs"));
    shell->Action("mnuSaveAs")->trigger();
    EXPECT_EQ(runs, 1);
    shell->SetItemEnabled("mnuSaveAs", false);
    EXPECT_FALSE(enabled("mnuSaveAs"));
}

TEST_F(MainShellTest, EnableImageCommandsOverEveryItem)
{
    bindImageCommands();
    ASSERT_EQ(kImageItems.size(), 37);
    // The state is switched off, on, then off again, so each direction of the change is checked
    // over every item and control.
    for (bool on : {false, true, false}) {
        w->EnableImageCommands(on);
        for (const QString& item : kImageItems + kImageControls)
            EXPECT_EQ(enabled(item), on) << item.toStdString() << " " << on;
    }
}

TEST_F(MainShellTest, ScaleToWindowKeepsZoomOffAndShowsBestFit)
{
    bindImageCommands();
    PivoraOptions.Scale = true;
    auto* scale = qobject_cast<QComboBox*>(shell->Control("ScaleCombo"));
    for (bool on : {true, false}) {
        // Index 2 is chosen before each call, so finding "Best fit in window" afterwards shows the
        // call itself rewrote the box, both when enabling and when disabling.
        scale->setCurrentIndex(2);
        w->EnableImageCommands(on);
        for (const QString& item : kImageItems + kImageControls) {
            const bool expected = on && !kScaleExceptions.contains(item);
            EXPECT_EQ(enabled(item), expected) << item.toStdString() << " " << on;
        }
        EXPECT_EQ(scale->currentText(), "Best fit in window");
    }
}

TEST_F(MainShellTest, ToolbarTogglesFollowTheirCheckAndSaveOnlyOnceLoaded)
{
    // Each view item is paired with the toolbar it shows or hides. Every item starts checked: the
    // first click hides its bar and the second shows it again.
    const std::pair<const char*, const char*> items[] = {
        {"mnuTBMain", "tbarMain"}, {"mnuTBZoom", "tbarZoom"}, {"mnuTBScale", "tbarScale"},
        {"mnuTBFavorites", "tbarFavorites"}};
    // The favourites the user sees are the folder browser's own bar, which the window put in the
    // shell's place.
    const auto shown = [&](const QString& bar) {
        return bar == "tbarFavorites" ? w->FolderBrowser()->FavoritesBar() : shell->Toolbar(bar);
    };
    for (const auto& [item, bar] : items) {
        SCOPED_TRACE(item);
        EXPECT_TRUE(shell->ItemChecked(item));
        shell->Action(item)->trigger();
        EXPECT_FALSE(shell->ItemChecked(item));
        EXPECT_TRUE(shown(bar)->isHidden());
        shell->Action(item)->trigger();
        EXPECT_FALSE(shown(bar)->isHidden());
    }
    // The eight clicks above came while SettingsLoaded was false, so nothing was saved. After it
    // is set, the two clicks below give two saves.
    EXPECT_EQ(saves, 0);
    SettingsLoaded = true;
    shell->Action("mnuTBZoom")->trigger();
    shell->Action("mnuShowCaptions")->trigger();
    EXPECT_EQ(saves, 2);
    // The first click on mnuShowCaptions turns captions off, leaving icons only. The second click
    // restores text under icon.
    EXPECT_EQ(shell->Toolbar("tbarMain")->toolButtonStyle(), Qt::ToolButtonIconOnly);
    shell->Action("mnuShowCaptions")->trigger();
    EXPECT_EQ(shell->Toolbar("tbarMain")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

// One-of-two items that may be clicked off: the icons follow the item clicked, whatever its new
// check; clicking the checked style leaves none checked and the theme as it was.
TEST_F(MainShellTest, IconSizeAndStyleGroups)
{
    SettingsLoaded = true;
    shell->Action("mnuLargeIcons")->trigger();
    EXPECT_TRUE(shell->ItemChecked("mnuLargeIcons"));
    EXPECT_FALSE(shell->ItemChecked("mnuSmallIcons"));
    EXPECT_EQ(shell->IconSize(), 24);
    EXPECT_EQ(shell->Toolbar("tbarZoom")->iconSize(), QSize(24, 24));
    EXPECT_TRUE(PivoraOptions.IconSize);
    // A second click on the checked item unchecks both items but keeps 24-pixel icons and the
    // saved option. Clicks at large, large again and small give the three saves.
    shell->Action("mnuLargeIcons")->trigger();   // clicked while checked
    EXPECT_FALSE(shell->ItemChecked("mnuLargeIcons"));
    EXPECT_FALSE(shell->ItemChecked("mnuSmallIcons"));
    EXPECT_EQ(shell->IconSize(), 24);
    EXPECT_TRUE(PivoraOptions.IconSize);
    shell->Action("mnuSmallIcons")->trigger();
    EXPECT_EQ(shell->IconSize(), 16);
    EXPECT_FALSE(PivoraOptions.IconSize);
    EXPECT_EQ(saves, 3);

    int themeChanges = 0;
    // The hook is set before the first theme click. Only that click changes the theme: the second
    // click unchecks the item and leaves the theme as it was, so the count ends at 1.
    shell->Hooks.ThemeChanged = [&] { ++themeChanges; };
    shell->Action("mnuOfficeXP")->trigger();
    EXPECT_EQ(shell->CurrentTheme(), "NewOfficeXPTheme");
    EXPECT_FALSE(shell->ItemChecked("mnuWinXP"));
    shell->Action("mnuOfficeXP")->trigger();
    EXPECT_FALSE(shell->ItemChecked("mnuOfficeXP"));
    EXPECT_FALSE(shell->ItemChecked("mnuWinXP"));
    EXPECT_EQ(shell->CurrentTheme(), "NewOfficeXPTheme");
    EXPECT_EQ(themeChanges, 1);
    shell->Action("mnuWinXP")->trigger();
    EXPECT_EQ(shell->CurrentTheme(), "NewDefaultTheme");
}

TEST_F(MainShellTest, FocusOnAnEmptyListOrPageViewDisablesImageCommands)
{
    bindImageCommands();
    // The window's own list, listing a real folder (the window stays hidden: shown, its first fill
    // would root the list at the home folder at a moment of its own).
    TThumbList* list = w->lvThumbs();
    const QString folder = sandbox.path("pictures");
    QDir().mkpath(folder);
    // The spy is created before SetFolder, so a FolderListed signal that comes during the call is
    // still recorded. The call fails after 10 seconds without the signal.
    auto listFolder = [&] {
        QSignalSpy listed(list, &TThumbList::FolderListed);
        list->SetFolder(folder);
        return listed.wait(10000);
    };
    // A list widget named TifMView on the Icons page, which the shell treats as the page view. It
    // has no items here.
    auto* pages = new QListWidget(shell->PageBody("tabIcons"));
    pages->setObjectName("TifMView");
    auto* other = new QLineEdit(shell->PageBody("tabIcons"));

    // The folder is still empty. Focus on the empty list turns btnSave off, even though the image
    // commands were just enabled.
    ASSERT_TRUE(listFolder());
    w->EnableImageCommands(true);
    shell->ActiveControlChanged(list->ActiveView());
    EXPECT_FALSE(enabled("btnSave"));
    {
        QFile png(folder + "/a.png");
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        png.write(testsupport::makePng(testsupport::makeTestImage(8, 8)));
    }
    // The folder is cleared and set again, so the list reads it once more, now with a.png in it
    // (one row).
    list->SetFolder(QString());
    ASSERT_TRUE(listFolder());
    ASSERT_EQ(list->Model()->rowCount(), 1);
    shell->ActiveControlChanged(list->ActiveView());
    EXPECT_TRUE(enabled("btnSave"));
    // btnSave follows whichever of the two views has focus. The empty page view turns it off
    // again.
    shell->ActiveControlChanged(pages);   // the list has a file, the page view none
    EXPECT_FALSE(enabled("btnSave"));
    w->EnableImageCommands(true);
    // Focus on an unrelated control, and then on no control, leaves the enabling as
    // EnableImageCommands set it.
    shell->ActiveControlChanged(other);
    shell->ActiveControlChanged(nullptr);
    EXPECT_TRUE(enabled("btnSave"));
    // Inside the editable scale box the focus is on its line edit.
    QFile::remove(folder + "/a.png");
    list->SetFolder(QString());
    ASSERT_TRUE(listFolder());
    auto* scale = qobject_cast<QComboBox*>(shell->Control("ScaleCombo"));
    // a.png is removed and the folder listed again, so the list is empty. Focus then moves into
    // the scale box's line edit, and btnSave is expected off.
    shell->ActiveControlChanged(scale->lineEdit());
    EXPECT_FALSE(enabled("btnSave"));
}

TEST_F(MainShellTest, PageChangeSteps)
{
    bindImageCommands();
    QTabWidget* pc = shell->Pages();
    auto indexOf = [&](const QString& name) { return pc->indexOf(shell->Page(name)); };

    auto* server = new QLineEdit(shell->PageBody("tabEdit"));
    server->setObjectName("edtNewsServer");
    server->setText("news.example.org");
    // The server name is read from the edtNewsServer control on the Edit page. It goes into the
    // Download page's group box title after a fixed prefix that starts with a space.
    shell->pcMainChange(indexOf("tabNewsDownload"));
    EXPECT_EQ(shell->Page("tabNewsDownload")->findChild<QGroupBox*>("GroupBox1")->title(),
              " Download Status: news.example.org");
    EXPECT_TRUE(pc->isTabVisible(indexOf("tabNewsDownload")));

    EXPECT_FALSE(pc->isTabVisible(indexOf("tabEdit")));
    shell->pcMainChange(indexOf("tabEdit"));
    EXPECT_TRUE(pc->isTabVisible(indexOf("tabEdit")));

    w->EnableImageCommands(true);
    shell->pcMainChange(indexOf("tabScreenCapture"));
    EXPECT_FALSE(enabled("btnSave"));

    // The Display page: the picture enables the commands; a media file with the player hidden, or a
    // virtual item, stops before the display is put back.
    int restores = 0;
    QString chosen;
    QString focused = "/pics/a.jpg";
    shell->Hooks.ViewerHasPicture = [] { return true; };
    shell->Hooks.FocusedThumbPath = [&] { return focused; };
    shell->Hooks.FocusedPathChosen = [&](const QString& p) { chosen = p; };
    shell->Hooks.RestoreDisplay = [&] { ++restores; };
    shell->pcMainChange(indexOf("tabDisplay"));
    EXPECT_TRUE(enabled("btnSave"));
    EXPECT_EQ(chosen, "/pics/a.jpg");
    EXPECT_EQ(restores, 1);
    focused = "/pics/b.AVI";
    shell->pcMainChange(indexOf("tabDisplay"));
    EXPECT_EQ(chosen, "/pics/b.AVI");
    EXPECT_EQ(restores, 1);
    focused = "/pics/x::y.jpg";
    shell->pcMainChange(indexOf("tabDisplay"));
    EXPECT_EQ(restores, 1);
    shell->Hooks.MediaPlayerVisible = [] { return true; };
    focused = "/pics/b.avi";
    shell->pcMainChange(indexOf("tabDisplay"));
    EXPECT_EQ(restores, 2);
}

TEST(ShellGeometry, ClampToWorkArea)
{
    // Each case is clamped into a work area of 1000 by 700. For example, x 650 plus width 400
    // reaches 1050, so the rectangle moves left to 600. Anything wider or taller than the area is
    // cut to the area's size.
    const QRect work(0, 0, 1000, 700);
    struct Case {
        QRect in, out;
    } cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},     // inside: unchanged
        {{650, 100, 400, 300}, {600, 100, 400, 300}},     // 50 beyond the right edge: moved, size kept
        {{-30, -20, 400, 300}, {0, 0, 400, 300}},         // left of and above: moved in
        {{200, 100, 1200, 300}, {0, 100, 1000, 300}},     // wider: left edge, narrowed
        {{100, 500, 400, 300}, {100, 400, 400, 300}},     // below: moved up
        {{100, 50, 400, 900}, {100, 0, 400, 700}},        // taller: top edge, shortened
    };
    // The result must always lie inside the area, and the input counts as outside exactly when
    // clamping changed it.
    for (const Case& c : cases) {
        EXPECT_EQ(ClampToWorkArea(c.in, work), c.out);
        EXPECT_FALSE(IsOutsideWorkArea(c.out, work));
        EXPECT_EQ(IsOutsideWorkArea(c.in, work), c.in != c.out);
    }
    const QRect offset(100, 50, 800, 600);
    // With an offset area, 850 + 100 = 950 passes the right edge at 100 + 800 = 900, so x becomes
    // 800. A width of 801 is outside by one pixel.
    EXPECT_EQ(ClampToWorkArea({850, 60, 100, 100}, offset), QRect(800, 60, 100, 100));
    EXPECT_TRUE(IsOutsideWorkArea(QRect(100, 50, 801, 600), offset));
    EXPECT_FALSE(IsOutsideWorkArea(QRect(100, 50, 800, 600), offset));
}

TEST_F(MainShellTest, ClampHoldsForOneChangeAndOriginsMapThroughParents)
{
    w->move(0, 0);
    const QRect far(5000, 5000, 300, 200);
    // Without a request, the geometry passes through unchanged. ClampNextGeometry affects only the
    // next call: the call after that is unchanged again.
    EXPECT_EQ(w->ClampedGeometry(far), far);
    w->ClampNextGeometry();
    const QRect clamped = w->ClampedGeometry(far);
    EXPECT_EQ(clamped.size(), far.size());
    EXPECT_FALSE(IsOutsideWorkArea(clamped, w->screen()->availableGeometry()));
    EXPECT_EQ(w->ClampedGeometry(far), far);

    QWidget lone;
    lone.move(12, 34);
    // A widget without a parent reports its own position. A child reports its position mapped to
    // global coordinates once the window is shown.
    EXPECT_EQ(GetControlScreenOrigin(&lone), QPoint(12, 34));
    w->show();
    QWidget* child = shell->Control("Zoombar");
    EXPECT_EQ(GetControlScreenOrigin(child), child->mapToGlobal(QPoint(0, 0)));
}

TEST_F(MainShellTest, StatusTextWidthAndIdleText)
{
    const QString text = "Thumbs Cache size: 12345 Kb";
    // The width without bold is the text's advance in the status font plus 5. The bold width is at
    // least as large.
    EXPECT_EQ(w->StatusTextWidth(false, text), QFontMetrics(w->StatusCanvas()).horizontalAdvance(text) + 5);
    EXPECT_GE(w->StatusTextWidth(true, text), w->StatusTextWidth(false, text));
    EXPECT_FALSE(w->StatusCanvas().bold());
    // Bytes are divided by 1024 and rounded down, so 2047 gives 1. The five-gigabyte case goes
    // past 32 bits, so the byte count must be a 64-bit value. 10*1024+1 bytes shows as 10 in panel
    // 5 after the idle handler runs.
    EXPECT_EQ(TMainShell::IdleText(0), "Thumbs Cache size: 0 Kb");
    EXPECT_EQ(TMainShell::IdleText(2047), "Thumbs Cache size: 1 Kb");
    EXPECT_EQ(TMainShell::IdleText(5LL * 1024 * 1024 * 1024), "Thumbs Cache size: 5242880 Kb");
    shell->Hooks.ThumbCacheSize = [] { return qint64(10 * 1024 + 1); };
    shell->ApplicationEvents1Idle();
    EXPECT_EQ(w->StatusBar()->Panel(5)->Caption(), "Thumbs Cache size: 10 Kb");
}

TEST_F(MainShellTest, GradientDockPaintsOnlyOnceSettingsAreLoaded)
{
    TGradientDock* dock = shell->Dock("TBDock3");
    dock->resize(300, 30);
    // Nothing is painted while settings are not loaded, or while the gradient is unavailable.
    // After that, the background fills the whole 300 by 30 dock.
    PaintDockBackground(dock);
    EXPECT_TRUE(dock->Background().isNull());
    SettingsLoaded = true;
    w->SetGradientAvailable(false);
    PaintDockBackground(dock);
    EXPECT_TRUE(dock->Background().isNull());
    w->SetGradientAvailable(true);
    PaintDockBackground(dock);
    const QImage img = dock->Background().toImage();
    ASSERT_EQ(img.size(), QSize(300, 30));
    const QColor left = img.pixelColor(0, 15), right = img.pixelColor(299, 15);
    const QColor face = QApplication::palette().color(QPalette::Button);
    // The left end matches a fixed colour. The right end matches the palette's button colour,
    // within the given tolerances.
    EXPECT_NEAR(left.red(), 0xFA, 2);
    EXPECT_NEAR(left.green(), 0xF8, 2);
    EXPECT_NEAR(left.blue(), 0xF3, 2);
    EXPECT_NEAR(right.red(), face.red(), 3);
    EXPECT_NEAR(right.blue(), face.blue(), 3);

    QImage blank(10, 10, QImage::Format_ARGB32);
    QPainter inactive;
    // GradientFillRect returns false for a painter with no device and for an empty rectangle. It
    // returns true only when it has a real area to fill.
    EXPECT_FALSE(GradientFillRect(QRect(0, 0, 10, 10), inactive, Qt::white, Qt::black));
    QPainter p(&blank);
    EXPECT_FALSE(GradientFillRect(QRect(), p, Qt::white, Qt::black));
    EXPECT_TRUE(GradientFillRect(QRect(0, 0, 10, 10), p, Qt::white, Qt::black));
}

TEST_F(MainShellTest, TipsInOrderAndRemembered)
{
    ASSERT_EQ(ShellTips().size(), 9u);
    EXPECT_TRUE(ShellTips()[0].endsWith("clicking th Folders button in the main toolbar"));
    EXPECT_TRUE(ShellTips()[4].contains("Usenet(The collection"));
    EXPECT_EQ(ShellTips()[8], "Try the magnifying glass!");
    EXPECT_TRUE(TTipsDialog::ShowOnStartUp());
    {
        TTipsDialog tips;
        EXPECT_EQ(tips.windowTitle(), "Tips and Tricks");
        EXPECT_EQ(tips.TipText(), ShellTips()[0]);
        // NextTip wraps after the ninth tip: i = 9 gives index 0 again. After nine steps the last
        // tip shown is therefore tip 0.
        for (int i = 1; i < 10; ++i) {
            tips.NextTip();
            EXPECT_EQ(tips.TipText(), ShellTips()[size_t(i % 9)]);
        }
        // Clearing the box and accepting stores the start-up choice. The next dialog opens at the
        // tip after the last one shown: index 1.
        tips.findChild<QCheckBox*>("cbShowOnStartUp")->setChecked(false);
        tips.accept();
    }
    EXPECT_FALSE(TTipsDialog::ShowOnStartUp());
    TTipsDialog again;
    EXPECT_EQ(again.TipText(), ShellTips()[1]);   // the one after the last shown
}

TEST_F(MainShellTest, HelpAndWebAddresses)
{
    testsupport::FakeLauncher launcher;
    shell->Action("TBItem1")->trigger();
    ASSERT_EQ(boxes.count(), 1);
    // Help Contents shows one message box that names the help index path.
    EXPECT_TRUE(boxes.last().text.contains(TMainShell::HelpContentsPath()));
    EXPECT_TRUE(TMainShell::HelpContentsPath().endsWith("help/index.html"));
    EXPECT_TRUE(TMainShell::HomePageAddress().startsWith("https://"));

    // A local address put into the settings is never opened.
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Links", true));
        reg.writeString("HomePage", "file:///usr/share/applications/evil.desktop");
    }
    // HomePageAddress returns the stored value as written. The refusal happens only when TBItem5
    // tries to open it, which the fake launcher sees as no start.
    EXPECT_EQ(TMainShell::HomePageAddress(), "file:///usr/share/applications/evil.desktop");
    shell->Action("TBItem5")->trigger();
    EXPECT_TRUE(launcher.starts().empty());
}

TEST_F(MainShellTest, ShellStepsBeforeOtherWindows)
{
    int selected = 0, shownWith = -1, searches = 0, grabs = 0;
    shell->SetBatchConvert([&] { return selected; }, [&](int n) { shownWith = n; });
    // The item is enabled directly, so the trigger reaches the handler. With no files selected, it
    // shows the message box and never calls the show function. With 3 selected, it passes on 3.
    shell->Action("mnuConvertMany")->setEnabled(true);
    shell->Action("mnuConvertMany")->trigger();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "You must first select one or more files");
    EXPECT_EQ(shownWith, -1);
    selected = 3;
    shell->Action("mnuConvertMany")->trigger();
    EXPECT_EQ(shownWith, 3);

    // mnuFindFiles and btnSearch both open the search window, and btnSearch is checked while it
    // runs. The hook unchecks it, so the second trigger starts from the unchecked state and opens
    // the window again.
    shell->SetSearchWindow([&] {
        ++searches;
        EXPECT_TRUE(shell->ItemChecked("btnSearch"));
        shell->SetItemChecked("btnSearch", false);   // as the search window does when it closes
    });
    shell->Action("mnuFindFiles")->trigger();
    shell->Action("btnSearch")->trigger();
    EXPECT_EQ(searches, 2);

    shell->SetWebGrabber([&] { ++grabs; });
    boxes.clear();
    // The web grabber item runs the grabber and also shows one message box about web downloads.
    // The box list was cleared first, so the earlier message does not count.
    shell->Action("TBItem11")->trigger();
    EXPECT_EQ(grabs, 1);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.startsWith("In order to download images from a web site you\nmust be using"));
    // The preferences items open the real dialog: the whole-program test MainRoad drives them.
}

} // namespace
