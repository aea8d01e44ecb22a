#pragma once
// The full view: a double click on a thumbnail (in either view of the list) shows the picture
// with the viewer filling the display area: the thumbnail bar goes (its size kept), the page
// control's tabs and the splitters' handles go, and the window is fitted around the picture while
// the full view lasts; the keys go to the picture then, and Space, the arrow keys and the wheel
// step through the hidden list (TThumbList's rules). "Home" brings the browsing layout back: the stored placement, the splitters,
// the thumbnail bar at its size, the pages. A double click on a media file plays it instead, with
// the layout as it is.
//
// btnHideExplorerClick is the browsing layout the show step puts up at every showing.
#include <QByteArray>
#include <QObject>
#include <QRect>

#include <functional>

class TfrmMain;

class TFullView : public QObject {
    Q_OBJECT
public:
    explicit TFullView(TfrmMain* Main);

    // The focused thumbnail's double click.
    void lvThumbsDblClick();
    void btnHomeClick();
    void btnHideExplorerClick();

    bool FullViewActive() const { return FFullViewActive; }
    int SavedDockHeight() const { return FSavedDockHeight; }
    int SavedDockWidth() const { return FSavedDockWidth; }

    // Plays the focused media file as the Play button does (the media player sets it).
    std::function<void()> PlayMedia;

private:
    void ApplyLayout(bool Full);

    TfrmMain* FMain;
    bool FFullViewActive = false;
    int FSavedDockHeight = 0;
    int FSavedDockWidth = 0;
    // What the full view's FormStorage2 save keeps for Home: the placement and the splitters.
    QRect FSavedGeometry;
    bool FSavedMaximized = false;
    QByteArray FSavedSplitter;
    int FSavedHandleWidth = -1;
};
