#pragma once
// The desktop wallpaper: TWallPaper keeps the picture's path and its two style values in the
// settings store (key "Control Panel\desktop": "Wallpaper", "TileWallpaper" "1"/"0",
// "WallpaperStyle" "2"/"0") and applies them to the desktop at every write; TWallpaperCommands
// are the four commands of the Tools menu's and the viewer popup's "Set Wallpaper".
#include "mainwindow/PictureCommandsHost.h"
#include "platform/shell/Wallpaper.h"

#include <QObject>
#include <QString>

#include <functional>

class TWallPaper {
public:
    static QString Key() { return QStringLiteral("Control Panel\\desktop"); }

    // How the desktop is told; plat::applyWallpaper unless replaced. Returns why it failed, or "".
    std::function<QString(const QString& Path, plat::WallpaperMode Mode)> Apply = plat::applyWallpaper;

    QString Wallpaper() const;
    // Stores the path and applies it with the stored style. Throws when the desktop refuses.
    void SetWallpaper(const QString& Value);
    // "TileWallpaper" as a number, non-zero = true; a value that is no number throws.
    bool Tile() const;
    void SetTile(bool Value);          // "1" / "0", then the wallpaper again
    // "WallpaperStyle" as a number: true only for 2 (no number: false).
    bool Stretch() const;
    void SetStretch(bool Value);       // "2" / "0", then the wallpaper again
    // Tiled when "TileWallpaper" is a non-zero number, else stretched when Stretch, else centred.
    plat::WallpaperMode Mode() const;

private:
    void Write(const QString& Name, const QString& Value);
};

class TWallpaperCommands : public QObject {
    Q_OBJECT
public:
    explicit TWallpaperCommands(IPictureCommandsHost* Host);

    TWallPaper WallPaper1;
    // "$XDG_DATA_HOME/pivora/Pivora Wallpaper", a Windows bitmap without extension.
    static QString BitmapPath();
    // The viewer's bitmap (own size, turned, not zoomed) written there when the viewer is shown,
    // and the wallpaper set to it. False (and a message) when it is hidden and no file is there.
    bool SaveWallpaperBitmap();

    void Stretch1Click();
    void Tile1Click();
    void Centered1Click();
    void None1Click();

private:
    IPictureCommandsHost* FHost;
};
