/*
 * Colour and geometry filters on QImage, each returning a new picture built from a converted copy
 * of its input. Most convert first to RGB32, or to ARGB32 when the input has alpha, and then
 * rewrite the pixels one by one. Alpha is carried through unchanged except by trueColour,
 * countColours and rotate. Neighbourhood filters read through at(), which repeats the edge pixels,
 * so borders need no special case. The low-pass filter transforms each colour channel with FFTW
 * through fftwApi() and creates and destroys its plans under locks.
 */
#include "platform/imaging/ImageOps.h"
#include "platform/loader/FftwApi.h"

#include <QColor>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace plat {

// Counts distinct RGB values, ignoring alpha, in a bitset of 2^24 bits held in 2^18 words: the top
// 18 bits pick the word and the low 6 pick the bit. Example: 0x123456 sets bit 22 of word 18641. A
// null picture gives 0.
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

// Converts to a 32-bit working format and applies f to each pixel of that copy, which is returned.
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
        // Weighted 0.299/0.587/0.114 luma in integers, with +500 for rounding. Example: pure red
        // 255 gives (76245 + 500) / 1000 = 76.
        const int g = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114 + 500) / 1000;
        return qRgba(g, g, g, qAlpha(c));
    });
}

QImage trueColour(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

namespace {

// Rounds to nearest and clamps to 0-255.
int clampByte(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

QImage working(const QImage& image)
{
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// The pixel at (x, y) with the edges repeated.
QRgb at(const QImage& img, int x, int y)
{
    // Clamping the coordinates repeats the edge pixels, so x = -1 reads column 0. The picture must
    // not be empty.
    return reinterpret_cast<const QRgb*>(img.constScanLine(std::clamp(y, 0, img.height() - 1)))[std::clamp(x, 0, img.width() - 1)];
}

} // namespace

QImage contrastBrightness(const QImage& image, int contrast, int brightness)
{
    // contrast is a percentage added to a gain of 1 around mid-grey 128; brightness is a
    // percentage of 255. Example: contrast 50 with brightness 0 maps 150 to 22 x 1.5 + 128 = 161.
    const double k = 1.0 + contrast / 100.0, b = brightness * 2.55;
    auto f = [&](int v) { return clampByte((v - 128) * k + 128 + b); };
    return perPixel(image, [&](QRgb c) { return qRgba(f(qRed(c)), f(qGreen(c)), f(qBlue(c)), qAlpha(c)); });
}

QImage hsvAdjust(const QImage& image, int hue, int saturation, int value)
{
    return perPixel(image, [&](QRgb c) {
        QColor q = QColor::fromRgb(c).toHsv();
        // QColor gives greys a hue of -1, and they get 0 here. Other hues wrap into 0-359, e.g.
        // 350 + 20 = 10 and 10 - 30 = 340.
        const int h = q.hsvHue() < 0 ? 0 : ((q.hsvHue() + hue) % 360 + 360) % 360;
        // Saturation and value shifts are percentages of 255 in integer arithmetic, so 50 adds
        // 127.
        q.setHsv(h, std::clamp(q.hsvSaturation() + saturation * 255 / 100, 0, 255), std::clamp(q.value() + value * 255 / 100, 0, 255));
        return qRgba(q.red(), q.green(), q.blue(), qAlpha(c));
    });
}

QImage hslAdjust(const QImage& image, int hue, int saturation, int lightness)
{
    return perPixel(image, [&](QRgb c) {
        QColor q = QColor::fromRgb(c).toHsl();
        // The same hue wrap as in hsvAdjust, applied in HSL.
        const int h = q.hslHue() < 0 ? 0 : ((q.hslHue() + hue) % 360 + 360) % 360;
        q.setHsl(h, std::clamp(q.hslSaturation() + saturation * 255 / 100, 0, 255), std::clamp(q.lightness() + lightness * 255 / 100, 0, 255));
        return qRgba(q.red(), q.green(), q.blue(), qAlpha(c));
    });
}

QImage rgbAdjust(const QImage& image, int red, int green, int blue)
{
    return perPixel(image, [&](QRgb c) {
        // The channel offsets are added as they are and clamped.
        return qRgba(clampByte(qRed(c) + red), clampByte(qGreen(c) + green), clampByte(qBlue(c) + blue), qAlpha(c));
    });
}

// Equalises red, green and blue each on its own histogram, so hues can shift.
QImage equalize(const QImage& image)
{
    const QImage src = working(image);
    std::array<std::array<int64_t, 256>, 3> histogram{};
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = at(src, x, y);
            ++histogram[0][size_t(qRed(c))];
            ++histogram[1][size_t(qGreen(c))];
            ++histogram[2][size_t(qBlue(c))];
        }
    // The classic mapping: (cdf(v) - cdf_min) / (n - cdf_min) * 255.
    std::array<std::array<uint8_t, 256>, 3> map{};
    const int64_t n = int64_t(src.width()) * src.height();
    for (size_t ch = 0; ch < 3; ++ch) {
        // `first` becomes the cdf at the first occupied value. When every pixel shares one value
        // (n == first), the map stays the identity, which avoids dividing by zero. Example: reds
        // 10, 10, 20, 30 give first = 2, and map 10 to 0, 20 to 128 and 30 to 255.
        int64_t cdf = 0, first = 0;
        for (size_t v = 0; v < 256; ++v) {
            cdf += histogram[ch][v];
            if (!first)
                first = cdf;
            map[ch][v] = n == first ? uint8_t(v) : uint8_t(clampByte(double(cdf - first) / double(n - first) * 255.0));
        }
    }
    return perPixel(src, [&](QRgb c) {
        return qRgba(map[0][size_t(qRed(c))], map[1][size_t(qGreen(c))], map[2][size_t(qBlue(c))], qAlpha(c));
    });
}

// keep is the kept fraction of the frequency radius, clamped to 0-1. Each channel goes through a
// real 2D FFT, and coefficients farther from zero frequency than keep x sqrt(2), in half-size
// units, are zeroed. The inverse transform then gives the channel back. A keep of 1 changes
// nothing.
QImage fftLowPass(const QImage& image, double keep)
{
    QImage out = working(image);
    const int w = out.width(), h = out.height();
    if (w == 0 || h == 0)
        return out;
    if (!fftwApi().error.isEmpty()) {
        // The filter has no error to give: the picture stays as it is, and the log says why.
        qWarning("%s", qUtf8Printable(fftwApi().error));
        return out;
    }
    // A real-to-complex transform stores only w/2 + 1 columns, because the rest mirror them.
    const int cw = w / 2 + 1;
    std::vector<double> plane(size_t(w) * size_t(h));
    fftw_complex* spectrum = fftwApi().fftw_alloc_complex(size_t(h) * size_t(cw));
    fftw_plan forward, backward;
    {
        // Planning is not thread-safe in FFTW; the transforms are.
        static std::mutex planning;
        std::lock_guard lock(planning);
        forward = fftwApi().fftw_plan_dft_r2c_2d(h, w, plane.data(), spectrum, FFTW_ESTIMATE);
        backward = fftwApi().fftw_plan_dft_c2r_2d(h, w, spectrum, plane.data(), FFTW_ESTIMATE);
    }
    const double limit = std::clamp(keep, 0.0, 1.0);
    for (int ch = 0; ch < 3; ++ch) {
        const int shift = 16 - 8 * ch;   // red, green, blue
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane[size_t(y) * size_t(w) + size_t(x)] = double((at(out, x, y) >> shift) & 0xFF);
        fftwApi().fftw_execute(forward);
        for (int y = 0; y < h; ++y) {
            // Rows past h/2 stand for negative frequencies, so their distance is h - y; columns
            // hold only non-negative frequencies. Example, 8 x 8 with keep 0.5 (cut at 0.707): x
            // 2, y 2 gives 0.707 and stays, while x 3, y 0 gives 0.75 and is zeroed.
            const double fy = double(std::min(y, h - y)) / std::max(1, h / 2);
            for (int x = 0; x < cw; ++x) {
                const double fx = double(x) / std::max(1, w / 2);
                if (std::sqrt(fx * fx + fy * fy) > limit * std::numbers::sqrt2) {
                    spectrum[size_t(y) * size_t(cw) + size_t(x)][0] = 0;
                    spectrum[size_t(y) * size_t(cw) + size_t(x)][1] = 0;
                }
            }
        }
        fftwApi().fftw_execute(backward);
        // FFTW's transforms are unnormalised, so the round trip multiplies every value by w x h.
        const double scale = 1.0 / (double(w) * double(h));
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int v = clampByte(plane[size_t(y) * size_t(w) + size_t(x)] * scale);
                // Only this channel's byte is replaced, so alpha and the other channels stay. The
                // next channel still reads its own untouched byte from out.
                row[x] = (row[x] & ~(0xFFu << shift)) | (uint32_t(v) << shift);
            }
        }
    }
    {
        static std::mutex destroying;
        std::lock_guard lock(destroying);
        // The plans are created afresh for each call and destroyed under a lock before the buffer
        // is freed.
        fftwApi().fftw_destroy_plan(forward);
        fftwApi().fftw_destroy_plan(backward);
    }
    fftwApi().fftw_free(spectrum);
    return out;
}

// The kernel is row-major over the 3 x 3 neighbourhood: k % 3 - 1 is the x offset and k / 3 - 1
// the y offset. Sums are divided by divisor (0 is taken as 1) and then bias is added; for example,
// all ones with divisor 9 is a box blur. Reads come from src, so new values do not feed into their
// neighbours.
QImage convolve3x3(const QImage& image, const int (&kernel)[9], int divisor, int bias)
{
    const QImage src = working(image);
    QImage out = src;
    const int d = divisor == 0 ? 1 : divisor;
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 9; ++k) {
                const QRgb c = at(src, x + k % 3 - 1, y + k / 3 - 1);
                r += kernel[k] * qRed(c);
                g += kernel[k] * qGreen(c);
                b += kernel[k] * qBlue(c);
            }
            row[x] = qRgba(clampByte(double(r) / d + bias), clampByte(double(g) / d + bias), clampByte(double(b) / d + bias),
                           qAlpha(at(src, x, y)));
        }
    }
    return out;
}

QImage bumpMap(const QImage& image, int depth)
{
    const QImage src = working(image);
    QImage out = src;
    // depth is a percentage: 100 adds the grey difference unscaled.
    const double k = depth / 100.0;
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            // The slope towards the light (upper left) brightens, away from it darkens.
            const int slope = qGray(at(src, x - 1, y - 1)) - qGray(at(src, x + 1, y + 1));
            const double light = slope * k;
            const QRgb c = at(src, x, y);
            row[x] = qRgba(clampByte(qRed(c) + light), clampByte(qGreen(c) + light), clampByte(qBlue(c) + light), qAlpha(c));
        }
    }
    return out;
}

QImage lens(const QImage& image, double refraction)
{
    const QImage src = working(image);
    QImage out = src;
    const double cx = (src.width() - 1) / 2.0, cy = (src.height() - 1) / 2.0;
    // Only pixels within radius of the centre, where radius is half the shorter side, are moved;
    // the rest stay as they are.
    const double radius = std::min(src.width(), src.height()) / 2.0;
    const double n = std::max(1.0, refraction);
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
            if (d >= radius || radius <= 0)
                continue;
            // Magnified towards the centre: the source point lies nearer the middle.
            const double t = std::pow(d / radius, n);
            // The source lies at distance radius x (d / radius)^n, never farther out than d.
            // Example: n = 2 and d = radius / 2 put the source at radius / 4. A refraction below 1
            // counts as 1, which leaves the picture unchanged.
            const double f = d > 0 ? t * radius / d : 0;
            row[x] = at(src, int(std::lround(cx + dx * f)), int(std::lround(cy + dy * f)));
        }
    }
    return out;
}

QImage wave(const QImage& image, int amplitude, int wavelength)
{
    const QImage src = working(image);
    QImage out = src;
    const double l = std::max(1, wavelength);
    for (int y = 0; y < src.height(); ++y) {
        // Each row is shifted sideways by amplitude x sin(2 pi y / wavelength), with edges
        // repeated. A wavelength below 1 counts as 1.
        const int shift = int(std::lround(amplitude * std::sin(2 * std::numbers::pi * y / l)));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            row[x] = at(src, x - shift, y);
    }
    return out;
}

// Dilate takes the per-channel maximum and erode the minimum over a square window of side 2r + 1.
// A radius of 0 copies the picture, and alpha comes from the centre pixel.
QImage morph(const QImage& image, bool dilate, int radius)
{
    const QImage src = working(image);
    QImage out = src;
    const int r = std::max(0, radius);
    for (int y = 0; y < src.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            int v[3] = {dilate ? 0 : 255, dilate ? 0 : 255, dilate ? 0 : 255};
            for (int j = -r; j <= r; ++j)
                for (int i = -r; i <= r; ++i) {
                    const QRgb c = at(src, x + i, y + j);
                    const int p[3] = {qRed(c), qGreen(c), qBlue(c)};
                    for (int k = 0; k < 3; ++k)
                        v[k] = dilate ? std::max(v[k], p[k]) : std::min(v[k], p[k]);
                }
            row[x] = qRgba(v[0], v[1], v[2], qAlpha(at(src, x, y)));
        }
    }
    return out;
}

QImage rotate(const QImage& image, double degrees, QRgb background)
{
    const QImage src = working(image);
    QTransform turn;
    turn.rotate(-degrees);
    const QRect box = turn.mapRect(QRectF(src.rect())).toAlignedRect();
    // fmod works on the magnitude, so -270 and 450 both give 0.
    const double quarter = std::fmod(std::fabs(degrees), 90.0);
    if (quarter == 0.0)
        return src.transformed(turn);   // exact quarter turns move pixels, no resampling
    // Other angles draw the smoothed picture into the rotated bounding box, which is filled with
    // background first. Translating by -box.topLeft moves the turned picture into that box, and
    // the corners keep the background.
    QImage out(box.size(), src.format());
    out.fill(background);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(-box.topLeft());
    p.setTransform(turn, true);
    p.drawImage(0, 0, src);
    return out;
}

} // namespace plat
