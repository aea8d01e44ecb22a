#include "app/startup/PivoraStartup.h"

#include "app/startup/MediaPlayerLinks.h"

#include "core/widgets/Options.h"
#include "mainwindow/EmptyForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "platform/dialogs/Dialogs.h"
#include "tools/MediaPlayer.h"

#include <map>

namespace {

template <class T>
TFormFactory form(const char* className)
{
    return {QString::fromLatin1(className), [] { return static_cast<QWidget*>(new T); }};
}

// The preferences dialog works on the main window's side of the preferences; without a main window
// (never in the program) it keeps that side itself.
QWidget* preferencesDialog()
{
    return new TfrmOptions(frmMain ? frmMain->Settings() : nullptr);
}

TfrmOptions::TPage pageNamed(const QString& name)
{
    static const std::map<QString, TfrmOptions::TPage> pages{
        {QStringLiteral("tabfile"), TfrmOptions::tabfile},   {QStringLiteral("tabEmail"), TfrmOptions::tabEmail},
        {QStringLiteral("tabImage"), TfrmOptions::tabImage}, {QStringLiteral("tabNews"), TfrmOptions::tabNews},
        {QStringLiteral("tabThumbs"), TfrmOptions::tabThumbs}, {QStringLiteral("tabZip"), TfrmOptions::tabZip},
        {QStringLiteral("tabWeb"), TfrmOptions::tabWeb},
        {QStringLiteral("tabAssociations"), TfrmOptions::tabAssociations},
    };
    const auto it = pages.find(name);
    return it == pages.end() ? frmOptions->ActivePage() : it->second;
}

// The links between the main window and the preferences dialog.
void connectPreferences(TfrmMain& main, TfrmOptions& options)
{
    main.OnSaveSettings = [] {
        if (frmOptions)
            plat::guarded([] { frmOptions->SaveSettings(); });
    };
    main.OnLoadSettings = [] {
        if (frmOptions)
            plat::guarded([] { frmOptions->LoadSettings(); });
    };
    main.Shell()->SetOptionsDialog([](const QString& page) {
        if (!frmOptions)
            return;
        if (page == QLatin1String("tabAssociations"))
            frmOptions->FillAssociations();
        frmOptions->ShowPage(pageNamed(page));
    });
    options.OnViewerScale = [](bool scale) { return frmMain && frmMain->ViewerScaleChanged(scale); };
}

} // namespace

std::vector<TFormFactory> PivoraFormTable()
{
    // The main window's creation makes what the others use, and the preferences dialog (third) loads
    // every setting into the main window and into the update question (second), so the order matters.
    return {
        form<TfrmMain>("TfrmMain"),
        form<TfrmAskforDownload>("TfrmAskforDownload"),
        {QStringLiteral("TfrmOptions"), preferencesDialog},
        form<TfrmMediaPlayer>("TfrmMediaPlayer"),
        form<TfrmNewsgroups>("TfrmNewsgroups"),
        form<TfrmScreenCapture>("TfrmScreenCapture"),
        form<TfrmSearch>("TfrmSearch"),
        form<TfrmSlideshow>("TfrmSlideshow"),
        form<TfrmAbout>("TfrmAbout"),
        form<TfrmCaptureInstructions>("TfrmCaptureInstructions"),
        form<TfrmNewsGroupList>("TfrmNewsGroupList"),
        form<TfrmSlideShowSpeed>("TfrmSlideShowSpeed"),
        form<TfrmZipInfo>("TfrmZipInfo"),
        form<TfrmDownloadProgress>("TfrmDownloadProgress"),
        form<TfrmHTTPImages>("TfrmHTTPImages"),
        form<TfrmWebImagesProgress>("TfrmWebImagesProgress"),
        form<TfrmPleaseWait>("TfrmPleaseWait"),
        form<TfrmPost>("TfrmPost"),
        form<TfrmPostAntiSpam>("TfrmPostAntiSpam"),
        form<TfrmBatchConvert>("TfrmBatchConvert"),
    };
}

void CreatePivoraForms(TFormList& Forms, const QStringList& Arguments)
{
    Forms.CreateForms(PivoraFormTable());
    if (!frmMain || !frmOptions)
        return;
    frmMain->SetArguments(Arguments);
    connectPreferences(*frmMain, *frmOptions);
    if (frmMediaPlayer)
        ConnectMediaPlayer(*frmMain, *frmMediaPlayer);
}
