/*
 * Converts between the stored font record and QFont. The record's family name and size override
 * the base font only when they are set, while all four style bits are always applied. The
 * character set and colour pass through the record untouched by Qt.
 */
#include "platform/graphics/FontRecord.h"

#include <cmath>

namespace plat {

QFont toQFont(const FontRecord& record, const QFont& base)
{
    QFont f = base;
    if (!record.name.isEmpty())
        f.setFamily(record.name);
    if (record.sizePt >= 1)
        f.setPointSize(record.sizePt);
    // Each style flag is set from its bit, so a bold base font becomes non-bold when fsBold is
    // clear.
    f.setBold(record.style & fsBold);
    f.setItalic(record.style & fsItalic);
    f.setUnderline(record.style & fsUnderline);
    f.setStrikeOut(record.style & fsStrikeOut);
    return f;
}

FontRecord fromQFont(const QFont& font, Colour colour, uint8_t charSet)
{
    FontRecord r;
    r.name = font.family();
    r.charSet = charSet;
    r.colour = colour;
    // When pointSize() is not positive, the fractional size from pointSizeF() is rounded to the
    // nearest integer instead.
    r.sizePt = font.pointSize() > 0 ? font.pointSize() : int(std::lround(font.pointSizeF()));
    r.style = (font.bold() ? uint32_t(fsBold) : 0u) | (font.italic() ? uint32_t(fsItalic) : 0u) | (font.underline() ? uint32_t(fsUnderline) : 0u) |
              (font.strikeOut() ? uint32_t(fsStrikeOut) : 0u);
    return r;
}

} // namespace plat
