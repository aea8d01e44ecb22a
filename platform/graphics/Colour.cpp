#include "platform/graphics/Colour.h"

#include <QGuiApplication>

namespace plat {

SystemColourTable SystemColourTable::fromPalette(const QPalette& p)
{
    auto c = [&p](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return p.color(group, role).rgb();
    };
    SystemColourTable t;
    t.set(COLOR_SCROLLBAR, c(QPalette::Button));
    t.set(COLOR_BACKGROUND, c(QPalette::Dark));
    t.set(COLOR_ACTIVECAPTION, c(QPalette::Highlight));
    t.set(COLOR_INACTIVECAPTION, c(QPalette::Highlight, QPalette::Inactive));
    t.set(COLOR_MENU, c(QPalette::Window));
    t.set(COLOR_WINDOW, c(QPalette::Base));
    t.set(COLOR_WINDOWFRAME, c(QPalette::Shadow));
    t.set(COLOR_MENUTEXT, c(QPalette::WindowText));
    t.set(COLOR_WINDOWTEXT, c(QPalette::Text));
    t.set(COLOR_CAPTIONTEXT, c(QPalette::HighlightedText));
    t.set(COLOR_ACTIVEBORDER, c(QPalette::Window));
    t.set(COLOR_INACTIVEBORDER, c(QPalette::Window, QPalette::Inactive));
    t.set(COLOR_APPWORKSPACE, c(QPalette::Mid));
    t.set(COLOR_HIGHLIGHT, c(QPalette::Highlight));
    t.set(COLOR_HIGHLIGHTTEXT, c(QPalette::HighlightedText));
    t.set(COLOR_BTNFACE, c(QPalette::Button));
    t.set(COLOR_BTNSHADOW, c(QPalette::Mid));
    t.set(COLOR_GRAYTEXT, c(QPalette::Text, QPalette::Disabled));
    t.set(COLOR_BTNTEXT, c(QPalette::ButtonText));
    t.set(COLOR_INACTIVECAPTIONTEXT, c(QPalette::HighlightedText, QPalette::Inactive));
    t.set(COLOR_BTNHIGHLIGHT, c(QPalette::Light));
    t.set(COLOR_3DDKSHADOW, c(QPalette::Shadow));
    t.set(COLOR_3DLIGHT, c(QPalette::Midlight));
    t.set(COLOR_INFOTEXT, c(QPalette::ToolTipText));
    t.set(COLOR_INFOBK, c(QPalette::ToolTipBase));
    t.set(25, c(QPalette::Button));
    t.set(COLOR_HOTLIGHT, c(QPalette::Link));
    t.set(COLOR_GRADIENTACTIVECAPTION, c(QPalette::Highlight));
    t.set(COLOR_GRADIENTINACTIVECAPTION, c(QPalette::Highlight, QPalette::Inactive));
    t.set(COLOR_MENUHILIGHT, c(QPalette::Highlight));
    t.set(COLOR_MENUBAR, c(QPalette::Window));
    return t;
}

SystemColourTable SystemColourTable::current()
{
    return fromPalette(QGuiApplication::palette());
}

SystemColourTable SystemColourTable::classic()
{
    static constexpr QRgb rgb[kSystemColourCount] = {
        0xD4D0C8, 0x3A6EA5, 0x0A246A, 0x808080, 0xD4D0C8, 0xFFFFFF, 0x000000, 0x000000,
        0x000000, 0xFFFFFF, 0xD4D0C8, 0xD4D0C8, 0x808080, 0x0A246A, 0xFFFFFF, 0xD4D0C8,
        0x808080, 0x808080, 0x000000, 0xD4D0C8, 0xFFFFFF, 0x404040, 0xD4D0C8, 0x000000,
        0xFFFFE1, 0xB5B5B5, 0x000080, 0xA6CAF0, 0xC0C0C0, 0x316AC5, 0xD4D0C8,
    };
    SystemColourTable t;
    for (int i = 0; i < kSystemColourCount; ++i)
        t.set(i, 0xFF000000u | rgb[i]);
    return t;
}

QRgb SystemColourTable::resolve(int index) const
{
    return index >= 0 && index < kSystemColourCount ? m_rgb[size_t(index)] : qRgb(0, 0, 0);
}

void SystemColourTable::set(int index, QRgb rgb)
{
    if (index >= 0 && index < kSystemColourCount)
        m_rgb[size_t(index)] = rgb | 0xFF000000u;
}

Colour colourToRgb(Colour c, const SystemColourTable& table)
{
    if (!isSystemColour(c))
        return c;
    const QRgb rgb = table.resolve(c & 0xFF);
    return rgbColour(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QColor toQColor(Colour c, const SystemColourTable& table)
{
    if (c == clNone || c == clDefault)
        return QColor();
    const Colour plain = colourToRgb(c, table);
    return QColor(plain & 0xFF, (plain >> 8) & 0xFF, (plain >> 16) & 0xFF);
}

Colour fromQColor(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return rgbColour(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace plat
