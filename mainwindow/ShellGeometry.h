#pragma once
// Geometry and painting helpers of the main window's shell, free of any window so they are tested
// on plain rectangles and images.
#include <QColor>
#include <QRect>

class QPainter;
class QWidget;

// True when Rect (in screen co-ordinates) reaches beyond WorkArea on any side.
bool IsOutsideWorkArea(const QRect& Rect, const QRect& WorkArea);
// The control's screen rectangle (a window's with its frame) tested against the work area of the
// screen it is on.
bool IsOutsideWorkArea(const QWidget* Control);

// The control's top-left corner on the screen: its position mapped through its parent's client area;
// a control without a parent gives its own position.
QPoint GetControlScreenOrigin(const QWidget* Control);

// Keeps a window rectangle inside the work area: moved right and down to the work area's left and top
// edge; when it then ends beyond the right (bottom) edge it is moved back to end there, and when it is
// wider (taller) than the work area it starts at the left (top) edge and is narrowed to fit.
QRect ClampToWorkArea(const QRect& Window, const QRect& WorkArea);

// Fills Rect with a horizontal gradient from ColorLeft at the left edge to ColorRight at the right
// edge. False when the painter cannot paint (it is not active) or the rectangle is empty.
bool GradientFillRect(const QRect& Rect, QPainter& Painter, const QColor& ColorLeft, const QColor& ColorRight);
