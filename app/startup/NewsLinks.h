#pragma once
// The main window's news tabs and their links: the download tab built into the window's
// "Binary Download" page, the window's reports of the news threads handed to it, the menu and
// toolbar entries that start a download or add an account, the preferences dialog's Clear History
// steps, the server boxes the settings fill, and the newsgroup window's chosen download list that
// the settings save. Also the end of the download job and of the history in the window's
// destruction.
class QComboBox;
class QString;
class TDownloadTab;
class TfrmMain;
class TMainSettings;

// Builds and links the download tab (once the preferences dialog and the newsgroup window exist);
// the tab belongs to Main.
TDownloadTab* ConnectNewsTabs(TfrmMain& Main);

// The news tabs' server boxes. Box takes the names the settings hold and every name their loading
// adds later, and goes back to its first entry when the loading says so; its list opens as wide as
// its widest name plus 25 pixels.
void ConnectServerBox(TMainSettings& Settings, QComboBox* Box);
// The preferences' account whose name equals Name (case ignored) becomes the current one, its
// values in the news boxes; false when there is none.
bool SelectNewsAccount(const QString& Name);
