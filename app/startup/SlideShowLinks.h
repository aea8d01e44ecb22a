#pragma once
// The slide show's links to the main window: the window's side of the show (the thumbnail list's
// selection, the viewer's picture, the window's bounds, the toolbar item's check mark), the items
// that start it (the toolbar item "Slide Show" and the menu item "Start Slide Show"), a click on the
// main viewer, and the thumbnail list's question whether a show runs. The pictures come from the
// thumbnail list or, when it has the focus, the search results list (Results may be null).
class TfrmMain;
class TfrmSlideshow;
class TfrmSlideShowSpeed;
class TSearchResultsPane;

void ConnectSlideShow(TfrmMain& Main, TfrmSlideshow& Show, TfrmSlideShowSpeed* Speed, TSearchResultsPane* Results);
