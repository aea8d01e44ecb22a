/*
 * Joins the action, the quoted file name and strerror's text for errnum.
 */
#include "platform/fs/FileError.h"

#include <cstring>

namespace plat {

FileError FileError::fromErrno(const char* what, const QString& file, int errnum)
{
    return FileError(std::string(what) + " \"" + file.toStdString() + "\". " + std::strerror(errnum));
}

} // namespace plat
