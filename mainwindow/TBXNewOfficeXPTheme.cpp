/*
 * Builds a colour scheme from the system palette and paints toolbars, menus, popups, dock panels
 * and check boxes with it. This happens both through the theme's own paint methods and through
 * overrides of Qt's style entry points for menus, menu bars, tool buttons and toolbar combo boxes.
 * RebuildColours reads the palette into FSys, derives FScheme with BuildScheme at the screen depth
 * and empties the image cache. Every paint method maps an item's state to a scheme entry through
 * ButtonState or MenuItemState. An event filter on each menu records the item that opened it, so
 * the popup frame can leave a gap there.
 */
#include "mainwindow/TBXNewOfficeXPTheme.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using tbx::WRect;

namespace {

// Set by SetScreenDepth and shared by every instance; 0 or less makes ScreenDepth ask the primary
// screen instead.
int gDepth = 0;   // 0: the primary screen's

struct Vec {
    float x, y, z;
};
// Per-channel weights that scale red, green and blue into the space where Distance and Brightness
// are measured; back divides by the same weight to return to 0..255.
constexpr float kRx = 195.0f, kGx = 390.0f, kBx = 65.0f;

Vec coords(QColor c)
{
    return {c.red() * kRx / 255.0f, c.green() * kGx / 255.0f, c.blue() * kBx / 255.0f};
}

float len(Vec v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

int back(float v, float range)
{
    // The coordinate is clamped to its axis before scaling back, so a point that SetContrast finds
    // outside the colour box still yields a valid channel.
    v = std::clamp(v, 0.0f, range);
    return std::clamp(int(std::lround(v * 255.0f / range)), 0, 255);
}

void fillPolygon(QPainter& P, const QPolygon& poly, QColor c)
{
    // An invalid colour paints nothing, so callers can pass unset scheme entries.
    if (!c.isValid())
        return;
    P.save();
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setPen(QPen(c, 0));
    P.setBrush(c);
    P.drawPolygon(poly);
    P.restore();
}

} // namespace

namespace xp {

QColor Blend(QColor C1, QColor C2, int W)
{
    // W counts hundredths of C1 when below 100 and thousandths from 100 on, C2 taking the rest,
    // rounded to nearest. Example: Blend(white, black, 30) gives (255 × 30 + 50) / 100 = 77 per
    // channel; weight 143 means 14.3 % of C1.
    const int D = W < 100 ? 100 : 1000;
    auto mix = [&](int a, int b) { return (b * (D - W) + a * W + D / 2) / D; };
    return QColor(mix(C1.red(), C2.red()), mix(C1.green(), C2.green()), mix(C1.blue(), C2.blue()));
}

float Distance(QColor A, QColor B)
{
    const Vec a = coords(A), b = coords(B);
    return len({a.x - b.x, a.y - b.y, a.z - b.z});
}

float Brightness(QColor C)
{
    return len(coords(C));
}

float RaisedThreshold(QColor B, int T)
{
    const float br = Brightness(B);
    // At a background brightness of 220 or more the threshold is T itself; darker backgrounds
    // raise it toward 2T, so T = 100 on black (brightness 0) becomes 200.
    return br >= 220.0f ? float(T) : float(T) * (2.0f - br / 220.0f);
}

QColor SetContrast(QColor C, QColor B, int T)
{
    const float t = RaisedThreshold(B, T);
    // A colour already farther from B than the threshold is returned unchanged.
    if (Distance(C, B) > t)
        return C;
    const float bc = Brightness(C), bb = Brightness(B);
    // Chooses the direction: toward black when C is brighter than B and B's brightness is at least
    // 442 minus t, or when C is not brighter and B's brightness is at least t; otherwise toward
    // white.
    const bool darken = (bc > bb && bb >= 442.0f - t) || (bc <= bb && bb >= t);
    // The line from the origin O (black or white) through C: O + s (C - O); the point at distance t
    // from B nearest O is the smaller root of |O + s d - B| = t.
    const Vec o = darken ? Vec{0, 0, 0} : Vec{kRx, kGx, kBx};
    const Vec c = coords(C), b = coords(B);
    const Vec d{c.x - o.x, c.y - o.y, c.z - o.z};
    const Vec ob{o.x - b.x, o.y - b.y, o.z - b.z};
    const float A = d.x * d.x + d.y * d.y + d.z * d.z;
    // When C equals the chosen origin there is no line to move along, so C is returned as it is.
    if (A <= 0.0f)
        return C;
    const float Bq = 2.0f * (d.x * ob.x + d.y * ob.y + d.z * ob.z);
    const float Cq = ob.x * ob.x + ob.y * ob.y + ob.z * ob.z - t * t;
    const float disc = Bq * Bq - 4.0f * A * Cq;
    // With no real root the line never comes within t of B, and the vertex of the quadratic, the
    // point on the line nearest B, is used instead.
    const float s = disc >= 0.0f ? (-Bq - std::sqrt(disc)) / (2.0f * A) : -Bq / (2.0f * A);
    const Vec p{o.x + s * d.x, o.y + s * d.y, o.z + s * d.z};
    return QColor(back(p.x, kRx), back(p.y, kGx), back(p.z, kBx));
}

QColor NearestColour(QColor C, int Depth)
{
    // Invalid colours and depths of 24 or more pass through. Below that, each channel is rounded
    // to 5 bits (green to 6 bits from depth 16) and scaled back. Example: red 100 at 5 bits is
    // level 12, which maps back to 99.
    if (!C.isValid() || Depth >= 24)
        return C;
    const int gbits = Depth >= 16 ? 6 : 5;
    auto q = [](int v, int bits) {
        const int max = (1 << bits) - 1;
        const int n = (v * max + 127) / 255;
        return (n * 255 + max / 2) / max;
    };
    return QColor(q(C.red(), 5), q(C.green(), gbits), q(C.blue(), 5));
}

TSystemColours TSystemColours::FromPalette()
{
    TSystemColours s;
    s.ButtonFace = TTBXTheme::SysButtonFace();
    s.ButtonShadow = TTBXTheme::SysButtonShadow();
    s.Window = TTBXTheme::SysWindow();
    s.WindowFrame = TTBXTheme::SysWindowFrame();
    s.ButtonText = TTBXTheme::SysButtonText();
    s.Highlight = TTBXTheme::SysHighlight();
    s.HighlightText = TTBXTheme::SysHighlightText();
    s.MenuText = TTBXTheme::SysMenuText();
    s.WindowText = TTBXTheme::SysWindowText();
    s.GrayText = TTBXTheme::SysGrayText();
    return s;
}

TScheme BuildScheme(const TSystemColours& S, int Depth)
{
    TScheme x;
    const QColor none;
    x.MenuBar = x.Toolbar = S.ButtonFace;
    // At a depth IsLowColour accepts, the scheme uses only unblended system colours and skips both
    // SetContrast and NearestColour.
    if (IsLowColour(Depth)) {
        x.LowColour = true;
        x.Popup = x.DockPanel = S.Window;
        x.PopupFrame = S.ButtonText;
        x.Separator = x.MenuSplit = S.ButtonShadow;
        x.ImgShadow = S.ButtonFace;
        // Button is indexed by ButtonState (0..7) and Menu by MenuItemState (0..3); each entry is
        // fill, text, frame, and an invalid fill or frame is left to the fallbacks in ButtonColour
        // and ItemColour.
        x.Button = {{{none, S.ButtonText, none},
                     {none, S.ButtonShadow, none},
                     {S.Window, S.WindowText, S.Highlight},
                     {S.Highlight, S.HighlightText, S.Highlight},
                     {S.Window, S.WindowText, S.Highlight},
                     {S.Window, S.ButtonShadow, S.Highlight},
                     {S.Highlight, S.HighlightText, S.Highlight},
                     {S.ButtonFace, S.ButtonText, S.ButtonText}}};
        x.Menu = {{{none, S.WindowText, none},
                   {none, S.GrayText, none},
                   {S.Window, S.WindowText, S.Highlight},
                   {S.Window, S.GrayText, S.Highlight}}};
        return x;
    }
    x.Popup = x.DockPanel = Blend(S.ButtonFace, S.Window, 143);
    x.PopupFrame = SetContrast(Blend(S.ButtonText, S.ButtonShadow, 20), x.Popup, 100);
    // Most colours are blended from system colours and then pushed away from the background they
    // sit on by SetContrast, whose last argument is the minimum distance.
    const QColor H = SetContrast(Blend(S.Highlight, S.Window, 30), x.Toolbar, 50);
    const QColor D = Blend(S.ButtonShadow, S.Window, 90);
    const QColor text0 = SetContrast(S.ButtonText, x.Toolbar, 180);
    const QColor K = SetContrast(Blend(S.Highlight, S.Window, 50), x.Toolbar, 30);
    x.Button[0] = {none, text0, none};
    x.Button[1] = {none, SetContrast(D, x.Toolbar, 80), none};
    x.Button[2] = {SetContrast(Blend(S.Highlight, Blend(S.ButtonFace, S.Window, 50), 10), x.Toolbar, 5), text0, S.Highlight};
    x.Button[3] = {Blend(S.Highlight, S.Window, 50), S.HighlightText, S.Highlight};
    x.Button[4] = {H, SetContrast(S.MenuText, H, 180), SetContrast(S.Highlight, x.Toolbar, 100)};
    x.Button[5] = {H, D, S.Highlight};
    x.Button[6] = {K, SetContrast(S.HighlightText, K, 180), SetContrast(S.Highlight, K, 100)};
    x.Button[7] = {x.Toolbar, text0, x.PopupFrame};
    const QColor G = Blend(S.GrayText, S.Window, 70);
    x.Menu[0] = {none, SetContrast(S.WindowText, x.Popup, 180), none};
    x.Menu[1] = {none, SetContrast(G, x.Popup, 80), none};
    // A hot menu item uses the same colours as a hot toolbar button.
    x.Menu[2] = x.Button[4];
    x.Menu[3] = {x.Popup, G, S.Highlight};
    x.Separator = x.MenuSplit = SetContrast(Blend(S.ButtonShadow, S.Window, 70), x.Toolbar, 50);
    x.ImgShadow = Blend(Qt::black, H, 25);
    // Every scheme colour is finally rounded to the screen depth by NearestColour; at 24 bits and
    // above this changes nothing.
    auto near = [Depth](QColor& c) { c = NearestColour(c, Depth); };
    for (QColor* c : {&x.MenuBar, &x.Toolbar, &x.Popup, &x.DockPanel, &x.PopupFrame, &x.Separator, &x.MenuSplit, &x.ImgShadow})
        near(*c);
    for (TStateColours& s : x.Button)
        near(s.Fill), near(s.Text), near(s.Frame);
    for (TStateColours& s : x.Menu)
        near(s.Fill), near(s.Text), near(s.Frame);
    return x;
}

int ButtonState(const TTBXItemInfo& I)
{
    // Button index: 1 disabled, 5 disabled under the pointer (HoverKind 1), 7 opener of an open
    // popup, 3 pushed, 2 checked, 6 checked and hot, 4 hot, 0 normal. The tests run in that order,
    // so a disabled item is never reported as pushed or checked.
    const bool hl = I.HoverKind != 0;
    if (!I.Enabled)
        return I.HoverKind == 1 ? 5 : 1;
    if (I.IsPopupParent)
        return 7;
    if (I.Pushed)
        return 3;
    if (I.Selected)
        return hl ? 6 : 2;
    return hl ? 4 : 0;
}

int MenuItemState(const TTBXItemInfo& I)
{
    // Menu index: 1 disabled, 3 disabled under the pointer, 2 hot, 0 normal.
    if (!I.Enabled)
        return I.HoverKind == 1 ? 3 : 1;
    return I.HoverKind != 0 ? 2 : 0;
}

static QColor part(const TStateColours& s, TColourPart p)
{
    return p == cpFill ? s.Fill : p == cpText ? s.Text : s.Frame;
}

QColor ButtonColour(const TScheme& X, const TSystemColours& S, const TTBXItemInfo& I, TColourPart P)
{
    QColor c = part(X.Button[ButtonState(I)], P);
    // For toolbar or embedded items an unset fill falls back to the toolbar colour, and the frame
    // is the window frame colour for a checked item, else the state's frame or the button shadow.
    if (HasViewBits(I.ViewType, TVT_TOOLBAR | TVT_EMBEDDED)) {
        if (P == cpFill && !c.isValid())
            c = X.Toolbar;
        if (P == cpFrame)
            c = I.Selected ? S.WindowFrame : (c.isValid() ? c : S.ButtonShadow);
    }
    return c;
}

QColor ItemColour(const TScheme& X, const TSystemColours& S, const TTBXItemInfo& I, TColourPart P)
{
    QColor c;
    // Popup menu items use the Menu table unless they carry toolbar style; everything else uses
    // Button. Unlike ButtonColour, a checked toolbar item keeps its state's frame.
    if (HasViewBits(I.ViewType, TVT_POPUPMENU) && !(I.ItemOptions & IO_TOOLBARSTYLE))
        c = part(X.Menu[MenuItemState(I)], P);
    else
        c = part(X.Button[ButtonState(I)], P);
    if (HasViewBits(I.ViewType, TVT_TOOLBAR | TVT_EMBEDDED)) {
        if (P == cpFill && !c.isValid())
            c = X.Toolbar;
        if (P == cpFrame && !c.isValid())
            c = S.ButtonShadow;
    }
    return c;
}

// A fixed table of sizes looked up by index; an index not listed gives -1.
int IntegerMetric(int Index)
{
    switch (Index) {
    case 10: return 12;
    case 20: return 8;
    case 21: return 3;
    case 30: return 3;
    case 31: return 1;
    case 32: return 0;
    case 33: return 8;
    case 34: return 3;
    case 35: return 3;
    case 36: return 2;
    case 37: return 2;
    case 40: return 6;
    case 60: return 1;
    case 61: return 2;
    case 62: return 2;
    case 64: return 0;
    case 65: return 14;
    default: return -1;
    }
}

bool BooleanMetric(int Index)
{
    // Index 5 follows whether visual styles are in use; 1 and 3 are true, all others false.
    if (Index == 5)
        return TTBXTheme::VisualStylesInUse();
    return Index == 1 || Index == 3;
}

QMargins MarginsOf(int Kind)
{
    if (Kind == 1)
        return {2, 2, 2, 2};
    if (Kind == 3)
        return {1, 1, 3, 1};   // left, top, right, bottom
    return {};
}

QPoint ImageOffset(const TTBXItemInfo& I, bool PackImageList)
{
    // A hot, enabled, unchecked image that is not pushed, or is pushed only as a popup's opener,
    // is drawn one pixel up and left unless images are packed; PaintImage uses the same case for
    // its shadow.
    if (!PackImageList && I.Enabled && I.HoverKind != 0 && !I.Selected && (!I.Pushed || I.IsPopupParent))
        return {-1, -1};
    return {0, 0};
}

QSize ViewBorder(quint32 VT)
{
    // The dialog frame is 3 pixels and the sizing frame 4 here.
    if (VT & (TVT_TOOLBAR | TVT_DOCKPANEL)) {
        if (VT & TVT_FLOATING)
            return (VT & TVT_RESIZABLE) ? QSize(3, 3) : QSize(2, 2);
        return {2, 2};
    }
    if (VT & TVT_POPUP)
        return HasViewBits(VT, TVT_POPUPMENU) ? QSize(1, 2) : QSize(2, 2);
    return {0, 0};
}

QColor ViewColour(const TScheme& X, const TSystemColours& S, quint32 VT)
{
    // Background of a view: menu bar or toolbar colour, the window colour for a list box in a
    // popup, the popup or dock panel colour, else the button face.
    if (VT & TVT_TOOLBAR)
        return HasViewBits(VT, TVT_MENUBAR) ? X.MenuBar : X.Toolbar;
    if (VT & TVT_POPUP)
        return HasViewBits(VT, TVT_LISTBOX) ? S.Window : X.Popup;
    if (VT & TVT_DOCKPANEL)
        return X.DockPanel;
    return S.ButtonFace;
}

// Four 16 × 16 monochrome cells; each row is a 16-bit mask whose most significant bit is the
// leftmost pixel, as GlyphList reads it.
const std::array<unsigned short, 16> kGlyphCells[4] = {
    {0, 0, 0, 0, 0, 0x0C30, 0x0660, 0x03C0, 0x0180, 0x03C0, 0x0660, 0x0C30, 0, 0, 0, 0},
    {0, 0, 0, 0, 0x1FF0, 0x1FF0, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1FF0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0FC0, 0x0FC0, 0, 0, 0},
    {0, 0, 0, 0, 0x07F0, 0x07F0, 0x0410, 0x1FD0, 0x1FD0, 0x1070, 0x1040, 0x1040, 0x1FC0, 0, 0, 0},
};

QImage GlyphList()
{
    // The cells sit side by side in a 64 × 16 image, set pixels white on black.
    QImage img(64, 16, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int cell = 0; cell < 4; ++cell)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (kGlyphCells[cell][y] & (0x8000 >> x))
                    img.setPixel(cell * 16 + x, y, qRgb(255, 255, 255));
    return img;
}

int Luminance29(QRgb p)
{
    // A weighted channel sum whose weights add up to 255, so white gives 65025; the filter
    // thresholds below compare against this scale.
    return qRed(p) * 76 + qGreen(p) * 150 + qBlue(p) * 29;
}

bool IsDark(QColor B)
{
    // Same weighting with blue at 30, divided by 256; a background under 64 on that scale counts
    // as dark and gets high-contrast images.
    return (B.red() * 76 + B.green() * 150 + B.blue() * 30) / 256 < 64;
}

template <typename F>
static QImage mapPixels(const QImage& in, F f)
{
    // Every filter works on a 32-bit ARGB copy, so the source image stays as it is.
    QImage img = in.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = f(line[x]);
    }
    return img;
}

QImage Silhouette(const QImage& Image, QColor C)
{
    return mapPixels(Image, [&](QRgb p) {
        // Transparent pixels and pixels at or above the luminance limit become fully transparent;
        // the rest take colour C and keep their own alpha.
        if (qAlpha(p) == 0 || Luminance29(p) >= 46081)
            return qRgba(0, 0, 0, 0);
        return qRgba(C.red(), C.green(), C.blue(), qAlpha(p));
    });
}

QImage ShadowImage(const QImage& Image, QColor C)
{
    return mapPixels(Image, [&](QRgb p) {
        return qAlpha(p) == 0 ? qRgba(0, 0, 0, 0) : qRgba(C.red(), C.green(), C.blue(), qAlpha(p));
    });
}

QImage Faded(const QImage& Image, QColor W)
{
    return mapPixels(Image, [&](QRgb p) {
        if (qAlpha(p) == 0)
            return p;
        // Each channel keeps 178/256 of itself and takes 77/256 of W; for example, a black pixel
        // over white W becomes 76.
        return qRgba((qRed(p) * 178 + W.red() * 77) / 256, (qGreen(p) * 178 + W.green() * 77) / 256,
                     (qBlue(p) * 178 + W.blue() * 77) / 256, qAlpha(p));
    });
}

QImage HighContrast(const QImage& Image)
{
    return mapPixels(Image, [](QRgb p) {
        const int l = Luminance29(p);
        int r = qRed(p), g = qGreen(p), b = qBlue(p);
        // Very light pixels turn black and dark ones white, while middle tones keep their
        // channels; all are then raised by 32 and capped at 255. Example: luminance 20000 ends
        // white, 65000 ends 32, 32, 32.
        if (l > 64768)
            r = g = b = 0;
        else if (l < 25600)
            r = g = b = 255;
        return qRgba(std::min(255, r + 32), std::min(255, g + 32), std::min(255, b + 32), qAlpha(p));
    });
}

static QRect wr(int l, int t, int r, int b)
{
    // Takes right and bottom as one past the last pixel and turns them into QRect's inclusive
    // edges.
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

QPolygon CheckMarkPolyline(QRect Rq)
{
    const WRect R = WRect::Of(Rq);
    const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    // Seven points tracing a closed tick two pixels thick around the rectangle's centre, drawn as
    // a polyline by PaintCheckMark.
    return QPolygon({QPoint(cx - 4, cy - 1), QPoint(cx - 2, cy + 1), QPoint(cx + 2, cy - 3), QPoint(cx + 2, cy - 2),
                     QPoint(cx - 2, cy + 2), QPoint(cx - 4, cy), QPoint(cx - 4, cy - 1)});
}

QPolygon DropDownArrow(QRect Rq, bool Vertical)
{
    const WRect R = WRect::Of(Rq);
    const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    // A vertical bar gets a small triangle pointing left; a horizontal one gets a downward
    // triangle 5 pixels wide around the centre.
    if (Vertical)
        return QPolygon({QPoint(cx, cy + 1), QPoint(cx, cy - 3), QPoint(cx - 2, cy - 1)});
    return QPolygon({QPoint(cx - 2, cy - 1), QPoint(cx + 2, cy - 1), QPoint(cx, cy + 1)});
}

QPolygon SubmenuArrow(QRect Rq, int W)
{
    const WRect R = WRect::Of(Rq);
    // A right-pointing triangle, 3 wide and 7 high, placed two thirds of the check column W in
    // from the right edge.
    const int x = R.Right - (W * 2) / 3 - 1, y = R.Bottom / 2;
    return QPolygon({QPoint(x, y - 3), QPoint(x, y + 3), QPoint(x + 3, y)});
}

std::vector<TLine> PopupGapLines(QRect Rq, QRect Pq)
{
    // Yields at most one line, which PaintPopupFrame paints in the toolbar colour where the popup
    // meets its opener Pq, so the two look joined; an empty opener gives none. A is the frame's
    // inner edge.
    std::vector<TLine> out;
    if (Pq.isEmpty())
        return out;
    WRect A = WRect::Of(Rq);
    A.Shrink(1);
    WRect P = WRect::Of(Pq);
    // An opener above or below gets a horizontal line on the shared edge, clipped to the popup's
    // inner width.
    if (P.Bottom == A.Top || P.Top == A.Bottom) {
        if (A.Left >= P.Left)
            P.Left = A.Left - 1;
        if (P.Right >= A.Right)
            P.Right = A.Right + 1;
        const int y = P.Bottom == A.Top ? P.Bottom - 1 : P.Top;
        out.push_back({QPoint(P.Left + 1, y), QPoint(P.Right - 1, y)});
        return out;
    }
    if (A.Top >= P.Top)
        P.Top = A.Top - 1;
    if (P.Bottom >= A.Bottom)
        P.Bottom = A.Bottom + 1;
    int x;
    // Otherwise the opener must meet the left or right edge; one that touches no edge gives no
    // line.
    if (P.Right == A.Left)
        x = P.Right - 1;
    else if (P.Left == A.Right)
        x = P.Left;
    else
        return out;
    out.push_back({QPoint(x, P.Top + 1), QPoint(x, P.Bottom - 1)});
    return out;
}

int SeparatorLineStart(int ImageColumn)
{
    return ImageColumn + 9;
}

QRect PanelCloseButtonRect(QRect Bar, bool OnTop, int SC)
{
    WRect C = WRect::Of(Bar);
    // The button is SC wide at the right end of a top caption, or SC high at the bottom of a side
    // caption, then one pixel shorter at right and bottom.
    if (OnTop)
        C.Left = C.Right + 1 - SC;
    else
        C.Top = C.Bottom + 1 - SC;
    C.Right -= 1;
    C.Bottom -= 1;
    return wr(C.Left, C.Top, C.Right, C.Bottom);
}

} // namespace xp

using namespace xp;

// ---- the theme ----

TTBXNewOfficeXPTheme::TTBXNewOfficeXPTheme()
    : TTBXNewDefaultTheme(QStringLiteral("NewOfficeXPTheme"))
{
    // Built here so FSys and FScheme are ready before the first paint.
    TTBXNewOfficeXPTheme::RebuildColours();
}

TTBXNewOfficeXPTheme::~TTBXNewOfficeXPTheme() = default;

void TTBXNewOfficeXPTheme::SetScreenDepth(int Depth)
{
    // Takes effect only at the next RebuildColours; the current scheme keeps its depth until then.
    gDepth = Depth;
}

int TTBXNewOfficeXPTheme::ScreenDepth()
{
    if (gDepth > 0)
        return gDepth;
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without any screen, full colour depth is assumed.
    return s ? s->depth() : 24;
}

void TTBXNewOfficeXPTheme::RebuildColours()
{
    TTBXNewDefaultTheme::RebuildColours();
    FSys = TSystemColours::FromPalette();
    FScheme = BuildScheme(FSys, ScreenDepth());
    // Cached images were made with the old colours, so they are dropped along with them.
    FImageCache.clear();
}

void TTBXNewOfficeXPTheme::PaintDockPanelFrame(QPainter& P, QRect R, const TTBXDockPanelInfo& Info) const
{
    const int SC = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(false)).height());
    PaintNewDockPanelFrame(P, R, Info, ToolbarColour(), [&](QPainter& p, int& L, int& T, int& Rt, int& B) {
        // The callback gets the caption bar with right and bottom one past its end, places the
        // button at the bar's end and cuts the bar back to the button's start.
        const QRect bar(QPoint(L, T), QPoint(Rt - 1, B - 1));
        WRect C = WRect::Of(PanelCloseButtonRect(bar, Info.CaptionOnTop, SC));
        if (Info.CaptionOnTop)
            Rt = C.Left;
        else
            B = C.Top;
        // Close-button state bit 4 uses the pushed colours (3), bit 2 the hot colours (4),
        // otherwise the normal ones (0).
        const int state = (Info.CloseButtonState & 4) ? 3 : (Info.CloseButtonState & 2) ? 4 : 0;
        const TStateColours& s = FScheme.Button[state];
        tbx::FrameRect(p, C.Q(), s.Frame);
        C.Shrink(1);
        tbx::FillRect(p, C.Q(), s.Fill);
        // The glyph is centred in the inner rectangle after widening it one pixel to the left.
        C.Left -= 1;
        tbx::DrawGlyph(p, (C.Left + C.Right - 7) / 2, (C.Top + C.Bottom - 7) / 2, kXPPanelClose, 7, 8, s.Text);
    });
}

void TTBXNewOfficeXPTheme::PaintBackground(QPainter& P, QRect R, QRect Clip, QColor Colour, bool Transparent) const
{
    // A transparent background is left unpainted; otherwise only the part inside Clip is filled.
    if (!Transparent)
        tbx::FillRect(P, R & Clip, Colour);
}

void TTBXNewOfficeXPTheme::PaintButton(QPainter& P, QRect Rq, const TTBXItemInfo& I) const
{
    WRect R = WRect::Of(Rq);
    tbx::FrameRect(P, R.Q(), ButtonColour(FScheme, FSys, I, cpFrame));
    R.Shrink(1);
    // ComboPart 2 is the main half of a split button and 3 its drop-down half; stretching the fill
    // across the shared edge (right for an open main half, left for the drop-down half) joins the
    // two frames.
    if (I.ComboPart == 2 && I.IsPopupParent)
        R.Right += 1;
    if (I.ComboPart == 3)
        R.Left -= 1;
    tbx::FillRect(P, R.Q(), ButtonColour(FScheme, FSys, I, cpFill));
    if (I.ComboPart == 3)
        PaintDropDownArrow(P, R.Q(), I);
}

void TTBXNewOfficeXPTheme::PaintCheckMark(QPainter& P, QRect R, const TTBXItemInfo& I) const
{
    const QColor c = ButtonColour(FScheme, FSys, I, cpText);
    P.save();
    P.setRenderHint(QPainter::Antialiasing, false);
    P.setPen(QPen(c, 0));
    // Drawn with a cosmetic one-pixel pen and no antialiasing, in the button's text colour for the
    // item's state.
    P.drawPolyline(CheckMarkPolyline(R));
    P.restore();
}

void TTBXNewOfficeXPTheme::PaintChevron(QPainter& P, QRect R, const TTBXItemInfo& I) const
{
    PaintButton(P, R, I);
    const QColor c = ItemColour(FScheme, FSys, I, cpText);
    // A horizontal bar's chevron sits 2 in from the left at a fixed height of 4; a vertical bar's
    // sits 9 in from the right and 2 down.
    if (!I.IsVertical)
        tbx::DrawGlyph(P, R.left() + 2, 4, kChevronH, 5, 8, c);
    else
        tbx::DrawGlyph(P, R.right() + 1 - 9, R.top() + 2, kChevronV, 8, 5, c);
}

void TTBXNewOfficeXPTheme::PaintDropDownArrow(QPainter& P, QRect R, const TTBXItemInfo& I) const
{
    fillPolygon(P, DropDownArrow(R, I.IsVertical), ItemColour(FScheme, FSys, I, cpText));
}

void TTBXNewOfficeXPTheme::PaintItemFrame(QPainter& P, QRect Rq, const TTBXItemInfo& I) const
{
    WRect R = WRect::Of(Rq);
    tbx::FrameRect(P, R.Q(), ItemColour(FScheme, FSys, I, cpFrame));
    R.Shrink(1);
    tbx::FillRect(P, R.Q(), ItemColour(FScheme, FSys, I, cpFill));
}

QPixmap TTBXNewOfficeXPTheme::Transformed(const QPixmap& Image, int Kind, QColor Colour) const
{
    // The key combines the pixmap's cache key, the transform kind and the colour, so each
    // combination is computed once.
    const QString key = QStringLiteral("%1/%2/%3").arg(Image.cacheKey()).arg(Kind).arg(Colour.rgba());
    auto it = FImageCache.constFind(key);
    if (it != FImageCache.constEnd())
        return *it;
    const QImage src = Image.toImage();
    QImage out;
    switch (Kind) {
    case 0: out = Silhouette(src, Colour); break;
    case 1: out = ShadowImage(src, Colour); break;
    case 2: out = Faded(src, Colour); break;
    case 3: out = HighContrast(src); break;
    default: out = src; break;
    }
    // Once the cache holds more than 512 entries it is emptied as a whole before the new entry
    // goes in.
    if (FImageCache.size() > 512)
        FImageCache.clear();
    QPixmap pm = QPixmap::fromImage(out);
    // The result keeps the source's device pixel ratio, so it paints at the same logical size on
    // high-density screens.
    pm.setDevicePixelRatio(Image.devicePixelRatio());
    FImageCache.insert(key, pm);
    return pm;
}

void TTBXNewOfficeXPTheme::PaintImage(QPainter& P, QRect R, const TTBXItemInfo& I, const QPixmap& Image) const
{
    if (Image.isNull())
        return;
    // The image is judged against the item's own fill, or the view colour when the item has none;
    // a dark background switches plain drawing to the high-contrast image.
    QColor bg = ButtonColour(FScheme, FSys, I, cpFill);
    if (!bg.isValid())
        bg = ViewColour(FScheme, FSys, I.ViewType);
    const bool dark = IsDark(bg);
    auto plain = [&](QPoint at) { P.drawPixmap(at, dark ? Transformed(Image, 3, {}) : Image); };
    const bool hl = I.HoverKind != 0;
    // Disabled items get a silhouette in the disabled text colour. Hot or popup-opening items get
    // a shadow one pixel down-right and the image one pixel up-left. Checked, pushed or hot items
    // are drawn plain. Otherwise, on a light face that is not pure white and not low colour, the
    // image is faded toward the window colour; else it is drawn plain.
    if (!I.Enabled) {
        P.drawPixmap(R.topLeft(), Transformed(Image, 0, FScheme.Button[1].Text));
    } else if (!I.Selected && ((hl && !I.Pushed) || (I.Pushed && I.IsPopupParent))) {
        P.drawPixmap(R.topLeft() + QPoint(1, 1), Transformed(Image, 1, FScheme.ImgShadow));
        plain(R.topLeft() - QPoint(1, 1));
    } else if (I.Selected || I.Pushed || hl) {
        plain(R.topLeft());
    } else if (!dark && FSys.ButtonFace != QColor(255, 255, 255) && !FScheme.LowColour) {
        P.drawPixmap(R.topLeft(), Transformed(Image, 2, FSys.Window));
    } else {
        plain(R.topLeft());
    }
}

void TTBXNewOfficeXPTheme::PaintMDIButton(QPainter& P, QRect Rq, const TTBXItemInfo& I, int Kind) const
{
    PaintButton(P, Rq, I);
    // Kinds 0, 1 and 3 draw glyph cells 0, 2 and 3; any other kind paints only the button.
    const int cell = Kind == 0 ? 0 : Kind == 1 ? 2 : Kind == 3 ? 3 : -1;
    if (cell < 0)
        return;
    const WRect R = WRect::Of(Rq);
    tbx::DrawGlyph16(P, (R.Left + R.Right - 16) / 2, (R.Top + R.Bottom - 16) / 2, kGlyphCells[cell].data(), 16,
                     ItemColour(FScheme, FSys, I, cpText));
}

void TTBXNewOfficeXPTheme::PaintMenuItemFrame(QPainter& P, QRect Rq, const TTBXItemInfo& I) const
{
    WRect R = WRect::Of(Rq);
    if (!HasViewBits(I.ViewType, TVT_TOOLBOX)) {
        // Outside tool boxes, the image column strip (PopupMargin plus 2) is filled in the toolbar
        // colour and the item frame is narrowed one pixel on each side.
        tbx::FillRect(P, wr(R.Left, R.Top, R.Left + I.PopupMargin + 2, R.Bottom), FScheme.Toolbar);
        R.Left += 1;
        R.Right -= 1;
    }
    PaintItemFrame(P, R.Q(), I);
}

QRect TTBXNewOfficeXPTheme::PaintMenuItem(QPainter& P, QRect Rq, const TTBXItemInfo& I) const
{
    const int W = kMenuCheckWidth;
    PaintMenuItemFrame(P, Rq, I);
    WRect R = WRect::Of(Rq);
    if (I.ItemOptions & IO_COMBO) {
        // A combo item's split line takes the text colour when disabled, the frame colour when hot
        // (HoverKind 2), otherwise the menu split colour, and is drawn W + 1 from the right.
        const QColor c = !I.Enabled ? ItemColour(FScheme, FSys, I, cpText)
                         : I.HoverKind == 2 ? ItemColour(FScheme, FSys, I, cpFrame)
                                            : FScheme.MenuSplit;
        tbx::Line(P, R.Right - W - 1, R.Top + 1, R.Right - W - 1, R.Bottom - 1, c);
    }
    if (I.ItemOptions & IO_SUBMENUITEM)
        fillPolygon(P, SubmenuArrow(Rq, W), ItemColour(FScheme, FSys, I, cpText));
    R.Shrink(1);
    // A checked, enabled item gets a button-style box over its image column in the checked button
    // colours.
    if (I.Selected && I.Enabled) {
        WRect Q = R;
        Q.Left = R.Left + 1;
        Q.Right = R.Left + I.PopupMargin - 1;
        tbx::FrameRect(P, Q.Q(), ButtonColour(FScheme, FSys, I, cpFrame));
        Q.Shrink(1);
        tbx::FillRect(P, Q.Q(), ButtonColour(FScheme, FSys, I, cpFill));
    }
    // Returns the rectangle inside the frame, where the caller places image and text.
    return R.Q();
}

void TTBXNewOfficeXPTheme::PaintPageScrollButton(QPainter& P, QRect Rq, int Kind, bool Hot) const
{
    WRect R = WRect::Of(Rq);
    tbx::FrameRect(P, R.Q(), Hot ? FScheme.Button[4].Frame : FSys.ButtonShadow);
    R.Shrink(1);
    tbx::FillRect(P, R.Q(), Hot ? FScheme.Button[4].Fill : FSys.ButtonFace);
    const int cx = (R.Left + R.Right) / 2, cy = (R.Top + R.Bottom) / 2;
    // The triangle's half size is three quarters of the smaller half-extent; for example, a 20 ×
    // 10 inner rectangle has half-extents 10 and 5, so s = 3.
    const int s = (3 * std::min(cx - R.Left, cy - R.Top)) / 4;
    QPolygon t;
    // Kind 1 points up, 2 down, 3 left, and any other kind right.
    if (Kind == 1) {
        const int y = cy + s / 2;
        t = QPolygon({QPoint(cx + s, y), QPoint(cx, y - s), QPoint(cx - s, y)});
    } else if (Kind == 2) {
        const int y = (R.Top + R.Bottom - 1) / 2 - s / 2;
        t = QPolygon({QPoint(cx + s, y), QPoint(cx, y + s), QPoint(cx - s, y)});
    } else if (Kind == 3) {
        const int x = cx + s / 2;
        t = QPolygon({QPoint(x, cy + s), QPoint(x - s, cy), QPoint(x, cy - s)});
    } else {
        const int x = (R.Left + R.Right - 1) / 2 - s / 2;
        t = QPolygon({QPoint(x, cy + s), QPoint(x + s, cy), QPoint(x, cy - s)});
    }
    fillPolygon(P, t, Hot ? FScheme.Button[4].Text : FScheme.Button[0].Text);
}

void TTBXNewOfficeXPTheme::PaintPopupFrame(QPainter& P, QRect Rq, QRect Opener) const
{
    tbx::FrameRect(P, Rq, FScheme.PopupFrame);
    tbx::FillRect(P, Rq.adjusted(1, 1, -1, -1), FScheme.Popup);
    // After the frame is drawn, the gap lines repaint the edge that meets the opener in the
    // toolbar colour.
    for (const TLine& l : PopupGapLines(Rq, Opener))
        tbx::Line(P, l.From.x(), l.From.y(), l.To.x(), l.To.y(), FScheme.Toolbar);
}

void TTBXNewOfficeXPTheme::PaintSeparator(QPainter& P, QRect Rq, const TTBXItemInfo& I, bool Horizontal) const
{
    WRect R = WRect::Of(Rq);
    QColor c = FScheme.Separator;
    if (Horizontal) {
        // In a popup menu the separator leaves the image column in the toolbar colour and starts
        // past it in the menu split colour; toolbar-style and tool box separators span the full
        // width.
        if (!(I.ItemOptions & IO_TOOLBARSTYLE) && !HasViewBits(I.ViewType, TVT_TOOLBOX)) {
            tbx::FillRect(P, wr(R.Left, R.Top, I.PopupMargin + 2, R.Bottom), FScheme.Toolbar);
            R.Left += SeparatorLineStart(I.PopupMargin);
            c = FScheme.MenuSplit;
        }
        // A disabled separator draws no line.
        if (I.Enabled)
            tbx::Line(P, R.Left, R.Bottom / 2, R.Right, R.Bottom / 2, c);
    } else if (I.Enabled) {
        // Half of Right or Bottom is the middle because both callers translate the painter to a
        // local origin first.
        tbx::Line(P, R.Right / 2, R.Top, R.Right / 2, R.Bottom, c);
    }
}

void TTBXNewOfficeXPTheme::PaintCheckBox(QPainter& P, QRect Rq, int Kind, int State) const
{
    // State bits: 1 checked, 2 mixed, 4 disabled, 8 hot, 16 pushed, as drawPrimitive builds them
    // from the style option.
    const bool disabled = State & 4, pushed = State & 16, hot = State & 8, mixed = State & 2, checked = State & 1;
    const TStateColours* st = FScheme.Button.data();
    const QColor outline = disabled ? FSys.ButtonShadow : pushed ? st[3].Frame : hot ? st[4].Frame : FSys.ButtonShadow;
    QBrush inside = Qt::NoBrush;
    if (!disabled) {
        if (pushed)
            inside = st[3].Fill;
        else if (hot)
            inside = st[4].Fill;
        else if (mixed) {
            // A mixed box is filled with a 2 × 2 checkerboard of window and face colours.
            QImage checker(2, 2, QImage::Format_RGB32);
            checker.setPixel(0, 0, FSys.Window.rgb());
            checker.setPixel(1, 1, FSys.Window.rgb());
            checker.setPixel(1, 0, FSys.ButtonFace.rgb());
            checker.setPixel(0, 1, FSys.ButtonFace.rgb());
            inside = QBrush(checker);
        }
    }
    const QColor mark = disabled ? st[1].Text : pushed ? st[3].Text : mixed ? FSys.ButtonShadow : hot ? st[4].Text : st[0].Text;
    P.save();
    P.setRenderHint(QPainter::Antialiasing, false);
    WRect R = WRect::Of(Rq);
    R.Shrink(1);
    P.setPen(QPen(outline, 0));
    P.setBrush(inside);
    // Kind 1 is a square box with a filled tick when checked or mixed; any other kind is a round
    // button with a dot 3 pixels inside its outline when checked.
    if (Kind == 1) {
        P.drawRect(R.Left, R.Top, R.Right - R.Left - 1, R.Bottom - R.Top - 1);
        if (checked || mixed) {
            const int x = (R.Left + R.Right) / 2 - 1, y = (R.Top + R.Bottom) / 2;
            fillPolygon(P, QPolygon({QPoint(x - 2, y + 1), QPoint(x, y + 3), QPoint(x + 4, y - 1), QPoint(x + 4, y - 3),
                                     QPoint(x, y + 1), QPoint(x - 2, y - 1), QPoint(x - 2, y + 1)}), mark);
        }
    } else {
        P.drawEllipse(R.Left, R.Top, R.Right - R.Left - 1, R.Bottom - R.Top - 1);
        if (checked) {
            R.Shrink(3);
            P.setPen(QPen(mark, 0));
            P.setBrush(mark);
            P.drawEllipse(R.Left, R.Top, R.Right - R.Left - 1, R.Bottom - R.Top - 1);
        }
    }
    P.restore();
}

void TTBXNewOfficeXPTheme::PaintEditFrame(QPainter& P, QRect Rq, const TTBXItemInfo& I, int RightButtonWidth,
                                          int RightButtonState) const
{
    PaintItemFrame(P, Rq, I);
    const bool toolbar = I.ViewType & TVT_TOOLBAR;
    const bool embedded = HasViewBits(I.ViewType, TVT_TOOLBAR | TVT_EMBEDDED);
    // The field sits IntegerMetric(60) in from the item frame; with a right button, its frame
    // stops RightButtonWidth − 2 before the right edge, so the button overlaps it.
    const int m = IntegerMetric(60);
    WRect R = WRect::Of(Rq);
    WRect Q = R;
    Q.Shrink(m);
    if (!embedded && !I.Enabled)
        tbx::FrameRect(P, Q.Q(), FScheme.Button[1].Text);
    if (RightButtonWidth > 0)
        Q.Right = Q.Right + 2 - RightButtonWidth;
    const bool noFrame = !ItemColour(FScheme, FSys, I, cpFrame).isValid();
    // The field frame is the window colour, except for a non-toolbar view whose item has no frame
    // colour: there it is the toolbar colour, and the ring one pixel inside the item is repainted
    // in the toolbar colour as well.
    if (I.Enabled)
        tbx::FrameRect(P, Q.Q(), toolbar ? FSys.Window : noFrame ? FScheme.Toolbar : FSys.Window);
    Q.Shrink(1);
    if (I.Enabled) {
        tbx::FillRect(P, Q.Q(), FSys.Window);
        if (!toolbar && noFrame)
            tbx::FrameRect(P, Rq.adjusted(1, 1, -1, -1), FScheme.Toolbar);
    }
    if (RightButtonWidth >= 1) {
        WRect B = R;
        B.Shrink(m);
        B.Left = B.Right - RightButtonWidth;
        // The button takes the last RightButtonWidth pixels of the inset rectangle.
        PaintEditButton(P, B.Q(), I, RightButtonState);
    }
}

void TTBXNewOfficeXPTheme::PaintEditButton(QPainter& P, QRect Rq, const TTBXItemInfo& I, int ButtonState) const
{
    const bool T = HasViewBits(I.ViewType, TVT_TOOLBAR | TVT_EMBEDDED);
    const bool disabled = ButtonState & 1, hot = ButtonState & 2, pressed = ButtonState & 4;
    WRect B = WRect::Of(Rq);
    // The button grows one pixel up, right and down, so its frame lies over the edit frame's edge.
    B.Top -= 1;
    B.Right += 1;
    B.Bottom += 1;
    // A copy of the item carries the button's own pushed and hot state into PaintButton and the
    // arrow colour.
    TTBXItemInfo b = I;
    b.Pushed = pressed;
    b.HoverKind = hot ? 2 : 0;
    if (!disabled) {
        // An enabled button that is pressed, hot or embedded in a toolbar gets a full button; a
        // resting one on a plain toolbar gets only a window-coloured frame and a line to its left;
        // a disabled one gets only the arrow.
        if (pressed || hot || T) {
            PaintButton(P, B.Q(), b);
        } else if (I.ViewType & TVT_TOOLBAR) {
            B = WRect::Of(Rq);
            tbx::FrameRect(P, B.Q(), FSys.Window);
            tbx::Line(P, B.Left - 1, B.Top, B.Left - 1, B.Bottom, FSys.Window);
        }
    }
    PaintDropDownArrow(P, B.Q(), b);
}

int TTBXNewOfficeXPTheme::ImageColumnWidth(int MaxIconWidth)
{
    // At least 20 wide, plus 2; for example, 16-pixel icons give 22.
    return std::max(MaxIconWidth, 20) + 2;
}

// ---- Qt's side ----

static bool inToolbar(const QWidget* w)
{
    return w && qobject_cast<const QToolBar*>(w->parentWidget());
}

void TTBXNewOfficeXPTheme::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    // Menus, menu bars, toolbar separators, and check boxes or radio buttons inside InPack widgets
    // are painted from the scheme; everything else goes to the base theme.
    const bool menu = qobject_cast<const QMenu*>(w);
    if (pe == PE_PanelMenu && menu) {
        tbx::FillRect(*p, opt->rect, FScheme.Popup);
        return;
    }
    if (pe == PE_FrameMenu && menu) {
        // The opener rectangle that eventFilter stored when the menu was shown decides where the
        // frame gets its gap.
        PaintPopupFrame(*p, opt->rect, w->property(kTBXOpener).toRect());
        return;
    }
    if (pe == PE_PanelMenuBar && qobject_cast<const QMenuBar*>(w)) {
        tbx::FillRect(*p, opt->rect, FScheme.MenuBar);
        return;
    }
    if (pe == PE_IndicatorToolBarSeparator) {
        TTBXItemInfo info;
        info.ViewType = TVT_TOOLBAR;
        info.ItemOptions = IO_TOOLBARSTYLE;
        p->save();
        p->translate(opt->rect.topLeft());
        // The painter moves to a local origin so PaintSeparator's halving lands in the middle; a
        // horizontal toolbar needs a vertical line, hence the negation.
        PaintSeparator(*p, QRect(QPoint(0, 0), opt->rect.size()), info, !(opt->state & State_Horizontal));
        p->restore();
        return;
    }
    // Outside menus, the style option's flags are turned into PaintCheckBox's state bits; kind 1
    // is the square box.
    if ((pe == PE_IndicatorCheckBox || pe == PE_IndicatorRadioButton) && InPack(w) && !menu) {
        int state = 0;
        if (opt->state & State_On)
            state |= 1;
        if (opt->state & State_NoChange)
            state |= 2;
        if (!(opt->state & State_Enabled))
            state |= 4;
        if (opt->state & State_MouseOver)
            state |= 8;
        if (opt->state & State_Sunken)
            state |= 16;
        PaintCheckBox(*p, opt->rect, pe == PE_IndicatorCheckBox ? 1 : 2, state);
        return;
    }
    TTBXNewDefaultTheme::drawPrimitive(pe, opt, p, w);
}

void TTBXNewOfficeXPTheme::DrawMenuItem(const QStyleOptionMenuItem* opt, QPainter* p, const QWidget* w) const
{
    TTBXItemInfo info;
    info.ViewType = TVT_POPUPMENU;
    info.Enabled = opt->state & State_Enabled;
    // A selected menu item counts as hot (2) when enabled and as disabled under the pointer (1)
    // otherwise; Selected here means checked.
    info.HoverKind = (opt->state & State_Selected) ? (info.Enabled ? 2 : 1) : 0;
    info.Selected = opt->checkType != QStyleOptionMenuItem::NotCheckable && opt->checked;
    // The image column width comes from the menu's widest icon, so every item's column lines up.
    info.PopupMargin = ImageColumnWidth(opt->maxIconWidth);
    if (opt->menuItemType == QStyleOptionMenuItem::SubMenu)
        info.ItemOptions |= IO_SUBMENUITEM;
    p->save();
    p->translate(opt->rect.topLeft());
    const QRect local(QPoint(0, 0), opt->rect.size());
    // Separators fill their row in the popup colour and draw the line, skipping image and text.
    if (opt->menuItemType == QStyleOptionMenuItem::Separator) {
        tbx::FillRect(*p, local, FScheme.Popup);
        PaintSeparator(*p, local, info, true);
        p->restore();
        return;
    }
    tbx::FillRect(*p, local, FScheme.Popup);
    const QRect R = PaintMenuItem(*p, local, info);
    const int col = info.PopupMargin;
    const QRect image(R.left() + 1, R.top(), col - 2, R.height());
    if (!opt->icon.isNull()) {
        const int s = pixelMetric(PM_SmallIconSize, opt, w);
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // The icon is requested at the painter's device pixel ratio, so it stays sharp on
        // high-density screens.
        const QPixmap pm = opt->icon.pixmap(QSize(s, s), dpr, QIcon::Normal, QIcon::Off);
        const QRect at(image.left() + (image.width() - s) / 2, image.top() + (image.height() - s) / 2, s, s);
        PaintImage(*p, at, info, pm);
    } else if (info.Selected) {
        // Without an icon, a checked exclusive item gets a dot of radius 3 and any other checked
        // item a tick, both centred in the image column.
        if (opt->checkType == QStyleOptionMenuItem::Exclusive) {
            const QColor c = ButtonColour(FScheme, FSys, info, cpText);
            const QPoint c0 = image.center();
            p->setRenderHint(QPainter::Antialiasing, true);
            p->setPen(Qt::NoPen);
            p->setBrush(c);
            p->drawEllipse(QPointF(c0) + QPointF(0.5, 0.5), 3, 3);
            p->setRenderHint(QPainter::Antialiasing, false);
        } else {
            PaintCheckMark(*p, image, info);
        }
    }
    QString text = opt->text;
    QString shortcut;
    // The shortcut follows a tab in the item text; it is split off and drawn right-aligned in the
    // same area.
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        shortcut = text.mid(tab + 1);
        text = text.left(tab);
    }
    QFont f = opt->font;
    if (opt->menuItemType == QStyleOptionMenuItem::DefaultItem)
        f.setBold(true);
    p->setFont(f);
    p->setPen(ItemColour(FScheme, FSys, info, cpText));
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine
                      | (styleHint(SH_UnderlineShortcut, opt, w) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    // The text begins 8 past the image column and ends before the check-width column on the right
    // and 2 more pixels.
    const QRect textArea(col + 8, R.top(), R.right() - col - 8 - kMenuCheckWidth - 2, R.height());
    p->drawText(textArea, flags | Qt::AlignLeft, text);
    if (!shortcut.isEmpty())
        p->drawText(textArea, flags | Qt::AlignRight, shortcut);
    p->restore();
}

void TTBXNewOfficeXPTheme::DrawMenuBarItem(const QStyleOptionMenuItem* opt, QPainter* p, const QWidget* w) const
{
    TTBXItemInfo info;
    info.ViewType = TVT_MENUBAR;
    info.Enabled = opt->state & State_Enabled;
    const bool hl = opt->state & State_Selected;
    info.HoverKind = hl ? (info.Enabled ? 2 : 1) : 0;
    // A highlighted and sunken menu bar item is the opener of an open menu and takes the
    // popup-parent colours.
    info.IsPopupParent = hl && (opt->state & State_Sunken);
    tbx::FillRect(*p, opt->rect, FScheme.MenuBar);
    // Only a highlighted item gets a frame; the others show the menu bar colour.
    if (hl)
        PaintItemFrame(*p, opt->rect, info);
    p->setPen(ItemColour(FScheme, FSys, info, cpText));
    p->setFont(opt->font);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine
                      | (styleHint(SH_UnderlineShortcut, opt, w) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    p->drawText(opt->rect, flags, opt->text);
}

void TTBXNewOfficeXPTheme::DrawToolButton(const QStyleOptionToolButton* opt, QPainter* p, const QWidget* w) const
{
    const auto* bar = qobject_cast<const QToolBar*>(w->parentWidget());
    const auto* tb = qobject_cast<const QToolButton*>(w);
    TTBXItemInfo info;
    info.ViewType = TVT_TOOLBAR;
    info.ItemOptions = IO_TOOLBARSTYLE;
    info.Enabled = opt->state & State_Enabled;
    info.Selected = opt->state & State_On;
    info.HoverKind = (opt->state & State_MouseOver) && info.Enabled ? 2 : 0;
    info.IsVertical = bar && bar->orientation() == Qt::Vertical;
    // A button counts as a popup parent while its menu is visible, which colours it as the opener.
    const bool menuOpen = tb && tb->menu() && tb->menu()->isVisible();
    if (w->objectName() == QLatin1String("qt_toolbar_ext_button")) {
        // The chevron that opens the toolbar's hidden buttons.
        info.Pushed = opt->state & State_Sunken;
        info.IsPopupParent = menuOpen;
        PaintChevron(*p, opt->rect, info);
        return;
    }
    // A split button paints its halves separately, each pushed only when its own subcontrol is
    // active, and the label then uses the main half's state. A plain button with a menu draws the
    // arrow inside its right edge, and that strip is then excluded from the label area.
    const bool split = opt->features & QStyleOptionToolButton::MenuButtonPopup;
    const bool arrow = (opt->features & QStyleOptionToolButton::HasMenu) && !split;
    QRect button = opt->rect;
    if (split) {
        button = subControlRect(CC_ToolButton, opt, SC_ToolButton, w);
        const QRect menuArea = subControlRect(CC_ToolButton, opt, SC_ToolButtonMenu, w);
        TTBXItemInfo main = info, part = info;
        main.ComboPart = 2;
        main.Pushed = (opt->state & State_Sunken) && (opt->activeSubControls & SC_ToolButton);
        main.IsPopupParent = menuOpen;
        part.ComboPart = 3;
        part.Pushed = (opt->state & State_Sunken) && (opt->activeSubControls & SC_ToolButtonMenu);
        part.IsPopupParent = menuOpen;
        PaintButton(*p, button, main);
        PaintButton(*p, menuArea, part);
        info = main;
    } else {
        info.Pushed = opt->state & State_Sunken;
        info.IsPopupParent = menuOpen;
        PaintButton(*p, button, info);
        if (arrow) {
            const int a = IntegerMetric(20);
            PaintDropDownArrow(*p, QRect(button.right() - a, button.top(), a, button.height()), info);
            button.setRight(button.right() - a);
        }
    }
    // The label inside the frame and the item margins.
    const QMargins m = Margins(1);
    const QRect inner = button.adjusted(1 + m.left(), 1 + m.top(), -1 - m.right(), -1 - m.bottom());
    const QSize is = opt->iconSize;
    const bool icon = !opt->icon.isNull() && opt->toolButtonStyle != Qt::ToolButtonTextOnly;
    const bool text = !opt->text.isEmpty() && opt->toolButtonStyle != Qt::ToolButtonIconOnly;
    QRect iconRect, textRect = inner;
    // Text under icon places the icon centred at the top and the text below it; text beside icon
    // places the icon at the left, centred vertically, with the text 4 pixels to its right; icon
    // only is centred.
    if (icon && text && opt->toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
        iconRect = QRect(inner.left() + (inner.width() - is.width()) / 2, inner.top(), is.width(), is.height());
        textRect = QRect(inner.left(), iconRect.bottom() + 1, inner.width(), inner.bottom() - iconRect.bottom());
    } else if (icon && text) {
        iconRect = QRect(inner.left(), inner.top() + (inner.height() - is.height()) / 2, is.width(), is.height());
        textRect = QRect(iconRect.right() + 4, inner.top(), inner.right() - iconRect.right() - 3, inner.height());
    } else if (icon) {
        iconRect = QRect(inner.left() + (inner.width() - is.width()) / 2, inner.top() + (inner.height() - is.height()) / 2,
                         is.width(), is.height());
    }
    if (icon) {
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        // A checked button asks the icon for its On state.
        PaintImage(*p, iconRect, info, opt->icon.pixmap(is, dpr, QIcon::Normal, info.Selected ? QIcon::On : QIcon::Off));
    }
    if (text) {
        p->setFont(opt->font);
        p->setPen(ItemColour(FScheme, FSys, info, cpText));
        p->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, opt->text);
    }
}

void TTBXNewOfficeXPTheme::drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    // Each element is taken over only for a QMenu or QMenuBar with the matching option type;
    // anything else falls through to the base theme.
    if (ce == CE_MenuItem && qobject_cast<const QMenu*>(w)) {
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
            DrawMenuItem(mi, p, w);
            return;
        }
    }
    if (ce == CE_MenuEmptyArea && qobject_cast<const QMenu*>(w)) {
        tbx::FillRect(*p, opt->rect, FScheme.Popup);
        return;
    }
    if (ce == CE_MenuScroller && qobject_cast<const QMenu*>(w)) {
        // The scroller arrow points down when the option carries the down-arrow flag, else up;
        // hover makes it hot.
        PaintPageScrollButton(*p, opt->rect, (opt->state & State_DownArrow) ? 2 : 1, opt->state & State_MouseOver);
        return;
    }
    if (ce == CE_MenuBarItem && qobject_cast<const QMenuBar*>(w)) {
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
            DrawMenuBarItem(mi, p, w);
            return;
        }
    }
    if (ce == CE_MenuBarEmptyArea && qobject_cast<const QMenuBar*>(w)) {
        tbx::FillRect(*p, opt->rect, FScheme.MenuBar);
        return;
    }
    TTBXNewDefaultTheme::drawControl(ce, opt, p, w);
}

void TTBXNewOfficeXPTheme::drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                                              const QWidget* w) const
{
    // Combo boxes inside InPack widgets are drawn as edit frames; the arrow subcontrol's width
    // sets the button, and disabled, hot (hover or focus) and open become edit button bits 1, 2
    // and 4.
    if (cc == CC_ComboBox && InPack(w)) {
        if (const auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(opt)) {
            // A combo box on a toolbar: an edit item with its drop-down button.
            TTBXItemInfo info;
            info.ViewType = TVT_TOOLBAR;
            info.Enabled = opt->state & State_Enabled;
            const bool hot = info.Enabled && ((opt->state & State_MouseOver) || (opt->state & State_HasFocus));
            info.HoverKind = hot ? 2 : 0;
            const bool open = opt->state & State_On;
            const int arrow = subControlRect(CC_ComboBox, cb, SC_ComboBoxArrow, w).width();
            PaintEditFrame(*p, opt->rect, info, arrow, (info.Enabled ? 0 : 1) | (hot ? 2 : 0) | (open ? 4 : 0));
            return;
        }
    }
    // Only tool buttons whose parent is a QToolBar are drawn by DrawToolButton; others keep the
    // base look.
    if (cc == CC_ToolButton && inToolbar(w)) {
        if (const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(opt)) {
            DrawToolButton(tb, p, w);
            return;
        }
    }
    TTBXNewDefaultTheme::drawComplexControl(cc, opt, p, w);
}

int TTBXNewOfficeXPTheme::pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const
{
    if (qobject_cast<const QMenu*>(w)) {
        // A popup menu's border: 1 across, 2 down.
        if (m == PM_MenuPanelWidth)
            return ViewBorder(TVT_POPUPMENU).width();
        // The vertical margin adds the difference between the two borders, so a panel width of 1
        // plus a margin of 1 gives 2 down.
        if (m == PM_MenuVMargin)
            return ViewBorder(TVT_POPUPMENU).height() - ViewBorder(TVT_POPUPMENU).width();
        if (m == PM_MenuHMargin)
            return 0;
    }
    if (inToolbar(w)) {
        // Toolbar buttons use IntegerMetric(10) for the menu indicator and do not shift their
        // label when pressed.
        if (m == PM_MenuButtonIndicator)
            return IntegerMetric(10);
        if (m == PM_ButtonShiftHorizontal || m == PM_ButtonShiftVertical)
            return 0;
    }
    return TTBXNewDefaultTheme::pixelMetric(m, opt, w);
}

QSize TTBXNewOfficeXPTheme::sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                                             const QWidget* w) const
{
    if (ct == CT_MenuItem && qobject_cast<const QMenu*>(w)) {
        if (const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt)) {
            // Separator rows get a fixed height from the metric table. Other items are at least 16
            // high plus padding; for example, a 14-high text row becomes 16 + 2 × 3 = 22. Their
            // width adds the image column, a gap of 8, the text, fixed metrics, 12 when a shortcut
            // is reserved, and the check column.
            if (mi->menuItemType == QStyleOptionMenuItem::Separator)
                return {size.width(), IntegerMetric(35)};
            const int col = ImageColumnWidth(mi->maxIconWidth);
            const int h = std::max(size.height(), 16) + 2 * IntegerMetric(30);
            const int wdt = col + 8 + size.width() + 2 * IntegerMetric(31) + IntegerMetric(32) + IntegerMetric(33)
                            + IntegerMetric(34) + (mi->reservedShortcutWidth > 0 ? 12 : 0) + kMenuCheckWidth + 2;
            return {wdt, h};
        }
    }
    if (ct == CT_ToolButton && inToolbar(w)) {
        const QMargins m = Margins(1);
        // Tool buttons grow by the item margins and a one-pixel frame on each side, plus the arrow
        // width for a non-split menu button, matching DrawToolButton's layout.
        QSize s = size + QSize(m.left() + m.right() + 2, m.top() + m.bottom() + 2);
        if (const auto* tb = qstyleoption_cast<const QStyleOptionToolButton*>(opt))
            if ((tb->features & QStyleOptionToolButton::HasMenu) && !(tb->features & QStyleOptionToolButton::MenuButtonPopup))
                s.rwidth() += IntegerMetric(20);
        return s;
    }
    return TTBXNewDefaultTheme::sizeFromContents(ct, opt, size, w);
}

int TTBXNewOfficeXPTheme::styleHint(StyleHint sh, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const
{
    // Disabled menu items can still be highlighted; MenuItemState paints that case as state 3.
    if (sh == SH_Menu_AllowActiveAndDisabled && qobject_cast<const QMenu*>(w))
        return 1;
    if (sh == SH_DrawMenuBarSeparator)
        return 0;
    return TTBXNewDefaultTheme::styleHint(sh, opt, w, ret);
}

void TTBXNewOfficeXPTheme::polish(QWidget* w)
{
    TTBXNewDefaultTheme::polish(w);
    // Each menu gets this theme as its event filter, so its opener can be recorded on show;
    // unpolish removes the filter and clears the stored rectangle.
    if (qobject_cast<QMenu*>(w))
        w->installEventFilter(this);
}

void TTBXNewOfficeXPTheme::unpolish(QWidget* w)
{
    if (qobject_cast<QMenu*>(w)) {
        w->removeEventFilter(this);
        w->setProperty(kTBXOpener, QVariant());
    }
    TTBXNewDefaultTheme::unpolish(w);
}

bool TTBXNewOfficeXPTheme::eventFilter(QObject* o, QEvent* e)
{
    auto* menu = qobject_cast<QMenu*>(o);
    if (menu && e->type() == QEvent::Show) {
        // The item that opened the popup, in the popup's coordinates; none (no gap) for a popup of
        // the keyboard, a context menu or a submenu that does not meet its item.
        QRect opener;
        // Searches every top-level window, first for a visible menu bar whose active action owns
        // this menu, then for a visible toolbar button owning it; the first match is the opener,
        // in global coordinates.
        const QPoint at = menu->pos();
        auto itemOf = [&](QWidget* owner, QRect local) { return QRect(owner->mapToGlobal(local.topLeft()), local.size()); };
        QRect global;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (auto* bar : top->findChildren<QMenuBar*>()) {
                QAction* a = bar->activeAction();
                if (a && a->menu() == menu && bar->isVisible())
                    global = itemOf(bar, bar->actionGeometry(a));
            }
            if (global.isNull())
                for (auto* b : top->findChildren<QToolButton*>())
                    if (b->menu() == menu && b->isVisible() && inToolbar(b))
                        global = itemOf(b, b->rect());
            if (!global.isNull())
                break;
        }
        if (!global.isNull()) {
            // Placed so that the frame meets the item: one row of the popup lies on the item's edge.
            if (at.y() == global.bottom() + 1)
                menu->move(at.x(), at.y() - 1);
            else if (at.y() + menu->height() == global.top())
                menu->move(at.x(), at.y() + 1);
            // The opener is stored relative to the popup's final position, after the one-pixel
            // move.
            opener = global.translated(-menu->pos());
        }
        // Stored even when empty, so a popup opened some other way clears any earlier opener.
        menu->setProperty(kTBXOpener, opener);
    }
    return TTBXNewDefaultTheme::eventFilter(o, e);
}
