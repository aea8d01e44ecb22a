#pragma once
// Starting other programs. Programs are always started with an argument list, never through a
// shell, so no file name or URL can add arguments or commands. Results follow the launcher codes
// callers already know: above 32 is success; 2 file not found, 5 access denied (also for files that
// would run as programs), 27 the registered program cannot be started, 31 no program registered.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace plat {

constexpr int kLaunchOk = 42;
constexpr int kLaunchFileNotFound = 2;
constexpr int kLaunchAccessDenied = 5;
constexpr int kLaunchBadAssociation = 27;
constexpr int kLaunchNoAssociation = 31;

// The seam every start goes through; tests install a fake.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts program with the arguments, detached; the process id, or 0 when it could not be started.
    virtual qint64 startDetached(const QString& program, const QStringList& arguments) = 0;
    // Starts program with the arguments and returns at once; Finished gets its exit code later, on
    // the calling thread's event loop (-1 when it could not be started or did not end normally).
    // The caller's thread must run an event loop; nothing here waits for the program.
    virtual void startWatched(const QString& program, const QStringList& arguments,
                              std::function<void(int ExitCode)> Finished) = 0;
};

// Installs the launcher and returns the previous one; nullptr goes back to the real one.
std::unique_ptr<ProcessLauncher> setProcessLauncher(std::unique_ptr<ProcessLauncher> launcher);
ProcessLauncher& processLauncher();

// True for files that must not be "opened", because opening would run them: executables, scripts,
// desktop entries, shared libraries, and any regular file with an execute bit.
bool isRunnableFile(const QString& path);

// Opens a file or folder with the desktop's default program for its type. A program whose entry
// asks for a terminal runs in x-terminal-emulator -e; without one it is kLaunchBadAssociation.
int openPath(const QString& path);
// Opens a web or mail link (http, https, ftp, mailto) with the default program for its scheme;
// other schemes are refused with kLaunchAccessDenied.
int openUrl(const QString& url);
// Starts program with the document as its one argument; an empty program means openPath(document).
int openWithProgram(const QString& document, const QString& program);
// Splits the command line by the usual quoting rules (no shell) and starts it; the process id, 0 on
// failure.
qint64 runCommandLine(const QString& commandLine);

} // namespace plat
