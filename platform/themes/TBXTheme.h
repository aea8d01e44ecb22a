#pragma once
// The toolbar themes: every menu, menu bar, toolbar, dockable panel and status bar of the program is
// painted by the current theme, a QProxyStyle over Fusion (the look never follows the desktop's
// style). The theme turns Qt's style calls inside those widgets into its own operations with the
// records below; everything else (dialogs, their buttons and check boxes) is left to Fusion.
//
// Themes are registered by name from main() before any window exists ("Default" is the engine's
// own). Selecting one makes an instance and hands it to QApplication, which frees the one it
// replaces. A change of the application palette, of the platform theme or of the primary screen
// sends kind 2 to every live theme, which rebuilds its colours.
//
// Linux has no visual styles: only the classic look is painted.
#include <QColor>
#include <QMargins>
#include <QProxyStyle>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

// View type bits.
constexpr quint32 TVT_TOOLBAR = 0x1000;     // any toolbar view
constexpr quint32 TVT_POPUP = 0x2000;       // any popup view
constexpr quint32 TVT_DOCKPANEL = 0x4000;   // a dockable panel
constexpr quint32 TVT_MENUBAR = 0x1002;
constexpr quint32 TVT_POPUPMENU = 0x2001;
constexpr quint32 TVT_LISTBOX = 0x2002;
constexpr quint32 TVT_TOOLBOX = 0x2004;
constexpr quint32 TVT_EMBEDDED = 0x200;     // a toolbar that sits inside another control
constexpr quint32 TVT_FLOATING = 0x800;
constexpr quint32 TVT_RESIZABLE = 0x400;
// Item options.
constexpr quint32 IO_TOOLBARSTYLE = 1;
constexpr quint32 IO_SUBMENUITEM = 4;
constexpr quint32 IO_COMBO = 8;
constexpr quint32 IO_APPACTIVE = 0x20;

inline bool HasViewBits(quint32 ViewType, quint32 Bits) { return (ViewType & Bits) == Bits; }

// What a painter knows of the item it paints.
struct TTBXItemInfo {
    quint32 ViewType = 0;
    quint32 ItemOptions = 0;
    bool Enabled = true;
    bool Pushed = false;
    int HoverKind = 0;          // 0 none, 1 a disabled item highlighted from the keyboard, 2 highlighted
    bool Selected = false;      // checked
    bool IsVertical = false;
    int ComboPart = 0;          // 0 none, 2 the main part of a split button, 3 its arrow part
    bool IsPopupParent = false; // the item's popup is open
    int PopupMargin = 0;        // width of a popup menu's image column
};

struct TTBXToolbarInfo {
    bool IsVertical = false;
    bool AllowDrag = false;     // has a drag handle
    bool BorderSingle = false;  // single border (else none)
    int BorderX = 0, BorderY = 0;
    int ClientWidth = 0;
    int DragHandleStyle = 0;    // 0 double bar, 1 none, 2 single bar
    int CloseButtonState = 0;   // bit 0 shown, bit 1 hot, bit 2 pressed
};

struct TTBXDockPanelInfo {
    bool CaptionOnTop = true;   // else the caption runs down the left side
    bool ShowCaption = true;
    int CloseButtonState = 0;
    QString Caption;
};

// Dynamic properties the theme reads from widgets.
inline constexpr const char* kTBXTransparent = "tbxTransparent";   // a toolbar showing its dock through it
inline constexpr const char* kTBXOpener = "tbxOpener";             // QRect of a popup's opener, popup coordinates

class TTBXTheme : public QProxyStyle {
    Q_OBJECT
public:
    explicit TTBXTheme(const QString& Name);
    ~TTBXTheme() override;

    QString Name() const { return FName; }
    // The change notification: kind 2 rebuilds the colours, other kinds are ignored.
    void Notify(int Kind);
    virtual void RebuildColours();
    int RebuildCount() const { return FRebuilds; }
    // Themes of the engine alive now.
    static int LiveCount();

    // The system colours, read from the application's palette (one place for the mapping).
    static QColor SysButtonFace();
    static QColor SysButtonHighlight();
    static QColor SysButtonShadow();
    static QColor SysWindow();
    static QColor SysWindowFrame();
    static QColor SysButtonText();
    static QColor SysHighlight();
    static QColor SysHighlightText();
    static QColor SysMenuText();
    static QColor SysWindowText();
    static QColor SysGrayText();

    // The queries.
    virtual QColor ToolbarColour() const { return FToolbarColour; }
    virtual QMargins Margins(int Kind) const;
    virtual int PopupShadowType() const { return 1; }
    virtual int IntegerMetric(int Index) const;
    virtual bool BooleanMetric(int Index) const;
    static bool VisualStylesInUse() { return false; }

    // The painters of the frames every theme may replace.
    virtual void PaintToolbarFrame(QPainter& P, QRect R, const TTBXToolbarInfo& Info) const;
    virtual void PaintDockPanelFrame(QPainter& P, QRect R, const TTBXDockPanelInfo& Info) const;
    void PaintDockPanel(QPainter& P, const QWidget* Panel) const;

    // Qt's side.
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w = nullptr) const override;
    int pixelMetric(PixelMetric m, const QStyleOption* opt = nullptr, const QWidget* w = nullptr) const override;
    // Fusion's icons, made when first drawn (see DeferredIcon.h).
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* opt = nullptr, const QWidget* w = nullptr) const override;
    // Whether Fusion's icon of Icon is null, known without making it.
    static bool StandardIconIsNull(StandardPixmap Icon);

    // True for widgets the theme paints: menus, menu bars, toolbars, dockable panels, status bars and
    // what sits inside them.
    static bool InPack(const QWidget* w);
    static TTBXToolbarInfo ToolbarInfoOf(const QWidget* Toolbar);

protected:
    QColor FToolbarColour;

private:
    QString FName;
    int FRebuilds = 0;
};

// The current theme, when it is one of the engine's (null otherwise).
TTBXTheme* CurrentTBXThemeInstance();

// The registry. Register gives an empty text, or the error: "Cannot register theme" for an empty
// name or a missing factory, "Theme <name> is already registered" for a second registration.
using TTBXThemeFactory = std::function<TTBXTheme*()>;
QString RegisterTBXTheme(const QString& Name, TTBXThemeFactory Factory);
bool IsTBXThemeRegistered(const QString& Name);
// Makes the named theme current (an unknown name changes nothing and gives false).
bool SelectTBXTheme(const QString& Name);
QString CurrentTBXTheme();
// Registers "Default" and selects it; once per process, before any window.
void InitTBXThemes();

// The geometry and colour rules of the frames, as pure functions.
namespace tbx {
// The shadow line colour S for a button face.
QColor ShadowLineColour(QColor Face, QColor ButtonShadow);
// The drag handle's size H.
int DragHandleSize(int Style, bool CloseButton, bool VisualStyles);
// The grip bars of the classic look (one for style 2, two for style 0, none for 1), in the
// shrunk toolbar rectangle R.
std::vector<QRect> ClassicGripRects(QRect R, const TTBXToolbarInfo& Info);
// The grip of the visual-style look.
QRect VisualStyleGripRect(QRect R, const TTBXToolbarInfo& Info);
// The toolbar close button's face square (before a press moves it).
QRect ToolbarCloseRect(const TTBXToolbarInfo& Info, bool VisualStyles);
// The small caption height: 17 at 96 dpi, or the caption font's height + 4 when that is larger.
int SmallCaptionHeight(int FontHeight);
// The small caption font without bold.
QFont SmallCaptionFont(bool Bold);
// Monochrome glyphs, rows as masks with the leftmost pixel in the top bit (of a byte, or of a word).
void DrawGlyph(QPainter& P, int X, int Y, const unsigned char* Rows, int Count, int Width, QColor Colour);
void DrawGlyph16(QPainter& P, int X, int Y, const unsigned short* Rows, int Count, QColor Colour);
inline constexpr unsigned char kToolbarCloseGlyph[7] = {0x00, 0xCC, 0x78, 0x30, 0x78, 0xCC, 0x00};
inline constexpr unsigned char kPanelCloseGlyph[6] = {0xC6, 0x6C, 0x38, 0x38, 0x6C, 0xC6};
// A panel's caption text in Box: one line cut with an ellipsis, "&" shown as it stands; on the left
// side turned a quarter turn clockwise so that it reads downward.
void DrawPanelCaption(QPainter& P, QRect Box, const QString& Text, const QFont& Font, bool OnTop, QColor Colour);
// A rectangle with its right and bottom outside it, as the frame rules count.
struct WRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    static WRect Of(QRect r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }
    QRect Q() const { return QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)); }
    void Shrink(int n) { Left += n; Top += n; Right -= n; Bottom -= n; }
};
// Edges of the classic look.
void RaisedInnerEdge(QPainter& P, QRect R);
void SunkenOuterEdge(QPainter& P, QRect R);
void FrameRect(QPainter& P, QRect R, QColor C);
void FillRect(QPainter& P, QRect R, QColor C);
// A line from (x1, y1) to (x2, y2), the end point excluded (horizontal or vertical).
void Line(QPainter& P, int X1, int Y1, int X2, int Y2, QColor C);
} // namespace tbx
