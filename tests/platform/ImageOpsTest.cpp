// The quick conversions and the colour count on a 4 x 4 picture against results worked out by hand.
#include "platform/imaging/ImageOps.h"

#include <gtest/gtest.h>

namespace {

QImage fixture()
{
    QImage img(4, 4, QImage::Format_ARGB32);
    const QRgb px[16] = {
        qRgba(255, 0, 0, 255),   qRgba(0, 255, 0, 255),   qRgba(0, 0, 255, 255),    qRgba(255, 255, 255, 255),
        qRgba(0, 0, 0, 255),     qRgba(10, 20, 30, 128),  qRgba(10, 20, 30, 255),   qRgba(255, 0, 0, 0),
        qRgba(100, 100, 100, 255), qRgba(200, 50, 25, 255), qRgba(255, 0, 0, 255),  qRgba(0, 255, 0, 255),
        qRgba(1, 2, 3, 255),     qRgba(1, 2, 3, 255),     qRgba(1, 2, 4, 255),      qRgba(0, 0, 0, 255),
    };
    for (int i = 0; i < 16; ++i)
        img.setPixel(i % 4, i / 4, px[i]);
    return img;
}

TEST(ImageOps, EachConversionOnAFourByFourPicture)
{
    const QImage src = fixture();
    // Distinct colours, alpha ignored: red, green, blue, white, black, (10,20,30), grey 100,
    // (200,50,25), (1,2,3), (1,2,4).
    EXPECT_EQ(plat::countColours(src), 10);
    EXPECT_EQ(plat::countColours(QImage()), 0);

    const QImage neg = plat::negative(src);
    EXPECT_EQ(neg.pixel(0, 0), qRgba(0, 255, 255, 255));
    EXPECT_EQ(neg.pixel(1, 1), qRgba(245, 235, 225, 128));   // alpha kept
    EXPECT_EQ(neg.pixel(3, 1), qRgba(0, 255, 255, 0));
    EXPECT_EQ(plat::negative(neg).pixel(2, 3), src.pixel(2, 3));

    const QImage grey = plat::grayscale(src);
    EXPECT_EQ(grey.pixel(0, 0), qRgba(76, 76, 76, 255));      // 0.299 * 255
    EXPECT_EQ(grey.pixel(1, 0), qRgba(150, 150, 150, 255));   // 0.587 * 255
    EXPECT_EQ(grey.pixel(2, 0), qRgba(29, 29, 29, 255));      // 0.114 * 255
    EXPECT_EQ(grey.pixel(1, 2), qRgba(92, 92, 92, 255));      // 59.8 + 29.35 + 2.85
    EXPECT_EQ(qAlpha(grey.pixel(1, 1)), 128);

    const QImage rgb = plat::trueColour(src);
    EXPECT_EQ(rgb.format(), QImage::Format_RGB32);
    EXPECT_FALSE(rgb.hasAlphaChannel());
    EXPECT_EQ(rgb.pixel(2, 2), qRgb(255, 0, 0));
}

} // namespace
