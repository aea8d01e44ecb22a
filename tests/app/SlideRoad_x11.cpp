// The slide show from the main window, in the program's own start-up (MainRoad.h): the toolbar item
// starts it over the selected thumbnails, the keys, the wheel and the popup steer it, Escape ends
// it, and a later click on the main viewer puts the main window back where it was.
#include "tests/app/MainRoad.h"
#include "tools/SlideShow.h"

#include <QLabel>
#include <QScreen>
#include <QWheelEvent>

using namespace testsupport;
using namespace mainroad;

namespace {

class SlideRoad : public MainRoad {
protected:
    TfrmSlideshow* show() const { return frmSlideshow; }
    QAction* item() const { return shell()->Action("tbtnSlideshow"); }
    // The five states by the toolbar item's check mark and the slide timer.
    QString state() const
    {
        const bool checked = item()->isChecked(), timer = show()->SlideTimer()->isActive();
        if (checked)
            return timer ? "Running" : "Paused";
        if (!timer)
            return show()->SlideShowRunning() ? "Ended" : "Idle";
        return "Restoring";
    }
    // The colour in the middle of the show's picture area, as painted.
    QRgb shownColour() const
    {
        QCoreApplication::processEvents();
        const QImage shot = show()->Image()->grab().toImage();
        return shot.pixel(shot.width() / 2, shot.height() / 2);
    }
    void waitForDecodes() const
    {
        EXPECT_TRUE(waitUntil([&] { return !show()->DecodeBusy() && !show()->DecodePending(); }, 20000));
    }
    void key(int k) { QTest::keyClick(show(), Qt::Key(k)); }
    void wheel(bool down)
    {
        const QPointF at = show()->rect().center();
        QWheelEvent e(at, show()->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(show(), &e);
    }
    // A user's click on an item of the show's popup menu.
    void popupClick(const QString& name)
    {
        QTest::mouseClick(show()->Image(), Qt::RightButton, {}, show()->rect().center());
        QMenu* menu = show()->PopupMenu();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 5000));
        QAction* a = show()->MenuItem(name);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }, 5000));
    }
    void clickLabel(const char* name) { QTest::mouseClick(show()->Label(name), Qt::LeftButton); }
};

QImage solid(QColor c)
{
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

TEST_F(SlideRoad, FivePicturesPlayInPathOrderStepPauseAndEndWithEscape)
{
    // Two names that differ only in case are two files on Linux, so two slides.
    const QStringList names{"a.png", "B.png", "b.png", "c.png", "d.png"};
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i)
        paths << picture(names[i], solid(colours[i]));
    start({paths[0]});
    ASSERT_NE(show(), nullptr);
    EXPECT_EQ(state(), "Idle");
    EXPECT_EQ(item()->toolTip(), "Slide show");
    EXPECT_TRUE(item()->isCheckable());

    // One thumbnail selected: the whole list becomes selected and plays, in path order.
    clickThumb(0);
    const QRect before = main->geometry();
    click(toolButton("tbarMain", "tbtnSlideshow"));
    ASSERT_TRUE(waitUntil([&] { return show()->isVisible(); }, 5000));
    EXPECT_EQ(state(), "Running");
    EXPECT_EQ(list()->SelectedRows().size(), 5);
    EXPECT_EQ(show()->SlideList(), paths);
    EXPECT_EQ(show()->SlideTimer()->interval(), 1200);
    EXPECT_TRUE(show()->SlideShowRunning());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(show()));
    EXPECT_EQ(show()->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(show()->MenuItem("miPause")->isEnabled());
    EXPECT_TRUE(show()->MenuItem("miFaster")->isChecked());

    // The next slide is decoded ahead while the first is on screen: Down shows it at once.
    waitForDecodes();
    const int from = show()->Tag();
    const int hits = show()->AheadHits();
    key(Qt::Key_Down);
    EXPECT_EQ(state(), "Paused");
    EXPECT_TRUE(show()->Label("lblPaused")->isVisible());
    EXPECT_EQ(show()->Tag(), (from + 1) % 5);
    EXPECT_EQ(show()->AheadHits(), hits + 1);
    EXPECT_EQ(shownColour(), colours[show()->Tag()].rgb());
    saveShot(show()->grab().toImage(), "slideshow-paused");

    // Up steps back, and past the first slide to the last; the wheel steps as the arrows do.
    const struct {
        std::function<void()> act;
        int to;
    } steps[] = {
        {[&] { key(Qt::Key_Up); }, 0}, {[&] { key(Qt::Key_Up); }, 4}, {[&] { key(Qt::Key_Down); }, 0},
        {[&] { wheel(true); }, 1},     {[&] { wheel(false); }, 0},
    };
    if (show()->Tag() != 1) {   // a tick came before the first Down: go to slide 1 first
        while (show()->Tag() != 1)
            key(Qt::Key_Down);
    }
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(show()->Tag(), s.to);
        waitForDecodes();
        EXPECT_EQ(shownColour(), colours[s.to].rgb()) << s.to;
        EXPECT_EQ(state(), "Paused");
    }

    // While a slide waits for its decode, a tick does nothing.
    key(Qt::Key_Up);   // slide 4 was not decoded ahead
    ASSERT_TRUE(show()->DecodePending());
    show()->SlideTimerTimer();
    EXPECT_EQ(show()->Tag(), 4);
    waitForDecodes();
    EXPECT_EQ(shownColour(), colours[4].rgb());

    // A left click on the picture plays on; the popup's Pause and the speeds.
    QTest::mouseClick(show()->Image(), Qt::LeftButton, {}, show()->rect().center());
    EXPECT_EQ(state(), "Running");
    EXPECT_FALSE(show()->Label("lblPaused")->isVisible());
    popupClick("miPause");
    EXPECT_EQ(state(), "Paused");
    const struct {
        const char* item;
        int interval;
    } speeds[] = {{"miFastest", 1}, {"miFast", 2400}, {"mislow", 4000}, {"miSlower", 8000}, {"miSlowest", 10000},
                  {"miFaster", 1200}};
    for (const auto& s : speeds) {
        popupClick(s.item);
        EXPECT_EQ(show()->SlideTimer()->interval(), s.interval) << s.item;
        EXPECT_TRUE(show()->MenuItem(s.item)->isChecked()) << s.item;
    }

    // At "Fastest" the show runs through the slides, one tick at a time.
    popupClick("miFastest");
    popupClick("miPause");
    EXPECT_EQ(state(), "Running");
    QSet<int> seen;
    EXPECT_TRUE(waitUntil([&] {
        seen.insert(show()->Tag());
        return seen.size() == 5;
    }, 20000));
    popupClick("miPause");
    popupClick("miFaster");
    waitForDecodes();

    // Help and effects labels.
    clickLabel("lblHelp");
    EXPECT_EQ(show()->Label("lblHelp")->text(), "Click to Hide Help");
    EXPECT_TRUE(show()->Label("lblQuit")->isVisible());
    EXPECT_TRUE(show()->Label("lblArrows")->isVisible());
    clickLabel("lblEffects");
    EXPECT_EQ(show()->Label("lblEffects")->text(), "Click to Stop Effects");
    EXPECT_TRUE(show()->ShowEffects());
    EXPECT_EQ(state(), "Paused") << "a click on a label is no click on the picture";

    // Two effects held halfway, ticked by hand: the new picture's rectangle, half revealed from black.
    const struct {
        const char* effect;
        QPoint revealed, black;   // relative to the picture's rectangle, in eighths
    } effects[] = {{"circle", {4, 4}, {0, 0}}, {"wipe_r", {1, 4}, {7, 4}}};
    show()->HoldTransitions(0.5);
    for (const auto& e : effects) {
        const int index = TransitionIndex(e.effect);
        show()->SetEffectChooser([index] { return index; });
        waitForDecodes();
        show()->SlideTimerTimer();
        waitForDecodes();
        ASSERT_TRUE(show()->TransitionRunning()) << e.effect;
        EXPECT_EQ(show()->CurrentEffect(), index);
        const int shownTag = show()->Tag();
        show()->SlideTimerTimer();   // no tick while the transition runs
        EXPECT_EQ(show()->Tag(), shownTag);
        QCoreApplication::processEvents();
        const QImage shot = show()->grab().toImage();
        saveShot(shot, QStringLiteral("slideshow-%1-half").arg(e.effect));
        const QRect r = SlidePictureRect(QSize(320, 240), show()->size());
        const auto at = [&](QPoint eighths) {
            return shot.pixel(r.x() + r.width() * eighths.x() / 8, r.y() + r.height() * eighths.y() / 8);
        };
        EXPECT_EQ(at(e.revealed), colours[shownTag].rgb()) << e.effect;
        EXPECT_EQ(at(e.black), QColor(Qt::black).rgb()) << e.effect;
        show()->HoldTransitions(1);   // played to its end
        EXPECT_FALSE(show()->TransitionRunning());
        EXPECT_EQ(shownColour(), colours[shownTag].rgb());
        show()->HoldTransitions(0.5);
    }
    show()->HoldTransitions(std::nullopt);

    // Escape ends the show: back to the main window, which keeps the bounds it has now.
    key(Qt::Key_Escape);
    EXPECT_EQ(state(), "Ended");
    EXPECT_FALSE(show()->isVisible());
    EXPECT_TRUE(show()->SlideList().isEmpty());
    EXPECT_FALSE(show()->ShowEffects());
    EXPECT_EQ(show()->Label("lblEffects")->text(), "Click to Show Effects");
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_TRUE(shell()->ItemEnabled("tbtnSlideshow"));

    // A click on the main viewer then restores the bounds the window had when the show started.
    const QRect moved = before.translated(40, 30);
    main->setGeometry(moved);
    ASSERT_TRUE(waitUntil([&] { return main->geometry() == moved; }, 5000));
    QTest::mouseClick(dst()->viewport(), Qt::LeftButton, {}, dst()->viewport()->rect().center());
    EXPECT_EQ(state(), "Restoring");
    ASSERT_TRUE(waitUntil([&] { return state() == "Idle" && !show()->SlideShowRunning(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return main->geometry() == before; }, 5000));
}

TEST_F(SlideRoad, UndecodableSlidesShowBlackMediaKeepThePictureAndNoListSelectedGivesTheMessage)
{
    const QString first = picture("a.png", solid(Qt::red));
    write(pictures, "b.avi", QByteArray("RIFF\x10\0\0\0AVI LIST", 16));
    write(pictures, "c.png", QByteArray("\x89PNG\r\n\x1a\n this is no picture"));
    start({first});
    DialogRecorder boxes;

    // With the focus outside the lists nothing starts; the item stays checked until clicked again.
    QTest::mouseClick(dst()->viewport(), Qt::LeftButton, {}, dst()->viewport()->rect().center());
    dst()->setFocus();
    click(toolButton("tbarMain", "tbtnSlideshow"));
    EXPECT_EQ(boxes.texts(), QStringList{"Please select some files first"});
    EXPECT_FALSE(show()->isVisible());
    EXPECT_TRUE(item()->isChecked());
    click(toolButton("tbarMain", "tbtnSlideshow"));
    EXPECT_FALSE(item()->isChecked());
    boxes.clear();

    // The menu item starts it too, with the viewer's picture on screen first.
    int row = 0;
    while (list()->Model()->FullPath(row) != first)
        ++row;
    clickThumb(row);
    settled();
    shell()->Action("mnuStartSlideShow")->trigger();
    ASSERT_TRUE(waitUntil([&] { return show()->isVisible(); }, 5000));
    EXPECT_TRUE(item()->isChecked());
    ASSERT_EQ(show()->SlideList().size(), 3);
    waitForDecodes();
    EXPECT_EQ(shownColour(), QColor(Qt::red).rgb());
    const QRgb black = QColor(Qt::black).rgb();
    const struct {
        int tag;
        QRgb colour;
    } steps[] = {{1, QColor(Qt::red).rgb()}, {2, black}, {0, QColor(Qt::red).rgb()}};
    do
        key(Qt::Key_Down);
    while (show()->Tag() != 0);
    waitForDecodes();
    for (const auto& s : steps) {
        key(Qt::Key_Down);
        EXPECT_EQ(show()->Tag(), s.tag);
        waitForDecodes();
        EXPECT_EQ(shownColour(), s.colour) << s.tag;
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
    key(Qt::Key_Escape);
    EXPECT_FALSE(show()->isVisible());
}

} // namespace

TEST_F(SlideRoad, APcxSlideShowsItsSizeInTheMainWindowsPanels)
{
    const QString first = picture("a.jpg", solid(Qt::red));
    QImage pcx(120, 90, QImage::Format_RGB32);
    pcx.fill(Qt::blue);
    const QString second = write(pictures, "b.pcx", makePcx(pcx, 24));
    start({first});
    int row = 0;
    while (list()->Model()->FullPath(row) != first)
        ++row;
    clickThumb(row);
    settled();
    const QString zoomBefore = panel(2);

    click(toolButton("tbarMain", "tbtnSlideshow"));
    ASSERT_TRUE(waitUntil([&] { return show()->isVisible(); }, 5000));
    ASSERT_EQ(show()->SlideList(), (QStringList{first, second}));
    waitForDecodes();
    if (show()->Tag() != 1)
        key(Qt::Key_Down);
    ASSERT_EQ(show()->Tag(), 1);
    waitForDecodes();
    EXPECT_EQ(shownColour(), QColor(Qt::blue).rgb());
    // The PCX is read by the readers' last resort: its size goes to panels 1 and 2.
    EXPECT_TRUE(waitUntil([&] { return panel(1) == "120 x 90" && panel(2) == "Zoom 120 x 90"; }, 5000))
        << panel(1).toStdString() << " | " << panel(2).toStdString() << " (before: " << zoomBefore.toStdString() << ")";
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !show()->isVisible(); }, 5000));
}
