#include "core/widgets/ImageListEx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

namespace {

enum class Kind { File, Folder, Drive };

struct Described {
    Kind kind;
    QMimeType mime;
};

// What the icon depends on: folder, mount root or the file's type by name. Contents are not read, so
// a FIFO or a device node never blocks the list.
std::optional<Described> describe(const QString& path, quint32 attributes, quint32 flags)
{
    static const QMimeDatabase db;
    if (flags & TImageListEx::SHGFI_USEFILEATTRIBUTES) {
        if (attributes & TImageListEx::FILE_ATTRIBUTE_DIRECTORY)
            return Described{Kind::Folder, db.mimeTypeForName("inode/directory")};
        return Described{Kind::File, db.mimeTypeForFile(path, QMimeDatabase::MatchExtension)};
    }
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (info.isDir()) {
        const QString clean = QDir::cleanPath(info.absoluteFilePath());
        if (QStorageInfo(clean).rootPath() == clean)
            return Described{Kind::Drive, db.mimeTypeForName("inode/directory")};
        return Described{Kind::Folder, db.mimeTypeForName("inode/directory")};
    }
    return Described{Kind::File, db.mimeTypeForFile(path, QMimeDatabase::MatchExtension)};
}

// File-type icons come from the desktop's theme. Without a desktop (or with one that names only the
// bare "hicolor" theme, which holds no file-type icons) Qt finds none; then the theme that every
// freedesktop system ships as its default fills in, looked for in the system's icon folders.
void ensureFileTypeIcons()
{
    static const bool done = [] {
        // No theme named at all (no desktop): the freedesktop base theme, which every theme falls
        // back on anyway.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("hicolor"));
        const QString fallback = QIcon::fallbackThemeName();
        if (!fallback.isEmpty() && fallback != QLatin1String("hicolor"))
            return true;
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                            QStandardPaths::LocateDirectory))
            if (!paths.contains(dir))
                paths << dir;
        for (const QString& dir : paths) {
            if (QFileInfo::exists(dir + QStringLiteral("/Adwaita/index.theme"))) {
                if (paths != QIcon::themeSearchPaths())
                    QIcon::setThemeSearchPaths(paths);
                QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
                break;
            }
        }
        // The themes' indexes and the picture readers are loaded once, as soon as the event loop
        // runs (while a window just shown waits for its first paint), rather than at the first
        // paint of a list that is filling.
        if (QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QIcon::fromTheme(QStringLiteral("text-x-generic")).pixmap(16, 16); });
        return true;
    }();
    (void)done;
}

int iconSize(quint32 flags)
{
    return (flags & TImageListEx::SHGFI_SMALLICON) ? 16 : 32;
}

} // namespace

TImageListEx::TImageListEx(QObject* owner)
    : QObject(owner)
{
    ensureFileTypeIcons();
}

QPixmap TImageListEx::Image(int index) const
{
    return index >= 0 && index < FImages.size() ? FImages[index] : QPixmap();
}

int TImageListEx::Add(const QPixmap& image)
{
    FImages.append(image);
    return int(FImages.size()) - 1;
}

void TImageListEx::Loaded()
{
    FBaseCount = Count();
}

int TImageListEx::FindSystemIndex(const QString& SysIndex) const
{
    const qsizetype p = FSystemIndexes.indexOf(SysIndex);
    return p < 0 ? -1 : FBaseCount + int(p);
}

int TImageListEx::AddFileIcon(const QString& Path, quint32 Attributes, quint32 Flags)
{
    const std::optional<QString> key = ShellIconKey(Path, Attributes, (Flags & ~SHGFI_ICON) | SHGFI_SYSICONINDEX);
    if (!key)
        return -1;
    const int found = FindSystemIndex(*key);
    if (found >= 0)
        return found;
    const QPixmap icon = ShellIcon(Path, Attributes, (Flags & ~SHGFI_SYSICONINDEX) | SHGFI_ICON);
    if (icon.isNull())
        return -1;
    // The invariant "icon p of the index list is image base + p" holds only while nothing else is added
    // after loading; the list's own images all come before Loaded.
    const int index = Add(icon);
    FSystemIndexes.append(*key);
    return index;
}

int TImageListEx::IconIndexOf(const QString& Path)
{
    if (Path.isEmpty())
        return -1;
    return AddFileIcon(Path, 0, SHGFI_SMALLICON);
}

int TImageListEx::IconIndexOfName(const QString& Name, bool Large)
{
    if (Name.isEmpty())
        return -1;
    return AddFileIcon(Name, 0, (Large ? SHGFI_LARGEICON : SHGFI_SMALLICON) | SHGFI_USEFILEATTRIBUTES);
}

std::optional<QString> TImageListEx::ShellIconKey(const QString& path, quint32 attributes, quint32 flags) const
{
    const std::optional<Described> d = describe(path, attributes, flags);
    if (!d)
        return std::nullopt;
    const QString size = QString::number(iconSize(flags));
    switch (d->kind) {
    case Kind::Drive: return "drive:" + size;
    case Kind::Folder: return "folder:" + size;
    case Kind::File: break;
    }
    return d->mime.iconName() + ":" + size;
}

QPixmap TImageListEx::ShellIcon(const QString& path, quint32 attributes, quint32 flags) const
{
    const std::optional<Described> d = describe(path, attributes, flags);
    if (!d)
        return {};
    QIcon icon;
    switch (d->kind) {
    case Kind::Drive:
        icon = QIcon::fromTheme("drive-harddisk", QFileIconProvider().icon(QFileIconProvider::Drive));
        break;
    case Kind::Folder:
        icon = QIcon::fromTheme("folder", QFileIconProvider().icon(QFileIconProvider::Folder));
        break;
    case Kind::File:
        icon = QIcon::fromTheme(d->mime.iconName(), QIcon::fromTheme(d->mime.genericIconName()));
        if (icon.isNull())
            icon = QFileIconProvider().icon(QFileIconProvider::File);
        break;
    }
    const int s = iconSize(flags);
    return icon.pixmap(s, s);
}
