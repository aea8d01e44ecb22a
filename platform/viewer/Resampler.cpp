/*
 * Resamples a target rectangle with a separable kernel in two passes: makeTaps turns each device
 * column, and each band's device rows, into clamped source indices with normalised weights; the
 * horizontal pass filters a band's source rows into float ARGB rows, and the vertical pass
 * combines those rows into premultiplied output pixels. Any resampler other than the three kernels
 * gets a box of width 1.
 */
#include "platform/viewer/Resampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat {

namespace {

// Mitchell-Netravali piecewise cubic in |x|: one polynomial inside 1, another between 1 and 2,
// zero beyond, so its support is radius 2.
double mitchellNetravali(double x, double b, double c)
{
    x = std::fabs(x);
    if (x < 1.0)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0;
    if (x < 2.0)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6.0;
    return 0.0;
}

double sinc(double x)
{
    if (std::fabs(x) < 1e-9)
        return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

double kernelValue(Resampler k, double x)
{
    switch (k) {
    case Resampler::Spline:
        return mitchellNetravali(x, 1.0, 0.0);
    case Resampler::Mitchell:
        return mitchellNetravali(x, 1.0 / 3.0, 1.0 / 3.0);
    case Resampler::Lanczos:
        // Lanczos-3 window: sinc times a sinc stretched threefold, cut to zero from |x| = 3.
        return std::fabs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    default:
        return std::fabs(x) < 0.5 ? 1.0 : 0.0;
    }
}

double kernelRadius(Resampler k) { return k == Resampler::Lanczos ? 3.0 : 2.0; }

// The source taps of each device pixel along one axis.
struct Taps {
    std::vector<int> first;      // first tap's offset into index/weight per device pixel
    std::vector<int> index;      // source pixel (clamped to the picture)
    std::vector<float> weight;   // normalised weights
    int lo = 0, hi = -1;         // range of source pixels used
};

Taps makeTaps(int deviceStart, int count, double scale, double offset, int sourceSize, Resampler k)
{
    Taps t;
    // Example: at scale 0.25 the kernel is stretched fourfold, so a cubic reaches 8 source pixels
    // on each side and averages what it spans instead of skipping it.
    const double widen = std::max(1.0, 1.0 / scale);   // widen the kernel when reducing
    const double radius = kernelRadius(k) * widen;
    t.first.reserve(size_t(count) + 1);
    t.lo = sourceSize;
    for (int i = 0; i < count; ++i) {
        // The device pixel's centre mapped back into source pixel coordinates: with scale 2 and
        // offset 0, device pixel 0 lands at -0.25, so Lanczos taps run from -3 to 2, and those
        // below 0 all read pixel 0.
        const double centre = (deviceStart + i + 0.5 - offset) / scale - 0.5;
        const int j0 = int(std::ceil(centre - radius));
        const int j1 = int(std::floor(centre + radius));
        t.first.push_back(int(t.index.size()));
        double sum = 0;
        const size_t start = t.weight.size();
        for (int j = j0; j <= j1; ++j) {
            const double w = kernelValue(k, (j - centre) / widen);
            if (w == 0.0)
                continue;
            // Clamping repeats the edge pixel for taps outside the picture, so their weight stays
            // in the sum.
            const int clamped = std::clamp(j, 0, sourceSize - 1);
            t.index.push_back(clamped);
            t.weight.push_back(float(w));
            sum += w;
            t.lo = std::min(t.lo, clamped);
            t.hi = std::max(t.hi, clamped);
        }
        if (t.weight.size() == start) {   // cannot happen with these kernels; keep a tap anyway
            const int clamped = std::clamp(int(std::lround(centre)), 0, sourceSize - 1);
            t.index.push_back(clamped);
            t.weight.push_back(1.0f);
            sum = 1.0;
            t.lo = std::min(t.lo, clamped);
            t.hi = std::max(t.hi, clamped);
        }
        // Without this a widened kernel would sum to about widen (4 at scale 0.25) and brighten
        // the result; after it the weights add up to 1.
        for (size_t n = start; n < t.weight.size(); ++n)
            t.weight[n] = float(t.weight[n] / sum);
    }
    // first ends with count + 1 entries, so the taps of device pixel i run from first[i] up to
    // first[i + 1].
    t.first.push_back(int(t.index.size()));
    return t;
}

} // namespace

bool isKernelResampler(Resampler r)
{
    return r == Resampler::Spline || r == Resampler::Lanczos || r == Resampler::Mitchell;
}

QImage resampleAxisAligned(const QImage& src, double sx, double sy, double tx, double ty, const QRect& target,
                           Resampler kernel)
{
    if (src.isNull() || target.isEmpty() || !(sx > 0) || !(sy > 0))
        return {};
    QImage out(target.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    const int w = target.width();
    const Taps xt = makeTaps(target.left(), w, sx, tx, src.width(), kernel);
    // The top byte of RGB32 pixels is not read; they count as fully opaque.
    const bool opaque = src.format() == QImage::Format_RGB32;

    // Rows are done in bands so that the horizontal pass keeps only a band's source rows.
    constexpr int kBand = 32;
    std::vector<float> rows;
    for (int y0 = 0; y0 < target.height(); y0 += kBand) {
        const int bandRows = std::min(kBand, target.height() - y0);
        const Taps yt = makeTaps(target.top() + y0, bandRows, sy, ty, src.height(), kernel);
        // The band needs source rows yt.lo to yt.hi; each is filtered horizontally once into w
        // float ARGB pixels and shared by every output row in the band.
        const int srcRows = yt.hi - yt.lo + 1;
        rows.assign(size_t(srcRows) * size_t(w) * 4, 0.0f);
        for (int r = 0; r < srcRows; ++r) {
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(yt.lo + r));
            float* dst = rows.data() + size_t(r) * size_t(w) * 4;
            for (int x = 0; x < w; ++x) {
                float a = 0, rr = 0, g = 0, b = 0;
                for (int n = xt.first[x]; n < xt.first[x + 1]; ++n) {
                    const QRgb p = line[xt.index[n]];
                    const float f = xt.weight[n];
                    a += f * float(opaque ? 255 : qAlpha(p));
                    rr += f * float(qRed(p));
                    g += f * float(qGreen(p));
                    b += f * float(qBlue(p));
                }
                dst[4 * x] = a;
                dst[4 * x + 1] = rr;
                dst[4 * x + 2] = g;
                dst[4 * x + 3] = b;
            }
        }
        for (int y = 0; y < bandRows; ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y0 + y));
            for (int x = 0; x < w; ++x) {
                float acc[4] = {0, 0, 0, 0};
                for (int n = yt.first[y]; n < yt.first[y + 1]; ++n) {
                    const float* p = rows.data() + (size_t(yt.index[n] - yt.lo) * size_t(w) + size_t(x)) * 4;
                    const float f = yt.weight[n];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += f * p[c];
                }
                // Kernels with negative lobes overshoot; a premultiplied colour may not exceed its alpha.
                const int a = std::clamp(int(std::lround(acc[0])), 0, 255);
                // Example: acc with alpha 200.4 and red 210.7 gives alpha 200 and red 200.
                const auto channel = [a](float v) { return std::clamp(int(std::lround(v)), 0, a); };
                line[x] = qRgba(channel(acc[1]), channel(acc[2]), channel(acc[3]), a);
            }
        }
    }
    return out;
}

} // namespace plat
