#pragma once
// How the viewer samples the picture when it is drawn scaled.
//   Nearest  nearest pixel (hard pixels when zoomed in).
//   Linear   bilinear; below half size it reads from the pre-halved levels (area averages), so a
//            picture shown small is smoothed instead of aliased.
//   Spline   cubic B-spline (Mitchell-Netravali B = 1, C = 0): smooth, no overshoot, slightly soft.
//   Lanczos  Lanczos-3 (windowed sinc, radius 3): sharpest, some ringing at hard edges.
//   Mitchell Mitchell-Netravali B = C = 1/3: the usual balance of sharpness and ringing.
// The three kernels are applied separably to the visible part only, widened by the reduction factor
// when the picture is shown smaller, so they antialias as well as interpolate.
#include <QImage>
#include <QRect>

namespace plat {

enum class Resampler { Nearest, Linear, Spline, Lanczos, Mitchell };

// True for the kernels that resampleAxisAligned draws (Spline, Lanczos, Mitchell).
bool isKernelResampler(Resampler r);

// Renders the part `target` (device pixels) of the picture src drawn with the scale (sx, sy) and the
// offset (tx, ty): source pixel centre (u + 0.5, v + 0.5) lands on device point
// ((u + 0.5) * sx + tx, (v + 0.5) * sy + ty). Outside the picture the edge pixels repeat; the caller
// clips to the picture's rectangle. src must be Format_ARGB32_Premultiplied or Format_RGB32; the result
// is ARGB32_Premultiplied of target's size. Work memory is bounded by the target's size (the
// picture is processed in bands), whatever the scale.
QImage resampleAxisAligned(const QImage& src, double sx, double sy, double tx, double ty, const QRect& target,
                           Resampler kernel);

} // namespace plat
