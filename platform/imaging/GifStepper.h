#pragma once
// Plays a GIF one frame after the other: the file stays open and is read as the frames are
// decoded, and what is held is the canvas, one copy of it for a "restore previous" frame, and one
// frame's indices, whatever the frame count. Each step composites the next frame onto the canvas
// after the previous frame's disposal (none, keep, restore background, restore previous), so
// frame n costs one frame's decode, never the frames before it again. After the last frame the
// stepper starts over at frame 0 (looping), also when the file ends early after a frame.
//
// Frames are clipped to the canvas, each frame's size is checked against the limits before its
// indices are allocated, and a file that never gives a frame ends the play with an error.
#include "platform/imaging/Picture.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace plat {

class GifStepper {
public:
    explicit GifStepper(const DecodeLimits& limits = {});
    ~GifStepper();
    GifStepper(const GifStepper&) = delete;
    GifStepper& operator=(const GifStepper&) = delete;

    // Opens a file (or bytes in memory) and reads its screen descriptor; false with error() set.
    // Nothing is drawn until the first step().
    bool open(const QString& path);
    bool openData(const QByteArray& data);
    void close();
    bool isOpen() const;

    // Draws the next frame (frame 0 after the last, or at the start); false when no frame could be
    // drawn (error() says why), after which the stepper stays closed.
    bool step();

    // The canvas after the last step (ARGB32, not premultiplied; the logical screen's size).
    const QImage& canvas() const { return m_canvas; }
    QSize size() const { return m_canvas.size(); }
    // The frame the last step drew: its index in the file, rectangle, delay and disposal.
    int index() const { return m_index; }
    const FrameInfo& frame() const { return m_frame; }
    // How often the play went back to frame 0 (0 during the first pass).
    int loops() const { return m_loops; }
    const QString& error() const { return m_error; }

private:
    struct Source;
    bool start();
    bool fail(const QString& error);

    DecodeLimits m_limits;
    std::unique_ptr<Source> m_source;
    QImage m_canvas;
    QImage m_restore;          // the canvas before the last "restore previous" frame
    FrameInfo m_frame;         // the frame drawn last (its disposal applies before the next)
    int m_index = -1;
    int m_loops = 0;
    bool m_haveRestore = false;
    QString m_error;
};

} // namespace plat
