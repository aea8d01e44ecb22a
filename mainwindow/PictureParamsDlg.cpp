/*
 * Builds the picture-parameters dialog with one tab for each written format, seeds each tab's
 * widgets from the plat::SaveOptions passed in, and reads them back into a copy of that struct.
 * PageOf maps a written format to its tab index. Edit uses it to refuse formats without a tab, and
 * the constructor uses it to open on the right tab. PageFormatFor lets a caller holding a read
 * format find the written format whose tab applies. The tabs are added in the order of the Page
 * enum, so enum values and tab indexes agree.
 */
#include "mainwindow/PictureParamsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// These values are tab indexes only because the constructor adds the tabs in exactly this order; a
// new page must be placed here and added at the matching position.
enum Page { TiffPage, GifPage, JpegPage, PcxPage, BmpPage, PngPage, TgaPage, Jpeg2000Page };

// Adds a named tab and hands back, through form, the form layout its rows go into; the constructor
// reuses one form pointer for each page in turn.
QWidget* page(QTabWidget* pages, const char* name, const QString& title, QFormLayout*& form)
{
    auto* w = new QWidget(pages);
    w->setObjectName(QLatin1String(name));
    form = new QFormLayout(w);
    pages->addTab(w, title);
    return w;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text, bool on)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    return c;
}

// The range is set before the value so the value is clamped into [low, high] and not into
// QSpinBox's initial 0-99. Otherwise a quality of 100 would first be cut to 99; in this order, a
// stored quality of 0 shows as 1.
QSpinBox* spin(QWidget* parent, const char* name, int low, int high, int value)
{
    auto* b = new QSpinBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setRange(low, high);
    b->setValue(value);
    return b;
}

} // namespace

// FBase keeps the whole options struct so that fields without a widget here pass through Options()
// unchanged.
PictureParamsDlg::PictureParamsDlg(QWidget* parent, plat::SaveFormat format, const plat::SaveOptions& options)
    : QDialog(parent), FBase(options)
{
    setObjectName(QStringLiteral("PictureParamsDlg"));
    setWindowTitle(QStringLiteral("Picture parameters"));
    auto* layout = new QVBoxLayout(this);
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("pgcParams"));
    layout->addWidget(FPages);
    QFormLayout* form = nullptr;

    QWidget* w = page(FPages, "tshTiff", QStringLiteral("TIFF"), form);
    FTiffCompression = new QComboBox(w);
    FTiffCompression->setObjectName(QStringLiteral("cmbTiffCompression"));
    FTiffCompression->addItems({QStringLiteral("None"), QStringLiteral("LZW"), QStringLiteral("PackBits"),
                                QStringLiteral("Deflate"), QStringLiteral("JPEG"), QStringLiteral("CCITT G4")});
    // The index is used directly as the plat::TiffCompression value, both here and in Options(),
    // so the item order must match that enum's order.
    FTiffCompression->setCurrentIndex(int(options.tiffCompression));
    form->addRow(QStringLiteral("Compression:"), FTiffCompression);

    w = page(FPages, "tshGif", QStringLiteral("GIF"), form);
    FGifInterlaced = check(w, "chkGifInterlaced", QStringLiteral("Interlaced"), options.gifInterlaced);
    form->addRow(FGifInterlaced);

    w = page(FPages, "tshJpeg", QStringLiteral("JPEG"), form);
    FJpegQuality = spin(w, "speJpegQuality", 1, 100, options.jpegQuality);
    form->addRow(QStringLiteral("Quality:"), FJpegQuality);
    FJpegProgressive = check(w, "chkJpegProgressive", QStringLiteral("Progressive"), options.jpegProgressive);
    form->addRow(FJpegProgressive);

    w = page(FPages, "tshPcx", QStringLiteral("PCX"), form);
    FPcxCompressed = check(w, "chkPcxCompressed", QStringLiteral("Compressed (run length)"), options.pcxCompressed);
    form->addRow(FPcxCompressed);

    w = page(FPages, "tshBmp", QStringLiteral("BMP"), form);
    FBmp32 = check(w, "chkBmp32", QStringLiteral("32 bits per pixel"), options.bmp32);
    form->addRow(FBmp32);

    w = page(FPages, "tshPng", QStringLiteral("PNG"), form);
    FPngCompression = spin(w, "spePngCompression", 0, 9, options.pngCompression);
    form->addRow(QStringLiteral("Compression level:"), FPngCompression);
    FPngInterlaced = check(w, "chkPngInterlaced", QStringLiteral("Interlaced"), options.pngInterlaced);
    form->addRow(FPngInterlaced);

    w = page(FPages, "tshTga", QStringLiteral("Targa"), form);
    FTgaCompressed = check(w, "chkTgaCompressed", QStringLiteral("Compressed (run length)"), options.tgaCompressed);
    form->addRow(FTgaCompressed);

    w = page(FPages, "tshJpeg2000", QStringLiteral("JPEG 2000"), form);
    FJpeg2000Rate = new QDoubleSpinBox(w);
    FJpeg2000Rate->setObjectName(QStringLiteral("speJpeg2000Rate"));
    FJpeg2000Rate->setDecimals(3);
    FJpeg2000Rate->setRange(0.001, 1.0);
    FJpeg2000Rate->setSingleStep(0.005);
    // The stored rate is clamped into the spin box's range first; for example, 0 shows as 0.001
    // and 2.5 as 1.0, and the clamped value is what Options() returns on OK.
    FJpeg2000Rate->setValue(std::clamp(options.jpeg2000Rate, 0.001, 1.0));
    form->addRow(QStringLiteral("Compression rate (1 = lossless):"), FJpeg2000Rate);

    // A format without a page leaves the dialog on the tab that is current after construction, the
    // first one (TIFF).
    if (const auto at = PageOf(format))
        FPages->setCurrentIndex(*at);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// JP2 and J2K share the JPEG 2000 page; the four portable-map formats break out to nullopt.
std::optional<int> PictureParamsDlg::PageOf(plat::SaveFormat format)
{
    using F = plat::SaveFormat;
    switch (format) {
    case F::Tiff: return TiffPage;
    case F::Gif: return GifPage;
    case F::Jpeg: return JpegPage;
    case F::Pcx: return PcxPage;
    case F::Bmp: return BmpPage;
    case F::Png: return PngPage;
    case F::Tga: return TgaPage;
    case F::Jp2:
    case F::J2k: return Jpeg2000Page;
    case F::Pxm:
    case F::Ppm:
    case F::Pgm:
    case F::Pbm: break;
    }
    return std::nullopt;
}

// The default branch sends every read format without a written counterpart here to nullopt.
std::optional<plat::SaveFormat> PictureParamsDlg::PageFormatFor(plat::PictureFormat format)
{
    using P = plat::PictureFormat;
    using F = plat::SaveFormat;
    switch (format) {
    case P::Tiff: return F::Tiff;
    case P::Gif: return F::Gif;
    case P::Jpeg: return F::Jpeg;
    case P::Pcx: return F::Pcx;
    case P::Bmp: return F::Bmp;
    case P::Png: return F::Png;
    case P::Tga: return F::Tga;
    case P::Jp2: return F::Jp2;
    case P::J2k: return F::J2k;
    default: return std::nullopt;
    }
}

// Starts from FBase and overwrites only the fields shown on the tabs, so every other member keeps
// the value the caller passed in.
plat::SaveOptions PictureParamsDlg::Options() const
{
    plat::SaveOptions o = FBase;
    o.tiffCompression = plat::TiffCompression(FTiffCompression->currentIndex());
    o.gifInterlaced = FGifInterlaced->isChecked();
    o.jpegQuality = FJpegQuality->value();
    o.jpegProgressive = FJpegProgressive->isChecked();
    o.pcxCompressed = FPcxCompressed->isChecked();
    o.bmp32 = FBmp32->isChecked();
    o.pngCompression = FPngCompression->value();
    o.pngInterlaced = FPngInterlaced->isChecked();
    o.tgaCompressed = FTgaCompressed->isChecked();
    o.jpeg2000Rate = FJpeg2000Rate->value();
    return o;
}

// PageOf is checked before any dialog is built, so a portable map returns false without showing
// anything; on Cancel, options is left untouched.
bool PictureParamsDlg::Edit(QWidget* parent, plat::SaveFormat format, plat::SaveOptions& options)
{
    if (!PageOf(format))
        return false;
    PictureParamsDlg dlg(parent, format, options);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    options = dlg.Options();
    return true;
}
