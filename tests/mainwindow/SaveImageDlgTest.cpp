// The save dialog for pictures: its list, the preselection rule and what a chosen name becomes;
// the real dialog once, with its preview and "Advanced"; and the picture-parameters pages.
#include "mainwindow/PictureParamsDlg.h"
#include "mainwindow/SaveImageDlg.h"
#include "platform/dialogs/SaveDialog.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `step` on the first modal dialog of type T to open, once the event loop runs.
template <class T>
void whenShown(const std::function<void(T*)>& step)
{
    // The timer is created without a parent and frees itself with deleteLater, either when a
    // visible dialog of type T is found or when the tries run out, so the caller never has to
    // clean it up.
    auto* timer = new QTimer;
    timer->setInterval(20);
    // The counter sits behind a shared pointer because the lambda captures by value, and every
    // timeout must see and raise the same count.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, step, tries] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                step(d);
                return;
            }
        if (++*tries > 500) {   // 10 s: give up rather than hang
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

TEST(SaveImageDlg, TheFourteenEntriesInOrderAndThePreselection)
{
    // The 0-based order of the list; "*.bmp" appears twice, and the second one, at index 6, is the
    // OS/2 entry.
    const QStringList patterns = {"*.jpg", "*.gif", "*.tif", "*.pcx", "*.png", "*.bmp", "*.bmp",
                                  "*.tga", "*.pxm", "*.ppm", "*.pgm", "*.pbm", "*.jp2", "*.j2k"};
    ASSERT_EQ(SaveImageDlg::Formats().size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(SaveImageDlg::Formats()[i].Pattern, patterns[i]);
    EXPECT_EQ(SaveImageDlg::Formats()[6].Description, "OS/2 Bitmap (BMP)");

    // Each row expects a 1-based position in the list: png is 5th, j2k is 14th and pgm is 11th. A
    // duplicated pattern gives the first of the two, so bmp gives 6. Upper-case "JPG" and "jpeg"
    // give 0. No extension, a dot only in the folder, and the unknown ".j" all give 1.
    struct Row {
        const char* path;
        int index;
    } rows[] = {
        {"/p/PHOTO.JPG", 0}, {"/p/photo.png", 5}, {"/p/photo.bmp", 6}, {"/p/photo", 1}, {"/p.d/photo", 1},
        {"/p/photo.j", 1},   {"/p/a.b.j2k", 14},  {"/p/x.jpeg", 0},    {"/p/x.pgm", 11},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SaveImageDlg::FormatIndexFor(r.path), r.index) << r.path;

    // One object: an unmatched preselection keeps the entry chosen before.
    SaveImageDlg dlg(nullptr);
    dlg.Preselect("/p/photo.png");
    dlg.Preselect("/p/PHOTO.JPG");
    // "/p/photo.png" selects 5. "/p/PHOTO.JPG" maps to 0 in the table above, so the second call
    // leaves 5 in place.
    EXPECT_EQ(dlg.FilterIndex(), 5);
}

TEST(SaveImageDlg, ABareNameTakesTheEntrysExtensionAnUnknownOneIsRefused)
{
    testsupport::DialogRecorder boxes;
    testsupport::SaveDialogRecorder saves({"/tmp/out", "3:/tmp/out", "/tmp/out.xyz", "Cancel", "OK"});
    SaveImageDlg dlg(nullptr);
    dlg.SetFileName("/p/photo.png");
    dlg.Preselect("/p/photo.png");

    // The first answer gives a bare name while entry 5 is selected, so the png extension is
    // appended.
    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), "/tmp/out.png");
    EXPECT_EQ(saves.last().caption, "Pivora - Save File");
    EXPECT_EQ(saves.last().fileName, "/p/photo.png");
    EXPECT_EQ(saves.last().filterIndex, 5);
    EXPECT_EQ(saves.last().filters.value(0), "JPEG Bitmap (JPG) (*.jpg)");

    ASSERT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), "/tmp/out.tif");
    EXPECT_EQ(dlg.FilterIndex(), 3);

    // An extension that matches no entry is refused with exactly one message box naming the file.
    // The name accepted before is kept.
    EXPECT_FALSE(dlg.Execute());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains("out.xyz"));
    EXPECT_EQ(dlg.FileName(), "/tmp/out.tif");

    EXPECT_FALSE(dlg.Execute());       // Cancel
    // "OK" accepts the name offered, which is the last accepted one, "/tmp/out.tif".
    ASSERT_TRUE(dlg.Execute());        // OK keeps the name offered
    EXPECT_EQ(dlg.FileName(), "/tmp/out.tif");
    // Five answers led to five dialogs: the refusal did not open a sixth.
    EXPECT_EQ(saves.count(), 5);
}

TEST(SaveImageDlg, TheRealDialogShowsHiddenFilesAPreviewAndAdvanced)
{
    testsupport::Sandbox sandbox;
    const QString folder = sandbox.path("pics");
    QDir().mkpath(folder);
    testsupport::makeTestImage(40, 30).save(folder + "/a.png");
    auto previous = plat::setSaveDialogPresenter(nullptr);
    qunsetenv("PIVORA_DIALOG_LOG");
    qunsetenv("PIVORA_DIALOG_ANSWERS");

    QWidget owner;
    SaveImageDlg dlg(&owner);
    dlg.SetFileName(folder + "/a.png");
    dlg.Preselect(folder + "/a.png");
    bool checked = false;
    // The check has to be armed before Execute, because Execute blocks in the dialog's modal loop.
    // It then runs from the timer while that loop is running.
    whenShown<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Pivora - Save File");
        EXPECT_TRUE(d->filter() & QDir::Hidden);
        EXPECT_EQ(d->nameFilters().size(), 14);
        EXPECT_EQ(d->selectedNameFilter(), "Portable Network Graphics (PNG) (*.png)");
        auto* preview = d->findChild<QLabel*>("imgPreview");
        ASSERT_NE(preview, nullptr);
        EXPECT_NE(d->findChild<QPushButton*>("btnAdvanced"), nullptr);
        // "Advanced" opens the parameters on the chosen format's page.
        whenShown<PictureParamsDlg>([](PictureParamsDlg* p) {
            EXPECT_EQ(p->findChild<QTabWidget*>("pgcParams")->currentWidget()->objectName(), "tshPng");
            p->findChild<QSpinBox*>("spePngCompression")->setValue(9);
            p->accept();
        });
        d->findChild<QPushButton*>("btnAdvanced")->click();
        d->selectNameFilter("JPEG Bitmap (JPG) (*.jpg)");
        // The signal is emitted by hand, so code that listens for a filter change sees the switch
        // to JPEG as if the user had picked it.
        emit d->filterSelected("JPEG Bitmap (JPG) (*.jpg)");
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText("b");
        checked = true;
        // Queued, so the dialog is accepted only after this step returns to the event loop.
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(dlg.Execute());
    EXPECT_TRUE(checked);
    EXPECT_EQ(dlg.FileName(), folder + "/b.jpg");
    EXPECT_EQ(dlg.FilterIndex(), 1);
    EXPECT_EQ(dlg.Options().pngCompression, 9);
    plat::setSaveDialogPresenter(std::move(previous));
}

TEST(PictureParamsDlg, EachFormatOpensItsPageThePortableMapsNone)
{
    using F = plat::SaveFormat;
    // The portable-map formats have no page, so both lookups return an empty result.
    EXPECT_FALSE(PictureParamsDlg::PageOf(F::Pgm));
    EXPECT_FALSE(PictureParamsDlg::PageFormatFor(plat::PictureFormat::Pnm));
    EXPECT_EQ(PictureParamsDlg::PageFormatFor(plat::PictureFormat::Jpeg), F::Jpeg);
    plat::SaveOptions o;
    // For Ppm, Edit returns false without building a dialog.
    EXPECT_FALSE(PictureParamsDlg::Edit(nullptr, F::Ppm, o));   // no dialog at all
    for (auto [format, name] : {std::pair{F::Tiff, "tshTiff"}, {F::Gif, "tshGif"}, {F::Jpeg, "tshJpeg"},
                                {F::Pcx, "tshPcx"}, {F::Bmp, "tshBmp"}, {F::Png, "tshPng"}, {F::Tga, "tshTga"},
                                {F::J2k, "tshJpeg2000"}}) {
        PictureParamsDlg dlg(nullptr, format, o);
        EXPECT_EQ(dlg.findChild<QTabWidget*>("pgcParams")->currentWidget()->objectName(), name);
    }
    // The rate is set before construction. Options() must return it unchanged even though only the
    // JPEG and TGA controls are touched. The TGA box is set while the JPEG page is shown, so
    // controls on pages that are not shown still feed Options().
    o.jpeg2000Rate = 0.015;
    PictureParamsDlg dlg(nullptr, F::Jpeg, o);
    dlg.findChild<QSpinBox*>("speJpegQuality")->setValue(33);
    dlg.findChild<QCheckBox*>("chkTgaCompressed")->setChecked(true);
    EXPECT_EQ(dlg.Options().jpegQuality, 33);
    EXPECT_TRUE(dlg.Options().tgaCompressed);
    EXPECT_DOUBLE_EQ(dlg.Options().jpeg2000Rate, 0.015);
}

} // namespace
