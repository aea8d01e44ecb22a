// The spot magnifier under a drag: a 12 MP picture at 100 % in a 1280 x 800 view (offscreen), the
// 256 x 256 square at magnification 50, rotation 30, antialiased, moved in 8 px steps for 2 s, each
// step painted; the same drag over the plain view (nothing but the repaint of the picture) for
// comparison. Then the GIF stepper, unpaced, over a generated 500 x 500 GIF of 500 frames (20 ms,
// the four disposal modes in turn), and the growth of the process's resident memory meanwhile.
#include "bench/BenchPictures.h"
#include "mainwindow/Magnifier.h"
#include "platform/imaging/GifStepper.h"
#include "platform/viewer/ImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The magnifier's paint at a square that the drag moves.
class Square : public plat::ImageViewOverlay {
public:
    QRect rect{0, 0, 256, 256};
    bool on = true;
    TMagnifierGauges gauges{255, 50, 30, true};
    void paint(QPainter& painter, const plat::ImageView& view) override
    {
        if (on)
            TMagnifier::Paint(painter, view, rect, gauges);
    }
};

double dragFps(plat::ImageView& view, Square& square, int ms)
{
    const QSize v = view.viewport()->size();
    int dx = 8, dy = 8, frames = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QRect r = square.rect.translated(dx, dy);
        if (r.left() < 0 || r.right() >= v.width())
            dx = -dx;
        if (r.top() < 0 || r.bottom() >= v.height())
            dy = -dy;
        square.rect.translate(dx, dy);
        view.viewport()->repaint();
        ++frames;
    }
    return frames * 1000.0 / t.elapsed();
}

long residentKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// 500 frames of 500 x 500 over a 500 x 500 screen: a moving band pattern, 20 ms each, disposal
// 0-3 in turn; written with giflib.
bool writeGif(const QString& path)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif)
        return false;
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = {GifByteType(i), GifByteType(255 - i), GifByteType((i * 7) & 255)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    bool ok = EGifPutScreenDesc(gif, 500, 500, 8, 0, map) != GIF_ERROR;
    std::vector<GifByteType> line(500);
    for (int f = 0; ok && f < 500; ++f) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f % 4;
        gcb.DelayTime = 2;
        gcb.TransparentColor = 0;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR
             && EGifPutImageDesc(gif, 0, 0, 500, 500, false, nullptr) != GIF_ERROR;
        for (int y = 0; ok && y < 500; ++y) {
            for (int x = 0; x < 500; ++x)
                line[size_t(x)] = GifByteType(((x + f * 3) / 10 + y / 25) & 255);
            ok = EGifPutLine(gif, line.data(), 500) != GIF_ERROR;
        }
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) != GIF_ERROR && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    plat::ImageView view;
    view.resize(1280 + 2 * view.frameWidth(), 800 + 2 * view.frameWidth());
    view.setImage(makeTwelveMegapixelPicture());
    view.setScale(1.0);
    view.show();
    QCoreApplication::processEvents();
    auto owned = std::make_unique<Square>();
    Square* square = owned.get();
    view.addOverlay(std::move(owned));

    const double fps = dragFps(view, *square, 2000);
    square->on = false;
    const double plain = dragFps(view, *square, 2000);
    std::printf("magnifier drag, 256 x 256 at x10, 30 degrees, antialias: %.1f fps\n", fps);
    std::printf("plain view, same repaints: %.1f fps\n", plain);

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.gif");
    if (!writeGif(path)) {
        std::printf("could not write the GIF\n");
        return 1;
    }
    const long before = residentKb();
    long peak = before;
    plat::GifStepper stepper;
    if (!stepper.open(path)) {
        std::printf("stepper: %s\n", qPrintable(stepper.error()));
        return 1;
    }
    QElapsedTimer t;
    t.start();
    int frames = 0;
    while (frames < 500 && stepper.step()) {
        ++frames;
        if (frames % 25 == 0)
            peak = std::max(peak, residentKb());
    }
    const double gifFps = frames * 1000.0 / std::max<qint64>(1, t.elapsed());
    peak = std::max(peak, residentKb());
    std::printf("gif stepper: %d frames of 500 x 500 in %lld ms\n", frames, static_cast<long long>(t.elapsed()));
    std::printf("magnifier: %.0f fps, plain view %.0f fps, gif 500 frames %.0f fps, gif peak +%.1f MB\n", fps, plain,
                gifFps, (peak - before) / 1024.0);
    return 0;
}
