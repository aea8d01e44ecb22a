#pragma once
// Real media files made at test time with GStreamer's command-line tool (gst-launch-1.0; the encoders
// come with the base and good plug-ins): a 3 s tone as WAV, a 3 s colour-bar picture as AVI, both
// together in one AVI, an MP3 tone with an ID3v1 tag appended, and broken files.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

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

} // namespace mediafixtures
