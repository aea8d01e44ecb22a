// The wallpaper: the stored values after each command, what is applied, the bitmap written, the
// error paths; and the desktops' own settings: GNOME, Cinnamon and MATE through gsettings, Xfce's
// store on a private session bus, and a stand-in for Plasma's shell on one.
#include "mainwindow/Walpaper.h"
#include "platform/imaging/Picture.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Wallpaper.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"

#include <QDBusConnection>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Stub host for the commands. It supplies an owner widget and a viewer parented to it, which the
// tests fill and show. Every other query answers empty, and every notification does nothing.
class Host final : public IPictureCommandsHost {
public:
    QWidget owner;
    plat::ImageView* view = new plat::ImageView(&owner);
    QWidget* Owner() override { return &owner; }
    QStringList SelectedFiles() const override { return {}; }
    QString SelectedPath() const override { return {}; }
    QString FocusedPath() const override { return {}; }
    plat::ImageView* Viewer() const override { return view; }
    void SetCaption(const QString&) override {}
    void AddListItem(const QString&) override {}
    void RefreshList() override {}
};

// Reads one string value under TWallPaper::Key(). If the key cannot be opened it returns the text
// "<no key>", so a missing key fails the comparisons visibly instead of matching an expected empty
// string.
QString stored(const char* name)
{
    plat::Registry reg;
    return reg.openKeyReadOnly(TWallPaper::Key()) ? reg.readString(name) : QString("<no key>");
}

// One recorded call of the apply hook: the path and the mode it was given.
struct Applied {
    QString path;
    plat::WallpaperMode mode;
};

class WallpaperTest : public testsupport::SandboxTest {
protected:
    Host host;
    TWallpaperCommands commands{&host};
    // Every call of WallPaper1.Apply in order, as recorded by the hook that SetUp installs.
    std::vector<Applied> applied;
    void SetUp() override
    {
        // The recorder returns an empty string, which the commands take as success; the second
        // test shows a non-empty return ending up in a message box. No desktop setting is touched
        // through this hook.
        commands.WallPaper1.Apply = [this](const QString& p, plat::WallpaperMode m) {
            applied.push_back({p, m});
            return QString();
        };
    }
};

TEST_F(WallpaperTest, TheCommandsLeaveTheValuesAndTheDesktopAsTheirTableSays)
{
    // A 40 x 20 picture in a shown viewer, so the commands have something to write. The second
    // test shows that a hidden viewer gives a message instead.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    host.view->setImage(picture);
    host.view->setScale(3.0);   // the zoom is not saved
    host.owner.show();

    commands.Stretch1Click();
    EXPECT_EQ(stored("WallpaperStyle"), "2");
    EXPECT_EQ(stored("TileWallpaper"), "0");
    EXPECT_EQ(applied.size(), 3u);   // after the bitmap, the style and the tiling
    EXPECT_EQ(applied.back().mode, plat::WallpaperMode::Stretched);
    EXPECT_EQ(applied.back().path, TWallpaperCommands::BitmapPath());
    // The bitmap's location ends in the pivora folder with the fixed name "Pivora Wallpaper",
    // which has no extension.
    EXPECT_TRUE(TWallpaperCommands::BitmapPath().endsWith("/pivora/Pivora Wallpaper"));
    // The file written is a BMP of the picture's own 40 x 20 pixels, not the 120 x 60 that the
    // viewer's scale of 3 would give.
    const plat::Picture bmp = plat::decodePicture(TWallpaperCommands::BitmapPath());
    ASSERT_TRUE(bmp.ok());
    EXPECT_EQ(bmp.info.format, plat::PictureFormat::Bmp);
    EXPECT_EQ(bmp.image.size(), QSize(40, 20));

    // Tiling writes TileWallpaper 1 and resets WallpaperStyle to 0; Stretch wrote the reverse
    // pair, 2 and 0.
    commands.Tile1Click();
    EXPECT_EQ(stored("TileWallpaper"), "1");
    EXPECT_EQ(stored("WallpaperStyle"), "0");
    EXPECT_EQ(applied.back().mode, plat::WallpaperMode::Tiled);

    // Centred is checked only by the mode passed on; its stored values are left unchecked here.
    commands.Centered1Click();
    EXPECT_EQ(applied.back().mode, plat::WallpaperMode::Centred);

    // Tile first puts the values into a known state, so that None can be seen to leave
    // TileWallpaper and WallpaperStyle alone while clearing Wallpaper and applying an empty path.
    commands.Tile1Click();
    commands.None1Click();
    EXPECT_EQ(stored("Wallpaper"), "");
    EXPECT_EQ(stored("TileWallpaper"), "1");
    EXPECT_EQ(stored("WallpaperStyle"), "0");
    EXPECT_EQ(applied.back().path, "");
}

TEST_F(WallpaperTest, ANonNumericTileAHiddenViewerWithoutFileAndARefusingDesktopSaySo)
{
    // Counts the message boxes shown while it lives; last() gives the text of the latest one.
    testsupport::DialogRecorder boxes;
    // Hidden viewer, no bitmap yet: a message, nothing applied.
    commands.Stretch1Click();
    // Exactly one box for the hidden viewer, and the apply hook never ran.
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(applied.empty());

    host.view->setImage(QImage(4, 4, QImage::Format_RGB32));
    host.owner.show();
    {
        plat::Registry reg;
        // Writes non-numbers into both values, so the next calls meet text they cannot read as
        // numbers.
        ASSERT_TRUE(reg.openKey(TWallPaper::Key(), true));
        reg.writeString("TileWallpaper", "abc");
        reg.writeString("WallpaperStyle", "abc");
    }
    // With the style unreadable, Stretch reports false rather than throwing.
    EXPECT_FALSE(commands.WallPaper1.Stretch());
    // Only reading the tiling says that it is no number; the style commands write it unread.
    EXPECT_THROW(commands.WallPaper1.Tile(), std::runtime_error);
    // Centering still applies with both values broken, and it raises no further box.
    commands.Centered1Click();
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_FALSE(applied.empty());

    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(TWallPaper::Key(), true));
        // A readable tiling again, so that Tile1Click gets as far as applying.
        reg.writeString("TileWallpaper", "0");
    }
    // From here the desktop refuses: the hook returns an error text, and the click must show it in
    // a second box.
    commands.WallPaper1.Apply = [](const QString&, plat::WallpaperMode) { return QString("no desktop here"); };
    commands.Tile1Click();
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.last().text.contains("no desktop here"));
}

// Runs "gsettings get" and waits up to 10 s. It returns the trimmed standard output, which is
// empty if the tool fails. gsettings prints strings in single quotes, which is why the expected
// values carry them.
QString gsettingsGet(const QString& schema, const QString& key)
{
    QProcess p;
    p.start("gsettings", {"get", schema, key});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(WallpaperDesktops, GnomeCinnamonAndMateKeepThePictureAndTheStyle)
{
    testsupport::Sandbox sandbox;
    // With the keyfile backend, values are kept in a file under the user's configuration folder
    // rather than in a running dconf.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    // The sandbox moves the data folders; the schemas stay the system's.
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    // The path contains a space, so the URI forms below expect it written as "%20", while MATE's
    // plain filename keeps it as is.
    const QString picture = sandbox.path("share/pivora/Pivora Wallpaper");
    // One desktop per row: the XDG_CURRENT_DESKTOP value to set, the schema, the key that holds
    // the picture, and that key's expected printed value.
    struct Row {
        const char* desktop;
        const char* schema;
        const char* key;
        QString value;
    } rows[] = {
        {"ubuntu:GNOME", "org.gnome.desktop.background", "picture-uri", "'file://" + picture.toUtf8().replace(" ", "%20") + "'"},
        {"X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", "'file://" + picture.toUtf8().replace(" ", "%20") + "'"},
        {"MATE", "org.mate.background", "picture-filename", "'" + picture + "'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.desktop);
        // "ubuntu:GNOME" is a colon-separated list, so the GNOME row passes only if applyWallpaper
        // finds GNOME among the entries.
        qputenv("XDG_CURRENT_DESKTOP", r.desktop);
        // The three modes and the picture-options value that each must leave on all three
        // desktops.
        for (auto [mode, options] : {std::pair{plat::WallpaperMode::Tiled, "'wallpaper'"},
                                     {plat::WallpaperMode::Stretched, "'stretched'"},
                                     {plat::WallpaperMode::Centred, "'centered'"}}) {
            // An empty return is success; any text is the reason for a failure.
            ASSERT_EQ(plat::applyWallpaper(picture, mode), "");
            EXPECT_EQ(gsettingsGet(r.schema, r.key), r.value);
            EXPECT_EQ(gsettingsGet(r.schema, "picture-options"), options);
        }
        // An empty path clears the picture key to '' and keeps picture-options at the last value
        // written, 'centered'.
        ASSERT_EQ(plat::applyWallpaper(QString(), plat::WallpaperMode::Tiled), "");
        EXPECT_EQ(gsettingsGet(r.schema, r.key), "''");
        EXPECT_EQ(gsettingsGet(r.schema, "picture-options"), "'centered'");   // kept
    }
    qputenv("XDG_CURRENT_DESKTOP", "Hyprland");
    // An unsupported desktop fails, and the message names it.
    EXPECT_TRUE(plat::applyWallpaper(picture, plat::WallpaperMode::Tiled).contains("Hyprland"));
    // Clears the variables so that later tests in the process do not inherit them.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("GSETTINGS_BACKEND");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

// A session bus of the test's own (dbus-daemon, stopped by its process id at the end), named in
// DBUS_SESSION_BUS_ADDRESS meanwhile; services it starts on demand (Xfce's store) go with it.
class PrivateSessionBus {
public:
    // Starts a session daemon that prints its address on standard output (--print-address=1) and
    // stays in the foreground. If it does not start within 10 s, the address stays empty; the
    // tests check this before going on.
    PrivateSessionBus()
    {
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(10000))
            return;
        // Waits until a whole line can be read, giving up after a 10 s wait that brings nothing.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Keeps the previous value so that the destructor can put it back.
        m_before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    // Restores the variable only if this object set it. It then stops the daemon politely and
    // kills it if it has not ended within 5 s.
    ~PrivateSessionBus()
    {
        if (!m_address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_before);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
    QByteArray m_before;
};

// Reads one property of the xfce4-desktop channel with xfconf-query, through whatever bus
// DBUS_SESSION_BUS_ADDRESS names. It returns the trimmed output, which is empty on failure.
QString xfconfGet(const QString& property)
{
    QProcess p;
    p.start("xfconf-query", {"-c", "xfce4-desktop", "-p", property});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(WallpaperDesktops, XfceSetsEveryBackdropsLastImageAndStyle)
{
    testsupport::Sandbox sandbox;
    // What Xfce's store holds on a machine with two monitors, one without a style yet.
    sandbox.writeFile("config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-desktop" version="1.0">
  <property name="backdrop" type="empty">
    <property name="screen0" type="empty">
      <property name="monitor0" type="empty">
        <property name="workspace0" type="empty">
          <property name="last-image" type="string" value="/old/a.png"/>
          <property name="image-style" type="int" value="5"/>
        </property>
      </property>
      <property name="monitorVirtual-1" type="empty">
        <property name="workspace0" type="empty">
          <property name="last-image" type="string" value="/old/b.png"/>
        </property>
      </property>
    </property>
  </property>
</channel>
)");
    // The bus starts after the channel file is written, so that the store it starts on demand
    // reads that file.
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no private session bus";
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    const QString picture = sandbox.path("share/pivora/Pivora Wallpaper");
    // Both backdrops must be updated, including monitorVirtual-1, which has no image-style yet.
    const QString backdrops[] = {"/backdrop/screen0/monitor0/workspace0", "/backdrop/screen0/monitorVirtual-1/workspace0"};
    // Xfce's image-style numbers: Tiled 2, Stretched 3, Centred 1.
    for (auto [mode, style] : {std::pair{plat::WallpaperMode::Tiled, "2"}, {plat::WallpaperMode::Stretched, "3"},
                               {plat::WallpaperMode::Centred, "1"}}) {
        SCOPED_TRACE(style);
        ASSERT_EQ(plat::applyWallpaper(picture, mode), "");
        for (const QString& b : backdrops) {
            EXPECT_EQ(xfconfGet(b + "/last-image"), picture);
            EXPECT_EQ(xfconfGet(b + "/image-style"), style);
        }
    }
    // An empty path empties last-image on every backdrop and leaves the style at 1, from the last
    // call.
    ASSERT_EQ(plat::applyWallpaper(QString(), plat::WallpaperMode::Tiled), "");
    for (const QString& b : backdrops) {
        EXPECT_EQ(xfconfGet(b + "/last-image"), "");
        EXPECT_EQ(xfconfGet(b + "/image-style"), "1");   // kept
    }
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// Plasma's shell as far as the wallpaper needs it: the scripts it was asked to run.
class FakePlasmaShell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")
public:
    // Returns a copy under the lock, because evaluateScript runs on the shell's thread while the
    // test reads from the main thread.
    QStringList scripts() const
    {
        QMutexLocker lock(&m_lock);
        return m_scripts;
    }
public slots:
    // Exported as a D-Bus method through ExportAllSlots. Each call appends the script it received.
    void evaluateScript(const QString& script)
    {
        QMutexLocker lock(&m_lock);
        m_scripts << script;
    }

private:
    // Mutable so that the const scripts() can lock it.
    mutable QMutex m_lock;
    QStringList m_scripts;
};

TEST(WallpaperDesktops, KdeAsksPlasmasShellWithTheNameAsAStringAndTheFillMode)
{
    testsupport::Sandbox sandbox;
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no private session bus";
    // The shell answers on a thread of its own: the test waits for dbus-send meanwhile.
    QThread thread;
    // No parent, so that it can be moved to the thread; it is deleted at the end, after the thread
    // has stopped.
    auto* shell = new FakePlasmaShell;
    shell->moveToThread(&thread);
    thread.start();
    {
        // A named connection of its own to the private bus. Calls on it reach the shell in the
        // shell's thread.
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), "fake-plasma");
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(connection.registerObject("/PlasmaShell", shell, QDBusConnection::ExportAllSlots));
        // Owning the service name is what lets a sender address org.kde.plasmashell.
        ASSERT_TRUE(connection.registerService("org.kde.plasmashell"));
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        // A name that would end a quoted string and run code of its own, were it pasted in.
        const QString picture = sandbox.path(R"(share/it's "a" \'); quit(); //.bmp)");
        // The script is expected to hold the file as this fully encoded URI, inside a one-element
        // array in double quotes.
        const QString uri = QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded);
        // Plasma's FillMode numbers: Tiled 3, Stretched 0, Centred 6.
        for (auto [mode, fill] : {std::pair{plat::WallpaperMode::Tiled, "3"}, {plat::WallpaperMode::Stretched, "0"},
                                  {plat::WallpaperMode::Centred, "6"}}) {
            SCOPED_TRACE(fill);
            ASSERT_EQ(plat::applyWallpaper(picture, mode), "");
            // The latest script received; value() gives an empty string if none has arrived.
            const QString script = shell->scripts().value(shell->scripts().size() - 1);
            EXPECT_TRUE(script.contains("var image = [\"" + uri + "\"][0];")) << script.toStdString();
            EXPECT_TRUE(script.contains(QStringLiteral("d.writeConfig('FillMode', %1);").arg(fill))) << script.toStdString();
            EXPECT_TRUE(script.contains("d.wallpaperPlugin = 'org.kde.image';"));
        }
        ASSERT_EQ(plat::applyWallpaper(QString(), plat::WallpaperMode::Tiled), "");
        // Index 3 is the fourth script, sent for the empty path; the count of 4 then shows that
        // nothing else was sent.
        const QString none = shell->scripts().value(3);
        EXPECT_TRUE(none.contains("var image = [\"\"][0];")) << none.toStdString();
        EXPECT_FALSE(none.contains("FillMode"));   // the style stays
        EXPECT_EQ(shell->scripts().size(), 4);
        // Unregisters while the connection is still open.
        connection.unregisterService("org.kde.plasmashell");
        connection.unregisterObject("/PlasmaShell");
    }
    // Closing the named connection leaves org.kde.plasmashell without an owner, so the next call
    // has no shell to reach.
    QDBusConnection::disconnectFromBus("fake-plasma");
    // Without the shell, the reason comes back.
    EXPECT_TRUE(plat::applyWallpaper(sandbox.path("a.bmp"), plat::WallpaperMode::Tiled).contains("dbus-send failed"));
    qunsetenv("XDG_CURRENT_DESKTOP");
    // The thread is stopped before the shell that lives on it is deleted.
    thread.quit();
    thread.wait();
    delete shell;
}

} // namespace

#include "WallpaperTest.moc"
