/*
 * Shows the picture save dialog: a non-native QFileDialog with name filters from the static format
 * table, plus a preview label and an Advanced button set into its grid. Filter indices count from
 * 1 everywhere: FormatIndexFor answers 0 for no match, SetFilterIndex ignores anything outside
 * 1..Formats().size(), and extensionOf reads Formats().at(index - 1). Execute builds the request
 * from the object's state and shows the dialog through plat::showSaveDialog. It then completes and
 * checks the chosen name before keeping it.
 */
#include "mainwindow/SaveImageDlg.h"

#include "core/PictureService.h"
#include "mainwindow/PictureParamsDlg.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/SaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("Pivora - Save File");
constexpr int kPreviewSide = 160;

QString filterText(const SaveImageFormat& f)
{
    return QStringLiteral("%1 (%2)").arg(f.Description, f.Pattern);
}

QStringList filterTexts()
{
    QStringList out;
    for (const SaveImageFormat& f : SaveImageDlg::Formats())
        out << filterText(f);
    return out;
}

QString extensionOf(int index)
{
    // mid(2) drops the "*." of the pattern, so index 5 gives "png".
    return SaveImageDlg::Formats().at(index - 1).Pattern.mid(2);   // "*.jpg" -> "jpg"
}

plat::SaveDialogAnswer showFileDialog(QWidget* parent, const plat::SaveDialogRequest& r, plat::SaveOptions& options)
{
    QFileDialog dlg(parent, r.caption);
    dlg.setObjectName(QStringLiteral("SaveImageDlg"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setFilter(dlg.filter() | QDir::Hidden);
    // With a single filter, as in JPEG-only mode, only its description shows.
    if (r.filters.size() == 1)
        dlg.setOption(QFileDialog::HideNameFilterDetails);
    dlg.setNameFilters(r.filters);
    dlg.selectNameFilter(r.filters.value(r.filterIndex - 1));
    // QFileDialog adds this suffix to a typed name that has none; the filterSelected handler below
    // keeps it matching the chosen filter.
    dlg.setDefaultSuffix(extensionOf(r.filterIndex));
    const QFileInfo offered(r.fileName);
    if (!r.fileName.isEmpty()) {
        dlg.setDirectory(offered.absolutePath());
        dlg.selectFile(offered.fileName());
    }
    // indexOf gives -1 for an unknown filter, so the +1 and max fall back to entry 1; the PNG
    // filter at position 4 gives 5.
    auto current = [&] { return std::max(1, int(r.filters.indexOf(dlg.selectedNameFilter())) + 1); };
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&](const QString&) {
        dlg.setDefaultSuffix(extensionOf(current()));
    });

    // The preview and "Advanced" beside the dialog's own controls.
    auto* preview = new QLabel(&dlg);
    preview->setObjectName(QStringLiteral("imgPreview"));
    preview->setFixedSize(kPreviewSide, kPreviewSide);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    auto* advanced = new QPushButton(QStringLiteral("Advanced"), &dlg);
    advanced->setObjectName(QStringLiteral("btnAdvanced"));
    // The preview takes a new column over rows 0 and 1, and Advanced then lands in the last row of
    // that same column. Without a grid layout, neither widget is placed.
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) {
        grid->addWidget(preview, 0, grid->columnCount(), 2, 1, Qt::AlignTop);
        grid->addWidget(advanced, grid->rowCount() - 1, grid->columnCount() - 1);
    }
    // Only regular files are decoded, with a fast load aimed at 160 by 160; a result that is not
    // Ok clears the preview.
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        TPictureRequest request;
        request.Path = path;
        request.Target = QSize(kPreviewSide, kPreviewSide);
        request.Fast = true;
        const TPictureResult result = QFileInfo(path).isFile() ? LoadPicture(request) : TPictureResult();
        preview->setPixmap(result.Ok() ? QPixmap::fromImage(result.Image.scaled(
                                             kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                                       : QPixmap());
    });
    // options is the object's FOptions by reference, so whatever Edit changes in it stays even if
    // the file dialog is then cancelled.
    QObject::connect(advanced, &QPushButton::clicked, &dlg, [&] {
        PictureParamsDlg::Edit(&dlg, SaveImageDlg::Formats().at(current() - 1).Format, options);
    });

    plat::SaveDialogAnswer a;
    a.filterIndex = r.filterIndex;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return a;
    a.accepted = true;
    a.fileName = dlg.selectedFiles().first();
    a.filterIndex = current();
    return a;
}

} // namespace

SaveImageDlg::SaveImageDlg(QWidget* parent) : QObject(parent), FParent(parent) {}

// Two entries share "*.bmp" and F::Bmp, so a .bmp path maps to the Windows entry, the first match.
const QList<SaveImageFormat>& SaveImageDlg::Formats()
{
    using F = plat::SaveFormat;
    static const QList<SaveImageFormat> formats = {
        {QStringLiteral("JPEG Bitmap (JPG)"), QStringLiteral("*.jpg"), F::Jpeg},
        {QStringLiteral("CompuServe Bitmap (GIF)"), QStringLiteral("*.gif"), F::Gif},
        {QStringLiteral("TIFF Bitmap (TIF)"), QStringLiteral("*.tif"), F::Tiff},
        {QStringLiteral("PaintBrush (PCX)"), QStringLiteral("*.pcx"), F::Pcx},
        {QStringLiteral("Portable Network Graphics (PNG)"), QStringLiteral("*.png"), F::Png},
        {QStringLiteral("Windows Bitmap (BMP)"), QStringLiteral("*.bmp"), F::Bmp},
        // Written as a Windows bitmap: every reader today takes that.
        {QStringLiteral("OS/2 Bitmap (BMP)"), QStringLiteral("*.bmp"), F::Bmp},
        {QStringLiteral("Targa Bitmap (TGA)"), QStringLiteral("*.tga"), F::Tga},
        {QStringLiteral("Portable PixMap (PXM)"), QStringLiteral("*.pxm"), F::Pxm},
        {QStringLiteral("Portable PixMap (PPM)"), QStringLiteral("*.ppm"), F::Ppm},
        {QStringLiteral("Portable GreyMap (PGM)"), QStringLiteral("*.pgm"), F::Pgm},
        {QStringLiteral("Portable Bitmap (PBM)"), QStringLiteral("*.pbm"), F::Pbm},
        {QStringLiteral("JPEG2000 (JP2)"), QStringLiteral("*.jp2"), F::Jp2},
        {QStringLiteral("JPEG2000 Code Stream (J2K)"), QStringLiteral("*.j2k"), F::J2k},
    };
    return formats;
}

int SaveImageDlg::FormatIndexFor(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Matching is by substring: "photo.jpg" gives "*.jpg", entry 1; "x.jp" gives "*.jp", which
    // "*.jpg" contains, so also 1. A name without a dot gives "*", which every pattern contains,
    // so again 1.
    const QString pattern = QLatin1Char('*') + (dot < 0 ? QString() : name.mid(dot));
    const QList<SaveImageFormat>& all = Formats();
    for (int i = 0; i < all.size(); ++i)
        if (all[i].Pattern.contains(pattern, Qt::CaseSensitive))
            return i + 1;
    return 0;
}

void SaveImageDlg::SetFilterIndex(int index)
{
    // Anything else, such as FormatIndexFor's 0, keeps the earlier choice.
    if (index >= 1 && index <= Formats().size())
        FFilterIndex = index;
}

void SaveImageDlg::Preselect(const QString& path)
{
    SetFilterIndex(FormatIndexFor(path));
}

bool SaveImageDlg::Execute()
{
    plat::SaveDialogRequest request;
    request.caption = kCaption;
    // SetOnlyJpeg has set the index to 1, so it fits the one-entry list.
    request.filters = FOnlyJpeg ? QStringList{filterText(Formats().first())} : filterTexts();
    request.filterIndex = FFilterIndex;
    request.fileName = FFileName;
    const plat::SaveDialogAnswer answer =
        plat::showSaveDialog(request, [&] { return showFileDialog(FParent, request, FOptions); });
    if (!answer.accepted || answer.fileName.isEmpty())
        return false;
    SetFilterIndex(answer.filterIndex);
    QString name = answer.fileName;
    // For example, "holiday" with the PNG entry becomes "holiday.png"; a typed suffix stays even
    // when it differs from the chosen filter.
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + extensionOf(FFilterIndex);
    if (!plat::saveFormatForPath(name)) {
        plat::showErrorBox(QStringLiteral("Cannot save \"%1\": its extension names no picture format that can be written")
                               .arg(QFileInfo(name).fileName()));
        return false;
    }
    // Kept only after the check, so the next Execute offers this name.
    FFileName = name;
    return true;
}
