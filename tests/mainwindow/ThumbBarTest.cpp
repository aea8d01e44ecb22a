// The thumbnail bar and the main window's side of the preferences: where the bar goes and how big it
// is, what a dock change stores and saves, the view buttons, the scan item and the scan-finished
// step, and the thumbnail options going through a real preferences dialog into the list and the
// registry and back.
#include "core/widgets/G32_ProgressBar.h"
#include "core/widgets/Options.h"
#include "core/PivoraOptions.h"
#include "core/PreferencesSchema.h"
#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using testsupport::waitUntil;

namespace {

const QSize k85(85, 85);

// Every test begins with SettingsLoaded false, no stored ThumbPos and FileListType 4, and ends
// with CurrentFolder cleared. These are globals that outlive any one window, so without this they
// would carry from one test into the next.
class ThumbBarTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        // SettingsLoaded is how the window tells whether its start has finished. Tests set it to
        // true by hand when a dock or item change should count as a saving change.
        SettingsLoaded = false;
        PivoraOptions.ThumbPos.clear();
        PivoraOptions.FileListType = 4;
    }
    void TearDown() override
    {
        SettingsLoaded = false;
        // The scan-finished test points CurrentFolder at an object on its own stack, so it is
        // cleared here as well.
        CurrentFolder = nullptr;
    }

    // A main window whose saves and reloads are counted; ThumbPos as the preferences load would set it.
    std::unique_ptr<TfrmMain> window(const QString& thumbPos = {})
    {
        auto w = std::make_unique<TfrmMain>();
        // Real saving and loading are replaced by counters. The preferences test later swaps these
        // for the dialog's own save and load.
        w->OnSaveSettings = [this] { ++saves; };
        w->OnLoadSettings = [this] { ++loads; };
        // A null string, the default, leaves ThumbPos as SetUp left it. Any other text is stored
        // before the caller shows the window.
        if (!thumbPos.isNull())
            PivoraOptions.ThumbPos = thumbPos;
        return w;
    }
    // Shows the window and lets its start run; SettingsLoaded is then put back to false, so each test
    // says itself whether the start has finished.
    static void showAndSettle(TfrmMain& w)
    {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // An ASSERT in a void helper only returns from the helper, so the calling test goes on
        // even if this wait fails.
        ASSERT_TRUE(waitUntil([] { return SettingsLoaded; }, 5000));
        SettingsLoaded = false;
    }
    static int sizeAcross(const TThumbBar* bar)
    {
        const Qt::DockWidgetArea a = bar->CurrentArea();
        // The size that matters is the one across the bar: height when docked top or bottom, width
        // when docked left or right. That is the number PanelSize gives for each side.
        return a == Qt::TopDockWidgetArea || a == Qt::BottomDockWidgetArea ? bar->height() : bar->width();
    }
    QString folder(const QString& name, int jpegs)
    {
        // Makes a sandbox folder holding `jpegs` files named p0.jpg, p1.jpg and so on, each one
        // byte long. That is enough for the list to count them by extension.
        const QString p = sandbox.path(name);
        QDir().mkpath(p);
        for (int i = 0; i < jpegs; ++i)
            sandbox.writeFile(name + QStringLiteral("/p%1.jpg").arg(i), "x");
        return p;
    }

    int saves = 0;
    int loads = 0;
};

} // namespace

TEST(ThumbBarTables, SideForTheStoredPosition)
{
    // Only the four exact upper-case names choose their own side. Anything else falls to the
    // bottom, including an empty string, lower case, a leading space or unknown text.
    const std::pair<const char*, Qt::DockWidgetArea> cases[] = {
        {"TOP", Qt::TopDockWidgetArea},     {"LEFT", Qt::LeftDockWidgetArea},  {"RIGHT", Qt::RightDockWidgetArea},
        {"BOTTOM", Qt::BottomDockWidgetArea}, {"", Qt::BottomDockWidgetArea},    {"bottom", Qt::BottomDockWidgetArea},
        {"left", Qt::BottomDockWidgetArea}, {" TOP", Qt::BottomDockWidgetArea}, {"XYZ", Qt::BottomDockWidgetArea},
    };
    for (const auto& [pos, area] : cases)
        EXPECT_EQ(TThumbBar::AreaForThumbPos(QString::fromLatin1(pos)), area) << pos;
    // Each real side survives a round trip through its text. NoDockWidgetArea maps to empty text,
    // which reads back as the bottom.
    for (const Qt::DockWidgetArea a : {Qt::LeftDockWidgetArea, Qt::BottomDockWidgetArea, Qt::TopDockWidgetArea, Qt::RightDockWidgetArea})
        EXPECT_EQ(TThumbBar::AreaForThumbPos(TThumbBar::ThumbPosForArea(a)), a);
    EXPECT_EQ(TThumbBar::ThumbPosForArea(Qt::NoDockWidgetArea), "");
}

TEST(ThumbBarTables, SizeOfEachSide)
{
    struct Case {
        QSize thumb;
        int leftRight, bottomTop;
    };
    // The cases fit 2×width+35 across on the left or right and height+50 on the top or bottom. For
    // example, 150×100 gives 2·150+35 = 335 and 100+50 = 150, and 50×150 gives 135 and 200.
    for (const Case& c : {Case{k85, 205, 135}, Case{QSize(150, 100), 335, 150}, Case{QSize(50, 150), 135, 200}}) {
        EXPECT_EQ(TThumbBar::PanelSize(Qt::LeftDockWidgetArea, c.thumb), c.leftRight);
        EXPECT_EQ(TThumbBar::PanelSize(Qt::RightDockWidgetArea, c.thumb), c.leftRight);
        EXPECT_EQ(TThumbBar::PanelSize(Qt::BottomDockWidgetArea, c.thumb), c.bottomTop);
        EXPECT_EQ(TThumbBar::PanelSize(Qt::TopDockWidgetArea, c.thumb), c.bottomTop);
    }
    // With no side there is no size, so the result is 0.
    EXPECT_EQ(TThumbBar::PanelSize(Qt::NoDockWidgetArea, k85), 0);
}

TEST_F(ThumbBarTest, ContentsAndStartState)
{
    auto w = window();
    TThumbBar* bar = w->ThumbBar();
    EXPECT_EQ(bar->objectName(), "ThumbBar");
    EXPECT_EQ(bar->windowTitle(), "Thumbnails - Double click to return");
    EXPECT_TRUE(bar->ListHolder()->isAncestorOf(w->lvThumbs()));
    // With the closable feature off, the user cannot close the dock by its title-bar button.
    EXPECT_FALSE(bar->features() & QDockWidget::DockWidgetClosable) << "the bar is always on";

    const std::pair<const char*, const char*> views[] = {
        {"btnThumbIcon", "Icon View"}, {"btnThumbSmIcon", "Small Icon View"},
        {"btnThumbList", "Detailed List"}, {"btnThumbView", "Thumbnails View"}};
    // All four view actions must share one exclusive group, the same one btnThumbIcon uses, so
    // checking one unchecks the rest.
    for (const auto& [name, hint] : views) {
        QAction* a = bar->Action(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->toolTip(), hint);
        ASSERT_NE(a->actionGroup(), nullptr);
        EXPECT_EQ(a->actionGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
        EXPECT_EQ(a->actionGroup(), bar->Action("btnThumbIcon")->actionGroup());
    }
    auto* viewBar = qobject_cast<QToolBar*>(bar->Control("ThumbViewBar"));
    ASSERT_NE(viewBar, nullptr);
    EXPECT_FALSE(viewBar->isFloatable());

    // Both panels start hidden before any folder is scanned.
    EXPECT_TRUE(bar->Control("pnlPBarFiles")->isHidden());
    EXPECT_TRUE(bar->Control("Panel9")->isHidden());
    auto* track = qobject_cast<QSlider*>(bar->Control("trkThumbWidth"));
    ASSERT_NE(track, nullptr);
    // The gauge covers 50 to 150 in page steps of 25 and starts at the default width of 85.
    EXPECT_EQ(track->minimum(), 50);
    EXPECT_EQ(track->maximum(), 150);
    EXPECT_EQ(track->value(), 85);
    EXPECT_EQ(track->pageStep(), 25);
    EXPECT_EQ(track->toolTip(), "Change size of thumnails");
    auto* scan = qobject_cast<QToolButton*>(bar->Control("btnScan"));
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), "Rescan ");
    EXPECT_TRUE(scan->isHidden());
    EXPECT_EQ(bar->Action("btnStop")->text(), "Stop ");
    EXPECT_EQ(bar->Action("btnStop")->toolTip(), "Stop processing thumbnails");
    EXPECT_FALSE(bar->Action("btnStop")->isVisible());
    EXPECT_TRUE(bar->Control("ScanBar")->isHidden());
    // Rescan and Stop do nothing of their own.
    scan->click();
    bar->Action("btnStop")->trigger();
    // Neither the click nor the trigger reaches a save or a reload, so both counters stay at zero.
    EXPECT_EQ(saves + loads, 0);
}

TEST_F(ThumbBarTest, ShowingPlacesAndSizesTheBarBySide)
{
    struct Case {
        const char* pos;
        Qt::DockWidgetArea area;
        int size;
    };
    const Case cases[] = {{"LEFT", Qt::LeftDockWidgetArea, 205}, {"TOP", Qt::TopDockWidgetArea, 135},
                          {"RIGHT", Qt::RightDockWidgetArea, 205}, {"XYZ", Qt::BottomDockWidgetArea, 135}};
    for (const Case& c : cases) {
        // Each case builds a fresh window, so no side carries over. "XYZ" is unknown text and
        // should land at the bottom.
        auto w = window(QString::fromLatin1(c.pos));
        w->ThumbBar()->Action("btnScanning")->setText("old");
        showAndSettle(*w);
        TThumbBar* bar = w->ThumbBar();
        EXPECT_EQ(w->Shell()->ThumbDocks()->dockWidgetArea(bar), c.area) << c.pos;
        // The size is polled because the dock layout settles over later events. On failure, the
        // message prints the size reached and the minimum hint.
        EXPECT_TRUE(waitUntil([&] { return sizeAcross(bar) == c.size; }, 3000)) << c.pos << " " << sizeAcross(bar)
                                                                                 << " min " << bar->minimumSizeHint().height();
        EXPECT_GE(w->lvThumbs()->height(), 100);
        EXPECT_EQ(bar->Action("btnScanning")->text(), "");
        EXPECT_EQ(w->Shell()->Action("btnThumbs")->text(), "Thumbnails On");
        EXPECT_EQ(saves, 0) << "placing is not a dock change";
        EXPECT_EQ(PivoraOptions.ThumbPos, c.pos) << "the stored text stays as it was";
        w->close();
    }
}

TEST_F(ThumbBarTest, DockChangeStoresTheSideAndSavesOnceStarted)
{
    auto w = window(QStringLiteral("XYZ"));
    showAndSettle(*w);
    TThumbBar* bar = w->ThumbBar();
    ASSERT_EQ(w->Shell()->ThumbDocks()->dockWidgetArea(bar), Qt::BottomDockWidgetArea);

    // Before the start has finished: stored, sized, reloaded, but not saved.
    w->Shell()->ThumbDocks()->addDockWidget(Qt::LeftDockWidgetArea, bar);
    EXPECT_EQ(PivoraOptions.ThumbPos, "LEFT");
    EXPECT_EQ(saves, 0);
    // The check is at least one because the dock change may reload more than once.
    EXPECT_GE(loads, 1);
    EXPECT_TRUE(waitUntil([&] { return bar->width() == 205; }, 3000)) << bar->width();

    // From here on, dock changes count as happening after the start, so each one must save at
    // least once.
    SettingsLoaded = true;
    struct Case {
        Qt::DockWidgetArea area;
        const char* pos;
        int size;
    };
    // With 150×100 thumbnails, the bottom and top take 100+50 = 150 and the right takes 2·150+35 =
    // 335.
    w->lvThumbs()->SetThumbnailSize(150, 100);
    for (const Case& c : {Case{Qt::BottomDockWidgetArea, "BOTTOM", 150}, Case{Qt::RightDockWidgetArea, "RIGHT", 335},
                          Case{Qt::TopDockWidgetArea, "TOP", 150}}) {
        const int before = saves;
        w->Shell()->ThumbDocks()->addDockWidget(c.area, bar);
        EXPECT_EQ(PivoraOptions.ThumbPos, c.pos);
        EXPECT_GE(saves, before + 1) << c.pos;
        EXPECT_TRUE(waitUntil([&] { return sizeAcross(bar) == c.size; }, 3000)) << c.pos << " " << sizeAcross(bar);
    }

    // Floating only reloads.
    const int savesBefore = saves, loadsBefore = loads;
    bar->setFloating(true);
    EXPECT_EQ(saves, savesBefore);
    EXPECT_EQ(loads, loadsBefore + 1);
    EXPECT_EQ(PivoraOptions.ThumbPos, "TOP");
    // Closing the window docks a floating bar back first.
    w->close();
    EXPECT_FALSE(bar->isFloating());
}

TEST_F(ThumbBarTest, DraggedSizeSurvivesARestart)
{
    {
        auto w = window(QStringLiteral("LEFT"));
        showAndSettle(*w);
        TThumbBar* bar = w->ThumbBar();
        ASSERT_TRUE(waitUntil([&] { return bar->width() == 205; }, 3000));
        // What a drag of the separator does.
        w->Shell()->ThumbDocks()->resizeDocks({bar}, {260}, Qt::Horizontal);
        ASSERT_TRUE(waitUntil([&] { return bar->width() == 260; }, 3000)) << bar->width();
        w->close();
    }
    auto w = window(QStringLiteral("LEFT"));
    showAndSettle(*w);
    // The restart reads back the dragged 260 instead of the table's 205 for 85×85 thumbnails.
    EXPECT_TRUE(waitUntil([&] { return w->ThumbBar()->width() == 260; }, 3000)) << w->ThumbBar()->width();
    // A stored size that is not a number leaves the side as the table has it.
    w->close();
    // The window is closed and destroyed before the INI is edited, so the next window reads the
    // edited file.
    w.reset();
    {
        // Writes text where a number is expected, under the key this test uses for the left width.
        // The next start must then fall back to the table's 205.
        QSettings ini(sandbox.root() + "/config/pivora/pivora.INI", QSettings::IniFormat);
        ini.setValue("TfrmMain/pnlThumbLeft.Width", "junk");
    }
    auto again = window(QStringLiteral("LEFT"));
    showAndSettle(*again);
    EXPECT_TRUE(waitUntil([&] { return again->ThumbBar()->width() == 205; }, 3000)) << again->ThumbBar()->width();
}

TEST_F(ThumbBarTest, ViewButtonsSetTheStyleBackgroundAndFocusWithoutSaving)
{
    auto w = window();
    showAndSettle(*w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    SettingsLoaded = true;
    TThumbBar* bar = w->ThumbBar();
    TThumbList* list = w->lvThumbs();
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor window = QApplication::palette().color(QPalette::Base);
    ASSERT_NE(face, window) << "the test needs two different colours";
    const std::pair<const char*, int> buttons[] = {
        {"btnThumbList", 3}, {"btnThumbIcon", 0}, {"btnThumbSmIcon", 2}, {"btnThumbView", 4}};
    for (const auto& [name, style] : buttons) {
        bar->Action(name)->trigger();
        EXPECT_EQ(PivoraOptions.FileListType, style) << name;
        EXPECT_EQ(list->ViewStyle(), style) << name;
        EXPECT_TRUE(bar->Action(name)->isChecked());
        EXPECT_EQ(list->ActiveView()->palette().color(QPalette::Base), style == 4 ? face : window) << name;
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list->ActiveView(); }, 2000)) << name;
    }
    EXPECT_EQ(saves, 0);
    // An index of -1 leaves FileListType at the 4 the loop ended on.
    bar->btnThumbIconClick(-1);
    EXPECT_EQ(PivoraOptions.FileListType, 4);

    // A reload (the dock change's) does not take back a style picked since the last save.
    w->OnLoadSettings = [] { PivoraOptions.FileListType = 4; };
    // The replaced load handler writes 4 back. After List is picked, the dock change's reload
    // still leaves style 3 in the option, the list and the checked button.
    bar->Action("btnThumbList")->trigger();
    w->Shell()->ThumbDocks()->addDockWidget(Qt::LeftDockWidgetArea, bar);
    EXPECT_EQ(PivoraOptions.FileListType, 3);
    EXPECT_EQ(list->ViewStyle(), 3);
    EXPECT_TRUE(bar->Action("btnThumbList")->isChecked());
}

TEST_F(ThumbBarTest, ScanItemTogglesCaptionHintImageAndTheFilter)
{
    auto w = window();
    TMainSettings* s = w->Settings();
    QAction* scan = w->Shell()->Action("btnScanOn");
    // The scan item starts unchecked, so the first trigger checks it.
    ASSERT_FALSE(scan->isChecked());
    struct Step {
        bool started;
        bool contents;
        const char* caption;
        const char* hint;
        int image;
    };
    // Each trigger flips the check. The first step runs before the start, so it does not save; the
    // next two run after it and save once each. Caption, hint, image index and the model's
    // ScanByContents all follow the check state.
    for (const Step& st : {Step{false, true, "Scan Slower", "Scan slower but more thourogh", 21},
                           Step{true, false, "Scan Faster", "Scan faster", 8}, Step{true, true, "Scan Slower", "Scan slower but more thourogh", 21}}) {
        SettingsLoaded = st.started;
        const int before = saves;
        scan->trigger();
        EXPECT_EQ(scan->isChecked(), st.contents);
        EXPECT_EQ(scan->text(), st.caption);
        EXPECT_EQ(scan->toolTip(), st.hint);
        EXPECT_EQ(s->itemImage("btnScanOn"), st.image);
        EXPECT_EQ(w->lvThumbs()->Model()->ScanByContents(), st.contents);
        EXPECT_EQ(saves, before + (st.started ? 1 : 0));
    }
}

TEST_F(ThumbBarTest, ThumbnailsItemSizesTheCurrentSide)
{
    auto w = window(QStringLiteral("RIGHT"));
    showAndSettle(*w);
    TThumbBar* bar = w->ThumbBar();
    w->lvThumbs()->SetThumbnailSize(100, 100);
    SettingsLoaded = true;
    QAction* thumbs = w->Shell()->Action("btnThumbs");
    ASSERT_TRUE(thumbs->isChecked());
    // Unchecked (what the one place that unchecks it does before checking it again): only the save.
    thumbs->trigger();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(saves, 1);
    thumbs->trigger();
    EXPECT_TRUE(thumbs->isChecked());
    EXPECT_EQ(thumbs->text(), "Thumbnails On");
    EXPECT_EQ(thumbs->toolTip(), "Thumbnails On");
    EXPECT_EQ(w->Settings()->itemImage("btnThumbs"), 10);
    EXPECT_TRUE(waitUntil([&] { return bar->width() == 235; }, 3000)) << bar->width();
    EXPECT_EQ(saves, 2);
}

TEST_F(ThumbBarTest, ScanFinishedShowsTheCaptionOnlyAbove25Files)
{
    struct Case {
        int files;
        bool contents;
        const char* caption;   // after the message
        bool stopVisible;
    };
    // Exactly 25 files leaves the caption and Stop as they were set. At 26 files, the caption
    // becomes the scan mode's text and Stop is hidden. The threshold is strictly above 25.
    const Case cases[] = {{25, true, "before", true}, {26, true, "Scan by File Contents", false},
                          {26, false, "Scan by File Extension", false}};
    for (const Case& c : cases) {
        auto w = window();
        TThumbBar* bar = w->ThumbBar();
        TThumbList* list = w->lvThumbs();
        // The name carries both the count and the mode, so each case gets its own directory.
        const QString f = folder(QStringLiteral("scan%1%2").arg(c.files).arg(c.contents), c.files);
        TShellFolderItem current(f);
        CurrentFolder = &current;
        w->Shell()->SetItemChecked("btnScanOn", c.contents);
        list->SetFolder(f);
        // The fill must end before ThumbCount and the FileBar maximum can reflect every file.
        ASSERT_TRUE(waitUntil([&] { return !list->Model()->Filling(); }, 10000));
        ASSERT_EQ(bar->ThumbCount(), c.files);
        EXPECT_EQ(static_cast<TG32_ProgressBar*>(bar->Control("FileBar"))->Max(), c.files);
        // Caption and Stop are given known values so the change made by WMScanFinished can be
        // seen.
        bar->Action("btnScanning")->setText("before");
        bar->Action("btnStop")->setVisible(true);

        const int fills = list->Model()->RefreshCount();
        bar->WMScanFinished();
        EXPECT_EQ(bar->Action("btnScanning")->text(), c.caption) << c.files;
        EXPECT_EQ(bar->Action("btnStop")->isVisible(), c.stopVisible) << c.files;
        EXPECT_FALSE(bar->Control("btnScan")->isHidden());
        EXPECT_EQ(list->Model()->RefreshCount(), fills + 1) << "rooted again";
        EXPECT_EQ(list->Model()->Folder(), QDir::cleanPath(f));
        // The second fill is awaited so it ends before the window and the folder item go away.
        ASSERT_TRUE(waitUntil([&] { return !list->Model()->Filling(); }, 10000));
        CurrentFolder = nullptr;
    }
}

namespace {

std::optional<uint32_t> storedNumber(const char* key, const char* name)
{
    plat::Registry reg;
    if (!reg.openKeyReadOnly(kPreferencesKey + "\\" + key))
        return std::nullopt;
    return reg.dwordValue(QString::fromLatin1(name));
}

std::optional<QString> storedText(const char* key, const char* name)
{
    plat::Registry reg;
    if (!reg.openKeyReadOnly(kPreferencesKey + "\\" + key))
        return std::nullopt;
    return reg.stringValue(QString::fromLatin1(name));
}

} // namespace

TEST_F(ThumbBarTest, ThumbOptionsGoThroughThePreferencesIntoTheListAndBack)
{
    auto w = window();
    TMainSettings* target = w->Settings();
    std::vector<ThumbListOptions> told;
    target->ThumbOptionsChanged = [&](const ThumbListOptions& o) { told.push_back(o); };
    auto dlg = std::make_unique<TfrmOptions>(target);
    // The dialog now serves as the window's save and load, so a save writes to the registry and a
    // reload reads from it.
    w->OnSaveSettings = [&] { dlg->SaveSettings(); };
    w->OnLoadSettings = [&] { dlg->LoadSettings(); };
    // A first start: the defaults reach the list.
    EXPECT_EQ(w->lvThumbs()->ThumbnailSize(), k85);
    EXPECT_EQ(target->thumbOptions().border, 6);
    EXPECT_EQ(w->lvThumbs()->ViewStyle(), 4);
    EXPECT_TRUE(w->ThumbBar()->Action("btnThumbView")->isChecked());
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), target->thumbOptions());

    // Set through the target, as the dialog's handlers do: the list follows at once, once.
    ThumbListOptions o = target->thumbOptions();
    o.width = 150;
    o.height = 100;
    told.clear();
    target->setThumbOptions(o);
    // The second identical set sends no notice, so exactly one is recorded.
    target->setThumbOptions(o);
    EXPECT_EQ(w->lvThumbs()->ThumbnailSize(), QSize(150, 100));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].width, 150);
    o.width = 400;   // outside the gauge's range
    target->setThumbOptions(o);
    // A width outside the gauge's range is not applied, so the size stays 150×100.
    EXPECT_EQ(w->lvThumbs()->ThumbnailSize(), QSize(150, 100));

    // A save writes what the dialog and the window show, and the reload after it keeps it.
    dlg->setChecked("cbKeepAspect", false);
    // With aspect off, width and height are set separately, giving 120×100.
    dlg->setPosition("ThumbSizeWidthBar", 120);
    dlg->setPosition("ThumbSizeHeightBar", 100);
    dlg->setItemIndex("cmbBorder", 3);
    dlg->setItemIndex("cboThumbHighlight", 1);
    // The style is picked through the bar's button, so the save must write 3 for FileListType.
    w->ThumbBar()->Action("btnThumbList")->trigger();
    target->setViewerBackground(plat::clRed);
    told.clear();
    // The save pushes the dialog's values into the list and notifies with the new options. It
    // writes each value under the subkeys read below.
    dlg->SaveSettings();
    EXPECT_EQ(w->lvThumbs()->ThumbnailSize(), QSize(120, 100));
    EXPECT_EQ(target->thumbOptions().border, 3);
    EXPECT_EQ(target->thumbOptions().highlight, 1);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), target->thumbOptions());
    EXPECT_EQ(w->lvThumbs()->ViewStyle(), 3);
    EXPECT_EQ(storedNumber("Thumbnails", "Width"), 120u);
    EXPECT_EQ(storedNumber("Thumbnails", "Height"), 100u);
    EXPECT_EQ(storedNumber("Thumbnails", "Border"), 3u);
    EXPECT_EQ(storedNumber("Thumbnails", "Highlight"), 1u);
    EXPECT_EQ(storedNumber("General", "FileListType"), 3u);
    EXPECT_EQ(storedNumber("ImageOptions", "Display Back"), uint32_t(plat::clRed));

    // A dock change once the start has finished saves the side.
    SettingsLoaded = true;
    // With the start marked as finished, this dock change saves, and ThumbPos "LEFT" lands under
    // General.
    w->Shell()->ThumbDocks()->addDockWidget(Qt::LeftDockWidgetArea, w->ThumbBar());
    EXPECT_EQ(storedText("General", "ThumbPos"), "LEFT");
    SettingsLoaded = false;

    // The next start takes it all back.
    dlg.reset();
    w.reset();
    // The values in memory are cleared, so whatever the next window shows must come from the
    // registry.
    PivoraOptions.ThumbPos.clear();
    PivoraOptions.FileListType = 0;
    auto next = window();
    auto nextDlg = std::make_unique<TfrmOptions>(next->Settings());
    // These checks run before the new window is shown, so the stored options are already in place
    // once the window and its dialog exist.
    EXPECT_EQ(next->lvThumbs()->ThumbnailSize(), QSize(120, 100));
    EXPECT_EQ(next->Settings()->thumbOptions().border, 3);
    EXPECT_EQ(next->lvThumbs()->ViewStyle(), 3);
    EXPECT_TRUE(next->ThumbBar()->Action("btnThumbList")->isChecked());
    EXPECT_FALSE(next->ThumbBar()->Action("btnThumbView")->isChecked());
    // Style 3 is not Thumbnails View, so the view keeps the palette's Base colour.
    EXPECT_EQ(next->lvThumbs()->ActiveView()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(next->Dst()->background(), QColor(Qt::red));
    showAndSettle(*next);
    EXPECT_EQ(next->Shell()->ThumbDocks()->dockWidgetArea(next->ThumbBar()), Qt::LeftDockWidgetArea);
    // On the left, 120-wide thumbnails give 2·120+35 = 275.
    EXPECT_TRUE(waitUntil([&] { return next->ThumbBar()->width() == 2 * 120 + 35; }, 3000)) << next->ThumbBar()->width();
}

TEST_F(ThumbBarTest, ALoadOfWhatIsThereChangesNothing)
{
    auto w = window();
    TMainSettings* target = w->Settings();
    auto dlg = std::make_unique<TfrmOptions>(target);
    int told = 0;
    target->ThumbOptionsChanged = [&](const ThumbListOptions&) { ++told; };
    // Spies catch any relayout of the list, any change of the scale combo and any change to the
    // Thumbnails View action.
    QSignalSpy relayouts(w->lvThumbs(), &TThumbList::VisibleRowsChanged);
    QSignalSpy scale(qobject_cast<QComboBox*>(w->Shell()->Control("ScaleCombo")), &QComboBox::currentIndexChanged);
    QSignalSpy viewButtons(w->ThumbBar()->Action("btnThumbView"), &QAction::changed);
    // Loading what is already there, even twice, sends no notice and moves none of the spied
    // controls.
    dlg->LoadSettings();
    dlg->LoadSettings();
    EXPECT_EQ(told, 0);
    EXPECT_EQ(relayouts.count(), 0);
    EXPECT_EQ(scale.count(), 0);
    EXPECT_EQ(viewButtons.count(), 0);
}

TEST_F(ThumbBarTest, ViewerScaleAndItemsWithoutAControlAreKept)
{
    auto w = window();
    TMainSettings* target = w->Settings();
    auto dlg = std::make_unique<TfrmOptions>(target);
    auto* combo = qobject_cast<QComboBox*>(w->Shell()->Control("ScaleCombo"));
    PivoraOptions.Scale = true;
    // With Scale true, the save selects combo index 10 and turns the viewer's vertical scroll bar
    // off. With Scale false it goes back to showing the bar as needed.
    dlg->SaveSettings();
    EXPECT_EQ(combo->currentIndex(), 10);
    EXPECT_EQ(w->Dst()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    PivoraOptions.Scale = false;
    dlg->SaveSettings();
    EXPECT_EQ(w->Dst()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // An item that nothing shows (yet) keeps what it is given, for the next save.
    target->setItemChecked("mnuNotBuiltYet", true);
    // The item has no control, yet both its checked state and its visibility are kept and read
    // back.
    target->setItemVisible("mnuNotBuiltYet", false);
    EXPECT_TRUE(target->itemChecked("mnuNotBuiltYet"));
    EXPECT_FALSE(target->itemVisible("mnuNotBuiltYet"));
    // The width gauge's own visibility follows "Maintain Square".
    dlg->setChecked("cbKeepAspect", false);
    // With square off, the width gauge is hidden; turning it back on shows the gauge again.
    EXPECT_TRUE(w->ThumbBar()->Control("trkThumbWidth")->isHidden());
    dlg->setChecked("cbKeepAspect", true);
    EXPECT_FALSE(w->ThumbBar()->Control("trkThumbWidth")->isHidden());
    // A new known extension reaches the list's filter.
    EXPECT_FALSE(target->isKnownExtension(".PDF"));
    // The extension is added in lower case and found in upper case, so matching ignores case.
    target->addKnownExtension(".pdf");
    EXPECT_TRUE(target->isKnownExtension(".PDF"));
    // The folder starts empty and gets one PDF. A single row proves the new extension reached the
    // list's filter.
    const QString f = folder("docs", 0);
    sandbox.writeFile("docs/a.pdf", "x");
    w->lvThumbs()->SetFolder(f);
    ASSERT_TRUE(waitUntil([&] { return !w->lvThumbs()->Model()->Filling(); }, 10000));
    EXPECT_EQ(w->lvThumbs()->Model()->rowCount(), 1);
}
