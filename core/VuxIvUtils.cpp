#include "core/VuxIvUtils.h"

#include "core/VuxIvGlobals.h"

#include "platform/fs/FileError.h"
#include "platform/fs/FileName.h"
#include "platform/loader/NettleApi.h"
#include "platform/fs/UniqueFd.h"
#include "platform/paths/Paths.h"
#include "platform/shell/Launcher.h"
#include "platform/shell/MimeApps.h"
#include "platform/shell/MimeAppsWriter.h"
#include "platform/shell/DesktopEntry.h"
#include "platform/fs/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "platform/strings/ServerText.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

// Guarded by logMutex().
LogClock& logClock()
{
    static LogClock clock;
    return clock;
}

// The text of a log field: much of it comes from outside (file and entry names, server answers),
// so control characters, line and paragraph separators and the bidirectional controls are written
// as \xNN or \uNNNN, and the backslash as \\: no text can end a line early, start one that looks
// like ours, or reorder what is shown.
QByteArray logText(const QString& text)
{
    return plat::escapedControls(text, true).toUtf8();
}

QByteArray logLine(const QString& tag, int level, const QString& msg, const QDateTime& now)
{
    if (level == 0)
        return QByteArrayLiteral("\r\n");
    const char* kind = level == 1 ? "info: " : level == 2 ? "warn: " : "crit: ";
    // Linux has no user setting for the date and time separators; "/" and ":" are the C locale's.
    QByteArray line = now.toString(QStringLiteral("MM/dd/yyyy [hh:mm:ss]")).toUtf8();
    line += ' ';
    line += tag.isEmpty() ? QByteArray(" ") : logText(tag);
    line += ':';
    line += kind;
    line += logText(msg);
    line += "\r\n";
    return line;
}

} // namespace

void SetLogClock(LogClock clock)
{
    std::lock_guard lock(logMutex());
    logClock() = std::move(clock);
}

QString DebugLogPath()
{
    return ReadInstallPath() + kDebugLogFile;
}

void WriteLog(const QString& Tag, int Level, const QString& Msg, const QString& FileName)
{
    try {
        std::lock_guard lock(logMutex());
        // Never through a link planted under the log's name, never blocking on a FIFO there, and
        // readable by the user alone: the log holds what servers and files said.
        const int fd = ::open(plat::encodeFileName(FileName).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);   // a log an older version left readable to others
        if (Level >= 0 && Level <= 3) {
            const QDateTime now = logClock() ? logClock()() : QDateTime::currentDateTime();
            const QByteArray line = logLine(Tag, Level, Msg, now);
            // One write() for the whole line: with O_APPEND the kernel places it atomically at the
            // end, so another process appending to the same file cannot split it.
            ssize_t n;
            do {
                n = ::write(fd, line.constData(), size_t(line.size()));
            } while (n < 0 && errno == EINTR);
        }
        ::close(fd);
    } catch (...) {
        // Logging must never disturb the caller (allocation failure, a throwing clock).
    }
}

QString Sha1Hex(const QByteArray& S)
{
    const plat::NettleApi& nettle = plat::requiredNettleApi();
    sha1_ctx ctx;
    nettle.sha1_init(&ctx);
    nettle.sha1_update(&ctx, size_t(S.size()), reinterpret_cast<const uint8_t*>(S.constData()));
    uint8_t digest[SHA1_DIGEST_SIZE];
    nettle.sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), SHA1_DIGEST_SIZE).toHex().toUpper());
}

QString Sha1Hex(const QString& S)
{
    return Sha1Hex(S.toUtf8());
}

plat::ModalResult ShowDialog(const QString& Caption, const QString& Msg, plat::DialogType DialogType,
                             plat::DialogButtons Buttons, int HelpContext, plat::Colour Colour)
{
    plat::DialogRequest r;
    r.caption = Caption;
    r.text = Msg;
    r.type = DialogType;
    r.buttons = Buttons;
    r.helpContext = HelpContext;
    r.stayOnTop = true;
    r.colour = Colour;
    return plat::showDialogRequest(std::move(r));
}

plat::ModalResult ShowInfo(const QString& Msg, plat::Colour Colour)
{
    return ShowDialog(kVersionCaption, Msg, plat::DialogType::Information, plat::mbOK, 0, Colour);
}

void ShellExecuteErrorText(int Code, QString& Text)
{
    static constexpr struct {
        int code;
        const char* text;
    } kTexts[] = {
        {0, "The operating system is out of memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied access to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {26, "A sharing violation occurred."},
        {27, "The filename association is incomplete or invalid."},
        {28, "The DDE transaction could not be completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not be completed because other DDE transactions were being processed."},
        {31, "There is no application associated with the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
    };
    for (const auto& t : kTexts)
        if (t.code == Code) {
            Text = QString::fromLatin1(t.text);
            return;
        }
}

QString FormatThousands(int64_t Value)
{
    // Work on the magnitude as unsigned so that the most negative value has digits too.
    const bool negative = Value < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(Value) : uint64_t(Value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative)
        out += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

int FindSortedString(const plat::StringList& List, const QString& S, int Lo, int Hi)
{
    Lo = std::max(Lo, 0);
    Hi = std::min(Hi, List.count() - 1);
    while (Lo <= Hi) {
        const int mid = Lo + (Hi - Lo) / 2;
        const QString& entry = List[mid];
        if (entry == S)
            return mid;
        if (List.compare(S, entry) < 0)
            Hi = mid - 1;
        else
            Lo = mid + 1;
    }
    return -1;
}

QString NextPipeField(const QString& S, int& Pos)
{
    const int len = int(S.size());
    if (Pos < 1)
        Pos = 1;
    if (Pos > len + 1)
        return QString();
    const int start = Pos - 1;   // 0-based
    const qsizetype bar = S.indexOf(QLatin1Char('|'), start);
    if (bar < 0) {
        Pos = len + 1;
        return S.mid(start);
    }
    Pos = int(bar) + 2;
    return S.mid(start, bar - start);
}

bool AppendStringsToFile(const QStringList& Lines, const QString& FileName)
{
    QByteArray data;
    for (const QString& line : Lines) {
        data += line.toUtf8();
        data += "\r\n";
    }
    const int fd = ::open(plat::encodeFileName(FileName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw plat::FileError::fromErrno("Cannot open file", FileName, errno);
    if (const int err = plat::writeAll(fd, data.constData(), size_t(data.size()))) {
        ::close(fd);
        throw plat::FileError::fromErrno("Cannot write to file", FileName, err);
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw plat::FileError::fromErrno("Cannot write to file", FileName, errno);
    return true;
}

bool AppendStringsToFile(const plat::StringList& Lines, const QString& FileName)
{
    return AppendStringsToFile(Lines.strings(), FileName);
}

namespace {

// "ima*.tmp" and "ind*.tmp", with the letter case ignored as the temporary files' makers did.
bool isStaleTempName(const char* name)
{
    const size_t len = std::strlen(name);
    if (len < 7)
        return false;
    auto ieq = [](const char* a, const char* b, size_t n) { return ::strncasecmp(a, b, n) == 0; };
    return (ieq(name, "ima", 3) || ieq(name, "ind", 3)) && ieq(name + len - 4, ".tmp", 4);
}

} // namespace

bool PlayCameraSound()
{
    const QString install = ReadInstallPath();
    const QString path = install + QStringLiteral("camera.wav");
    if (install.isEmpty() || !QFileInfo(path).isFile() || !qApp)
        return false;
    // One player for the whole run, owned by the application; a new sound replaces one still playing.
    static QPointer<QSoundEffect> effect;
    if (!effect)
        effect = new QSoundEffect(qApp);
    effect->stop();
    effect->setSource(QUrl::fromLocalFile(path));
    effect->play();
    return true;
}

void DeleteStaleTempFiles()
{
    const QString dir = plat::privateTempDir();
    if (dir.isEmpty())
        return;
    const int dfd = ::open(plat::encodeFileName(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        if (!isStaleTempName(e->d_name))
            continue;
        struct stat st {};
        // Looked at without following a symlink, and removed by name relative to the folder we
        // opened, so a renamed or replaced folder cannot redirect the removal.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

int ShellOpen(const QString& Path)
{
    return plat::openPath(Path);
}

void ShellOpenHidden(QWidget* /*Owner*/, const QString& Target)
{
    plat::openUrl(Target);
}

int OpenWithProgram(const QString& Document, const QString& Program)
{
    return plat::openWithProgram(Document, Program);
}

qint64 RunMinimized(const QString& CommandLine)
{
    return plat::runCommandLine(CommandLine);
}

void GetOpenCommandForExt(const QString& Ext, QString& Command)
{
    Command.clear();
    if (const auto app = plat::defaultApplicationFor(plat::mimeTypeForExtension(Ext)))
        Command = app->exec;
}

void GetAcrobatVersionForExt(const QString& /*Ext*/, QString& Version)
{
    Version.clear();
}

QString GetWindowCaption(plat::x11::WindowId Wnd)
{
    return plat::x11::windowTitle(Wnd, 299);
}

void GetWindowRects(plat::x11::WindowId Wnd, TWindowRects& Rects)
{
    Rects = TWindowRects();
    plat::x11::windowRects(Wnd, Rects.WindowRect, Rects.ClientRect);
}

void GetBrowserAddress(plat::x11::WindowId /*Wnd*/, QString& /*Address*/)
{
    // X11 gives no access to the controls inside another program's window, so there is no address
    // box to read; the caller keeps the address it has (typed or pasted by the user).
}

bool ForceForegroundWindow(plat::x11::WindowId Wnd)
{
    return plat::x11::forceForeground(Wnd);
}

// ---------------------------------------------------------------------------------------------
// File associations

namespace {

const QString kFileTypesKey = QStringLiteral("Software\\Pivora\\FileTypes");
// Our MIME package changed since the user's MIME database was last rebuilt.
std::atomic<bool> gMimePackageChanged{false};

// The extensions the shared MIME database has no type for: they get a type of ours.
bool isOwnTypeExtension(const QString& ext)
{
    static const QStringList own{"bw", "cel", "cut", "fax", "jfif", "jif", "pal", "pcc",
                                 "pdd", "pix", "psp", "rgba", "rla", "rpf", "scr", "win"};
    return own.contains(ext);
}

QString bareExtension(const QString& Ext)
{
    QString e = Ext.trimmed().toLower();
    if (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    return e;
}

QString desktopEntryPath()
{
    return plat::xdgDataHome() + QStringLiteral("/applications/") + kAssociationDesktopId;
}

QString mimeFolder()
{
    return plat::xdgDataHome() + QStringLiteral("/mime");
}

QString mimePackagePath()
{
    return mimeFolder() + QStringLiteral("/packages/pivora.xml");
}

void makeFolderFor(const QString& file)
{
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir))
        throw plat::FileError::fromErrno("Cannot create folder", dir, errno ? errno : EACCES);
}

// An entry the associations made themselves (no launcher was installed) carries this line; they
// remove such an entry with its last type. An installed launcher only has its MimeType= changed.
const QByteArray kAssociationsOnlyLine = QByteArrayLiteral("X-Pivora-Associations-Only=true");

// Where the entry names a program whose own path no Exec line can name (it holds "%").
QString programLinkPath()
{
    return plat::xdgDataHome() + QStringLiteral("/pivora/pivora");
}

void removeProgramLink()
{
    const QByteArray link = plat::encodeFileName(programLinkPath());
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(link.constData()) != 0 && errno != ENOENT)
        throw plat::FileError::fromErrno("Cannot delete file", programLinkPath(), errno);
}

// The program as the entry can name it: itself, or a link to it without the "%".
QString nameableProgram(const QString& program)
{
    if (plat::execProgram(program))
        return program;
    const QString link = programLinkPath();
    if (!plat::execProgram(link))
        throw std::runtime_error("A desktop entry cannot name the program " + program.toStdString() + " (a \"%\" in its path), nor a link to it at " +
                                 link.toStdString() + ".");
    makeFolderFor(link);
    const QString temporary = link + QStringLiteral(".new");
    ::unlink(plat::encodeFileName(temporary).constData());
    if (::symlink(plat::encodeFileName(program).constData(), plat::encodeFileName(temporary).constData()) != 0)
        throw plat::FileError::fromErrno("Cannot create file", temporary, errno);
    if (::rename(plat::encodeFileName(temporary).constData(), plat::encodeFileName(link).constData()) != 0) {
        const int e = errno;
        ::unlink(plat::encodeFileName(temporary).constData());
        throw plat::FileError::fromErrno("Cannot create file", link, e);
    }
    return link;
}

QByteArray readSmallFile(const QString& path, bool* exists = nullptr)
{
    QFile f(path);
    const bool open = f.open(QIODevice::ReadOnly) && f.size() < (1 << 20);
    if (exists)
        *exists = open;
    return open ? f.readAll() : QByteArray();
}

bool madeByAssociations(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.trimmed() == kAssociationsOnlyLine)
            return true;
    return false;
}

// The program's launcher entry: the name, the program on one file, the icon and the menu's
// categories, and the types it opens.
QByteArray launcherEntryText(const QString& program, const QString& name, const QStringList& types)
{
    return plat::desktopEntryText({name, program, kProgramIconName, QStringLiteral("Graphics;Viewer;"), kProgramWindowClass, types});
}

// Gives our entry the types. An installed launcher keeps every other line; an entry of the
// associations' own is written whole, and removed when no type is left.
void writeDesktopEntry(const QString& program, const QString& name, const QStringList& types)
{
    const QString path = desktopEntryPath();
    bool exists = false;
    const QByteArray current = readSmallFile(path, &exists);
    if (exists && !madeByAssociations(current)) {
        const QByteArray changed = plat::withMimeTypes(current, types);
        if (changed != current)
            plat::saveFileAtomically(path, changed, 0644);
        return;
    }
    if (types.isEmpty()) {
        if (::unlink(plat::encodeFileName(path).constData()) != 0 && errno != ENOENT)
            throw plat::FileError::fromErrno("Cannot delete file", path, errno);
        removeProgramLink();
        return;
    }
    const QString named = nameableProgram(program);
    if (named != programLinkPath())
        removeProgramLink();
    makeFolderFor(path);
    plat::saveFileAtomically(path, launcherEntryText(named, name, types) + kAssociationsOnlyLine + '\n', 0644);
}

// The program and name our entry has now (for an update that changes only the types).
std::pair<QString, QString> currentEntryProgram()
{
    const auto e = plat::DesktopEntry::load(desktopEntryPath(), kAssociationDesktopId);
    if (!e)
        return {QCoreApplication::applicationFilePath(), QStringLiteral("Pivora Media Viewer")};
    const auto args = plat::splitExecLine(e->exec);
    return {args && !args->isEmpty() ? args->first() : QCoreApplication::applicationFilePath(), e->name};
}

// Rewrites our MIME package for the own types among Types (removes it when there are none) and
// rebuilds the user's MIME database.
void writeMimePackage(const QStringList& types, const QString& newType, const QString& newComment)
{
    std::vector<plat::MimePackageType> own;
    // Comments of types already in the package stay as written.
    QFile old(mimePackagePath());
    QByteArray oldText;
    if (old.open(QIODevice::ReadOnly) && old.size() < (1 << 20))
        oldText = old.readAll();
    for (const QString& t : types) {
        if (!t.startsWith(QLatin1String("image/x-pivora-")))
            continue;
        const QString ext = t.mid(15);
        QString comment = t == newType ? newComment : QString();
        if (comment.isEmpty()) {
            const QByteArray open = "<mime-type type=\"" + t.toUtf8() + "\">\n    <comment>";
            const qsizetype at = oldText.indexOf(open);
            if (at >= 0) {
                const qsizetype from = at + open.size();
                comment = QString::fromUtf8(oldText.mid(from, oldText.indexOf("</comment>", from) - from));
                comment.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&lt;"), QLatin1String("<"))
                    .replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&quot;"), QLatin1String("\""));
            }
        }
        if (comment.isEmpty())
            comment = QStringLiteral("Pivora ") + ext.toUpper() + QStringLiteral(" File");
        own.push_back({t, comment, ext});
    }
    const QString path = mimePackagePath();
    if (own.empty()) {
        if (!QFile::exists(path))
            return;
        if (::unlink(plat::encodeFileName(path).constData()) != 0 && errno != ENOENT)
            throw plat::FileError::fromErrno("Cannot delete file", path, errno);
    } else {
        makeFolderFor(path);
        plat::saveFileAtomically(path, plat::mimePackageText(own), 0644);
    }
    gMimePackageChanged = true;    // the database is rebuilt once per batch (NotifyAssociationsChanged)
}

QString checkedType(const QString& Ext)
{
    const QString type = FileTypeMimeType(Ext);
    if (type.isEmpty())
        throw std::runtime_error("Unknown file type \"" + Ext.toStdString() + "\"");
    return type;
}

} // namespace

QString FileTypeMimeType(const QString& Ext)
{
    const QString ext = bareExtension(Ext);
    if (ext.isEmpty() || ext.contains(QLatin1Char('/')) || ext.contains(QLatin1Char('*')))
        return QString();
    if (isOwnTypeExtension(ext))
        return QStringLiteral("image/x-pivora-") + ext;
    static const QMimeDatabase db;
    for (const QMimeType& t : db.mimeTypesForFileName(QStringLiteral("x.") + ext))
        if (t.name().startsWith(QLatin1String("image/")))
            return t.name();
    return QString();
}

namespace {

// What our registrations added to the user's list beyond their own lines, so that taking the last
// one back leaves the list as it was: the list itself when there was none, the [Default
// Applications] group (with the line break before it) when it had none.
const QString kListCreatedValue = QStringLiteral("ListCreated");
const QString kGroupTailValue = QStringLiteral("GroupTail");

QString userListPath()
{
    return plat::xdgConfigHome() + QStringLiteral("/mimeapps.list");
}

// A desktop's own list ($XDG_CURRENT_DESKTOP-mimeapps.list beside the user's) comes before the
// user's list: when it opens the type with another program, a registration would not be seen.
void refuseWhereTheDesktopsListWins(const QString& type)
{
    const QString listPath = userListPath();
    for (const QString& f : plat::mimeAppsListFiles()) {
        if (f == listPath)
            return;
        if (!QFileInfo::exists(f))
            continue;
        for (const QString& id : plat::MimeAppsList::load(f).defaultsFor(type)) {
            if (!plat::findDesktopEntry(id))
                continue;
            if (id == kAssociationDesktopId)
                return;
            throw std::runtime_error(QStringLiteral("The desktop's own list %1 opens %2 files with %3, and it comes before %4: "
                                                    "that choice wins, so nothing was changed for them.")
                                         .arg(f, type, id, listPath).toStdString());
        }
    }
}

} // namespace

void RegisterFileType(const QString& Ext, const QString& ProgId, const QString& Description, const QString& ExePath,
                      const QString& DisplayName, int IconIndex, bool Notify)
{
    Q_UNUSED(ProgId);
    Q_UNUSED(IconIndex);
    const QString type = checkedType(Ext);
    const QString listPath = userListPath();
    const bool listExisted = QFileInfo::exists(listPath) || QFileInfo(listPath).isSymLink();
    plat::MimeAppsList list = plat::MimeAppsList::load(listPath);
    refuseWhereTheDesktopsListWins(type);

    QStringList types = plat::desktopEntryMimeTypes(desktopEntryPath());
    if (!types.contains(type))
        types << type;
    if (type.startsWith(QLatin1String("image/x-pivora-")))
        writeMimePackage(types, type, Description);
    writeDesktopEntry(ExePath, DisplayName, types);

    const std::optional<QString> previous = list.defaultFor(type);
    plat::Registry reg;
    const bool keeps = reg.openKey(kFileTypesKey, true);
    if (previous && !previous->trimmed().isEmpty() && list.firstDefaultFor(type) != kAssociationDesktopId && keeps)
        reg.writeString(type, *previous);
    if (list.firstDefaultFor(type) != kAssociationDesktopId) {
        const QByteArray before = list.bytes();
        const bool hadGroup = list.hasDefaultGroup();
        list.setDefault(type, kAssociationDesktopId);
        if (keeps && !hadGroup && !reg.valueExists(kGroupTailValue)) {
            const qsizetype ours = type.toUtf8().size() + 1 + kAssociationDesktopId.toUtf8().size() + 1;
            reg.writeInteger(kGroupTailValue, int(list.bytes().size() - before.size() - ours));
        }
        if (keeps && !listExisted && !reg.valueExists(kListCreatedValue))
            reg.writeBool(kListCreatedValue, true);
        makeFolderFor(listPath);
        list.save();
    }
    if (Notify)
        NotifyAssociationsChanged();
}

void UnregisterFileType(const QString& Ext)
{
    const QString type = checkedType(Ext);
    const QString listPath = userListPath();
    plat::MimeAppsList list = plat::MimeAppsList::load(listPath);
    if (list.firstDefaultFor(type) == kAssociationDesktopId) {
        plat::Registry reg;
        QString prior;
        const bool keeps = reg.openKey(kFileTypesKey, true);
        if (keeps)
            prior = reg.readString(type);
        list.setDefault(type, prior.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(prior));
        // The group we added goes with its last line, and the list we made with its last group.
        QByteArray bytes = list.bytes();
        const int tail = keeps && reg.valueExists(kGroupTailValue) ? reg.readInteger(kGroupTailValue) : -1;
        static const QRegularExpression emptyGroup(QStringLiteral("^\\n*\\[Default Applications\\]\\n$"));
        if (tail > 0 && bytes.size() >= tail && emptyGroup.match(QString::fromUtf8(bytes.right(tail))).hasMatch()) {
            bytes.chop(tail);
            reg.deleteValue(kGroupTailValue);
            list = plat::MimeAppsList::fromBytes(bytes, listPath);
        }
        if (bytes.isEmpty() && keeps && reg.valueExists(kListCreatedValue)) {
            reg.deleteValue(kListCreatedValue);
            if (::unlink(plat::encodeFileName(listPath).constData()) != 0 && errno != ENOENT)
                throw plat::FileError::fromErrno("Cannot delete file", listPath, errno);
        } else {
            list.save();
        }
    }
    QStringList types = plat::desktopEntryMimeTypes(desktopEntryPath());
    if (types.removeAll(type) > 0 || types.isEmpty()) {
        const auto [program, name] = currentEntryProgram();
        writeDesktopEntry(program, name, types);
    }
    if (type.startsWith(QLatin1String("image/x-pivora-")))
        writeMimePackage(types, QString(), QString());
}

std::function<bool(const QString&)> FileTypeRegistrations()
{
    auto lists = std::make_shared<const plat::DefaultApplicationLists>(plat::DefaultApplicationLists::read());
    return [lists](const QString& Ext) {
        const QString type = FileTypeMimeType(Ext);
        return !type.isEmpty() && lists->firstInstalled(type) == kAssociationDesktopId;
    };
}

bool IsFileTypeRegistered(const QString& Ext)
{
    return FileTypeRegistrations()(Ext);
}

void NotifyAssociationsChanged()
{
    if (gMimePackageChanged.exchange(false))
        plat::runDatabaseTool(QStringLiteral("update-mime-database"), {mimeFolder()});
    plat::runDatabaseTool(QStringLiteral("update-desktop-database"), {plat::xdgDataHome() + QStringLiteral("/applications")});
}
