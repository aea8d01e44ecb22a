// The display of one file in the real main window (offscreen): every picture format in the viewer
// (pixels in its picture and on screen), fitting against centring, damaged and vanished files, media
// files, PDF documents, Word and Excel documents through LibreOffice (real and stand-in), opening
// other files in their own program, the animation tabs, and fitting the window around a picture.
#include "core/GraphicType.h"
#include "core/PivoraOptions.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/DisplayFit.h"
#include "mainwindow/DisplayPages.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "platform/graphics/Colour.h"
#include "platform/office/DocumentConverter.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/OfficeFixtures.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/Sandbox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace testsupport;

int channelDiff(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Pixels of an image near a colour.
int countNear(const QImage& image, QRgb colour, int tolerance)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += channelDiff(img.pixel(x, y), colour) <= tolerance;
    return n;
}

// The PDF at path with a password-protected standard security handler in its trailer (the
// passwords match nothing, so the document cannot be opened without one).
void lockPdf(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray d = f.readAll();
    const int trailer = d.lastIndexOf("trailer");
    ASSERT_GT(trailer, 0);
    QByteArray lock = "\n/Encrypt << /Filter /Standard /V 1 /R 2 /O <" + QByteArray(64, '1') + "> /U <" +
                      QByteArray(64, '2') + "> /P -4 >>\n";
    if (d.indexOf("/ID", trailer) < 0)
        lock += "/ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]\n";
    d.insert(d.indexOf("<<", trailer) + 2, lock);
    f.seek(0);
    f.write(d);
}

class PathGuard {
public:
    explicit PathGuard(const QString& path) : m_old(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

class DisplayTest : public SandboxTest {
protected:
    void SetUp() override
    {
        SettingsLoaded = false;
        PivoraOptions.Scale = false;
        w = std::make_unique<TfrmMain>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // Let the start steps (the first folder fill of an empty home) run before the test acts.
        QTest::qWait(50);
        boxes.clear();
    }
    void TearDown() override
    {
        w.reset();
        SettingsLoaded = false;
        PivoraOptions.Scale = false;
        PivoraOptions.DisplayBack = 0;
    }
    QTabWidget* pages() const { return w->Shell()->Pages(); }
    bool tabShown(const char* name) const { return pages()->isTabVisible(pages()->indexOf(w->Shell()->Page(name))); }
    QString currentPage() const { return pages()->currentWidget()->objectName(); }
    QString panel(int i) const { return w->StatusBar()->Panel(i)->Caption(); }
    QString file(const QString& name, const QByteArray& data) const { return sandbox.writeFile("files/" + name, data); }
    plat::ImageView* dst() const { return w->Dst(); }
    TDisplayPages* display() const { return w->DisplayPages(); }
    // A picture's decode runs on a worker and its display ends when the decode arrives: these show
    // a file and wait for that.
    void displayFile(const QString& path)
    {
        w->DisplayFile(path);
        settle();
    }
    void displaySearchItem(const QString& path)
    {
        w->DisplaySearchItem(path);
        settle();
    }
    void settle() { EXPECT_TRUE(QTest::qWaitFor([&] { return !w->PictureDecoding(); }, 10000)); }

    DialogRecorder boxes;
    std::unique_ptr<TfrmMain> w;
};

struct FormatCase {
    const char* name;
    QByteArray data;
    QImage source;
    int tolerance;
};

} // namespace

TEST_F(DisplayTest, EveryPictureFormatIsShownInTheViewer)
{
    // Nearest sampling: each screen pixel at a picture pixel's centre is exactly that pixel.
    dst()->setResampler(plat::Resampler::Nearest);
    const QImage colour = makeTestImage(60, 40);
    const QImage alpha = makeTestImage(60, 40, true);
    const QImage grey = makeGrayImage(60, 40);
    const QImage indexed = makeIndexedImage(60, 40, 16);
    QImage page2 = colour.mirrored(true, false);
    const std::vector<FormatCase> cases = {
        {"jfif.jpg", makeJpeg(colour), colour, 16},
        {"exif.jpg", makeJpeg(colour, {.marker = JpegMarker::Exif}), colour, 16},
        {"quant.jpg", makeJpeg(colour, {.marker = JpegMarker::QuantFirst}), colour, 16},
        {"grey.jpg", makeJpeg(grey, {.colour = JpegColour::Gray}), grey, 8},
        {"progressive.jpg", makeJpeg(colour, {.progressive = true}), colour, 16},
        {"cmyk.jpg", makeJpeg(colour, {.colour = JpegColour::Cmyk}), colour, 24},
        {"plain.png", makePng(colour), colour, 0},
        {"alpha.png", makePng(alpha), alpha, 8},   // held premultiplied
        {"one.gif", makeGif(60, 40, {{indexed, QPoint(0, 0), 10}}), indexed, 0},
        {"bitmap.bmp", makeBmp(colour, 24), colour, 0},
        {"palette.bmp", makeBmp(indexed, 8, true), indexed, 0},
        {"icon.ico", makeIco({{colour.copy(0, 0, 32, 32), 32}, {colour.copy(0, 0, 16, 16), 32}}), colour.copy(0, 0, 32, 32), 0},
        {"one.tif", makeTiff({colour}), colour, 0},
        {"pages.tif", makeTiff({colour, page2}), colour, 0},
        {"picture.jp2", makeJpeg2000(colour, true), colour, 0},
        {"stream.j2k", makeJpeg2000(colour, false), colour, 0},
        {"picture.pcx", makePcx(colour, 24), colour, 0},
        {"picture.tga", makeTga(colour, 24, true), colour, 0},
        {"picture.ppm", makePnm(colour, 6), colour, 0},
        {"picture.sgi", makeSgi(colour, 3, true), colour, 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.name, c.data);
        displayFile(path);
        EXPECT_EQ(w->DisplayedFile(), path);
        EXPECT_EQ(w->ImageSizeText(), QStringLiteral("%1 x %2").arg(c.source.width()).arg(c.source.height()));
        // An icon file brings its list of images to the front; the viewer holds its first image.
        EXPECT_EQ(currentPage(), QString(c.name) == "icon.ico" ? "tabIcons" : "tabDisplay");
        const QImage shown = dst()->image();
        ASSERT_EQ(shown.size(), c.source.size());
        // Small pictures are centred at the viewer's scale.
        EXPECT_EQ(dst()->scaleMode(), plat::ImageView::ScaleMode::Scale);
        EXPECT_TRUE(dst()->centered());
        const QImage screen = dst()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb back = dst()->background().rgb();
        for (const QPoint p : {QPoint(5, 5), QPoint(30, 20), QPoint(c.source.width() - 6, c.source.height() - 6)}) {
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()).toStdString());
            const QRgb want = c.source.pixel(p);
            // What the viewer paints of a pixel with alpha: blended over its background.
            const int a = qAlpha(want);
            const QRgb onBack = qRgb((qRed(want) * a + qRed(back) * (255 - a)) / 255,
                                     (qGreen(want) * a + qGreen(back) * (255 - a)) / 255,
                                     (qBlue(want) * a + qBlue(back) * (255 - a)) / 255);
            EXPECT_LE(channelDiff(QImage(shown).convertToFormat(QImage::Format_ARGB32).pixel(p), want), c.tolerance);
            const QPointF centre = dst()->frameToViewport().map(QPointF(p) + QPointF(0.5, 0.5));
            const QPoint at(int(std::floor(centre.x())), int(std::floor(centre.y())));
            ASSERT_TRUE(screen.rect().contains(at));
            EXPECT_LE(channelDiff(screen.pixel(at), onBack), c.tolerance + 2);
        }
    }
}

TEST_F(DisplayTest, LargePicturesAreFittedOnlyWhenLargerThanTheViewer)
{
    dst()->setScale(2.0);
    const QSize view = dst()->maximumViewportSize();
    struct Case {
        bool fit;
        QSize size;
        plat::ImageView::ScaleMode mode;
    } cases[] = {
        {true, view, plat::ImageView::ScaleMode::Scale},
        {true, view + QSize(1, 0), plat::ImageView::ScaleMode::Resize},
        {true, view + QSize(0, 1), plat::ImageView::ScaleMode::Resize},
        {true, QSize(20, 20), plat::ImageView::ScaleMode::Scale},
        {false, view + QSize(1, 0), plat::ImageView::ScaleMode::Scale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fit << " " << c.size.width() << "x" << c.size.height());
        PivoraOptions.Scale = c.fit;
        QImage img(c.size, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        const QString path = file(QStringLiteral("p%1x%2.png").arg(c.size.width()).arg(c.size.height()), makePng(img));
        displayFile(path);
        EXPECT_EQ(dst()->scaleMode(), c.mode);
        if (c.mode == plat::ImageView::ScaleMode::Scale)
            EXPECT_TRUE(dst()->centered());
        EXPECT_EQ(dst()->scale(), 2.0);   // the zoom controls own the scale
        EXPECT_EQ(dst()->image().size(), c.size);
    }
}

TEST_F(DisplayTest, CaptionsAndThePictureInformationOfTheListItem)
{
    const QString path = file("photo.jpg", makeJpeg(makeTestImage(64, 48)));
    w->lvThumbs()->SetFolder(QFileInfo(path).path());
    ASSERT_TRUE(waitUntil([&] { return !w->lvThumbs()->Model()->Filling() && w->lvThumbs()->Model()->rowCount() == 1; }, 10000));
    TThumbModel* model = w->lvThumbs()->Model();
    model->SetPictureInfo(0, 0, 0, 24, 0);

    displayFile(path);
    EXPECT_EQ(w->windowTitle(), "photo.jpg -   Pivora Version " + w->Version());
    EXPECT_EQ(model->Item(0).TypeCode, gtJpegJfif);
    EXPECT_EQ(model->Item(0).PictureWidth, 64);
    EXPECT_EQ(model->Item(0).PictureHeight, 48);
    EXPECT_EQ(model->Item(0).BitsPerPixel, 24);

    // The search results' twin reads and writes no list item.
    model->SetPictureInfo(0, 0, 0, 0, 0);
    displaySearchItem(path);
    EXPECT_EQ(w->windowTitle(), "photo.jpg  Pivora Version ");
    EXPECT_EQ(model->Item(0).TypeCode, 0);
    EXPECT_EQ(model->Item(0).PictureWidth, 0);
    EXPECT_EQ(w->ImageSizeText(), "64 x 48");
    EXPECT_EQ(dst()->image().size(), QSize(64, 48));
}

// A portrait photo stores its pixels sideways and says so in EXIF (Orientation 6): it is shown
// upright, and its size texts and the list item give the upright size.
TEST_F(DisplayTest, PortraitPhotosAreShownUpright)
{
    QImage stored(64, 48, QImage::Format_RGB32);
    stored.fill(Qt::red);
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x)
            stored.setPixel(x, y, qRgb(0, 0, 255));   // the right half blue: the bottom one once turned
    const QString path = file("portrait.jpg", makeJpeg(stored, {.marker = JpegMarker::Exif, .orientation = 6}));
    w->lvThumbs()->SetFolder(QFileInfo(path).path());
    ASSERT_TRUE(waitUntil([&] { return !w->lvThumbs()->Model()->Filling() && w->lvThumbs()->Model()->rowCount() == 1; }, 10000));
    displayFile(path);
    EXPECT_EQ(dst()->image().size(), QSize(48, 64));
    EXPECT_EQ(w->ImageSizeText(), "48 x 64");
    EXPECT_EQ(w->lvThumbs()->Model()->Item(0).PictureWidth, 48);
    EXPECT_EQ(w->lvThumbs()->Model()->Item(0).PictureHeight, 64);
    const QImage shown = dst()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_LE(channelDiff(shown.pixel(24, 8), qRgb(255, 0, 0)), 40);
    EXPECT_LE(channelDiff(shown.pixel(24, 56), qRgb(0, 0, 255)), 40);
}

TEST_F(DisplayTest, DamagedAndVanishedFilesLeaveAnEmptyViewer)
{
    const QString good = file("good.png", makePng(makeTestImage(30, 20)));
    const QString garbage = file("garbage.jpg", "nothing but text in a picture's clothes");
    const QString gone = file("gone.jpg", makeJpeg(makeTestImage(30, 20)));
    QFile::remove(gone);
    const QString empty = file("empty.png", "");
    for (const QString& path : {garbage, gone, empty}) {
        SCOPED_TRACE(path.toStdString());
        displayFile(good);
        ASSERT_FALSE(dst()->image().isNull());
        displayFile(path);
        EXPECT_TRUE(dst()->image().isNull());
        EXPECT_EQ(w->ImageSizeText(), "0 x 0");
    }
    EXPECT_EQ(boxes.count(), 0);

    // A file a reader recognises but cannot decode: its reason in one error box, nothing escapes.
    const QString broken = file("broken.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x'));
    displayFile(broken);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains("broken.png")) << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.last().type, plat::DialogType::Error);
}

TEST_F(DisplayTest, MediaFileGetsItsTextsAndPlayButtonsAndLeavesTheViewer)
{
    const QString picture = file("before.png", makePng(makeTestImage(30, 20)));
    displayFile(picture);
    const QString clip = file("clip.MP3", QByteArray(1234, 'm'));
    displayFile(clip);
    EXPECT_EQ(panel(6), "clip.MP3... Multimedia file: double click to play");
    EXPECT_EQ(panel(3), "File size: 1,234 Bytes");
    QPushButton* play = display()->btnPlayMe();
    QPushButton* all = display()->btnPlayAll();
    EXPECT_TRUE(play->isVisible());
    EXPECT_TRUE(all->isVisible());
    EXPECT_EQ(play->text(), "Play");
    EXPECT_EQ(all->text(), "Play all");
    EXPECT_TRUE(dst()->viewport()->isAncestorOf(play));
    EXPECT_EQ(dst()->image().size(), QSize(30, 20));

    displayFile(picture);
    EXPECT_FALSE(play->isVisible());
    EXPECT_FALSE(all->isVisible());
}

TEST_F(DisplayTest, PdfIsRenderedOnTheDocumentPageAndABrokenOneSaysWhy)
{
    const QString pdf = sandbox.path("files/red page.pdf");
    makePdf(pdf, QColor(220, 30, 40));
    displayFile(pdf);
    ASSERT_TRUE(tabShown("tabPDF"));
    EXPECT_EQ(currentPage(), "tabPDF");
    EXPECT_EQ(pages()->tabText(pages()->indexOf(w->Shell()->Page("tabPDF"))), "red page.pdf");
    EXPECT_EQ(display()->PdfDocument()->pageCount(), 1);
    EXPECT_EQ(display()->PdfMessage(), "");
    auto* view = w->findChild<QPdfView*>("Web1");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitUntil([&] { return countNear(view->viewport()->grab().toImage(), qRgb(220, 30, 40), 12) > 1000; }, 10000));

    // A picture afterwards hides the page again.
    displayFile(file("after.png", makePng(makeTestImage(10, 10))));
    EXPECT_FALSE(tabShown("tabPDF"));
    EXPECT_EQ(currentPage(), "tabDisplay");

    displayFile(file("broken.pdf", "%PDF-1.4\nthis is no document\n"));
    EXPECT_EQ(currentPage(), "tabPDF");
    EXPECT_EQ(display()->PdfMessage(), "The document broken.pdf is damaged or is not a PDF document.");
    const QString locked = sandbox.path("files/locked.pdf");
    makePdf(locked, Qt::green);
    lockPdf(locked);
    displayFile(locked);
    EXPECT_EQ(display()->PdfMessage(), "The document locked.pdf is protected by a password and cannot be shown.");
    EXPECT_EQ(boxes.count(), 0);
}

// The real LibreOffice writes a .doc and a .xls from text; both are shown as PDF pages, and the same
// document chosen again is not converted again.
TEST_F(DisplayTest, WordAndExcelDocumentsAreShownAsPdfPages)
{
    const OfficeDocuments made = makeOfficeDocuments(sandbox, sandbox.path("office"));
    ASSERT_TRUE(made.ok()) << "LibreOffice (scripts/deps.sh installs it) is needed for this test";
    const QString doc = made.doc;
    const QString xls = made.xls;

    auto* view = w->findChild<QPdfView*>("Ole1");
    ASSERT_NE(view, nullptr);
    for (const QString& path : {doc, xls}) {
        SCOPED_TRACE(path.toStdString());
        displayFile(path);
        EXPECT_EQ(panel(6), QFileInfo(path).fileName());
        EXPECT_EQ(currentPage(), "tabOLE");
        EXPECT_EQ(display()->OleMessage(), "Converting...");
        ASSERT_TRUE(waitUntil([&] { return display()->OleMessage() != "Converting..."; }, 240000));
        ASSERT_EQ(display()->OleMessage(), "");
        EXPECT_GE(display()->OleDocument()->pageCount(), 1);
        EXPECT_EQ(display()->EditBarText(), "Click Document or this Bar to Edit");
        // Text on the page: dark pixels in the view.
        EXPECT_TRUE(waitUntil([&] { return countNear(view->viewport()->grab().toImage(), qRgb(0, 0, 0), 100) > 50; }, 20000));
    }
    EXPECT_EQ(display()->Converter()->runs(), 2);
    displayFile(xls);
    EXPECT_EQ(currentPage(), "tabOLE");
    EXPECT_EQ(display()->OleMessage(), "");
    QTest::qWait(50);
    EXPECT_EQ(display()->Converter()->runs(), 2);
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DisplayTest, WithoutLibreOfficeTheDocumentPageSaysSo)
{
    QDir().mkpath(sandbox.path("no-office"));
    const PathGuard path(sandbox.path("no-office"));
    const QString doc = file("letter.doc", oleDocument("a document"));
    displayFile(doc);
    EXPECT_EQ(currentPage(), "tabOLE");
    ASSERT_TRUE(waitUntil([&] { return display()->OleMessage() != "Converting..."; }, 10000));
    EXPECT_EQ(display()->OleMessage(), plat::DocumentConverter::missingMessage());
    EXPECT_EQ(boxes.count(), 0);
}

// A stand-in soffice that "converts" a document by copying the PDF the document names. A conversion
// answering for a document chosen before the current one is not shown; the bar opens the original.
TEST_F(DisplayTest, LateConversionForAnEarlierDocumentIsNotShownAndTheBarOpensTheOriginal)
{
    const QString bin = sandbox.path("fake-bin");
    QDir().mkpath(bin);
    const QString script = sandbox.writeFile("fake-bin/soffice", R"SH(#!/bin/sh
out=""; prev=""; last=""
for a in "$@"; do [ "$prev" = "--outdir" ] && out="$a"; prev="$a"; last="$a"; done
base=$(basename "$last"); base="${base%.*}"
cp "$(tail -n 1 "$last")" "$out/$base.pdf"
)SH");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const PathGuard path(bin + ":/usr/bin:/bin");
    const QString redPdf = sandbox.path("pdf/red.pdf"), bluePdf = sandbox.path("pdf/blue.pdf");
    makePdf(redPdf, QColor(220, 30, 40));
    makePdf(bluePdf, QColor(30, 40, 220));
    const QString first = file("first.doc", oleDocument("\n" + redPdf.toUtf8()));
    const QString second = file("second.xls", oleDocument("\n" + bluePdf.toUtf8()));

    displayFile(first);
    displayFile(second);
    // The page opened, and the arrow keys still step through the list.
    EXPECT_EQ(currentPage(), "tabOLE");
    EXPECT_EQ(w->focusWidget(), static_cast<QWidget*>(w->lvThumbs()->ActiveView()));
    ASSERT_TRUE(waitUntil([&] { return display()->Converter()->runs() == 2 && !display()->Converter()->busy(); }, 20000));
    QTest::qWait(20);
    EXPECT_EQ(display()->OleMessage(), "");
    EXPECT_EQ(display()->FLastOleFile, second);
    auto* view = w->findChild<QPdfView*>("Ole1");
    EXPECT_TRUE(waitUntil([&] { return countNear(view->viewport()->grab().toImage(), qRgb(30, 40, 220), 12) > 1000; }, 10000));
    EXPECT_EQ(countNear(view->viewport()->grab().toImage(), qRgb(220, 30, 40), 12), 0);

    // The bar: the original opens in the program the desktop has for it.
    FakeLauncher launcher;
    sandbox.writeFile("usr-share/applications/calc.desktop", "[Desktop Entry]\nType=Application\nExec=calc %f\n");
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\napplication/vnd.ms-excel=calc.desktop\n");
    display()->Panel12Click();
    ASSERT_EQ(launcher.starts().size(), 1u);
    EXPECT_EQ(launcher.starts()[0], QStringList({"calc", second}));
    EXPECT_EQ(display()->EditBarText(), "Document in Edit Mode");
    // Leaving the page ends the edit mode.
    displayFile(file("p.png", makePng(makeTestImage(8, 8))));
    EXPECT_EQ(display()->EditBarText(), "Click Document or this Bar to Edit");
}

// A file named .doc or .xls that is no office document is never handed to LibreOffice: the document
// page says so.
TEST_F(DisplayTest, AFileThatIsNoOfficeDocumentIsNotConverted)
{
    const QString bin = sandbox.path("fake-bin");
    QDir().mkpath(bin);
    const QString script = sandbox.writeFile("fake-bin/soffice", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const PathGuard path(bin + ":/usr/bin:/bin");
    for (const QString& doc : {file("picture.doc", makePng(makeTestImage(8, 8))), file("empty.xls", "")}) {
        SCOPED_TRACE(doc.toStdString());
        displayFile(doc);
        EXPECT_EQ(currentPage(), "tabOLE");
        ASSERT_TRUE(waitUntil([&] { return display()->OleMessage() != "Converting..."; }, 10000));
        EXPECT_EQ(display()->OleMessage(), doc + " is not a Word or Excel document.");
    }
    EXPECT_EQ(display()->Converter()->runs(), 0);
    EXPECT_FALSE(QFileInfo::exists(bin + "/ran"));
    EXPECT_EQ(boxes.count(), 0);
}

TEST_F(DisplayTest, ShowAllFilesOpensOtherFilesInTheirOwnProgramOnlyWhenAsked)
{
    FakeLauncher launcher;
    sandbox.writeFile("usr-share/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nExec=viewer %f\n");
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n");
    const QString text = file("notes.txt", "plain words\n");
    const QString script = file("tool.sh", "#!/bin/sh\necho hello\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString odd = file("data.qqzz", QByteArray(64, '\x01'));
    const QString picture = file("seen.png", makePng(makeTestImage(12, 12)));
    // The item of the thumbnail bar's "Other..." menu.
    QAction* showAll = w->ThumbBar()->Action("mnuShowAllFiles");
    ASSERT_TRUE(showAll);

    struct Case {
        bool showAll, openAny;
        QString path;
        bool started;
        const char* box;   // text the message contains, "" for no message
    } cases[] = {
        {true, false, text, false, ""},
        {true, true, text, true, ""},
        {true, true, script, false, "would run it as a program"},
        {true, true, odd, false, "There is no application associated with the given filename extension."},
        {false, true, text, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.showAll << c.openAny << " " << c.path.toStdString());
        showAll->setChecked(c.showAll);
        w->SetOpenAnyFile(c.openAny);
        displayFile(picture);
        const size_t before = launcher.starts().size();
        boxes.clear();
        displayFile(c.path);
        ASSERT_EQ(launcher.starts().size(), before + (c.started ? 1 : 0));
        if (c.started)
            EXPECT_EQ(launcher.starts().back(), QStringList({"viewer", c.path}));
        if (*c.box) {
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_TRUE(boxes.last().text.contains(c.box)) << boxes.last().text.toStdString();
        } else {
            EXPECT_EQ(boxes.count(), 0);
        }
        if (c.showAll)
            EXPECT_EQ(dst()->image().size(), QSize(12, 12));   // the viewer keeps what it showed
        // Shown again (Reload, the scale box): nothing is started again.
        displayFile(c.path);
        EXPECT_EQ(launcher.starts().size(), before + (c.started ? 1 : 0));
    }
}

TEST_F(DisplayTest, AnimatedGifOpensItsTabsAndAStillOneStaysOnTheDisplay)
{
    const QImage a = makeIndexedImage(20, 10, 4);
    QImage b = a;
    b.fill(2);
    const QString moving = file("moving.gif", makeGif(20, 10, {{a, QPoint(0, 0), 10}, {b, QPoint(0, 0), 10}}));
    // With nothing to play the animation, its first frame stays on the display.
    w->DisplayPages()->Hooks.LoadAnimatedGif = nullptr;
    displayFile(moving);
    EXPECT_EQ(currentPage(), "tabDisplay");
    EXPECT_FALSE(tabShown("tabAnimatedGif"));
    EXPECT_EQ(dst()->image().size(), QSize(20, 10));

    QStringList played;
    w->DisplayPages()->Hooks.LoadAnimatedGif = [&](const QString& Path) { played << Path; };
    displayFile(file("still.gif", makeGif(20, 10, {{a, QPoint(0, 0), 10}})));
    EXPECT_EQ(currentPage(), "tabDisplay");
    EXPECT_FALSE(tabShown("tabAnimatedGif"));
    displayFile(moving);
    EXPECT_EQ(played.last(), moving);
    EXPECT_EQ(currentPage(), "tabAnimatedGif");
    EXPECT_TRUE(tabShown("tabAnimatedGif"));
    EXPECT_TRUE(tabShown("tabAnimatedInfo"));
    EXPECT_EQ(dst()->image().size(), QSize(20, 10));
    displayFile(file("after.png", makePng(makeTestImage(8, 8))));
    EXPECT_EQ(currentPage(), "tabDisplay");
    EXPECT_FALSE(tabShown("tabAnimatedGif"));
    EXPECT_FALSE(tabShown("tabAnimatedInfo"));
}

TEST(DisplayFit, WindowSizesAroundAPicture)
{
    // Full view: client + picture - viewer + 25 each way (a small picture shrinks the window).
    EXPECT_EQ(FullViewClientSize({800, 600}, {100, 100}, {400, 300}), QSize(525, 425));
    EXPECT_EQ(FullViewClientSize({800, 600}, {1000, 700}, {400, 300}), QSize(1425, 1025));

    struct Case {
        QSize picture, viewer, expected;
    } search[] = {
        {{100, 100}, {400, 300}, {800, 600}},     // the viewer holds it with its margin
        {{375, 275}, {400, 300}, {800, 600}},     // exactly with the margin
        {{376, 276}, {400, 300}, {801, 601}},
        {{500, 400}, {400, 300}, {925, 725}},
        {{834, 678}, {400, 300}, {1259, 1003}},   // just below the screen less 20
        {{835, 679}, {400, 300}, {1270, 1019}},   // reaching it: the screen less 10 / less 5
        {{3000, 3000}, {400, 300}, {1270, 1019}},
        {{3000, 100}, {400, 300}, {1270, 600}},
    };
    for (const Case& c : search)
        EXPECT_EQ(SearchItemClientSize({800, 600}, c.picture, c.viewer, {1280, 1024}), c.expected)
            << c.picture.width() << "x" << c.picture.height();
}

TEST_F(DisplayTest, FullViewFitsTheWindowUnlessTheUserSizedIt)
{
    const QString small = file("small.png", makePng(makeTestImage(100, 100)));
    w->SetFullView(true);
    w->SetUserSizedWindow(true);
    const QSize before = w->size();
    displayFile(small);
    EXPECT_EQ(w->size(), before);

    w->SetUserSizedWindow(false);
    const QSize viewer = dst()->size();
    displayFile(small);
    const QSize expected = FullViewClientSize(before, {100, 100}, viewer).expandedTo(w->minimumSize());
    ASSERT_NE(expected, before);
    EXPECT_EQ(w->size(), expected);

    // The search results' twin fits the window whatever the user did.
    w->resize(before);
    w->SetUserSizedWindow(true);
    const QSize viewer2 = dst()->size();
    displaySearchItem(small);
    EXPECT_EQ(w->size(), FullViewClientSize(before, {100, 100}, viewer2).expandedTo(w->minimumSize()));
}

TEST_F(DisplayTest, ViewerKeepsTheBackgroundItWasGiven)
{
    // The preferences and the viewer's colour item set the viewer's background; the display keeps it,
    // whatever the record holds before it reads the colour back.
    const QString path = file("p.png", makePng(makeTestImage(10, 10)));
    dst()->setBackground(QColor(10, 20, 30));
    PivoraOptions.DisplayBack = plat::rgbColour(200, 100, 0);
    SettingsLoaded = true;
    displayFile(path);
    EXPECT_EQ(dst()->background(), QColor(10, 20, 30));
    const QImage screen = dst()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(screen.pixel(2, 2)), QColor(10, 20, 30));
}
