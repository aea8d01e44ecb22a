#pragma once
// The media player's links to the main window: the window's side of the player (its play list,
// media extensions, progress panel and thumbnail list), and the places that start the player (the
// viewer's Play buttons, the toolbar and menu items "Play all", a double click on a media file).
class TfrmMain;
class TfrmMediaPlayer;

void ConnectMediaPlayer(TfrmMain& Main, TfrmMediaPlayer& Player);
