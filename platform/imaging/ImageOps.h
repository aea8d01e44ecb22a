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

// The Image menu's colour and effect operations. Each gives a new picture (ARGB32 when the source
// has alpha, else RGB32) and keeps alpha.
// Contrast and brightness in -100 .. 100: v' = (v - 128) * (1 + contrast / 100) + 128 + brightness * 2.55.
QImage contrastBrightness(const QImage& image, int contrast, int brightness);
// Hue turned by degrees; saturation and value (or lightness) moved by -100 .. 100 percent points.
QImage hsvAdjust(const QImage& image, int hue, int saturation, int value);
QImage hslAdjust(const QImage& image, int hue, int saturation, int lightness);
// Added to each channel.
QImage rgbAdjust(const QImage& image, int red, int green, int blue);
// Each channel's histogram spread over 0 .. 255.
QImage equalize(const QImage& image);
// Frequencies beyond `keep` (0 .. 1 of the highest) removed, per channel, through FFTW.
QImage fftLowPass(const QImage& image, double keep);
// A 3 x 3 kernel, row by row: sum(kernel * pixels) / divisor + bias; edges repeat.
QImage convolve3x3(const QImage& image, const int (&kernel)[9], int divisor, int bias);
// Light from the upper left over the picture's own brightness as relief, `depth` 0 .. 100.
QImage bumpMap(const QImage& image, int depth);
// A lens over the centre, radius the shorter half side; refraction 1.0 .. 3.0 (1: none).
QImage lens(const QImage& image, double refraction);
// Rows moved sideways by amplitude * sin(2 pi y / wavelength).
QImage wave(const QImage& image, int amplitude, int wavelength);
// Minimum (erode) or maximum (dilate) over a (2 radius + 1) square.
QImage morph(const QImage& image, bool dilate, int radius);
// Turned by degrees counter-clockwise about the centre on a canvas that holds it all.
QImage rotate(const QImage& image, double degrees, QRgb background);

} // namespace plat
