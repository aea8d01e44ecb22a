// The toolbar themes in the whole program, with openbox on the test's own X server: the two style
// items of the Preferences menu clicked with xdotool switch the look of every menu, toolbar and
// status bar at once; a restart comes up in the chosen style; the first start (no stored choice)
// shows the engine's own look with "Office XP Style" ticked. The palette is the Windows XP one
// (face 236,233,216), so the panel caption's shadow line has its own colour.
#include "tests/app/MainRoad.h"

#include "mainwindow/StatusPanels.h"
#include "mainwindow/TBXNewOfficeXPTheme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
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
    // The status panels whose caption, in the font the panel paints it in, is wider than the
    // rectangle it is painted in (the shown file's path too when the bar has room for every panel).
    QStringList cutPanels() const
    {
        QCoreApplication::processEvents();
        TTBXStatusBarVUX* bar = main->StatusBar();
        bar->layout()->activate();
        int needed = 0;
        for (int i = 0; i < bar->PanelCount(); ++i)
            needed += bar->Panel(i)->FitWidth() + bar->layout()->spacing();
        const bool room = needed + 24 <= bar->width();
        QStringList cut;
        for (int i = 0; i < bar->PanelCount(); ++i) {
            const TTBXStatusPanel* p = bar->Panel(i);
            if (i == int(TStatusPanel::FilePath) && !room)
                continue;
            const int advance = QFontMetrics(p->font()).horizontalAdvance(p->Caption());
            if (p->isHidden() || advance > p->TextRect().width())
                cut << QStringLiteral("%1 \"%2\": %3 > %4").arg(i).arg(p->Caption()).arg(advance).arg(p->TextRect().width());
        }
        return cut;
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

    // No stored style: the engine's own look, and neither style ticked.
    EXPECT_EQ(CurrentTBXTheme(), "Default");
    EXPECT_FALSE(shell()->ItemChecked("mnuOfficeXP"));
    EXPECT_FALSE(shell()->ItemChecked("mnuWinXP"));
    const int sc = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(false)).height());
    QImage caption = thumbBar()->grab().toImage();
    // The bar sits at the right with its caption on top: the shadow line under the caption is the
    // raised edge's button shadow.
    const QPoint line(caption.width() / 2, sc);
    const QRect text(3, 2, caption.width() - 6, sc - 4);
    EXPECT_EQ(QColor(caption.pixel(line)), kShadow);
    const int boldText = darkPixels(caption, text);

    // One click ticks a style and applies it; a click on the ticked one takes the tick away and
    // keeps the look. Nothing is stored for the style until one is ticked.
    const QString general = QStringLiteral("Software\\Pivora\\Preferences\\General");
    EXPECT_FALSE(stored(general, "MenuSet").isValid());
    ASSERT_TRUE(pick("mnuOfficeXP"));
    EXPECT_EQ(CurrentTBXTheme(), "NewOfficeXPTheme");
    EXPECT_TRUE(shell()->ItemChecked("mnuOfficeXP"));
    EXPECT_EQ(stored(general, "MenuSet"), QVariant(1u));
    ASSERT_TRUE(pick("mnuOfficeXP"));
    EXPECT_EQ(CurrentTBXTheme(), "NewOfficeXPTheme");
    EXPECT_FALSE(shell()->ItemChecked("mnuOfficeXP"));
    EXPECT_FALSE(shell()->ItemChecked("mnuWinXP"));
    EXPECT_FALSE(stored(general, "MenuSet").isValid());
    EXPECT_TRUE(everyBarIsThemed());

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

TEST_F(ThemesRoad, EveryStatusPanelsCaptionFitsWhereItIsPaintedInEveryLookAndAfterThePreferences)
{
    picture("a.png", quarters(400, 300));
    picture("b.png", quarters(640, 480));
    start({pictures});
    const auto posted = [&] { main->SetStatusText(TStatusPanel::CacheSize, QStringLiteral("Posting complete")); };
    const auto fits = [&](const char* look) {
        posted();
        const QStringList cut = cutPanels();
        EXPECT_TRUE(cut.isEmpty()) << look << ": " << cut.join(QStringLiteral("; ")).toStdString();
    };
    fits("plain");
    ASSERT_TRUE(pick("mnuWinXP"));
    fits("Windows XP");
    ASSERT_TRUE(pick("mnuOfficeXP"));
    fits("Office XP");
    saveShot(main->grab(QRect(QPoint(0, main->StatusBar()->y() - 40), QSize(main->width(), main->StatusBar()->height() + 40)))
                 .toImage(),
             "status-panels-office-xp");

    // OK in the preferences saves and loads every setting again; the panels still fit.
    const int page = inPreferences([&] { shell()->Action("mnuOptions")->trigger(); },
                                   [&] { click(frmOptions->findChild<QPushButton*>("Button1")); });
    EXPECT_GE(page, 0);
    fits("Office XP, after the preferences' OK");
    ASSERT_TRUE(pick("mnuWinXP"));
    fits("Windows XP, after the preferences' OK");

    // Too narrow for every panel: the shown file's path gives way first.
    main->showNormal();
    ASSERT_TRUE(waitUntil([&] { return !main->isMaximized(); }, 5000));
    posted();
    TTBXStatusBarVUX* bar = main->StatusBar();
    int others = 0;
    for (int i = 0; i < int(TStatusPanel::FilePath); ++i)
        others += bar->Panel(i)->FitWidth() + bar->layout()->spacing();
    const TTBXStatusPanel* path = bar->Panel(int(TStatusPanel::FilePath));
    main->resize(std::max(main->minimumSizeHint().width(), others + 60), 500);
    ASSERT_TRUE(waitUntil([&] { return main->width() < others + path->FitWidth(); }, 5000)) << main->width();
    QStringList cut = cutPanels();
    cut.removeIf([](const QString& c) { return c.startsWith(QStringLiteral("6 ")); });
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    EXPECT_LT(path->width(), path->FitWidth());
}
