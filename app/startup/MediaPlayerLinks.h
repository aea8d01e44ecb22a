#pragma once
// The media player's links to the main window: the window's side of the player (its play list,
// media extensions, progress panel, thumbnail list and search results), and the places that start the player (the
// viewer's Play buttons, the toolbar and menu items "Play all", a double click on a media file).
class TfrmMain;
class TfrmMediaPlayer;
class TSearchResultsPane;

// Results may be null (no search results pane).
void ConnectMediaPlayer(TfrmMain& Main, TfrmMediaPlayer& Player, TSearchResultsPane* Results);
