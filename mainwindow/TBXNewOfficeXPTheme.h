#pragma once
// "NewOfficeXPTheme": the Office XP look for items, menus and popups. A light popup with a grey
// image column, items highlighted by a flat rectangle in a pale blend of the selection colour framed
// by the selection colour, faded images that come to full colour with a drop shadow when
// highlighted, flat separators, popups whose border opens toward the item that opened them. Toolbar
// frames, docks, floating windows and the status bar keep the system look.
//
// The colours are computed from the system colours (the application palette, mapped in
// TTBXTheme) by the colour algebra below; a screen below 12 bits per pixel gets the low-colour
// tables. Every QIcon counts as an ordinary image (lift, shadow and fade apply to all).
#include "mainwindow/TBXNewDefaultTheme.h"

#include <QHash>
#include <QImage>
#include <QPixmap>

#include <array>

class QStyleOptionMenuItem;
class QStyleOptionToolButton;

namespace xp {

// C1 weighted W (per cent below 100, per mille from 100), C2 the rest.
QColor Blend(QColor C1, QColor C2, int W);
// C moved until it stands at least T (raised for dark backgrounds) from the background B.
QColor SetContrast(QColor C, QColor B, int T);
// The weighted distance of two colours and a colour's brightness (its distance from black).
float Distance(QColor A, QColor B);
float Brightness(QColor C);
// The threshold SetContrast works to against B.
float RaisedThreshold(QColor B, int T);
// The nearest colour a screen of Depth bits shows (itself at 24 bits and more, 5-6-5 at 16).
QColor NearestColour(QColor C, int Depth);
inline bool IsLowColour(int Depth) { return Depth < 12; }

struct TSystemColours {
    QColor ButtonFace, ButtonShadow, Window, WindowFrame, ButtonText, Highlight, HighlightText, MenuText,
        WindowText, GrayText;
    static TSystemColours FromPalette();
};

struct TStateColours {
    QColor Fill, Text, Frame;   // an invalid colour is none: nothing is painted
};

struct TScheme {
    QColor MenuBar, Toolbar, Popup, DockPanel, PopupFrame, Separator, MenuSplit, ImgShadow;
    std::array<TStateColours, 8> Button;
    std::array<TStateColours, 4> Menu;
    bool LowColour = false;
};
TScheme BuildScheme(const TSystemColours& S, int Depth);

// The state an item is painted in.
int ButtonState(const TTBXItemInfo& Item);
int MenuItemState(const TTBXItemInfo& Item);

enum TColourPart { cpFill, cpText, cpFrame };
QColor ButtonColour(const TScheme& X, const TSystemColours& S, const TTBXItemInfo& Item, TColourPart Part);
QColor ItemColour(const TScheme& X, const TSystemColours& S, const TTBXItemInfo& Item, TColourPart Part);

// The query answers.
int IntegerMetric(int Index);
bool BooleanMetric(int Index);
QMargins MarginsOf(int Kind);
QPoint ImageOffset(const TTBXItemInfo& Item, bool PackImageList);
QSize ViewBorder(quint32 ViewType);
QColor ViewColour(const TScheme& X, const TSystemColours& S, quint32 ViewType);

// The glyph list: four 16 x 16 cells (close, maximise, minimise, restore), white where the glyph is.
QImage GlyphList();
extern const std::array<unsigned short, 16> kGlyphCells[4];

// Image transforms (ARGB images; a pixel with alpha 0 is transparent).
int Luminance29(QRgb P);   // r * 76 + g * 150 + b * 29
bool IsDark(QColor Background);
QImage Silhouette(const QImage& Image, QColor Colour);
QImage ShadowImage(const QImage& Image, QColor Colour);
QImage Faded(const QImage& Image, QColor Window);
QImage HighContrast(const QImage& Image);

// Painter geometry.
QPolygon CheckMarkPolyline(QRect R);
QPolygon DropDownArrow(QRect R, bool Vertical);
QPolygon SubmenuArrow(QRect R, int CheckWidth);
struct TLine {
    QPoint From, To;   // the end point excluded
    bool operator==(const TLine&) const = default;
};
// The line that opens the popup frame R toward its opener P (none when P is empty or not beside).
std::vector<TLine> PopupGapLines(QRect R, QRect P);
int SeparatorLineStart(int ImageColumn);
QRect PanelCloseButtonRect(QRect Bar, bool OnTop, int SC);
inline constexpr unsigned char kChevronH[5] = {0xCC, 0x66, 0x33, 0x66, 0xCC};
inline constexpr unsigned char kChevronV[8] = {0x88, 0xD8, 0x70, 0x20, 0x88, 0xD8, 0x70, 0x20};
inline constexpr unsigned char kXPPanelClose[7] = {0xC3, 0x66, 0x3C, 0x18, 0x3C, 0x66, 0xC3};
inline constexpr int kMenuCheckWidth = 13;

} // namespace xp

class TTBXNewOfficeXPTheme : public TTBXNewDefaultTheme {
    Q_OBJECT
public:
    TTBXNewOfficeXPTheme();
    ~TTBXNewOfficeXPTheme() override;

    // The screen depth the colours are built for; a test sets one (0: the primary screen's).
    static void SetScreenDepth(int Depth);
    static int ScreenDepth();

    void RebuildColours() override;
    const xp::TScheme& Scheme() const { return FScheme; }
    const xp::TSystemColours& System() const { return FSys; }

    QColor ToolbarColour() const override { return FScheme.Toolbar; }
    QMargins Margins(int Kind) const override { return xp::MarginsOf(Kind); }
    int PopupShadowType() const override { return 2; }
    int IntegerMetric(int Index) const override { return xp::IntegerMetric(Index); }
    bool BooleanMetric(int Index) const override { return xp::BooleanMetric(Index); }
    void PaintDockPanelFrame(QPainter& P, QRect R, const TTBXDockPanelInfo& Info) const override;

    // The painters, on rectangles of the item's own coordinates.
    void PaintBackground(QPainter& P, QRect R, QRect Clip, QColor Colour, bool Transparent) const;
    void PaintButton(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintCheckMark(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintChevron(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintDropDownArrow(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintItemFrame(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintImage(QPainter& P, QRect R, const TTBXItemInfo& Item, const QPixmap& Image) const;
    void PaintMDIButton(QPainter& P, QRect R, const TTBXItemInfo& Item, int Kind) const;
    // Gives back R shrunk as the caller continues with it.
    QRect PaintMenuItem(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintMenuItemFrame(QPainter& P, QRect R, const TTBXItemInfo& Item) const;
    void PaintPageScrollButton(QPainter& P, QRect R, int Kind, bool Hot) const;
    void PaintPopupFrame(QPainter& P, QRect R, QRect Opener) const;
    void PaintSeparator(QPainter& P, QRect R, const TTBXItemInfo& Item, bool Horizontal) const;
    void PaintCheckBox(QPainter& P, QRect R, int Kind, int State) const;
    // An edit item's frame with a drop-down button of RightButtonWidth (0: none) whose state bits
    // are 1 disabled, 2 hot, 4 pressed.
    void PaintEditFrame(QPainter& P, QRect R, const TTBXItemInfo& Item, int RightButtonWidth, int RightButtonState) const;
    void PaintEditButton(QPainter& P, QRect R, const TTBXItemInfo& Item, int ButtonState) const;

    // Qt's side.
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w = nullptr) const override;
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w = nullptr) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w = nullptr) const override;
    int pixelMetric(PixelMetric m, const QStyleOption* opt = nullptr, const QWidget* w = nullptr) const override;
    QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                           const QWidget* w = nullptr) const override;
    int styleHint(StyleHint sh, const QStyleOption* opt = nullptr, const QWidget* w = nullptr,
                  QStyleHintReturn* ret = nullptr) const override;
    void polish(QWidget* w) override;
    void unpolish(QWidget* w) override;
    bool eventFilter(QObject* o, QEvent* e) override;

    // The image column of a popup menu for its widest image.
    static int ImageColumnWidth(int MaxIconWidth);

private:
    QPixmap Transformed(const QPixmap& Image, int Kind, QColor Colour) const;
    void DrawMenuItem(const QStyleOptionMenuItem* opt, QPainter* p, const QWidget* w) const;
    void DrawMenuBarItem(const QStyleOptionMenuItem* opt, QPainter* p, const QWidget* w) const;
    void DrawToolButton(const QStyleOptionToolButton* opt, QPainter* p, const QWidget* w) const;

    xp::TSystemColours FSys;
    xp::TScheme FScheme;
    mutable QHash<QString, QPixmap> FImageCache;
};
