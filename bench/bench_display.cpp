// From a selection change in the thumbnail list to the first paint of the picture in the real main
// window's viewer (offscreen), for bench/display.sh:
//   bench_display png <jpeg> <png>          writes the JPEG's picture as a PNG (the PNG contender)
//   bench_display run <runs> <file>...      selects each file in turn, <runs> times; per file the
//                                           median, in both viewer modes (centred at 100 %, fitted)
// A selection counts as painted once the viewer's viewport has handled its first paint event with
// the new picture in it.
#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/ThumbList.h"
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
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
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

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "png") == 0)
        return writePng(argv[2], argv[3]);
    if (argc < 4 || std::strcmp(argv[1], "run") != 0) {
        std::fprintf(stderr, "usage: bench_display png <jpeg> <png> | run <runs> <file>...\n");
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

    PaintWatch watch;
    w.Dst()->viewport()->installEventFilter(&watch);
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
                QCoreApplication::processEvents();
                watch.painted = false;
                QElapsedTimer t;
                t.start();
                list->SelectOnly(rows[i]);
                while (!watch.painted || w.Dst()->image().isNull())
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
