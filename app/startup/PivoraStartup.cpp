/*
 * Lists the program's windows as factories in creation order, makes them through the form list,
 * then adds the links that need several windows to exist. The links read the windows through the
 * global pointers such as frmMain, frmOptions and frmNewsgroups, and each one is tested for null
 * before use, so a missing window leaves only its own links out. The main window's factory is
 * replaced so that the picture named on the command line is decoded as the window is built.
 * Linking stops at once when the main window or the preferences dialog is missing.
 */
#include "app/startup/PivoraStartup.h"

#include "app/startup/BatchConvertLinks.h"
#include "app/startup/CaptureLinks.h"
#include "app/startup/MediaPlayerLinks.h"
#include "app/startup/NewsLinks.h"
#include "app/startup/NewsUploadLinks.h"
#include "app/startup/PictureEditLinks.h"
#include "app/startup/PropertiesLinks.h"
#include "app/startup/SearchLinks.h"
#include "app/startup/SlideShowLinks.h"
#include "app/startup/WebGrabLinks.h"

#include "core/PictureService.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "core/widgets/NewsAccountsPage.h"
#include "core/widgets/Options.h"
#include "core/widgets/RadioGroup.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MailCommands.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/UpdateForms.h"
#include "mainwindow/VuxIvAbout.h"
#include "mainwindow/VuxIvZipInfo.h"
#include "newsgroups/NewsgroupsHost.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "newstabs/DownloadTab.h"
#include "newstabs/NewsUploadTab.h"
#include "newstabs/PostDialogs.h"
#include "platform/dialogs/Dialogs.h"
#include "tools/CaptureInstructions.h"
#include "tools/HTTPImages.h"
#include "tools/MediaPlayer.h"
#include "tools/ScreenCapture.h"
#include "tools/Search.h"
#include "tools/SlideShow.h"
#include "tools/VuxIvBatchConvert.h"
#include "tools/WebImagesProgress.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <map>

namespace {

// Pairs a class name with a factory that makes a default-constructed T and hands it back as a
// QWidget.
template <class T>
TFormFactory form(const char* className)
{
    return {QString::fromLatin1(className), [] { return static_cast<QWidget*>(new T); }};
}

// The preferences dialog works on the main window's side of the preferences; without a main window
// (never in the program) it keeps that side itself.
QWidget* preferencesDialog()
{
    // frmMain is read when this factory runs, so the dialog must come after the main window in the
    // table.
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
    // These closures read frmOptions when they run, not the options reference passed in, so a
    // dialog gone by then is simply skipped.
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
        // The associations page is filled just before it is shown, each time it is asked for.
        if (page == QLatin1String("tabAssociations"))
            frmOptions->FillAssociations();
        frmOptions->ShowPage(pageNamed(page));
    });
    // Without a main window the scale choice reports false.
    options.OnViewerScale = [](bool scale) { return frmMain && frmMain->ViewerScaleChanged(scale); };
    options.ProgramFile = QCoreApplication::applicationFilePath();
    options.Associations.ReadRegistrations = [] { return FileTypeRegistrations(); };
    options.Associations.RegisterFileType = [](const QString& ext, const QString& progId, const QString& description,
                                               const QString& program, const QString& displayName, int iconIndex) {
        RegisterFileType(ext, progId, description, program, displayName, iconIndex, false);
    };
    options.Associations.UnregisterFileType = [](const QString& ext) { UnregisterFileType(ext); };
    options.Associations.NotifyAssociationsChanged = [] { NotifyAssociationsChanged(); };
    // The extension comes without its dot and one is added: "jpg" is asked for as ".jpg".
    options.Associations.TypeOf = [](const QString& ext) { return FileTypeMimeType(QLatin1Char('.') + ext); };
}

// The newsgroup window's view of the preferences dialog: its current news account.
class OptionsNewsgroupsHost final : public INewsgroupsHost {
public:
    QString InstallFolder() const override { return ReadInstallPath(); }
    QString NewsServer() const override { return page() ? page()->edtNewsServer->text() : QString(); }
    // Without the news page the port falls back to 119, the channels to 1 and the download type to
    // 0.
    int NewsPort() const override { return page() ? page()->edtNewsPort->text().toInt() : 119; }
    int NewsChannels() const override { return page() ? page()->edtNewsChannels->text().toInt() : 1; }
    TNewsLogin NewsLogin() override { return page() ? page()->LoginForJob() : TNewsLogin(); }
    int NewsDownloadType() const override { return page() ? page()->rgDownloadType->itemIndex() : 0; }
    bool IsPlaceholderServer(const QString& Server) const override { return Server == kNewsServerPlaceholder; }
    void ShowNewsPreferences(bool Modal) override
    {
        if (!frmOptions)
            return;
        // Modal opening prompts for an account only for the length of ShowPage, as the upload host
        // does; otherwise the News page is selected and the dialog shown without waiting, with the
        // flag untouched.
        if (Modal) {
            frmOptions->FPromptForAccount = true;
            frmOptions->ShowPage(TfrmOptions::tabNews);
            frmOptions->FPromptForAccount = false;
        } else {
            frmOptions->SetActivePage(TfrmOptions::tabNews);
            frmOptions->show();
        }
    }
    bool SaveSettings() override
    {
        // False without the dialog, otherwise the result guarded gives for the save.
        return frmOptions && plat::guarded([] { frmOptions->SaveSettings(); });
    }

private:
    static NewsAccountsPage* page() { return frmOptions ? frmOptions->NewsPage : nullptr; }
};

OptionsNewsgroupsHost& newsgroupsHost()
{
    // Made on first call and kept until the program ends, so the pointer the newsgroup window
    // holds stays valid.
    static OptionsNewsgroupsHost host;
    return host;
}

// The newsgroup window, its chooser and the entries that show them.
void connectNewsgroups()
{
    if (!frmNewsgroups)
        return;
    frmNewsgroups->SetHost(&newsgroupsHost());
    frmNewsgroups->ShowServerLists = [] {
        if (frmNewsGroupList)
            ShowTakingInput(frmNewsGroupList);
    };
    if (frmNewsGroupList)
        frmNewsGroupList->SetNewsgroups(frmNewsgroups);
    if (frmOptions) {
        // The newsgroup window is the connection's context, so the News page's request stops being
        // handled once that window is destroyed.
        QObject::connect(frmOptions->NewsPage, &NewsAccountsPage::GetGroupsRequested, frmNewsgroups, [] { ShowNewsgroupsWindow(); });
        // The page is told the groups window is available only after its request has been
        // connected.
        frmOptions->NewsPage->SetGroupsWindowAvailable(true);
    }
    // Bound as the shell's handlers: an item without one stays disabled whatever the settings say.
    if (frmMain && frmMain->Shell())
        for (const char* name : {"mnuShowGroups", "btnGetGroups"})
            frmMain->Shell()->SetHandler(QString::fromLatin1(name), [] { ShowNewsgroupsWindow(); });
}

// The mail archive's progress window and Help, "About".
void connectMailAndAbout()
{
    if (!frmMain || !frmMain->Shell())
        return;
    if (frmMain->MailCommands())
        frmMain->MailCommands()->SetProgressWindow(frmZipInfo);
    if (frmAbout)
        frmMain->Shell()->SetHandler(QStringLiteral("mnuAbout"), [] {
            if (frmAbout)
                frmAbout->ShowModal();
        });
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
    std::vector<TFormFactory> table = PivoraFormTable();
    // The picture the arguments name is decoded while the windows are made: its picture service
    // is made first and becomes the main window's. The window has its arguments as soon as it is
    // made.
    table.front().Create = [Arguments] {
        auto* pictures = new TPictureService;
        TfrmMain::DecodeNamedPicture(*pictures, Arguments);
        auto* made = new TfrmMain(nullptr, pictures);
        made->SetArguments(Arguments);
        return static_cast<QWidget*>(made);
    };
    Forms.CreateForms(table);
    // Without the main window or the preferences dialog the other windows still exist but none of
    // these links are made.
    if (!frmMain || !frmOptions)
        return;
    if (frmAskforDownload)
        frmAskforDownload->OnAskAgainClick = [] {
            // frmMain is tested at click time, not when the handler is set.
            if (frmMain)
                frmMain->SaveSettingsWhenLoaded();
        };
    connectPreferences(*frmMain, *frmOptions);
    ConnectPictureEdit(*frmMain);
    ConnectProperties(*frmMain);
    // Without a search window there is no results pane, and the media player and slide show are
    // linked with null in its place.
    TSearchResultsPane* results = frmSearch ? ConnectSearch(*frmMain, *frmSearch) : nullptr;
    if (frmMediaPlayer)
        ConnectMediaPlayer(*frmMain, *frmMediaPlayer, results);
    if (frmSlideshow)
        ConnectSlideShow(*frmMain, *frmSlideshow, frmSlideShowSpeed, results);
    if (frmBatchConvert)
        ConnectBatchConvert(*frmMain, *frmBatchConvert);
    if (frmScreenCapture && frmCaptureInstructions)
        ConnectScreenCapture(*frmMain, *frmScreenCapture, *frmCaptureInstructions);
    if (frmHTTPImages)
        ConnectWebGrabber(*frmMain, *frmHTTPImages, frmWebImagesProgress);
    connectNewsgroups();
    connectMailAndAbout();
    TDownloadTab* downloads = ConnectNewsTabs(*frmMain);
    newstabs::TNewsUploadTab* uploads = ConnectNewsUpload(*frmMain);
    // The download tab reports upload codes to the upload tab. If the upload tab is destroyed
    // first the destroyed signal clears that pointer; if the download tab goes first, being the
    // context object drops the connection.
    if (downloads && uploads) {
        downloads->SetUploadReports(uploads);
        QObject::connect(uploads, &QObject::destroyed, downloads, [downloads] { downloads->SetUploadReports(nullptr); });
    }
}
