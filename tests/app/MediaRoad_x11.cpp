// The media player from the main window, in the program's own start-up (MainRoad.h): the viewer's
// Play buttons, the toolbar's and the menu's "Play all", and a double click on a media file.
#include "tests/app/MainRoad.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/MediaPlayer.h"

#include <QMediaPlayer>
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

} // namespace
