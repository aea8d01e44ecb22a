#pragma once
// The main window's news tabs and their links: the download tab built into the window's
// "Binary Download" page, the window's reports of the news threads handed to it, the menu and
// toolbar entries that start a download or add an account, the preferences dialog's Clear History
// steps, the server boxes the settings fill, and the newsgroup window's chosen download list that
// the settings save. Also the end of the download job and of the history in the window's
// destruction.
class TfrmMain;
class TDownloadTab;

// Builds and links the download tab (once the preferences dialog and the newsgroup window exist);
// the tab belongs to Main.
TDownloadTab* ConnectNewsTabs(TfrmMain& Main);
