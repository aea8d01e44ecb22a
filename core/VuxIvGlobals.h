#pragma once
// VuxIvGlobals: the program's run-wide state (the name is the historic unit name).
// State shared by every part of the program for the whole run, and the two fixed extension tables from
// which the main window builds its lists of viewable and playable files. Touched on the user-interface
// thread only.
#include <QString>

#include <array>

class TShellFolderItem;

// Which document programs the machine has (filled once at start): the program that shows each type
// in the window, empty when there is none (its "Other..." item is hidden then).
struct TVersInfoFileTypes {
    QString PdfCommand;       // ".pdf": always there (the viewer draws PDF pages itself)
    QString DocCommand;       // ".doc": LibreOffice's soffice, which converts it for the viewer
    QString XlsCommand;       // ".xls": the same
    QString AcrobatVersion;   // empty: there is no such reader here
};

// Fills VersInfoFileTypes (at module start).
void FillVersInfoFileTypes();

// The installation folder, as the installer recorded it (value "Path" of "\SOFTWARE\Pivora"; it ends
// with "/" and callers append file names to it). Empty when the key or the value is missing, not
// text, or the registry cannot be read. Read again at every call.
QString ReadInstallPath();
// The same, for the start's install check: a registry file that cannot be read is not taken for a
// missing value. Error then gets the store's text, which names the file and what is wrong with it,
// and the result is empty; otherwise Error is cleared.
QString ReadInstallPathOrError(QString& Error);

// The folder the main window shows; belongs to the folder tree (not owned here). Null until the tree
// selects a folder.
extern TShellFolderItem* CurrentFolder;
// False at start; set once by the main window when its start has finished, never cleared. Saving the
// preferences on a control change, and painting dock backgrounds, wait for it.
extern bool SettingsLoaded;
extern TVersInfoFileTypes VersInfoFileTypes;

// Extensions the thumbnail list shows, lower case with the dot (".asf" twice, at 43 and 76).
extern const std::array<const char*, 76> ViewableExtensions;
// Extensions of media files (".asf" twice, at 4 and 31).
extern const std::array<const char*, 31> MediaExtensions;
// The one test of a file's kind by its extension (with its dot, any case: ".avi", ".JPG"); a whole
// path never matches. Media: in MediaExtensions. Picture: in ViewableExtensions and not a media one.
// They read only the constant tables, so any thread may call them.
bool IsMediaFileExtension(const QString& Ext);
bool IsPictureFileExtension(const QString& Ext);
