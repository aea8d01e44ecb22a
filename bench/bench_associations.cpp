// What the Associations page's fill asks of the desktop's lists: whether each of its 42 extensions
// is ours, over one reading of every mimeapps.list, with a user's list of 100,000 [Default
// Applications] groups (4.4 MB) and with a list of a normal size. bench/associations.sh runs
// xdg-mime on the same lists beside it.
#include "core/VuxIvUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const char* const kExtensions[] = {"bmp", "cel", "cut", "dib", "emf", "fax", "gif", "icb", "ico", "j2k", "jfif",
                                   "jif", "jp2", "jpc", "jpe", "jpeg", "jpg", "pal", "pbm", "pcc", "pcx", "pdd",
                                   "pgm", "pic", "pix", "png", "ppm", "psd", "psp", "rgb", "rgba", "rla", "rpf",
                                   "scr", "sgi", "tga", "tif", "tiff", "vda", "vst", "wmf", "win"};

// An XDG tree of its own with the user's list; the environment points at it.
struct Tree {
    QTemporaryDir dir;
    explicit Tree(const QByteArray& list)
    {
        QDir().mkpath(dir.path() + "/config");
        QDir().mkpath(dir.path() + "/data/applications");
        QFile f(dir.path() + "/config/mimeapps.list");
        f.open(QIODevice::WriteOnly);
        f.write(list);
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + "/etc-xdg").toUtf8());
        qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
        qputenv("XDG_DATA_DIRS", qgetenv("ASSOC_BENCH_DATA_DIRS").isEmpty() ? QByteArray("/usr/share") : qgetenv("ASSOC_BENCH_DATA_DIRS"));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
};

void fill(benchmark::State& state, const QByteArray& list)
{
    Tree tree(list);
    for (auto _ : state) {
        const auto registered = FileTypeRegistrations();
        int ours = 0;
        for (const char* ext : kExtensions)
            ours += registered(QStringLiteral(".") + QLatin1String(ext));
        benchmark::DoNotOptimize(ours);
    }
}

void BM_FillLargeList(benchmark::State& state)
{
    QByteArray list;
    for (int i = 0; i < 100000; ++i)
        list += "[Default Applications]\nimage/png=o.desktop;\n";
    fill(state, list);
}

void BM_FillNormalList(benchmark::State& state)
{
    fill(state, "[Default Applications]\nimage/png=org.gnome.eog.desktop;\nimage/jpeg=org.gnome.eog.desktop;\n"
                "application/pdf=org.gnome.Evince.desktop;\n\n[Added Associations]\nimage/png=gimp.desktop;\n");
}

} // namespace

BENCHMARK(BM_FillLargeList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FillNormalList)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
