/*
 * Paints menus' and toolbars' frames through a QProxyStyle over Fusion, built on the pure geometry
 * and colour rules in namespace tbx, and keeps a registry of themes by name. SelectTBXTheme runs a
 * registered factory and hands the new theme to QApplication. Qt's style calls (drawPrimitive,
 * pixelMetric) then describe a toolbar with ToolbarInfoOf and pass that record to
 * PaintToolbarFrame or DragHandleSize. Each theme adds itself to the ChangeWatcher's shared list
 * when constructed and removes itself when destroyed. The watcher turns palette, platform theme
 * and primary screen changes into Notify(2), which rebuilds each theme's cached toolbar colour.
 */
#include "platform/themes/TBXTheme.h"
#include "platform/themes/DeferredIcon.h"

#include <QApplication>
#include <QDockWidget>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>

#include <atomic>
#include <map>

using tbx::WRect;

namespace {

// Goes up in the constructor and down in the destructor, so LiveCount gives the themes alive now.
std::atomic<int> gLive{0};

// current is the name of the last successful selection; it is kept even if the application's style
// is later replaced by other code.
struct Registry {
    std::map<QString, TTBXThemeFactory> factories;
    QString current;
};

// A function-local static, so the registry exists on first use whatever the order of static
// initialisation.
Registry& registry()
{
    static Registry r;
    return r;
}

// Sends kind 2 to the live themes after a palette, platform theme or primary screen change.
class ChangeWatcher : public QObject {
public:
    // The filter sits on the application object itself, and eventFilter reacts only to events sent
    // to qApp.
    ChangeWatcher()
    {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, [] { notifyAll(2); });
    }
    // QPointer entries read as null once their theme is deleted.
    static std::vector<QPointer<TTBXTheme>>& themes()
    {
        static std::vector<QPointer<TTBXTheme>> list;
        return list;
    }
    static void notifyAll(int kind)
    {
        // Iterates a copy, so a Notify that makes or destroys a theme (and so changes the list)
        // cannot invalidate the loop.
        const auto list = themes();
        for (const QPointer<TTBXTheme>& t : list)
            if (t)
                t->Notify(kind);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == qApp && (e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::ThemeChange))
            notifyAll(2);
        // Returning false lets the event go on to the application unchanged.
        return false;
    }
};

// Made by the first theme constructed while a QApplication exists; a theme made earlier gets no
// watcher, and a later one tries again. Parenting to qApp deletes the watcher with the
// application.
void ensureWatcher()
{
    static ChangeWatcher* watcher = nullptr;
    if (!watcher && qApp) {
        watcher = new ChangeWatcher;
        watcher->setParent(qApp);
    }
}

} // namespace

// ---- the pure rules ----

namespace tbx {

// Scales each channel by 235/256, then subtracts 3 from green and 9 from blue, wrapping modulo
// 256. Example: face (236, 233, 216) gives (216, 213 - 3, 198 - 9) = (216, 210, 189). That is one
// of the two accepted results, so it is returned; any other result gives ButtonShadow.
QColor ShadowLineColour(QColor Face, QColor ButtonShadow)
{
    const int r = (Face.red() * 235) >> 8;
    const int g = (((Face.green() * 235) >> 8) - 3) & 0xFF;
    const int b = (((Face.blue() * 235) >> 8) - 9) & 0xFF;
    const QColor s(r, g, b);
    if (s == QColor(216, 210, 189) || s == QColor(205, 201, 199))
        return s;
    return ButtonShadow;
}

// A close button fixes 14 whatever the style; otherwise style 0 gives 9, style 2 gives 6 and any
// other style 0. Visual styles add 2 only to style 2, so 16 with a close button or 8 without.
int DragHandleSize(int Style, bool CloseButton, bool VisualStyles)
{
    int h = CloseButton ? 14 : (Style == 0 ? 9 : Style == 2 ? 6 : 0);
    if (VisualStyles && Style == 2)
        h += 2;
    return h;
}

// Offset O from the leading edge: 2 without a close button, 3 for style 0 with one, else 5.
// Example: horizontal R = (0,0,100,24), style 0, no close button. The first bar is QRect(2,1,3,22)
// and the second is shifted 3 to (5,1,3,22). With a close button, a horizontal bar starts below it
// (Top = H - 2), and a vertical one stops before it at the right.
std::vector<QRect> ClassicGripRects(QRect Rq, const TTBXToolbarInfo& Info)
{
    std::vector<QRect> out;
    if (!Info.AllowDrag || Info.DragHandleStyle == 1)
        return out;
    const WRect R = WRect::Of(Rq);
    const bool close = Info.CloseButtonState & 1;
    const int H = DragHandleSize(Info.DragHandleStyle, close, false);
    const int O = !close ? 2 : (Info.DragHandleStyle == 0 ? 3 : 5);
    WRect G = R;
    if (Info.IsVertical) {
        G.Top = R.Top + O;
        G.Bottom = G.Top + 3;
        if (close)
            G.Right = R.Right - H + 2;
        G.Left += 1;
        G.Right -= 1;
    } else {
        G.Left = R.Left + O;
        G.Right = G.Left + 3;
        if (close)
            G.Top = R.Top + H - 2;
        G.Top += 1;
        G.Bottom -= 1;
    }
    out.push_back(G.Q());
    if (Info.DragHandleStyle == 0)
        out.push_back(G.Q().translated(Info.IsVertical ? 0 : 3, Info.IsVertical ? 3 : 0));
    return out;
}

// Takes the first H pixels along the axis, trims the close button's side, then centres a 6-pixel
// strip. Example: horizontal (0,0,200,22), style 0, no close button: H = 9, Left = (0+9-6)/2 = 1.
// The height 22 is under 24, so the result is QRect(1,0,6,21).
QRect VisualStyleGripRect(QRect Rq, const TTBXToolbarInfo& Info)
{
    const WRect R = WRect::Of(Rq);
    const bool close = Info.CloseButtonState & 1;
    const int H = DragHandleSize(Info.DragHandleStyle, close, true);
    WRect G = R;
    if (Info.IsVertical)
        G.Bottom = R.Top + H;
    else
        G.Right = R.Left + H;
    if (close) {
        if (Info.IsVertical)
            G.Right = R.Right - H + 1;
        else
            G.Top = R.Top + H - 1;
    }
    if (Info.IsVertical) {
        G.Top = (G.Top + G.Bottom - 6) / 2;
        G.Bottom = G.Top + 6;
        G.Right -= 1;
    } else {
        G.Left = (G.Left + G.Right - 6) / 2;
        G.Right = G.Left + 6;
        if (G.Bottom - G.Top < 24)
            G.Bottom -= 1;
        if (G.Bottom - G.Top == 48)
            G.Bottom -= 2;
    }
    return G.Q();
}

// Computed as if the button were shown, whatever CloseButtonState holds. Example: classic
// horizontal toolbar with zero borders. H = 14, so side = 13, giving WRect (0,0,13,13); trimming 2
// from the bottom and right gives QRect(0,0,11,11). A vertical toolbar puts the square at the
// right end and trims its left instead.
QRect ToolbarCloseRect(const TTBXToolbarInfo& Info, bool VisualStyles)
{
    const int H = DragHandleSize(Info.DragHandleStyle, true, VisualStyles);
    const int side = H - 1;
    WRect C;
    C.Left = Info.IsVertical ? Info.ClientWidth + Info.BorderX - side : Info.BorderX;
    C.Top = Info.BorderY;
    C.Right = C.Left + side;
    C.Bottom = C.Top + side;
    const int b = VisualStyles ? 1 : 2;
    C.Bottom -= b;
    if (Info.IsVertical)
        C.Left += b;
    else
        C.Right -= b;
    return C.Q();
}

// Example: a font height of 13 gives 17; a height of 16 gives 20.
int SmallCaptionHeight(int FontHeight)
{
    return std::max(17, FontHeight + 4);
}

QFont SmallCaptionFont(bool Bold)
{
    // Asked for at every size hint of a caption: the system's answer is looked up once (each
    // lookup goes through the font configuration). Never destroyed: a font must not outlive the
    // application object at the program's end.
    static const QFont* const title = new QFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // Copy before setBold, so the cached font is never changed.
    QFont f = *title;
    f.setBold(Bold);
    return f;
}

// Width is at most 8, since bit c is 0x80 >> c; each set bit paints one pixel. Example: a row 0xA0
// paints columns 0 and 2.
void DrawGlyph(QPainter& P, int X, int Y, const unsigned char* Rows, int Count, int Width, QColor Colour)
{
    for (int r = 0; r < Count; ++r)
        for (int c = 0; c < Width; ++c)
            if (Rows[r] & (0x80 >> c))
                P.fillRect(X + c, Y + r, 1, 1, Colour);
}

void DrawGlyph16(QPainter& P, int X, int Y, const unsigned short* Rows, int Count, QColor Colour)
{
    for (int r = 0; r < Count; ++r)
        for (int c = 0; c < 16; ++c)
            if (Rows[r] & (0x8000 >> c))
                P.fillRect(X + c, Y + r, 1, 1, Colour);
}

// An invalid colour or an empty rectangle paints nothing.
void FillRect(QPainter& P, QRect R, QColor C)
{
    if (C.isValid() && R.isValid())
        P.fillRect(R, C);
}

// One-pixel outline lying inside R: the right and bottom lines are drawn on R.right() and
// R.bottom().
void FrameRect(QPainter& P, QRect R, QColor C)
{
    if (!C.isValid() || !R.isValid())
        return;
    P.fillRect(R.left(), R.top(), R.width(), 1, C);
    P.fillRect(R.left(), R.bottom(), R.width(), 1, C);
    P.fillRect(R.left(), R.top(), 1, R.height(), C);
    P.fillRect(R.right(), R.top(), 1, R.height(), C);
}

// The start pixel is kept and the end pixel dropped in both directions. Example: (10,5) to (4,5)
// fills x = 5..10. Diagonal and zero-length lines paint nothing.
void Line(QPainter& P, int X1, int Y1, int X2, int Y2, QColor C)
{
    if (!C.isValid())
        return;
    if (Y1 == Y2 && X2 > X1)
        P.fillRect(X1, Y1, X2 - X1, 1, C);
    else if (Y1 == Y2 && X2 < X1)
        P.fillRect(X2 + 1, Y1, X1 - X2, 1, C);
    else if (X1 == X2 && Y2 > Y1)
        P.fillRect(X1, Y1, 1, Y2 - Y1, C);
    else if (X1 == X2 && Y2 < Y1)
        P.fillRect(X1, Y2 + 1, 1, Y1 - Y2, C);
}

// Light top and left stop one short, and the dark bottom and right are painted last over the full
// length, so both far corners are dark.
void RaisedInnerEdge(QPainter& P, QRect R)
{
    if (!R.isValid())
        return;
    const QColor light = TTBXTheme::SysButtonHighlight(), dark = TTBXTheme::SysButtonShadow();
    P.fillRect(R.left(), R.top(), R.width() - 1, 1, light);
    P.fillRect(R.left(), R.top(), 1, R.height() - 1, light);
    P.fillRect(R.left(), R.bottom(), R.width(), 1, dark);
    P.fillRect(R.right(), R.top(), 1, R.height(), dark);
}

// save and restore keep the font, pen and rotation from leaking into the caller's painter.
void DrawPanelCaption(QPainter& P, QRect Box, const QString& Text, const QFont& Font, bool OnTop, QColor Colour)
{
    P.save();
    P.setFont(Font);
    P.setPen(Colour);
    const QFontMetrics fm(Font);
    QRect box = Box;
    if (!OnTop) {
        // Origin moved to the box's top-right and turned 90° clockwise; the box becomes height ×
        // width there, so the text runs downward inside the original box.
        P.translate(Box.right() + 1, Box.top());
        P.rotate(90);
        box = QRect(0, 0, Box.height(), Box.width());
    }
    P.drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, fm.elidedText(Text, Qt::ElideRight, box.width()));
    P.restore();
}

void SunkenOuterEdge(QPainter& P, QRect R)
{
    if (!R.isValid())
        return;
    const QColor light = TTBXTheme::SysButtonHighlight(), dark = TTBXTheme::SysButtonShadow();
    P.fillRect(R.left(), R.top(), R.width() - 1, 1, dark);
    P.fillRect(R.left(), R.top(), 1, R.height() - 1, dark);
    P.fillRect(R.left(), R.bottom(), R.width(), 1, light);
    P.fillRect(R.right(), R.top(), 1, R.height(), light);
}

} // namespace tbx

// ---- the theme ----

TTBXTheme::TTBXTheme(const QString& Name)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , FName(Name)
{
    // The qualified RebuildColours call fills FToolbarColour before any use, leaving RebuildCount
    // at 1 after construction.
    ++gLive;
    ensureWatcher();
    ChangeWatcher::themes().push_back(this);
    TTBXTheme::RebuildColours();
}

TTBXTheme::~TTBXTheme()
{
    auto& list = ChangeWatcher::themes();
    // Also drops null entries left behind by themes already destroyed.
    std::erase_if(list, [this](const QPointer<TTBXTheme>& t) { return !t || t == this; });
    --gLive;
}

bool TTBXTheme::StandardIconIsNull(StandardPixmap Icon)
{
    // Fusion draws every standard icon from an icon theme or, without one, from the toolkit's own
    // artwork, except these, for which it has none of its own.
    switch (Icon) {
    // The answer is passed as KnownNull, so layouts asking isNull never make artwork. Enum values
    // outside SP_TitleBarMenuButton..SP_RestoreDefaultsButton (for example custom ones) also count
    // as null.
    case SP_DirLinkOpenIcon:
    case SP_VistaShield:
    case SP_DialogYesToAllButton:
    case SP_DialogNoToAllButton:
    case SP_DialogSaveAllButton:
    case SP_DialogAbortButton:
    case SP_DialogRetryButton:
    case SP_DialogIgnoreButton:
    case SP_RestoreDefaultsButton:
        return true;
    default:
        return Icon < SP_TitleBarMenuButton || Icon > SP_RestoreDefaultsButton;
    }
}

QIcon TTBXTheme::standardIcon(StandardPixmap icon, const QStyleOption* opt, const QWidget* w) const
{
    // Fusion's icons do not change with the theme and depend only on the writing direction, so
    // they come from one Fusion kept for the process: an icon drawn after its theme was replaced
    // never reaches the theme that made it.
    const Qt::LayoutDirection direction = opt ? opt->direction : w ? w->layoutDirection() : QGuiApplication::layoutDirection();
    // The lambda captures only the icon and the direction, not this, so a deferred icon keeps no
    // reference to the theme that made it. The shared Fusion is made on the first icon drawn and
    // is never freed.
    return plat::deferredIcon([icon, direction] {
        static QStyle* const fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        QStyleOption option;
        option.direction = direction;
        return fusion->standardIcon(icon, &option, nullptr);
    }, StandardIconIsNull(icon));
}

int TTBXTheme::LiveCount()
{
    return gLive;
}

void TTBXTheme::Notify(int Kind)
{
    // Any other kind is ignored.
    if (Kind == 2)
        RebuildColours();
}

// A snapshot of the palette's Button colour: later palette changes reach ToolbarColour only
// through Notify(2).
void TTBXTheme::RebuildColours()
{
    ++FRebuilds;
    FToolbarColour = SysButtonFace();
}

static QColor role(QPalette::ColorRole r, QPalette::ColorGroup g = QPalette::Active)
{
    // Reads the Active group unless told otherwise; SysGrayText asks for the Disabled group.
    return QApplication::palette().color(g, r);
}

QColor TTBXTheme::SysButtonFace() { return role(QPalette::Button); }
QColor TTBXTheme::SysButtonHighlight() { return role(QPalette::Light); }
QColor TTBXTheme::SysButtonShadow() { return role(QPalette::Dark); }
QColor TTBXTheme::SysWindow() { return role(QPalette::Base); }
QColor TTBXTheme::SysWindowFrame() { return role(QPalette::Shadow); }
QColor TTBXTheme::SysButtonText() { return role(QPalette::ButtonText); }
QColor TTBXTheme::SysHighlight() { return role(QPalette::Highlight); }
QColor TTBXTheme::SysHighlightText() { return role(QPalette::HighlightedText); }
QColor TTBXTheme::SysMenuText() { return role(QPalette::WindowText); }
QColor TTBXTheme::SysWindowText() { return role(QPalette::Text); }
QColor TTBXTheme::SysGrayText() { return role(QPalette::Text, QPalette::Disabled); }

QMargins TTBXTheme::Margins(int) const
{
    // Base defaults: no margins, -1 for every integer metric, and true only for boolean metric 6.
    // drawPrimitive uses metric 6 to choose ToolbarColour over SysButtonFace.
    return {};
}

int TTBXTheme::IntegerMetric(int) const
{
    return -1;
}

bool TTBXTheme::BooleanMetric(int Index) const
{
    return Index == 6;
}

void TTBXTheme::PaintToolbarFrame(QPainter& P, QRect Rq, const TTBXToolbarInfo& Info) const
{
    // Classic look: fill, the raised inner edge of a single border (the rectangle shrinks by it),
    // the grip bars with their highlight pixel, the close button.
    WRect R = WRect::Of(Rq);
    // Fills with the painter's current brush, which drawPrimitive sets; with NoBrush (a
    // transparent toolbar) this fill paints nothing.
    P.fillRect(R.Q(), P.brush());
    if (Info.BorderSingle) {
        tbx::RaisedInnerEdge(P, R.Q());
        R.Shrink(1);
    }
    if (!Info.AllowDrag)
        return;
    // The grips are laid out in the rectangle after it has shrunk by the border.
    for (const QRect& g : tbx::ClassicGripRects(R.Q(), Info)) {
        tbx::RaisedInnerEdge(P, g);
        P.fillRect(g.left(), g.bottom(), 1, 1, SysButtonHighlight());
    }
    if (Info.CloseButtonState & 1) {
        WRect C = WRect::Of(tbx::ToolbarCloseRect(Info, false));
        // Pressed (bit 2) wins over hot (bit 1): a sunken edge, with the glyph moved down-right by
        // one pixel.
        if (Info.CloseButtonState & 4) {
            tbx::SunkenOuterEdge(P, C.Q());
            C = WRect::Of(C.Q().translated(1, 1));
        } else if (Info.CloseButtonState & 2) {
            tbx::RaisedInnerEdge(P, C.Q());
        }
        tbx::DrawGlyph(P, (C.Left + C.Right - 6) / 2, (C.Top + C.Bottom - 7) / 2, tbx::kToolbarCloseGlyph, 7, 7,
                       SysButtonText());
    }
}

void TTBXTheme::PaintDockPanelFrame(QPainter& P, QRect Rq, const TTBXDockPanelInfo& Info) const
{
    WRect R = WRect::Of(Rq);
    tbx::FrameRect(P, R.Q(), ToolbarColour());
    R.Shrink(1);
    const QFont font = tbx::SmallCaptionFont(true);
    const int SC = tbx::SmallCaptionHeight(QFontMetrics(font).height());
    WRect I = R;
    if (Info.ShowCaption) {
        if (Info.CaptionOnTop)
            I.Top += SC;
        else
            I.Left += SC;
    }
    tbx::FrameRect(P, I.Q(), SysWindow());
    if (!Info.ShowCaption)
        return;
    WRect B = R;
    if (Info.CaptionOnTop)
        B.Bottom = R.Top + SC;
    else
        B.Right = R.Left + SC;
    tbx::RaisedInnerEdge(P, B.Q());
    B.Shrink(1);
    // The close square takes SC at the far end of the caption band (right on top, bottom on the
    // left side), and B is cut back so the later fill does not cover it.
    if (Info.CloseButtonState & 1) {
        WRect C = B;
        if (Info.CaptionOnTop) {
            C.Left = B.Right - SC;
            B.Right = C.Left;
        } else {
            C.Top = B.Bottom - SC;
            B.Bottom = C.Top;
        }
        tbx::FillRect(P, C.Q(), ToolbarColour());
        C.Shrink(1);
        if (Info.CaptionOnTop)
            C.Left += 1;
        else
            C.Bottom -= 1;
        if (Info.CloseButtonState & 4) {
            tbx::SunkenOuterEdge(P, C.Q());
            C = WRect::Of(C.Q().translated(1, 1));
        } else if (Info.CloseButtonState & 2) {
            tbx::RaisedInnerEdge(P, C.Q());
        }
        C.Shrink(2);
        tbx::DrawGlyph(P, (C.Left + C.Right - 7) / 2, (C.Top + C.Bottom - 6) / 2, tbx::kPanelCloseGlyph, 6, 7,
                       SysButtonText());
    }
    // Filled after the button, then inset 2 at each end along the band before the text is drawn.
    tbx::FillRect(P, B.Q(), ToolbarColour());
    if (Info.CaptionOnTop) {
        B.Left += 2;
        B.Right -= 2;
    } else {
        B.Top += 2;
        B.Bottom -= 2;
    }
    tbx::DrawPanelCaption(P, B.Q(), Info.Caption, font, Info.CaptionOnTop, SysButtonText());
}

void TTBXTheme::PaintDockPanel(QPainter& P, const QWidget* Panel) const
{
    // Always shows a caption with no close button. A QDockWidget with a vertical title bar gets
    // its caption on the left; any other widget gets it on top.
    const auto* dock = qobject_cast<const QDockWidget*>(Panel);
    TTBXDockPanelInfo info;
    info.Caption = Panel->windowTitle();
    info.ShowCaption = true;
    info.CaptionOnTop = !(dock && dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar));
    PaintDockPanelFrame(P, Panel->rect(), info);
}

bool TTBXTheme::InPack(const QWidget* w)
{
    // Stops at the first window, so a dialog opened from a toolbar is not counted even though a
    // toolbar is among its parents.
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (qobject_cast<const QMenu*>(p) || qobject_cast<const QMenuBar*>(p) || qobject_cast<const QToolBar*>(p)
            || qobject_cast<const QStatusBar*>(p))
            return true;
        if (p->isWindow())
            return false;
    }
    return false;
}

TTBXToolbarInfo TTBXTheme::ToolbarInfoOf(const QWidget* w)
{
    TTBXToolbarInfo info;
    const auto* bar = qobject_cast<const QToolBar*>(w);
    // Anything but a QToolBar gets the defaults: no drag handle and no border.
    if (!bar)
        return info;
    // Toolbars that can move get a double-bar handle and a single border; others neither.
    const bool movable = bar->isMovable() && qobject_cast<const QMainWindow*>(bar->parentWidget());
    info.IsVertical = bar->orientation() == Qt::Vertical;
    info.AllowDrag = movable;
    info.BorderSingle = movable;
    info.DragHandleStyle = 0;
    // BorderX, BorderY and CloseButtonState keep their defaults of 0.
    info.ClientWidth = bar->width();
    return info;
}

void TTBXTheme::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const
{
    if (pe == PE_PanelToolBar && qobject_cast<const QToolBar*>(w)) {
        const TTBXToolbarInfo info = ToolbarInfoOf(w);
        // The toolbar is filled with its dock's colour; a transparent one shows its dock through it.
        p->save();
        if (w->property(kTBXTransparent).toBool())
            p->setBrush(Qt::NoBrush);
        else
            p->setBrush(BooleanMetric(6) ? ToolbarColour() : SysButtonFace());
        PaintToolbarFrame(*p, w->rect(), info);
        p->restore();
        return;
    }
    if (pe == PE_IndicatorToolBarHandle && qobject_cast<const QToolBar*>(w))
        return;   // drawn with the frame
    QProxyStyle::drawPrimitive(pe, opt, p, w);
}

int TTBXTheme::pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const
{
    if (qobject_cast<const QToolBar*>(w)) {
        const TTBXToolbarInfo info = ToolbarInfoOf(w);
        if (m == PM_ToolBarHandleExtent)
            return tbx::DragHandleSize(info.DragHandleStyle, info.CloseButtonState & 1, VisualStylesInUse());
        if (m == PM_ToolBarFrameWidth)
            return info.BorderSingle ? 1 : 0;
    }
    return QProxyStyle::pixelMetric(m, opt, w);
}

// ---- the registry ----

QString RegisterTBXTheme(const QString& Name, TTBXThemeFactory Factory)
{
    // An empty string means success.
    if (Name.isEmpty() || !Factory)
        return QStringLiteral("Cannot register theme");
    // A second registration is refused and the first factory is kept.
    if (registry().factories.count(Name))
        return QStringLiteral("Theme %1 is already registered").arg(Name);
    registry().factories[Name] = std::move(Factory);
    return {};
}

bool IsTBXThemeRegistered(const QString& Name)
{
    return registry().factories.count(Name) > 0;
}

bool SelectTBXTheme(const QString& Name)
{
    auto it = registry().factories.find(Name);
    if (it == registry().factories.end())
        return false;
    // Reselecting the current name is a no-op only while the application's style is still one of
    // these themes; otherwise a fresh instance is made.
    if (registry().current == Name && CurrentTBXThemeInstance())
        return true;
    TTBXTheme* theme = it->second();
    // A factory giving null leaves the current name and style unchanged.
    if (!theme)
        return false;
    registry().current = Name;
    // QApplication owns the style from here and frees the one it replaces.
    QApplication::setStyle(theme);
    return true;
}

QString CurrentTBXTheme()
{
    return registry().current;
}

TTBXTheme* CurrentTBXThemeInstance()
{
    // Null when the application's style is not a TTBXTheme.
    return qobject_cast<TTBXTheme*>(QApplication::style());
}

void InitTBXThemes()
{
    // Registering only when missing keeps a second call from getting an error; its selection then
    // finds the theme already current and does nothing.
    if (!IsTBXThemeRegistered(QStringLiteral("Default")))
        RegisterTBXTheme(QStringLiteral("Default"), [] { return new TTBXTheme(QStringLiteral("Default")); });
    SelectTBXTheme(QStringLiteral("Default"));
}
