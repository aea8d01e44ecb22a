#include "platform/x11/X11Capture.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>

#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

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


// The root's pixels read over the socket in bands, so that no single reply grows beyond what the
// server sends in one go. The way for a server without MIT-SHM or one that cannot reach our memory
// (another machine's).
QImage grabRead(xcb_connection_t* c, const xcb_screen_t* s, const QRect& part)
{
    QImage out(part.size(), QImage::Format_RGB32);
    if (out.isNull())
        return {};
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

// The root's visual's picture format and the 32-bit ARGB one (alpha in the top byte, then red,
// green, blue); 0 where the server lacks one.
void pictureFormats(xcb_connection_t* c, const xcb_screen_t* s, xcb_render_pictformat_t& root,
                    xcb_render_pictformat_t& argb)
{
    root = argb = 0;
    Reply<xcb_render_query_pict_formats_reply_t> r(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!r)
        return;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(r.get()); f.rem; xcb_render_pictforminfo_next(&f)) {
        const xcb_render_directformat_t& d = f.data->direct;
        if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 && d.alpha_shift == 24 &&
            d.alpha_mask == 0xff && d.red_shift == 16 && d.red_mask == 0xff && d.green_shift == 8 &&
            d.green_mask == 0xff && d.blue_shift == 0 && d.blue_mask == 0xff)
            argb = f.data->id;
    }
    for (auto sc = xcb_render_query_pict_formats_screens_iterator(r.get()); sc.rem; xcb_render_pictscreen_next(&sc))
        for (auto d = xcb_render_pictscreen_depths_iterator(sc.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == s->root_visual)
                    root = v.data->format;
}

// A shared memory segment that backs a 32-bit pixmap of the screen's size (MIT-SHM's shared
// pixmaps): a grab is the server drawing the root into it through Render, which writes the opaque
// 0xffRRGGBB of RGB32 straight into our memory, so the picture of a grab lives in the segment and
// costs the server's one pass over the pixels. When the picture goes, its segment is kept for the
// next grab (one spare), else let go.
struct ShmSegment {
    xcb_connection_t* conn = nullptr;
    xcb_shm_seg_t seg = 0;
    xcb_pixmap_t pixmap = 0;
    xcb_render_picture_t picture = 0;
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
};

struct ShmState {
    std::mutex lock;
    xcb_connection_t* conn = nullptr;   // the connection the rest is about
    bool probed = false;
    bool unusable = false;              // no shared pixmaps or Render, or the server cannot attach our segments
    xcb_render_pictformat_t argb = 0;
    xcb_render_picture_t root = 0;      // the root, its children's contents included
    ShmSegment* spare = nullptr;
};

ShmState& shmState()
{
    static ShmState* state = new ShmState;   // outlives every picture, whenever they go
    return *state;
}

void releaseSegment(ShmSegment* m)
{
    // The server lets go by itself when the connection closes; after the application has gone, the
    // connection may be gone too.
    if (m->conn && connection() == m->conn) {
        if (m->picture)
            xcb_render_free_picture(m->conn, m->picture);
        if (m->pixmap)
            xcb_free_pixmap(m->conn, m->pixmap);
        xcb_shm_detach(m->conn, m->seg);
        xcb_flush(m->conn);
    }
    shmdt(m->pixels);
    delete m;
}

void segmentFreed(void* info)
{
    auto* m = static_cast<ShmSegment*>(info);
    ShmState& st = shmState();
    {
        std::lock_guard guard(st.lock);
        if (!st.spare && st.conn == m->conn) {
            st.spare = m;
            return;
        }
    }
    releaseSegment(m);
}

// Whether c offers shared pixmaps in Z format, Render and our formats; sets up the root's picture.
// Called with the state's lock held.
bool probe(ShmState& st, xcb_connection_t* c, const xcb_screen_t* s)
{
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
    if (!shm || !shm->present || !render || !render->present)
        return false;
    Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!v || !v->shared_pixmaps || v->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP)
        return false;
    xcb_render_pictformat_t rootFormat = 0;
    pictureFormats(c, s, rootFormat, st.argb);
    if (!rootFormat || !st.argb)
        return false;
    st.root = xcb_generate_id(c);
    const uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_render_create_picture_checked(c, st.root, s->root, rootFormat, XCB_RENDER_CP_SUBWINDOW_MODE, &inferiors));
    std::free(error);
    return !error;
}

// A segment whose pixmap covers the screen, on c; nullptr (and unusable set) where this way cannot
// be taken.
ShmSegment* takeSegment(xcb_connection_t* c, const xcb_screen_t* s, bool& unusable)
{
    ShmState& st = shmState();
    ShmSegment* spare = nullptr;
    {
        std::lock_guard guard(st.lock);
        if (st.conn != c) {
            st.conn = c;
            st.probed = st.unusable = false;
            spare = std::exchange(st.spare, nullptr);   // of a connection that has gone
            if (spare)
                spare->conn = nullptr;
        }
        if (!st.probed) {
            st.probed = true;
            st.unusable = !probe(st, c, s);
        }
        if (st.unusable) {
            unusable = true;
            if (spare)
                releaseSegment(spare);
            return nullptr;
        }
        if (!spare)
            spare = std::exchange(st.spare, nullptr);
        if (spare && spare->conn == c && spare->width == s->width_in_pixels && spare->height == s->height_in_pixels)
            return spare;
    }
    if (spare)
        releaseSegment(spare);   // the screen has changed its size
    const int width = s->width_in_pixels, height = s->height_in_pixels;
    const int id = shmget(IPC_PRIVATE, size_t(width) * height * 4, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;   // out of segments for now: this grab reads over the socket
    void* at = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);   // goes once both sides have let go of it
    if (at == reinterpret_cast<void*>(-1))
        return nullptr;
    auto* m = new ShmSegment{c, xcb_generate_id(c), 0, 0, static_cast<uint32_t*>(at), width, height};
    if (xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, m->seg, uint32_t(id), 0))) {
        std::free(error);
        shmdt(at);
        delete m;
        std::lock_guard guard(st.lock);
        st.unusable = unusable = true;   // a server elsewhere, or one that may not reach our segments
        return nullptr;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_shm_create_pixmap_checked(c, pixmap, s->root, uint16_t(width), uint16_t(height), 32, m->seg, 0));
    if (!error) {
        m->pixmap = pixmap;
        const xcb_render_picture_t picture = xcb_generate_id(c);
        error = xcb_request_check(c, xcb_render_create_picture_checked(c, picture, pixmap, st.argb, 0, nullptr));
        if (!error)
            m->picture = picture;
    }
    if (error) {
        std::free(error);
        releaseSegment(m);
        std::lock_guard guard(st.lock);
        st.unusable = unusable = true;
        return nullptr;
    }
    return m;
}

// The part of the root through MIT-SHM, drawn by the server into a shared pixmap; unusable when
// this way cannot be taken.
QImage grabShared(xcb_connection_t* c, const xcb_screen_t* s, const QRect& part, bool& unusable)
{
    ShmSegment* m = takeSegment(c, s, unusable);
    if (!m) {
        unusable = true;
        return {};
    }
    const ShmState& st = shmState();
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_SRC, st.root, XCB_NONE, m->picture, int16_t(part.x()),
                                        int16_t(part.y()), 0, 0, 0, 0, uint16_t(part.width()), uint16_t(part.height())));
    if (error) {
        std::free(error);
        segmentFreed(m);
        unusable = true;   // read over the socket instead
        return {};
    }
    return QImage(reinterpret_cast<uchar*>(m->pixels), part.width(), part.height(), qsizetype(m->width) * 4,
                  QImage::Format_RGB32, segmentFreed, m);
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
    if (!std::getenv("QT_XCB_NO_MITSHM")) {
        bool unavailable = false;
        QImage shared = grabShared(c, s, part, unavailable);
        if (!unavailable)
            return shared;
    }
    return grabRead(c, s, part);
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
