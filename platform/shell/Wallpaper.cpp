/*
 * Sets the desktop background by picking one of four routes from the XDG_CURRENT_DESKTOP entries:
 * gsettings keys, xfconf-query properties, a Plasma script sent with dbus-send, or, on a bare X11
 * display, a pixmap this process draws and makes the root window's background. The first three
 * routes go through run, which starts each program from an argument list, waits a bounded time and
 * turns any failure into text. The root-window route paints the picture with rootPicture and
 * uploads it over its own xcb connection. Every route returns an empty string on success and a
 * reason otherwise, and applyWallpaper passes that on unchanged.
 */
#include "platform/shell/Wallpaper.h"

#include "platform/imaging/Picture.h"
#include "platform/shell/ProgramSignals.h"

#include <QByteArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// Time limit in milliseconds for a program to start, and again for it to finish; a program that
// goes past it is killed.
constexpr int kProgramMs = 10000;

// Runs a program; empty when it ran and exited 0, else why not.
QString run(const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    // Standard error is kept apart, so the output asked for holds only standard output and the
    // failure text holds only standard error.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    plat::giveDefaultSignals(p);
    p.start(program, args);
    if (!p.waitForStarted(kProgramMs))
        return QStringLiteral("%1 could not be started").arg(program);
    // On a timeout the child is killed and given a second to be reaped, so no process is left
    // running after this call.
    if (!p.waitForFinished(kProgramMs)) {
        p.kill();
        p.waitForFinished(1000);
        return QStringLiteral("%1 did not finish").arg(program);
    }
    // Output is handed back even when the program then reports failure.
    if (output)
        *output = p.readAllStandardOutput();
    // A crash and a nonzero exit code both count as failure; the reason quotes the program's
    // trimmed standard error.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return QString();
}

// Maps the mode to the picture-options value of the gsettings schemas; the empty fallback is
// reached only for a value outside the enum.
QString gnomeOptions(WallpaperMode mode)
{
    switch (mode) {
    case WallpaperMode::Tiled: return QStringLiteral("wallpaper");
    case WallpaperMode::Stretched: return QStringLiteral("stretched");
    case WallpaperMode::Centred: return QStringLiteral("centered");
    }
    return QString();
}

QString fileUri(const QString& path)
{
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString viaGsettings(const QString& schema, const QString& pictureKey, bool uri, const QString& path,
                     WallpaperMode mode, bool dark)
{
    // Schemas that take a URI get fileUri(path); the others get the plain path.
    const QString value = uri ? fileUri(path) : path;
    QString error = run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, pictureKey, value});
    if (!error.isEmpty())
        return error;
    // Only newer schemas have the dark-style picture.
    if (dark)
        run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), value});
    // The result of the dark-style key above is not checked, so a schema without that key does not
    // fail the call. With an empty path the options key is not written, so the desktop's style
    // stays as it was.
    if (path.isEmpty())
        return QString();
    return run(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-options"), gnomeOptions(mode)});
}

// Sets every backdrop found in the channel's property list, so each monitor and workspace listed
// gets the picture; an error from any one of them stops the loop and is returned.
QString viaXfconf(const QString& path, WallpaperMode mode)
{
    QByteArray listing;
    const QString channel = QStringLiteral("xfce4-desktop");
    QString error = run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-l")}, &listing);
    if (!error.isEmpty())
        return error;
    const QString style = QString::number(mode == WallpaperMode::Tiled ? 2 : mode == WallpaperMode::Stretched ? 3 : 1);
    int set = 0;
    for (const QByteArray& line : listing.split('\n')) {
        const QString property = QString::fromUtf8(line).trimmed();
        // Only properties shaped /backdrop/.../last-image are picture slots; the rest of the
        // listing is skipped.
        if (!property.startsWith(QLatin1String("/backdrop/")) || !property.endsWith(QLatin1String("/last-image")))
            continue;
        error = run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-p"), property,
                                                     QStringLiteral("-s"), path});
        if (!error.isEmpty())
            return error;
        if (!path.isEmpty()) {
            QString styleProperty = property;
            // Swaps the 10-character suffix last-image for image-style, e.g.
            // /backdrop/screen0/monitor0/workspace0/last-image becomes .../workspace0/image-style;
            // -n with -t int creates that property when it is missing.
            styleProperty.replace(styleProperty.size() - 10, 10, QStringLiteral("image-style"));
            error = run(QStringLiteral("xfconf-query"), {QStringLiteral("-c"), channel, QStringLiteral("-p"), styleProperty,
                                                         QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"),
                                                         QStringLiteral("-s"), style});
            if (!error.isEmpty())
                return error;
        }
        ++set;
    }
    // A listing with no last-image property means nothing was changed, and that is reported as an
    // error rather than as success.
    return set ? QString() : QStringLiteral("Xfce lists no desktop background to set");
}

QString viaPlasma(const QString& path, WallpaperMode mode)
{
    // The picture's name goes in as a JSON string, so no name can change what the script does.
    const QString image = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{fileUri(path)}).toJson(QJsonDocument::Compact));
    // The FillMode number the script writes for each mode; with an empty path it is not written at
    // all.
    const int fill = mode == WallpaperMode::Tiled ? 3 : mode == WallpaperMode::Stretched ? 0 : 6;
    // The JSON array holds one string, so %1[0] in the script yields the URI. Every desktop is
    // switched to the image plugin before its Image key is written.
    const QString script = QStringLiteral(
        "var image = %1[0]; var all = desktops();"
        "for (var i = 0; i < all.length; i++) { var d = all[i]; d.wallpaperPlugin = 'org.kde.image';"
        " d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];"
        " d.writeConfig('Image', image);%2 }")
        .arg(image, path.isEmpty() ? QString() : QStringLiteral(" d.writeConfig('FillMode', %1);").arg(fill));
    // --print-reply makes dbus-send wait for the shell's reply and print it, instead of sending
    // and returning at once.
    return run(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                             QStringLiteral("--dest=org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                             QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                                             QStringLiteral("string:") + script});
}

// Builds a screen-sized RGB32 image that is black wherever the picture does not reach. An empty
// path gives plain black; a file that does not decode gives a null image, which the caller
// reports.
QImage rootPicture(const QString& path, WallpaperMode mode, QSize screen)
{
    QImage out(screen, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (path.isEmpty())
        return out;
    const Picture picture = decodePicture(path);
    if (!picture.ok())
        return QImage();
    const QImage img = picture.image.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    switch (mode) {
    case WallpaperMode::Tiled:
        // Tiles step by the picture's own size from the top-left corner; the painter clips the
        // last row and column at the screen's edge.
        for (int y = 0; y < screen.height(); y += img.height())
            for (int x = 0; x < screen.width(); x += img.width())
                p.drawImage(x, y, img);
        break;
    case WallpaperMode::Stretched:
        // Smooth scaling is used because the picture is resized to the screen's exact rectangle
        // whatever its aspect ratio.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(out.rect(), img);
        break;
    case WallpaperMode::Centred:
        // A picture larger than the screen gets negative offsets and is cropped evenly on both
        // sides, e.g. a picture 2560 wide on a 1920 screen starts at x = -320.
        p.drawImage((screen.width() - img.width()) / 2, (screen.height() - img.height()) / 2, img);
        break;
    }
    return out;
}

// Interns the name, creating the atom if it does not exist yet; gives XCB_ATOM_NONE when the
// server sends no reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

QString viaRootWindow(const QString& path, WallpaperMode mode)
{
    int screenNumber = 0;
    // Connects to the display named by DISPLAY; screenNumber receives that display's screen, and
    // the loop below walks to it.
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return QStringLiteral("the X display cannot be reached");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    QString error;
    // Only a 24-bit root depth is handled, because the RGB32 rows are sent as depth-24 Z-pixmap
    // data at four bytes a pixel.
    if (!screen || screen->root_depth != 24) {
        error = QStringLiteral("the X display's depth is not 24 bits");
    } else {
        const QImage picture = rootPicture(path, mode, QSize(screen->width_in_pixels, screen->height_in_pixels));
        if (picture.isNull()) {
            error = QStringLiteral("\"%1\" holds no picture").arg(path);
        } else {
            const xcb_pixmap_t pixmap = xcb_generate_id(c);
            xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, screen->width_in_pixels, screen->height_in_pixels);
            const xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, pixmap, 0, nullptr);
            // In bands that fit one request.
            const uint32_t maxBytes = std::min<uint32_t>(xcb_get_maximum_request_length(c), 1u << 16) * 4 - 64;
            const int rowBytes = picture.width() * 4;
            // Each request carries at least one row, even when a single row is larger than the
            // limit.
            const int band = std::max(1, int(maxBytes / uint32_t(rowBytes)));
            for (int y = 0; y < picture.height(); y += band) {
                const int h = std::min(band, picture.height() - y);
                // Each band is placed at its y offset in the pixmap, and its data is read straight
                // from the image's scan lines.
                xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(picture.width()), uint16_t(h), 0,
                              int16_t(y), 0, 24, uint32_t(rowBytes * h), picture.constScanLine(y));
            }
            xcb_free_gc(c, gc);
            // The picture an earlier setter left behind (by the convention both names share) goes.
            const xcb_atom_t setRoot = atom(c, "ESETROOT_PMAP_ID");
            xcb_get_property_reply_t* old = xcb_get_property_reply(
                c, xcb_get_property(c, 0, screen->root, setRoot, XCB_ATOM_PIXMAP, 0, 1), nullptr);
            // Only a property holding exactly one pixmap id counts as the old picture.
            // xcb_kill_client on that id destroys the retained resources of the client that
            // created it.
            if (old && old->type == XCB_ATOM_PIXMAP && xcb_get_property_value_length(old) == 4)
                xcb_kill_client(c, *static_cast<const uint32_t*>(xcb_get_property_value(old)));
            std::free(old);
            const uint32_t value = pixmap;
            // The pixmap becomes the root window's background, and the two properties then
            // announce it to programs that draw over the desktop.
            xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &value);
            for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom(c, name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
            // A zero width and height clear the whole root window, so it is repainted at once from
            // the new background.
            xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
            // The pixmap outlives this connection: the desktop keeps showing it.
            xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
            xcb_flush(c);
            // A round trip: the server has taken every request, or the connection says why not.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            // Any error found during the round trip becomes the reason; otherwise error stays
            // empty.
            if (const int e = xcb_connection_has_error(c))
                error = QStringLiteral("the X display refused the picture (%1)").arg(e);
        }
    }
    // Disconnecting ends this client, while the retained pixmap stays until a later setter kills
    // it as above.
    xcb_disconnect(c);
    return error;
}

} // namespace

QString applyWallpaper(const QString& path, WallpaperMode mode)
{
    // XDG_CURRENT_DESKTOP may name several desktops separated by colons; the names are compared
    // case-insensitively.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto is = [&](const char* name) { return desktops.contains(QLatin1String(name), Qt::CaseInsensitive); };
    // The checks run in this order and the first match wins, so a list naming both Cinnamon and
    // GNOME uses the Cinnamon schema.
    if (is("Cinnamon") || is("X-Cinnamon"))
        return viaGsettings(QStringLiteral("org.cinnamon.desktop.background"), QStringLiteral("picture-uri"), true, path, mode, false);
    if (is("MATE"))
        return viaGsettings(QStringLiteral("org.mate.background"), QStringLiteral("picture-filename"), false, path, mode, false);
    if (is("GNOME") || is("Unity") || is("Budgie") || is("Pantheon"))
        return viaGsettings(QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri"), true, path, mode, true);
    if (is("XFCE"))
        return viaXfconf(path, mode);
    if (is("KDE"))
        return viaPlasma(path, mode);
    // The root window is drawn only when no desktop is named, an X display is set and no Wayland
    // display is, as under a bare window manager.
    if (desktops.isEmpty() && !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return viaRootWindow(path, mode);
    return QStringLiteral("The wallpaper cannot be set on this desktop (%1)")
        .arg(desktops.isEmpty() ? QStringLiteral("none named") : desktops.join(QLatin1Char(':')));
}

} // namespace plat
