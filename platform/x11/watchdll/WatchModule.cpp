// The system-event watcher module (libwatchdll.so), loaded at run time by the program's watcher
// component. It watches the whole X display on a connection and a thread of its own and reports to
// one receiver window by ClientMessages, each typed by one of four atoms:
//   "WATCH_SHELL_EVENT"  data[0] the window, data[1] 1 created, 2 destroyed, 4 activated
//   "WATCH_KEY_EVENT"    data[0] the virtual key, data[1] the key data (repeat count 1, scan code in
//                        bits 16-23, extended 24, Alt 29, was down 30, released 31)
//   "WATCH_MOUSE_EVENT"  data[0] 0 move, 1-3 left down/up/double, 4-6 right, 7-9 middle;
//                        data[1] the pointer: X in the low word, Y in the high word
//   "WATCH_CBT_EVENT"    data[0] the window, data[1] 0 moved or sized, 1 minimised or maximised
// Windows are reported by their client window (the one with WM_STATE) when a window manager frames
// them. Keys are raw XInput 2 events: seen whatever has the focus, never grabbed, never stored. The
// module speaks XInput 2.2, from which on raw events come also while another client holds a grab (an
// open menu grabs the keyboard and the pointer).
//
// The entry points are plain C. A receiver is refused while another live one holds the module, and
// when the display has no XInput 2 (no key events could come). StopAll and unloading join the thread.
#include "platform/x11/watchdll/VirtualKeys.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#define WATCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kShell = 0, kKey = 1, kMouse = 2, kCBT = 3;

template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

struct Frame {
    xcb_window_t client = 0;
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
    bool announced = false;
    uint32_t states = 0;   // bit 0 hidden, 1 maximised vertically, 2 horizontally
};

class Watcher {
public:
    ~Watcher() { shutdown(); }

    bool setReceiver(xcb_window_t window)
    {
        std::lock_guard lock(m_mutex);
        if (!connect())
            return false;
        if (window == 0) {
            m_receiver = 0;
            return true;
        }
        if (m_receiver != 0 && m_receiver != window && alive(m_receiver))
            return false;
        m_receiver = window;
        return true;
    }
    xcb_window_t receiver() const { return m_receiver; }

    void start(int kind)
    {
        if (kind < 0 || kind > 3)
            return;
        std::lock_guard lock(m_mutex);
        if (!m_conn)
            return;
        m_kinds |= 1u << kind;
        select();
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }

    void stop(int kind)
    {
        if (kind < 0 || kind > 3)
            return;
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            m_kinds &= ~(1u << kind);
            last = m_kinds == 0;
            if (m_conn)
                select();
        }
        if (last)
            joinThread();
    }

    bool still() const { return m_kinds != 0; }

    void stopAll()
    {
        {
            std::lock_guard lock(m_mutex);
            m_kinds = 0;
            if (m_conn)
                select();
        }
        joinThread();
    }

private:
    bool connect()
    {
        if (m_conn)
            return m_xi;
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        m_conn = c;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
        if (ext && ext->present) {
            m_xiOpcode = ext->major_opcode;
            Reply<xcb_input_xi_query_version_reply_t> v(
                xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
            m_xi = v && v->major_version >= 2;
        }
        const char* names[] = {"WATCH_SHELL_EVENT", "WATCH_KEY_EVENT", "WATCH_MOUSE_EVENT", "WATCH_CBT_EVENT",
                               "_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "WM_STATE", "_NET_WM_STATE_HIDDEN",
                               "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "WATCH_MODULE_STOP"};
        xcb_intern_atom_cookie_t cookies[11];
        for (int i = 0; i < 11; ++i)
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
        for (int i = 0; i < 11; ++i) {
            Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
            m_atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        m_wakeWindow = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_wakeWindow, m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        loadKeymap();
        return m_xi;
    }

    void shutdown()
    {
        stopAll();
        if (m_conn)
            xcb_disconnect(m_conn);
        m_conn = nullptr;
    }

    bool alive(xcb_window_t w)
    {
        Reply<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr));
        return bool(r);
    }

    // The root's event masks and the raw input events as the watched kinds need them.
    void select()
    {
        const unsigned k = m_kinds;
        const uint32_t rootMask = (k & ((1u << kShell) | (1u << kCBT)))
                                      ? uint32_t(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE)
                                      : 0u;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &rootMask);
        if (m_xi) {
            struct {
                xcb_input_event_mask_t head;
                uint32_t bits;
            } mask{};
            mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
            mask.head.mask_len = 1;
            if (k & (1u << kKey))
                mask.bits |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
            if (k & (1u << kMouse))
                mask.bits |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE
                             | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
            xcb_input_xi_select_events(m_conn, m_root, 1, &mask.head);
        }
        xcb_flush(m_conn);
    }

    void joinThread()
    {
        if (!m_thread.joinable())
            return;
        // A message to our own window ends the thread's wait for events.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = m_wakeWindow;
        ev.type = m_atoms[10];
        xcb_send_event(m_conn, 0, m_wakeWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_conn);
        m_thread.join();
    }

    void loadKeymap()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_conn);
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
            m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, uint8_t(count)), nullptr));
        m_keys.assign(size_t(count), 0);
        if (!r)
            return;
        const int per = r->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.p);
        const int total = xcb_get_keyboard_mapping_keysyms_length(r.p);
        for (int i = 0; i < count && (i + 1) * per <= total; ++i) {
            int key = 0;
            // A keypad digit in any column names the keypad key (as with Num Lock on).
            for (int c = 0; c < per; ++c)
                if (syms[i * per + c] >= 0xffb0 && syms[i * per + c] <= 0xffb9)
                    key = plat::x11::virtualKeyOfKeysym(syms[i * per + c]);
            for (int c = 0; c < per && key == 0; ++c)
                key = plat::x11::virtualKeyOfKeysym(syms[i * per + c]);
            m_keys[size_t(i)] = key;
        }
    }

    void send(int kind, uint32_t first, uint32_t second)
    {
        const xcb_window_t to = m_receiver;
        if (!to)
            return;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = to;
        ev.type = m_atoms[kind];
        ev.data.data32[0] = first;
        ev.data.data32[1] = second;
        xcb_send_event(m_conn, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_conn);
    }
    bool watching(int kind) const { return (m_kinds & (1u << kind)) != 0; }

    // The window a window manager's frame holds, else the frame: the descendant with WM_STATE, or
    // (a window manager may set that only after it shows the frame) the one it reparented from the root.
    xcb_window_t clientOf(xcb_window_t frame)
    {
        if (hasWmState(frame))
            return frame;
        std::vector<xcb_window_t> level{frame}, reparented;
        for (int depth = 0; depth < 2; ++depth) {
            std::vector<xcb_window_t> next;
            for (const xcb_window_t parent : level) {
                Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, parent), nullptr));
                if (!tree)
                    continue;
                const xcb_window_t* kids = xcb_query_tree_children(tree.p);
                next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.p));
            }
            for (const xcb_window_t w : next) {
                if (hasWmState(w))
                    return w;
                if (m_reparented.count(w))
                    reparented.push_back(w);
            }
            level = std::move(next);
        }
        return reparented.empty() ? frame : reparented.front();
    }
    bool hasWmState(xcb_window_t w)
    {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, m_atoms[6], XCB_ATOM_ANY, 0, 1), nullptr));
        return r && r->type != XCB_ATOM_NONE;
    }
    uint32_t netStates(xcb_window_t w)
    {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, m_atoms[5], XCB_ATOM_ATOM, 0, 64), nullptr));
        uint32_t states = 0;
        if (!r || r->format != 32)
            return 0;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.p));
        const int n = xcb_get_property_value_length(r.p) / 4;
        for (int i = 0; i < n; ++i)
            for (int b = 0; b < 3; ++b)
                if (atoms[i] == m_atoms[7 + b])
                    states |= 1u << b;
        return states;
    }

    void track(xcb_window_t w, bool announce)
    {
        Frame f;
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr));
        if (!g)
            return;   // gone already
        f.x = g->x;
        f.y = g->y;
        f.w = g->width;
        f.h = g->height;
        f.client = clientOf(w);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (f.client != w)
            xcb_change_window_attributes(m_conn, f.client, XCB_CW_EVENT_MASK, &mask);
        f.states = netStates(f.client);
        f.announced = announce;
        m_frames[w] = f;
        if (announce && watching(kShell))
            send(kShell, f.client, 1);
    }

    void scanExisting()
    {
        m_frames.clear();
        m_reparented.clear();
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
        if (!tree)
            return;
        const xcb_window_t* kids = xcb_query_tree_children(tree.p);
        for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, kids[i]), nullptr));
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                track(kids[i], false);
        }
    }

    void handleKey(const xcb_input_raw_key_press_event_t* e, bool press)
    {
        const uint32_t keycode = e->detail;
        const size_t index = keycode >= m_minKeycode ? keycode - m_minKeycode : m_keys.size();
        const int key = index < m_keys.size() ? m_keys[index] : 0;
        const uint32_t scan = (keycode - 8) & 0xff;
        uint32_t data = 1 | (scan << 16);
        static constexpr uint32_t extended[] = {96, 97, 98, 100, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 125, 126, 127};
        if (std::find(std::begin(extended), std::end(extended), scan) != std::end(extended))
            data |= 1u << 24;
        bool& down = m_down[keycode & 0xff];
        if (key == 18)
            m_altDown = press;
        if (m_altDown)
            data |= 1u << 29;
        if (!press || down)
            data |= 1u << 30;
        if (!press)
            data |= 1u << 31;
        down = press;
        send(kKey, uint32_t(key), data);
    }

    void handleButton(const xcb_input_raw_button_press_event_t* e, bool press)
    {
        int base = 0;
        switch (e->detail) {
        case 1: base = 1; break;
        case 3: base = 4; break;
        case 2: base = 7; break;
        default: return;   // wheel and extra buttons
        }
        const uint32_t pos = pointer();
        int code = base + (press ? 0 : 1);
        if (press) {
            const auto now = std::chrono::steady_clock::now();
            const int dx = int(pos & 0xffff) - int(m_lastPress & 0xffff);
            const int dy = int(pos >> 16) - int(m_lastPress >> 16);
            if (base == m_lastButton && now - m_lastPressTime < std::chrono::milliseconds(500) && std::abs(dx) <= 4
                && std::abs(dy) <= 4) {
                code = base + 2;
                m_lastButton = 0;
            } else {
                m_lastButton = base;
            }
            m_lastPressTime = now;
            m_lastPress = pos;
        }
        send(kMouse, uint32_t(code), pos);
    }

    uint32_t pointer()
    {
        Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(m_conn, xcb_query_pointer(m_conn, m_root), nullptr));
        if (!p)
            return 0;
        return uint32_t(uint16_t(p->root_x)) | (uint32_t(uint16_t(p->root_y)) << 16);
    }

    void handle(xcb_generic_event_t* ev)
    {
        const uint8_t type = ev->response_type & 0x7f;
        switch (type) {
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (e->event != m_root)
                break;
            auto it = m_frames.find(e->window);
            if (it == m_frames.end() || !it->second.announced)
                track(e->window, true);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            if (e->event != m_root)
                break;
            auto it = m_frames.find(e->window);
            if (it == m_frames.end())
                break;
            if (it->second.announced && watching(kShell))
                send(kShell, it->second.client, 2);
            m_reparented.erase(it->second.client);
            m_frames.erase(it);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
            if (e->event != m_root)
                break;
            if (e->parent != m_root) {
                m_frames.erase(e->window);
                if (m_reparented.size() < 65536)
                    m_reparented.insert(e->window);
            } else {
                m_reparented.erase(e->window);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (e->event != m_root)
                break;
            auto it = m_frames.find(e->window);
            if (it == m_frames.end())
                break;
            Frame& f = it->second;
            if (f.x == e->x && f.y == e->y && f.w == e->width && f.h == e->height)
                break;
            f.x = e->x;
            f.y = e->y;
            f.w = e->width;
            f.h = e->height;
            if (watching(kCBT))
                send(kCBT, f.client, 0);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (e->window == m_root) {
                if (e->atom == m_atoms[4] && watching(kShell)) {
                    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                        m_conn, xcb_get_property(m_conn, 0, m_root, m_atoms[4], XCB_ATOM_WINDOW, 0, 1), nullptr));
                    if (r && r->format == 32 && xcb_get_property_value_length(r.p) >= 4) {
                        const xcb_window_t w = *static_cast<const xcb_window_t*>(xcb_get_property_value(r.p));
                        if (w)
                            send(kShell, w, 4);
                    }
                }
                break;
            }
            if (e->atom != m_atoms[5] && e->atom != m_atoms[6])
                break;
            for (auto& [frame, f] : m_frames) {
                if (f.client != e->window)
                    continue;
                const uint32_t states = netStates(f.client);
                const bool changed = e->atom == m_atoms[5] ? states != f.states : false;
                f.states = states;
                if (changed && watching(kCBT))
                    send(kCBT, f.client, 1);
                break;
            }
            break;
        }
        case XCB_MAPPING_NOTIFY:
            loadKeymap();
            break;
        case XCB_GE_GENERIC: {
            const auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
            if (g->extension != m_xiOpcode)
                break;
            switch (g->event_type) {
            case XCB_INPUT_RAW_KEY_PRESS:
            case XCB_INPUT_RAW_KEY_RELEASE:
                if (watching(kKey))
                    handleKey(reinterpret_cast<xcb_input_raw_key_press_event_t*>(ev),
                              g->event_type == XCB_INPUT_RAW_KEY_PRESS);
                break;
            case XCB_INPUT_RAW_BUTTON_PRESS:
            case XCB_INPUT_RAW_BUTTON_RELEASE:
                if (watching(kMouse))
                    handleButton(reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev),
                                 g->event_type == XCB_INPUT_RAW_BUTTON_PRESS);
                break;
            case XCB_INPUT_RAW_MOTION: {
                const auto now = std::chrono::steady_clock::now();
                if (watching(kMouse) && now - m_lastMotion >= std::chrono::milliseconds(16)) {
                    m_lastMotion = now;
                    send(kMouse, 0, pointer());
                }
                break;
            }
            }
            break;
        }
        default:
            break;   // errors (a window gone before it was asked about) included
        }
    }

    void run()
    {
        scanExisting();
        // Waiting in XCB (not on its socket) also sees events that a reply read on another thread
        // queued meanwhile.
        while (xcb_generic_event_t* ev = xcb_wait_for_event(m_conn)) {
            const auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            const bool stop = (ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE && cm->window == m_wakeWindow;
            if (!stop)
                handle(ev);
            std::free(ev);
            if (stop)
                return;
        }
    }

    std::mutex m_mutex;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    bool m_xi = false;
    uint8_t m_xiOpcode = 0;
    xcb_atom_t m_atoms[11] = {};
    xcb_window_t m_wakeWindow = 0;
    std::atomic<xcb_window_t> m_receiver{0};
    std::atomic<unsigned> m_kinds{0};
    std::thread m_thread;

    // Used on the thread only.
    std::unordered_map<xcb_window_t, Frame> m_frames;
    std::unordered_set<xcb_window_t> m_reparented;   // windows a window manager took into its frames
    std::vector<int> m_keys;
    uint32_t m_minKeycode = 8;
    bool m_down[256] = {};
    bool m_altDown = false;
    int m_lastButton = 0;
    uint32_t m_lastPress = 0;
    std::chrono::steady_clock::time_point m_lastPressTime{}, m_lastMotion{};
};

Watcher& watcher()
{
    static Watcher instance;
    return instance;
}

} // namespace

WATCH_EXPORT void StartWatching(int kind) { watcher().start(kind); }
WATCH_EXPORT void StopWatching(int kind) { watcher().stop(kind); }
WATCH_EXPORT int StillWatching() { return watcher().still() ? 1 : 0; }
WATCH_EXPORT void StopAll() { watcher().stopAll(); }
WATCH_EXPORT int SetReceiver(unsigned int window) { return watcher().setReceiver(window) ? 1 : 0; }
WATCH_EXPORT unsigned int GetReceiver() { return watcher().receiver(); }
