#pragma once
// Real media files made at test time with GStreamer's command-line tool (gst-launch-1.0; the encoders
// come with the base and good plug-ins): a 3 s tone as WAV, a 3 s colour-bar picture as AVI, both
// together in one AVI, an MP3 tone with an ID3v1 tag appended, and broken files. makeMedia makes a
// short file of every type the player lists, with ffmpeg (MIDI files are written here).
#include "tools/MediaPlayer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <map>

namespace mediafixtures {

// Runs one pipeline; true when it made a non-empty Out.
inline bool launch(const QString& pipeline, const QString& out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gst-launch-1.0"),
            QStringList{QStringLiteral("-q")} + QProcess::splitCommand(pipeline.arg(out)));
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && QFile(out).size() > 0;
}

// 3 seconds of a 440 Hz tone, 8 kHz mono.
inline const char* kTone = "audiotestsrc num-buffers=3 samplesperbuffer=8000 ! audio/x-raw,rate=8000,channels=1";
// 3 seconds of the SMPTE colour bars, 320 x 240 at 25 frames a second.
inline const char* kBars =
    "videotestsrc pattern=smpte num-buffers=75 ! video/x-raw,width=320,height=240,framerate=25/1 ! jpegenc";

inline bool makeWav(const QString& out)
{
    return launch(QString::fromLatin1(kTone) + QStringLiteral(" ! wavenc ! filesink location=%1"), out);
}

inline bool makeAvi(const QString& out)
{
    return launch(QString::fromLatin1(kBars) + QStringLiteral(" ! avimux ! filesink location=%1"), out);
}

inline bool makeAviWithSound(const QString& out)
{
    return launch(QStringLiteral("avimux name=m ! filesink location=%1 ") + QString::fromLatin1(kBars) +
                      QStringLiteral(" ! m. ") + QString::fromLatin1(kTone) + QStringLiteral(" ! m."),
                  out);
}

// One ID3v1 field: Text in Latin-1, padded with zero bytes to Length (cut when longer).
inline QByteArray tagField(const QString& text, int length)
{
    QByteArray field = text.toLatin1().left(length);
    field.append(QByteArray(length - field.size(), '\0'));
    return field;
}

inline QByteArray id3v1(const QString& title, const QString& artist, const QString& album, const QString& year,
                        const QString& comment)
{
    QByteArray tag("TAG");
    tag += tagField(title, 30) + tagField(artist, 30) + tagField(album, 30) + tagField(year, 4) +
           tagField(comment, 30);
    tag.append('\x0c');   // genre, not read
    return tag;
}

// An MP3 tone with Tag appended (the encoder writes no tag of its own).
inline bool makeMp3(const QString& out, const QByteArray& tag)
{
    if (!launch(QStringLiteral("audiotestsrc num-buffers=3 samplesperbuffer=16000 ! "
                               "audio/x-raw,rate=16000,channels=1 ! lamemp3enc ! filesink location=%1"),
                out))
        return false;
    QFile f(out);
    return f.open(QIODevice::Append) && f.write(tag) == tag.size();
}

// The first Bytes bytes of From as To.
inline bool truncatedCopy(const QString& from, const QString& to, qint64 bytes)
{
    QFile in(from);
    QFile out(to);
    return in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.read(bytes)) > 0;
}

inline bool writeText(const QString& to, const QByteArray& text)
{
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
}

// A Standard MIDI File (format 0, 96 ticks a quarter at the default 120 a minute) that holds one note
// of Seconds seconds.
inline QByteArray midi(int seconds)
{
    const int ticks = seconds * 192;
    QByteArray track("\x00\xC0\x00\x00\x90\x3C\x64", 7);   // piano; note on, middle C
    track += char(0x80 | ((ticks >> 7) & 0x7F));
    track += char(ticks & 0x7F);
    track += QByteArray("\x80\x3C\x00\x00\xFF\x2F\x00", 7);   // note off; end of track
    const auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    return QByteArray("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) + "MTrk" + be32(quint32(track.size())) +
           track;
}

// The same song in a RIFF "RMID" wrapper (.rmi).
inline QByteArray riffMidi(int seconds)
{
    const QByteArray song = midi(seconds);
    const auto le32 = [](quint32 v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    const QByteArray data = "data" + le32(quint32(song.size())) + song;
    return "RIFF" + le32(quint32(4 + data.size())) + "RMID" + data;
}

// How ffmpeg makes a file of each extension: the inputs (V a picture, A a tone, VA both), then the
// encoders and the container. Empty: written here (MIDI).
struct MediaRecipe {
    const char* ext;
    const char* inputs;
    const char* output;
};
inline const MediaRecipe kMediaRecipes[] = {
    {".mpg", "VA", "-c:v mpeg1video -c:a mp2 -f mpeg"},
    {".mpeg", "VA", "-c:v mpeg2video -c:a mp2 -f vob"},
    {".mpe", "V", "-c:v mpeg1video -f mpeg"},
    {".m1v", "V", "-c:v mpeg1video -f mpeg1video"},
    {".mpv2", "V", "-c:v mpeg2video -f mpeg2video"},
    {".mp2v", "V", "-c:v mpeg2video -f mpeg2video"},
    {".mp2", "A", "-c:a mp2 -f mp2"},
    {".mpa", "A", "-c:a mp2 -f mp2"},
    {".mp3", "A", "-c:a libmp3lame -f mp3"},
    {".wav", "A", "-c:a pcm_s16le -f wav"},
    {".aif", "A", "-c:a pcm_s16be -f aiff"},
    {".aiff", "A", "-c:a pcm_s16be -f aiff"},
    {".aifc", "A", "-c:a pcm_f32be -f aiff"},   // a sound kind plain AIFF has not: written as AIFF-C
    {".avi", "VA", "-c:v mjpeg -c:a pcm_s16le -f avi"},
    {".wmv", "VA", "-c:v wmv2 -c:a wmav2 -f asf"},
    {".asf", "VA", "-c:v wmv1 -c:a wmav1 -f asf"},
    {".wm", "VA", "-c:v wmv2 -c:a wmav2 -f asf"},
    {".wmp", "V", "-c:v wmv2 -f asf"},
    {".wma", "A", "-c:a wmav2 -f asf"},
    {".ivf", "V", "-c:v libvpx -f ivf"},
    {".mid", "", ""},
    {".midi", "", ""},
    {".rmi", "", ""},
};

// Out: Seconds seconds of media of Recipe's kind; true when it was made.
inline bool makeMedia(const MediaRecipe& recipe, const QString& out, int seconds)
{
    const QString ext = QString::fromLatin1(recipe.ext);
    if (!*recipe.inputs)
        return writeText(out, ext == QLatin1String(".rmi") ? riffMidi(seconds) : midi(seconds));
    const QString inputs = QString::fromLatin1(recipe.inputs);
    QStringList args{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    if (inputs.contains('V'))
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(seconds);
    if (inputs.contains('A'))
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1").arg(seconds);
    args << QProcess::splitCommand(QString::fromLatin1(recipe.output)) << out;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && QFile(out).size() > 0;
}

// What the player showed while it went through a play list: how far each file played (its
// position, or for a stream that tells none, how long it was playing), and every caption it gave,
// sampled as the list goes on.
class PlayWatch {
public:
    explicit PlayWatch(TfrmMediaPlayer& player)
    {
        FClock.start();
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this, &player] {
            QMediaPlayer* media = player.Player();
            const QString source = media->source().toLocalFile();
            const qint64 now = FClock.elapsed();
            if (!source.isEmpty() && media->playbackState() == QMediaPlayer::PlayingState) {
                if (source == FLastSource)
                    FPlayingMs[source] += now - FLastSample;
                reached[source] = std::max({reached[source], media->position(), FPlayingMs[source]});
                FLastSource = source;
            } else {
                FLastSource.clear();
            }
            FLastSample = now;
            if (captions.isEmpty() || captions.last() != player.windowTitle())
                captions << player.windowTitle();
        });
        FTimer.start();
        // Every position the player reports counts too: on a busy machine the sampling timer may
        // not run between a track's last second and its end.
        QObject::connect(player.Player(), &QMediaPlayer::positionChanged, &FTimer, [this, &player](qint64 position) {
            const QString source = player.Player()->source().toLocalFile();
            if (!source.isEmpty() && player.Player()->playbackState() == QMediaPlayer::PlayingState)
                reached[source] = std::max(reached[source], position);
        });
    }
    std::map<QString, qint64> reached;
    QStringList captions;

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    std::map<QString, qint64> FPlayingMs;
    QString FLastSource;
    qint64 FLastSample = 0;
};

} // namespace mediafixtures
