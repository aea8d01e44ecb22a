#pragma once
// The picture-parameters dialog: how a picture is written, one page a format (TIFF, GIF, JPEG,
// PCX, BMP, PNG, Targa, JPEG 2000). It opens on the page of one format and edits a whole
// plat::SaveOptions, so the save dialog's "Advanced", batch conversion's "Options" and the
// Image menu's "Format properties..." share it. The portable maps have no page.
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureWriter.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QTabWidget;

class PictureParamsDlg : public QDialog {
    Q_OBJECT
public:
    PictureParamsDlg(QWidget* parent, plat::SaveFormat page, const plat::SaveOptions& options);

    // The page that shows a written format's parameters; none for the portable maps.
    static std::optional<int> PageOf(plat::SaveFormat format);
    // The written format whose page serves a file of this (read) format: none for formats
    // without a page.
    static std::optional<plat::SaveFormat> PageFormatFor(plat::PictureFormat format);

    plat::SaveOptions Options() const;

    // Opens modally on the format's page and, on OK, stores what was set into `options`. False
    // (and no dialog) for a format without a page, and on Cancel.
    static bool Edit(QWidget* parent, plat::SaveFormat page, plat::SaveOptions& options);

private:
    plat::SaveOptions FBase;
    QTabWidget* FPages;
    QComboBox* FTiffCompression;
    QCheckBox* FGifInterlaced;
    QSpinBox* FJpegQuality;
    QCheckBox* FJpegProgressive;
    QCheckBox* FPcxCompressed;
    QCheckBox* FBmp32;
    QSpinBox* FPngCompression;
    QCheckBox* FPngInterlaced;
    QCheckBox* FTgaCompressed;
    QDoubleSpinBox* FJpeg2000Rate;
};
