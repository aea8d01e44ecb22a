// From a selection change in the thumbnail list to the first paint of the picture in the real main
// window's viewer (offscreen), for bench/display.sh:
//   bench_display png <jpeg> <png>          writes the JPEG's picture as a PNG (the PNG contender)
//   bench_display run <runs> <file>...      selects each file in turn, <runs> times; per file the
//                                           median, in both viewer modes (centred at 100 %, fitted);
//                                           every selection decodes cold (nothing decoded ahead)
//   bench_display next <runs> <file>...     steps through the files of one folder (in list order),
//                                           each step 1 s after the previous picture was painted,
//                                           as a user looking at each; the median of <runs> steps
// The decode runs on a worker: a selection counts as painted once the viewer's viewport has
// handled a paint event with the new picture in it.
#include "core/PictureService.h"
#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/viewer/ImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Notes when the viewport has been painted (the filter sees the event before the paint; the paint has
// run once the event loop turn that delivered it returns).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(plat::ImageView* view) : m_view(view) {}
    qint64 paintedKey = 0;   // the picture the last paint showed
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paintedKey = m_view->image().cacheKey();
        return false;
    }
    // True once a picture other than the one with key `before` has been painted.
    bool newPainted(qint64 before) const
    {
        return !m_view->image().isNull() && m_view->image().cacheKey() != before && paintedKey == m_view->image().cacheKey();
    }

private:
    plat::ImageView* m_view;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int writePng(const char* jpeg, const char* png)
{
    const QImage picture(QString::fromLocal8Bit(jpeg));
    if (picture.isNull())
        return 1;
    QImageWriter writer(QString::fromLocal8Bit(png), "png");
    return writer.write(picture.convertToFormat(QImage::Format_RGB888)) ? 0 : 1;
}

// Steps from each file to the next, 1 s after the previous one was painted; prints each step and
// "summary: <median>".
int stepThrough(TfrmMain& w, TThumbList* list, PaintWatch& watch, int runs, std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    if (int(rows.size()) < runs + 2) {
        std::fprintf(stderr, "next: %d steps need %d files\n", runs, runs + 2);
        return 1;
    }
    PivoraOptions.Scale = true;
    auto settle = [&](qint64 before) {
        while (!watch.newPainted(before))
            QCoreApplication::processEvents();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // The first file (the start may have shown it already: then the second one).
    qint64 before = w.Dst()->image().cacheKey();
    list->SelectOnly(rows[0]);
    if (w.DisplayedFile() == list->Model()->FullPath(rows[0]) && !w.Dst()->image().isNull() && !w.PictureDecoding()) {
        before = w.Dst()->image().cacheKey();
        list->SelectOnly(rows[1]);
        rows.erase(rows.begin());
    }
    settle(before);
    std::vector<double> times;
    for (int i = 1; i <= runs; ++i) {
        before = w.Dst()->image().cacheKey();
        QElapsedTimer t;
        t.start();
        list->SelectOnly(rows[size_t(i)]);
        while (!watch.newPainted(before))
            QCoreApplication::processEvents();
        times.push_back(t.nsecsElapsed() / 1e6);
        std::printf("step %d: %.1f ms\n", i, times.back());
        settle(0);
    }
    std::printf("next: median %.1f ms of %d steps (decoded ahead: %d, from the cache: %d)\n", median(times), runs,
                w.Pictures()->AheadDecodes(), w.Pictures()->CacheHits());
    std::printf("summary: %.0f\n", median(times));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "png") == 0)
        return writePng(argv[2], argv[3]);
    const bool next = argc >= 4 && std::strcmp(argv[1], "next") == 0;
    if (argc < 4 || (std::strcmp(argv[1], "run") != 0 && !next)) {
        std::fprintf(stderr, "usage: bench_display png <jpeg> <png> | run|next <runs> <file>...\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<QString> files;
    for (int i = 3; i < argc; ++i)
        files.push_back(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());

    TfrmMain w;
    w.show();
    // The start steps (the first fill of the home folder) run before the bench picks its folder.
    QElapsedTimer start;
    start.start();
    while ((w.FirstFillPending() || !SettingsLoaded) && start.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TThumbList* list = w.lvThumbs();
    // The folder tree's own choices (it settles on the home folder in the background) stay out of it.
    QObject::disconnect(w.FolderBrowser(), nullptr, list, nullptr);
    list->SetFolder(QFileInfo(files.front()).path());
    QElapsedTimer wait;
    wait.start();
    while ((list->Model()->Filling() || list->Model()->rowCount() < int(files.size())) && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::vector<int> rows;
    for (const QString& f : files)
        rows.push_back(list->Model()->FindThumbNode(f));
    if (std::find(rows.begin(), rows.end(), -1) != rows.end()) {
        std::fprintf(stderr, "the list did not show every file (%d rows)\n", list->Model()->rowCount());
        for (int r = 0; r < list->Model()->rowCount(); ++r)
            std::fprintf(stderr, "  %s\n", qPrintable(list->Model()->FullPath(r)));
        return 1;
    }

    PaintWatch watch(w.Dst());
    w.Dst()->viewport()->installEventFilter(&watch);
    if (next)
        return stepThrough(w, list, watch, runs, rows);
    // The main window shows a folder's first file as soon as it is listed; selecting it again
    // would change nothing and never paint. The last file is shown first, so every timed
    // selection is a change.
    if (files.size() > 1) {
        list->SelectOnly(rows.back());
        QElapsedTimer settle;
        settle.start();
        while (list->SelectedRows() != QList<int>{rows.back()} && settle.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (settle.elapsed() < 1000 || (w.Dst()->image().isNull() && settle.elapsed() < 10000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::printf("viewer %d x %d\n", w.Dst()->viewport()->width(), w.Dst()->viewport()->height());
    std::vector<std::vector<double>> results;   // per mode and file
    for (const bool fit : {false, true}) {
        PivoraOptions.Scale = fit;
        std::vector<std::vector<double>> times(files.size());
        // Warm-up: the first selection of each file also pays for the file cache and the libraries.
        for (size_t r = 0; r <= size_t(runs); ++r) {
            for (size_t i = 0; i < files.size(); ++i) {
                // Cold: what the service decoded ahead for the last picture is dropped.
                w.Pictures()->WaitForIdle();
                w.Pictures()->DropAhead();
                QCoreApplication::processEvents();
                const qint64 before = w.Dst()->image().cacheKey();
                QElapsedTimer t;
                t.start();
                list->SelectOnly(rows[i]);
                while (!watch.newPainted(before))
                    QCoreApplication::processEvents();
                if (r > 0)
                    times[i].push_back(t.nsecsElapsed() / 1e6);
            }
        }
        for (size_t i = 0; i < files.size(); ++i) {
            std::printf("%s, %s: median %.1f ms of %d\n", qPrintable(QFileInfo(files[i]).fileName()),
                        fit ? "fitted" : "centred at 100 %", median(times[i]), runs);
            results.push_back(times[i]);
        }
    }
    // The summary: the heavier of the two modes per file.
    std::printf("summary:");
    for (size_t i = 0; i < files.size(); ++i)
        std::printf(" %.0f", std::max(median(results[i]), median(results[i + files.size()])));
    std::printf("\n");
    return 0;
}
