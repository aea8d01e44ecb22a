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

QImage grid(std::initializer_list<int> greys, int w = 4)
{
    QImage img(w, int(greys.size()) / w, QImage::Format_RGB32);
    int i = 0;
    for (int g : greys) {
        img.setPixel(i % w, i / w, qRgb(g, g, g));
        ++i;
    }
    return img;
}

int grey(const QImage& img, int x, int y)
{
    return qRed(img.pixel(x, y));
}

TEST(ImageOps, TheColourAndEffectOperationsAgainstHandResults)
{
    const QImage ramp = grid({0, 64, 128, 192, 10, 20, 30, 40, 100, 100, 100, 100, 255, 0, 255, 0});
    // Contrast +100 doubles the distance from 128; brightness +10 adds 25.5.
    const QImage c = plat::contrastBrightness(ramp, 100, 10);
    EXPECT_EQ(grey(c, 0, 0), 0);
    EXPECT_EQ(grey(c, 1, 0), 26);       // (64 - 128) * 2 + 128 + 25.5
    EXPECT_EQ(grey(c, 2, 0), 154);
    EXPECT_EQ(grey(c, 3, 0), 255);
    EXPECT_EQ(plat::rgbAdjust(ramp, 10, -20, 300).pixel(1, 0), qRgb(74, 44, 255));

    // A hue turn of 120 degrees makes red green, in both models.
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    EXPECT_EQ(plat::hsvAdjust(red, 120, 0, 0).pixel(0, 0), qRgb(0, 255, 0));
    const QRgb hsl = plat::hslAdjust(red, 120, 0, 0).pixel(0, 0);   // Qt's HSL rounds to within 1
    EXPECT_LE(qRed(hsl), 1);
    EXPECT_EQ(qGreen(hsl), 255);
    EXPECT_LE(qBlue(hsl), 1);
    EXPECT_EQ(plat::hsvAdjust(red, 0, 0, -100).pixel(0, 0), qRgb(0, 0, 0));

    // Equalization: four levels 0, 85, 170, 255 of 16 pixels each spread over the whole range.
    const QImage four = grid({10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30, 40, 40, 40, 40});
    const QImage e = plat::equalize(four);
    EXPECT_EQ(grey(e, 0, 0), 0);
    EXPECT_EQ(grey(e, 0, 1), 85);
    EXPECT_EQ(grey(e, 0, 2), 170);
    EXPECT_EQ(grey(e, 0, 3), 255);

    // FFT: keeping every frequency gives the picture back; keeping none but the mean gives the mean.
    const QImage all = plat::fftLowPass(ramp, 1.0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(grey(all, x, y), grey(ramp, x, y), 1) << x << "," << y;
    const QImage mean = plat::fftLowPass(four, 0.0);
    EXPECT_EQ(grey(mean, 0, 0), 25);
    EXPECT_EQ(grey(mean, 3, 3), 25);

    // A 3 x 3 box blur of a single bright pixel; the identity kernel changes nothing.
    const QImage dot = grid({0, 0, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const int box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    const QImage blurred = plat::convolve3x3(dot, box, 9, 0);
    EXPECT_EQ(grey(blurred, 0, 0), 10);
    EXPECT_EQ(grey(blurred, 2, 2), 10);
    EXPECT_EQ(grey(blurred, 3, 3), 0);
    EXPECT_EQ(plat::convolve3x3(ramp, identity, 1, 0), ramp);

    // Dilate spreads the bright pixel over its 3 x 3 square; erode takes it away.
    const QImage dilated = plat::morph(dot, true, 1);
    EXPECT_EQ(grey(dilated, 0, 0), 90);
    EXPECT_EQ(grey(dilated, 2, 2), 90);
    EXPECT_EQ(grey(dilated, 3, 3), 0);
    EXPECT_EQ(grey(plat::morph(dot, false, 1), 1, 1), 0);

    // A quarter turn counter-clockwise: the top row becomes the left column, read upwards.
    const QImage turned = plat::rotate(ramp, 90, qRgb(255, 255, 255));
    EXPECT_EQ(turned.size(), QSize(4, 4));
    EXPECT_EQ(grey(turned, 0, 3), 0);
    EXPECT_EQ(grey(turned, 0, 0), 192);
    EXPECT_EQ(plat::rotate(ramp, 45, qRgb(255, 255, 255)).width(), 6);

    // A wave of amplitude 0 and a flat bump map change nothing; a lens of refraction 1 neither.
    EXPECT_EQ(plat::wave(ramp, 0, 4), ramp);
    EXPECT_EQ(plat::bumpMap(four.copy(0, 0, 4, 1), 100), four.copy(0, 0, 4, 1));
    EXPECT_EQ(plat::lens(ramp, 1.0), ramp);
    // A wave of amplitude 1 and length 4 moves the second row one pixel right.
    EXPECT_EQ(grey(plat::wave(ramp, 1, 4), 1, 1), 10);
}

} // namespace
