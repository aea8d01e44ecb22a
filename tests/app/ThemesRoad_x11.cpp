// The toolbar themes in the whole program, with openbox on the test's own X server: the two style
// items of the Preferences menu clicked with xdotool switch the look of every menu, toolbar and
// status bar at once; a restart comes up in the chosen style; the first start (no stored choice)
// shows the engine's own look with "Office XP Style" ticked. The palette is the Windows XP one
// (face 236,233,216), so the panel caption's shadow line has its own colour.
#include "tests/app/MainRoad.h"

#include "mainwindow/TBXNewOfficeXPTheme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>

using namespace mainroad;

namespace {

const QColor kFace(236, 233, 216), kShadow(172, 168, 153);

QPalette xpPalette()
{
    QPalette pal = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Button, kFace);
        pal.setColor(g, QPalette::Window, kFace);
        pal.setColor(g, QPalette::Light, Qt::white);
        pal.setColor(g, QPalette::Dark, kShadow);
        pal.setColor(g, QPalette::Base, Qt::white);
        pal.setColor(g, QPalette::Highlight, QColor(49, 106, 197));
    }
    return pal;
}

// Dark pixels (text) in a strip of an image.
int darkPixels(const QImage& img, QRect strip)
{
    int n = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            if (qGray(img.pixel(x, y)) < 96)
                ++n;
    return n;
}

// The first column that holds text.
int firstTextColumn(const QImage& img)
{
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 96)
                return x;
    return -1;
}

} // namespace

class ThemesRoad : public ManagedRoad {
protected:
    void SetUp() override
    {
        ManagedRoad::SetUp();
        QApplication::setPalette(xpPalette());
    }
    void TearDown() override
    {
        ManagedRoad::TearDown();
        SelectTBXTheme(QStringLiteral("Default"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    QMenuBar* bar() const { return shell()->MenuBar(); }
    QMenu* preferences() const { return shell()->Menu(QStringLiteral("Preferences1")); }
    // Opens Preferences from the menu bar as a user does.
    bool openPreferences()
    {
        QMenu* menu = preferences();
        const QRect item = bar()->actionGeometry(menu->menuAction());
        if (!clickAt(bar()->mapToGlobal(item.center())))
            return false;
        return waitUntil([&] { return menu->isVisible(); }, 10000) && QTest::qWaitForWindowExposed(menu);
    }
    bool pick(const char* item)
    {
        if (!openPreferences())
            return false;
        QMenu* menu = preferences();
        QAction* action = shell()->Action(item);
        const QPoint to = menu->mapToGlobal(menu->actionGeometry(action).center());
        // The pointer on the item first: the menu takes a click only once it has seen the pointer move.
        if (!pointTo(to) || !waitUntil([&] { return menu->activeAction() == action; }, 10000))
            return false;
        return clickAt(to) && waitUntil([&] { return !menu->isVisible(); }, 10000);
    }
    void closeMenu()
    {
        xdotool({"key", "Escape"});
        waitUntil([&] { return !preferences()->isVisible(); }, 10000);
        QCoreApplication::processEvents();
    }
    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }
    QWidget* thumbBar() const { return main->findChild<QWidget*>(QStringLiteral("ThumbBar")); }
    // Every menu bar, toolbar and status bar of the open windows is painted by the current theme.
    bool everyBarIsThemed() const
    {
        const QStyle* theme = CurrentTBXThemeInstance();
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QWidget* w : top->findChildren<QWidget*>())
                if ((qobject_cast<QMenuBar*>(w) || qobject_cast<QToolBar*>(w) || qobject_cast<QStatusBar*>(w)
                     || qobject_cast<QMenu*>(w)) && w->style() != theme)
                    return false;
        return theme != nullptr;
    }
    int statusTextColumn() const
    {
        for (int i = 0; i < 8; ++i)
            if (main->StatusBar()->Panel(i) && !panel(i).isEmpty())
                return firstTextColumn(main->StatusBar()->Panel(i)->grab().toImage());
        return -1;
    }
};

TEST_F(ThemesRoad, TheStyleItemsSwitchTheLookLiveAndARestartKeepsIt)
{
    picture("a.png", quarters(200, 150));
    {
        // Preferences stored once, without a style among them.
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("Software\\Pivora\\Preferences\\General", true));
        reg.writeString("ThumbPos", "RIGHT");
    }
    start({pictures});
    main->setGeometry(40, 40, 900, 640);
    ASSERT_TRUE(waitUntil([&] { return bar()->isVisible() && bar()->width() > 200; }, 5000));

    // No stored style: the engine's own look, "Office XP Style" ticked.
    EXPECT_EQ(CurrentTBXTheme(), "Default");
    EXPECT_TRUE(shell()->ItemChecked("mnuOfficeXP"));
    const int sc = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(false)).height());
    QImage caption = thumbBar()->grab().toImage();
    // The bar sits at the right with its caption on top: the shadow line under the caption is the
    // raised edge's button shadow.
    const QPoint line(caption.width() / 2, sc);
    const QRect text(3, 2, caption.width() - 6, sc - 4);
    EXPECT_EQ(QColor(caption.pixel(line)), kShadow);
    const int boldText = darkPixels(caption, text);

    // Clicking the ticked style keeps the theme.
    ASSERT_TRUE(pick("mnuOfficeXP"));
    EXPECT_EQ(CurrentTBXTheme(), "Default");

    ASSERT_TRUE(pick("mnuWinXP"));
    EXPECT_EQ(CurrentTBXTheme(), "NewDefaultTheme");
    caption = thumbBar()->grab().toImage();
    EXPECT_EQ(QColor(caption.pixel(line)), QColor(216, 210, 189));
    EXPECT_LT(darkPixels(caption, text), boldText);
    const QImage toolbarBefore = shell()->Toolbar(QStringLiteral("tbarMain"))->grab().toImage();
    const int statusBefore = statusTextColumn();

    ASSERT_TRUE(pick("mnuOfficeXP"));
    EXPECT_EQ(CurrentTBXTheme(), "NewOfficeXPTheme");
    EXPECT_TRUE(everyBarIsThemed());
    EXPECT_NE(shell()->Toolbar(QStringLiteral("tbarMain"))->grab().toImage(), toolbarBefore);
    if (statusBefore >= 0)
        EXPECT_EQ(statusTextColumn(), statusBefore + 1);
    const auto* office = qobject_cast<TTBXNewOfficeXPTheme*>(CurrentTBXThemeInstance());
    ASSERT_NE(office, nullptr);

    // The menu opened from the menu bar: the popup colour, the image column, and no frame line where
    // it meets its item.
    ASSERT_TRUE(openPreferences());
    QMenu* menu = preferences();
    const QImage shot = menu->grab().toImage();
    const QRect opener = menu->property(kTBXOpener).toRect();
    const QRect first = menu->actionGeometry(menu->actions().first());
    EXPECT_EQ(QColor(shot.pixel(first.left() + 3, first.center().y())), office->Scheme().Toolbar);
    EXPECT_EQ(QColor(shot.pixel(first.right() - 3, first.center().y())), office->Scheme().Popup);
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 1, shot.height() / 2)), office->Scheme().PopupFrame);
    ASSERT_FALSE(opener.isEmpty());
    EXPECT_EQ(QColor(shot.pixel(opener.left() + 3, 0)), office->Scheme().Toolbar);
    saveShot(screen(), "themes-office-xp-menu");
    closeMenu();

    // A restart comes up in the chosen style.
    stop();
    start({pictures});
    EXPECT_EQ(CurrentTBXTheme(), "NewOfficeXPTheme");
    EXPECT_TRUE(shell()->ItemChecked("mnuOfficeXP"));
    EXPECT_TRUE(everyBarIsThemed());

    ASSERT_TRUE(pick("mnuWinXP"));
    EXPECT_EQ(CurrentTBXTheme(), "NewDefaultTheme");
    EXPECT_TRUE(everyBarIsThemed());
    ASSERT_TRUE(openPreferences());
    saveShot(screen(), "themes-windows-xp-menu");
    closeMenu();
}
