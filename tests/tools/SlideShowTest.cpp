// The slide show's rules without the main window: the show's order of paths, where a picture
// stands, which selection becomes the show, and the Custom speed window's gauge.
#include "tests/support/DialogRecorder.h"
#include "tools/SlideShow.h"
#include "tools/SlideShowHost.h"

#include <QAction>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using L = ISlideShowHost::TList;

// The main window's side with two lists of paths; a path "" stands for an item outside the file system.
class FakeSlideShowHost final : public ISlideShowHost {
public:
    // One list's item paths and the indices of its selected items, which must be in range for
    // items.
    struct List {
        QStringList items;
        QList<int> selected;
    };
    List thumbs, results;
    int focused = -1;   // 0 thumbs, 1 results
    // The main window's slide show item check mark, set by the show and read back as its state.
    bool checked = false;

    List& of(TList l) { return l == TList::Thumbs ? thumbs : results; }
    const List& of(TList l) const { return l == TList::Thumbs ? thumbs : results; }
    // focused -1 means neither list has the focus.
    bool ListFocused(TList l) const override { return focused == (l == TList::Thumbs ? 0 : 1); }
    int SelectedCount(TList l) const override { return int(of(l).selected.size()); }
    void SelectAll(TList l) override
    {
        of(l).selected.clear();
        for (int i = 0; i < of(l).items.size(); ++i)
            of(l).selected << i;
    }
    // Empty paths are skipped, so items outside the file system never reach the show.
    QStringList SelectedPaths(TList l) const override
    {
        QStringList paths;
        for (int i : of(l).selected)
            if (!of(l).items[i].isEmpty())
                paths << of(l).items[i];
        return paths;
    }
    // Only .avi, in any case, counts as a media extension.
    bool IsMediaExtension(const QString& Ext) const override { return Ext.compare(".avi", Qt::CaseInsensitive) == 0; }
    QImage ShownPicture() const override { return {}; }
    QRect MainBounds() const override { return {0, 0, 100, 100}; }
    void RestoreMainBounds(const QRect&) override {}
    void ActivateMain() override {}
    void SlideDecoded(const QString&, uint8_t, const QSize&) override {}
    bool ItemChecked() const override { return checked; }
    void SetItemChecked(bool c) override { checked = c; }
};

TEST(SlideShowTest, TheShowsOrderIgnoresCaseButKeepsPathsThatDifferInCase)
{
    const struct {
        QStringList in, out;
    } cases[] = {
        {{"/p/b.jpg", "/p/A.jpg", "/p/c.jpg"}, {"/p/A.jpg", "/p/b.jpg", "/p/c.jpg"}},
        {{"/p/x.jpg", "/p/X.jpg"}, {"/p/X.jpg", "/p/x.jpg"}},
        {{"/p/a.jpg", "/p/a.jpg", "/p/A.JPG", "/p/a.jpg"}, {"/p/A.JPG", "/p/a.jpg"}},
        {{"/q/a.jpg", "/P/b.jpg"}, {"/P/b.jpg", "/q/a.jpg"}},
        {{}, {}},
    };
    // Exact duplicates collapse (four in, two out), while "X.jpg" and "x.jpg" both stay, with the
    // capital first.
    for (const auto& c : cases)
        EXPECT_EQ(SortedSlideList(c.in), c.out) << c.in.join(' ').toStdString();
}

TEST(SlideShowTest, APictureIsFittedOnlyWhenItIsLargerThanTheViewInEitherDirection)
{
    const QSize view(1000, 500);
    const struct {
        QSize picture;
        QRect rect;
    } cases[] = {
        {{1000, 500}, {0, 0, 1000, 500}},       // exactly the view: natural size
        {{200, 100}, {400, 200, 200, 100}},     // smaller: natural, centred
        {{1001, 100}, {0, 200, 1000, 99}},      // one pixel wider: fitted
        {{500, 1000}, {375, 0, 250, 500}},      // higher: fitted
        {{4000, 1000}, {0, 125, 1000, 250}},
        {{0, 0}, {}},
    };
    // The 1001x100 row: one pixel too wide, so it is scaled by 1000/1001. The height 99.9 becomes
    // 99 and is centred at (500 - 99) / 2 = 200. 4000x1000 shrinks to 1000x250 at y 125, and an
    // empty picture gives an empty rectangle.
    for (const auto& c : cases)
        EXPECT_EQ(SlidePictureRect(c.picture, view), c.rect) << c.picture.width() << "x" << c.picture.height();
}

TEST(SlideShowTest, OneOrNoSelectedItemSelectsTheWholeFocusedList)
{
    const QStringList items{"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"};
    const struct {
        int focused;
        QStringList thumbs;
        QList<int> selected;
        bool ok;
        QStringList slides;
        const char* message;
    } cases[] = {
        {0, items, {}, true, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, nullptr},
        {0, items, {2}, true, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, nullptr},
        {0, items, {0, 2}, true, {"/p/b.jpg", "/p/c.jpg"}, nullptr},
        {0, {}, {}, false, {}, "No items to select"},
        {1, items, {}, true, {"/r/a.jpg", "/r/b.jpg"}, nullptr},   // the results have the focus
        {-1, items, {0, 1}, false, {}, "Please select some files first"},
    };
    // None or one selected item selects the whole focused list and sorts it; two selected items
    // give only those two, sorted. With no list focused, the request is refused even when items
    // are selected.
    for (const auto& c : cases) {
        FakeSlideShowHost host;
        host.focused = c.focused;
        host.thumbs = {c.thumbs, c.selected};
        // The results list always has one selected item, so focusing it yields the whole list.
        host.results = {{"/r/b.jpg", "/r/a.jpg"}, {1}};
        TfrmSlideshow show;
        show.SetHost(&host);
        testsupport::DialogRecorder boxes;
        EXPECT_EQ(show.CollectSlideFiles(), c.ok);
        EXPECT_EQ(show.SlideList(), c.slides);
        EXPECT_EQ(boxes.texts(), c.message ? QStringList{c.message} : QStringList{});
    }
}

TEST(SlideShowTest, ASelectionWithoutFilesStartsNoShowAndStepsSafely)
{
    FakeSlideShowHost host;
    host.focused = 0;
    // Both items are selected but have no paths, so SelectedPaths returns nothing.
    host.thumbs = {{"", ""}, {0, 1}};   // two items outside the file system
    TfrmSlideshow show;
    show.SetHost(&host);
    show.tbtnSlideshowClick();
    // The item stays checked even though no show starts; the timer, window and running flag all
    // stay off.
    EXPECT_TRUE(host.checked);
    EXPECT_FALSE(show.isVisible());
    EXPECT_FALSE(show.SlideTimer()->isActive());
    EXPECT_FALSE(show.SlideShowRunning());
    // A tick and the arrow keys with an empty list must leave the position (Tag) at 0.
    show.SlideTimerTimer();
    QTest::keyClick(&show, Qt::Key_Down);
    QTest::keyClick(&show, Qt::Key_Up);
    EXPECT_EQ(show.Tag(), 0);
}

TEST(SlideShowTest, TheFiveStatesFollowTheirEvents)
{
    // The state by the item's check mark, the slide timer and "running".
    const auto state = [](const FakeSlideShowHost& host, TfrmSlideshow& show) -> std::string {
        const bool timer = show.SlideTimer()->isActive();
        if (host.checked)
            return timer ? "Running" : "Paused";
        if (timer)
            return "Restoring";
        return show.SlideShowRunning() ? "Ended" : "Idle";
    };
    using Event = std::function<void(FakeSlideShowHost&, TfrmSlideshow&)>;
    const Event start = [](FakeSlideShowHost&, TfrmSlideshow& s) { s.tbtnSlideshowClick(); };
    const Event down = [](FakeSlideShowHost&, TfrmSlideshow& s) { QTest::keyClick(&s, Qt::Key_Down); };
    const Event click = [](FakeSlideShowHost&, TfrmSlideshow& s) { QTest::mouseClick(s.Image(), Qt::LeftButton); };
    const Event pause = [](FakeSlideShowHost&, TfrmSlideshow& s) { s.MenuItem("miPause")->trigger(); };
    const Event exit = [](FakeSlideShowHost&, TfrmSlideshow& s) { s.MenuItem("miExitslide")->trigger(); };
    const Event escape = [](FakeSlideShowHost&, TfrmSlideshow& s) { QTest::keyClick(&s, Qt::Key_Escape); };
    // Stands in for the main window: it flips the check mark first, then tells the show.
    const Event untick = [](FakeSlideShowHost& h, TfrmSlideshow& s) {   // the toolbar item clicked in the main window
        h.checked = !h.checked;
        s.SlideShowToggled();
    };
    const Event dst = [](FakeSlideShowHost&, TfrmSlideshow& s) { s.DstClick(); };
    const Event tick = [](FakeSlideShowHost&, TfrmSlideshow& s) { s.SlideTimerTimer(); };
    const struct {
        const char* name;
        std::vector<std::pair<Event, const char*>> steps;
    } cases[] = {
        {"arrows pause, a click plays on", {{start, "Running"}, {down, "Paused"}, {click, "Running"}, {pause, "Paused"}, {pause, "Running"}}},
        {"Esc ends, the viewer restores", {{start, "Running"}, {escape, "Ended"}, {escape, "Ended"}, {dst, "Restoring"}, {tick, "Idle"}}},
        {"Exit ends", {{start, "Running"}, {down, "Paused"}, {exit, "Ended"}, {dst, "Restoring"}, {dst, "Ended"}}},
        {"the item toggled while running", {{start, "Running"}, {untick, "Restoring"}, {tick, "Idle"}, {dst, "Idle"}}},
    };
    for (const auto& c : cases) {
        FakeSlideShowHost host;
        host.focused = 0;
        // The paths need not exist; a non-empty selection is enough to start.
        host.thumbs = {{"/nowhere/a.jpg", "/nowhere/b.jpg"}, {}};
        TfrmSlideshow show;
        show.SetHost(&host);
        EXPECT_EQ(state(host, show), "Idle") << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].first(host, show);
            EXPECT_EQ(state(host, show), c.steps[i].second) << c.name << ", step " << i;
        }
    }
}

TEST(SlideShowTest, TheCustomGaugeClampsTheIntervalAndSetsItOnlyWhenItMoves)
{
    FakeSlideShowHost host;
    TfrmSlideshow show;
    TfrmSlideShowSpeed speed;
    show.SetHost(&host);
    EXPECT_EQ(speed.SpeedBar()->value(), 1);
    const struct {
        const char* before;   // the speed item chosen first (none: the start's 1200 ms)
        int interval;         // after the Custom window showed
    } cases[] = {{nullptr, 1000}, {"miFaster", 1200}, {"miFastest", 1}, {"miSlowest", 1000}};
    show.SlideTimer()->setInterval(1200);
    show.EnableSpeedMenu(true);   // as a show's start does
    for (const auto& c : cases) {
        if (c.before)
            show.MenuItem(c.before)->trigger();
        show.MenuItem("TBItem1")->trigger();
        EXPECT_TRUE(speed.isVisible());
        EXPECT_EQ(show.SlideTimer()->interval(), c.interval) << (c.before ? c.before : "start");
        // Button1 closes the Custom window before the next row opens it.
        QTest::mouseClick(speed.Button1(), Qt::LeftButton);
        EXPECT_FALSE(speed.isVisible());
    }
    // A move of the gauge by the user sets the interval.
    speed.show();
    // Moving the gauge itself must set the interval to its value in milliseconds.
    speed.SpeedBar()->setValue(250);
    EXPECT_EQ(show.SlideTimer()->interval(), 250);
}

} // namespace
