#pragma once
// The picture viewer: one decoded picture shown at a scale (explicit, or fitted to the window),
// centred or at the top left, over a background colour, with an extra affine transform for free
// rotation, a choice of resampling, scroll bars, panning by mouse drag and keys, and overlay layers.
//
// Coordinates: the "frame" is the picture's own rectangle (0, 0, width, height). The paint transform
// maps the picture into the frame (identity unless the caller turns it; whatever falls outside the
// frame is still drawn, uncovered frame area shows the background). The view transform maps the frame
// onto the viewport by the visible scale and the scroll or centring offset.
//
// Painting draws only the exposed part: nearest and linear through QPainter straight from the held
// picture (or from a pre-halved level when it is shown below half size), the kernel resamplers into a
// viewport-sized image. Zooming and panning never copy the whole picture; the memory used stays bounded
// by the picture (plus a third for the levels) and the viewport, whatever the scale.
#include "platform/viewer/ImageViewOverlay.h"
#include "platform/viewer/MipmapChain.h"
#include "platform/viewer/Resampler.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QTransform>

#include <memory>
#include <vector>

namespace plat {

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ScaleMode {
        Scale,    // drawn at scale(); centred when centered() and smaller than the viewport
        Resize,   // fitted into the viewport, aspect kept (larger or smaller); scale() is kept aside
    };

    static constexpr double kMinScale = 0.001;
    static constexpr double kMaxScale = 100.0;

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // The picture is held as RGB32 or ARGB32_Premultiplied (a one-time conversion for other formats;
    // those two are shared, not copied). An empty image empties the view. A new picture starts with
    // the identity paint transform.
    void setImage(const QImage& image);
    void clear() { setImage(QImage()); }
    // A line shown in the middle of the emptied view (why it is empty); every setImage() drops it.
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return m_placeholder; }
    const QImage& image() const { return m_image; }

    // Turns the held picture by quarter turns clockwise (negative: counter-clockwise). Lossless: the
    // pixels are moved, never resampled, so four turns give the original back.
    void rotate90(int quarterTurns);

    void setScale(double scale);   // clamped to [kMinScale, kMaxScale]; NaN is ignored
    double scale() const { return m_scale; }
    void setScaleMode(ScaleMode mode);
    ScaleMode scaleMode() const { return m_mode; }
    void setCentered(bool centered);
    bool centered() const { return m_centered; }
    // Device pixels per picture pixel as shown now (differs from scale() in Resize mode).
    double visibleScale() const { return m_visibleScale; }

    void setBackground(const QColor& colour);
    QColor background() const { return m_background; }
    void setResampler(Resampler resampler);
    Resampler resampler() const { return m_resampler; }
    // Off hides the scroll bars (panning by dragging and keys still works); on shows them as needed.
    void setScrollBarsShown(bool shown);

    // A transform with NaN or infinite entries, or one that cannot be inverted, shows no picture.
    void setPaintTransform(const QTransform& transform);
    QTransform paintTransform() const { return m_paintTransform; }

    // Frame (picture rectangle) to viewport, and its inverse for a viewport point.
    QTransform frameToViewport() const;
    QPointF viewportToFrame(const QPointF& viewportPoint) const;
    // The view as painted (background and picture, no overlays) for a viewport rectangle; for layers
    // that read what lies under them.
    QImage renderArea(const QRect& viewportRect) const;

    void addOverlay(std::unique_ptr<ImageViewOverlay> overlay);
    std::unique_ptr<ImageViewOverlay> takeOverlay(ImageViewOverlay* overlay);

    // For tests and the benchmark: bytes held by the pre-halved levels.
    qint64 levelBytes() const { return m_levels.bytesBeyondLevel0(); }

signals:
    // The visible scale changed (a new scale, mode, picture or, in Resize mode, viewport size).
    void visibleScaleChanged(double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout(bool keepCentre);
    void updateOffset(double scale);
    double fitScale() const;
    // The picture's box in frame coordinates as painted (the frame itself unless a paint transform
    // moves or turns it): what the scroll bars cover and what centring centres.
    QRectF contentRect() const;
    void paintPicture(QPainter& painter, const QRect& area) const;

    QImage m_image;
    mutable MipmapChain m_levels;
    QImage m_spare;   // the pixels the last quarter or half turn left behind, for the next one
    double m_scale = 1.0;
    double m_visibleScale = 1.0;
    ScaleMode m_mode = ScaleMode::Scale;
    bool m_centered = true;
    QColor m_background = Qt::white;
    Resampler m_resampler = Resampler::Linear;
    QTransform m_paintTransform;
    QPointF m_offset;   // frame origin in viewport coordinates

    std::vector<std::unique_ptr<ImageViewOverlay>> m_overlays;
    QString m_placeholder;
    ImageViewOverlay* m_mouseOwner = nullptr;
    bool m_panning = false;
    bool m_inLayout = false;
    QPoint m_panLast;
};

} // namespace plat
