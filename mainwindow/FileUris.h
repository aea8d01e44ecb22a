#pragma once
// Files and folders handed to other programs (a file manager, a mail program) by a drag or through
// the clipboard: a text/uri-list of file: URLs made from the exact bytes of each path, so a name that
// is not valid UTF-8 arrives as it is on disk.
#include <QByteArray>
#include <QList>

class QMimeData;

// "file://" and the path, percent-encoded byte for byte ('/' stays).
QByteArray FileUri(const QByteArray& RawPath);
// The uri-list of the paths (one URL a line, CRLF after each); null for no paths.
QMimeData* FileUriMimeData(const QList<QByteArray>& RawPaths);
// The same for the clipboard, where the desktop's file managers also read their "copied files" list.
QMimeData* CopiedFilesMimeData(const QList<QByteArray>& RawPaths);
// The same for files cut, to be moved where they are pasted.
QMimeData* CutFilesMimeData(const QList<QByteArray>& RawPaths);
