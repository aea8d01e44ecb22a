/*
 * Screen-geometry tests and a clamp that work on plain rectangles, plus a horizontal gradient
 * fill. The widget overload of IsOutsideWorkArea builds the control's screen rectangle, using
 * GetControlScreenOrigin for child controls. It then passes that rectangle and the screen's
 * available geometry to the rectangle overload. ClampToWorkArea runs one per-axis clamp on x, then
 * on y.
 */
#include "mainwindow/ShellGeometry.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>

bool IsOutsideWorkArea(const QRect& Rect, const QRect& WorkArea)
{
    // Right and bottom are taken as left + width and top + height, one past the last pixel, so a
    // rectangle ending exactly on the work area's edge still counts as inside.
    return Rect.left() < WorkArea.left() || Rect.top() < WorkArea.top() ||
           Rect.left() + Rect.width() > WorkArea.left() + WorkArea.width() ||
           Rect.top() + Rect.height() > WorkArea.top() + WorkArea.height();
}

QPoint GetControlScreenOrigin(const QWidget* Control)
{
    if (!Control)
        return {};
    if (const QWidget* parent = Control->parentWidget())
        return parent->mapToGlobal(Control->pos());
    return Control->pos();
}

bool IsOutsideWorkArea(const QWidget* Control)
{
    if (!Control)
        return false;
    // A window is the whole of it, frame and title bar included; a control its own area.
    const QRect r = Control->isWindow() ? Control->frameGeometry() : QRect(GetControlScreenOrigin(Control), Control->size());
    // A control not yet placed on a screen is tested against the primary screen; with no screen at
    // all the answer is false.
    const QScreen* screen = Control->screen() ? Control->screen() : QGuiApplication::primaryScreen();
    return screen && IsOutsideWorkArea(r, screen->availableGeometry());
}

namespace {

// One axis of the clamp: start and length against the work area's start and length.
void clampAxis(int& start, int& length, int areaStart, int areaLength)
{
    if (start < areaStart)
        start = areaStart;
    if (start + length > areaStart + areaLength) {
        // Example: an area spanning 0..1000 with start 900 and length 300 moves start to 700; with
        // length 1200, start would be -200, so it is reset to 0 and the length to 1000.
        start = areaStart + areaLength - length;
        if (start < areaStart) {
            start = areaStart;
            length = areaLength;
        }
    }
}

} // namespace

QRect ClampToWorkArea(const QRect& Window, const QRect& WorkArea)
{
    int x = Window.x(), y = Window.y(), w = Window.width(), h = Window.height();
    clampAxis(x, w, WorkArea.x(), WorkArea.width());
    clampAxis(y, h, WorkArea.y(), WorkArea.height());
    return {x, y, w, h};
}

bool GradientFillRect(const QRect& Rect, QPainter& Painter, const QColor& ColorLeft, const QColor& ColorRight)
{
    if (!Painter.isActive() || Rect.isEmpty())
        return false;
    QLinearGradient g(Rect.left(), 0, Rect.left() + Rect.width(), 0);
    g.setColorAt(0, ColorLeft);
    g.setColorAt(1, ColorRight);
    Painter.fillRect(Rect, g);
    return true;
}
