#pragma once
// Top-level window routines on X11 (XCB): a window's title, its rectangles, and bringing it to the
// front. They work on any window of the display, ours or another program's. Without an X display
// (Wayland, offscreen) they report nothing: empty titles, false results.
#include <QString>

#include <cstdint>

namespace plat::x11 {

using WindowId = uint32_t;

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

// True when an X display can be reached (DISPLAY set and the server answers).
bool available();

// The window's title (_NET_WM_NAME, else WM_NAME), at most maxChars characters; empty when it has
// none or the window does not exist.
QString windowTitle(WindowId window, int maxChars = 299);

// The two parts of the window's WM_CLASS: its instance name and its class name; empty when it has none.
struct WindowClass {
    QString instance, className;
};
WindowClass windowClass(WindowId window);

// The client window a window manager's frame holds (the descendant with WM_STATE), else window itself.
WindowId clientWindow(WindowId window);

// The window's outer rectangle on the screen (including the window manager's frame when it reports
// one) and its client rectangle (0, 0, width, height). False when the window does not exist.
bool windowRects(WindowId window, Rect& outer, Rect& client);

// The window that has the input: the window manager's active window when it keeps one, else the
// top-level window holding the keyboard focus. 0 when unknown.
WindowId foregroundWindow();

// Restores the window when it is minimised, raises it and gives it the input, through the window
// manager when there is one (as a pager would ask) or directly otherwise. True when it is the
// foreground window afterwards.
bool forceForeground(WindowId window);

} // namespace plat::x11
