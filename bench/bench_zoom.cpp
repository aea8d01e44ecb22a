// The viewer under load: a 12 MP picture at 400 % in a 1280 x 800 view (offscreen), panned in 10 px
// steps for 2 s, each step painted and flushed; then one zoom step, one quarter turn, and one step of
// the rotation gauge (the turn-to-fit paint transform the zoom toolbar sets, at 400 % and with the
// whole picture fitted into the view), each with its repaint. Prints the figures and, last, one
// summary line ("rotate" is the slower of the two gauge steps).
#include "bench/BenchPictures.h"
#include "mainwindow/ZoomControls.h"
#include "platform/viewer/ImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// One-degree steps of the rotation gauge, each repainted: the mean time of a step.
double rotateStepMs(plat::ImageView& view)
{
    constexpr int kSteps = 20;
    const QSize size = view.image().size();
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= kSteps; ++i) {
        view.setPaintTransform(TZoomControls::RotateToFitTransform(size.width(), size.height(), i));
        view.viewport()->repaint();
    }
    const double ms = t.nsecsElapsed() / 1e6 / kSteps;
    view.setPaintTransform(QTransform());
    return ms;
}

// Pans in 10 px steps for the given time; the frames painted per second.
double panFps(plat::ImageView& view, bool fullRepaint, int ms)
{
    QScrollBar* h = view.horizontalScrollBar();
    QScrollBar* v = view.verticalScrollBar();
    int dx = 10, dy = 10, frames = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (h->value() + dx > h->maximum() || h->value() + dx < 0)
            dx = -dx;
        if (v->value() + dy > v->maximum() || v->value() + dy < 0)
            dy = -dy;
        h->setValue(h->value() + dx);
        v->setValue(v->value() + dy);
        if (fullRepaint)
            view.viewport()->repaint();
        QCoreApplication::processEvents();   // paints what the scroll uncovered and flushes
        ++frames;
    }
    return frames * 1000.0 / t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    plat::ImageView view;
    view.setFrameShape(QFrame::NoFrame);
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();

    const QImage picture = makeTwelveMegapixelPicture();
    QElapsedTimer t;
    t.start();
    view.setImage(picture);
    view.setScale(4.0);
    view.viewport()->repaint();
    std::printf("first paint at 400 %%: %.1f ms\n", t.nsecsElapsed() / 1e6);

    const double pan = panFps(view, false, 2000);
    const double panFull = panFps(view, true, 1000);
    std::printf("pan, linear, 10 px steps: %.0f fps (each step repainting the whole view: %.0f fps)\n", pan, panFull);
    view.setResampler(plat::Resampler::Mitchell);
    std::printf("pan, Mitchell kernel: %.0f fps\n", panFps(view, false, 1000));
    view.setResampler(plat::Resampler::Linear);

    // One zoom step as the zoom gauge makes it: a factor of 10^(1/100), repainted.
    constexpr int kSteps = 40;
    const double factor = std::pow(10.0, 0.01);
    t.restart();
    for (int i = 0; i < kSteps; ++i) {
        view.setScale(view.scale() * (i < kSteps / 2 ? factor : 1 / factor));
        view.viewport()->repaint();
    }
    const double zoomMs = t.nsecsElapsed() / 1e6 / kSteps;

    view.setScaleMode(plat::ImageView::ScaleMode::Resize);
    view.viewport()->repaint();   // makes the reduced levels once
    t.restart();
    for (int i = 0; i < 10; ++i) {
        view.setScale(0.1 + 0.01 * i);
        view.setScaleMode(plat::ImageView::ScaleMode::Scale);
        view.viewport()->repaint();
    }
    std::printf("zoom step at 10 %% (from the reduced levels): %.2f ms\n", t.nsecsElapsed() / 1e6 / 10);

    view.setScale(4.0);
    view.viewport()->repaint();
    // Quarter turns with their repaint; the first turns also pay for fresh memory pages.
    constexpr int kTurns = 8;
    t.restart();
    for (int i = 0; i < kTurns; ++i) {
        view.rotate90(1);
        view.viewport()->repaint();
    }
    const double rotateMs = t.nsecsElapsed() / 1e6 / kTurns;
    t.restart();
    view.rotate90(1);
    const double turnOnly = t.nsecsElapsed() / 1e6;
    t.restart();
    view.viewport()->repaint();
    std::printf("one more quarter turn: %.1f ms, its repaint %.1f ms\n", turnOnly, t.nsecsElapsed() / 1e6);
    std::printf("quarter turn of the held picture with its repaint: %.1f ms\n", rotateMs);

    // The rotation gauge turns the unturned picture at paint time.
    view.setImage(picture);
    view.setScale(4.0);
    // The middle of the picture: the turned picture covers the whole view there (its corners are bare).
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() / 2);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    view.viewport()->repaint();
    const double turnZoomed = rotateStepMs(view);
    view.setScaleMode(plat::ImageView::ScaleMode::Resize);
    view.viewport()->repaint();
    const double turnFitted = rotateStepMs(view);
    std::printf("rotation gauge step at 400 %%: %.1f ms, fitted into the view: %.1f ms\n", turnZoomed, turnFitted);
    std::printf("zoom: pan %.0f fps, zoom step %.1f ms, rotate %.1f ms, quarter turn %.1f ms\n", pan, zoomMs,
                std::max(turnZoomed, turnFitted), rotateMs);
    return 0;
}
