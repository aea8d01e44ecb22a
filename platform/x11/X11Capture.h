#pragma once
// What the screen capture and the system-event watcher need of X11, on the program's own display
// connection (the one its windows live on): whether the program runs on X11 at all, atoms, a hidden
// receiver window for ClientMessages, the top-level window under the pointer, grabbing the screen,
// and hiding the program's windows without the toolkit knowing (so restoring them is no new showing).
// Without X11 (Wayland, offscreen) everything reports nothing.
#include "platform/x11/X11Windows.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace plat::x11 {

// True when the program's windows are X11 windows: the xcb platform, and not a Wayland session
// (WAYLAND_DISPLAY set) where an X server would only show what XWayland sees.
bool programOnX11();

// The atom of name on the program's connection; 0 without X11.
uint32_t internAtom(const QString& name);

// An unmapped input-only window on the program's connection; ClientMessages sent to it arrive on the
// program's event stream. 0 without X11.
WindowId createHiddenWindow();
void destroyWindow(WindowId window);

// The client leader of one of the program's windows (WM_CLIENT_LEADER), else the window itself.
WindowId clientLeader(WindowId window);

// The top-level window under the pointer (a root child: the window manager's frame, or the window
// itself, menus included) with its outer rectangle on the screen; 0 when the pointer is over the
// bare root or without X11. pointer receives the pointer's position.
WindowId topLevelAtPointer(QRect& outer, QPoint* pointer = nullptr);
// The same window without its rectangle (one question to the server instead of two).
WindowId topLevelUnderPointer();

// The outer rectangle of a root child (frame or override-redirect window), border included.
bool topLevelRect(WindowId window, QRect& outer);

// The screen's pixels in area (clipped to the screen; the whole screen for a null area) as an RGB32
// picture; null without X11 or when nothing is left. Through MIT-SHM (the picture in a shared pixmap
// the server draws the screen into with Render) where the server offers shared pixmaps and can
// attach our memory, unless QT_XCB_NO_MITSHM is set; else read over the connection.
QImage grabScreen(const QRect& area = QRect());
QSize screenSize();

// True when a window manager runs (one announces itself by _NET_SUPPORTING_WM_CHECK).
bool windowManagerRunning();

// Hides a top-level window of ours as the window manager would minimise it (iconify), or unmaps it
// where no window manager runs; restoreWindow maps it again and raises it.
void iconifyWindow(WindowId window);
void restoreWindow(WindowId window);
// True when the window is mapped and all its ancestors are (it can show on the screen).
bool isViewable(WindowId window);
// Waits (bounded) until the server has handled what was sent.
void sync();

} // namespace plat::x11
