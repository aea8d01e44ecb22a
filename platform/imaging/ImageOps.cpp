#include "platform/imaging/ImageOps.h"

#include <algorithm>
#include <vector>

namespace plat {

int64_t countColours(const QImage& image)
{
    if (image.isNull())
        return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // One bit a colour of the 2^24: 2 MiB, whatever the picture's size.
    std::vector<uint64_t> seen(size_t(1) << 18, 0);
    int64_t count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const uint32_t c = row[x] & 0xFFFFFFu;
            uint64_t& word = seen[c >> 6];
            const uint64_t bit = uint64_t(1) << (c & 63);
            if (!(word & bit)) {
                word |= bit;
                ++count;
            }
        }
    }
    return count;
}

namespace {

template <class F>
QImage perPixel(const QImage& image, F f)
{
    QImage out = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = f(row[x]);
    }
    return out;
}

} // namespace

QImage negative(const QImage& image)
{
    return perPixel(image, [](QRgb c) { return qRgba(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c), qAlpha(c)); });
}

QImage grayscale(const QImage& image)
{
    return perPixel(image, [](QRgb c) {
        const int g = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 + 500) / 1000;
        return qRgba(g, g, g, qAlpha(c));
    });
}

QImage trueColour(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace plat
