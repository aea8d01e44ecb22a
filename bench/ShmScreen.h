#pragma once
// The whole root window of an X connection grabbed through MIT-SHM: a shared memory segment made
// and attached once, each grab one request that the server answers by writing the screen into
// it (Xvfb's 24-bit screen, 32 bits a pixel, 0x00RRGGBB in the host's order: the pad byte is what
// the screen's memory holds, no alpha). Attached writable, a grab's pixels can be worked on in
// place. The connection stays its owner's.
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

class ShmScreen {
public:
    explicit ShmScreen(xcb_connection_t* c, bool writable = false) : m_conn(c)
    {
        if (!c || xcb_connection_has_error(c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_root = screen->root;
        m_width = screen->width_in_pixels;
        m_height = screen->height_in_pixels;
        const int id = shmget(IPC_PRIVATE, size_t(m_width) * m_height * 4, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void* at = shmat(id, nullptr, writable ? 0 : SHM_RDONLY);
        shmctl(id, IPC_RMID, nullptr);   // goes once both sides have let go of it
        if (at == reinterpret_cast<void*>(-1))
            return;
        m_pixels = static_cast<uint32_t*>(at);
        m_writable = writable;
        m_seg = xcb_generate_id(c);
        if (xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, m_seg, uint32_t(id), 0))) {
            std::free(error);
            shmdt(m_pixels);
            m_pixels = nullptr;
        }
    }
    ~ShmScreen()
    {
        if (m_pixels) {
            xcb_shm_detach(m_conn, m_seg);
            xcb_flush(m_conn);
            shmdt(m_pixels);
        }
    }
    ShmScreen(const ShmScreen&) = delete;
    ShmScreen& operator=(const ShmScreen&) = delete;

    // Grabs the screen into the segment; false when the server cannot give it.
    bool grab()
    {
        if (!m_pixels)
            return false;
        std::unique_ptr<xcb_shm_get_image_reply_t, decltype(&std::free)> reply(
            xcb_shm_get_image_reply(m_conn,
                                    xcb_shm_get_image(m_conn, m_root, 0, 0, m_width, m_height, ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0),
                                    nullptr),
            &std::free);
        return reply && reply->depth == 24;
    }

    const uint32_t* pixels() const { return m_pixels; }
    // The pixels to work on; null unless attached writable.
    uint32_t* writablePixels() { return m_writable ? m_pixels : nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    xcb_window_t root() const { return m_root; }

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_root = 0;
    uint16_t m_width = 0, m_height = 0;
    uint32_t* m_pixels = nullptr;
    bool m_writable = false;
    xcb_shm_seg_t m_seg = 0;
};
