#pragma once
// Pictures the viewer benchmarks draw.
#include <QImage>

// A photograph-like 4000 x 3000 picture (12 MP): smooth gradients with fine detail.
inline QImage makeTwelveMegapixelPicture()
{
    QImage img(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgb((x / 16) & 0xff, (y / 12) & 0xff, ((x ^ y) * 7) & 0xff);
    }
    return img;
}
