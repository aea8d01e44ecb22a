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
class QWidget;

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

// Shows a window that may be asked for while a modal dialog is open (Show Groups on the preferences'
// News page): the dialog's modality would take all its input, so it then comes modal itself, above
// the dialog, and closing it returns to the dialog. Asked for with no modal dialog open it is a window
// like any other again, whatever it was the last time.
void ShowTakingInput(QWidget* Window);
// The newsgroup window, through ShowTakingInput: every entry that shows it (the menu, the toolbar,
// the preferences, the download tab, the subscribe question, the upload tab) comes here.
void ShowNewsgroupsWindow();
