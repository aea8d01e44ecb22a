/*
 * Resolves colours from the settings into RGB and builds the system colour table they refer to. A
 * table is made from a Qt palette or from a fixed list. colourToRgb takes the index from the low
 * byte of a system colour, and toQColor and fromQColor convert between the 0x00BBGGRR layout and
 * QColor. Every value in the table is stored opaque.
 */
#include "platform/graphics/Colour.h"

#include <QGuiApplication>

namespace plat {

SystemColourTable SystemColourTable::fromPalette(const QPalette& p)
{
    // Which palette colour stands for each system colour.
    static constexpr struct {
        int index;
        QPalette::ColorRole role;
        QPalette::ColorGroup group;
    } kMap[] = {
        {COLOR_SCROLLBAR, QPalette::Button, QPalette::Active},
        {COLOR_BACKGROUND, QPalette::Dark, QPalette::Active},
        {COLOR_ACTIVECAPTION, QPalette::Highlight, QPalette::Active},
        {COLOR_INACTIVECAPTION, QPalette::Highlight, QPalette::Inactive},
        {COLOR_MENU, QPalette::Window, QPalette::Active},
        {COLOR_WINDOW, QPalette::Base, QPalette::Active},
        {COLOR_WINDOWFRAME, QPalette::Shadow, QPalette::Active},
        {COLOR_MENUTEXT, QPalette::WindowText, QPalette::Active},
        {COLOR_WINDOWTEXT, QPalette::Text, QPalette::Active},
        {COLOR_CAPTIONTEXT, QPalette::HighlightedText, QPalette::Active},
        {COLOR_ACTIVEBORDER, QPalette::Window, QPalette::Active},
        {COLOR_INACTIVEBORDER, QPalette::Window, QPalette::Inactive},
        {COLOR_APPWORKSPACE, QPalette::Mid, QPalette::Active},
        {COLOR_HIGHLIGHT, QPalette::Highlight, QPalette::Active},
        {COLOR_HIGHLIGHTTEXT, QPalette::HighlightedText, QPalette::Active},
        {COLOR_BTNFACE, QPalette::Button, QPalette::Active},
        {COLOR_BTNSHADOW, QPalette::Mid, QPalette::Active},
        {COLOR_GRAYTEXT, QPalette::Text, QPalette::Disabled},
        {COLOR_BTNTEXT, QPalette::ButtonText, QPalette::Active},
        {COLOR_INACTIVECAPTIONTEXT, QPalette::HighlightedText, QPalette::Inactive},
        {COLOR_BTNHIGHLIGHT, QPalette::Light, QPalette::Active},
        {COLOR_3DDKSHADOW, QPalette::Shadow, QPalette::Active},
        {COLOR_3DLIGHT, QPalette::Midlight, QPalette::Active},
        {COLOR_INFOTEXT, QPalette::ToolTipText, QPalette::Active},
        {COLOR_INFOBK, QPalette::ToolTipBase, QPalette::Active},
        {25, QPalette::Button, QPalette::Active},   // unused index, kept defined
        {COLOR_HOTLIGHT, QPalette::Link, QPalette::Active},
        {COLOR_GRADIENTACTIVECAPTION, QPalette::Highlight, QPalette::Active},
        {COLOR_GRADIENTINACTIVECAPTION, QPalette::Highlight, QPalette::Inactive},
        {COLOR_MENUHILIGHT, QPalette::Highlight, QPalette::Active},
        {COLOR_MENUBAR, QPalette::Window, QPalette::Active},
    };
    // Entries not listed in kMap keep the zero value from the array's initializer.
    SystemColourTable t;
    for (const auto& m : kMap)
        t.set(m.index, p.color(m.group, m.role).rgb());
    return t;
}

SystemColourTable SystemColourTable::current()
{
    return fromPalette(QGuiApplication::palette());
}

SystemColourTable SystemColourTable::classic()
{
    // Each entry is the RGB value for the SystemColourIndex at that position, 31 in all. The alpha
    // byte is added when the entry is stored.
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
    // An index outside 0..30 yields opaque black rather than reading past the array.
    return index >= 0 && index < kSystemColourCount ? m_rgb[size_t(index)] : qRgb(0, 0, 0);
}

void SystemColourTable::set(int index, QRgb rgb)
{
    // An out-of-range index is ignored. The alpha byte is forced to 0xFF so every stored colour is
    // opaque.
    if (index >= 0 && index < kSystemColourCount)
        m_rgb[size_t(index)] = rgb | 0xFF000000u;
}

Colour colourToRgb(Colour c, const SystemColourTable& table)
{
    // System colours are the negative values, because the flag sets the sign bit. clNone and
    // clDefault are positive, so they pass through unchanged.
    if (!isSystemColour(c))
        return c;
    // For example, systemColour(5) is 0xFF000005: the low byte 5 selects COLOR_WINDOW.
    const QRgb rgb = table.resolve(c & 0xFF);
    return rgbColour(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

QColor toQColor(Colour c, const SystemColourTable& table)
{
    if (c == clNone || c == clDefault)
        return QColor();
    const Colour plain = colourToRgb(c, table);
    // The value is laid out 0x00BBGGRR, so red is the low byte. For example, clRed 0x0000FF gives
    // QColor(255, 0, 0).
    return QColor(plain & 0xFF, (plain >> 8) & 0xFF, (plain >> 16) & 0xFF);
}

Colour fromQColor(const QColor& c)
{
    // Converting with toRgb() first ensures red(), green() and blue() are read from an RGB spec,
    // even for a QColor given in HSV or another model.
    const QColor rgb = c.toRgb();
    return rgbColour(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace plat
