// The toolbar theme engine: its registry, the life of the selected theme, the rebuild on a palette
// change, and the frame rules of the engine's "Default" look.
#include "platform/themes/TBXTheme.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

struct CountingTheme : TTBXTheme {
    using TTBXTheme::TTBXTheme;
};

QImage canvas(int w, int h, QColor fill = Qt::magenta)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// Back to plain Fusion and its palette when a case ends, whatever it selected.
struct ThemeCase : ::testing::Test {
    void TearDown() override
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

} // namespace

TEST(TBXTheme, RegistryRefusesEmptyMissingAndTwice)
{
    EXPECT_EQ(RegisterTBXTheme(QString(), [] { return new CountingTheme("x"); }), "Cannot register theme");
    EXPECT_EQ(RegisterTBXTheme(QStringLiteral("NoFactory"), {}), "Cannot register theme");
    EXPECT_FALSE(IsTBXThemeRegistered(QStringLiteral("NoFactory")));
    EXPECT_EQ(RegisterTBXTheme(QStringLiteral("Twice"), [] { return new CountingTheme("Twice"); }), QString());
    EXPECT_EQ(RegisterTBXTheme(QStringLiteral("Twice"), [] { return new CountingTheme("Twice"); }),
              "Theme Twice is already registered");
    EXPECT_FALSE(SelectTBXTheme(QStringLiteral("NeverRegistered")));
}

TEST_F(ThemeCase, SelectSwitchAndBackKeepOneLiveThemeAndPaletteChangesRebuildOnce)
{
    const int before = TTBXTheme::LiveCount();
    RegisterTBXTheme(QStringLiteral("CaseA"), [] { return new CountingTheme("CaseA"); });
    RegisterTBXTheme(QStringLiteral("CaseB"), [] { return new CountingTheme("CaseB"); });
    InitTBXThemes();
    EXPECT_EQ(CurrentTBXTheme(), "Default");
    ASSERT_NE(CurrentTBXThemeInstance(), nullptr);
    EXPECT_EQ(TTBXTheme::LiveCount(), before + 1);
    for (const char* name : {"CaseA", "CaseB", "CaseA"}) {
        ASSERT_TRUE(SelectTBXTheme(QString::fromLatin1(name)));
        EXPECT_EQ(CurrentTBXThemeInstance()->Name(), name);
        EXPECT_EQ(TTBXTheme::LiveCount(), before + 1) << name;
    }
    TTBXTheme* theme = CurrentTBXThemeInstance();
    const int rebuilds = theme->RebuildCount();
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    QApplication::setPalette(pal);
    EXPECT_EQ(theme->RebuildCount(), rebuilds + 1);
    EXPECT_EQ(theme->ToolbarColour(), QColor(10, 20, 30));
    theme->Notify(1);
    EXPECT_EQ(theme->RebuildCount(), rebuilds + 1);
}

TEST(TBXTheme, ShadowLineColourForEachFace)
{
    const QColor shadow(1, 2, 3);
    struct Case { QColor face, expected; } cases[] = {
        {QColor(236, 233, 216), QColor(216, 210, 189)},
        {QColor(224, 223, 227), QColor(205, 201, 199)},
        {QColor(239, 239, 239), shadow},   // Fusion's face
        {QColor(0, 0, 0), shadow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tbx::ShadowLineColour(c.face, shadow), c.expected) << c.face.name().toStdString();
}

TEST(TBXTheme, DragHandleSizesAndGrips)
{
    struct Case { int style; bool close, vs; int h; } sizes[] = {
        {0, false, false, 9}, {1, false, false, 0}, {2, false, false, 6}, {2, false, true, 8},
        {0, true, false, 14}, {1, true, false, 14}, {2, true, false, 14}, {2, true, true, 16},
    };
    for (const Case& c : sizes)
        EXPECT_EQ(tbx::DragHandleSize(c.style, c.close, c.vs), c.h) << c.style << c.close << c.vs;

    TTBXToolbarInfo info;
    info.AllowDrag = true;
    info.DragHandleStyle = 0;
    // Horizontal, classic: bars 3 wide at 2 and 5 from the start, 1 in from top and bottom.
    auto g = tbx::ClassicGripRects(QRect(1, 1, 100, 20), info);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], QRect(3, 2, 3, 18));
    EXPECT_EQ(g[1], QRect(6, 2, 3, 18));
    info.DragHandleStyle = 2;
    info.IsVertical = true;
    g = tbx::ClassicGripRects(QRect(1, 1, 20, 100), info);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0], QRect(2, 3, 18, 3));
    info.DragHandleStyle = 1;
    EXPECT_TRUE(tbx::ClassicGripRects(QRect(1, 1, 20, 100), info).empty());

    // Visual-style grips: 6 wide; shortened by 1 below 24, by 2 at exactly 48, else kept.
    info.IsVertical = false;
    info.DragHandleStyle = 0;
    for (auto [height, shown] : {std::pair{22, 21}, {24, 24}, {47, 47}, {48, 46}, {49, 49}}) {
        const QRect vs = tbx::VisualStyleGripRect(QRect(0, 0, 200, height), info);
        EXPECT_EQ(vs.width(), 6);
        EXPECT_EQ(vs.height(), shown) << height;
    }
    // A close button makes the handle 14 whatever the style; its face square sits at the border.
    info.CloseButtonState = 1;
    info.BorderX = 1;
    info.BorderY = 1;
    EXPECT_EQ(tbx::ToolbarCloseRect(info, false), QRect(1, 1, 11, 11));
    info.IsVertical = true;
    info.ClientWidth = 30;
    EXPECT_EQ(tbx::ToolbarCloseRect(info, false), QRect(31 - 13 + 2, 1, 11, 11));
    EXPECT_EQ(tbx::SmallCaptionHeight(12), 17);
    EXPECT_EQ(tbx::SmallCaptionHeight(15), 19);
}

TEST_F(ThemeCase, DefaultToolbarFrameAndPanelFrame)
{
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Button, QColor(236, 233, 216));
    pal.setColor(QPalette::Light, Qt::white);
    pal.setColor(QPalette::Dark, QColor(172, 168, 153));
    pal.setColor(QPalette::Base, Qt::white);
    QApplication::setPalette(pal);
    CountingTheme theme("Default");

    // A toolbar without a handle: fill and the raised inner edge only.
    QImage img = canvas(40, 20);
    {
        QPainter p(&img);
        p.setBrush(QColor(236, 233, 216));
        TTBXToolbarInfo info;
        info.BorderSingle = true;
        theme.PaintToolbarFrame(p, img.rect(), info);
    }
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(39, 19)), QColor(172, 168, 153));
    EXPECT_EQ(QColor(img.pixel(5, 10)), QColor(236, 233, 216));

    // A panel without caption: both frames only.
    img = canvas(40, 40);
    {
        QPainter p(&img);
        TTBXDockPanelInfo info;
        info.ShowCaption = false;
        theme.PaintDockPanelFrame(p, img.rect(), info);
    }
    EXPECT_EQ(QColor(img.pixel(0, 5)), QColor(236, 233, 216));
    EXPECT_EQ(QColor(img.pixel(1, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(20, 20)), QColor(Qt::magenta));

    // With a caption on top: the raised edge around the caption bar (rows 1 to SC).
    const int sc = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(true)).height());
    img = canvas(120, 60);
    {
        QPainter p(&img);
        TTBXDockPanelInfo info;
        info.Caption = QStringLiteral("Caption");
        theme.PaintDockPanelFrame(p, img.rect(), info);
    }
    EXPECT_EQ(QColor(img.pixel(60, 1)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(60, sc)), QColor(172, 168, 153));
    EXPECT_EQ(QColor(img.pixel(60, sc + 1)), QColor(Qt::white));   // the inner frame
}

// Layouts ask every button's icon whether it is null before anything draws it (a dock title's
// buttons, tool buttons); the theme answers without making the artwork, and the answer must be
// the one the artwork gives: bare, and with the icon themes the program names.
TEST(TBXTheme, StandardIconsSayWhetherTheyAreNullAsTheirArtworkDoes)
{
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    CountingTheme ours(QStringLiteral("Icons"));
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const auto& [name, fallbackName] : {std::pair<QString, QString>{QString(), QString()},
                                            {QStringLiteral("hicolor"), QStringLiteral("Adwaita")}}) {
        QIcon::setThemeName(name);
        QIcon::setFallbackThemeName(fallbackName);
        for (int i = int(QStyle::SP_TitleBarMenuButton); i <= int(QStyle::SP_RestoreDefaultsButton); ++i) {
            const auto sp = QStyle::StandardPixmap(i);
            EXPECT_EQ(ours.standardIcon(sp).isNull(), fusion->standardIcon(sp).isNull()) << i << " theme " << name.toStdString();
        }
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}
