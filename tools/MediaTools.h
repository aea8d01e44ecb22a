#pragma once
// The player's small pieces that need no window: time texts, the volume steps of the gauge, the
// ID3v1 tag at the end of an audio file, the seek bar's arithmetic, keeping a window on the work area,
// readying the media back end, the failures it keeps to itself, and the length of a media file.
#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>

struct _GstElement;

// "mm:ss" of a time in 100-nanosecond units / in seconds: whole minutes after the whole hours are
// taken away, and whole seconds after the minutes; the hours are dropped (1:05:03 gives 05:03).
QString FormatMediaTime(qint64 Time100ns);
QString FormatSecondsTime(double Seconds);

// Volumes in hundredths of a decibel by the gauge's position divided by 10; -10000 is silence.
inline constexpr std::array<int, 16> VolumeTable = {-10000, -2002, -1858, -1716, -1573, -1430, -1287, -1144,
                                                   -1001,  -715,  -572,  -429,  -286,  -143,  0,     0};
inline constexpr int MutedVolume = -10000;
// The table's volume for a gauge position (0 .. 150; positions outside are kept to the table).
int GaugeVolume(int Position);
// A volume in hundredths of a decibel as the audio output's linear factor (10^(dB/20)); silence
// (-10000 and below) is exactly 0.
float LinearVolume(int CentiDecibels);

// The ID3v1 tag: the texts of its fields (Latin-1), all empty when the file has none.
struct TID3Tag {
    bool Present = false;
    QString Title, Artist, Album, Year, Comment;
};
// Reads only the last 128 bytes of Path; a file shorter than that, unreadable, or whose tail does
// not begin with "TAG" has no tag.
TID3Tag ReadID3Tag(const QString& Path);
// The tag's fields from a 128-byte tail (exactly 128 bytes, else no tag).
TID3Tag ParseID3Tag(const QByteArray& Tail);

// The seek bar's position for a click or drag at X on a bar Width pixels wide with the range Range
// (seconds): Range * X / Width rounded, kept inside 0 .. Range (the mouse may leave the bar while a
// button is held).
int SeekBarPosition(int Range, int X, int Width);

// Rect kept inside the work area Work: its left and top raised to the area's; when its right or bottom
// edge passes the area's it moves back, and when it then starts before the area it takes the area's
// left (top) and width (height).
QRect KeepInsideWorkArea(const QRect& Rect, const QRect& Work);

// True when Path is a regular file (after links). Anything else (a named pipe above all, whose
// opening would wait for a writer forever) is never handed to the player.
bool IsPlayableFile(const QString& Path);

// Readies the media back end (GStreamer) once per process, before the first player is made.
// GStreamer 1.22's AIFF reader, reading the file by itself, may pass its first sound on before the
// decoder that plugged it in has set up its output: the sound is lost and the file never finishes
// loading, or fails with "Internal data stream error". So that reader's sound is held back until the
// decoder shows the output it feeds.
void PrepareMediaBackEnd();

// Tells when the media back end keeps a file's failure to itself. GStreamer 1.22's decoder bin tries
// each reader it plugs in with the reader's errors held back, and drops what it held once the trial
// passed. A reader that reads on a thread of its own (the AVI reader among them) and fails on its
// first read in the moment between the trial's end and the release loses its only error: the
// pipeline then waits for ever, and a player that is told nothing ends only at its time-out.
// The watch sees every error that a part of a pipeline opening Source posts. When, a moment later,
// the part is still in its pipeline and started (a part that failed its trial is taken out, or never
// started), the error is the file's failure: Failed(its text) runs on the watch's thread.
// Made before the player is given Source.
class TLoadErrorWatch : public QObject {
public:
    TLoadErrorWatch(const QUrl& Source, std::function<void(const QString&)> Failed);
    ~TLoadErrorWatch() override;

    // Called by the back end's hook (any thread, the watches' lock held): an error of Element.
    void Posted(_GstElement* Element, const QString& Text);
    const QByteArray& Uri() const { return FUri; }

private:
    void Decide();

    QByteArray FUri;
    std::function<void(const QString&)> FFailed;
    // Under the watches' lock:
    bool FPending = false;
    void* FElement = nullptr;   // a weak reference (GWeakRef) to the part that posted it
    QString FText;
};

// The length of the media file at Path in seconds, 0 when it cannot be told (not media, damaged, or no
// answer within TimeoutMs: a file that never answers does not hold the caller up longer).
double GetStreamLength(const QString& Path, int TimeoutMs = 5000);
