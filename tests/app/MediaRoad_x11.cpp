// The media player from the main window, in the program's own start-up (MainRoad.h): the viewer's
// Play buttons, the toolbar's and the menu's "Play all", and a double click on a media file.
#include "tests/app/MainRoad.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/MediaPlayer.h"

#include <QAction>
#include <QHeaderView>
#include <QMediaPlayer>
#include <QToolBar>
#include <QTreeWidget>

using namespace testsupport;
using namespace mainroad;

namespace {

class MediaRoad : public MainRoad {
protected:
    int rowOf(const QString& path) const
    {
        for (int row = 0; row < list()->Model()->rowCount(); ++row)
            if (list()->Model()->FullPath(row) == path)
                return row;
        return -1;
    }
    QStringList playListNames() const
    {
        QStringList names;
        for (int i = 0; i < frmMediaPlayer->vtPlayList()->topLevelItemCount(); ++i)
            names << frmMediaPlayer->vtPlayList()->topLevelItem(i)->text(0);
        return names;
    }
    bool playing() const { return frmMediaPlayer->Player()->playbackState() == QMediaPlayer::PlayingState; }
};

TEST_F(MediaRoad, PlayButtonsToolbarMenuAndDoubleClickPlayTheFolderMedia)
{
    const QString photo = picture("a.jpg", quarters(400, 300));
    const QString tone = pictures + "/TONE.WAV";   // upper case: the extension list ignores case
    const QString bars = pictures + "/bars.avi";
    ASSERT_TRUE(mediafixtures::makeWav(tone));
    ASSERT_TRUE(mediafixtures::makeAvi(bars));
    start({photo});   // the list begins with the video
    ASSERT_NE(frmMediaPlayer, nullptr);
    EXPECT_FALSE(frmMediaPlayer->isVisible());

    // A media file shows the two buttons in the middle of the viewer, "Play all" under "Play".
    clickThumb(rowOf(tone));
    QPushButton* play = main->findChild<QPushButton*>("btnPlayMe");
    QPushButton* all = main->findChild<QPushButton*>("btnPlayAll");
    ASSERT_TRUE(waitUntil([&] { return play->isVisible(); }, 5000));
    EXPECT_TRUE(play->isEnabled());
    EXPECT_TRUE(all->isEnabled());
    const QRect area = dst()->viewport()->rect();
    EXPECT_LE(std::abs(play->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(play->geometry().center().y() - area.center().y()), 1);
    EXPECT_LE(std::abs(all->geometry().center().x() - area.center().x()), 1);
    EXPECT_EQ(all->y() - play->y(), play->height() + 10 + (play->height() - all->height()) / 2);

    // "Play all": the folder's two media files, in list order.
    click(all);
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible() && playing(); }, 15000));
    EXPECT_EQ(playListNames(), (QStringList{"bars.avi", "TONE.WAV"}));
    EXPECT_EQ(frmMediaPlayer->Player()->source().toLocalFile(), bars);
    EXPECT_EQ(main->PlayList().count(), 2);
    EXPECT_TRUE(main->ThumbBar()->Control("pnlPBarFiles")->isHidden());
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "media-road-play-all");

    // "Play": the focused file alone.
    frmMediaPlayer->close();
    clickThumb(rowOf(tone));
    ASSERT_TRUE(waitUntil([&] { return play->isVisible(); }, 5000));
    click(play);
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible() && playing(); }, 15000));
    EXPECT_EQ(playListNames(), QStringList{"TONE.WAV"});

    // The toolbar's and the menu's items are "Play all" too.
    for (const char* item : {"btnPlayAllmedia", "mnuPlayAllMedia"}) {
        frmMediaPlayer->close();
        ASSERT_TRUE(shell()->ItemEnabled(item)) << item;
        shell()->Action(item)->trigger();
        ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible() && playing(); }, 15000)) << item;
        EXPECT_EQ(playListNames().size(), 2) << item;
    }

    // A double click on a media file plays it.
    frmMediaPlayer->close();
    QAbstractItemView* v = list()->ActiveView();
    const QRect r = v->visualRect(list()->Model()->index(rowOf(bars), 0));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible() && playing(); }, 15000));
    EXPECT_EQ(playListNames(), QStringList{"bars.avi"});
}

TEST_F(MediaRoad, MpegAndWindowsMediaPlayABrokenFileSaysSoAndTheListGoesOn)
{
    const QString photo = picture("a.jpg", quarters(400, 300));
    QStringList made;
    for (const char* ext : {".mpg", ".wmv", ".wma", ".mid"})
        for (const mediafixtures::MediaRecipe& r : mediafixtures::kMediaRecipes)
            if (qstrcmp(r.ext, ext) == 0) {
                made << pictures + "/clip" + ext;
                ASSERT_TRUE(mediafixtures::makeMedia(r, made.last(), 2)) << ext;
            }
    // A broken video, whose name puts it first in the list.
    const QString broken = write(pictures, "aaa.avi", QByteArray("RIFF\x10\x00\x00\x00" "AVI LIST", 16) + QByteArray(2000, 'x'));
    start({photo});
    clickThumb(rowOf(photo));
    QPushButton* all = main->findChild<QPushButton*>("btnPlayAll");
    ASSERT_TRUE(waitUntil([&] { return all->isVisible() || shell()->ItemEnabled("btnPlayAllmedia"); }, 5000));
    click(toolButton("tbarMain", "btnPlayAllmedia"));
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible(); }, 15000));
    mediafixtures::PlayWatch watch(*frmMediaPlayer);
    ASSERT_EQ(playListNames().size(), made.size() + 1);
    ASSERT_EQ(playListNames().first(), "aaa.avi");
    // The broken file says so in the caption; then every other one plays (the player's own test
    // plays each type to its end).
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->vtPlayList()->currentItem() == nullptr; }, 60000))
        << watch.captions.join(" | ").toStdString();
    EXPECT_EQ(watch.captions.filter("Cannot play aaa.avi: ").size(), 1) << watch.captions.join(" | ").toStdString();
    for (const QString& path : made)
        EXPECT_GE(watch.reached[path], 500) << path.toStdString();
    EXPECT_EQ(watch.reached.count(broken), 0u);
}

TEST_F(MediaRoad, AtItsDefaultSizeThePlayerShowsTheLengthsAndFullScreenDoesNotStick)
{
    const QString photo = picture("a.jpg", quarters(400, 300));
    const QString tone = pictures + "/tone.wav";
    ASSERT_TRUE(mediafixtures::makeWav(tone));
    start({photo});
    clickThumb(rowOf(tone));
    QPushButton* play = main->findChild<QPushButton*>("btnPlayMe");
    ASSERT_TRUE(waitUntil([&] { return play->isVisible(); }, 5000));
    ASSERT_TRUE(userClick(play, play->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer->isVisible() && playing(); }, 15000));
    TfrmMediaPlayer* player = frmMediaPlayer;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(player));
    EXPECT_EQ(player->size(), QSize(380, 241));

    // The length shows beside the name in the 150-pixel list: its text is drawn inside the list.
    QTreeWidget* list = player->vtPlayList();
    EXPECT_EQ(list->width(), 150);
    QTreeWidgetItem* row = list->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), "00:03");
    const QRect cell = list->visualItemRect(row).intersected(
        QRect(list->header()->sectionViewportPosition(1), 0, list->header()->sectionSize(1), list->viewport()->height()));
    const int need = list->fontMetrics().horizontalAdvance("00:03");
    EXPECT_GE(cell.width(), need) << cell.width() << " of " << list->viewport()->width();
    EXPECT_LE(cell.right(), list->viewport()->width() - 1);
    const QImage shot = list->viewport()->grab().toImage();
    int lit = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            lit += qGray(shot.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(lit, 10) << "no length drawn";
    saveShot(player->grab().toImage(), "media-player-default-size");

    // Full screen and back with the toolbar's item, then close and open the player again.
    const QRect normal = player->geometry();
    const QSize framed = player->frameGeometry().size();
    QAction* full = player->Action("btnFullScreen");
    QWidget* button = player->findChild<QToolBar*>("Toolbar")->widgetForAction(full);
    ASSERT_TRUE(userClick(button, button->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return player->isFullScreen() &&
                                       player->geometry() == QGuiApplication::primaryScreen()->geometry(); }, 5000))
        << player->isFullScreen() << " " << player->FullScreen() << " " << player->geometry().width() << "x"
        << player->geometry().height() << " " << (button ? button->metaObject()->className() : "none");
    EXPECT_EQ(full->text(), "Normal Screen");
    ASSERT_TRUE(userClick(button, button->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !player->isFullScreen() && player->geometry() == normal; }, 5000));
    EXPECT_EQ(full->text(), "Full Screen");
    QTest::qWait(300);   // whatever the window manager still reports of the round trip
    player->close();
    clickThumb(rowOf(photo));
    clickThumb(rowOf(tone));
    ASSERT_TRUE(waitUntil([&] { return play->isVisible(); }, 5000));
    click(play);
    ASSERT_TRUE(waitUntil([&] { return player->isVisible() && playing(); }, 15000));
    QTest::qWait(500);
    EXPECT_FALSE(player->isFullScreen());
    EXPECT_FALSE(player->FullScreen());
    EXPECT_EQ(player->geometry(), normal);
    EXPECT_TRUE(waitUntil([&] { return player->frameGeometry().size() == framed; }, 3000))
        << "frame " << player->frameGeometry().width() << "x" << player->frameGeometry().height() << ", before "
        << framed.width() << "x" << framed.height();
    EXPECT_EQ(full->text(), "Full Screen");
    EXPECT_TRUE(player->pnlTop()->isVisible());

    // Closed while full screen, it opens as a normal window too.
    ASSERT_TRUE(userClick(button, button->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return player->isFullScreen(); }, 5000));
    player->close();
    click(play);
    ASSERT_TRUE(waitUntil([&] { return player->isVisible() && playing(); }, 15000));
    QTest::qWait(500);
    EXPECT_FALSE(player->isFullScreen());
    EXPECT_EQ(player->geometry(), normal);
    EXPECT_EQ(full->text(), "Full Screen");
}

} // namespace

namespace {

// Five rounds: now and then the media back end's reader fails in the moment when its decoder bin
// still holds its errors back, and the broken file must say why at once then too.
TEST_F(MediaRoad, PlayAllOverABrokenMiddleFileKeepsItsReasonReadableAndPlaysTheThird)
{
    const mediafixtures::MediaRecipe* avi = nullptr;
    for (const mediafixtures::MediaRecipe& r : mediafixtures::kMediaRecipes)
        if (qstrcmp(r.ext, ".avi") == 0)
            avi = &r;
    ASSERT_NE(avi, nullptr);
    const QString first = pictures + "/a.avi", broken = pictures + "/b.avi", third = pictures + "/c.avi";
    ASSERT_TRUE(mediafixtures::makeMedia(*avi, first, 2));
    ASSERT_TRUE(mediafixtures::makeMedia(*avi, third, 2));
    // Made the same way, then damaged past its first bytes, as a broken download leaves it.
    ASSERT_TRUE(mediafixtures::makeMedia(*avi, broken, 2));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(12);
        f.write(QByteArray(int(f.size()) - 12, '\x5a'));
    }
    start({picture("photo.jpg", quarters(400, 300))});
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        if (frmMediaPlayer)
            frmMediaPlayer->close();
        clickThumb(rowOf(first));
        ASSERT_TRUE(waitUntil([&] { return shell()->ItemEnabled("btnPlayAllmedia"); }, 5000));
        // The last round's report has given way to the idle text.
        ASSERT_TRUE(waitUntil([&] { return !panel(5).startsWith("Cannot play"); }, 15000));
        QElapsedTimer clock;
        clock.start();
        qint64 firstEnded = -1, reportedAt = -1, saidAt = -1, lastSaid = -1;
        bool firstPlaying = false, thirdPlayed = false;
        QString said;
        constexpr int kSampleMs = 20;
        QTimer sample;
        sample.setInterval(kSampleMs);
        QObject::connect(&sample, &QTimer::timeout, [&] {
            if (!frmMediaPlayer)
                return;
            const QString source = frmMediaPlayer->Player()->source().toLocalFile();
            const bool playsFirst = source == first && playing();
            firstPlaying = firstPlaying || playsFirst;
            if (firstPlaying && !playsFirst && firstEnded < 0)
                firstEnded = clock.elapsed();
            if (panel(5).startsWith("Cannot play b.avi: ")) {
                if (saidAt < 0)
                    saidAt = clock.elapsed(), said = panel(5);
                lastSaid = clock.elapsed();
            }
            if (source == third && playing())
                thirdPlayed = true;
        });
        click(toolButton("tbarMain", "btnPlayAllmedia"));
        // The first file plays to its end, then the reason stands while the third plays.
        ASSERT_TRUE(waitUntil([&] { return frmMediaPlayer && frmMediaPlayer->isVisible() && playing(); }, 15000));
        // The caption takes the report in the same step as the panel: the moment it came.
        QObject::connect(frmMediaPlayer, &QWidget::windowTitleChanged, &sample, [&](const QString& title) {
            if (reportedAt < 0 && title.startsWith("Cannot play b.avi: "))
                reportedAt = clock.elapsed();
        });
        sample.start();
        ASSERT_TRUE(waitUntil([&] { return saidAt >= 0; }, 20000)) << panel(5).toStdString();
        ASSERT_GE(reportedAt, 0);
        // The last sample that sees the report comes up to one sample before it goes.
        ASSERT_TRUE(waitUntil([&] { return thirdPlayed && lastSaid - reportedAt >= 5000 - kSampleMs; }, 20000))
            << "shown for " << lastSaid - reportedAt << " ms; third played: " << thirdPlayed;
        EXPECT_GT(said.size(), QString("Cannot play b.avi: ").size()) << "no reason given";
        ASSERT_GE(firstEnded, 0);
        EXPECT_LE(saidAt - firstEnded, 1000) << "the reason came " << saidAt - firstEnded << " ms after the first file";
        // The row keeps it too.
        QTreeWidgetItem* row = frmMediaPlayer->vtPlayList()->topLevelItem(1);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->toolTip(0).contains(said)) << row->toolTip(0).toStdString();
        if (round == 1)
            saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "media-road-broken-middle");
        waitUntil([&] { return frmMediaPlayer->vtPlayList()->currentItem() == nullptr; }, 20000);
    }
}

} // namespace
