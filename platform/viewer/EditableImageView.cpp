/*
 * Adds a rubber-band selection to the picture view and keeps it inside the picture. The
 * SelectionLayer overlay paints the selection and turns left-button press, drag and release into
 * picture-pixel rectangles for setSelection. setSelection clips each rectangle to the picture,
 * treats empty results as no selection, and emits selectionChanged only when the value differs.
 * When the processor changes the picture, the view shows it and the old selection is clipped again
 * to the new size.
 */
#include "platform/viewer/EditableImageView.h"

#include <QMouseEvent>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <memory>

namespace plat {

// Draws the selection and turns left-button drags into it.
class EditableImageView::SelectionLayer : public ImageViewOverlay {
public:
    explicit SelectionLayer(EditableImageView& owner) : m_owner(owner) {}

    void paint(QPainter& painter, const ImageView& view) override
    {
        if (m_owner.m_selection.isEmpty())
            return;
        const QRectF box = view.frameToViewport().mapRect(QRectF(m_owner.m_selection));
        // The half-pixel inset puts the centre of the 1-pixel pen on device pixels, so the outline
        // stays sharp.
        const QRectF edge = box.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(edge);
        QPen dashes(Qt::black, 1, Qt::DashLine);
        painter.setPen(dashes);
        painter.drawRect(edge);
        painter.restore();
    }

    bool mousePress(QMouseEvent* event, ImageView& view) override
    {
        // Returning false leaves the press to other overlays or to the view's panning.
        if (!m_owner.m_selectionEnabled || event->button() != Qt::LeftButton || view.image().isNull())
            return false;
        m_anchor = pictureAt(event, view);
        m_owner.clearSelection();
        return true;
    }

    bool mouseMove(QMouseEvent* event, ImageView& view) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return false;
        // Corners are exclusive on the far side, so one is taken off. Anchor (2,3) and mouse (5,7)
        // select pixels 2..4 across and 3..6 down.
        m_owner.setSelection(QRect(m_anchor, pictureAt(event, view)).normalized().adjusted(0, 0, -1, -1));
        return true;
    }

    bool mouseRelease(QMouseEvent* event, ImageView& view) override
    {
        const QPoint end = pictureAt(event, view);
        // A click with no drag clears the selection.
        if (end == m_anchor)
            m_owner.clearSelection();
        else
            m_owner.setSelection(QRect(m_anchor, end).normalized().adjusted(0, 0, -1, -1));
        return true;
    }

private:
    // The picture pixel corner nearest the mouse, inside the picture.
    static QPoint pictureAt(QMouseEvent* event, const ImageView& view)
    {
        const QPointF p = view.viewportToFrame(event->position());
        const QSize size = view.image().size();
        const auto clampTo = [](double v, int high) {
            // The bound is the width or height itself, the corner past the last pixel. Non-finite
            // coordinates give 0.
            return std::isfinite(v) ? int(std::clamp(std::round(v), 0.0, double(high))) : 0;
        };
        return {clampTo(p.x(), size.width()), clampTo(p.y(), size.height())};
    }

    EditableImageView& m_owner;
    QPoint m_anchor;
};

EditableImageView::EditableImageView(QWidget* parent)
    : ImageView(parent), m_processor(new ImageProcessor(this))
{
    addOverlay(std::make_unique<SelectionLayer>(*this));
    connect(m_processor, &ImageProcessor::imageChanged, this, [this] {
        setImage(m_processor->image());
        setSelection(m_selection);
    });
}

EditableImageView::~EditableImageView() = default;

void EditableImageView::setSelection(const QRect& rect)
{
    QRect clipped = rect.isValid() ? rect.intersected(image().rect()) : QRect();
    // Every empty result becomes the null rectangle, so the comparison below matches
    // clearSelection.
    if (clipped.isEmpty())
        clipped = QRect();
    if (clipped == m_selection)
        return;
    m_selection = clipped;
    viewport()->update();
    emit selectionChanged(m_selection);
}

} // namespace plat
