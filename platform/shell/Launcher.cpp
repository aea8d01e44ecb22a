/*
 * Starts programs for files, links and command lines, all through one replaceable ProcessLauncher.
 * openPath and openUrl check the target, find the default entry for its MIME type or scheme, and
 * hand it to launch. launch builds the argument list with commandFor, wraps it in a terminal when
 * the entry asks for one, and starts it detached. openWithProgram and runCommandLine start a given
 * program directly. The launcher lives in a mutex-guarded slot that setProcessLauncher swaps.
 */
#include "platform/shell/Launcher.h"

#include "platform/fs/FileName.h"
#include "platform/shell/MimeApps.h"
#include "platform/shell/ProgramSignals.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

class QtProcessLauncher final : public ProcessLauncher {
public:
    qint64 startDetached(const QString& program, const QStringList& arguments) override
    {
        return startDetachedProgram(program, arguments);
    }
    void startWatched(const QString& program, const QStringList& arguments,
                      std::function<void(int)> Finished) override
    {
        // Without a parent: the program is not ended when the caller's window goes.
        auto* p = new QProcess;
        p->setProgram(program);
        p->setArguments(arguments);
        p->setStandardInputFile(QProcess::nullDevice());
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        giveDefaultSignals(*p);
        // Finished sits in a shared slot so it runs at most once: both handlers call report, and
        // the first call empties the slot.
        auto done = std::make_shared<std::function<void(int)>>(std::move(Finished));
        auto report = [p, done](int code) {
            if (*done) {
                auto f = std::move(*done);
                *done = nullptr;
                f(code);
            }
            // Nothing else owns the QProcess, so it deletes itself after any report.
            p->deleteLater();
        };
        QObject::connect(p, &QProcess::finished, p, [report](int code, QProcess::ExitStatus status) {
            report(status == QProcess::NormalExit ? code : -1);
        });
        // Only FailedToStart reports here; in other cases the finished signal carries the result.
        QObject::connect(p, &QProcess::errorOccurred, p, [report](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                report(-1);
        });
        p->start();
    }
};

struct LauncherSlot {
    std::mutex mutex;
    std::unique_ptr<ProcessLauncher> launcher;
};

LauncherSlot& slot()
{
    // As a function-local static it is built once, on first use, even with several threads.
    static LauncherSlot s;
    return s;
}

int launch(const DesktopEntry& app, const QString& target)
{
    QStringList argv = app.commandFor({target});
    if (argv.isEmpty())
        return kLaunchBadAssociation;
    if (app.terminal) {
        // A program that needs a terminal runs in the desktop's one (Debian's alternative for the
        // user's choice); without it the association cannot be carried out.
        const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
        if (terminal.isEmpty())
            return kLaunchBadAssociation;
        // An entry running htop becomes x-terminal-emulator -e htop.
        argv = QStringList{terminal, QStringLiteral("-e")} + argv;
    }
    // A process id above zero counts as started; 0 maps to kLaunchBadAssociation.
    return processLauncher().startDetached(argv.first(), argv.mid(1)) > 0 ? kLaunchOk : kLaunchBadAssociation;
}

} // namespace

std::unique_ptr<ProcessLauncher> setProcessLauncher(std::unique_ptr<ProcessLauncher> launcher)
{
    std::lock_guard lock(slot().mutex);
    std::swap(slot().launcher, launcher);
    return launcher;
}

ProcessLauncher& processLauncher()
{
    std::lock_guard lock(slot().mutex);
    // The real launcher is created lazily, so after setProcessLauncher(nullptr) the next call
    // restores it.
    if (!slot().launcher)
        slot().launcher = std::make_unique<QtProcessLauncher>();
    return *slot().launcher;
}

bool isRunnableFile(const QString& path)
{
    struct stat st {};
    // stat follows symlinks, so a link is judged by its target. A path that cannot be stat'ed is
    // not runnable.
    if (::stat(plat::encodeFileName(path).constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return false;
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;   // devices and pipes are refused too
    static const char* const kRunnable[] = {
        "application/x-executable", "application/x-sharedlib", "application/x-desktop",
        "application/x-shellscript", "application/x-ms-dos-executable", "application/x-msdownload",
        "application/vnd.microsoft.portable-executable", "application/vnd.appimage", "application/x-msi",
        "application/x-ms-shortcut", "application/java-archive", "application/x-java-jnlp-file",
    };
    // Through inherits, subtypes of a listed type are refused as well.
    QMimeDatabase db;
    // Both by name and by content: a script renamed to ".jpg" is still refused.
    for (const QMimeType& t : {db.mimeTypeForFile(path, QMimeDatabase::MatchExtension),
                               db.mimeTypeForFile(path, QMimeDatabase::MatchContent)})
        for (const char* r : kRunnable)
            if (t.inherits(QLatin1String(r)))
                return true;
    return false;
}

int openPath(const QString& path)
{
    if (path.isEmpty())
        return kLaunchFileNotFound;
    const QFileInfo fi(path);
    // A missing file in an existing folder is kLaunchFileNotFound; when the folder is missing too,
    // 3 is returned.
    if (!fi.exists())
        return fi.absoluteDir().exists() ? kLaunchFileNotFound : 3;
    if (isRunnableFile(path) || !fi.isReadable())
        return kLaunchAccessDenied;
    const QString abs = fi.absoluteFilePath();
    // Folders get inode/directory directly, while files are typed by the MIME database.
    const QString mime = fi.isDir() ? QStringLiteral("inode/directory") : QMimeDatabase().mimeTypeForFile(abs).name();
    const auto app = defaultApplicationFor(mime);
    if (!app)
        return kLaunchNoAssociation;
    return launch(*app, abs);
}

int openUrl(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || !(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("ftp") || scheme == QLatin1String("mailto")))
        return kLaunchAccessDenied;
    const auto app = defaultApplicationFor(QStringLiteral("x-scheme-handler/") + scheme);
    if (!app)
        return kLaunchNoAssociation;
    // In the fully encoded form a space becomes %20, so the link stays one argument without
    // blanks.
    return launch(*app, u.toString(QUrl::FullyEncoded));
}

int openWithProgram(const QString& document, const QString& program)
{
    if (program.isEmpty())
        return openPath(document);
    // A name with a slash is used as a path; otherwise it is looked up on PATH, and an empty
    // result gives kLaunchFileNotFound.
    const QString exe = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const QFileInfo fi(exe);
    if (exe.isEmpty() || !fi.exists())
        return kLaunchFileNotFound;
    if (!fi.isFile() || !fi.isExecutable())
        return kLaunchAccessDenied;
    // A local document goes by its absolute path, so a name starting with "-" cannot read as an option.
    const QFileInfo doc(document);
    // Anything that is not an existing file, such as a URL or an empty string, is passed as given.
    const QString arg = !document.isEmpty() && doc.exists() ? doc.absoluteFilePath() : document;
    return processLauncher().startDetached(exe, {arg}) > 0 ? kLaunchOk : kLaunchFileNotFound;
}

qint64 runCommandLine(const QString& commandLine)
{
    // The line is split on blanks with double-quote grouping; nothing is expanded, so $HOME or *
    // stay literal.
    const QStringList argv = QProcess::splitCommand(commandLine);
    if (argv.isEmpty())
        return 0;
    return processLauncher().startDetached(argv.first(), argv.mid(1));
}

} // namespace plat
