#include "platform/transitions/Transitions.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

using K = TTransitionKind;
using D = TTransitionDir;

constexpr int kRollMs = 2000;

const std::array<TTransition, kTransitionCount> kEffects{{
    {"alpha_1", K::Blend},
    {"alpha_2", K::Blend, D::Default, 2},
    {"block", K::Block},
    {"block_puzzle", K::Block, D::Default, 1, true},
    {"block_dual_puzzle", K::Block, D::Default, 1, true, true},
    {"circle", K::Circle},
    {"diagonal", K::Diagonal},
    {"drip_left", K::Drip, D::Left},
    {"drip_down", K::Drip, D::Down},
    {"drip_right", K::Drip, D::Right},
    {"drip_up", K::Drip, D::Up},
    {"cut", K::Cut, D::Default, 1, false, false, 0},
    {"fuse", K::Fuse},
    {"interlaced", K::Interlaced},
    {"push_down", K::Push, D::Down},
    {"push_left", K::Push, D::Left},
    {"push_right", K::Push, D::Right},
    {"push_up", K::Push, D::Up},
    {"radial_1", K::Radial},
    {"radial_2", K::Radial, D::Default, 2},
    {"roll_down", K::Roll, D::Down, 1, false, false, kRollMs},
    {"roll_left", K::Roll, D::Left, 1, false, false, kRollMs},
    {"roll_right", K::Roll, D::Right, 1, false, false, kRollMs},
    {"roll_up", K::Roll, D::Up, 1, false, false, kRollMs},
    {"slide_down", K::Slide, D::Down},
    {"slide_d_l", K::Slide, D::DownLeft},
    {"slide_d_r", K::Slide, D::DownRight},
    {"slide_in", K::Slide, D::In},
    {"slide_l", K::Slide, D::Left},
    {"slide_out", K::Slide, D::Out},
    {"slide_r", K::Slide, D::Right},
    {"slide_up", K::Slide, D::Up},
    {"slide_u_l", K::Slide, D::UpLeft},
    {"slide_u_r", K::Slide, D::UpRight},
    {"water_down", K::Waterfall, D::Down},
    {"water_left", K::Waterfall, D::Left},
    {"water_right", K::Waterfall, D::Right},
    {"water_up", K::Waterfall, D::Up},
    {"wipe_d", K::Wipe, D::Down},
    {"wipe_d_l", K::Wipe, D::DownLeft, 1, false, false, 1000, true},
    {"wipe_d_r", K::Wipe, D::DownRight, 1, false, false, 1000, true},
    {"wipe_in", K::Wipe, D::In, 1, false, false, 1000, true},
    {"wipe_l", K::Wipe, D::Left},
    {"wipe_out", K::Wipe, D::Out, 1, false, false, 1000, true},
    {"wipe_r", K::Wipe},
    {"wipe_up", K::Wipe, D::Up},
    {"wipe_u_l", K::Wipe, D::UpLeft, 1, false, false, 1000, true},
    {"wipe_u_r", K::Wipe, D::UpRight, 1, false, false, 1000, true},
}};

// A well-mixed 32-bit value of one or two integers (the random looks come from it).
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The frame's pixels from Source, row by row (the two have one size and format).
void copyPixels(QImage& Frame, const QImage& Source)
{
    const qsizetype row = qsizetype(Source.width()) * 4;
    for (int y = 0; y < Source.height(); ++y)
        std::memcpy(Frame.scanLine(y), Source.constScanLine(y), size_t(row));
}

// Source's pixels in Area, unblended, at the same place of the frame.
void put(QPainter& p, const QImage& Source, const QRect& Area)
{
    const QRect r = Area & Source.rect();
    if (!r.isEmpty())
        p.drawImage(r.topLeft(), Source, r);
}

// Along the effect's axis: how far a movement in Dir has come (0 .. Length).
int reach(double T, int Length)
{
    return std::clamp(int(std::lround(T * Length)), 0, Length);
}

// The picture's rows (or columns, when Across) that a front moving by Dir has reached: [0, e) for
// Down/Right, [Length - e, Length) for Up/Left.
QRect reachedBand(D Dir, int e, int w, int h)
{
    switch (Dir) {
    case D::Up:
        return QRect(0, h - e, w, e);
    case D::Left:
        return QRect(w - e, 0, e, h);
    case D::Right:
        return QRect(0, 0, e, h);
    default:
        return QRect(0, 0, w, e);
    }
}

bool vertical(D Dir)
{
    return Dir == D::Down || Dir == D::Up || Dir == D::Default;
}

void blend(QPainter& p, const TTransition& s, const QImage& B, double t)
{
    if (s.Passes < 2) {
        p.setOpacity(t);
        p.drawImage(0, 0, B);
        return;
    }
    // Two passes: the even rows fade in first, then the odd ones.
    const bool second = t >= 0.5;
    const double pass = second ? t * 2 - 1 : t * 2;
    for (int y = 0; y < B.height(); ++y) {
        const bool even = y % 2 == 0;
        if (even && second) {
            put(p, B, QRect(0, y, B.width(), 1));
        } else if (even != second && pass > 0) {   // this pass's rows
            p.setOpacity(pass);
            put(p, B, QRect(0, y, B.width(), 1));
            p.setOpacity(1);
        }
    }
}

// Tiles: a grid of about 16 x 12, revealed in a fixed shuffled order.
void block(QPainter& p, const TTransition& s, const QImage& B, double t)
{
    const int w = B.width(), h = B.height();
    const int cols = std::min(16, w), rows = std::min(12, h);
    const int n = cols * rows;
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffle(4101);
    std::shuffle(order.begin(), order.end(), shuffle);
    if (s.Puzzle)
        std::stable_partition(order.begin(), order.end(), [&](int i) { return (i / cols + i % cols) % 2 == 0; });
    if (s.Dual)   // each tile of the first half brings its mirror tile (n - 1 - i)
        order.erase(std::remove_if(order.begin(), order.end(), [&](int i) { return i >= (n + 1) / 2; }), order.end());
    const int shown = int(std::floor(t * double(order.size())));
    const auto tile = [&](int i) {
        const int c = i % cols, r = i / cols;
        return QRect(QPoint(c * w / cols, r * h / rows), QPoint((c + 1) * w / cols - 1, (r + 1) * h / rows - 1));
    };
    for (int k = 0; k < shown; ++k) {
        put(p, B, tile(order[size_t(k)]));
        if (s.Dual)
            put(p, B, tile(n - 1 - order[size_t(k)]));
    }
}

void clipped(QPainter& p, const QImage& B, const QPainterPath& Path)
{
    p.save();
    p.setClipPath(Path);
    p.drawImage(0, 0, B);
    p.restore();
}

void circle(QPainter& p, const QImage& B, double t)
{
    const QPointF c(B.width() / 2.0, B.height() / 2.0);
    const double r = t * std::hypot(B.width(), B.height()) / 2;
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    clipped(p, B, disc);
}

void radial(QPainter& p, const TTransition& s, const QImage& B, double t)
{
    // A clock hand from twelve o'clock, clockwise; two passes sweep two opposite sectors.
    const QPointF c(B.width() / 2.0, B.height() / 2.0);
    const double r = std::hypot(B.width(), B.height());
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const double sweep = 360.0 / s.Passes;
    QPainterPath path;
    for (int k = 0; k < s.Passes; ++k) {
        const double start = 90 - k * sweep;
        path.moveTo(c);
        path.arcTo(box, start, -t * sweep);
        path.closeSubpath();
    }
    clipped(p, B, path);
}

// Square cells revealed along the diagonal from the top-left corner, a staircase edge.
void diagonal(QPainter& p, const QImage& B, double t)
{
    const int w = B.width(), h = B.height();
    const int cell = std::max(1, (std::max(w, h) + 23) / 24);
    const int cols = (w + cell - 1) / cell, rows = (h + cell - 1) / cell;
    const double front = t * (cols + rows - 1);
    for (int r = 0; r < rows; ++r) {
        const int c = std::clamp(int(std::ceil(front - r)), 0, cols);
        if (c > 0)
            put(p, B, QRect(0, r * cell, c * cell, cell));
    }
}

// Strips of the front's width, each running on after its own delay (0.05 .. 0.4 of the effect).
void drip(QPainter& p, const TTransition& s, const QImage& B, double t)
{
    const int w = B.width(), h = B.height();
    const bool down = vertical(s.Dir);
    const int across = down ? w : h, along = down ? h : w;
    const int strip = std::max(1, across / 64);
    for (int a = 0, i = 0; a < across; a += strip, ++i) {
        const double delay = 0.05 + 0.35 * (mix(uint32_t(i) * 2654435761U + 31) / 4294967296.0);
        const double progress = std::clamp((t - delay) / 0.5, 0.0, 1.0);
        const int e = reach(progress, along);
        const int thick = std::min(strip, across - a);
        QRect band = reachedBand(s.Dir, e, w, h);
        band = down ? QRect(a, band.y(), thick, band.height()) : QRect(band.x(), a, band.width(), thick);
        put(p, B, band);
    }
}

void fuse(QImage& Frame, const QImage& B, double t)
{
    const uint32_t limit = uint32_t(std::min(t, 1.0) * 4294967295.0);
    for (int y = 0; y < B.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(Frame.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(B.constScanLine(y));
        const uint32_t row = uint32_t(y) * 0x9E3779B1U;
        for (int x = 0; x < B.width(); ++x)
            if (mix(row ^ (uint32_t(x) * 0x85EBCA77U)) < limit)
                out[x] = in[x];
    }
}

// The even rows from the top down in the first half, the odd rows from the bottom up in the second.
void interlaced(QPainter& p, const QImage& B, double t)
{
    const int w = B.width(), h = B.height();
    const int even = t >= 0.5 ? h : reach(t * 2, h);
    const int odd = t >= 0.5 ? reach(t * 2 - 1, h) : 0;
    for (int y = 0; y < h; ++y)
        if (y % 2 == 0 ? y < even : y >= h - odd)
            put(p, B, QRect(0, y, w, 1));
}

// Where B stands while it moves in by Dir from outside the frame: (1 - t) of the way still to go.
QPoint entering(D Dir, double t, int w, int h)
{
    const int dx = reach(1 - t, w), dy = reach(1 - t, h);
    switch (Dir) {
    case D::Down: return {0, -dy};
    case D::Up: return {0, dy};
    case D::Left: return {dx, 0};
    case D::Right: return {-dx, 0};
    case D::DownLeft: return {dx, -dy};
    case D::DownRight: return {-dx, -dy};
    case D::UpLeft: return {dx, dy};
    case D::UpRight: return {-dx, dy};
    default: return {0, 0};
    }
}

void push(QPainter& p, const TTransition& s, const QImage& A, const QImage& B, double t)
{
    const int w = A.width(), h = A.height();
    const QPoint b = entering(s.Dir, t, w, h);
    // A leaves by the same movement: it stands one frame away from B.
    QPoint a = b;
    switch (s.Dir) {
    case D::Down: a.ry() += h; break;
    case D::Up: a.ry() -= h; break;
    case D::Left: a.rx() -= w; break;
    default: a.rx() += w; break;
    }
    p.drawImage(a, A);
    p.drawImage(b, B);
}

QRect centred(double f, int w, int h)
{
    const int cw = reach(f, w), ch = reach(f, h);
    return QRect((w - cw) / 2, (h - ch) / 2, cw, ch);
}

void slide(QPainter& p, const TTransition& s, const QImage& A, const QImage& B, double t)
{
    const int w = A.width(), h = A.height();
    if (s.Dir == D::In) {   // B grows from the centre over A
        const QRect r = centred(t, w, h);
        if (!r.isEmpty())
            p.drawImage(r, B);
    } else if (s.Dir == D::Out) {   // A shrinks into the centre, uncovering B
        p.drawImage(0, 0, B);
        const QRect r = centred(1 - t, w, h);
        if (!r.isEmpty())
            p.drawImage(r, A);
    } else {
        p.drawImage(entering(s.Dir, t, w, h), B);
    }
}

// Roll and waterfall: B stands revealed behind a front moving by Dir; ahead of the front a band
// shows what is coming: a roll the next part of B squeezed to half, a waterfall the front's own
// line of B drawn out like falling water.
void front(QPainter& p, const TTransition& s, const QImage& B, double t)
{
    const int w = B.width(), h = B.height();
    const bool down = vertical(s.Dir);
    const int along = down ? h : w;
    const int e = reach(t, along);
    const int band = std::max(1, along / 8);
    put(p, B, reachedBand(s.Dir, e, w, h));
    if (e >= along)
        return;
    const bool roll = s.Kind == K::Roll;
    const int len = std::min(band, along - e);
    // Band: the frame's lines [e, e + len) from the front (mirrored for Up and Left); its source:
    // [e, e + 2 len) of B for a roll, line e for a waterfall.
    const bool back = s.Dir == D::Up || s.Dir == D::Left;
    const int srcLen = roll ? std::min(2 * len, along - e) : 1;
    const int to = back ? along - e - len : e;
    const int from = back ? along - e - srcLen : e;
    const QRect target = down ? QRect(0, to, w, len) : QRect(to, 0, len, h);
    const QRect source = down ? QRect(0, from, w, srcLen) : QRect(from, 0, srcLen, h);
    p.drawImage(target, B, source);
}

void wipe(QPainter& p, const TTransition& s, const QImage& A, const QImage& B, double t)
{
    const int w = B.width(), h = B.height();
    switch (s.Dir) {
    case D::In: {   // the edges close in on the centre
        p.drawImage(0, 0, B);
        const QRect r = centred(1 - t, w, h);
        put(p, A, r);
        return;
    }
    case D::Out:
        put(p, B, centred(t, w, h));
        return;
    case D::DownLeft:
    case D::DownRight:
    case D::UpLeft:
    case D::UpRight: {
        // A straight edge across the diagonal from the corner the wipe starts at.
        const bool fromRight = s.Dir == D::DownLeft || s.Dir == D::UpLeft;
        const bool fromBottom = s.Dir == D::UpLeft || s.Dir == D::UpRight;
        const double cx = fromRight ? w : 0, cy = fromBottom ? h : 0;
        const double dx = (fromRight ? -2.0 : 2.0) * t * w, dy = (fromBottom ? -2.0 : 2.0) * t * h;
        QPainterPath path;
        path.addPolygon(QPolygonF({QPointF(cx, cy), QPointF(cx + dx, cy), QPointF(cx, cy + dy)}));
        path.closeSubpath();
        clipped(p, B, path);
        return;
    }
    default:
        break;
    }
    // Straight wipes: a soft band an eighth of the way wide trails the edge, B fading in across it.
    const D dir = s.Dir == D::Default ? D::Right : s.Dir;
    const bool down = vertical(dir);
    const int along = down ? h : w;
    const int band = s.HardEdge ? 0 : std::max(1, along / 8);
    const double edge = t * (along + band);
    const int full = std::clamp(int(std::floor(edge - band)), 0, along);
    put(p, B, reachedBand(dir, full, w, h));
    for (int i = full; i < along && i < edge; ++i) {
        const double f = std::clamp((edge - i) / std::max(band, 1), 0.0, 1.0);
        const int line = dir == D::Up || dir == D::Left ? along - 1 - i : i;
        p.setOpacity(f);
        put(p, B, down ? QRect(0, line, w, 1) : QRect(line, 0, 1, h));
    }
    p.setOpacity(1);
}

} // namespace

const std::array<TTransition, kTransitionCount>& SlideTransitions()
{
    return kEffects;
}

int TransitionIndex(const QString& Name)
{
    for (int i = 0; i < kTransitionCount; ++i)
        if (Name == QLatin1String(kEffects[size_t(i)].Name))
            return i;
    return -1;
}

QImage TransitionImage(const QImage& Picture)
{
    if (Picture.format() == QImage::Format_RGB32)
        return Picture;
    return Picture.convertToFormat(QImage::Format_RGB32);
}

void RenderTransition(const TTransition& Effect, const QImage& A, const QImage& B, double T, QImage& Frame)
{
    if (Frame.isNull() || A.size() != Frame.size() || B.size() != Frame.size())
        return;
    const double t = std::isnan(T) ? 0.0 : std::clamp(T, 0.0, 1.0);
    if (t >= 1 || (Effect.Kind == K::Cut && t > 0)) {
        copyPixels(Frame, B);
        return;
    }
    copyPixels(Frame, A);
    if (t <= 0)
        return;
    if (Effect.Kind == K::Fuse) {
        fuse(Frame, B, t);
        return;
    }
    QPainter p(&Frame);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    switch (Effect.Kind) {
    case K::Blend: blend(p, Effect, B, t); break;
    case K::Block: block(p, Effect, B, t); break;
    case K::Circle: circle(p, B, t); break;
    case K::Diagonal: diagonal(p, B, t); break;
    case K::Drip: drip(p, Effect, B, t); break;
    case K::Interlaced: interlaced(p, B, t); break;
    case K::Push: push(p, Effect, A, B, t); break;
    case K::Radial: radial(p, Effect, B, t); break;
    case K::Roll:
    case K::Waterfall: front(p, Effect, B, t); break;
    case K::Slide: slide(p, Effect, A, B, t); break;
    case K::Wipe: wipe(p, Effect, A, B, t); break;
    case K::Cut:
    case K::Fuse: break;
    }
}
