#pragma once
// Pure picture operations (no state, any thread): what the Edit page's quick conversions and the
// Image menu's colour count do.
#include <QImage>

#include <cstdint>

namespace plat {

// The number of distinct colours (alpha ignored).
int64_t countColours(const QImage& image);
// Every colour inverted; alpha kept.
QImage negative(const QImage& image);
// Grey by the weights 0.299, 0.587, 0.114 (in integers); alpha kept.
QImage grayscale(const QImage& image);
// 24 bits a pixel: no palette, no alpha (RGB32).
QImage trueColour(const QImage& image);

} // namespace plat
