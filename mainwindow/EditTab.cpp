/*
 * Builds the Edit page inside the body's column layout: the editable view, an image processor
 * whose image changes are drawn in the view, and a Save and Close row, with the page's tab hidden
 * until a command shows it. Each quick conversion shows the page, stores an undo step under its
 * caption, replaces the processor's image and marks the picture as changed; a picture copied in
 * through ShowPicture marks nothing. Close asks to save only a changed picture, then hides the tab
 * again and makes tabDisplay current.
 */
#include "mainwindow/EditTab.h"

#include "mainwindow/SaveCommands.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/ImageOps.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/viewer/EditableImageView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TEditTab::TEditTab(IPictureCommandsHost* Host, TSaveCommands* Saves, QTabWidget* Pages, QWidget* Page, QWidget* Body)
    : QObject(Body), FHost(Host), FSaves(Saves), FPages(Pages), FPage(Page)
{
    // These options go with every Save from this page; only the JPEG 2000 rate is set here.
    FOptions.jpeg2000Rate = 0.015;
    // The page's body comes with its column layout (the shell gives every page one).
    auto* layout = qobject_cast<QBoxLayout*>(Body->layout());
    // qobject_cast gives null when the body has no layout or one that is not a box layout; then a
    // new column layout is made on Body.
    if (!layout)
        layout = new QVBoxLayout(Body);
    layout->setContentsMargins(0, 0, 0, 0);
    FEditImage = new plat::EditableImageView(Body);
    FEditImage->setObjectName(QStringLiteral("EditImage"));
    FEditImage->setBackground(Qt::black);
    // Stretch 1 gives the view all the height the button row does not need.
    layout->addWidget(FEditImage, 1);
    FProcessor = new plat::ImageProcessor(this);
    connect(FProcessor, &plat::ImageProcessor::imageChanged, FEditImage, [this] { FEditImage->setImage(FProcessor->image()); });
    auto* buttons = new QHBoxLayout;
    FSave = new QPushButton(QStringLiteral("Save"), Body);
    FSave->setObjectName(QStringLiteral("btnImageEditSave"));
    FClose = new QPushButton(QStringLiteral("Close"), Body);
    FClose->setObjectName(QStringLiteral("btnImageEditClose"));
    buttons->addStretch();
    buttons->addWidget(FSave);
    buttons->addWidget(FClose);
    layout->addLayout(buttons);
    connect(FSave, &QPushButton::clicked, this, [this] { plat::guarded([this] { btnImageEditSaveClick(); }); });
    connect(FClose, &QPushButton::clicked, this, [this] { plat::guarded([this] { btnImageEditCloseClick(); }); });
    // The tab stays hidden from the start; ShowPage is what makes it visible.
    if (FPages)
        FPages->setTabVisible(FPages->indexOf(FPage), false);
}

void TEditTab::ShowPicture(const QImage& Picture)
{
    FProcessor->setImage(Picture);
    FEditImage->setImage(Picture);
}

void TEditTab::ShowPage()
{
    if (!FPages)
        return;
    const int index = FPages->indexOf(FPage);
    FPages->setTabVisible(index, true);
    FPages->setCurrentIndex(index);
}

void TEditTab::Convert(const QString& Caption, QImage (*Operation)(const QImage&))
{
    ShowPage();
    // The page is shown even with nothing loaded; an empty processor gets no undo step and no
    // change mark.
    if (FProcessor->isEmpty())
        return;
    // The undo step is taken before the operation, so undoing brings back the picture as it was
    // before this conversion.
    FProcessor->saveUndo(Caption);
    FProcessor->setImage(Operation(FProcessor->image()));
    EditImageImageChange();
}

void TEditTab::mnuImageNegClick()
{
    Convert(QStringLiteral("Negative"), plat::negative);
}

void TEditTab::mnuImageGrayScaleClick()
{
    Convert(QStringLiteral("Grayscale"), plat::grayscale);
}

void TEditTab::TBItem67Click()
{
    Convert(QStringLiteral("True Color"), plat::trueColour);
}

void TEditTab::mnuImageBWClick()
{
    // Black and White only brings the page forward; no conversion runs and nothing counts as
    // changed.
    ShowPage();
}

void TEditTab::btnImageEditSaveClick()
{
    FSaves->SaveSourceAs(FProcessor->image(), FOptions);
}

void TEditTab::btnImageEditCloseClick()
{
    // An unchanged picture makes Close do nothing at all: the page and its tab stay as they are.
    if (!FEditImageChanged)
        return;
    if (plat::messageDlg(QStringLiteral("Image has changed do you wish to save it?"), plat::DialogType::Confirmation,
                         plat::mbYesNo) == plat::ModalResult::Yes)
        btnImageEditSaveClick();
    // The mark is cleared on Yes and on No alike, whatever the save did.
    FEditImageChanged = false;
    if (FPages) {
        FPages->setTabVisible(FPages->indexOf(FPage), false);
        // Hides the Edit tab, then makes the page named tabDisplay current.
        for (int i = 0; i < FPages->count(); ++i)
            if (FPages->widget(i)->objectName() == QLatin1String("tabDisplay"))
                FPages->setCurrentIndex(i);
    }
}
