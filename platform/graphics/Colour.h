#pragma once
// The colour type stored in settings and used by the themes: 0x00BBGGRR for a plain colour, a system
// colour (top bit set, index of the system colour table in the low byte), or one of the two marker
// values clNone and clDefault. System colours are resolved through a table made from the Qt palette.
#include <QColor>
#include <QPalette>

#include <array>
#include <cstdint>

namespace plat {

using Colour = int32_t;

constexpr Colour kSystemColourFlag = Colour(0xFF000000u);
constexpr Colour systemColour(int index) { return Colour(uint32_t(kSystemColourFlag) | uint32_t(index & 0xFF)); }
constexpr bool isSystemColour(Colour c) { return c < 0; }
constexpr Colour rgbColour(int r, int g, int b) { return Colour((b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF)); }

constexpr Colour clNone = 0x1FFFFFFF;
constexpr Colour clDefault = 0x20000000;

constexpr Colour clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;

// Indices of the system colour table.
enum SystemColourIndex : int {
    COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
    kSystemColourCount = 31
};

constexpr Colour clScrollBar = systemColour(COLOR_SCROLLBAR), clBackground = systemColour(COLOR_BACKGROUND),
    clActiveCaption = systemColour(COLOR_ACTIVECAPTION), clInactiveCaption = systemColour(COLOR_INACTIVECAPTION),
    clMenu = systemColour(COLOR_MENU), clWindow = systemColour(COLOR_WINDOW),
    clWindowFrame = systemColour(COLOR_WINDOWFRAME), clMenuText = systemColour(COLOR_MENUTEXT),
    clWindowText = systemColour(COLOR_WINDOWTEXT), clCaptionText = systemColour(COLOR_CAPTIONTEXT),
    clActiveBorder = systemColour(COLOR_ACTIVEBORDER), clInactiveBorder = systemColour(COLOR_INACTIVEBORDER),
    clAppWorkSpace = systemColour(COLOR_APPWORKSPACE), clHighlight = systemColour(COLOR_HIGHLIGHT),
    clHighlightText = systemColour(COLOR_HIGHLIGHTTEXT), clBtnFace = systemColour(COLOR_BTNFACE),
    clBtnShadow = systemColour(COLOR_BTNSHADOW), clGrayText = systemColour(COLOR_GRAYTEXT),
    clBtnText = systemColour(COLOR_BTNTEXT), clInactiveCaptionText = systemColour(COLOR_INACTIVECAPTIONTEXT),
    clBtnHighlight = systemColour(COLOR_BTNHIGHLIGHT), cl3DDkShadow = systemColour(COLOR_3DDKSHADOW),
    cl3DLight = systemColour(COLOR_3DLIGHT), clInfoText = systemColour(COLOR_INFOTEXT),
    clInfoBk = systemColour(COLOR_INFOBK), clHotLight = systemColour(COLOR_HOTLIGHT),
    clGradientActiveCaption = systemColour(COLOR_GRADIENTACTIVECAPTION),
    clGradientInactiveCaption = systemColour(COLOR_GRADIENTINACTIVECAPTION),
    clMenuHighlight = systemColour(COLOR_MENUHILIGHT), clMenuBar = systemColour(COLOR_MENUBAR);

// The system colours as opaque RGB values, indexed by SystemColourIndex.
class SystemColourTable {
public:
    // Taken from a Qt palette (the running desktop's colours).
    static SystemColourTable fromPalette(const QPalette& palette);
    // The palette of the running application (QGuiApplication::palette()).
    static SystemColourTable current();
    // The classic fixed table, for results that must not depend on the desktop.
    static SystemColourTable classic();

    QRgb resolve(int index) const;   // indices outside the table give black
    void set(int index, QRgb rgb);

private:
    std::array<QRgb, kSystemColourCount> m_rgb{};
};

// The colour as RGB; system colours through the table. clNone and clDefault give an invalid QColor.
QColor toQColor(Colour c, const SystemColourTable& table = SystemColourTable::current());
// The plain 0x00BBGGRR value of an RGB colour (alpha dropped).
Colour fromQColor(const QColor& c);
// Plain colour of c: a system colour becomes the RGB value the table gives it, others are unchanged.
Colour colourToRgb(Colour c, const SystemColourTable& table = SystemColourTable::current());

} // namespace plat
