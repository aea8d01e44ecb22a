#include "platform/viewer/ImageView.h"

#include "platform/viewer/LargeImage.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace plat {

namespace {

// Below this reduction (after the pre-halved level) the kernels are not used; see paintPicture.
constexpr double kMinKernelScale = 0.25;

// Scroll ranges stay far inside int even for a wide picture at the largest zoom.
constexpr double kMaxScrollRange = INT_MAX / 4;

int scrollRange(double content, int viewport)
{
    return int(std::clamp(std::ceil(content) - viewport, 0.0, kMaxScrollRange));
}

// Turns a 32-bit picture into dst, which has the turned size: a quarter turn (clockwise when
// clockwise is set) or a half turn. The picture is walked in cache-sized tiles; bands of destination
// rows go to a few threads, each writing only its own rows.
void turnInto(const QImage& src, QImage& dst, int quarterTurns)
{
    const int w = src.width(), h = src.height();
    const qsizetype srcStride = src.bytesPerLine() / 4, dstStride = dst.bytesPerLine() / 4;
    const auto* in = reinterpret_cast<const quint32*>(src.constBits());
    auto* out = reinterpret_cast<quint32*>(dst.bits());
    const bool clockwise = quarterTurns == 1;
    // One band: destination rows [from, to).
    const auto band = [&](int from, int to) {
        if (quarterTurns == 2) {
            for (int y = from; y < to; ++y) {
                const quint32* s = in + qsizetype(h - 1 - y) * srcStride + w;
                quint32* d = out + qsizetype(y) * dstStride;
                for (int x = 0; x < w; ++x)
                    d[x] = *--s;
            }
            return;
        }
        constexpr int kTile = 64;
        // Destination row r is source column x = r (clockwise) or w - 1 - r.
        for (int ty = 0; ty < h; ty += kTile) {
            const int yEnd = std::min(h, ty + kTile);
            for (int tr = from; tr < to; tr += kTile) {
                const int rEnd = std::min(to, tr + kTile);
                for (int r = tr; r < rEnd; ++r) {
                    const int x = clockwise ? r : w - 1 - r;
                    quint32* row = out + qsizetype(r) * dstStride;
                    const quint32* col = in + x;
                    if (clockwise)
                        for (int y = ty; y < yEnd; ++y)
                            row[h - 1 - y] = col[qsizetype(y) * srcStride];
                    else
                        for (int y = ty; y < yEnd; ++y)
                            row[y] = col[qsizetype(y) * srcStride];
                }
            }
        }
    };
    const int rows = dst.height();
    // Threads pay off only for large pictures; a few are enough to fill the memory bus.
    const int threads = rows * qint64(dst.width()) < (1 << 20)
                            ? 1
                            : int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 4u));
    if (threads == 1) {
        band(0, rows);
        return;
    }
    // Bands of whole 64-row groups, so that neighbouring threads do not share cache lines.
    const int per = (rows + threads - 1) / threads / 64 * 64 + 64;
    std::vector<std::thread> workers;
    for (int from = per; from < rows; from += per)
        workers.emplace_back(band, from, std::min(rows, from + per));
    band(0, std::min(rows, per));
    for (std::thread& t : workers)
        t.join();
}

} // namespace

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);   // every paint covers its area
    viewport()->setMouseTracking(true);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

ImageView::~ImageView() = default;

void ImageView::setImage(const QImage& image)
{
    if (image.isNull() || image.format() == QImage::Format_RGB32
        || image.format() == QImage::Format_ARGB32_Premultiplied)
        m_image = image;
    else
        m_image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                : QImage::Format_RGB32);
    m_levels.setImage(m_image);
    m_spare = QImage();
    m_placeholder.clear();
    // A transform belongs to the frame of the picture it was made for.
    m_paintTransform = QTransform();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    relayout(false);
}

void ImageView::rotate90(int quarterTurns)
{
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (m_image.isNull() || turns == 0)
        return;
    const QSize size = turns == 2 ? m_image.size() : m_image.size().transposed();
    // The buffer the previous turn left has the size this one needs (turns alternate between the
    // two shapes), so a series of turns allocates and faults in no new memory.
    QImage turned;
    if (m_spare.size() == size && m_spare.format() == m_image.format() && m_spare.isDetached())
        turned = std::move(m_spare);
    else
        turned = makeLargeImage(size.width(), size.height(), m_image.format());
    m_spare = QImage();
    if (turned.isNull())
        return;   // out of memory: keep the picture as it was
    turnInto(m_image, turned, turns);
    m_levels.clear();   // they share the old picture's pixels
    m_spare = std::move(m_image);
    if (!m_spare.isDetached())
        m_spare = QImage();   // someone else holds those pixels: never write into them
    m_image = std::move(turned);
    m_levels.setImage(m_image);
    relayout(false);
}

void ImageView::setScale(double scale)
{
    if (std::isnan(scale))
        return;
    scale = std::clamp(scale, kMinScale, kMaxScale);
    if (scale == m_scale)
        return;
    m_scale = scale;
    relayout(true);
}

void ImageView::setScaleMode(ScaleMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    relayout(true);
}

void ImageView::setCentered(bool centered)
{
    if (centered == m_centered)
        return;
    m_centered = centered;
    relayout(false);
}

void ImageView::setBackground(const QColor& colour)
{
    m_background = colour;
    viewport()->update();
}

void ImageView::setResampler(Resampler resampler)
{
    if (resampler == m_resampler)
        return;
    m_resampler = resampler;
    viewport()->update();
}

void ImageView::setScrollBarsShown(bool shown)
{
    const Qt::ScrollBarPolicy p = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(p);
    setVerticalScrollBarPolicy(p);
    relayout(false);
}

void ImageView::setPaintTransform(const QTransform& transform)
{
    // A transform worked out from a degenerate picture (a division by a zero extent) must not reach
    // the painter: NaN or infinite entries, or a transform that cannot be inverted, draw nothing.
    const double m[] = {transform.m11(), transform.m12(), transform.m13(), transform.m21(), transform.m22(),
                        transform.m23(), transform.m31(), transform.m32(), transform.m33()};
    const bool finite = std::all_of(std::begin(m), std::end(m), [](double v) { return std::isfinite(v); });
    m_paintTransform = finite && transform.isInvertible() ? transform : QTransform(0, 0, 0, 0, 0, 0);
    // The turned picture may lie elsewhere in its frame: scrolling follows it, about the same centre.
    relayout(true);
    viewport()->update();
}

QRectF ImageView::contentRect() const
{
    const QRectF frame(m_image.rect());
    if (m_image.isNull() || m_paintTransform.isIdentity() || !m_paintTransform.isInvertible())
        return frame;
    return m_paintTransform.mapRect(frame);
}

QTransform ImageView::frameToViewport() const
{
    return QTransform(m_visibleScale, 0, 0, m_visibleScale, m_offset.x(), m_offset.y());
}

QPointF ImageView::viewportToFrame(const QPointF& viewportPoint) const
{
    return (viewportPoint - m_offset) / m_visibleScale;
}

double ImageView::fitScale() const
{
    if (m_image.isNull())
        return 1.0;
    const QSize v = viewport()->size();
    if (v.width() <= 0 || v.height() <= 0)
        return 1.0;
    const double s = std::min(double(v.width()) / m_image.width(), double(v.height()) / m_image.height());
    return std::clamp(s, kMinScale, kMaxScale);
}

void ImageView::relayout(bool keepCentre)
{
    const QSize v = viewport()->size();
    const QPointF centre(v.width() / 2.0, v.height() / 2.0);
    // The picture point to keep under the viewport's centre: along an axis where the picture did not
    // fill the view, its middle.
    // What scrolls is the picture as painted (turned, its box within the frame), not the frame.
    const QRectF content = contentRect();
    QPointF anchor = viewportToFrame(centre);
    const double oldW = content.width() * m_visibleScale, oldH = content.height() * m_visibleScale;
    anchor.setX(oldW <= v.width() ? content.center().x() : std::clamp(anchor.x(), content.left(), content.right()));
    anchor.setY(oldH <= v.height() ? content.center().y() : std::clamp(anchor.y(), content.top(), content.bottom()));
    const double s = m_mode == ScaleMode::Resize ? fitScale() : m_scale;
    const double cw = content.width() * s;
    const double ch = content.height() * s;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* vb = verticalScrollBar();
    const bool scrolls = m_mode == ScaleMode::Scale;
    {
        // Range changes move the bars; the offset is worked out once below.
        m_inLayout = true;
        h->setRange(0, scrolls ? scrollRange(cw, v.width()) : 0);
        vb->setRange(0, scrolls ? scrollRange(ch, v.height()) : 0);
        h->setPageStep(std::max(1, v.width()));
        vb->setPageStep(std::max(1, v.height()));
        if (keepCentre && !m_image.isNull()) {
            h->setValue(int(std::clamp(std::lround((anchor.x() - content.left()) * s - centre.x()), 0L, long(h->maximum()))));
            vb->setValue(int(std::clamp(std::lround((anchor.y() - content.top()) * s - centre.y()), 0L, long(vb->maximum()))));
        }
        m_inLayout = false;
    }
    updateOffset(s);
    viewport()->update();
    if (s != m_visibleScale) {
        m_visibleScale = s;
        emit visibleScaleChanged(s);
    }
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout(m_mode == ScaleMode::Scale);
}

void ImageView::updateOffset(double scale)
{
    const QSize v = viewport()->size();
    const auto axis = [this](double content, int view, int value) {
        if (content <= view)
            return m_centered ? std::floor((view - content) / 2.0) : 0.0;
        return -double(value);
    };
    const QRectF content = contentRect();
    // Whole device pixels, so that a picture's edges stay sharp wherever its box lies in the frame.
    m_offset = QPointF(std::round(axis(content.width() * scale, v.width(), horizontalScrollBar()->value()) - content.left() * scale),
                       std::round(axis(content.height() * scale, v.height(), verticalScrollBar()->value()) - content.top() * scale));
}

void ImageView::scrollContentsBy(int dx, int dy)
{
    if (m_inLayout)
        return;
    const QPointF before = m_offset;
    updateOffset(m_visibleScale);
    // Moving what is already painted leaves only the uncovered strip to paint.
    if (m_overlays.empty() && m_offset - before == QPointF(dx, dy))
        viewport()->scroll(dx, dy);
    else
        viewport()->update();
}

void ImageView::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    viewport()->update();
}

void ImageView::paintPicture(QPainter& painter, const QRect& area) const
{
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, m_background);
    if (!m_image.isNull() && m_paintTransform.isInvertible()) {
        const QTransform t = m_paintTransform * frameToViewport();
        const double sx = std::hypot(t.m11(), t.m12());
        const double sy = std::hypot(t.m21(), t.m22());
        const bool axisAligned = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
        bool drawn = false;
        if (isKernelResampler(m_resampler) && axisAligned) {
            const QImage& src = m_levels.levelFor(std::max(sx, sy));
            const double lx = sx * m_image.width() / src.width();
            const double ly = sy * m_image.height() / src.height();
            // The kernel's work grows with the reduction left after the level; a transform squeezed
            // far more along one axis than the other goes the linear way instead.
            if (std::min(lx, ly) >= kMinKernelScale) {
                const QRect picture = t.mapRect(QRectF(m_image.rect())).toAlignedRect();
                const QRect target = picture & area;
                if (!target.isEmpty())
                    painter.drawImage(target.topLeft(), resampleAxisAligned(src, lx, ly, t.dx(), t.dy(), target, m_resampler));
                drawn = true;
            }
        }
        if (!drawn) {
            // Rotated views draw the kernels as linear: QPainter samples any affine transform that way.
            // At 100 % on a screen scaled by a whole number each picture pixel covers a square of
            // whole device pixels, which smoothing would only blur: drawn as they are.
            const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            const bool wholePixels = axisAligned && sx == 1.0 && sy == 1.0 && dpr > 1.0 && dpr == std::round(dpr)
                                     && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
            const bool smooth = m_resampler != Resampler::Nearest && !wholePixels;
            const QImage& src = smooth ? m_levels.levelFor(std::max(sx, sy)) : m_image;
            const QTransform level = QTransform::fromScale(double(m_image.width()) / src.width(),
                                                           double(m_image.height()) / src.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            painter.setTransform(level * t, true);
            painter.drawImage(QPointF(0, 0), src);
        }
    }
    painter.restore();
}

QImage ImageView::renderArea(const QRect& viewportRect) const
{
    if (viewportRect.isEmpty())
        return {};
    QImage out(viewportRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    QPainter p(&out);
    p.translate(-viewportRect.topLeft());
    paintPicture(p, viewportRect);
    return out;
}

void ImageView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    paintPicture(p, event->rect());
    p.setClipRegion(event->region());
    if (m_image.isNull() && !m_placeholder.isEmpty()) {
        p.setPen(qGray(m_background.rgb()) < 128 ? Qt::white : Qt::black);
        p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
    }
    for (const auto& o : m_overlays)
        o->paint(p, *this);
}

void ImageView::addOverlay(std::unique_ptr<ImageViewOverlay> overlay)
{
    if (!overlay)
        return;
    m_overlays.push_back(std::move(overlay));
    viewport()->update();
}

std::unique_ptr<ImageViewOverlay> ImageView::takeOverlay(ImageViewOverlay* overlay)
{
    const auto it = std::find_if(m_overlays.begin(), m_overlays.end(), [overlay](const auto& o) { return o.get() == overlay; });
    if (it == m_overlays.end())
        return {};
    std::unique_ptr<ImageViewOverlay> taken = std::move(*it);
    m_overlays.erase(it);
    if (m_mouseOwner == overlay)
        m_mouseOwner = nullptr;
    viewport()->update();
    return taken;
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    for (auto it = m_overlays.rbegin(); it != m_overlays.rend(); ++it) {
        if ((*it)->mousePress(event, *this)) {
            m_mouseOwner = it->get();
            return;
        }
    }
    if (event->button() == Qt::LeftButton
        && (horizontalScrollBar()->maximum() > 0 || verticalScrollBar()->maximum() > 0)) {
        m_panning = true;
        m_panLast = event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mouseOwner) {
        m_mouseOwner->mouseMove(event, *this);
        return;
    }
    if (m_panning) {
        const QPoint pos = event->position().toPoint();
        const QPoint d = pos - m_panLast;
        m_panLast = pos;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
        return;
    }
    for (auto it = m_overlays.rbegin(); it != m_overlays.rend(); ++it)
        if ((*it)->mouseMove(event, *this))
            return;
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (ImageViewOverlay* owner = std::exchange(m_mouseOwner, nullptr)) {
        owner->mouseRelease(event, *this);
        return;
    }
    if (m_panning) {
        m_panning = false;
        viewport()->unsetCursor();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

} // namespace plat
