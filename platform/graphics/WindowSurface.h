#pragma once
// The drawing memory of a window that has just been shown, made ready while the window manager maps
// it. A top-level window is drawn into memory shared with the X server, made at its first paint;
// the system hands that memory out a page at a time as it is first written, so the first paint of
// a window that covers most of the screen waits for some thousand pages (tens of milliseconds on a
// virtual machine) before anything reaches the screen. Made at the size the window will have and
// filled in by a worker, the memory is ready when the first paint comes.
class QWidget;

namespace plat {

// Window: a top-level window just shown (a maximized one gets the screen's free area). Nothing
// happens for a hidden window or where the toolkit draws otherwise.
void PrepareWindowSurface(QWidget* Window);

} // namespace plat
