#include "tools/MediaTools.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QFile>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

QString minutesSeconds(qint64 totalSeconds)
{
    if (totalSeconds < 0)
        totalSeconds = 0;
    const qint64 withinHour = totalSeconds % 3600;
    return QStringLiteral("%1:%2")
        .arg(withinHour / 60, 2, 10, QLatin1Char('0'))
        .arg(withinHour % 60, 2, 10, QLatin1Char('0'));
}

// A field of the tag: Latin-1 text up to its first zero byte or the field's end.
QString tagText(const QByteArray& tail, int from, int length)
{
    const char* start = tail.constData() + from;
    const char* end = std::find(start, start + length, '\0');
    return QString::fromLatin1(start, int(end - start));
}

// Set on the AIFF reader's output pad: the probe that holds its sound back.
constexpr const char* kHeldBack = "pivora-held-back";

bool madeBy(GstElement* element, const char* factory)
{
    GstElementFactory* made = element ? gst_element_get_factory(element) : nullptr;
    return made && std::strcmp(GST_OBJECT_NAME(made), factory) == 0;
}

// A decoder took in the AIFF reader: its output pad passes events (the sound's format among them,
// which the decoder waits for) but blocks the sound.
gboolean holdAiffSound(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2)
        return TRUE;
    auto* bin = static_cast<GstElement*>(g_value_get_object(&values[0]));
    auto* element = static_cast<GstElement*>(g_value_get_object(&values[1]));
    if (!madeBy(element, "aiffparse") || !madeBy(bin, "decodebin"))
        return TRUE;
    if (GstPad* out = gst_element_get_static_pad(element, "src")) {
        const auto types = GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                           GST_PAD_PROBE_TYPE_BUFFER_LIST);
        const gulong probe = gst_pad_add_probe(
            out, types, [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
        g_object_set_data(G_OBJECT(out), kHeldBack, GSIZE_TO_POINTER(probe));
        gst_object_unref(out);
    }
    return TRUE;
}

// The decoder shows an output: when it is fed by a held-back reader, the sound goes on (the
// decoder blocks it itself until the output is linked).
gboolean releaseAiffSound(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2)
        return TRUE;
    auto* pad = static_cast<GstPad*>(g_value_get_object(&values[1]));
    if (!GST_IS_GHOST_PAD(pad))
        return TRUE;
    if (GstPad* fed = gst_ghost_pad_get_target(GST_GHOST_PAD(pad))) {
        if (const gulong probe = GPOINTER_TO_SIZE(g_object_steal_data(G_OBJECT(fed), kHeldBack)))
            gst_pad_remove_probe(fed, probe);
        gst_object_unref(fed);
    }
    return TRUE;
}

// How long after a part's error its pipeline has to take the part out (the decoder bin's trial
// turned it down) before the error counts as the file's.
constexpr int kErrorSettleMs = 100;

std::mutex watchesLock;
std::vector<TLoadErrorWatch*> watches;   // under watchesLock

// The address that the URI reader holding Element opens; empty outside one.
QByteArray openedUri(GstElement* element)
{
    GstObject* at = gst_object_get_parent(GST_OBJECT_CAST(element));
    while (at) {
        if (GST_IS_ELEMENT(at) && madeBy(GST_ELEMENT_CAST(at), "uridecodebin")) {
            gchar* uri = nullptr;
            g_object_get(at, "uri", &uri, nullptr);
            QByteArray opened(uri);
            g_free(uri);
            gst_object_unref(at);
            return opened;
        }
        GstObject* up = gst_object_get_parent(at);
        gst_object_unref(at);
        at = up;
    }
    return {};
}

// Every message a part posts, before its bin sees it: the errors go to the watches of the file.
void messagePosted(GObject*, GstClockTime, GstElement* element, GstMessage* message)
{
    // The part's own error, not a bin passing it on.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || GST_MESSAGE_SRC(message) != GST_OBJECT_CAST(element))
        return;
    {
        const std::lock_guard lock(watchesLock);
        if (watches.empty())
            return;
    }
    const QByteArray uri = openedUri(element);
    if (uri.isEmpty())
        return;
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const QString text = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    g_free(debug);
    const std::lock_guard lock(watchesLock);
    for (TLoadErrorWatch* watch : watches)
        if (watch->Uri() == uri)
            watch->Posted(element, text);
}

} // namespace

void PrepareMediaBackEnd()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, holdAiffSound, nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("pad-added", GST_TYPE_ELEMENT), 0, releaseAiffSound, nullptr,
                                   nullptr);
        // The tracer hook sees the errors that the decoder bin may drop (TLoadErrorWatch); it lives
        // as long as the process.
        const GType type = g_type_register_static_simple(GST_TYPE_TRACER, "PivoraErrorTracer", sizeof(GstTracerClass),
                                                         nullptr, sizeof(GstTracer), nullptr, GTypeFlags(0));
        auto* tracer = GST_TRACER(g_object_new(type, nullptr));
        gst_tracing_register_hook(tracer, "element-post-message-pre", G_CALLBACK(messagePosted));
    });
}

TLoadErrorWatch::TLoadErrorWatch(const QUrl& Source, std::function<void(const QString&)> Failed)
    : FUri(Source.toEncoded()), FFailed(std::move(Failed))
{
    PrepareMediaBackEnd();
    auto* element = new GWeakRef;
    g_weak_ref_init(element, nullptr);
    FElement = element;
    const std::lock_guard lock(watchesLock);
    watches.push_back(this);
}

TLoadErrorWatch::~TLoadErrorWatch()
{
    const std::lock_guard lock(watchesLock);
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
    auto* element = static_cast<GWeakRef*>(FElement);
    g_weak_ref_clear(element);
    delete element;
}

void TLoadErrorWatch::Posted(GstElement* Element, const QString& Text)
{
    // The first error is the reason; it is weighed on the watch's thread a moment later.
    if (FPending)
        return;
    FPending = true;
    g_weak_ref_set(static_cast<GWeakRef*>(FElement), Element);
    FText = Text;
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(kErrorSettleMs, this, [this] { Decide(); }); }, Qt::QueuedConnection);
}

void TLoadErrorWatch::Decide()
{
    GstElement* element = nullptr;
    QString text;
    {
        const std::lock_guard lock(watchesLock);
        element = static_cast<GstElement*>(g_weak_ref_get(static_cast<GWeakRef*>(FElement)));
        text = FText;
    }
    // Still in its pipeline and started (a part that failed its trial never reaches PAUSED).
    bool failed = false;
    if (element) {
        GstObject* parent = gst_object_get_parent(GST_OBJECT_CAST(element));
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(element, &state, nullptr, 0);
        failed = parent && state >= GST_STATE_PAUSED;
        if (parent)
            gst_object_unref(parent);
        gst_object_unref(element);
    }
    if (!failed) {
        // Taken out: the decoder bin goes on with another part; a later error may still count.
        const std::lock_guard lock(watchesLock);
        FPending = false;
        g_weak_ref_set(static_cast<GWeakRef*>(FElement), nullptr);
        return;
    }
    FFailed(text);
}

QString FormatMediaTime(qint64 Time100ns)
{
    return minutesSeconds(Time100ns / 10'000'000);
}

QString FormatSecondsTime(double Seconds)
{
    if (!std::isfinite(Seconds) || Seconds < 0)
        return minutesSeconds(0);
    return minutesSeconds(qint64(std::min(Seconds, 1e15)));
}

int GaugeVolume(int Position)
{
    const int index = std::clamp(Position / 10, 0, int(VolumeTable.size()) - 1);
    return VolumeTable[std::size_t(index)];
}

float LinearVolume(int CentiDecibels)
{
    if (CentiDecibels <= MutedVolume)
        return 0.0f;
    if (CentiDecibels >= 0)
        return 1.0f;
    return float(std::pow(10.0, CentiDecibels / 2000.0));
}

TID3Tag ParseID3Tag(const QByteArray& Tail)
{
    TID3Tag tag;
    if (Tail.size() != 128 || !Tail.startsWith("TAG"))
        return tag;
    tag.Present = true;
    tag.Title = tagText(Tail, 3, 30);
    tag.Artist = tagText(Tail, 33, 30);
    tag.Album = tagText(Tail, 63, 30);
    tag.Year = tagText(Tail, 93, 4);
    tag.Comment = tagText(Tail, 97, 30);
    return tag;
}

TID3Tag ReadID3Tag(const QString& Path)
{
    if (!IsPlayableFile(Path))
        return {};
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 128 || !file.seek(file.size() - 128))
        return {};
    return ParseID3Tag(file.read(128));
}

int SeekBarPosition(int Range, int X, int Width)
{
    if (Width <= 0 || Range <= 0)
        return 0;
    const double at = std::round(double(Range) * double(X) / double(Width));
    return int(std::clamp(at, 0.0, double(Range)));
}

QRect KeepInsideWorkArea(const QRect& Rect, const QRect& Work)
{
    QRect r = Rect;
    if (r.left() < Work.left())
        r.moveLeft(Work.left());
    if (r.top() < Work.top())
        r.moveTop(Work.top());
    if (r.right() > Work.right()) {
        r.moveRight(Work.right());
        if (r.left() < Work.left()) {
            r.setLeft(Work.left());
            r.setWidth(Work.width());
        }
    }
    if (r.bottom() > Work.bottom()) {
        r.moveBottom(Work.bottom());
        if (r.top() < Work.top()) {
            r.setTop(Work.top());
            r.setHeight(Work.height());
        }
    }
    return r;
}

bool IsPlayableFile(const QString& Path)
{
    std::error_code error;
    return !Path.isEmpty() && std::filesystem::is_regular_file(std::filesystem::path(Path.toStdString()), error);
}

double GetStreamLength(const QString& Path, int TimeoutMs)
{
    if (!IsPlayableFile(Path))
        return 0.0;
    // A player of its own: it only reads the file far enough to know its length.
    PrepareMediaBackEnd();
    QMediaPlayer probe;
    // Streams that lead nowhere stop the player with an error, so both outputs are there (silent).
    QAudioOutput audio;
    audio.setMuted(true);
    probe.setAudioOutput(&audio);
    QVideoSink video;
    probe.setVideoOutput(&video);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool answered = false;
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&probe, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::InvalidMedia) {
            answered = status == QMediaPlayer::LoadedMedia;
            loop.quit();
        }
    });
    QObject::connect(&probe, &QMediaPlayer::errorOccurred, &loop, [&] {
        answered = false;
        loop.quit();
    });
    const QUrl source = QUrl::fromLocalFile(Path);
    const TLoadErrorWatch watch(source, [&](const QString&) {
        answered = false;
        loop.quit();
    });
    probe.setSource(source);
    if (probe.mediaStatus() == QMediaPlayer::LoadingMedia) {
        timeout.start(TimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        answered = probe.mediaStatus() == QMediaPlayer::LoadedMedia;
    }
    const double seconds = answered && probe.error() == QMediaPlayer::NoError ? probe.duration() / 1000.0 : 0.0;
    probe.setSource(QUrl());
    return seconds > 0 ? seconds : 0.0;
}
