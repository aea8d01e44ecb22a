// The wallpaper: the stored values after each command, what is applied, the bitmap written, the
// error paths; and the GNOME, Cinnamon and MATE desktops' own settings through gsettings.
#include "mainwindow/Walpaper.h"
#include "platform/imaging/Picture.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Wallpaper.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"

#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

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

QString stored(const char* name)
{
    plat::Registry reg;
    return reg.openKeyReadOnly(TWallPaper::Key()) ? reg.readString(name) : QString("<no key>");
}

struct Applied {
    QString path;
    plat::WallpaperMode mode;
};

class WallpaperTest : public testsupport::SandboxTest {
protected:
    Host host;
    TWallpaperCommands commands{&host};
    std::vector<Applied> applied;
    void SetUp() override
    {
        commands.WallPaper1.Apply = [this](const QString& p, plat::WallpaperMode m) {
            applied.push_back({p, m});
            return QString();
        };
    }
};

TEST_F(WallpaperTest, TheCommandsLeaveTheValuesAndTheDesktopAsTheirTableSays)
{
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
    EXPECT_TRUE(TWallpaperCommands::BitmapPath().endsWith("/pivora/Pivora Wallpaper"));
    const plat::Picture bmp = plat::decodePicture(TWallpaperCommands::BitmapPath());
    ASSERT_TRUE(bmp.ok());
    EXPECT_EQ(bmp.info.format, plat::PictureFormat::Bmp);
    EXPECT_EQ(bmp.image.size(), QSize(40, 20));

    commands.Tile1Click();
    EXPECT_EQ(stored("TileWallpaper"), "1");
    EXPECT_EQ(stored("WallpaperStyle"), "0");
    EXPECT_EQ(applied.back().mode, plat::WallpaperMode::Tiled);

    commands.Centered1Click();
    EXPECT_EQ(applied.back().mode, plat::WallpaperMode::Centred);

    commands.Tile1Click();
    commands.None1Click();
    EXPECT_EQ(stored("Wallpaper"), "");
    EXPECT_EQ(stored("TileWallpaper"), "1");
    EXPECT_EQ(stored("WallpaperStyle"), "0");
    EXPECT_EQ(applied.back().path, "");
}

TEST_F(WallpaperTest, ANonNumericTileAHiddenViewerWithoutFileAndARefusingDesktopSaySo)
{
    testsupport::DialogRecorder boxes;
    // Hidden viewer, no bitmap yet: a message, nothing applied.
    commands.Stretch1Click();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(applied.empty());

    host.view->setImage(QImage(4, 4, QImage::Format_RGB32));
    host.owner.show();
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(TWallPaper::Key(), true));
        reg.writeString("TileWallpaper", "abc");
        reg.writeString("WallpaperStyle", "abc");
    }
    EXPECT_FALSE(commands.WallPaper1.Stretch());
    commands.Centered1Click();
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_TRUE(boxes.last().text.contains("'abc' is not a valid integer value"));

    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(TWallPaper::Key(), true));
        reg.writeString("TileWallpaper", "0");
    }
    commands.WallPaper1.Apply = [](const QString&, plat::WallpaperMode) { return QString("no desktop here"); };
    commands.Tile1Click();
    ASSERT_EQ(boxes.count(), 3);
    EXPECT_TRUE(boxes.last().text.contains("no desktop here"));
}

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
    qputenv("GSETTINGS_BACKEND", "keyfile");
    // The sandbox moves the data folders; the schemas stay the system's.
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    const QString picture = sandbox.path("share/pivora/Pivora Wallpaper");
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
        qputenv("XDG_CURRENT_DESKTOP", r.desktop);
        for (auto [mode, options] : {std::pair{plat::WallpaperMode::Tiled, "'wallpaper'"},
                                     {plat::WallpaperMode::Stretched, "'stretched'"},
                                     {plat::WallpaperMode::Centred, "'centered'"}}) {
            ASSERT_EQ(plat::applyWallpaper(picture, mode), "");
            EXPECT_EQ(gsettingsGet(r.schema, r.key), r.value);
            EXPECT_EQ(gsettingsGet(r.schema, "picture-options"), options);
        }
        ASSERT_EQ(plat::applyWallpaper(QString(), plat::WallpaperMode::Tiled), "");
        EXPECT_EQ(gsettingsGet(r.schema, r.key), "''");
        EXPECT_EQ(gsettingsGet(r.schema, "picture-options"), "'centered'");   // kept
    }
    qputenv("XDG_CURRENT_DESKTOP", "Hyprland");
    EXPECT_TRUE(plat::applyWallpaper(picture, plat::WallpaperMode::Tiled).contains("Hyprland"));
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("GSETTINGS_BACKEND");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

} // namespace
