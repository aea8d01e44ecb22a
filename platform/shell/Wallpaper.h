#pragma once
// The desktop's wallpaper, set on the desktop the session runs (XDG_CURRENT_DESKTOP), with programs
// started from argument lists, never a shell:
//   GNOME (and Unity, Budgie, Pantheon)  gsettings org.gnome.desktop.background picture-uri and
//                                        picture-uri-dark, picture-options
//   Cinnamon                             gsettings org.cinnamon.desktop.background
//   MATE                                 gsettings org.mate.background picture-filename
//   Xfce                                 xfconf-query: every /backdrop/.../last-image and its image-style
//   KDE                                  Plasma's org.kde.PlasmaShell.evaluateScript (dbus-send)
//   none named, an X11 display           the root window's background (a pixmap kept after we go,
//                                        named in _XROOTPMAP_ID and ESETROOT_PMAP_ID)
// Any other desktop is an error.
#include <QString>

namespace plat {

enum class WallpaperMode { Tiled, Stretched, Centred };

// Shows the picture file at Path as the wallpaper; an empty Path removes the picture and keeps
// the desktop's style. Empty when done, else why not.
QString applyWallpaper(const QString& path, WallpaperMode mode);


} // namespace plat
