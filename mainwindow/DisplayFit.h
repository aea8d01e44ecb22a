#pragma once
// The arithmetic of fitting the viewer and the window around a displayed picture, free of any window
// so it is tested on plain sizes. "Client" is the main window's size, "Viewer" the viewer's.
#include "platform/viewer/ImageView.h"

#include <QSize>

// Margin left around a picture when the window is fitted to it.
constexpr int kDisplayFitMargin = 25;

// How the viewer shows a picture: fitted (Resize) when fitting large pictures is on and the picture is
// wider or taller than the viewer's area; otherwise at its scale (Scale, centred). A picture exactly as
// large as the viewer is not fitted.
plat::ImageView::ScaleMode DisplayScaleMode(bool FitLargePictures, const QSize& Picture, const QSize& Viewer);

// Full view: the client size that leaves the margin around the picture (the window also shrinks for
// a small picture): client + picture - viewer + margin, in each direction.
QSize FullViewClientSize(const QSize& Client, const QSize& Picture, const QSize& Viewer);

// A search result outside full view: in each direction where the viewer is smaller than the picture
// plus the margin, the client grows as in full view while that stays below the screen size less 20,
// else it becomes the screen height less 5 (the width: the screen width less 10). Other directions
// keep their size.
QSize SearchItemClientSize(const QSize& Client, const QSize& Picture, const QSize& Viewer, const QSize& Screen);
