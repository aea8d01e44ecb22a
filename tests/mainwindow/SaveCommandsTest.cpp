// Save As, printing and the external editor on a stand-in window: the zoom question and the scaled
// picture, one dialog a file with its preselection, the list items and the caption, the writer's
// errors; one PDF page a printed file, fitted and centred; the editor's codes and texts.
#include "core/PivoraOptions.h"
#include "mainwindow/PrintCommands.h"
#include "mainwindow/SaveCommands.h"
#include "platform/imaging/Picture.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QApplication>
#include <QPdfDocument>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Host that records what the commands do. Tests fill in the selection and paths, while the
// caption, added list items and refresh count are captured.
class FakeHost final : public IPictureCommandsHost {
public:
    QWidget owner;
    plat::ImageView view;
    QStringList selected;
    QString selectedPath, focusedPath, caption;
    QStringList added;
    int refreshes = 0;

    QWidget* Owner() override { return &owner; }
    QStringList SelectedFiles() const override { return selected; }
    QString SelectedPath() const override { return selectedPath; }
    QString FocusedPath() const override { return focusedPath; }
    // Viewer() is const but hands out a mutable pointer, so the member is const_cast.
    plat::ImageView* Viewer() const override { return const_cast<plat::ImageView*>(&view); }
    void SetCaption(const QString& c) override { caption = c; }
    void AddListItem(const QString& p) override { added << p; }
    void RefreshList() override { ++refreshes; }
};

// Returns an RGB32 image filled with one colour, so a saved pixel can be checked against its
// source.
QImage solid(int w, int h, QRgb c)
{
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(c);
    return i;
}

class SaveCommandsTest : public testsupport::SandboxTest {
protected:
    FakeHost host;
    // Writes the image as PNG under pics and returns its path. EXPECT reports a failed write but
    // lets the test continue.
    QString file(const QString& name, const QImage& picture)
    {
        const QString path = sandbox.path("pics/" + name);
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
};

TEST_F(SaveCommandsTest, AtZoomTwoNoSavesNothingYesSavesTwiceTheSize)
{
    const QString path = file("a.png", testsupport::makeTestImage(30, 20));
    host.view.setImage(testsupport::makeTestImage(30, 20));
    // At zoom 2 the shown size differs from the file's size, which triggers the changed-size
    // question.
    host.view.setScale(2.0);
    host.selected = {path};
    TSaveCommands saves(&host);
    // The first question is answered No, the second Yes.
    testsupport::DialogRecorder boxes({plat::ModalResult::No, plat::ModalResult::Yes});
    // Supplies the path that the save dialog returns.
    testsupport::SaveDialogRecorder dialogs({sandbox.path("out/b.png")});

    saves.mnuSaveAsClick();
    ASSERT_EQ(boxes.count(), 1);
    // The box caption is this exact string, leading spaces included.
    EXPECT_EQ(boxes.last().caption, "  Pivora Version ");
    EXPECT_TRUE(boxes.last().text.startsWith("The image has changed size."));
    // Answering No stops the command before any save dialog opens.
    EXPECT_EQ(dialogs.count(), 0);

    saves.mnuSaveAsClick();
    ASSERT_EQ(dialogs.count(), 1);
    const plat::Picture saved = plat::decodePicture(sandbox.path("out/b.png"));
    ASSERT_TRUE(saved.ok());
    // 30x20 at zoom 2 gives 60x40: the scaled picture is what gets saved.
    EXPECT_EQ(saved.image.size(), QSize(60, 40));
    // After a save, the caption shows the new path.
    EXPECT_EQ(host.caption, sandbox.path("out/b.png"));
}

TEST_F(SaveCommandsTest, OneDialogAFilePreselectedByItsExtensionNewNamesListed)
{
    const QImage red = solid(8, 6, qRgb(200, 10, 10));
    host.selected = {file("photo.png", red), file("PHOTO.JPG", red), file("photo.bmp", red), file("photo", red)};
    host.view.setImage(solid(8, 6, qRgb(0, 0, 255)));
    TSaveCommands saves(&host);
    testsupport::DialogRecorder boxes;
    // One answer per dialog, in order; only the two path answers end up in host.added.
    testsupport::SaveDialogRecorder dialogs({"OK", sandbox.path("pics/PHOTO.jpg"), "Cancel", sandbox.path("other/c.tga")});
    saves.mnuSaveAsClick();

    ASSERT_EQ(dialogs.count(), 4);
    // The preselected filter follows the file's extension regardless of case: .png and .JPG give
    // 5, .bmp gives 6, and no extension gives 1.
    const int expected[] = {5, 5, 6, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dialogs.shown()[size_t(i)].filterIndex, expected[i]) << i;
        // Each dialog opens on the file's own full path.
        EXPECT_EQ(dialogs.shown()[size_t(i)].fileName, host.selected[i]);
    }
    // The same name adds nothing; a name that differs only in case is a file of its own; so is one
    // in another folder.
    EXPECT_EQ(host.added, QStringList({sandbox.path("pics/PHOTO.jpg"), sandbox.path("other/c.tga")}));
    EXPECT_EQ(boxes.count(), 0);
    // The source is the file read again, not the viewer's picture.
    const plat::Picture c = plat::decodePicture(sandbox.path("other/c.tga"));
    ASSERT_TRUE(c.ok());
    // Red comes from the file read again; the viewer shows blue.
    EXPECT_EQ(c.image.pixel(0, 0), qRgb(200, 10, 10));
}

TEST_F(SaveCommandsTest, AnUnreadableFileSavesTheShownPictureAWriterErrorIsShown)
{
    // Content that cannot be decoded as a picture.
    const QString broken = sandbox.writeFile("pics/broken.png", "not a picture");
    host.selected = {broken};
    host.view.setImage(solid(5, 4, qRgb(0, 0, 255)));
    TSaveCommands saves(&host);
    testsupport::DialogRecorder boxes;
    // The first answer is a valid path; the second points into a folder that does not exist.
    testsupport::SaveDialogRecorder dialogs({sandbox.path("pics/shown.png"), sandbox.root() + "/no/such/folder/x.png"});
    saves.mnuSaveAsClick();
    const plat::Picture shown = plat::decodePicture(sandbox.path("pics/shown.png"));
    ASSERT_TRUE(shown.ok());
    // The unreadable file makes the command save the viewer's blue picture instead.
    EXPECT_EQ(shown.image.pixel(0, 0), qRgb(0, 0, 255));

    saves.mnuSaveAsClick();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains("x.png")) << boxes.last().text.toStdString();
    // The error text names the target file and the system's reason.
    EXPECT_TRUE(boxes.last().text.contains("No such file or directory")) << boxes.last().text.toStdString();
}

TEST_F(SaveCommandsTest, EachFileIsOnePdfPageFittedAndCentred)
{
    const QString wide = file("wide.png", solid(200, 100, qRgb(255, 0, 0)));
    const QString broken = sandbox.writeFile("pics/broken.jpg", "no picture here");
    // wide is listed twice around the broken file, which gives two previews and one error box.
    host.selected = {wide, broken, wide};
    TPrintCommands prints(&host);
    QImage shownInEdit;
    // Receives the decoded picture unscaled, 200x100.
    prints.ShowInEditImage = [&](const QImage& i) { shownInEdit = i; };
    testsupport::DialogRecorder boxes;
    int previews = 0;
    // mnuPrintClick returns only after each preview closes, so this timer, firing inside the loop
    // the preview runs, drives every preview.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QPrintPreviewDialog*>(w); d && d->isVisible()) {
                EXPECT_EQ(d->windowTitle(), "Print");
                // Output goes to a numbered PDF, 0.pdf then 1.pdf, so each page can be checked
                // afterwards.
                prints.Printer()->setOutputFormat(QPrinter::PdfFormat);
                prints.Printer()->setOutputFileName(sandbox.path(QStringLiteral("out/%1.pdf").arg(previews++)));
                d->findChild<QPrintPreviewWidget*>()->print();
                // Closing the preview lets the command move on to the next file.
                d->reject();
            }
    });
    poll.start();
    prints.mnuPrintClick();
    poll.stop();

    EXPECT_EQ(previews, 2);
    ASSERT_EQ(boxes.count(), 1);   // the undecodable file: no preview, its name in the box
    EXPECT_TRUE(boxes.last().text.contains("broken.jpg"));
    EXPECT_EQ(shownInEdit.size(), QSize(200, 100));
    for (int i = 0; i < previews; ++i) {
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(sandbox.path(QStringLiteral("out/%1.pdf").arg(i))), QPdfDocument::Error::None);
        ASSERT_EQ(pdf.pageCount(), 1);
        // Rendered at 210x297, portrait proportions, with the centre near (105, 148).
        const QImage page = pdf.render(0, QSize(210, 297));
        // Portrait page: the wide picture spans the width and sits in the middle.
        auto isRed = [&](int x, int y) { return qRed(page.pixel(x, y)) > 200 && qGreen(page.pixel(x, y)) < 60; };
        // A 2:1 picture at most 210 wide is at most 105 tall and centred on the middle row. Rows
        // 40 and 257 fall outside it, while x=30 and x=180 on the middle row fall inside.
        EXPECT_TRUE(isRed(105, 148));
        EXPECT_FALSE(isRed(105, 40));
        EXPECT_FALSE(isRed(105, 257));
        EXPECT_TRUE(isRed(30, 148));
        EXPECT_TRUE(isRed(180, 148));
    }
}

TEST(ExternalEditor, TheMarksInversionsTheLaunchersCodesAndDefault)
{
    FakeHost host;
    bool checked = false;
    // The mark is read and written through these two lambdas, so the test sees every inversion.
    TExternalEditor editor(&host, [&] { return checked; }, [&](bool on) { checked = on; });
    std::vector<std::pair<QString, QString>> opened;
    int code = 42;
    // Open is replaced so the test records the document and program and returns a chosen code.
    editor.Open = [&](const QString& d, const QString& p) {
        opened.push_back({d, p});
        return code;
    };
    testsupport::DialogRecorder boxes;

    // The mark starts false and ends true: with nothing selected it is inverted and not put back.
    editor.btnEditClick();   // nothing selected: the mark stays inverted
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "You must select a file first.");
    EXPECT_TRUE(checked);

    host.selectedPath = host.focusedPath = "/p/a.jpg";
    checked = false;
    PivoraOptions.UseBuiltin = 1;
    PivoraOptions.Editor = "<default>";
    // With UseBuiltin set to 1 and Editor set to "<default>", the program argument is empty and a
    // success leaves the mark as it was.
    editor.btnEditClick();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), std::make_pair(QString("/p/a.jpg"), QString()));
    EXPECT_FALSE(checked);
    // An explicit editor path is passed as the program.
    PivoraOptions.Editor = "/usr/bin/gimp";
    editor.btnEditClick();
    EXPECT_EQ(opened.back().second, "/usr/bin/gimp");

    PivoraOptions.UseBuiltin = 0;
    // With UseBuiltin set to 0 the program argument is empty. Codes 2 and 31 map to these texts,
    // and each failure inverts the mark.
    for (auto [c, text] : {std::pair{2, "The specified file was not found."},
                           {31, "There is no application associated with the given filename extension."}}) {
        code = c;
        boxes.clear();
        editor.btnEditClick();
        EXPECT_EQ(opened.back().second, "");
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.last().text, text);
        EXPECT_TRUE(checked);   // inverted again after the failure
        checked = false;
    }
    // Resets the global options so later tests do not inherit the editor settings.
    PivoraOptions = TPivoraOptions();
}

} // namespace
