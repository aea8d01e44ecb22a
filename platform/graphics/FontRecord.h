#pragma once
// A font as the settings store it (name, character set, colour, size in points, style bits) and its
// conversion to and from QFont. The character set has no meaning for Qt's font matching; it is kept
// so that a font read from the settings is written back unchanged.
#include "platform/graphics/Colour.h"

#include <QFont>
#include <QString>

#include <cstdint>

namespace plat {

enum FontStyleBit : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

constexpr uint8_t DEFAULT_CHARSET = 1;

struct FontRecord {
    QString name;
    uint8_t charSet = DEFAULT_CHARSET;
    Colour colour = clWindowText;
    int sizePt = 8;
    uint32_t style = 0;   // FontStyleBit set

    bool operator==(const FontRecord&) const = default;
};

// The QFont of the record; an empty name keeps base's family, a size below 1 keeps base's size.
QFont toQFont(const FontRecord& record, const QFont& base = QFont());
FontRecord fromQFont(const QFont& font, Colour colour = clWindowText, uint8_t charSet = DEFAULT_CHARSET);

} // namespace plat
