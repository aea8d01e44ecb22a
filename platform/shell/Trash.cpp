#include "platform/shell/Trash.h"

#include "platform/fs/FileName.h"
#include "platform/loader/GioApi.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace plat {

// GIO's trash keeps the freedesktop trash layout to the letter: the home trash of
// $XDG_DATA_HOME (made 0700 with its missing parents), $topdir/.Trash/$uid or $topdir/.Trash-$uid on
// another file system, the info file made exclusively before the move and removed when the move
// fails, and Path= escaped as a URI path. It never copies across file systems and never falls back
// to another folder: on any failure the file stays where it was.
bool moveToTrash(const QString& path, QString* reason)
{
    const QByteArray native = plat::encodeFileName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const GioApi& gio = gioApi();
    if (!gio.error.isEmpty()) {
        if (reason)
            *reason = gio.error;
        return false;
    }
    GFile* file = gio.g_file_new_for_path(native.constData());
    GError* error = nullptr;
    const bool moved = gio.g_file_trash(file, nullptr, &error);
    gio.g_object_unref(file);
    if (!moved && reason)
        *reason = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("the trash refused it");
    if (error)
        gio.g_error_free(error);
    return moved;
}

} // namespace plat
