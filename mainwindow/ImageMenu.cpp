/*
 * Runs the Image menu's commands on a picture loaded apart from the viewer. Each command first
 * calls LoadSelectedIntoOffscreenView, which reads the first selected file and refuses a failed or
 * partial read. The colour and effect commands then edit through TPreviewsDialog and the format
 * command through PictureParamsDlg. An accepted edit ends in AskToSave, which saves through
 * TSaveCommands with the view's options.
 */
#include "mainwindow/ImageMenu.h"

#include "core/PictureService.h"
#include "mainwindow/PictureParamsDlg.h"
#include "mainwindow/PreviewsDialog.h"
#include "mainwindow/SaveCommands.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/ImageOps.h"

TImageMenu::TImageMenu(IPictureCommandsHost* Host, TSaveCommands* Saves)
    : QObject(Host->Owner()), FHost(Host), FSaves(Saves)
{
    // Set once here. Loading never resets Options, so edits made in the format dialog carry over
    // to later files.
    FOffscreenView.Options.jpeg2000Rate = 0.015;
}

bool TImageMenu::LoadSelectedIntoOffscreenView()
{
    const QStringList selected = FHost->SelectedFiles();
    if (selected.isEmpty())
        return false;
    const TPictureResult loaded = LoadOffUiThread(selected.first());
    // A partial read is refused like a failed one, and the previous picture stays.
    if (!loaded.Ok() || loaded.Partial)
        return false;
    FOffscreenView.Picture = loaded.Image;
    FOffscreenView.Format = loaded.Format;
    return true;
}

void TImageMenu::AskToSave()
{
    if (plat::messageDlg(QStringLiteral("Would you like to save your changes?"), plat::DialogType::Confirmation,
                         plat::mbYesNo) == plat::ModalResult::Yes)
        FSaves->SaveSourceAs(FOffscreenView.Picture, FOffscreenView.Options);
}

void TImageMenu::ShowPreviews(bool Effects)
{
    if (!LoadSelectedIntoOffscreenView())
        return;
    TPreviewsDialog dlg(FHost->Owner(), FOffscreenView.Picture,
                        Effects ? TPreviewsDialog::EffectPages() : TPreviewsDialog::ColourPages());
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The picture is replaced only on acceptance, and only then is saving offered.
    FOffscreenView.Picture = dlg.Result();
    AskToSave();
}

void TImageMenu::mnuImageColorsClick()
{
    ShowPreviews(false);
}

void TImageMenu::mnuImageEffectsClick()
{
    ShowPreviews(true);
}

void TImageMenu::mnuImageFormatClick()
{
    if (!LoadSelectedIntoOffscreenView())
        return;
    const auto page = PictureParamsDlg::PageFormatFor(FOffscreenView.Format);
    // A format with no page opens nothing; the save question follows only when the dialog reports
    // a change.
    if (page && PictureParamsDlg::Edit(FHost->Owner(), *page, FOffscreenView.Options))
        AskToSave();
}

void TImageMenu::mnuImageCalcColorsClick()
{
    if (!LoadSelectedIntoOffscreenView())
        return;
    plat::showMessage(QStringLiteral("The active images has ") + QString::number(plat::countColours(FOffscreenView.Picture))
                      + QStringLiteral(" colors."));
}
