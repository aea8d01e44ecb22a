// The Office XP theme: its colour algebra, states, lookups and metric tables, the painters'
// geometry and image transforms, and pixels painted for the Windows XP palette (face 236,233,216,
// white window, highlight 49,106,197, shadow 172,168,153) with values worked out by hand.
#include "mainwindow/TBXNewOfficeXPTheme.h"

#include "core/widgets/TBXStatusPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

using namespace xp;

namespace {

const QColor kFace(236, 233, 216), kShadow(172, 168, 153), kHighlight(49, 106, 197), kWhite(255, 255, 255);
// Worked out from the tables: popup = Blend(face, white, 143); H = Blend(highlight, white, 30) =
// (193,210,238), 48.5 from the face, moved toward black to 50; K = Blend(highlight, white, 50).
const QColor kPopup(252, 252, 249), kHotFill(192, 209, 237), kHotFrame = kHighlight, kChecked(226, 230, 232),
    kCheckedHot(152, 181, 226), kImgShadow(144, 157, 178), kPopupFrame(138, 134, 122), kSeparator(197, 194, 184),
    kDisabled(180, 177, 163);

// This is the Fusion palette with these colours in the active and inactive groups. Only the text
// colour is set for the disabled group.
QPalette xpPalette()
{
    QPalette pal = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Button, kFace);
        pal.setColor(g, QPalette::Window, kFace);
        pal.setColor(g, QPalette::Light, kWhite);
        pal.setColor(g, QPalette::Dark, kShadow);
        pal.setColor(g, QPalette::Base, kWhite);
        pal.setColor(g, QPalette::Shadow, Qt::black);
        pal.setColor(g, QPalette::ButtonText, Qt::black);
        pal.setColor(g, QPalette::Highlight, kHighlight);
        pal.setColor(g, QPalette::HighlightedText, kWhite);
        pal.setColor(g, QPalette::WindowText, Qt::black);
        pal.setColor(g, QPalette::Text, Qt::black);
    }
    pal.setColor(QPalette::Disabled, QPalette::Text, kShadow);
    return pal;
}

// The same colours as xpPalette, for the functions that take the system colours directly instead
// of reading the application palette.
TSystemColours xpSystem()
{
    return {kFace, kShadow, kWhite, Qt::black, Qt::black, kHighlight, kWhite, Qt::black, Qt::black, kShadow};
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    return img;
}

QColor at(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

TTBXItemInfo item(quint32 view, bool enabled, int hover, bool selected = false, bool pushed = false, bool parent = false)
{
    TTBXItemInfo i;
    i.ViewType = view;
    i.Enabled = enabled;
    i.HoverKind = hover;
    i.Selected = selected;
    i.Pushed = pushed;
    i.IsPopupParent = parent;
    i.PopupMargin = 22;
    return i;
}

// The XP palette and a theme built on it, for the pixel cases.
struct XPPixels : ::testing::Test {
    // The depth is set before the theme is built, so its scheme comes from the full-colour tables
    // and not the low-colour ones.
    void SetUp() override
    {
        QApplication::setPalette(xpPalette());
        TTBXNewOfficeXPTheme::SetScreenDepth(32);
        theme = std::make_unique<TTBXNewOfficeXPTheme>();
    }
    void TearDown() override
    {
        theme.reset();
        TTBXNewOfficeXPTheme::SetScreenDepth(0);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
    std::unique_ptr<TTBXNewOfficeXPTheme> theme;
};

} // namespace

TEST(OfficeXPColours, BlendSwitchesToPerMilleAt100)
{
    // The weight is the first colour's share: in percent below 100, in per mille from 100. Worked
    // through for white and black: 50 gives 127.5, rounded to 128; 99 gives 252.45, so 252; 100 is
    // 10%, 25.5, so 26; 143 is 14.3%, 36.47, so 36.
    struct Case { int w, v; } cases[] = {{143, 36}, {100, 26}, {99, 252}, {50, 128}};
    for (const Case& c : cases)
        EXPECT_EQ(Blend(kWhite, Qt::black, c.w), QColor(c.v, c.v, c.v)) << c.w;
}

TEST(OfficeXPColours, SetContrastKeepsFarColoursAndMovesNearOnesToTheThreshold)
{
    // Far enough: unchanged.
    EXPECT_EQ(SetContrast(Qt::black, kFace, 180), QColor(Qt::black));
    // The threshold is raised for dark backgrounds.
    EXPECT_FLOAT_EQ(RaisedThreshold(kWhite, 100), 100.0f);
    const QColor dark(40, 40, 40);
    // For a dark background the threshold is scaled by 2 − brightness/220, so darker backgrounds
    // need more distance.
    EXPECT_NEAR(RaisedThreshold(dark, 100), 100.0f * (2.0f - Brightness(dark) / 220.0f), 1e-3);

    struct Case { QColor c, b; int t; bool darker; } cases[] = {
        {QColor(193, 210, 238), kFace, 50, true},      // a light background: darken
        {QColor(200, 200, 200), QColor(210, 210, 210), 60, true},
        {QColor(60, 60, 60), dark, 100, false},        // a dark background: lighten, raised threshold
        {QColor(20, 30, 90), QColor(30, 30, 80), 80, false},
    };
    // Three checks per case. The result ends up at the raised threshold from the background. It is
    // darker exactly when expected. And it lies on the line from black or white through the
    // original colour: cross/|a| is the distance of r from that line, which must stay under 1.5 of
    // 8-bit rounding.
    for (const Case& k : cases) {
        const QColor r = SetContrast(k.c, k.b, k.t);
        const float want = RaisedThreshold(k.b, k.t);
        // At the threshold (within the rounding of 8-bit channels).
        EXPECT_NEAR(Distance(r, k.b), want, 2.0f) << k.c.name().toStdString();
        EXPECT_EQ(Brightness(r) < Brightness(k.c), k.darker) << k.c.name().toStdString();
        // On the line through black (darken) or white (lighten) and the colour.
        const QColor o = k.darker ? QColor(Qt::black) : kWhite;
        const double ax = k.c.red() - o.red(), ay = k.c.green() - o.green(), az = k.c.blue() - o.blue();
        const double bx = r.red() - o.red(), by = r.green() - o.green(), bz = r.blue() - o.blue();
        const double cross = std::hypot(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx);
        EXPECT_LT(cross / std::hypot(ax, ay, az), 1.5) << k.c.name().toStdString();
    }
}

TEST(OfficeXPColours, NearestColourAtEachDepth)
{
    // At depth 16, 13 moves to 16 in red and blue and to 12 in green (5-6-5 steps of 8 and 4). At
    // depth 15 all three become 16. White stays 255 at every depth.
    EXPECT_EQ(NearestColour(QColor(13, 13, 13), 24), QColor(13, 13, 13));
    EXPECT_EQ(NearestColour(QColor(13, 13, 13), 16), QColor(16, 12, 16));
    EXPECT_EQ(NearestColour(kWhite, 16), kWhite);
    EXPECT_EQ(NearestColour(QColor(13, 13, 13), 15), QColor(16, 16, 16));
}

TEST(OfficeXPColours, SchemeForTheXPPaletteAndTheLowColourTables)
{
    const TScheme x = BuildScheme(xpSystem(), 32);
    EXPECT_EQ(x.Popup, kPopup);
    EXPECT_EQ(x.Toolbar, kFace);
    EXPECT_EQ(x.Button[4].Fill, kHotFill);
    EXPECT_EQ(x.Button[4].Frame, kHotFrame);
    EXPECT_EQ(x.Button[2].Fill, kChecked);
    EXPECT_EQ(x.Button[6].Fill, kCheckedHot);
    EXPECT_EQ(x.Button[1].Text, kDisabled);
    EXPECT_EQ(x.Button[5].Fill, kHotFill);
    EXPECT_EQ(x.Menu[2].Fill, kHotFill);
    EXPECT_EQ(x.ImgShadow, kImgShadow);
    EXPECT_EQ(x.PopupFrame, kPopupFrame);
    EXPECT_EQ(x.Separator, kSeparator);
    EXPECT_FALSE(x.Button[0].Fill.isValid());

    // 256 colours: highlighted toolbar items are window-coloured with a highlight frame.
    const TScheme low = BuildScheme(xpSystem(), 8);
    // Depth 8 selects the low-colour tables.
    EXPECT_TRUE(low.LowColour);
    EXPECT_EQ(low.Popup, kWhite);
    EXPECT_EQ(low.PopupFrame, QColor(Qt::black));
    EXPECT_EQ(low.Button[4].Fill, kWhite);
    EXPECT_EQ(low.Button[4].Frame, kHighlight);
    EXPECT_EQ(low.Button[5].Text, kShadow);
    EXPECT_EQ(low.Button[7].Fill, kFace);
    EXPECT_EQ(low.Menu[3].Text, kShadow);
    EXPECT_EQ(low.ImgShadow, kFace);
}

TEST(OfficeXPColours, StateOrderAndLookups)
{
    struct Case { bool enabled; int hover; bool selected, pushed, parent; int state; } cases[] = {
        {false, 1, false, false, false, 5}, {false, 2, true, true, true, 1}, {false, 0, false, false, false, 1},
        {true, 2, true, true, true, 7},     {true, 2, true, true, false, 3}, {true, 2, true, false, false, 6},
        {true, 0, true, false, false, 2},   {true, 2, false, false, false, 4}, {true, 0, false, false, false, 0},
    };
    // Read off the cases: enabled idle 0, checked 2, hot 4, checked and hot 6, pushed 3, pushed
    // popup parent 7. A disabled item gets 1 even when selected and pushed, and 5 when its
    // HoverKind is 1.
    for (const Case& c : cases)
        EXPECT_EQ(ButtonState(item(TVT_TOOLBAR, c.enabled, c.hover, c.selected, c.pushed, c.parent)), c.state)
            << c.enabled << c.hover << c.selected << c.pushed << c.parent;

    const TScheme x = BuildScheme(xpSystem(), 32);
    const TSystemColours s = xpSystem();
    // A toolbar inside another control: an idle face in the toolbar colour, its frame in the shadow.
    const TTBXItemInfo idle = item(TVT_TOOLBAR | TVT_EMBEDDED, true, 0);
    // Embedded and idle: face fill, shadow frame. Embedded and checked: a black frame. A plain
    // idle toolbar item gets no fill.
    EXPECT_EQ(ButtonColour(x, s, idle, cpFill), kFace);
    EXPECT_EQ(ButtonColour(x, s, idle, cpFrame), kShadow);
    EXPECT_EQ(ItemColour(x, s, idle, cpFrame), kShadow);
    EXPECT_EQ(ButtonColour(x, s, item(TVT_TOOLBAR | TVT_EMBEDDED, true, 0, true), cpFrame), QColor(Qt::black));
    EXPECT_FALSE(ButtonColour(x, s, item(TVT_TOOLBAR, true, 0), cpFill).isValid());
    // Menu items use the menu states, unless drawn in toolbar style.
    TTBXItemInfo menu = item(TVT_POPUPMENU, false, 1);
    EXPECT_EQ(ItemColour(x, s, menu, cpFill), kPopup);
    menu.ItemOptions = IO_TOOLBARSTYLE;
    EXPECT_EQ(ItemColour(x, s, menu, cpFill), kHotFill);
    // A hot image is lifted by (−1, −1). Pushing it, or passing true as the second argument,
    // leaves it in place.
    EXPECT_EQ(ImageOffset(item(TVT_TOOLBAR, true, 2), false), QPoint(-1, -1));
    EXPECT_EQ(ImageOffset(item(TVT_TOOLBAR, true, 2, false, true), false), QPoint(0, 0));
    EXPECT_EQ(ImageOffset(item(TVT_TOOLBAR, true, 2), true), QPoint(0, 0));
    EXPECT_EQ(ViewColour(x, s, TVT_LISTBOX), kWhite);
    EXPECT_EQ(ViewColour(x, s, TVT_POPUPMENU), kPopup);
    EXPECT_EQ(ViewBorder(TVT_POPUPMENU), QSize(1, 2));
    EXPECT_EQ(ViewBorder(TVT_TOOLBOX), QSize(2, 2));
}

TEST(OfficeXPColours, MetricTables)
{
    const std::pair<int, int> ints[] = {{10, 12}, {20, 8}, {21, 3}, {30, 3}, {31, 1}, {32, 0}, {33, 8}, {34, 3},
                                        {35, 3},  {36, 2}, {37, 2}, {40, 6}, {60, 1}, {61, 2}, {62, 2}, {64, 0},
                                        {65, 14}, {50, -1}, {0, -1}, {63, -1}};
    // Indices 0, 50 and 63 have no entry and give −1.
    for (auto [index, value] : ints)
        EXPECT_EQ(IntegerMetric(index), value) << index;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(BooleanMetric(i), i == 1 || i == 3) << i;
    EXPECT_EQ(MarginsOf(1), QMargins(2, 2, 2, 2));
    EXPECT_EQ(MarginsOf(3), QMargins(1, 1, 3, 1));
    EXPECT_EQ(MarginsOf(2), QMargins());
}

TEST(OfficeXPPainting, GlyphsAndGeometry)
{
    const QImage glyphs = GlyphList();
    ASSERT_EQ(glyphs.size(), QSize(64, 16));
    // Reads one 16-pixel row of a 16×16 cell as a mask, with the leftmost pixel in the top bit
    // 0x8000.
    auto row = [&](int cell, int y) {
        int mask = 0;
        for (int x = 0; x < 16; ++x)
            if (glyphs.pixel(cell * 16 + x, y) == qRgb(255, 255, 255))
                mask |= 0x8000 >> x;
        return mask;
    };
    EXPECT_EQ(row(0, 5), 0x0C30);
    EXPECT_EQ(row(0, 8), 0x0180);
    EXPECT_EQ(row(1, 12), 0x1FF0);
    EXPECT_EQ(row(2, 11), 0x0FC0);
    EXPECT_EQ(row(3, 7), 0x1FD0);
    EXPECT_EQ(row(3, 3), 0);

    EXPECT_EQ(CheckMarkPolyline(QRect(0, 0, 20, 20)).first(), QPoint(6, 9));
    EXPECT_EQ(CheckMarkPolyline(QRect(0, 0, 20, 20)).at(2), QPoint(12, 7));
    EXPECT_EQ(DropDownArrow(QRect(0, 0, 10, 10), false), QPolygon({QPoint(3, 4), QPoint(7, 4), QPoint(5, 6)}));
    EXPECT_EQ(DropDownArrow(QRect(0, 0, 10, 10), true), QPolygon({QPoint(5, 6), QPoint(5, 2), QPoint(3, 4)}));
    // The first point is 8 pixels in from the rect's right edge, less one, at y 8.
    EXPECT_EQ(SubmenuArrow(QRect(0, 0, 100, 22), 13).first(), QPoint(100 - 8 - 1, 8));
    EXPECT_EQ(SeparatorLineStart(22), 31);

    // The popup frame opens toward its opener: above, below, left, right; nothing without one.
    const QRect popup(0, 0, 100, 50);   // A = (1,1)-(99,49) exclusive
    using L = std::vector<TLine>;
    EXPECT_EQ(PopupGapLines(popup, QRect(QPoint(-5, -20), QPoint(40, 0))), (L{{QPoint(1, 0), QPoint(40, 0)}}));
    EXPECT_EQ(PopupGapLines(popup, QRect(QPoint(20, 49), QPoint(120, 70))), (L{{QPoint(21, 49), QPoint(99, 49)}}));
    EXPECT_EQ(PopupGapLines(popup, QRect(QPoint(-30, 10), QPoint(0, 20))), (L{{QPoint(0, 11), QPoint(0, 20)}}));
    EXPECT_EQ(PopupGapLines(popup, QRect(QPoint(99, 10), QPoint(130, 60))), (L{{QPoint(99, 11), QPoint(99, 49)}}));
    EXPECT_TRUE(PopupGapLines(popup, QRect()).empty());
    EXPECT_TRUE(PopupGapLines(popup, QRect(QPoint(20, -30), QPoint(40, -10))).empty());
    EXPECT_EQ(PanelCloseButtonRect(QRect(1, 1, 100, 17), true, 17), QRect(85, 1, 15, 16));
}

TEST(OfficeXPPainting, ImageTransformsAtTheirThresholds)
{
    QImage img(5, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(10, 254, 248, 255));   // luminance 46052: part of the silhouette
    img.setPixel(1, 0, qRgba(10, 254, 249, 255));   // 46081: not
    img.setPixel(2, 0, qRgba(0, 0, 0, 0));          // transparent
    img.setPixel(3, 0, qRgba(255, 255, 255, 255));  // 65025: black in high contrast
    img.setPixel(4, 0, qRgba(128, 128, 128, 255));  // 32640: kept in high contrast
    // Silhouette makes the darker pixel 0 opaque ink and the lighter pixel 1 transparent.
    // ShadowImage, in contrast, inks pixel 1. Both leave the transparent pixel transparent.
    const QColor ink(1, 2, 3);
    const QImage s = Silhouette(img, ink);
    EXPECT_EQ(s.pixel(0, 0), qRgba(1, 2, 3, 255));
    EXPECT_EQ(qAlpha(s.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(s.pixel(2, 0)), 0);
    const QImage sh = ShadowImage(img, ink);
    EXPECT_EQ(sh.pixel(1, 0), qRgba(1, 2, 3, 255));
    EXPECT_EQ(qAlpha(sh.pixel(2, 0)), 0);
    const QImage f = Faded(img, kWhite);
    // The 178/77 weights sum to 255 of 256. For 128 faded toward white: (22784 + 19635) / 256 =
    // 165 in each channel.
    EXPECT_EQ(f.pixel(4, 0), qRgba((128 * 178 + 255 * 77) / 256, (128 * 178 + 255 * 77) / 256, (128 * 178 + 255 * 77) / 256, 255));
    const QImage h = HighContrast(img);
    EXPECT_EQ(h.pixel(3, 0), qRgba(32, 32, 32, 255));
    EXPECT_EQ(h.pixel(4, 0), qRgba(160, 160, 160, 255));
    QImage black(1, 1, QImage::Format_ARGB32);
    black.setPixel(0, 0, qRgba(0, 0, 0, 255));   // below 25600: white, then clamped
    EXPECT_EQ(HighContrast(black).pixel(0, 0), qRgba(255, 255, 255, 255));
    // The background test weighs blue 30, the silhouette 29.
    EXPECT_FALSE(IsDark(QColor(0, 59, 252)));
    EXPECT_TRUE(IsDark(QColor(0, 59, 251)));
    EXPECT_LT(Luminance29(qRgb(0, 59, 252)) / 256, 64);
}

TEST_F(XPPixels, MenuItemsSeparatorsAndTheirColumn)
{
    QImage img = canvas(120, 23);
    {
        QPainter p(&img);
        p.fillRect(img.rect(), kPopup);
        theme->PaintMenuItem(p, img.rect(), item(TVT_POPUPMENU, true, 0));
    }
    // The column is painted in the face colour up to x 23; the item area starts at x 24.
    EXPECT_EQ(at(img, 5, 10), kFace);          // the image column
    EXPECT_EQ(at(img, 23, 10), kFace);         // column + 2
    EXPECT_EQ(at(img, 24, 10), kPopup);        // the item area
    img = canvas(120, 23);
    {
        QPainter p(&img);
        theme->PaintMenuItem(p, img.rect(), item(TVT_POPUPMENU, true, 2));
    }
    // A hot item has its frame at x 1 and x 118 and on row 0, with the hot fill inside it, even
    // over the column. Only x 0 keeps the column colour.
    EXPECT_EQ(at(img, 0, 10), kFace);          // left of the frame: the column
    EXPECT_EQ(at(img, 1, 10), kHotFrame);
    EXPECT_EQ(at(img, 60, 0), kHotFrame);
    EXPECT_EQ(at(img, 118, 10), kHotFrame);
    EXPECT_EQ(at(img, 60, 10), kHotFill);
    EXPECT_EQ(at(img, 5, 10), kHotFill);

    // A separator: the column, then the line from column + 9 at the middle row; a blank one: the column.
    for (bool enabled : {true, false}) {
        img = canvas(120, 3);
        {
            QPainter p(&img);
            p.fillRect(img.rect(), kPopup);
            theme->PaintSeparator(p, img.rect(), item(TVT_POPUPMENU, enabled, 0), true);
        }
        EXPECT_EQ(at(img, 23, 1), kFace);
        EXPECT_EQ(at(img, 30, 1), kPopup);
        EXPECT_EQ(at(img, 31, 1), enabled ? kSeparator : kPopup);
        EXPECT_EQ(at(img, 119, 1), enabled ? kSeparator : kPopup);
        EXPECT_EQ(at(img, 60, 0), kPopup);
    }
}

TEST_F(XPPixels, ToolbarButtonsAndImages)
{
    // A checked and a hot button: frame and fill of states 2 and 4.
    struct Case { TTBXItemInfo i; QColor frame, fill; } cases[] = {
        {item(TVT_TOOLBAR, true, 0, true), kHighlight, kChecked},
        {item(TVT_TOOLBAR, true, 2), kHotFrame, kHotFill},
        {item(TVT_TOOLBAR, true, 2, true), kHighlight, kCheckedHot},
    };
    // Frame pixels are sampled at the left edge and the bottom-right corner, and the fill at the
    // centre.
    for (const Case& c : cases) {
        QImage img = canvas(24, 24);
        {
            QPainter p(&img);
            theme->PaintButton(p, img.rect(), c.i);
        }
        EXPECT_EQ(at(img, 0, 5), c.frame);
        EXPECT_EQ(at(img, 23, 23), c.frame);
        EXPECT_EQ(at(img, 12, 12), c.fill);
    }

    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(qRgba(0, 0, 0, 0));
    icon.setPixel(1, 1, qRgba(0, 0, 255, 255));
    const QPixmap pm = QPixmap::fromImage(icon);
    auto paint = [&](const TTBXItemInfo& i) {
        QImage img = canvas(8, 8);
        QPainter p(&img);
        theme->PaintImage(p, QRect(2, 2, 4, 4), i, pm);
        return img;
    };
    // Disabled: the silhouette in the disabled text colour.
    EXPECT_EQ(at(paint(item(TVT_TOOLBAR, false, 0)), 3, 3), kDisabled);
    // Idle: faded toward the window.
    EXPECT_EQ(at(paint(item(TVT_TOOLBAR, true, 0)), 3, 3), QColor(77 * 255 / 256, 77 * 255 / 256, (255 * 178 + 255 * 77) / 256));
    // Hot: lifted up and left, its shadow down and right.
    const QImage hot = paint(item(TVT_TOOLBAR, true, 2));
    // The icon pixel at (3, 3) is drawn at (2, 2), and its shadow at (4, 4). The original spot is
    // left magenta.
    EXPECT_EQ(at(hot, 2, 2), QColor(0, 0, 255));
    EXPECT_EQ(at(hot, 4, 4), kImgShadow);
    EXPECT_EQ(at(hot, 3, 3), QColor(Qt::magenta));
    // Pushed: in place, no shadow.
    const QImage pushed = paint(item(TVT_TOOLBAR, true, 2, false, true));
    EXPECT_EQ(at(pushed, 3, 3), QColor(0, 0, 255));
    EXPECT_EQ(at(pushed, 4, 4), QColor(Qt::magenta));
}

TEST_F(XPPixels, PopupFrameOpensTowardItsMenuBarItem)
{
    QImage img = canvas(100, 50);
    {
        QPainter p(&img);
        theme->PaintPopupFrame(p, img.rect(), QRect(QPoint(10, -20), QPoint(39, 0)));
    }
    // Row 0 is frame colour up to and including x 10, the opener's own frame column. From 11 to 38
    // it shows the face colour, and at 39 frame colour again.
    EXPECT_EQ(at(img, 5, 0), kPopupFrame);
    EXPECT_EQ(at(img, 10, 0), kPopupFrame);   // the item's own frame column
    EXPECT_EQ(at(img, 11, 0), kFace);
    EXPECT_EQ(at(img, 38, 0), kFace);
    EXPECT_EQ(at(img, 39, 0), kPopupFrame);
    EXPECT_EQ(at(img, 0, 20), kPopupFrame);
    EXPECT_EQ(at(img, 50, 20), kPopup);
}

TEST_F(XPPixels, CaptionLinesAndStatusPanelInsets)
{
    // The caption height follows the small caption font's height, so the rows checked below move
    // with that font.
    const int sc = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(false)).height());
    TTBXDockPanelInfo info;
    info.Caption = QStringLiteral("Thumbnails");
    QImage img = canvas(200, 80);
    {
        QPainter p(&img);
        TTBXNewDefaultTheme("NewDefaultTheme").PaintDockPanelFrame(p, img.rect(), info);
    }
    const QColor S(216, 210, 189);
    EXPECT_EQ(at(img, 0, 0), kFace);               // the outer frame
    EXPECT_EQ(at(img, 150, 1), kWhite);           // the highlight line
    EXPECT_EQ(at(img, 150, sc), S);                // the shadow line at the caption's bottom
    EXPECT_EQ(at(img, 198, 5), S);                 // and at its right
    EXPECT_EQ(at(img, 150, sc + 1), kWhite);       // the inner frame
    EXPECT_EQ(at(img, 150, sc - 2), kFace);        // the caption bar
    EXPECT_FALSE(tbx::SmallCaptionFont(false).bold());

    // The status panels sit 1, 1, 3, 1 inside their cells under this theme, not under "Default".
    EXPECT_EQ(theme->Margins(3), QMargins(1, 1, 3, 1));
    // The base theme adds no margins for panel kind 3.
    EXPECT_EQ(TTBXTheme("Default").Margins(3), QMargins());
}

TEST_F(XPPixels, QtMenusAndToolbarsPaintThroughTheThemeAndDialogsStayFusion)
{
    QDialog dialog;
    QCheckBox box(QStringLiteral("Ask again"), &dialog);
    box.setChecked(true);
    box.resize(box.sizeHint());
    // The check box is grabbed under Fusion first. Under the theme it must produce the identical
    // image.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage fusion = box.grab().toImage();
    // QApplication::setStyle takes ownership of the style, so the unique_ptr lets go of it.
    // TearDown's setStyle then replaces it.
    TTBXNewOfficeXPTheme* style = theme.release();
    QApplication::setStyle(style);
    EXPECT_EQ(box.grab().toImage(), fusion);
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    QAction* checked = menu.addAction(QStringLiteral("Office XP Style"));
    checked->setCheckable(true);
    checked->setChecked(true);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close"));
    menu.ensurePolished();
    menu.adjustSize();
    QImage img(menu.size(), QImage::Format_RGB32);
    menu.render(&img);
    const QRect open = menu.actionGeometry(menu.actions().first());
    EXPECT_EQ(at(img, 0, 0), kPopupFrame);
    // Inside the first action, the image column shows the face colour 4 px from the left and the
    // popup colour 4 px from the right.
    EXPECT_EQ(at(img, open.left() + 4, open.center().y()), kFace);
    EXPECT_EQ(at(img, open.right() - 4, open.center().y()), kPopup);
    // The checked item's box behind its image.
    const QRect chk = menu.actionGeometry(checked);
    EXPECT_EQ(at(img, open.left() + 4, chk.top() + 3), kChecked);

    QToolBar bar;
    QAction* on = bar.addAction(QStringLiteral("On"));
    on->setCheckable(true);
    on->setChecked(true);
    bar.adjustSize();
    QWidget* button = bar.widgetForAction(on);
    const QImage b = button->grab().toImage();
    // The checked toolbar button has its highlight frame at x 0 and the checked fill at x 3.
    EXPECT_EQ(QColor(b.pixel(0, b.height() / 2)), kHighlight);
    EXPECT_EQ(QColor(b.pixel(3, b.height() / 2)), kChecked);
    EXPECT_EQ(style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button), 12);
}

TEST_F(XPPixels, SplitItemsToolboxPopupsAndMDIButtons)
{
    // A split menu item's divider: the split-line colour when idle, the frame colour when hot.
    for (auto [hover, colour] : {std::pair{0, kSeparator}, {2, kHotFrame}}) {
        QImage img = canvas(120, 23);
        {
            QPainter p(&img);
            TTBXItemInfo i = item(TVT_POPUPMENU, true, hover);
            i.ItemOptions = IO_COMBO;
            theme->PaintMenuItem(p, img.rect(), i);
        }
        // The divider sits one pixel left of the check-width strip at the right edge.
        EXPECT_EQ(at(img, 120 - kMenuCheckWidth - 1, 10), colour) << hover;
    }
    // A toolbox popup has no image column.
    QImage img = canvas(120, 23);
    {
        QPainter p(&img);
        p.fillRect(img.rect(), kPopup);
        theme->PaintMenuItem(p, img.rect(), item(TVT_TOOLBOX, true, 0));
    }
    // A toolbox popup paints no face-coloured column at x 5.
    EXPECT_EQ(at(img, 5, 10), kPopup);
    // MDI buttons: the close glyph in the text colour; maximise is a plain button.
    for (auto [kind, glyph] : {std::pair{0, true}, {2, false}}) {
        img = canvas(16, 16);
        {
            QPainter p(&img);
            theme->PaintMDIButton(p, img.rect(), item(TVT_TOOLBAR, true, 2), kind);
        }
        // Cell 0 row 8 is 0180: pixels 7 and 8.
        EXPECT_EQ(at(img, 7, 8) == kHotFill, !glyph) << kind;
        // x 12 is outside the glyph, so it shows the hot fill for both kinds.
        EXPECT_EQ(at(img, 12, 8), kHotFill);
    }
}

TEST_F(XPPixels, EditFramesOnToolbars)
{
    // Idle: a window-coloured box and button on the toolbar; hot: the hot frame around both, the
    // button in the hot fill.
    for (bool hot : {false, true}) {
        QImage img = canvas(80, 20);
        {
            QPainter p(&img);
            p.fillRect(img.rect(), kFace);
            theme->PaintEditFrame(p, img.rect(), item(TVT_TOOLBAR, true, hot ? 2 : 0), 12, hot ? 2 : 0);
        }
        // Idle, the edge at x 0 stays the toolbar face. Hot, it takes the hot frame. The box at x
        // 20 is white either way, and the button at x 75 switches from the face colour to the hot
        // fill.
        EXPECT_EQ(at(img, 0, 10), hot ? kHotFrame : kFace) << hot;
        EXPECT_EQ(at(img, 20, 10), kWhite) << hot;
        EXPECT_EQ(at(img, 75, 3), hot ? kHotFill : kFace) << hot;
    }
}
