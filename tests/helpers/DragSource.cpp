// Another program's window that drags one address, as a browser's address bar or link does, for tests
// that drop onto the program's windows over the desktop's own drag and drop (XDND):
//   drag_source TITLE URL
// A press on the window starts the drag of URL (as a URL and as text) and prints "dragging"; when
// the drag ends the window prints "dropped" or "ignored". Each on a line of its own.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <cstdio>

namespace {

class Source final : public QLabel {
public:
    Source(const QString& title, QString url) : QLabel(url), FUrl(std::move(url))
    {
        setWindowTitle(title);
        setAlignment(Qt::AlignCenter);
        setFixedSize(200, 80);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl(FUrl)});
        data->setText(FUrl);
        drag->setMimeData(data);
        std::printf("dragging\n");
        std::fflush(stdout);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("%s\n", done == Qt::IgnoreAction ? "ignored" : "dropped");
        std::fflush(stdout);
    }

private:
    QString FUrl;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: drag_source TITLE URL\n");
        return 2;
    }
    Source source(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    source.show();
    return QApplication::exec();
}
