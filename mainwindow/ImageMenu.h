#pragma once
// The Image menu's dialogs on a picture of their own (FOffscreenView: the selected file's picture
// and its save options, never shown): "Format properties..." and "Calculate Image colors". A file
// that cannot be read opens no dialog.
#include "mainwindow/PictureCommandsHost.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureWriter.h"

#include <QImage>
#include <QObject>

class TSaveCommands;

struct TOffscreenView {
    QImage Picture;
    plat::PictureFormat Format = plat::PictureFormat::Unknown;
    plat::SaveOptions Options;     // JPEG 2000 rate 0.015
};

class TImageMenu : public QObject {
    Q_OBJECT
public:
    TImageMenu(IPictureCommandsHost* Host, TSaveCommands* Saves);

    TOffscreenView& OffscreenView() { return FOffscreenView; }
    // The selected file into the off-screen view; false when there is none or it cannot be read.
    bool LoadSelectedIntoOffscreenView();

    // The previews dialog with the colour pages ("Colors...", "Color Adjust") or the effect pages.
    void mnuImageColorsClick();
    void mnuImageEffectsClick();
    void mnuImageFormatClick();
    void mnuImageCalcColorsClick();

private:
    void ShowPreviews(bool Effects);
    // "Would you like to save your changes?"; Yes saves the off-screen view through the save dialog.
    void AskToSave();

    IPictureCommandsHost* FHost;
    TSaveCommands* FSaves;
    TOffscreenView FOffscreenView;
};
