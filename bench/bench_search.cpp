// The file search through its own window and worker, offscreen: the search window with its folder
// ticked and a mask typed, "Search" pressed, and the time until the results pane has handled the
// worker's FS_FINISHED (every hit listed in the pane by then).
//   bench_search make <root> <entries>   makes a tree of that many entries (folders and files)
//   bench_search run <root> <mask>       prints "<ms> <files found>"
#include "core/VuxIvGlobals.h"
#include "platform/dialogs/Dialogs.h"
#include "tools/Search.h"
#include "tools/SearchHost.h"
#include "tools/SearchResultsPane.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

class TBenchHost final : public ISearchHost {
public:
    QStringList KnownExtensions() const override
    {
        QStringList known;
        for (const char* e : ViewableExtensions)
            known << QString::fromLatin1(e).toUpper();
        return known;
    }
    QString CurrentFolderPath() const override { return {}; }
    void RestoreViewer() override {}
    void SearchWindowClosed() override {}
    void ShowSearchItem(const QString&) override {}
    QString StatusText(TStatusPanel) const override { return {}; }
    void SetStatusText(TStatusPanel, const QString&) override {}
    QString ImageSizeText() const override { return {}; }
    void EnableImageCommands(bool) override {}
};

// "File search complete", the last step of the pane's FS_FINISHED handler, stops the clock.
class TSilentBoxes final : public plat::DialogPresenter {
public:
    std::function<void(const QString&)> Shown;
    plat::ModalResult present(const plat::DialogRequest& r) override
    {
        if (Shown)
            Shown(r.text);
        return plat::defaultResult(r.buttons);
    }
};

// 100 top folders of 10 subfolders each; the rest are empty files spread over the 1,100 folders, one
// in ten a .jpg, the others of kinds the search does not list or lists by other masks.
int makeTree(const QByteArray& root, long entries)
{
    const char* kinds[] = {".jpg", ".txt", ".png", ".dat", ".gif", ".c", ".html", ".json", ".log", ".JPG"};
    std::vector<QByteArray> folders;
    for (int t = 0; t < 100; ++t) {
        const QByteArray top = root + "/t" + QByteArray::number(t);
        folders.push_back(top);
        for (int s = 0; s < 10; ++s)
            folders.push_back(top + "/s" + QByteArray::number(s));
    }
    for (const QByteArray& f : folders)
        if (!QDir().mkpath(QFile::decodeName(f)))
            return 1;
    const long files = entries - long(folders.size());
    for (long i = 0; i < files; ++i) {
        const QByteArray path = folders[std::size_t(i) % folders.size()] + "/f" + QByteArray::number(qlonglong(i)) + kinds[i % 10];
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        ::close(fd);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "make")
        return makeTree(argv[2], std::atol(argv[3]));
    if (argc != 4 || QByteArray(argv[1]) != "run") {
        std::fprintf(stderr, "usage: bench_search make <root> <entries> | run <root> <mask>\n");
        return 2;
    }
    QApplication app(argc, argv);
    auto presenter = std::make_unique<TSilentBoxes>();
    TSilentBoxes* boxes = presenter.get();
    plat::setDialogPresenter(std::move(presenter));
    const QString root = QFile::decodeName(argv[2]);
    TBenchHost host;
    TSearchResultsPane pane;
    TfrmSearch search;
    search.SetHost(&host);
    search.SetResultsPane(&pane);
    pane.SetHost(&host);
    pane.SetSearchWindow(&search);
    pane.resize(800, 300);
    search.show();
    app.processEvents();
    QTreeWidgetItem* item = search.RevealFolder(root);
    if (!item) {
        std::fprintf(stderr, "the folder tree does not reach %s\n", argv[2]);
        return 1;
    }
    item->setCheckState(0, Qt::Checked);
    search.cobMasks->lineEdit()->setText(QString::fromLocal8Bit(argv[3]));
    app.processEvents();

    QElapsedTimer clock;
    qint64 ms = -1;
    boxes->Shown = [&](const QString& text) {
        if (text == QLatin1String("File search complete") && ms < 0) {
            ms = clock.elapsed();
            QTimer::singleShot(0, &app, &QApplication::quit);
        } else if (ms < 0) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
    };
    clock.start();
    search.btnStartSearch->click();
    if (ms < 0)
        app.exec();
    std::printf("%lld %zu\n", static_cast<long long>(ms), pane.FSearchResults().size());
    return 0;
}
