// The Edit page: the conversions show and activate it, "Black and White" changes nothing, Close asks
// only after a change and Yes opens the save dialog on the first selected file; the Image menu's
// colour count and format page.
#include "mainwindow/EditTab.h"
#include "mainwindow/ImageMenu.h"
#include "mainwindow/PreviewsDialog.h"
#include "mainwindow/SaveCommands.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/viewer/EditableImageView.h"
#include "platform/viewer/ImageView.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Test double for the picture-commands host. All three path queries read `selected`, so the first
// entry is both the selected and the focused file, and `QStringList::value` returns an empty
// string when nothing is selected. Caption and list calls are ignored.
class Host final : public IPictureCommandsHost {
public:
    QWidget owner;
    plat::ImageView view;
    QStringList selected;
    QWidget* Owner() override { return &owner; }
    QStringList SelectedFiles() const override { return selected; }
    QString SelectedPath() const override { return selected.value(0); }
    QString FocusedPath() const override { return selected.value(0); }
    // The `const_cast` is needed because `Viewer` is a const method but hands out a non-const
    // pointer to the member view.
    plat::ImageView* Viewer() const override { return const_cast<plat::ImageView*>(&view); }
    void SetCaption(const QString&) override {}
    void AddListItem(const QString&) override {}
    void RefreshList() override {}
};

// Members are built in declaration order, so `host` exists before `saves` takes its address. They
// are destroyed in reverse, so `edit` goes before the `pages` and `host` it was given. `addTab`
// reparents both raw pages into `pages`, which deletes them with itself.
class EditTabTest : public testsupport::SandboxTest {
protected:
    Host host;
    TSaveCommands saves{&host};
    QTabWidget pages;
    QWidget* display = new QWidget;
    QWidget* editPage = new QWidget;
    std::unique_ptr<TEditTab> edit;
    void SetUp() override
    {
        display->setObjectName("tabDisplay");
        editPage->setObjectName("tabEdit");
        pages.addTab(display, "Display");
        pages.addTab(editPage, "Edit");
        // Display is tab index 0 and Edit is index 1; the visibility and current-index checks
        // below rely on this order.
        edit = std::make_unique<TEditTab>(&host, &saves, &pages, editPage, editPage);
        // The colour is chosen for the negation check: 255-250 gives 5 and 255-0 gives 255, so the
        // negative of (250,0,0) is (5,255,255).
        QImage red(6, 4, QImage::Format_RGB32);
        red.fill(qRgb(250, 0, 0));
        edit->ShowPicture(red);
        // The picture is also written to disk, because the save dialog opens on the first selected
        // file.
        host.selected = {sandbox.path("pics/a.png")};
        red.save(host.selected[0]);
    }
};

TEST_F(EditTabTest, BlackAndWhiteThenCloseDoesNothingNegativeThenCloseAsksAndSaves)
{
    // Both recorders replay queued answers in order: Yes to the one question, then neg.png as the
    // chosen save path.
    testsupport::DialogRecorder boxes({plat::ModalResult::Yes});
    testsupport::SaveDialogRecorder dialogs({sandbox.path("pics/neg.png")});
    EXPECT_FALSE(pages.isTabVisible(1));
    edit->mnuImageBWClick();
    EXPECT_TRUE(pages.isTabVisible(1));
    EXPECT_EQ(pages.currentIndex(), 1);
    // Black and White leaves the change flag clear, so Close asks nothing and the Edit page stays
    // shown.
    EXPECT_FALSE(edit->EditImageChanged());
    edit->btnImageEditCloseClick();
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_TRUE(pages.isTabVisible(1));

    edit->mnuImageNegClick();
    EXPECT_TRUE(edit->EditImageChanged());
    EXPECT_EQ(edit->Processor()->image().pixel(0, 0), qRgb(5, 255, 255));
    EXPECT_EQ(edit->EditImage()->image().pixel(0, 0), qRgb(5, 255, 255));
    edit->btnImageEditCloseClick();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Image has changed do you wish to save it?");
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.last().fileName, host.selected[0]);
    EXPECT_EQ(dialogs.last().filterIndex, 5);
    QImage saved(sandbox.path("pics/neg.png"));
    EXPECT_EQ(saved.pixel(0, 0), qRgb(5, 255, 255));
    // After Yes and the save, the flag is cleared, the Edit page is hidden and Display becomes
    // current.
    EXPECT_FALSE(edit->EditImageChanged());
    EXPECT_FALSE(pages.isTabVisible(1));
    EXPECT_EQ(pages.currentIndex(), 0);

    // A new shown picture is no change; without a selection Save saves nothing.
    edit->ShowPicture(QImage(3, 3, QImage::Format_RGB32));
    EXPECT_FALSE(edit->EditImageChanged());
    host.selected.clear();
    edit->btnImageEditSaveClick();
    // The count stays at the one dialog from the earlier Close.
    EXPECT_EQ(dialogs.count(), 1);
}

TEST_F(EditTabTest, TheImageMenuCountsColoursAndOpensNoDialogForAnUnreadableFile)
{
    // Only one box is expected in this test: the colour count of the 6x4 all-red picture. The
    // unreadable file then produces no further box, from either the count or the format page.
    TImageMenu menu(&host, &saves);
    testsupport::DialogRecorder boxes;
    menu.mnuImageCalcColorsClick();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "The active images has 1 colors.");
    host.selected = {sandbox.writeFile("pics/bad.png", "junk")};
    menu.mnuImageCalcColorsClick();
    menu.mnuImageFormatClick();
    EXPECT_EQ(boxes.count(), 1);
    // The offscreen view keeps its own rate, 0.015, while the save commands' loader options stay
    // at 1.0; the two are checked apart.
    EXPECT_DOUBLE_EQ(menu.OffscreenView().Options.jpeg2000Rate, 0.015);
    EXPECT_DOUBLE_EQ(saves.LoaderOptions().jpeg2000Rate, 1.0);
}

TEST_F(EditTabTest, ColorsOpensTheColourPagesLockedAndOkAsksToSaveTheChangedPicture)
{
    TImageMenu menu(&host, &saves);
    testsupport::DialogRecorder boxes({plat::ModalResult::Yes});
    testsupport::SaveDialogRecorder dialogs({sandbox.path("pics/brighter.png")});
    QStringList titles;
    // The dialog runs modally, so a timer firing inside its event loop inspects it. It records the
    // page titles, sets green to 40 on the RGB page (index 3) and accepts.
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TPreviewsDialog*>(w); d && d->isVisible()) {
                EXPECT_EQ(d->font().family(), "Arial");
                EXPECT_TRUE(d->findChild<QCheckBox*>("chkLockPreview")->isChecked());
                auto* tabs = d->findChild<QTabWidget*>("pgcPages");
                for (int i = 0; i < tabs->count(); ++i)
                    titles << tabs->tabText(i);
                tabs->setCurrentIndex(3);
                d->findChild<QSpinBox*>("speGreen")->setValue(40);
                d->accept();
            }
    });
    menu.mnuImageColorsClick();
    EXPECT_EQ(titles, QStringList({"Contrast", "HSV", "HSL", "RGB", "Equalization", "FFT"}));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "Would you like to save your changes?");
    ASSERT_EQ(dialogs.count(), 1);
    // The saved pixel keeps red 250 and blue 0, with green set to the 40 entered on the RGB page.
    EXPECT_EQ(QImage(sandbox.path("pics/brighter.png")).pixel(0, 0), qRgb(250, 40, 0));
    EXPECT_EQ(TPreviewsDialog::EffectPages().size(), 6u);
    EXPECT_EQ(TPreviewsDialog::EffectPages()[4].Title, "Morph filters");
}

} // namespace
