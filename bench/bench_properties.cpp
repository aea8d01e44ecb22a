// The picture properties dialog on a large photo, as a whole process: "make FILE" writes a 24 MP
// JPEG with EXIF, XMP, an ICC profile and a 30 KB IPTC block; "run FILE" opens the dialog on it
// (off screen) and saves one edited caption under the same name, printing
//   fill <ms> save <ms>
// (dialog made to fields filled; OK clicked to the file written, with its fsync).
// "exiv2 FILE" is the peer, in-process in the same way: libexiv2 opens the file, reads its
// metadata, sets the same caption and writes it back, then the file and its folder are fsynced
// (as ours fsyncs its file and its folder); printing
//   exiv2 <ms>
// from the open to the last fsync. Each side's time is its first save in a fresh process.
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/fs/AtomicFile.h"
#include "platform/imaging/Iptc.h"
#include "platform/imaging/PictureWriter.h"
#include "tools/Properties.h"
#include "tools/PropertiesHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray segment(uchar marker, const QByteArray& payload)
{
    QByteArray s;
    const int length = int(payload.size()) + 2;
    s.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return s.append(payload);
}

// A photo-like picture: smooth gradients with some texture, so the JPEG has a camera's size.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int((uint32_t(x * 73856093u) ^ uint32_t(y * 19349663u)) % 23);
            row[x] = qRgb((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF,
                          int(127 + 120 * std::sin((x + y) / 300.0)) & 0xFF);
        }
    }
    return image;
}

int make(const QString& path)
{
    QByteArray jpeg = plat::encodePicture(photo(6000, 4000), plat::SaveFormat::Jpeg);
    // EXIF: a little-endian TIFF header with one IFD0 entry (Orientation 1).
    const QByteArray exif = QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 32);
    const QByteArray xmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
        + "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/jpeg</dc:format></rdf:Description>"
          "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    QByteArray icc(3144, '\0');
    icc[2] = char(3144 >> 8);
    icc[3] = char(3144 & 0xFF);
    icc.replace(36, 4, "acsp");
    const QByteArray extra = segment(0xE1, exif) + segment(0xE1, xmp) + segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc);
    const int afterJfif = 2 + 2 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    jpeg.insert(afterJfif, extra);
    std::vector<plat::IptcBlock> blocks;
    for (int i = 0; blocks.size() * 69 < 30 * 1024; ++i)
        blocks.push_back({2, 25, QByteArray::number(i).rightJustified(64, 'k')});
    blocks.push_back({2, 120, "the caption before"});
    QString why;
    const QByteArray out = plat::spliceJpegIptc(jpeg, blocks, &why);
    if (out.isEmpty()) {
        std::fprintf(stderr, "make: %s\n", qPrintable(why));
        return 1;
    }
    plat::saveFileAtomically(path, out);
    return 0;
}

class Yes final : public plat::DialogPresenter {
public:
    plat::ModalResult present(const plat::DialogRequest& r) override
    {
        if (r.buttons & plat::mbYes)
            return plat::ModalResult::Yes;
        std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
        return plat::ModalResult::Ok;
    }
};

class KeepName final : public plat::SaveDialogPresenter {
public:
    plat::SaveDialogAnswer present(const plat::SaveDialogRequest& r, const std::function<plat::SaveDialogAnswer()>&) override
    {
        plat::SaveDialogAnswer a;
        a.accepted = true;
        a.fileName = r.fileName;
        return a;
    }
};

class Host final : public IPropertiesHost {
public:
    QWidget* Owner() override { return nullptr; }
    QString DisplayedFile() const override { return path; }
    void PictureSaved(const QString&) override {}
    QString path;
};

int run(const QString& path)
{
    plat::setDialogPresenter(std::make_unique<Yes>());
    plat::setSaveDialogPresenter(std::make_unique<KeepName>());
    Host host;
    host.path = path;
    {
        // In the program the dialog opens over a window that is up already: the window system,
        // the fonts and the style are loaded. A window of the same kinds of widgets stands in.
        QWidget window;
        auto* pages = new QTabWidget(&window);
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        form->addRow("Edit", new QLineEdit);
        form->addRow("Memo", new QPlainTextEdit);
        form->addRow(new QCheckBox("Check"));
        form->addRow(new QComboBox);
        auto* group = new QGroupBox("Group");
        new QVBoxLayout(group);
        form->addRow(group);
        pages->addTab(page, "Page");
        window.show();
        QCoreApplication::processEvents();
    }
    QElapsedTimer t;
    t.start();
    TPropertyDialog dialog(nullptr, &host);
    dialog.show();
    const double fill = t.nsecsElapsed() / 1e6;
    static_cast<QPlainTextEdit*>(dialog.Field(120))->setPlainText(QStringLiteral("an edited caption"));
    t.restart();
    dialog.Button2Click();
    const double save = t.nsecsElapsed() / 1e6;
    std::printf("fill %.2f save %.2f\n", fill, save);
    return 0;
}

bool syncPath(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

int peer(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    QElapsedTimer t;
    t.start();
    try {
        auto image = Exiv2::ImageFactory::open(native.toStdString());
        image->readMetadata();
        image->iptcData()["Iptc.Application2.Caption"] = std::string("an edited caption");
        image->writeMetadata();
    } catch (const Exiv2::AnyError& e) {
        std::fprintf(stderr, "exiv2: %s\n", e.what());
        return 1;
    }
    const QByteArray folder = native.left(std::max<qsizetype>(native.lastIndexOf('/'), 1));
    if (!syncPath(native, O_RDONLY) || !syncPath(folder, O_RDONLY | O_DIRECTORY)) {
        std::perror("fsync");
        return 1;
    }
    std::printf("exiv2 %.2f\n", t.nsecsElapsed() / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "make")
        return make(args[2]);
    if (args.size() == 3 && args[1] == "run")
        return run(args[2]);
    if (args.size() == 3 && args[1] == "exiv2")
        return peer(args[2]);
    std::fprintf(stderr, "usage: bench_properties make|run|exiv2 FILE\n");
    return 2;
}
