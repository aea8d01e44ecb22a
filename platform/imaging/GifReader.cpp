// GIF through giflib: the frame walk, and frames composited onto the logical screen.
#include "platform/imaging/GifStepper.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/ReaderSupport.h"
#include "platform/loader/GifApi.h"


#include <algorithm>
#include <cstring>
#include <vector>

namespace plat::detail {

namespace {

// The in-memory bytes that giflib reads through readData, and the read position. DGifOpen gets
// this struct's address as UserData.
struct Source {
    Bytes data;
    size_t pos = 0;
};

// giflib's read callback. It copies up to `length` bytes from the current position and advances
// the position, so a read near the end returns fewer bytes, and 0 at the end. A negative length
// copies nothing.
int readData(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(length, 0)), src->data.size() - src->pos);
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
    return int(n);
}

// Closes the giflib handle on every return path of readGif, including the early failures.
struct GifHandle {
    GifFileType* gif = nullptr;
    ~GifHandle()
    {
        if (gif)
            gifApi().DGifCloseFile(gif, nullptr);
    }
};

// A walk longer than this is cut short: the count stays at the cap.
constexpr size_t kMaxFrames = 100000;

// Turns giflib's error code into a message. The read-failed and ended-too-soon codes both become
// the shared truncation error. Other codes take giflib's own text, with a fallback when giflib has
// none.
QString gifError(GifFileType* gif)
{
    if (gif->Error == D_GIF_ERR_READ_FAILED || gif->Error == D_GIF_ERR_EOF_TOO_SOON)
        return errTruncated();
    const char* text = gifApi().GifErrorString(gif->Error);
    return text ? QString::fromLatin1(text) : QStringLiteral("GIF decode error");
}

// Reads past a frame's compressed data block by block without decoding it, so frames after the
// wanted one cost no pixel work. The loop ends when giflib hands back a null block.
bool skipCodes(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (gifApi().DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block) {
        if (gifApi().DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

// Draws the frame's rows (already decoded into `pixels`) onto the canvas, clipped to it.
bool drawFrame(QImage& canvas, const std::vector<uint8_t>& pixels, const QRect& rect, const ColorMapObject* map,
               int transparent)
{
    // Only the part of the frame inside the logical screen is drawn. `src` still indexes the full
    // frame row, so x and y are taken relative to rect's top-left. Example: with rect at (-2, 0),
    // canvas column 0 reads src[2].
    const QRect visible = rect.intersected(canvas.rect());
    for (int y = visible.top(); y <= visible.bottom(); ++y) {
        const uint8_t* src = pixels.data() + size_t(y - rect.top()) * size_t(rect.width());
        auto* dst = reinterpret_cast<uint32_t*>(canvas.scanLine(y));
        for (int x = visible.left(); x <= visible.right(); ++x) {
            const int index = src[x - rect.left()];
            // Pixels with the transparent index leave the canvas as it is, which lets earlier
            // frames show through.
            if (index == transparent)
                continue;
            // An index past the colour table stops the draw with false, and the caller turns that
            // into a palette error. Rows already drawn stay drawn.
            if (index >= map->ColorCount)
                return false;
            const GifColorType& c = map->Colors[index];
            dst[x] = 0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
        }
    }
    return true;
}

// Zeroes a rectangle, clipped to the canvas, to transparent black at 4 bytes a pixel. This serves
// the "restore background" disposal.
void clearRect(QImage& canvas, const QRect& rect)
{
    const QRect r = rect.intersected(canvas.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memset(canvas.scanLine(y) + r.left() * 4, 0, size_t(r.width()) * 4);
}

// An extension record: a graphic control block sets the next frame's timing; the rest is skipped.
bool readExtension(GifFileType* gif, FrameInfo& pending)
{
    int code = 0;
    GifByteType* ext = nullptr;
    if (gifApi().DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
        return false;
    // ext[0] is the block's length byte. A graphic control block needs 4 data bytes after it, so a
    // shorter block is not parsed.
    if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb {};
        gifApi().DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        // GIF delays are in hundredths of a second: a DelayTime of 5 gives 50 ms.
        pending.delayMs = gcb.DelayTime * 10;
        pending.disposal = gcb.DisposalMode;
        pending.transparentIndex = gcb.TransparentColor;
    }
    // The remaining sub-blocks of any extension are read and dropped, so the stream stands at the
    // next record.
    while (ext) {
        if (gifApi().DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
            return false;
    }
    return true;
}

// The frame's indices, interlaced or not, into `pixels` (sized by the caller); false when the data
// ends or breaks first (what was read stays).
bool readFrameLines(GifFileType* gif, const GifImageDesc& desc, std::vector<uint8_t>& pixels)
{
    // Interlaced rows come in four passes: every 8th row from 0, every 8th from 4, every 4th from
    // 2, then every 2nd from 1. For a height of 10 the order is 0, 8; 4; 2, 6; 1, 3, 5, 7, 9.
    static const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (desc.Interlace ? 4 : 1); ++pass) {
        const int start = desc.Interlace ? offsets[pass] : 0;
        const int step = desc.Interlace ? steps[pass] : 1;
        for (int y = start; y < desc.Height; y += step) {
            // Each line lands at its own row in `pixels`, so the pass order does not change the
            // result. Rows that are never reached keep the fill value the caller chose.
            if (gifApi().DGifGetLine(gif, pixels.data() + size_t(y) * size_t(desc.Width), desc.Width) == GIF_ERROR)
                return false;
        }
    }
    return true;
}

// Reads records up to the next image descriptor (the extensions before it set `pending`): true
// with gif->Image filled; false at the end of the file, or with `damage` set on an error.
bool nextImage(GifFileType* gif, FrameInfo& pending, QString& damage)
{
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (gifApi().DGifGetRecordType(gif, &type) == GIF_ERROR) {
            damage = gifError(gif);
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE)
            return false;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!readExtension(gif, pending)) {
                damage = gifError(gif);
                return false;
            }
            continue;
        }
        // Any other record type is passed over and the search goes on.
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (gifApi().DGifGetImageDesc(gif) == GIF_ERROR) {
            damage = gifError(gif);
            return false;
        }
        // The library keeps a record per frame; free them as we go, we have our own.
        gifApi().GifFreeSavedImages(gif);
        // The pointer and count are cleared so giflib sees no saved frames after the free.
        gif->SavedImages = nullptr;
        gif->ImageCount = 0;
        return true;
    }
}

} // namespace

// Decodes the frame numbered options.page (a negative page counts as 0). It draws every frame up
// to that one, in order, onto one screen-sized canvas. It then walks the remaining frames without
// decoding them, to count them and collect their timing in info.frames. With infoOnly only the
// walk is done. Damage after the wanted frame is noted in `damage` and the picture is still
// returned; damage inside the wanted frame gives a partial picture.
Picture readGif(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Gif;
    info.channels = 4;
    info.hasAlpha = true;
    Source src;
    src.data = data;
    // When gifApi() reports an error, no giflib call is made and that error is returned.
    if (!gifApi().error.isEmpty())
        return failed(info, gifApi().error);
    GifHandle h;
    int error = 0;
    h.gif = gifApi().DGifOpen(&src, readData, &error);
    if (!h.gif) {
        const char* text = gifApi().GifErrorString(error);
        // A read failure while giflib reads the header means the data ended too soon.
        return failed(info, error == D_GIF_ERR_READ_FAILED ? errTruncated()
                                                           : QString::fromLatin1(text ? text : "not a GIF file"));
    }
    GifFileType* gif = h.gif;
    info.width = gif->SWidth;
    info.height = gif->SHeight;
    info.pageCount = 0;
    // The three bytes after the signature hold the GIF version.
    if (data.size() >= 6)
        info.gifVersion = QString::fromLatin1(reinterpret_cast<const char*>(data.data()) + 3, 3);
    if (!infoOnly) {
        // The size check and canvas allocation happen only when pixels are wanted. A non-empty
        // string from admit(), or a failed allocation, ends the decode.
        const QString sizeError = admit(info, options, info.width, info.height);
        if (!sizeError.isEmpty())
            return failed(info, sizeError);
        QString allocError;
        result.image = newImage(info.width, info.height, QImage::Format_ARGB32, options.limits, allocError);
        if (result.image.isNull())
            return failed(info, allocError);
        // Transparent black, so parts of the screen that no frame covers stay transparent.
        result.image.fill(0);
    }
    const int wanted = std::max(0, options.page);
    QImage& canvas = result.image;
    QImage saved;              // the canvas before a "restore previous" frame
    std::vector<uint8_t> pixels;
    FrameInfo pending;         // timing of the next frame, from its graphic control extension
    bool done = infoOnly;      // the wanted frame is drawn (or only the walk is wanted)
    QString damage;            // an error after the wanted frame, or while decoding it

    while (nextImage(gif, pending, damage)) {
        const GifImageDesc& desc = gif->Image;
        // The frame takes the timing gathered from the extensions before it. `pending` is then
        // reset, so a frame without its own control block gets the defaults.
        FrameInfo frame = pending;
        frame.rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
        pending = FrameInfo();
        const int index = info.pageCount;
        // Interlacing and the transparent colour are reported from the first frame only. The
        // colour is looked up in the frame's local table, or else the global one, and only when
        // the index lies inside that table.
        if (index == 0) {
            info.interlaced = desc.Interlace;
            const ColorMapObject* firstMap = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (firstMap && frame.transparentIndex >= 0 && frame.transparentIndex < firstMap->ColorCount) {
                const GifColorType& c = firstMap->Colors[frame.transparentIndex];
                info.transparentColor = qRgb(c.Red, c.Green, c.Blue);
            }
        }
        // Beyond kMaxFrames, frames are no longer recorded or counted, and the walk stops at the
        // next skipped frame.
        if (info.frames.size() < kMaxFrames) {
            info.frames.push_back(frame);
            ++info.pageCount;
        }

        // Frames after the wanted one, and every frame in info-only mode, are read past without
        // decoding.
        if (done || index > wanted) {
            if (!skipCodes(gif)) {
                damage = gifError(gif);
                break;
            }
            if (info.frames.size() >= kMaxFrames)
                break;
            continue;
        }
        // Decode this frame: it is the wanted one or one the wanted frame is drawn over.
        const QString frameError = checkSize(desc.Width, desc.Height, options.limits.maxPixels);
        if (!frameError.isEmpty())
            return failed(info, frameError);
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map)
            return failed(info, QStringLiteral("GIF frame without a colour table"));
        // Before drawing, the previous frame's disposal is applied: either its rectangle is
        // cleared, or the canvas saved before it comes back. Example for page 2: frame 0 is drawn;
        // frame 0's disposal, then frame 1 is drawn; frame 1's disposal, then frame 2 is drawn.
        if (index > 0) {
            const FrameInfo& previous = info.frames[size_t(index) - 1];
            if (previous.disposal == DISPOSE_BACKGROUND)
                clearRect(canvas, previous.rect);
            else if (previous.disposal == DISPOSE_PREVIOUS && !saved.isNull())
                canvas = saved;
        }
        // The canvas is copied only when a later frame will need it. The wanted frame's own
        // disposal is never applied, so no copy is made for it.
        if (frame.disposal == DISPOSE_PREVIOUS && index < wanted)
            saved = canvas.copy();
        // Filled with the transparent index so that rows the data never reaches are not drawn.
        // Without a transparent index the fill is 0, which draws colour 0.
        pixels.assign(size_t(desc.Width) * size_t(desc.Height), uint8_t(frame.transparentIndex >= 0 ? frame.transparentIndex : 0));
        const bool lineError = !readFrameLines(gif, desc, pixels);
        // A damaged frame before the wanted one ends the decode, since every later frame would be
        // drawn over a wrong canvas. A damaged wanted frame still has the rows it read drawn.
        if (lineError) {
            damage = gifError(gif);
            if (index < wanted)
                return failed(info, damage);
        }
        if (!drawFrame(canvas, pixels, frame.rect, map, frame.transparentIndex))
            return failed(info, errPaletteIndex());
        // The wanted frame was damaged: the picture is returned as partial together with the
        // error, and no further frames are walked or counted.
        if (lineError) {
            result.partial = true;
            result.error = damage;
            done = true;
            break;
        }
        if (index == wanted)
            done = true;
    }
    // In info-only mode, a walk that found at least one frame succeeds even when damage stopped
    // it.
    if (infoOnly) {
        if (info.pageCount == 0)
            return failed(info, damage.isEmpty() ? QStringLiteral("GIF without frames") : damage);
        return result;
    }
    // Not done means the file had fewer frames than the wanted page, or damage came before it.
    if (!done) {
        if (info.pageCount == 0)
            return failed(info, damage.isEmpty() ? QStringLiteral("GIF without frames") : damage);
        return failed(info, damage.isEmpty() ? QStringLiteral("no frame %1").arg(wanted) : damage);
    }
    return result;
}

} // namespace plat::detail

namespace plat {

using namespace detail;

// The reading state of one pass through a file or in-memory bytes, together with giflib's handle
// for that pass. start() resets it at the beginning of each pass.
struct GifStepper::Source {
    std::unique_ptr<RegularFile> file;   // read as the frames are decoded
    QByteArray data;                     // or bytes in memory
    int64_t pos = 0;
    GifFileType* gif = nullptr;
    std::vector<uint8_t> pixels;         // one frame's indices
    FrameInfo pending;                   // timing of the next frame
    bool ended = false;                  // the pass ended (damage after a frame): start over next
    int framesThisPass = 0;

    ~Source() { closeGif(); }
    void closeGif()
    {
        if (gif)
            gifApi().DGifCloseFile(gif, nullptr);
        gif = nullptr;
    }
    // giflib's read callback for the stepper. It reads at `pos` from the file or the bytes and
    // advances by the amount read. A file read error, a non-positive length or a position at the
    // end all return 0.
    static int read(GifFileType* gif, GifByteType* out, int length)
    {
        auto* s = static_cast<Source*>(gif->UserData);
        if (length <= 0)
            return 0;
        int64_t n = 0;
        if (s->file) {
            n = s->file->readAt(s->pos, out, length);
            if (n < 0)
                return 0;
        } else {
            n = std::min<int64_t>(length, s->data.size() - s->pos);
            if (n > 0)
                std::memcpy(out, s->data.constData() + s->pos, size_t(n));
            n = std::max<int64_t>(n, 0);
        }
        s->pos += n;
        return int(n);
    }
};

GifStepper::GifStepper(const DecodeLimits& limits) : m_limits(limits) {}

GifStepper::~GifStepper() = default;

// Open means a source exists and giflib holds a handle. fail() drops the source, so any failure
// leaves the stepper closed.
bool GifStepper::isOpen() const { return m_source && m_source->gif; }

// Drops everything, the canvas included, so the next open allocates a canvas of the new file's
// size.
void GifStepper::close()
{
    m_source.reset();
    m_canvas = QImage();
    m_restore = QImage();
    m_index = -1;
    m_loops = 0;
    m_haveRestore = false;
    m_frame = FrameInfo();
}

// Leaves the canvas as it was, so the last drawn picture stays available after the error.
bool GifStepper::fail(const QString& error)
{
    m_error = error;
    m_source.reset();
    return false;
}

bool GifStepper::open(const QString& path)
{
    close();
    m_error.clear();
    auto source = std::make_unique<Source>();
    source->file = std::make_unique<RegularFile>(path);
    if (!source->file->isOpen())
        return fail(source->file->error());
    // The file size is checked against maxFileBytes before giflib reads anything.
    if (source->file->size() > m_limits.maxFileBytes)
        return fail(errTooLarge(source->file->size(), 1));
    m_source = std::move(source);
    return start();
}

bool GifStepper::openData(const QByteArray& data)
{
    close();
    m_error.clear();
    m_source = std::make_unique<Source>();
    m_source->data = data;
    return start();
}

// Begins a pass at byte 0: reopens giflib on the same source, reads the screen descriptor and
// clears the canvas. The canvas is allocated only on the first pass after an open, and later
// passes reuse it. Its size is bounded by maxPixels, and by maxBytes at 4 bytes a pixel; for
// example, 1000 x 1000 needs 4,000,000 bytes.
bool GifStepper::start()
{
    Source& s = *m_source;
    s.closeGif();
    s.pos = 0;
    s.pending = FrameInfo();
    s.ended = false;
    s.framesThisPass = 0;
    if (!gifApi().error.isEmpty())
        return fail(gifApi().error);
    int error = 0;
    s.gif = gifApi().DGifOpen(&s, &Source::read, &error);
    if (!s.gif) {
        const char* text = gifApi().GifErrorString(error);
        return fail(error == D_GIF_ERR_READ_FAILED ? errTruncated() : QString::fromLatin1(text ? text : "not a GIF file"));
    }
    const int w = s.gif->SWidth, h = s.gif->SHeight;
    if (m_canvas.isNull()) {
        const QString sizeError = checkSize(w, h, m_limits.maxPixels);
        if (!sizeError.isEmpty())
            return fail(sizeError);
        if (int64_t(w) * h * 4 > m_limits.maxBytes)
            return fail(errTooLarge(w, h));
        m_canvas = QImage(w, h, QImage::Format_ARGB32);
        if (m_canvas.isNull())
            return fail(QStringLiteral("out of memory"));
    }
    m_canvas.fill(0);
    // An index of -1 means no frame has been drawn yet, so the first step applies no disposal.
    m_index = -1;
    m_frame = FrameInfo();
    m_haveRestore = false;
    return true;
}

// Tries the current pass and, if that pass has ended, one fresh pass from byte 0, which is counted
// in m_loops. A pass that gives no frame at all fails, so a file without frames cannot loop
// forever.
bool GifStepper::step()
{
    if (!m_source || !m_source->gif)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Source& s = *m_source;
        GifFileType* gif = s.gif;
        QString damage;
        // After a damaged frame, `ended` stops the pass without reading further, so the next step
        // starts over.
        while (!s.ended && nextImage(gif, s.pending, damage)) {
            const GifImageDesc& desc = gif->Image;
            FrameInfo frame = s.pending;
            frame.rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
            s.pending = FrameInfo();
            const QString frameError = checkSize(desc.Width, desc.Height, m_limits.maxPixels);
            if (!frameError.isEmpty())
                return fail(frameError);
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (!map)
                return fail(QStringLiteral("GIF frame without a colour table"));
            // The previous frame's disposal, then this frame's restore point.
            if (m_index >= 0) {
                // The disposal comes from m_frame, the frame drawn last. Restoring copies the
                // whole saved canvas back, which works because m_restore has the canvas's size and
                // format.
                if (m_frame.disposal == DISPOSE_BACKGROUND)
                    clearRect(m_canvas, m_frame.rect);
                else if (m_frame.disposal == DISPOSE_PREVIOUS && m_haveRestore)
                    std::memcpy(m_canvas.bits(), m_restore.constBits(), size_t(m_canvas.sizeInBytes()));
            }
            // The canvas is saved before this frame draws, so this frame's own disposal at the
            // next step can return to it. The buffer is allocated once and reused.
            if (frame.disposal == DISPOSE_PREVIOUS) {
                if (m_restore.isNull())
                    m_restore = QImage(m_canvas.size(), m_canvas.format());
                if (m_restore.isNull())
                    return fail(QStringLiteral("out of memory"));
                std::memcpy(m_restore.bits(), m_canvas.constBits(), size_t(m_canvas.sizeInBytes()));
                m_haveRestore = true;
            }
            s.pixels.assign(size_t(desc.Width) * size_t(desc.Height),
                            uint8_t(frame.transparentIndex >= 0 ? frame.transparentIndex : 0));
            const bool lineError = !readFrameLines(gif, desc, s.pixels);
            if (!drawFrame(m_canvas, s.pixels, frame.rect, map, frame.transparentIndex))
                return fail(errPaletteIndex());
            // A damaged frame shows what was decoded of it; the play starts over after it.
            s.ended = lineError;
            // m_frame and m_index now describe the frame just drawn, which canvas() shows.
            m_frame = frame;
            ++m_index;
            ++s.framesThisPass;
            return true;
        }
        // A pass without a single frame ends the play with the damage found, or with a no-frames
        // error.
        if (s.framesThisPass == 0)
            return fail(damage.isEmpty() ? QStringLiteral("GIF without frames") : damage);
        ++m_loops;
        if (!start())
            return false;
    }
    return fail(QStringLiteral("GIF without frames"));
}

} // namespace plat
