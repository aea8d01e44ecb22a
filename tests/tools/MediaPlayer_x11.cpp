// The media player window on real media (made with GStreamer's tool at test time) and Qt's GStreamer
// back end, under the test's own X server. No sound server is needed: the volume is read back from the
// player's audio output.
#include "core/VuxIvGlobals.h"
#include "core/widgets/G32_ProgressBar.h"
#include "platform/strings/StringList.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/MediaPlayer.h"
#include "tools/MediaPlayerHost.h"

#include <QAction>
#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <sys/stat.h>

using namespace mediafixtures;
using testsupport::waitUntil;

namespace {

// The main window's side, as the player sees it.
class FakeHost : public IMediaPlayerHost {
public:
    plat::StringList list;
    plat::StringList extensions{true, plat::Duplicates::Ignore};   // stored in lower case, as the window does
    QString focused;
    QStringList thumbs, results;
    bool resultsFocused = false;
    QStringList progressTexts;
    QString selected;

    FakeHost()
    {
        for (const char* e : {".wav", ".avi", ".mp3", ".rm", ".ram"})
            extensions.add(QString::fromLatin1(e));
    }
    plat::StringList& PlayList() override { return list; }
    bool IsMediaExtension(const QString& Ext) const override { return extensions.indexOf(Ext) >= 0; }
    void ShowFileProgress(int, const QString& Text) override { progressTexts << Text; }
    void SetFileProgress(int) override {}
    void HideFileProgress() override {}
    QString FocusedThumbPath() const override { return focused; }
    QStringList ThumbPaths() const override { return thumbs; }
    void SetSelectedPath(const QString& Path) override { selected = Path; }
    bool SearchResultsFocused() const override { return resultsFocused; }
    QStringList SearchResultPaths() const override { return results; }
    void ReportFailure(const QString& Text) override { failures << Text; }
    QStringList failures;
};

class MediaPlayerX11 : public ::testing::Test {
protected:
    testsupport::Sandbox sandbox;
    FakeHost host;
    std::unique_ptr<TfrmMediaPlayer> player;

    void SetUp() override
    {
        player = std::make_unique<TfrmMediaPlayer>();
        player->SetHost(&host);
    }
    void TearDown() override { player.reset(); }

    QString wav(const QString& name = QStringLiteral("tone.wav"))
    {
        const QString path = sandbox.path(name);
        EXPECT_TRUE(makeWav(path));
        return path;
    }
    QString avi(const QString& name = QStringLiteral("bars.avi"))
    {
        const QString path = sandbox.path(name);
        EXPECT_TRUE(makeAvi(path));
        return path;
    }
    QAction* item(const char* name) { return player->Action(QString::fromLatin1(name)); }
    bool checked(const char* name) { return item(name)->isChecked(); }
    QMediaPlayer* media() { return player->Player(); }
    // Plays Paths as a play list from its first row.
    void playList(const QStringList& paths)
    {
        player->SetPlayList(paths);
        player->vtPlayListClick();
    }
    int focusedRow() const
    {
        QTreeWidgetItem* current = player->vtPlayList()->currentItem();
        return current ? player->vtPlayList()->indexOfTopLevelItem(current) : -1;
    }
    bool playing() { return media()->playbackState() == QMediaPlayer::PlayingState; }
    bool waitPlayingPast(qint64 ms)
    {
        return waitUntil([&] { return playing() && media()->position() > ms; }, 8000);
    }
};

// Colour of the frame's pixel at the fraction (fx, fy) of its size.
QColor frameColour(const QVideoFrame& frame, double fx, double fy)
{
    const QImage image = frame.toImage();
    return image.pixelColor(int(fx * image.width()), int(fy * image.height()));
}

// The bars' colours told apart by which channels are lit (the decoder's colour range may differ).
QString lit(const QColor& c)
{
    QString channels;
    for (auto [name, value] : {std::pair{'r', c.red()}, {'g', c.green()}, {'b', c.blue()}})
        if (value > 150)
            channels += QLatin1Char(name);
        else if (value > 100)
            return QStringLiteral("unclear ") + c.name();
    return channels;
}

// The play-list types: texts that name other files.
const std::pair<const char*, const char*> kPlayListFiles[] = {
    {".m3u", "#EXTM3U\n#EXTINF:2,tone\nclip.wav\n"},
    {".asx", "<asx version=\"3.0\"><entry><ref href=\"clip.wma\"/></entry></asx>\n"},
    {".wax", "<asx version=\"3.0\"><entry><ref href=\"clip.wma\"/></entry></asx>\n"},
    {".wvx", "<asx version=\"3.0\"><entry><ref href=\"clip.wmv\"/></entry></asx>\n"},
    {".wmx", "<asx version=\"3.0\"><entry><ref href=\"clip.wmv\"/></entry></asx>\n"},
};

} // namespace

TEST_F(MediaPlayerX11, EveryTypeOfTheListPlaysToItsEnd)
{
    // The table covers every type the main window hands over, but the play lists and RealMedia.
    std::set<QString> covered;
    for (const MediaRecipe& r : kMediaRecipes)
        covered.insert(QString::fromLatin1(r.ext));
    for (const auto& [ext, text] : kPlayListFiles)
        covered.insert(QString::fromLatin1(ext));
    for (const char* ext : MediaExtensions)
        if (QLatin1String(ext) != QLatin1String(".rm") && QLatin1String(ext) != QLatin1String(".ram"))
            EXPECT_TRUE(covered.count(QString::fromLatin1(ext))) << ext;

    QStringList paths;
    for (const MediaRecipe& r : kMediaRecipes) {
        paths << sandbox.path(QStringLiteral("clip") + QString::fromLatin1(r.ext));
        ASSERT_TRUE(makeMedia(r, paths.last(), 2)) << r.ext;
    }
    player->show();
    PlayWatch watch(*player);
    playList(paths);
    ASSERT_EQ(player->PlayItems().size(), std::size(kMediaRecipes));
    // Lengths are whole seconds cut off (an encoder may end a frame early); streams without a
    // container state none and list 00:00.
    const QStringList unstated{".m1v", ".mpv2", ".mp2v", ".mp2", ".mpa", ".ivf", ".mid", ".midi", ".rmi"};
    for (const TMediaInfo& info : player->PlayItems()) {
        const QString ext = "." + QFileInfo(info.FileName).suffix();
        if (!unstated.contains(ext))
            EXPECT_TRUE(info.Length == "00:02" || info.Length == "00:01") << info.FileName.toStdString();
    }
    // Each track ends by itself and the next row starts; after the last one nothing is focused.
    ASSERT_TRUE(waitUntil([&] { return focusedRow() == -1; }, int(paths.size()) * 10000));
    for (const QString& path : paths)
        EXPECT_GE(watch.reached[path], 1000) << path.toStdString();   // a 2 s clip, ended at the rounded second
    EXPECT_TRUE(watch.captions.filter("Cannot play").isEmpty()) << watch.captions.join(" | ").toStdString();
}

TEST_F(MediaPlayerX11, AnAiffFileAfterAnotherFilePlaysToItsEndEveryRound)
{
    // GStreamer's AIFF reader once lost its first data now and then when a file followed another in
    // the same program: the file never finished loading, or failed with "Internal data stream
    // error", and so did reading its length for the list. Many rounds in a row show it.
    const int rounds = 12;
    const char* kinds[] = {".wav", ".aif", ".aifc"};   // plain AIFF and AIFF-C (32-bit float)
    for (const char* ext : kinds) {
        const auto recipe = std::find_if(std::begin(kMediaRecipes), std::end(kMediaRecipes),
                                         [&](const MediaRecipe& r) { return qstrcmp(r.ext, ext) == 0; });
        ASSERT_NE(recipe, std::end(kMediaRecipes)) << ext;
        ASSERT_TRUE(makeMedia(*recipe, sandbox.path(QStringLiteral("made") + ext), 1)) << ext;
    }
    QStringList paths;
    for (int round = 1; round <= rounds; ++round)
        for (const char* ext : kinds) {
            paths << sandbox.path(QStringLiteral("r%1%2").arg(round, 2, 10, QLatin1Char('0')).arg(ext));
            ASSERT_TRUE(QFile::copy(sandbox.path(QStringLiteral("made") + ext), paths.last()));
        }
    player->show();
    PlayWatch watch(*player);
    playList(paths);
    QStringList unlisted;
    for (const TMediaInfo& info : player->PlayItems())
        if (info.Length != "00:01")
            unlisted << info.FileName + " " + info.Length;
    EXPECT_TRUE(unlisted.isEmpty()) << "lengths not read: " << unlisted.join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return focusedRow() == -1; }, int(paths.size()) * 6000));
    // Each 1 s clip ends by itself, at the latest when the timer sees its rounded second.
    QStringList failed;
    for (const QString& path : paths)
        if (watch.reached[path] < 500)
            failed << QFileInfo(path).fileName();
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << paths.size()
                                  << " did not play: " << failed.join(", ").toStdString() << "; "
                                  << watch.captions.filter("Cannot play").join(" | ").toStdString();
}

TEST_F(MediaPlayerX11, ABrokenFileOfEachKindSaysSoAndTheListGoesOn)
{
    // Every container's first bytes, then rubbish; and the play lists, which the player cannot read.
    const char* kinds[] = {".mpg", ".m1v", ".mp2", ".mp3", ".wav", ".avi", ".wmv", ".wma", ".ivf", ".aif", ".aifc", ".mid", ".rmi"};
    QStringList paths;
    for (const MediaRecipe& r : kMediaRecipes) {
        if (std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) { return qstrcmp(k, r.ext) == 0; }) ==
            std::end(kinds))
            continue;
        const QString good = sandbox.path(QStringLiteral("good") + QString::fromLatin1(r.ext));
        ASSERT_TRUE(makeMedia(r, good, 1)) << r.ext;
        QFile in(good);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.read(24);
        for (int i = 0; i < 4096; ++i)
            bytes += char((i * 7919 + 13) % 251);
        paths << sandbox.path(QStringLiteral("broken") + QString::fromLatin1(r.ext));
        ASSERT_TRUE(writeText(paths.last(), bytes));
    }
    ASSERT_TRUE(makeWav(sandbox.path("clip.wav")));
    for (const auto& [ext, text] : kPlayListFiles) {
        paths << sandbox.path(QStringLiteral("list") + QString::fromLatin1(ext));
        ASSERT_TRUE(writeText(paths.last(), text));
    }
    const QString last = wav(QStringLiteral("last.wav"));
    paths << last;

    player->show();
    PlayWatch watch(*player);
    playList(paths);
    ASSERT_TRUE(waitUntil([&] { return playing() && media()->source().toLocalFile() == last; }, int(paths.size()) * 8000))
        << watch.captions.join(" | ").toStdString();
    for (int i = 0; i + 1 < paths.size(); ++i) {
        const QString name = QFileInfo(paths[i]).fileName();
        const QStringList said = watch.captions.filter(QStringLiteral("Cannot play ") + name + QStringLiteral(": "));
        ASSERT_EQ(said.size(), 1) << name.toStdString() << ": " << watch.captions.join(" | ").toStdString();
        EXPECT_GT(said.first().size(), QStringLiteral("Cannot play : ").size() + name.size()) << "no reason given";
        EXPECT_EQ(watch.reached.count(paths[i]), 0u) << name.toStdString();
    }
    EXPECT_EQ(focusedRow(), paths.size() - 1);
}

TEST_F(MediaPlayerX11, StartsWithItsControlsTextsAndHints)
{
    EXPECT_EQ(player->windowTitle(), "Pivora Media Player");
    EXPECT_TRUE(player->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(player->size(), QSize(380, 241));
    struct Item {
        const char *name, *text, *hint;
    };
    const Item items[] = {{"btnPlay", "Play", ""},          {"btnPause", "Pause", ""},
                          {"TBItem1", "Stop", ""},          {"btnRepeat", "Repeat", ""},
                          {"btnFullScreen", "Full Screen", "Show Full Screen"},
                          {"btnNext", "Next", "Next Track"}, {"btnPrev", "Prev", "Previous Track"},
                          {"btnVol", "Mute", "Press to mute"}, {"btnCenter", "Center", ""},
                          {"TBItemVol", "Vol", ""}};
    for (const Item& i : items) {
        QAction* a = item(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.text) << i.name;
        if (*i.hint)
            EXPECT_EQ(a->toolTip(), i.hint) << i.name;
        EXPECT_TRUE(a->isVisible()) << i.name;
        EXPECT_EQ(a->isChecked(), std::string(i.name) == "btnCenter") << i.name;
    }
    EXPECT_EQ(player->Volbar()->minimum(), 0);
    EXPECT_EQ(player->Volbar()->maximum(), 150);
    EXPECT_EQ(player->Volbar()->value(), 75);
    EXPECT_EQ(player->SeekBar()->toolTip(), "Click and drag to position media");
    EXPECT_EQ(player->SeekTimer()->interval(), 1000);
    EXPECT_FALSE(player->SeekTimer()->isActive());
    ASSERT_NE(frmMedia, nullptr);
    for (const char* l : {"lblArtist", "lblAlbum", "lblTitle", "lblYear", "lblComment"})
        EXPECT_NE(frmMedia->Label(l), nullptr) << l;

    // Without media the buttons change only their own state.
    item("btnPause")->trigger();
    EXPECT_TRUE(checked("btnPause"));
    item("btnVol")->trigger();
    EXPECT_TRUE(checked("btnVol"));
    EXPECT_FALSE(player->Volbar()->isEnabled());
    EXPECT_EQ(player->AudioOutput()->volume(), 1.0f);   // untouched
    player->SeekBarMouseDown(10);
    EXPECT_EQ(media()->source(), QUrl());
}

TEST_F(MediaPlayerX11, TheEndOfATrackPlaysTheNextRowRepeatsAndStopsAfterTheLast)
{
    const QString first = wav(QStringLiteral("one.wav"));
    const QString second = avi(QStringLiteral("two.avi"));
    player->show();
    playList({first, second});
    ASSERT_EQ(player->PlayItems().size(), 2u);
    EXPECT_EQ(player->PlayItems()[0].Length, "00:03");
    EXPECT_EQ(player->vtPlayList()->topLevelItem(1)->text(0), "two.avi");
    EXPECT_EQ(player->vtPlayList()->topLevelItem(1)->text(1), "00:03");
    EXPECT_EQ(player->SeekBar()->Max(), 3);
    EXPECT_EQ(player->DurationText(), "00:03");
    ASSERT_TRUE(playing());

    // The first track ends by itself: the second row plays.
    ASSERT_TRUE(waitUntil([&] { return focusedRow() == 1 && playing() && media()->source().toLocalFile() == second; },
                          10000));
    EXPECT_TRUE(checked("btnPlay"));

    // With Repeat the same track starts again at its end.
    item("btnRepeat")->trigger();
    ASSERT_TRUE(checked("btnRepeat"));
    ASSERT_TRUE(waitUntil([&] { return media()->position() > 2500; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return playing() && media()->position() > 0 && media()->position() < 1500; }, 8000))
        << media()->position() << " " << int(media()->playbackState()) << " " << int(media()->mediaStatus());
    EXPECT_EQ(focusedRow(), 1);
    EXPECT_EQ(media()->source().toLocalFile(), second);

    // Without it the last row's end leaves the player rewound and paused, with no row focused; the
    // player's own end report, when it comes after the timer's test, does not leave it stopped.
    item("btnRepeat")->trigger();
    ASSERT_TRUE(waitUntil([&] { return focusedRow() == -1; }, 8000));
    EXPECT_TRUE(waitUntil([&] { return media()->playbackState() == QMediaPlayer::PausedState; }, 3000))
        << int(media()->playbackState()) << " " << int(media()->mediaStatus());
    QTest::qWait(500);
    EXPECT_EQ(media()->playbackState(), QMediaPlayer::PausedState);
    EXPECT_EQ(media()->position(), 0);
    EXPECT_FALSE(checked("btnPlay"));
    EXPECT_EQ(player->SeekBar()->Position(), 0);
    EXPECT_EQ(player->vtPlayList()->selectedItems().size(), 0);
}

TEST_F(MediaPlayerX11, TheTimerSeesTheEndOnceAndTheCaptionFollowsThePosition)
{
    player->show();
    playList({avi()});
    ASSERT_TRUE(waitPlayingPast(300));
    player->SeekTimerTimer();
    EXPECT_TRUE(player->windowTitle().startsWith("Pivora Media Player - 00:0")) << player->windowTitle().toStdString();
    EXPECT_TRUE(player->windowTitle().endsWith(" / 00:03"));

    // The bar at its range is the end: one row, so nothing is focused afterwards; a second tick or the
    // player's own end report does not run the end routine again.
    player->SeekBar()->SetPosition(3);
    media()->setPosition(2990);
    ASSERT_TRUE(waitUntil([&] { return media()->position() >= 2500 || focusedRow() == -1; }, 5000));
    player->SeekTimerTimer();
    EXPECT_EQ(focusedRow(), -1);
    EXPECT_EQ(media()->position(), 0);
    player->SeekTimerTimer();
    QTest::qWait(300);
    EXPECT_EQ(media()->playbackState(), QMediaPlayer::PausedState);
}

TEST_F(MediaPlayerX11, SeekPauseAndStop)
{
    player->show();
    playList({avi()});
    ASSERT_TRUE(waitPlayingPast(100));

    // A click in the middle of the bar goes to the middle of the track.
    const int middle = player->SeekBar()->width() / 2;
    QTest::mousePress(player->SeekBar(), Qt::LeftButton, {}, QPoint(middle, 4));
    QTest::mouseRelease(player->SeekBar(), Qt::LeftButton, {}, QPoint(middle, 4));
    EXPECT_EQ(player->SeekBar()->Position(), 2);   // 1.5 s rounded
    ASSERT_TRUE(waitUntil([&] { return media()->position() >= 1900; }, 3000));
    EXPECT_TRUE(player->windowTitle().startsWith("Pivora Media Player - 00:0"));

    // Pause keeps the position.
    item("btnPause")->trigger();
    EXPECT_TRUE(checked("btnPause"));
    ASSERT_TRUE(waitUntil([&] { return media()->playbackState() == QMediaPlayer::PausedState; }, 3000));
    const qint64 held = media()->position();
    QTest::qWait(600);
    EXPECT_NEAR(double(media()->position()), double(held), 60.0);
    item("btnPause")->trigger();
    EXPECT_TRUE(waitUntil([&] { return playing(); }, 3000));

    // Stop rewinds and stays paused.
    item("TBItem1")->trigger();
    EXPECT_EQ(media()->position(), 0);
    EXPECT_EQ(media()->playbackState(), QMediaPlayer::PausedState);
    EXPECT_FALSE(player->SeekTimer()->isActive());
    EXPECT_FALSE(checked("btnPlay"));
    EXPECT_FALSE(checked("btnPause"));
    EXPECT_EQ(player->windowTitle(), "Pivora Media Player - 00:00 / 00:03");
    // Pause without Play does nothing.
    item("btnPause")->trigger();
    EXPECT_FALSE(checked("btnPause"));
}

TEST_F(MediaPlayerX11, VolumeFollowsTheGaugeAndMuteAndANextTrackPlaysAtTheGaugeVolume)
{
    const QString first = wav(QStringLiteral("a.wav"));
    const QString second = wav(QStringLiteral("b.wav"));
    player->show();
    playList({first, second});
    ASSERT_TRUE(player->HasMedia());
    QAudioOutput* out = player->AudioOutput();
    EXPECT_NEAR(out->volume(), 0.26792, 1e-4);   // 75: -11.44 dB

    struct Case {
        int position;
        float linear;
    };
    const Case cases[] = {{0, 0.0f}, {9, 0.0f}, {10, 0.09977f}, {145, 1.0f}, {150, 1.0f}};
    for (const Case& c : cases) {
        player->Volbar()->setValue(c.position);
        EXPECT_NEAR(out->volume(), c.linear, 1e-3) << c.position;
    }
    player->Volbar()->setValue(100);
    const float gauge = out->volume();

    item("btnVol")->trigger();
    EXPECT_TRUE(checked("btnVol"));
    EXPECT_EQ(out->volume(), 0.0f);
    EXPECT_FALSE(player->Volbar()->isEnabled());

    // The next track opens at the gauge's volume while Mute stays checked.
    item("btnNext")->trigger();
    EXPECT_EQ(media()->source().toLocalFile(), second);
    EXPECT_EQ(out->volume(), gauge);
    EXPECT_TRUE(checked("btnVol"));

    item("btnVol")->trigger();
    EXPECT_EQ(out->volume(), gauge);
}

TEST_F(MediaPlayerX11, NextAndPreviousStepThroughTheListAndStopAtItsEnds)
{
    const QStringList paths{wav(QStringLiteral("1.wav")), wav(QStringLiteral("2.wav")), wav(QStringLiteral("3.wav"))};
    player->show();
    playList(paths);
    EXPECT_EQ(media()->source().toLocalFile(), paths[0]);
    item("btnNext")->trigger();
    item("btnNext")->trigger();
    EXPECT_EQ(focusedRow(), 2);
    EXPECT_EQ(media()->source().toLocalFile(), paths[2]);
    item("btnPrev")->trigger();
    EXPECT_EQ(focusedRow(), 1);
    EXPECT_EQ(media()->source().toLocalFile(), paths[1]);
    EXPECT_TRUE(playing());
    item("btnPrev")->trigger();
    item("btnPrev")->trigger();   // before the first: nothing focused, nothing new plays
    EXPECT_EQ(focusedRow(), -1);
    EXPECT_EQ(media()->source().toLocalFile(), paths[0]);
    item("btnNext")->trigger();   // nothing focused: nothing to step from
    EXPECT_EQ(focusedRow(), -1);
}

TEST_F(MediaPlayerX11, AudioShowsItsTagAndHidesTheVideoPanel)
{
    const QString mp3 = sandbox.path("song.mp3");
    ASSERT_TRUE(makeMp3(mp3, id3v1("A Title", "An Artist", "An Album", "2001", "Some comment")));
    player->show();
    playList({mp3});
    ASSERT_TRUE(player->HasMedia());
    EXPECT_EQ(player->VideoSize(), QSize(0, 0));
    struct Label {
        const char *name, *text;
    };
    const Label labels[] = {{"lblArtist", "Artist: An Artist"}, {"lblTitle", "Title: A Title"},
                            {"lblAlbum", "Album: An Album"},    {"lblYear", "Year: 2001"},
                            {"lblComment", "Comment: Some comment"}};
    for (const Label& l : labels) {
        EXPECT_EQ(frmMedia->Label(l.name)->text(), l.text) << l.name;
        EXPECT_TRUE(frmMedia->Label(l.name)->isVisible()) << l.name;
    }
    EXPECT_FALSE(frmMedia->pnlMediaView()->isVisible());

    // A file without a tag gives the bare captions.
    playList({wav()});
    EXPECT_EQ(frmMedia->Label("lblArtist")->text(), "Artist: ");
    EXPECT_EQ(frmMedia->Label("lblComment")->text(), "Comment: ");
}

TEST_F(MediaPlayerX11, VideoIsCentredAtItsSizeOrStretchedAndShowsItsColours)
{
    const QString path = sandbox.path("both.avi");
    ASSERT_TRUE(makeAviWithSound(path));
    player->show();
    QVideoFrame last;
    playList({path});
    ASSERT_TRUE(player->HasMedia());
    EXPECT_EQ(player->VideoSize(), QSize(320, 240));
    QVideoSink* sink = frmMedia->VideoWidget()->videoSink();
    QObject receiver;   // goes before the frame it writes to
    QObject::connect(sink, &QVideoSink::videoFrameChanged, &receiver, [&](const QVideoFrame& f) { last = f; });
    ASSERT_TRUE(waitPlayingPast(500));
    ASSERT_TRUE(waitUntil([&] { return last.isValid(); }, 3000));

    // The window grew around the video; the panel has the video's size, centred in its area.
    QWidget* view = frmMedia->pnlMediaView();
    const QWidget* area = frmMedia->pnlMView();
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(frmMedia->Label("lblArtist")->isVisible());
    EXPECT_GE(area->width(), 320);
    EXPECT_GE(area->height(), 240);
    EXPECT_EQ(view->size(), QSize(320, 240));
    EXPECT_EQ(view->geometry().center(), area->rect().center());

    // The SMPTE bars: light grey, yellow, cyan at the left of the top, blue at the right.
    struct Bar {
        double x;
        const char* channels;
    };
    const Bar bars[] = {{0.05, "rgb"}, {0.2, "rg"}, {0.35, "gb"}, {0.95, "b"}};
    for (const Bar& b : bars)
        EXPECT_EQ(lit(frameColour(last, b.x, 0.3)), b.channels) << b.x;

    // What the screen shows: the video surface is not in a widget grab, so the root window is grabbed.
    QTest::qWait(300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QPoint topLeft = view->mapToGlobal(QPoint(0, 0));
    for (const Bar& b : bars)
        EXPECT_EQ(lit(screen.pixelColor(topLeft + QPoint(int(b.x * 320), int(0.3 * 240)))), b.channels) << b.x;
    QDir().mkpath(qEnvironmentVariable("PIVORA_BUILD_DIR", ".") + "/screenshots");
    screen.save(qEnvironmentVariable("PIVORA_BUILD_DIR", ".") + "/screenshots/media-player-video.png");

    // Center off: the video fills the area; on again: back to its size, centred.
    item("btnCenter")->trigger();
    EXPECT_FALSE(checked("btnCenter"));
    EXPECT_EQ(view->geometry(), area->rect());
    player->resize(player->width() + 60, player->height() + 40);
    EXPECT_EQ(view->geometry(), area->rect());
    item("btnCenter")->trigger();
    EXPECT_EQ(view->size(), QSize(320, 240));
    EXPECT_EQ(view->geometry().center(), area->rect().center());
}

TEST_F(MediaPlayerX11, EscapeSwitchesToFullScreenAndBack)
{
    player->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
    const QRect normal = player->geometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTest::keyClick(player->vtPlayList(), Qt::Key_Escape);
    EXPECT_TRUE(player->FullScreen());
    EXPECT_TRUE(checked("btnFullScreen"));
    EXPECT_EQ(item("btnFullScreen")->text(), "Normal Screen");
    EXPECT_TRUE(waitUntil([&] { return player->geometry() == screen; }, 3000))
        << player->geometry().width() << "x" << player->geometry().height();
    QTest::keyClick(player.get(), Qt::Key_Escape);
    EXPECT_FALSE(player->FullScreen());
    EXPECT_EQ(item("btnFullScreen")->text(), "Full Screen");
    EXPECT_TRUE(waitUntil([&] { return player->geometry() == normal; }, 3000));
    EXPECT_TRUE(player->pnlTop()->isVisible());
}

TEST_F(MediaPlayerX11, BrokenFilesPlayNothingShowNoBoxAndTheCaptionSaysWhy)
{
    testsupport::DialogRecorder dialogs;
    const QString good = avi();
    const QString cut = sandbox.path("cut.avi");
    ASSERT_TRUE(truncatedCopy(good, cut, 300));
    const QString text = sandbox.writeFile("words.mp3", "not a sound\n");
    const QString pipe = sandbox.path("pipe.wav");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    player->show();
    for (const QString& broken : {cut, text, pipe, sandbox.path("gone.wav")}) {
        SCOPED_TRACE(broken.toStdString());
        playList({good});
        ASSERT_TRUE(player->HasMedia());
        playList({broken});
        EXPECT_FALSE(player->HasMedia());
        EXPECT_EQ(media()->source(), QUrl());   // the previous media is released
        EXPECT_FALSE(playing());
        EXPECT_TRUE(player->isVisible());
        EXPECT_TRUE(player->windowTitle().startsWith("Cannot play " + QFileInfo(broken).fileName() + ": "))
            << player->windowTitle().toStdString();
        EXPECT_FALSE(player->SkipTimer()->isActive());   // nothing after it in the list
        EXPECT_EQ(player->DurationText(), "00:00");
        ASSERT_EQ(player->PlayItems().size(), 1u);
        EXPECT_EQ(player->PlayItems()[0].Length, "00:00");
        EXPECT_FALSE(player->SeekTimer()->isActive());
        item("btnPlay")->trigger();   // nothing to play
        EXPECT_FALSE(playing());
    }
    EXPECT_EQ(dialogs.count(), 0);
}

TEST_F(MediaPlayerX11, HandOffsPlayMediaOfTheListOrTheResultsAndRealMediaGoesToItsProgram)
{
    testsupport::FakeLauncher launcher;
    testsupport::DialogRecorder dialogs;
    const QString tone = wav(QStringLiteral("TONE.WAV"));
    const QString bars = avi();
    const QString picture = sandbox.writeFile("photo.jpg", "jpeg");
    QDir().mkpath(sandbox.path("folder.avi"));

    // "Play all" from the thumbnails: every media file in list order, looked up in upper case.
    host.focused = picture;
    host.thumbs = {picture, tone, sandbox.path("folder.avi"), bars};
    player->btnPlayAllClick();
    EXPECT_EQ(host.list.strings(), (QStringList{tone, bars}));
    EXPECT_EQ(host.selected, picture);
    EXPECT_EQ(host.progressTexts, (QStringList{"Scanning...", "Getting Track Times..."}));
    EXPECT_EQ(player->vtPlayList()->topLevelItemCount(), 2);
    EXPECT_EQ(media()->source().toLocalFile(), tone);
    EXPECT_TRUE(player->isVisible());
    EXPECT_TRUE(playing());

    // From the search results: every media result; none among them plays nothing.
    host.resultsFocused = true;
    host.results = {picture, bars};
    player->btnPlayAllClick();
    EXPECT_EQ(host.list.strings(), QStringList{bars});
    EXPECT_EQ(media()->source().toLocalFile(), bars);
    host.results = {picture};
    player->btnPlayAllClick();
    EXPECT_TRUE(host.list.isEmpty());
    EXPECT_EQ(player->vtPlayList()->topLevelItemCount(), 0);

    // "Play": the focused file alone. ".RM" in upper case plays here; ".rm" and ".ram" go to their
    // program, and when there is none the box says so.
    const QString upper = sandbox.path("clip.RM");
    ASSERT_TRUE(QFile::copy(tone, upper));
    host.focused = upper;
    player->btnPlayMeClick();
    EXPECT_EQ(host.list.strings(), QStringList{upper});
    EXPECT_EQ(media()->source().toLocalFile(), upper);
    // No program is registered for them in the test's home.
    for (const char* name : {"clip.rm", "list.ram"}) {
        const int boxes = dialogs.count();
        host.focused = sandbox.writeFile(name, "real");
        player->btnPlayMeClick();
        EXPECT_EQ(media()->source().toLocalFile(), upper) << name;   // nothing else opened here
        ASSERT_EQ(dialogs.count(), boxes + 1) << name;
        EXPECT_EQ(dialogs.last().text, "RealPlayer not found");
    }
    EXPECT_TRUE(launcher.starts().empty());
}

TEST_F(MediaPlayerX11, ClosingReleasesTheMediaAndANewListMakesThePictureAreaAgain)
{
    player->show();
    const QString path = avi();
    playList({path});
    ASSERT_TRUE(player->HasMedia());
    player->close();
    EXPECT_FALSE(player->HasMedia());
    EXPECT_EQ(frmMedia, nullptr);
    EXPECT_FALSE(checked("btnPlay"));
    EXPECT_EQ(player->SeekBar()->Position(), 0);
    EXPECT_EQ(player->vtPlayList()->topLevelItemCount(), 1);   // the rows stay
    playList({path});
    ASSERT_NE(frmMedia, nullptr);
    EXPECT_TRUE(player->isVisible());
    EXPECT_TRUE(waitPlayingPast(200));
}
