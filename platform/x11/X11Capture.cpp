#include "platform/x11/X11Capture.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace plat::x11 {

namespace {

template <class T>
using Reply = XcbReply<T>;

xcb_connection_t* connection()
{
    if (!programOnX11())
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t* screenOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

bool wmRunning(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t check = internAtom(QStringLiteral("_NET_SUPPORTING_WM_CHECK"));
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return false;
    // A window manager that ended leaves the property behind, naming a window that is gone.
    const xcb_window_t w = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return bool(a);
}

} // namespace

bool programOnX11()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(wayland && *wayland);
}

uint32_t internAtom(const QString& name)
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const QByteArray n = name.toLatin1();
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(n.size()), n.constData()), nullptr));
    return r ? r->atom : 0;
}

WindowId createHiddenWindow()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screenOf(c)->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    return w;
}

void destroyWindow(WindowId window)
{
    if (xcb_connection_t* c = connection(); c && window) {
        xcb_destroy_window(c, window);
        xcb_flush(c);
    }
}

WindowId clientLeader(WindowId window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return window;
    const xcb_atom_t leader = internAtom(QStringLiteral("WM_CLIENT_LEADER"));
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, leader, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    return window;
}

bool topLevelRect(WindowId window, QRect& outer)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!g)
        return false;
    const int border = g->border_width;
    outer = QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border);
    return true;
}

WindowId topLevelAtPointer(QRect& outer, QPoint* pointer)
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const xcb_window_t root = screenOf(c)->root;
    Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    if (!p)
        return 0;
    if (pointer)
        *pointer = QPoint(p->root_x, p->root_y);
    if (!p->child || !topLevelRect(p->child, outer))
        return 0;
    return p->child;
}

WindowId topLevelUnderPointer()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(c, xcb_query_pointer(c, screenOf(c)->root), nullptr));
    return p ? p->child : 0;
}

QSize screenSize()
{
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    const xcb_screen_t* s = screenOf(c);
    return QSize(s->width_in_pixels, s->height_in_pixels);
}

QImage grabScreen(const QRect& area)
{
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    const xcb_screen_t* s = screenOf(c);
    const QRect screen(0, 0, s->width_in_pixels, s->height_in_pixels);
    const QRect part = area.isNull() ? screen : area.intersected(screen);
    if (part.isEmpty() || s->root_depth < 24)
        return {};
    QImage out(part.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
    // In bands, so that no single reply grows beyond what the server sends in one go.
    const int bandRows = std::max(1, (4 << 20) / (part.width() * 4));
    for (int y0 = 0; y0 < part.height(); y0 += bandRows) {
        const int rows = std::min(bandRows, part.height() - y0);
        Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, int16_t(part.x()), int16_t(part.y() + y0),
                             uint16_t(part.width()), uint16_t(rows), ~0u),
            nullptr));
        if (!img)
            return {};
        const int len = xcb_get_image_data_length(img.get());
        const int stride = rows > 0 ? len / rows : 0;
        if (stride < part.width() * 4)
            return {};   // not 32 bits a pixel
        const uint8_t* data = xcb_get_image_data(img.get());
        for (int y = 0; y < rows; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y0 + y));
            for (int x = 0; x < part.width(); ++x)
                dst[x] = src[x] | 0xff000000u;
        }
    }
    return out;
}

bool windowManagerRunning()
{
    xcb_connection_t* c = connection();
    return c && wmRunning(c, screenOf(c)->root);
}

void iconifyWindow(WindowId window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_window_t root = screenOf(c)->root;
    if (wmRunning(c, root)) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = internAtom(QStringLiteral("WM_CHANGE_STATE"));
        ev.data.data32[0] = 3;   // IconicState
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    } else {
        xcb_unmap_window(c, window);
    }
    xcb_flush(c);
}

void restoreWindow(WindowId window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    xcb_map_window(c, window);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

bool isViewable(WindowId window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return false;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

void sync()
{
    if (xcb_connection_t* c = connection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace plat::x11
