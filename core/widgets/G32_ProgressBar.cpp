/*
 * Paints a progress bar into a back buffer and copies that to the screen. Setters store a value
 * and mark the buffer stale; paintEvent rebuilds the buffer only when it is stale or the size
 * changed, and DoPaintBuffer draws the well, the bar, its shading and its edges through the
 * clipped Canvas helpers. Mouse events are only passed on as signals with whole-pixel coordinates.
 */
#include "core/widgets/G32_ProgressBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

int clampChannel(int v)
{
    return std::clamp(v, 0, 255);
}

// Shifts each colour channel by n within 0..255 and keeps alpha, so (200, 100, 10) shifted by 64
// gives (255, 164, 74).
QRgb offset(QRgb c, int n)
{
    return qRgba(clampChannel(qRed(c) + n), clampChannel(qGreen(c) + n), clampChannel(qBlue(c) + n), qAlpha(c));
}

// Source over destination with the given opacity, rounded to nearest.
QRgb blend(QRgb dst, QRgb src, int alpha)
{
    // Adding 127 before dividing rounds: white at opacity 163 over a 0 channel gives (255*163 +
    // 127) / 255 = 163.
    auto mix = [alpha](int s, int d) { return (s * alpha + d * (255 - alpha) + 127) / 255; };
    return qRgba(mix(qRed(src), qRed(dst)), mix(qGreen(src), qGreen(dst)), mix(qBlue(src), qBlue(dst)), qAlpha(dst));
}

// Drawing on the buffer; everything is clipped to it.
class Canvas {
public:
    // Only a reference is held, so the image must outlive the canvas.
    explicit Canvas(QImage& img) : m_img(img) {}

    template <class F>
    void hline(int x1, int x2, int y, F&& apply)   // x2 inclusive
    {
        if (y < 0 || y >= m_img.height())
            return;
        auto* row = reinterpret_cast<QRgb*>(m_img.scanLine(y));
        // Columns are clipped to 0..width-1; a span with x1 above x2 draws nothing.
        for (int x = std::max(x1, 0); x <= std::min(x2, m_img.width() - 1); ++x)
            row[x] = apply(row[x]);
    }
    template <class F>
    void vline(int x, int y1, int y2, F&& apply)   // y2 inclusive
    {
        if (x < 0 || x >= m_img.width())
            return;
        for (int y = std::max(y1, 0); y <= std::min(y2, m_img.height() - 1); ++y) {
            auto* p = reinterpret_cast<QRgb*>(m_img.scanLine(y)) + x;
            *p = apply(*p);
        }
    }
    void hline(int x1, int x2, int y, QRgb c) { hline(x1, x2, y, [c](QRgb) { return c; }); }
    void vline(int x, int y1, int y2, QRgb c) { vline(x, y1, y2, [c](QRgb) { return c; }); }

private:
    QImage& m_img;
};

} // namespace

TG32_ProgressBar::TG32_ProgressBar(QWidget* owner)
    : QWidget(owner)
{
    // The default size is 150 by 16 pixels.
    resize(150, 16);
    // Qt skips erasing the background, since the buffer drawn in paintEvent covers the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRgb TG32_ProgressBar::ToBufferColor(plat::Colour colour, const QPalette& palette)
{
    const QColor c = plat::toQColor(colour, plat::SystemColourTable::fromPalette(palette));
    // Alpha is forced to opaque; a colour that cannot be resolved becomes opaque black.
    return c.isValid() ? (c.rgb() | 0xFF000000u) : qRgb(0, 0, 0);
}

void TG32_ProgressBar::Invalidate()
{
    // update() only schedules a paint, so several setters in a row lead to one rebuild.
    FBufferValid = false;
    update();
}

void TG32_ProgressBar::SetBackColor(plat::Colour value) { FBackColor = value; Invalidate(); }
void TG32_ProgressBar::SetColor(plat::Colour value) { FColor = value; Invalidate(); }
void TG32_ProgressBar::SetBorderStyle(TBorderStyle value) { FBorderStyle = value; Invalidate(); }
void TG32_ProgressBar::SetContrast(int value) { FContrast = value; Invalidate(); }
void TG32_ProgressBar::SetFramed(bool value) { FFramed = value; Invalidate(); }
void TG32_ProgressBar::SetMax(int value) { FMax = value; Invalidate(); }
void TG32_ProgressBar::SetMin(int value) { FMin = value; Invalidate(); }

void TG32_ProgressBar::SetPosition(int value)
{
    // An unchanged position neither rebuilds nor repaints; repaint() below paints at once.
    if (value == FPosition)
        return;
    FPosition = value;
    FBufferValid = false;
    repaint();
}

void TG32_ProgressBar::DoPaintBuffer()
{
    QImage& buf = FBuffer;
    Canvas cv(buf);
    const QPalette& pal = palette();
    const QRgb frame = ToBufferColor(plat::clWindowFrame, pal);
    const int w = buf.width(), h = buf.height();

    // The well. Rectangles are right/bottom exclusive.
    int left = 0, top = 0, right = w, bottom = h;
    if (FFramed) {
        cv.hline(left, right - 1, top, frame);
        cv.hline(left, right - 1, bottom - 1, frame);
        cv.vline(left, top, bottom - 1, frame);
        cv.vline(right - 1, top, bottom - 1, frame);
        // The frame takes one pixel on each side: at 150 by 16 the well is columns 1..148 and rows
        // 1..14.
        ++left, ++top, --right, --bottom;
    }
    const QRgb back = ToBufferColor(FBackColor, pal);
    for (int y = top; y < bottom; ++y)
        cv.hline(left, right - 1, y, back);
    // The top row and left column are darker by 32; without a frame the bottom row and right
    // column get the shadow lightened by 64.
    const QRgb shadow = offset(back, -32);
    cv.hline(left, right - 1, top, shadow);
    cv.vline(left, top + 1, bottom - 1, shadow);
    if (!FFramed) {
        const QRgb light = offset(shadow, 64);
        cv.hline(left, right - 1, bottom - 1, light);
        cv.vline(right - 1, top + 1, bottom - 1, light);
    }

    // The bar. 64-bit arithmetic: a wide range times the width must not overflow.
    int qLeft = 0, qTop = 0, qRight = w, qBottom = h;
    if (FFramed)
        ++qLeft, ++qTop, --qRight, --qBottom;
    // The bar's end is qLeft + (Position - Min) * width / (Max - Min): framed at 150 wide with
    // 0..100 and Position 50 it is 1 + 50 * 148 / 100 = 75. A position past Max keeps the full
    // width; one at or below Min, or Max not above Min, gives no bar.
    if (FMin < FPosition && FMin < FMax) {
        const qint64 x = qLeft + (qint64(FPosition) - FMin) * (qRight - qLeft) / (qint64(FMax) - FMin);
        if (x < qRight)
            qRight = int(x);
    } else {
        qRight = qLeft;
    }
    if (qLeft >= qRight || qTop >= qBottom)
        return;

    const QRgb bar = ToBufferColor(FColor, pal);
    if (FContrast != 0) {
        const int mid = (qTop + qBottom) / 2;
        const int ht = qBottom - qTop;
        for (int y = qTop; y < qBottom; ++y) {
            // The top half lightens and the bottom half darkens: with a height of 14, mid 8 and
            // Contrast 64, row 1 gets +32 and row 14 gets 64 * -6 / 14 = -27.
            const int amount = int(qint64(FContrast) * (mid - y) / ht);
            cv.hline(qLeft, qRight - 1, y, offset(bar, amount));
        }
    } else {
        for (int y = qTop; y < qBottom; ++y)
            cv.hline(qLeft, qRight - 1, y, bar);
    }

    // Raised edge with contrast 32: white at 32*512/100 on top and left, black at 32*255/100 below and right.
    constexpr int whiteAlpha = 32 * 512 / 100;   // 163
    constexpr int blackAlpha = 32 * 255 / 100;   // 81
    // Black at 81 over a channel of 200 gives (200 * 174 + 127) / 255 = 136.
    auto white = [](QRgb c) { return blend(c, qRgb(255, 255, 255), whiteAlpha); };
    auto black = [](QRgb c) { return blend(c, qRgb(0, 0, 0), blackAlpha); };
    cv.hline(qLeft, qRight - 1, qTop, white);
    // The side edges stop one row short at both ends, so the corners belong to the top and bottom
    // lines.
    cv.vline(qLeft, qTop + 1, qBottom - 2, white);
    cv.hline(qLeft, qRight - 1, qBottom - 1, black);
    cv.vline(qRight - 1, qTop + 1, qBottom - 2, black);

    // A frame-coloured column just past the bar's end, at x 75 for the half bar above.
    if (FFramed)
        cv.vline(qRight, qTop, qBottom, frame);
}

void TG32_ProgressBar::paintEvent(QPaintEvent*)
{
    // A new size gives a new buffer of exactly the widget's size; an empty size leaves it null,
    // and then nothing is drawn into it.
    if (FBuffer.size() != size()) {
        FBuffer = QImage(size(), QImage::Format_ARGB32);
        FBufferValid = false;
    }
    if (!FBufferValid && !FBuffer.isNull()) {
        // Cleared first, so no pixel of the previous picture survives a rebuild.
        FBuffer.fill(Qt::transparent);
        DoPaintBuffer();
        FBufferValid = true;
    }
    QPainter p(this);
    p.drawImage(0, 0, FBuffer);
}

void TG32_ProgressBar::resizeEvent(QResizeEvent* event)
{
    // Marks the buffer stale, so the next paintEvent rebuilds it even when the size turns out
    // unchanged.
    FBufferValid = false;
    QWidget::resizeEvent(event);
}

void TG32_ProgressBar::mousePressEvent(QMouseEvent* event)
{
    // The event's fractional position is rounded to whole pixels before the signal is sent.
    const QPoint p = event->position().toPoint();
    emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TG32_ProgressBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseMove(event->modifiers(), p.x(), p.y());
}

void TG32_ProgressBar::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}
