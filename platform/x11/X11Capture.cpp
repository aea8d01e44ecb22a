#include "platform/x11/X11Capture.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>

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
#include <vector>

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


// 0x00RRGGBB (the pad byte as the server leaves it) to RGB32's 0xffRRGGBB.
void makeOpaque(uint32_t* pixels, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)   // blocks the compiler turns into vector code at -O2 too
        for (size_t k = 0; k < 8; ++k)
            pixels[i + k] |= 0xff000000u;
    for (; i < count; ++i)
        pixels[i] |= 0xff000000u;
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

// A shared memory segment the server writes grabs into (MIT-SHM). The picture of a grab lives in
// its segment, so a grab costs the server's one write of the pixels and no copy; when the picture
// goes, its segment is kept for the next grab (one spare), else let go.
struct ShmSegment {
    xcb_connection_t* conn = nullptr;
    xcb_shm_seg_t seg = 0;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
};

struct ShmState {
    std::mutex lock;
    xcb_connection_t* conn = nullptr;   // the connection the rest is about
    bool unusable = false;              // no MIT-SHM, or the server cannot attach our segments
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

// A segment of at least bytes attached on c; nullptr (and unusable set) where the server cannot
// attach one.
ShmSegment* takeSegment(xcb_connection_t* c, size_t bytes, bool& unusable)
{
    ShmState& st = shmState();
    ShmSegment* spare = nullptr;
    {
        std::lock_guard guard(st.lock);
        if (st.conn != c) {
            st.conn = c;
            st.unusable = false;
            spare = std::exchange(st.spare, nullptr);   // of a connection that has gone
            if (spare)
                spare->conn = nullptr;
        } else if (st.unusable) {
            unusable = true;
            return nullptr;
        } else {
            spare = std::exchange(st.spare, nullptr);
            if (spare && spare->bytes >= bytes)
                return spare;
        }
    }
    if (spare)
        releaseSegment(spare);   // the screen has grown
    const auto markUnusable = [&] {
        std::lock_guard guard(st.lock);
        st.unusable = true;
        unusable = true;
        return nullptr;
    };
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present)
        return markUnusable();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;   // out of segments for now: this grab reads over the socket
    void* at = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);   // goes once both sides have let go of it
    if (at == reinterpret_cast<void*>(-1))
        return nullptr;
    auto* m = new ShmSegment{c, xcb_generate_id(c), static_cast<uint32_t*>(at), bytes};
    if (xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, m->seg, uint32_t(id), 0))) {
        std::free(error);
        shmdt(at);
        delete m;
        return markUnusable();   // a server elsewhere, or one that may not reach our segments
    }
    return m;
}

// True when the server's pixels of the root's depth take 32 bits.
bool rootPixels32(xcb_connection_t* c, const xcb_screen_t* s)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == s->root_depth)
            return it.data->bits_per_pixel == 32;
    return false;
}

// The part of the root through MIT-SHM, in bands asked for at once: the server writes one band
// while the one before is made opaque here. unusable when this way cannot be taken.
QImage grabShared(xcb_connection_t* c, const xcb_screen_t* s, const QRect& part, bool& unusable)
{
    if (!rootPixels32(c, s)) {
        unusable = true;
        return {};
    }
    const size_t bytes = size_t(s->width_in_pixels) * s->height_in_pixels * 4;
    ShmSegment* m = takeSegment(c, bytes, unusable);
    if (!m) {
        unusable = true;
        return {};
    }
    const int width = part.width();
    const int bandRows = std::max(1, (1 << 20) / (width * 4));
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    for (int y0 = 0; y0 < part.height(); y0 += bandRows)
        cookies.push_back(xcb_shm_get_image(c, s->root, int16_t(part.x()), int16_t(part.y() + y0), uint16_t(width),
                                            uint16_t(std::min(bandRows, part.height() - y0)), ~0u,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, m->seg, uint32_t(size_t(y0) * width * 4)));
    bool ok = true;
    for (size_t i = 0; i < cookies.size(); ++i) {
        const int y0 = int(i) * bandRows;
        const int rows = std::min(bandRows, part.height() - y0);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(c, cookies[i], &error));
        std::free(error);
        if (!r || r->size != uint32_t(size_t(rows) * width * 4))
            ok = false;
        if (ok)
            makeOpaque(m->pixels + size_t(y0) * width, size_t(rows) * width);
    }
    if (!ok) {
        segmentFreed(m);
        unusable = true;   // read over the socket instead
        return {};
    }
    return QImage(reinterpret_cast<uchar*>(m->pixels), width, part.height(), qsizetype(width) * 4,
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
