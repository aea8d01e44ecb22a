/*
 * Size arithmetic for fitting the viewer and the window to a picture, one direction at a time.
 */
#include "mainwindow/DisplayFit.h"

namespace {

// One direction of SearchItemClientSize.
int grownExtent(int client, int picture, int viewer, int screen, int capMargin)
{
    // The viewer already holds the picture plus the margin, so this direction keeps the client
    // size.
    if (viewer >= picture + kDisplayFitMargin)
        return client;
    const int grown = client + picture - viewer + kDisplayFitMargin;
    // With client 800, viewer 700 and screen 1920: a 1000 picture gives 800 + 1000 - 700 + 25 =
    // 1125, under 1900, so 1125; a 3000 picture gives 3125, so the width becomes 1920 - 10 = 1910.
    return grown < screen - 20 ? grown : screen - capMargin;
}

} // namespace

plat::ImageView::ScaleMode DisplayScaleMode(bool FitLargePictures, const QSize& Picture, const QSize& Viewer)
{
    if (FitLargePictures && (Picture.width() > Viewer.width() || Picture.height() > Viewer.height()))
        return plat::ImageView::ScaleMode::Resize;
    return plat::ImageView::ScaleMode::Scale;
}

QSize FullViewClientSize(const QSize& Client, const QSize& Picture, const QSize& Viewer)
{
    return Client + Picture - Viewer + QSize(kDisplayFitMargin, kDisplayFitMargin);
}

QSize SearchItemClientSize(const QSize& Client, const QSize& Picture, const QSize& Viewer, const QSize& Screen)
{
    return {grownExtent(Client.width(), Picture.width(), Viewer.width(), Screen.width(), 10),
            grownExtent(Client.height(), Picture.height(), Viewer.height(), Screen.height(), 5)};
}
