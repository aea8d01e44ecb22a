#pragma once
// VuxIvUtils: the program's shared utility routines (the name is the historic unit name).
// Stateless routines shared by every part of the program: the debug log, the two stay-on-top message
// boxes, the launchers, number and text helpers, the SHA-1 digest, the clean-up of our temporary
// files and the lookup of the program that opens a document type. WriteLog, Sha1Hex,
// AppendStringsToFile and FindSortedString are safe to call from any thread; the rest belong to the
// user-interface thread.
#include "platform/dialogs/Dialogs.h"
#include "platform/graphics/Colour.h"
#include "platform/strings/StringList.h"
#include "platform/x11/X11Windows.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;

// The debug log: kDebugLogFile in the installation folder, whatever folder the program was
// started from (the name alone, so the current folder, only when there is no installation folder).
inline const QString kDebugLogFile = QStringLiteral("Pivora-Debug.txt");
QString DebugLogPath();

// Appends one line to FileName. Level 0 writes an empty line; 1, 2 and 3 write
// "MM/dd/yyyy [hh:mm:ss] <Tag>:info: <Msg>" (warn:, crit:); any other level writes nothing
// but still creates a missing file. Every line goes out in one write() on an O_APPEND descriptor
// under a process-wide mutex, so lines from several threads (and processes) never interleave.
// The log is the user's alone (made 0600, an older readable one narrowed to that); a link or
// anything but a regular file under its name gets nothing.
// Errors are swallowed: logging never fails visibly. Tag and Msg may hold text from outside:
// control characters (and the Unicode line separators and bidirectional controls) are written as
// \xNN / \uNNNN and a backslash as \\, so each call stays one line of the log.
void WriteLog(const QString& Tag, int Level, const QString& Msg, const QString& FileName = DebugLogPath());

// The clock WriteLog stamps its lines with (local time). Tests install a fixed one; an empty
// function restores the real clock.
using LogClock = std::function<QDateTime()>;
void SetLogClock(LogClock clock);

// SHA-1 of the bytes, as 40 upper-case hexadecimal digits, first byte first.
QString Sha1Hex(const QByteArray& S);
// SHA-1 of the text's UTF-8 bytes.
QString Sha1Hex(const QString& S);
inline QString Sha1Hex(const char* S) { return Sha1Hex(QByteArray(S)); }

// A stay-on-top message dialog with the given caption, type and buttons; its background is Colour
// unless Colour is -1. Returns the button pressed.
plat::ModalResult ShowDialog(const QString& Caption, const QString& Msg, plat::DialogType DialogType,
                             plat::DialogButtons Buttons, int HelpContext, plat::Colour Colour);
// ShowDialog as an information box with one OK button and the caption "  Pivora Version ".
plat::ModalResult ShowInfo(const QString& Msg, plat::Colour Colour);
inline const QString kVersionCaption = QStringLiteral("  Pivora Version ");

// The launchers (see platform/shell/Launcher.h): programs start with argument lists, never through a
// shell, and "open" never runs an executable, a script or a desktop entry (result 5).
// Opens Path with the desktop's default program for its type; above 32 on success, else the code.
int ShellOpen(const QString& Path);
// Opens a web or mail link with the default program for its scheme; the result is not reported.
void ShellOpenHidden(QWidget* Owner, const QString& Target);
// Opens Document with Program, or with its default program when Program is empty.
int OpenWithProgram(const QString& Document, const QString& Program);
// Starts a command line (split by the usual quoting rules, no shell); the process id, 0 on failure.
// There is no portable way to ask for a minimised main window; the program starts normally.
qint64 RunMinimized(const QString& CommandLine);

// Replaces Text by the message of a launcher error code (0, 2, 3, 5, 8, 26..32); any other code
// leaves Text as it was.
void ShellExecuteErrorText(int Code, QString& Text);

// Decimal text with "," between groups of three digits, whatever the locale: 1234567 -> "1,234,567".
// A minus sign stays in front of the digits.
QString FormatThousands(int64_t Value);

// Binary search of List between Lo and Hi (inclusive, clamped to the list): the index of the entry
// equal to S exactly, or -1. The direction comes from the list's own comparator, the one it was
// sorted with.
int FindSortedString(const plat::StringList& List, const QString& S, int Lo, int Hi);

// The text from the 1-based position Pos up to the next "|" or the end. Pos moves past the "|", or
// to one past the end when there is none; a Pos beyond that gives "" and stays where it was.
QString NextPipeField(const QString& S, int& Pos);

// Appends every line followed by CR LF to FileName (created when missing). Returns true; a failure to
// open or write throws plat::FileError. A symlink in place of the file is refused.
bool AppendStringsToFile(const QStringList& Lines, const QString& FileName);
bool AppendStringsToFile(const plat::StringList& Lines, const QString& FileName);

// Deletes the temporary files the picture and network layers leave behind ("ima*.tmp", "ind*.tmp")
// from our private temporary folder (plat::privateTempDir), and only there: regular files only,
// nothing through a symlink, never another program's files in the shared temporary folder.
void DeleteStaleTempFiles();
// Plays "camera.wav" from the installation folder without waiting, when the file is there; true when
// it was started.
bool PlayCameraSound();

// The command line (the desktop entry's Exec= line) of the default program for files with the
// extension Ext (such as ".pdf"); empty when none is registered.
void GetOpenCommandForExt(const QString& Ext, QString& Command);
// The version of the PDF reader registered for Ext: there is none on this system, so always "".
void GetAcrobatVersionForExt(const QString& Ext, QString& Version);

// The window rectangle (on the screen, frame included) and the client rectangle (0, 0, width,
// height) of a top-level window.
struct TWindowRects {
    plat::x11::Rect WindowRect;
    plat::x11::Rect ClientRect;
};

// The window routines work on X11 windows (any program's); without X11 they report nothing.
// The window's title, at most 299 characters; empty when it has none.
QString GetWindowCaption(plat::x11::WindowId Wnd);
// Fills both rectangles; they stay all zero when the window does not exist.
void GetWindowRects(plat::x11::WindowId Wnd, TWindowRects& Rects);
// Reading another program's address box is not possible on this system: Address is left as it was.
void GetBrowserAddress(plat::x11::WindowId Wnd, QString& Address);
// Restores Wnd when minimised, raises it and gives it the input; true when it is the foreground
// window afterwards.
bool ForceForegroundWindow(plat::x11::WindowId Wnd);

// File associations, in the freedesktop form. The program's desktop entry pivora.desktop (in
// XDG_DATA_HOME/applications) names every type taken; XDG_CONFIG_HOME/mimeapps.list makes it the
// type's default; types the shared MIME database lacks are defined by our package
// XDG_DATA_HOME/mime/packages/pivora.xml while they are taken. Associations are per MIME type, so
// extensions of one type (JPG, JPEG, JPE) go together. Failures throw plat::FileError naming the
// file and the reason; what was written before stays.
inline const QString kAssociationDesktopId = QStringLiteral("pivora.desktop");
// The program's icon in the icon theme (hicolor) and the class part of its windows' WM_CLASS, as
// the entry names them.
inline const QString kProgramIconName = QStringLiteral("pivora");
inline const QString kProgramWindowClass = QStringLiteral("Pivora");
// The MIME type of an extension (".bmp", case ignored): the image type of the shared MIME database,
// or our own image/x-pivora-<ext> for the extensions it has none for; empty for other extensions.
QString FileTypeMimeType(const QString& Ext);
// Makes the program the default for Ext's type. The type's earlier default, when it was not ours,
// is kept (Software\Pivora\FileTypes, a value per MIME type) for UnregisterFileType. Description is
// the comment of a type we define; DisplayName the entry's Name=; Notify runs
// NotifyAssociationsChanged. ProgId and IconIndex have nothing to name here.
void RegisterFileType(const QString& Ext, const QString& ProgId, const QString& Description, const QString& ExePath,
                      const QString& DisplayName, int IconIndex, bool Notify);
// Gives Ext's type back to the default kept when it was taken (or to none), and drops the type from
// our entry and package; nothing else is touched.
void UnregisterFileType(const QString& Ext);
// True when the first installed default of Ext's type, over the mimeapps.list files in their XDG
// order, is our entry.
bool IsFileTypeRegistered(const QString& Ext);
// Reads the desktop's lists once; the function given back answers IsFileTypeRegistered for many
// extensions over that reading.
std::function<bool(const QString&)> FileTypeRegistrations();
// Tells the desktop the associations changed, once after a batch: the user's MIME database is
// rebuilt when our package changed (update-mime-database), and update-desktop-database runs; a tool
// that is not installed is passed over.
void NotifyAssociationsChanged();
