#pragma once
// The Edit page: the view EditImage (black, selection by mouse, alpha kept) with its processor, the
// quick conversions of the Image menu's hidden items (Negative, Grayscale, True Color, Black and
// White), and the page's Save and Close. Every picture the viewer shows is copied in; only the
// conversions count as a change.
#include "mainwindow/PictureCommandsHost.h"
#include "platform/imaging/PictureWriter.h"

#include <QObject>

class QPushButton;
class QTabWidget;
class QWidget;
class TSaveCommands;
namespace plat {
class EditableImageView;
class ImageProcessor;
}

class TEditTab : public QObject {
    Q_OBJECT
public:
    // Body: where the page's content goes; Pages: the page control holding Page.
    TEditTab(IPictureCommandsHost* Host, TSaveCommands* Saves, QTabWidget* Pages, QWidget* Page, QWidget* Body);

    plat::EditableImageView* EditImage() const { return FEditImage; }
    plat::ImageProcessor* Processor() const { return FProcessor; }
    bool EditImageChanged() const { return FEditImageChanged; }

    // A copy of a shown or printed picture: no change.
    void ShowPicture(const QImage& Picture);

    void mnuImageNegClick();
    void mnuImageGrayScaleClick();
    void TBItem67Click();
    void mnuImageBWClick();
    void EditImageImageChange() { FEditImageChanged = true; }
    void btnImageEditSaveClick();
    void btnImageEditCloseClick();

private:
    void ShowPage();
    void Convert(const QString& Caption, QImage (*Operation)(const QImage&));

    IPictureCommandsHost* FHost;
    TSaveCommands* FSaves;
    QTabWidget* FPages;
    QWidget* FPage;
    plat::EditableImageView* FEditImage;
    plat::ImageProcessor* FProcessor;
    QPushButton* FSave;
    QPushButton* FClose;
    plat::SaveOptions FOptions;   // JPEG 2000 rate 0.015
    bool FEditImageChanged = false;
};
