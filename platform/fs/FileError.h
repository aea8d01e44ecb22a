#pragma once
// The error a failed file operation raises: its text names the file and the system's reason, as
// "Cannot open file \"<name>\". <reason>".
#include <QString>

#include <stdexcept>

namespace plat {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "<what> \"<file>\". <strerror(errnum)>"
    static FileError fromErrno(const char* what, const QString& file, int errnum);
};

} // namespace plat
