// The slide show's two costs, for bench/slideshow.sh (offscreen):
//   bench_slideshow effects <picture.jpg>   every transition over a 1920 x 1080 rectangle, from black
//                                           to the picture fitted there once beforehand: the mean
//                                           time of 60 frames per effect on this one thread
//   bench_slideshow next <picture.jpg>...   the show's decode of each file through the picture
//                                           service, fitted to 1920 x 1080: time from the request
//                                           to the picture, one file after the other
// Each prints a line per item and a last line "summary: ...".
#include "core/PictureService.h"
#include "tools/SlideTransitions.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>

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
    for (const TTransitionSpec& spec : SlideTransitions()) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFrames; ++i)
            RenderTransition(spec, A, B, double(i) / (kFrames - 1), frame);
        const double mean = double(clock.nsecsElapsed()) / 1e6 / kFrames;
        std::printf("%-18s %.2f ms/frame\n", spec.Name, mean);
        if (mean > slowest) {
            slowest = mean;
            slowestName = spec.Name;
        }
    }
    std::printf("slowest: %s\n", slowestName);
    std::printf("summary: %.0f\n", 1000.0 / slowest);
    return 0;
}

int next(const QStringList& Paths)
{
    TPictureService service;
    std::vector<double> times;
    for (const QString& path : Paths) {
        TPictureRequest r;
        r.Path = path;
        r.Target = kScreen;
        r.Limits = ViewerDecodeLimits();
        QEventLoop loop;
        QSize got;
        QElapsedTimer clock;
        const auto c = QObject::connect(&service, &TPictureService::PictureReady, &loop,
                                        [&](uint64_t, const TPictureResult& result) {
                                            got = result.Image.size();
                                            loop.quit();
                                        });
        clock.start();
        service.Request(r);
        loop.exec();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(c);
        if (got.isEmpty() || got.width() > kScreen.width() || got.height() > kScreen.height())
            return 1;
        std::printf("%s %d x %d %.1f ms\n", qPrintable(path.section('/', -1)), got.width(), got.height(), ms);
        times.push_back(ms);
    }
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    std::printf("summary: %.0f\n", n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("effects"))
        return effects(args[2]);
    if (args.size() >= 3 && args[1] == QLatin1String("next"))
        return next(args.mid(2));
    std::fprintf(stderr, "usage: bench_slideshow effects <picture> | next <picture>...\n");
    return 2;
}
