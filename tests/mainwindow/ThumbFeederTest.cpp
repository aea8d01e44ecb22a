// Thumbnails in the list's model, made by the real pool from real files: every readable format gets
// its thumbnail and picture size, a damaged file gets none, a folder switch shows nothing of the old
// folder, a second visit comes from the disk cache, and only new or changed files are made again
// when the folder changes.
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/ThumbnailDecoder.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/ThumbFeeder.h"
#include "mainwindow/ThumbList.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace testsupport;

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

class ThumbFeederTest : public SandboxTest {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 7; ++i)
            bar.AddPanel(i == 6);
        plat::StringList known(true, plat::Duplicates::Ignore);
        for (const char* e : ViewableExtensions)
            known.add(QString::fromLatin1(e).toUpper());
        list = std::make_unique<TThumbList>(&bar, canvas, nullptr);
        list->Model()->SetKnownExtensions(known);
        list->resize(400, 300);
    }
    // The feeder comes after the list (it holds pointers into it) and goes before it.
    void TearDown() override
    {
        feeder.reset();
        list.reset();
    }
    TThumbFeeder& makeFeeder(int workers = 2)
    {
        feeder = std::make_unique<TThumbFeeder>(list.get(), nullptr, workers);
        return *feeder;
    }
    QString folder(const QString& name)
    {
        const QString p = sandbox.path(name);
        QDir().mkpath(p);
        return p;
    }
    // Lists Folder and waits until the listing is complete and every thumbnail asked for is answered.
    bool show(const QString& Folder)
    {
        list->SetFolder(Folder);
        return settle();
    }
    bool settle()
    {
        return waitUntil([&] { return !list->Model()->Filling() && feeder->Pool()->Pending() == 0; }, 60000);
    }
    int row(const QString& name) const { return list->Model()->FindThumbNode(list->Model()->Folder() + '/' + name); }
    const TThumbItem& item(const QString& name) const { return list->Model()->Item(row(name)); }

    TTBXStatusBarVUX bar;
    QFont canvas;
    std::unique_ptr<TThumbList> list;
    std::unique_ptr<TThumbFeeder> feeder;
};

} // namespace

TEST_F(ThumbFeederTest, EveryReadableFormatGetsItsThumbnailAndSize)
{
    const QImage colour = makeTestImage(120, 90);
    const QImage alpha = makeTestImage(120, 90, true);
    const QImage indexed = makeIndexedImage(120, 90, 16);
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"a.jpg", makeJpeg(colour)},
        {"b.jpeg", makeJpeg(colour, {JpegMarker::Exif, JpegColour::Gray})},
        {"c.png", makePng(alpha)},
        {"d.gif", makeGif(120, 90, {GifFrame{indexed, {}}})},
        {"e.bmp", makeBmp(colour, 24)},
        {"f.ico", makeIco({IconEntry{makeTestImage(48, 48, true)}})},
        {"g.tif", makeTiff({colour})},
        {"h.jp2", makeJpeg2000(colour)},
        {"i.pcx", makePcx(colour, 24)},
        {"j.tga", makeTga(colour, 24)},
        {"k.ppm", makePnm(colour, 6)},
        {"l.pgm", makePnm(makeGrayImage(120, 90), 5)},
        {"m.sgi", makeSgi(colour, 3, true)},
        {"n.rgb", makeSgi(colour, 3)},
    };
    const QString f = folder("formats");
    for (const auto& file : files)
        writeBytes(f + '/' + file.name, file.data);
    writeBytes(f + "/broken.png", makePng(colour).left(40));   // the header and nothing more
    writeBytes(f + "/garbage.jpg", QByteArray(5000, 'x'));
    writeBytes(f + "/song.mp3", QByteArray("ID3\x03\x00", 5) + QByteArray(4000, '\0'));

    makeFeeder();
    QSignalSpy failed(feeder->Pool(), &TThumbnailPool::ThumbnailFailed);
    ASSERT_TRUE(show(f));
    TThumbModel& m = *list->Model();
    ASSERT_EQ(m.rowCount(), int(std::size(files)) + 3);
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const TThumbItem& it = item(QString::fromLatin1(file.name));
        const QSize picture = QString::fromLatin1(file.name) == QLatin1String("f.ico") ? QSize(48, 48) : QSize(120, 90);
        EXPECT_EQ(it.Thumbnail.size(), FitThumbnailSize(picture.width(), picture.height(), 85, 85, false));
        EXPECT_EQ(QSize(it.PictureWidth, it.PictureHeight), picture);
        EXPECT_FALSE(m.PropertiesText(row(QString::fromLatin1(file.name))).isEmpty());
    }
    // A JPEG keeps its colours; the grey one stays grey.
    const QColor centre = item("a.jpg").Thumbnail.pixelColor(42, 32);
    EXPECT_NE(centre.red(), centre.blue());
    const QColor grey = item("b.jpeg").Thumbnail.pixelColor(42, 32);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_EQ(m.Item(row("a.jpg")).TypeCode, 8);

    // What nothing can read stays listed with no thumbnail and no size; the media file is not a
    // picture and is never asked for.
    for (const char* name : {"broken.png", "garbage.jpg", "song.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(item(QString::fromLatin1(name)).Thumbnail.isNull());
        EXPECT_EQ(item(QString::fromLatin1(name)).PictureWidth, 0);
    }
    QStringList failedNames;
    for (const auto& call : failed)
        failedNames << QFileInfo(call[0].toString()).fileName();
    failedNames.sort();
    EXPECT_EQ(failedNames, (QStringList{"broken.png", "garbage.jpg"}));
    EXPECT_EQ(feeder->Pool()->DecodeCount(), int(std::size(files)) + 2);
}

// A folder switched while its thumbnails are made: the new list shows only the new folder's
// thumbnails, and the old folder's queue is dropped rather than worked through.
TEST_F(ThumbFeederTest, FolderSwitchShowsNothingOfTheOldFolder)
{
    const QString slow = folder("slow"), quick = folder("quick");
    const QByteArray big = makeJpeg(makeTestImage(1600, 1200));
    for (int i = 0; i < 60; ++i)
        writeBytes(slow + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), big);
    for (int i = 0; i < 4; ++i)
        writeBytes(quick + QStringLiteral("/q%1.png").arg(i), makePng(makeTestImage(50 + i, 40)));

    makeFeeder(1);
    QStringList made;
    QObject::connect(list->Model(), &QAbstractItemModel::dataChanged, list->Model(), [&](const QModelIndex& tl) {
        const TThumbModel& m = *list->Model();
        if (!m.Item(tl.row()).Thumbnail.isNull())
            made << m.FullPath(tl.row());
    });
    list->SetFolder(slow);
    ASSERT_TRUE(waitUntil([&] { return made.size() >= 2; }, 30000));   // the old folder is under way
    made.clear();
    ASSERT_TRUE(show(quick));
    for (const QString& path : made)
        EXPECT_TRUE(path.startsWith(quick + '/')) << path.toStdString();
    const TThumbModel& m = *list->Model();
    ASSERT_EQ(m.rowCount(), 4);
    for (int r = 0; r < m.rowCount(); ++r)
        EXPECT_EQ(m.Item(r).PictureWidth, 50 + r) << m.Item(r).Entry.Name.toStdString();
    EXPECT_LT(feeder->Pool()->DecodeCount(), 60 + 4);
}

// The second visit of a folder decodes nothing (a new window: its memory cache is empty, the
// folder's disk cache answers); a file rewritten in place and a new file are made again when the
// list follows the change, and only they.
TEST_F(ThumbFeederTest, DiskCacheOnTheSecondVisitAndChangedFilesAgain)
{
    const QString f = folder("visit");
    for (int i = 0; i < 6; ++i)
        writeBytes(f + QStringLiteral("/v%1.jpg").arg(i), makeJpeg(makeTestImage(300 + i, 200)));
    makeFeeder();
    ASSERT_TRUE(show(f));
    EXPECT_EQ(feeder->Pool()->DecodeCount(), 6);

    feeder.reset();   // the window closes: its disk cache is written
    list = std::make_unique<TThumbList>(&bar, canvas, nullptr);
    plat::StringList known(true, plat::Duplicates::Ignore);
    for (const char* e : ViewableExtensions)
        known.add(QString::fromLatin1(e).toUpper());
    list->Model()->SetKnownExtensions(known);
    makeFeeder();
    ASSERT_TRUE(show(f));
    EXPECT_EQ(feeder->Pool()->DecodeCount(), 0);
    EXPECT_EQ(feeder->Pool()->DiskHits(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(item(QStringLiteral("v%1.jpg").arg(i)).PictureWidth, 300 + i);

    // Another picture under an old name (size and time change), and one new file.
    writeBytes(f + "/v2.jpg", makeJpeg(makeTestImage(640, 480)));
    writeBytes(f + "/w.png", makePng(makeTestImage(70, 50)));
    list->Model()->Refresh();   // what the folder watcher does after its delay
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waitUntil([&] { return row("w.png") >= 0 && !item("w.png").Thumbnail.isNull(); }, 30000));
    EXPECT_EQ(feeder->Pool()->DecodeCount(), 2);
    EXPECT_EQ(QSize(item("v2.jpg").PictureWidth, item("v2.jpg").PictureHeight), QSize(640, 480));
    EXPECT_EQ(item("v2.jpg").Thumbnail.size(), QSize(85, 63));
    EXPECT_EQ(item("w.png").PictureWidth, 70);
}

// The list can go first (its bar rebuilt, the window torn down): results still under way find
// no model and are dropped.
TEST_F(ThumbFeederTest, ListGoingFirstDropsResultsUnderWay)
{
    const QString f = folder("gone");
    const QByteArray picture = makeJpeg(makeTestImage(1600, 1200));
    for (int i = 0; i < 30; ++i)
        writeBytes(f + QStringLiteral("/g%1.jpg").arg(i), picture);
    makeFeeder(2);
    QSignalSpy ready(feeder->Pool(), &TThumbnailPool::ThumbnailReady);
    list->SetFolder(f);
    ASSERT_TRUE(waitUntil([&] { return ready.size() >= 1; }, 30000));
    list.reset();
    const qsizetype before = ready.size();
    waitUntil([&] { return ready.size() > before + 2; }, 2000);   // whatever was under way arrives
    EXPECT_EQ(feeder->Pool()->Pending(), 0);   // the queue went with the model
}

// New thumbnail options make every listed picture again, in the new size.
TEST_F(ThumbFeederTest, NewOptionsRemakeTheThumbnails)
{
    const QString f = folder("opts");
    for (int i = 0; i < 3; ++i)
        writeBytes(f + QStringLiteral("/o%1.png").arg(i), makePng(makeTestImage(400, 300)));
    makeFeeder();
    ASSERT_TRUE(show(f));
    TThumbnailOptions options = feeder->Options();
    options.Width = options.Height = 150;
    feeder->SetOptions(options);
    ASSERT_TRUE(settle());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(item(QStringLiteral("o%1.png").arg(i)).Thumbnail.size(), QSize(150, 112));
}

// The cells have room for the thumbnails that come after the view measured them, also when the
// item it measures (the first) never gets one.
TEST_F(ThumbFeederTest, ThumbnailsFitTheirCells)
{
    const QString f = folder("cells");
    writeBytes(f + "/bad.jpg", QByteArray(100, 'x'));   // listed first (by type), no thumbnail
    for (int i = 0; i < 4; ++i)
        writeBytes(f + QStringLiteral("/s%1.png").arg(i), makePng(makeTestImage(200 + 40 * i, 150, i % 2)));
    makeFeeder();
    list->show();
    ASSERT_TRUE(show(f));
    ASSERT_EQ(row("bad.jpg"), 0);
    for (int i = 0; i < 4; ++i) {
        const int r = row(QStringLiteral("s%1.png").arg(i));
        const QImage& thumb = list->Model()->Item(r).Thumbnail;
        ASSERT_FALSE(thumb.isNull());
        const QRect cell = list->IconView()->visualRect(list->Model()->index(r, 0));
        EXPECT_GE(cell.width(), thumb.width()) << i;
        EXPECT_GT(cell.height(), thumb.height()) << i;   // the picture and its name below it
    }
}
