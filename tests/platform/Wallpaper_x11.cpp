// The bare X11 desktop's wallpaper: the root window's pixels on a server of the test's own, tiled,
// stretched and centred.
#include "platform/shell/Wallpaper.h"
#include "tests/support/DesktopSession.h"
#include "tests/support/Sandbox.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TEST(WallpaperX11, TheRootWindowShowsThePictureTiledStretchedAndCentred)
{
    // A private 400 x 300 X server, so the root window holds only what applyWallpaper paints.
    testsupport::DesktopSession desk({.width = 400, .height = 300});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    testsupport::Sandbox sandbox;
    // 100 x 60: red left half, blue right half.
    QImage picture(100, 60, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(50, 0, 50, 60, Qt::blue);
    const QString path = sandbox.path("wall.png");
    ASSERT_TRUE(picture.save(path));
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY points at the test server, and the desktop and Wayland variables are removed, so
    // applyWallpaper sees a bare X11 session.
    qputenv("DISPLAY", desk.display().toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("WAYLAND_DISPLAY");

    // The alpha byte is masked off, so only RGB is compared.
    auto colourAt = [&](const QImage& shot, int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    const QRgb red = 0xFF0000, blue = 0x0000FF, black = 0;

    ASSERT_EQ(plat::applyWallpaper(path, plat::WallpaperMode::Tiled), "");
    QImage shot = desk.grab();
    desk.saveScreenshot("wallpaper-tiled");
    EXPECT_EQ(colourAt(shot, 10, 10), red);
    EXPECT_EQ(colourAt(shot, 60, 10), blue);
    // Tiles repeat every 100 x 60, so (110, 70) is point (10, 10) of the next tile, in its red
    // half.
    EXPECT_EQ(colourAt(shot, 110, 70), red);    // the next tile, right and down
    EXPECT_EQ(colourAt(shot, 360, 250), blue);

    ASSERT_EQ(plat::applyWallpaper(path, plat::WallpaperMode::Stretched), "");
    shot = desk.grab();
    // Stretched to 400 wide, the two halves meet at x = 200.
    EXPECT_EQ(colourAt(shot, 100, 150), red);
    EXPECT_EQ(colourAt(shot, 300, 150), blue);
    EXPECT_EQ(colourAt(shot, 5, 295), red);

    ASSERT_EQ(plat::applyWallpaper(path, plat::WallpaperMode::Centred), "");
    shot = desk.grab();
    desk.saveScreenshot("wallpaper-centred");
    // Centred, the 100 x 60 picture spans x 150..249 and y 120..179, and the root stays black
    // outside it: (200, 100) lies above it.
    EXPECT_EQ(colourAt(shot, 10, 10), black);
    EXPECT_EQ(colourAt(shot, 160, 150), red);
    EXPECT_EQ(colourAt(shot, 240, 150), blue);
    EXPECT_EQ(colourAt(shot, 200, 100), black);

    // DISPLAY is put back, or removed if it was unset, for later tests in the same process.
    if (display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
}

} // namespace
