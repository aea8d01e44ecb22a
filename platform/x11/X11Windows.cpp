#include "platform/x11/X11Windows.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::x11 {

namespace {

// One connection of our own for the whole process, opened on first use. Requests on it are
// serialised by the mutex; XCB itself is thread-safe, but our request/reply pairs should not mix.
struct Display {
    std::mutex mutex;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    bool tried = false;

    ~Display()
    {
        if (conn)
            xcb_disconnect(conn);
    }

    bool open()
    {
        if (conn)
            return true;
        if (tried || !std::getenv("DISPLAY"))
            return false;
        tried = true;
        int screen = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screen);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        conn = c;
        root = it.data->root;
        return true;
    }
};

Display& display()
{
    static Display d;
    return d;
}

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's raw value (up to 64 KiB), or nullptr.
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    if (prop == XCB_ATOM_NONE)
        return nullptr;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 16384), nullptr));
    if (!r || r->type == XCB_ATOM_NONE)
        return nullptr;
    return r;
}

bool windowExists(xcb_connection_t* c, xcb_window_t w)
{
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return a != nullptr;
}

// Whether the running window manager keeps _NET_ACTIVE_WINDOW.
bool wmSupportsActiveWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t active)
{
    auto check = property(c, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (!check || xcb_get_property_value_length(check.get()) < 4)
        return false;
    auto supported = property(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (!supported)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int n = xcb_get_property_value_length(supported.get()) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == active)
            return true;
    return false;
}

xcb_window_t activeWindowProperty(xcb_connection_t* c, xcb_window_t root, xcb_atom_t active)
{
    auto p = property(c, root, active, XCB_ATOM_WINDOW);
    if (!p || xcb_get_property_value_length(p.get()) < 4)
        return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(p.get()));
}

// The child of the root that contains w (its top-level window), or w itself.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t w)
{
    for (int depth = 0; depth < 64 && w != XCB_NONE && w != root; ++depth) {
        Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!t)
            return w;
        if (t->parent == root || t->parent == XCB_NONE)
            return w;
        w = t->parent;
    }
    return w;
}

xcb_window_t foreground(Display& d)
{
    xcb_connection_t* c = d.conn;
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (wmSupportsActiveWindow(c, d.root, active))
        return activeWindowProperty(c, d.root, active);
    Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT || f->focus == d.root)
        return 0;
    return f->focus;
}

bool isForeground(Display& d, xcb_window_t w)
{
    const xcb_window_t fg = foreground(d);
    return fg != 0 && (fg == w || topLevelOf(d.conn, d.root, fg) == topLevelOf(d.conn, d.root, w));
}

// Minimised in the ICCCM sense (WM_STATE Iconic). A withdrawn (hidden) window is not minimised and
// is not shown by bringing it forward.
bool isMinimised(xcb_connection_t* c, xcb_window_t w)
{
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    auto p = property(c, w, wmState, wmState);
    return p && xcb_get_property_value_length(p.get()) >= 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(p.get())) == 3;   // IconicState
}

void sendToRoot(Display& d, xcb_window_t w, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    xcb_send_event(d.conn, 0, d.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

} // namespace

bool available()
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    return d.open();
}

QString windowTitle(WindowId window, int maxChars)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    if (!d.open() || window == 0)
        return QString();
    xcb_connection_t* c = d.conn;
    QString title;
    if (auto p = property(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"))) {
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p.get())),
                                  xcb_get_property_value_length(p.get()));
    } else if (auto q = property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(q.get()));
        const int n = xcb_get_property_value_length(q.get());
        title = q->type == XCB_ATOM_STRING ? QString::fromLatin1(bytes, n) : QString::fromUtf8(bytes, n);
    }
    return maxChars >= 0 ? title.left(maxChars) : title;
}

WindowClass windowClass(WindowId window)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    if (!d.open() || window == 0)
        return {};
    auto p = property(d.conn, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!p)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(p.get()));
    const int n = xcb_get_property_value_length(p.get());
    const int end = int(strnlen(bytes, std::size_t(n)));
    WindowClass wc;
    wc.instance = QString::fromLatin1(bytes, end);
    if (end + 1 < n)
        wc.className = QString::fromLatin1(bytes + end + 1, int(strnlen(bytes + end + 1, std::size_t(n - end - 1))));
    return wc;
}

WindowId clientWindow(WindowId window)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    if (!d.open() || window == 0)
        return window;
    xcb_connection_t* c = d.conn;
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    // Breadth first, a few levels down: frames nest the client one or two windows deep.
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t w : level) {
            if (property(c, w, wmState, XCB_GET_PROPERTY_TYPE_ANY))
                return w;
            Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (!t)
                continue;
            const xcb_window_t* kids = xcb_query_tree_children(t.get());
            next.insert(next.end(), kids, kids + xcb_query_tree_children_length(t.get()));
        }
        if (next.size() > 256)
            break;
        level = std::move(next);
    }
    return window;
}

bool windowRects(WindowId window, Rect& outer, Rect& client)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    if (!d.open() || window == 0)
        return false;
    xcb_connection_t* c = d.conn;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!g)
        return false;
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, d.root, 0, 0), nullptr));
    if (!t)
        return false;
    // The frame the window manager draws around the client, when it says how wide it is.
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (auto f = property(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
        f && xcb_get_property_value_length(f.get()) >= 16) {
        const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(f.get()));
        left = e[0], right = e[1], top = e[2], bottom = e[3];
    }
    outer = {int32_t(t->dst_x) - int32_t(left), int32_t(t->dst_y) - int32_t(top),
             int32_t(t->dst_x) + g->width + int32_t(right), int32_t(t->dst_y) + g->height + int32_t(bottom)};
    client = {0, 0, g->width, g->height};
    return true;
}

WindowId foregroundWindow()
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    if (!d.open())
        return 0;
    return foreground(d);
}

bool forceForeground(WindowId window)
{
    Display& d = display();
    std::lock_guard lock(d.mutex);
    if (!d.open() || window == 0)
        return false;
    xcb_connection_t* c = d.conn;
    if (!windowExists(c, window))
        return false;
    if (isMinimised(c, window)) {
        xcb_map_window(c, window);   // mapping an iconic window restores it
        xcb_flush(c);
    }
    if (isForeground(d, window))
        return true;

    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (wmSupportsActiveWindow(c, d.root, active)) {
        // Source indication 2 ("pager"): the request comes on the user's behalf, so the window
        // manager's focus-stealing prevention lets it through.
        sendToRoot(d, window, active, 2, XCB_CURRENT_TIME, activeWindowProperty(c, d.root, active));
        xcb_flush(c);
        // The window manager acts asynchronously; give it a moment before looking.
        for (int i = 0; i < 25 && !isForeground(d, window); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
        // No window manager: wait until the window is viewable, then take the focus directly.
        for (int i = 0; i < 25; ++i) {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    return isForeground(d, window);
}

} // namespace plat::x11
