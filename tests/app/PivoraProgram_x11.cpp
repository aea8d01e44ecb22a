// The real pivora program on an X server: its main window appears with its caption, looks like a window
// (a screenshot that is not blank), and a window manager's close request ends it cleanly.
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace testsupport;

namespace {

struct XcbDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbDeleter>;

class X11 {
public:
    X11() : m_conn(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_conn) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    }
    ~X11() { xcb_disconnect(m_conn); }
    bool ok() const { return m_root != 0; }

    xcb_atom_t atom(const char* name)
    {
        XcbReply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QString title(xcb_window_t w)
    {
        for (xcb_atom_t prop : {atom("_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
            if (r && xcb_get_property_value_length(r.get()) > 0)
                return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                                         xcb_get_property_value_length(r.get()));
        }
        return {};
    }

    // The process that owns a window (_NET_WM_PID, which Qt sets), 0 when unknown.
    uint32_t ownerPid(xcb_window_t w)
    {
        XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (!r || xcb_get_property_value_length(r.get()) != 4)
            return 0;
        return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    }

    // A mapped top-level window of process pid whose title starts with prefix; 0 when there is none.
    // Other tests share the X server, so a title alone could name another program's window.
    xcb_window_t findMapped(const QString& prefix, qint64 pid, QString* titleOut)
    {
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr));
        if (!tree)
            return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            XcbReply<xcb_get_window_attributes_reply_t> attr(
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, kids[i]), nullptr));
            if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const QString t = title(kids[i]);
            if (t.startsWith(prefix) && ownerPid(kids[i]) == pid) {
                *titleOut = t;
                return kids[i];
            }
        }
        return 0;
    }

    // What a window manager sends when the user clicks the close button.
    void sendDeleteWindow(xcb_window_t w)
    {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_conn);
    }

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_root = 0;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PivoraProgramX11, MainWindowAppearsLooksLikeAWindowAndClosesOnRequest)
{
    Sandbox sandbox;
    const QString program = sandbox.installDir() + "pivora";
    ASSERT_TRUE(QFile::copy(programPath("pivora"), program));
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    const QString trace = sandbox.path("forms.log");
    RunningProgram p(program, {}, {{"PIVORA_FORM_TRACE", trace}, {"PIVORA_DIALOG_LOG", sandbox.path("dialogs.log")},
                                   {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(p.started());

    X11 x;
    ASSERT_TRUE(x.ok()) << "no X server";
    QString title;
    xcb_window_t win = 0;
    ASSERT_TRUE(waitUntil([&] { return (win = x.findMapped("Pivora Version ", p.pid(), &title)) != 0 || !p.running(); }, 30000)
                && win)
        << p.output().constData();
    EXPECT_TRUE(QRegularExpression("^Pivora Version \\d+\\.\\d+$").match(title).hasMatch()) << title.toStdString();

    // A screenshot of the window as the X server shows it; kept in the build folder for a person to see.
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(WId(win)).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 3)
            for (int x2 = 0; x2 < shot.width(); x2 += 3)
                colours.insert(shot.pixel(x2, y));
        return colours.size() >= 3;   // painted: not one flat colour, not black
    }, 10000));
    EXPECT_GE(shot.width(), 400);
    EXPECT_GE(shot.height(), 314);
    const QString shots = qEnvironmentVariable("PIVORA_BUILD_DIR", "build") + "/screenshots";
    QDir().mkpath(shots);
    shot.save(shots + "/main-window.png");

    x.sendDeleteWindow(win);
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_FALSE(p.crashed());
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(readAll(trace)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines.first(), "create TfrmMain");
    EXPECT_EQ(lines[20], "destroy TfrmBatchConvert");
    EXPECT_EQ(lines.last(), "destroy TfrmMain");
}
