#pragma once
// The file search's links to the main window: the results pane under the window's pages, the
// window's side of the search (its known extensions, current folder, viewer, status bar), and the
// menu and toolbar items that open the search window. Returns the pane (owned by the window).
class TfrmMain;
class TfrmSearch;
class TSearchResultsPane;

TSearchResultsPane* ConnectSearch(TfrmMain& Main, TfrmSearch& Search);
