#pragma once
// A layer drawn over the picture of an ImageView (a magnifier, a selection frame). Overlays are drawn
// in the order they were added, after the picture, and see the mouse first (the last added first);
// an overlay that takes a press also gets the moves and the release, and the view does not pan.
#include <QPainter>

class QMouseEvent;

namespace plat {

class ImageView;

class ImageViewOverlay {
public:
    virtual ~ImageViewOverlay() = default;
    // painter draws on the view's viewport in viewport coordinates, clipped to the area being painted;
    // view.frameToViewport() maps picture coordinates there.
    virtual void paint(QPainter& painter, const ImageView& view) = 0;
    // Viewport coordinates. Return true to take the event.
    virtual bool mousePress(QMouseEvent* /*event*/, ImageView& /*view*/) { return false; }
    virtual bool mouseMove(QMouseEvent* /*event*/, ImageView& /*view*/) { return false; }
    virtual bool mouseRelease(QMouseEvent* /*event*/, ImageView& /*view*/) { return false; }
};

} // namespace plat
