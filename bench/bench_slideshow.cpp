// The slide show's two costs, for bench/slideshow.sh (offscreen):
//   bench_slideshow effects <picture.jpg>   every transition over a 1920 x 1080 rectangle, from black
//                                           to the picture fitted there once beforehand: the mean
//                                           time of 60 frames per effect on this one thread
//   bench_slideshow next <picture.jpg>...   a show over the files on a 1920 x 1080 screen, stepped
//                                           back slide by slide: the key to the decoded picture,
//                                           fitted to the screen, on it
//   bench_slideshow start <count>            a show started over <count> selected paths (a stand-in
//                                           for the main window's list): the toolbar item's click to
//                                           the show's window up, median of 11 starts
// Each prints a line per item and a last line "summary: ...". "next" wants a 1920 x 1080 screen
// (bench/slideshow.sh runs it on one of Xvfb's).
#include "core/PictureService.h"
#include "tools/SlideShow.h"
#include "tools/SlideShowHost.h"
#include "platform/transitions/Transitions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QSize kScreen(1920, 1080);

int effects(const QString& Path)
{
    TPictureRequest r;
    r.Path = Path;
    const TPictureResult picture = LoadPicture(r);
    if (!picture.Ok())
        return 1;
    const QImage B = TransitionImage(picture.Image.scaled(kScreen, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    if (B.size() != kScreen)
        return 1;
    QImage A(kScreen, QImage::Format_RGB32);
    A.fill(Qt::black);
    QImage frame(kScreen, QImage::Format_RGB32);
    constexpr int kFrames = 60;
    double slowest = 0;
    const char* slowestName = "";
    for (const TTransition& effect : SlideTransitions()) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFrames; ++i)
            RenderTransition(effect, A, B, double(i) / (kFrames - 1), frame);
        const double mean = double(clock.nsecsElapsed()) / 1e6 / kFrames;
        std::printf("%-18s %.2f ms/frame\n", effect.Name, mean);
        if (mean > slowest) {
            slowest = mean;
            slowestName = effect.Name;
        }
    }
    std::printf("slowest: %s\n", slowestName);
    std::printf("summary: %.0f\n", 1000.0 / slowest);
    return 0;
}

// The main window's side: every path selected in a focused thumbnail list.
class TSelectedPaths final : public ISlideShowHost {
public:
    explicit TSelectedPaths(QStringList Paths)
        : FPaths(std::move(Paths))
    {
    }
    bool ListFocused(TList List) const override { return List == TList::Thumbs; }
    int SelectedCount(TList) const override { return int(FPaths.size()); }
    void SelectAll(TList) override {}
    QStringList SelectedPaths(TList) const override { return FPaths; }
    bool IsMediaExtension(const QString&) const override { return false; }
    QImage ShownPicture() const override { return {}; }
    QRect MainBounds() const override { return {0, 0, 800, 600}; }
    void RestoreMainBounds(const QRect&) override {}
    void ActivateMain() override {}
    void SlideDecoded(const QString&, uint8_t, const QSize&) override {}
    bool ItemChecked() const override { return FChecked; }
    void SetItemChecked(bool Checked) override { FChecked = Checked; }

private:
    QStringList FPaths;
    bool FChecked = false;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int start(int Count)
{
    QStringList paths;
    for (int i = 0; i < Count; ++i)   // the list's order is not the show's
        paths << QStringLiteral("/pictures/Folder %1/IMG_%2.jpg").arg(i % 7).arg((i * 7919) % Count, 5, 10, QLatin1Char('0'));
    TSelectedPaths host(paths);
    TfrmSlideshow show;
    show.SetHost(&host);
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer clock;
        clock.start();
        show.tbtnSlideshowClick();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!show.isVisible() || show.SlideList().size() != Count)
            return 1;
        times.push_back(ms);
        show.tbtnSlideshowClick();   // unchecked: the next tick restores
        show.SlideTimerTimer();
        show.hide();
    }
    std::printf("summary: %.1f\n", median(times));
    return 0;
}

int next(const QStringList& Paths)
{
    // The show over the files, stepped backwards: the slide before is never one decoded ahead.
    TSelectedPaths host(Paths);
    TfrmSlideshow show;
    show.SetHost(&host);
    show.tbtnSlideshowClick();
    show.SlideTimer()->stop();
    const auto idle = [&] {
        while (show.DecodeBusy() || show.DecodePending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    idle();
    std::vector<double> times;
    for (int i = 0; i < Paths.size(); ++i) {
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendEvent(&show, &up);
        while (show.DecodePending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        const QSize got = show.Image()->Picture().size();
        if (got.isEmpty() || got.width() > kScreen.width() || got.height() > kScreen.height()) {
            std::fprintf(stderr, "slide %d: %d x %d, not fitted to the screen\n", show.Tag(), got.width(), got.height());
            return 1;
        }
        std::printf("%s %d x %d %.1f ms\n", qPrintable(show.SlideList()[show.Tag()].section('/', -1)), got.width(),
                    got.height(), ms);
        times.push_back(ms);
        idle();   // the decode ahead it started
    }
    std::printf("summary: %.0f\n", median(times));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("effects"))
        return effects(args[2]);
    if (args.size() >= 3 && args[1] == QLatin1String("start"))
        return start(args[2].toInt());
    if (args.size() >= 3 && args[1] == QLatin1String("next"))
        return next(args.mid(2));
    std::fprintf(stderr, "usage: bench_slideshow effects <picture> | next <picture>... | start <count>\n");
    return 2;
}
