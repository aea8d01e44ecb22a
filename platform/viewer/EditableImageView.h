#pragma once
// A picture view for editing: the ImageView shows the picture of its own ImageProcessor (every change
// the processor makes shows at once), and the left mouse button drags a rectangular selection over
// it (a rubber band; a click without a drag clears it). The selection is kept in picture pixels,
// inside the picture; the processor's clipboard operations take it as their rectangle.
#include "platform/imaging/ImageProcessor.h"
#include "platform/viewer/ImageView.h"

#include <QRect>

namespace plat {

class EditableImageView : public ImageView {
    Q_OBJECT
public:
    explicit EditableImageView(QWidget* parent = nullptr);
    ~EditableImageView() override;

    ImageProcessor& processor() { return *m_processor; }
    const ImageProcessor& processor() const { return *m_processor; }

    // Picture pixels; an empty rectangle means no selection. Clipped to the picture.
    QRect selection() const { return m_selection; }
    bool hasSelection() const { return !m_selection.isEmpty(); }
    void setSelection(const QRect& rect);
    void clearSelection() { setSelection(QRect()); }

    // Whether the mouse draws selections (on by default).
    void setSelectionEnabled(bool enabled) { m_selectionEnabled = enabled; }
    bool selectionEnabled() const { return m_selectionEnabled; }

signals:
    void selectionChanged(const QRect& selection);

private:
    class SelectionLayer;
    friend class SelectionLayer;

    ImageProcessor* m_processor;
    QRect m_selection;
    bool m_selectionEnabled = true;
};

} // namespace plat
