// The player's pieces without a window: time texts, volume steps, the ID3v1 tag, the seek arithmetic,
// the work-area rule, the length of media files (made with GStreamer's tool at test time) and the
// failures the media back end keeps to itself.
#include "tests/support/Sandbox.h"
#include "tests/tools/MediaFixtures.h"
#include "tools/MediaTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace mediafixtures;

TEST(MediaToolsTest, TimesDropTheHoursAndTruncateEveryPart)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00"},         {0.99, "00:00"},        {59.9, "00:59"},  {61, "01:01"},
                          {62 * 60, "02:00"},   {3600 + 5 * 60 + 3, "05:03"}, {3599.999, "59:59"},
                          {-4, "00:00"},        {NAN, "00:00"},         {INFINITY, "00:00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSecondsTime(c.seconds), c.text) << c.seconds;
        if (std::isfinite(c.seconds) && c.seconds >= 0)
            EXPECT_EQ(FormatMediaTime(qint64(c.seconds * 1e7)), c.text) << c.seconds;
    }
}

TEST(MediaToolsTest, GaugePositionsGiveTheTableVolumesAndSilenceIsExactlyZero)
{
    struct Case {
        int position, centiDb;
    };
    const Case cases[] = {{0, -10000}, {9, -10000}, {10, -2002}, {75, -1144}, {89, -1001},
                          {139, -143}, {140, 0},    {150, 0},    {-5, -10000}, {400, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GaugeVolume(c.position), c.centiDb) << c.position;
    EXPECT_EQ(LinearVolume(-10000), 0.0f);
    EXPECT_EQ(LinearVolume(0), 1.0f);
    EXPECT_NEAR(LinearVolume(-2002), 0.09977, 1e-5);   // -20.02 dB
    EXPECT_NEAR(LinearVolume(-1144), 0.26792, 1e-5);
    EXPECT_NEAR(LinearVolume(-143), 0.84820, 1e-5);
}

TEST(MediaToolsTest, TagFieldsEndAtTheirZeroByteOrTheirEndAndAreLatin1)
{
    const QByteArray full = id3v1(QString(30, 'T'), QStringLiteral("Bj\u00f6rk"), QStringLiteral("Album"),
                                  QStringLiteral("1999"), QStringLiteral("a comment"));
    ASSERT_EQ(full.size(), 128);
    const TID3Tag tag = ParseID3Tag(full);
    EXPECT_TRUE(tag.Present);
    EXPECT_EQ(tag.Title, QString(30, 'T'));   // no zero byte: the whole field
    EXPECT_EQ(tag.Artist, QStringLiteral("Bj\u00f6rk"));
    EXPECT_EQ(tag.Album, "Album");
    EXPECT_EQ(tag.Year, "1999");
    EXPECT_EQ(tag.Comment, "a comment");

    QByteArray noTag = full;
    noTag[0] = 'X';
    for (const QByteArray& tail : {noTag, full.left(127), QByteArray()}) {
        const TID3Tag none = ParseID3Tag(tail);
        EXPECT_FALSE(none.Present);
        EXPECT_TRUE(none.Title.isEmpty() && none.Artist.isEmpty() && none.Comment.isEmpty());
    }
}

TEST(MediaToolsTest, TheTagIsReadFromTheLast128BytesOnly)
{
    testsupport::Sandbox sandbox;
    const QByteArray tag = id3v1("Song", "Singer", "", "", "");
    struct Case {
        const char* name;
        QByteArray data;
        bool present;
    };
    const Case cases[] = {
        {"tagged.mp3", QByteArray(1000, 'x') + tag, true},
        {"exact.mp3", tag, true},
        {"early.mp3", tag + QByteArray(10, 'x'), false},   // a tag not at the end is not one
        {"short.mp3", tag.left(100), false},
        {"empty.mp3", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const TID3Tag read = ReadID3Tag(sandbox.writeFile(c.name, c.data));
        EXPECT_EQ(read.Present, c.present) << c.name;
        EXPECT_EQ(read.Title, c.present ? "Song" : "") << c.name;
    }
    EXPECT_FALSE(ReadID3Tag(sandbox.path("missing.mp3")).Present);
    EXPECT_FALSE(ReadID3Tag(sandbox.root()).Present);   // a folder
    const QString pipe = sandbox.path("pipe.mp3");   // opening it would wait for a writer
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    EXPECT_FALSE(ReadID3Tag(pipe).Present);
}

TEST(MediaToolsTest, SeekPositionsStayInsideTheRangeWhenTheMouseLeavesTheBar)
{
    struct Case {
        int range, x, width, seconds;
    };
    const Case cases[] = {{180, 100, 200, 90}, {180, 0, 200, 0},  {180, 200, 200, 180}, {3, 101, 200, 2},
                          {180, -50, 200, 0},  {180, 900, 200, 180}, {0, 50, 200, 0},   {180, 50, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SeekBarPosition(c.range, c.x, c.width), c.seconds) << c.range << " " << c.x << " " << c.width;
}

TEST(MediaToolsTest, WindowsAreKeptInsideTheWorkArea)
{
    const QRect work(0, 30, 1280, 994);
    struct Case {
        QRect in, out;
    };
    const Case cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},     // inside: unchanged
        {{-50, 0, 400, 300}, {0, 30, 400, 300}},          // left and top raised
        {{1100, 900, 400, 300}, {880, 724, 400, 300}},    // moved back from the right and the bottom
        {{200, 100, 1500, 1200}, {0, 30, 1280, 994}},     // larger than the area: the area
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepInsideWorkArea(c.in, work), c.out);
}

TEST(MediaToolsTest, StreamLengthsOfRealAndBrokenFiles)
{
    testsupport::Sandbox sandbox;
    const QString wav = sandbox.path("tone.wav");
    const QString avi = sandbox.path("bars.AVI");
    ASSERT_TRUE(makeWav(wav));
    ASSERT_TRUE(makeAvi(avi));
    EXPECT_NEAR(GetStreamLength(wav), 3.0, 0.15);
    EXPECT_NEAR(GetStreamLength(avi), 3.0, 0.15);
    const QString text = sandbox.writeFile("text.mp3", "this is no sound at all\n");
    const QString cut = sandbox.path("cut.avi");
    ASSERT_TRUE(truncatedCopy(avi, cut, 300));
    // A named pipe would hold the reader until someone writes to it.
    const QString pipe = sandbox.path("pipe.wav");
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    for (const QString& broken : {text, cut, sandbox.path("missing.wav"), pipe, sandbox.root()}) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(GetStreamLength(broken, 3000), 0.0) << broken.toStdString();
        EXPECT_LT(t.elapsed(), 10000) << broken.toStdString();   // no hang: the time-out holds
    }
}

// The decoder bin may drop a part's error (the part failed in the moment its trial ended): the watch
// of the file takes it up once the part is seen to stay in its pipeline, started; a part taken out
// after its error (a trial that failed), one never started, or another file's part, is no failure.
TEST(MediaToolsTest, AnErrorThatThePipelineKeepsIsTheFailureOfItsFileOnlyWhenItsPartStays)
{
    PrepareMediaBackEnd();
    const QUrl file = QUrl::fromLocalFile("/media/clip.avi");
    struct Case {
        const char* what;
        const char* opened;   // the address the part's reader opens
        GstState state;       // the part's, when it posts the error
        bool takenOut;        // right after the error
        bool failure;
    };
    const Case cases[] = {{"stays, started", "file:///media/clip.avi", GST_STATE_PAUSED, false, true},
                          {"taken out", "file:///media/clip.avi", GST_STATE_PAUSED, true, false},
                          {"never started", "file:///media/clip.avi", GST_STATE_READY, false, false},
                          {"another file's", "file:///media/other.avi", GST_STATE_PAUSED, false, false}};
    for (const Case& c : cases) {
        QStringList failed;
        const TLoadErrorWatch watch(file, [&](const QString& why) { failed << why; });
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* reader = gst_element_factory_make("uridecodebin", nullptr);
        ASSERT_NE(reader, nullptr);
        g_object_set(reader, "uri", c.opened, nullptr);
        gst_bin_add(GST_BIN(pipeline), reader);
        GstElement* part = gst_element_factory_make("identity", nullptr);
        gst_bin_add(GST_BIN(reader), part);
        gst_element_set_locked_state(part, TRUE);
        ASSERT_NE(gst_element_set_state(part, c.state), GST_STATE_CHANGE_FAILURE) << c.what;
        GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "Could not demultiplex stream.");
        gst_element_post_message(part, gst_message_new_error(GST_OBJECT(part), error, "first read"));
        g_error_free(error);
        gst_object_ref(part);
        if (c.takenOut) {
            gst_element_set_state(part, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(reader), part);
        }
        QTest::qWait(400);
        EXPECT_EQ(failed, c.failure ? QStringList{"Could not demultiplex stream."} : QStringList()) << c.what;
        gst_element_set_state(part, GST_STATE_NULL);
        gst_object_unref(part);
        gst_object_unref(pipeline);
    }
}
