/*
 * Prints each selected file through its own preview dialog, runs page setup, and launches the
 * external editor. TPrintCommands creates one QPrinter at first use and shares it between preview
 * and page setup, so settings chosen in setup apply to later prints. TExternalEditor flips the
 * host's edit check state around launching the focused file with the configured program.
 */
#include "mainwindow/PrintCommands.h"

#include "core/PictureService.h"
#include "core/PivoraOptions.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/SaveCommands.h"
#include "platform/dialogs/Dialogs.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

TPrintCommands::TPrintCommands(IPictureCommandsHost* Host)
    : QObject(Host->Owner()), FHost(Host)
{
}

TPrintCommands::~TPrintCommands() = default;

QPrinter* TPrintCommands::Printer()
{
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return FPrinter.get();
}

void TPrintCommands::PaintFitted(QPrinter* Printer, const QImage& Picture)
{
    QPainter p(Printer);
    // The paint rect is in device pixels with the painter's origin at its top-left, so the area
    // starts at 0,0. Example: on a 4000 x 6000 area, a 1000 x 500 picture is scaled to 4000 x 2000
    // and drawn at (0, 2000).
    const QRectF page = Printer->pageLayout().paintRectPixels(Printer->resolution());
    const QRectF area(QPointF(0, 0), page.size());
    QSizeF size = QSizeF(Picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, Picture);
}

void TPrintCommands::mnuPrintClick()
{
    // A file that fails to load gets an error box and the loop moves on; each loaded file gets its
    // own modal preview.
    for (const QString& path : FHost->SelectedFiles()) {
        const TPictureResult loaded = LoadOffUiThread(path);
        if (!loaded.Ok()) {
            plat::showErrorBox(QStringLiteral("Cannot print \"%1\": %2")
                                   .arg(path, loaded.Error.isEmpty() ? QStringLiteral("it holds no picture") : loaded.Error));
            continue;
        }
        if (ShowInEditImage)
            ShowInEditImage(loaded.Image);
        QPrintPreviewDialog preview(Printer(), FHost->Owner());
        preview.setObjectName(QStringLiteral("PrintPreviewDialog"));
        preview.setWindowTitle(QStringLiteral("Print"));
        // The picture is captured by value so that every repaint the preview requests (zoom, page
        // setup inside it) can draw it again.
        const QImage picture = loaded.Image;
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                [picture](QPrinter* printer) { PaintFitted(printer, picture); });
        preview.exec();
    }
}

void TPrintCommands::mnuPrintSetupClick()
{
    QPageSetupDialog setup(Printer(), FHost->Owner());
    setup.setObjectName(QStringLiteral("PageSetupDialog"));
    setup.exec();
}

TExternalEditor::TExternalEditor(IPictureCommandsHost* Host, std::function<bool()> EditChecked,
                                 std::function<void(bool)> SetEditChecked)
    : QObject(Host->Owner()), Open(OpenWithProgram), FHost(Host), FChecked(std::move(EditChecked)),
      FSetChecked(std::move(SetEditChecked))
{
}

void TExternalEditor::btnEditClick()
{
    // Each call to invert flips the host's check state once.
    auto invert = [this] { FSetChecked(!FChecked()); };
    invert();
    if (FHost->SelectedPath().isEmpty()) {
        ShowInfo(QStringLiteral("You must select a file first."), -1);
        return;
    }
    QString program;
    // A UseBuiltin of 1 takes the configured editor, with "<default>" meaning an empty program,
    // i.e. the associated one. 0 keeps the program empty, and any other value returns here after
    // the single flip above.
    if (PivoraOptions.UseBuiltin == 1) {
        program = PivoraOptions.Editor == QLatin1String("<default>") ? QString() : PivoraOptions.Editor;
    } else if (PivoraOptions.UseBuiltin != 0) {
        return;
    }
    // This second flip restores the check state the button had before the click.
    invert();
    // The focused item may be gone while a selection path is remembered: nothing to open then.
    const QString document = FHost->FocusedPath();
    if (document.isEmpty())
        return;
    const int result = Open(document, program);
    // A result of 32 or less is a failure under Open's convention: the check is flipped once more
    // and the launcher's error text is shown.
    if (result <= 32) {
        invert();
        QString text;
        ShellExecuteErrorText(result, text);
        plat::showMessage(text);
    }
}
