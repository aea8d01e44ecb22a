/*
 * Reads and writes the desktop wallpaper settings as string values under the registry key given by
 * Key(): the picture path, TileWallpaper and WallpaperStyle. Each setter stores its value and then
 * applies the current picture again with the mode derived from the stored values, and any failure
 * is thrown as std::runtime_error. The wallpaper commands save the shown picture as a BMP in the
 * user's data folder, point the wallpaper at it and then set the style, each inside plat::guarded.
 */
#include "mainwindow/Walpaper.h"

#include "mainwindow/SaveCommands.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/PictureWriter.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/ImageView.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <stdexcept>

namespace {

// The value's text; none when the key or the value is missing (a first start: no style yet).
std::optional<QString> readValue(const QString& Name)
{
    plat::Registry reg;
    // Opened read-only, so reading never creates the key.
    if (!reg.openKeyReadOnly(TWallPaper::Key()) || !reg.valueExists(Name))
        return std::nullopt;
    return reg.readString(Name);
}

} // namespace

QString TWallPaper::Wallpaper() const
{
    return readValue(QStringLiteral("Wallpaper")).value_or(QString());
}

void TWallPaper::Write(const QString& Name, const QString& Value)
{
    plat::Registry reg;
    if (!reg.openKey(Key(), true))
        throw std::runtime_error("Failed to open the key \"Control Panel\\desktop\"");
    reg.writeString(Name, Value);
}

void TWallPaper::SetWallpaper(const QString& Value)
{
    Write(QStringLiteral("Wallpaper"), Value);
    // The value is written first, so Mode() and any later read see it; a non-empty text from Apply
    // is turned into an exception.
    const QString error = Apply(Value, Mode());
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

namespace {

// "TileWallpaper" as stored: its number, or none when it is missing or no number.
std::optional<int> storedTile(QString* Text = nullptr)
{
    const std::optional<QString> stored = readValue(QStringLiteral("TileWallpaper"));
    if (Text)
        *Text = stored.value_or(QString());
    bool ok = false;
    // " 1 " gives 1; "abc" or a missing value gives none.
    const int value = stored ? stored->trimmed().toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

bool TWallPaper::Tile() const
{
    QString text;
    const std::optional<int> value = storedTile(&text);
    // A missing value means not tiled; only a stored value that is not a number throws.
    if (!value && readValue(QStringLiteral("TileWallpaper")))
        throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return value.value_or(0) != 0;
}

void TWallPaper::SetTile(bool Value)
{
    Write(QStringLiteral("TileWallpaper"), Value ? QStringLiteral("1") : QStringLiteral("0"));
    // Applies the current picture again so the new style takes effect right away.
    SetWallpaper(Wallpaper());
}

bool TWallPaper::Stretch() const
{
    bool ok = false;
    const int value = readValue(QStringLiteral("WallpaperStyle")).value_or(QString()).trimmed().toInt(&ok);
    // Only 2 means stretched; 0, any other number, text or a missing value do not.
    return ok && value == 2;
}

void TWallPaper::SetStretch(bool Value)
{
    Write(QStringLiteral("WallpaperStyle"), Value ? QStringLiteral("2") : QStringLiteral("0"));
    SetWallpaper(Wallpaper());
}

plat::WallpaperMode TWallPaper::Mode() const
{
    // Applying the wallpaper only hands the stored style on: a "TileWallpaper" that is no number
    // is not tiled here (only reading Tile says it is no number).
    return storedTile().value_or(0) != 0 ? plat::WallpaperMode::Tiled
           : Stretch()                   ? plat::WallpaperMode::Stretched
                                         : plat::WallpaperMode::Centred;
}

// Parented to the host's owner, so it is deleted with it.
TWallpaperCommands::TWallpaperCommands(IPictureCommandsHost* Host) : QObject(Host->Owner()), FHost(Host) {}

QString TWallpaperCommands::BitmapPath()
{
    // The file has no extension. It lives in the writable generic data folder, for example
    // ~/.local/share on Linux.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/pivora/Pivora Wallpaper");
}

bool TWallpaperCommands::SaveWallpaperBitmap()
{
    const QString path = BitmapPath();
    plat::ImageView* view = FHost->Viewer();
    // The picture is saved only when the viewer is visible and holds an image; otherwise a file
    // saved earlier is used again.
    if (view && view->isVisible() && !view->image().isNull()) {
        QDir().mkpath(QFileInfo(path).path());
        plat::savePictureAs(ViewerBitmap(*view), path, plat::SaveFormat::Bmp);
    } else if (!QFileInfo(path).isFile()) {
        // Pointing the desktop at a file that is not there would leave it blank.
        plat::showMessage(QStringLiteral("There is no wallpaper picture yet: show a picture first."));
        return false;
    }
    WallPaper1.SetWallpaper(path);
    return true;
}

void TWallpaperCommands::Stretch1Click()
{
    plat::guarded([&] {
        // Returning early leaves the stored style unchanged.
        if (!SaveWallpaperBitmap())
            return;
        WallPaper1.SetStretch(true);
        WallPaper1.SetTile(false);
    });
}

void TWallpaperCommands::Tile1Click()
{
    plat::guarded([&] {
        if (!SaveWallpaperBitmap())
            return;
        WallPaper1.SetTile(true);
        WallPaper1.SetStretch(false);
    });
}

void TWallpaperCommands::Centered1Click()
{
    plat::guarded([&] {
        if (!SaveWallpaperBitmap())
            return;
        WallPaper1.SetTile(false);
        WallPaper1.SetStretch(false);
    });
}

void TWallpaperCommands::None1Click()
{
    // Writes and applies an empty path; the tile and stretch values stay as they were.
    plat::guarded([&] { WallPaper1.SetWallpaper(QString()); });
}
