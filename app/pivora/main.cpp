// The main program: only one copy runs, it must be installed, it creates its windows in a fixed order,
// runs until the main window closes and then destroys the windows in the reverse order.
#include "core/Options.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/EmptyForms.h"
#include "mainwindow/FormList.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/instance/CloseChannel.h"
#include "platform/instance/InstanceLock.h"

#include <QApplication>
#include <QPointer>

#include <cstdlib>
#include <ctime>

namespace {

template <class T>
TFormFactory form(const char* className)
{
    return {QString::fromLatin1(className), [] { return static_cast<QWidget*>(new T); }};
}

// The preferences dialog on the main window's side of the preferences (without a main window the
// dialog keeps that side itself); the main window saves and reloads through it.
TfrmOptions* preferencesDialog()
{
    auto* dialog = new TfrmOptions(frmMain ? frmMain->Settings() : nullptr);
    if (frmMain) {
        frmMain->OnSaveSettings = [] {
            if (frmOptions)
                plat::guarded([] { frmOptions->SaveSettings(); });
        };
        frmMain->OnLoadSettings = [] {
            if (frmOptions)
                plat::guarded([] { frmOptions->LoadSettings(); });
        };
    }
    return dialog;
}

// The program's windows in the order they are created; the first is the main window. The main
// window's creation makes what the others use, and the preferences dialog (third) loads every setting
// into the main window and into the update question (second), so the order matters.
std::vector<TFormFactory> formTable()
{
    return {
        form<TfrmMain>("TfrmMain"),
        form<TfrmAskforDownload>("TfrmAskforDownload"),
        {QStringLiteral("TfrmOptions"), [] { return static_cast<QWidget*>(preferencesDialog()); }},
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

} // namespace

int main(int argc, char** argv)
{
    // Module start, before anything else (also when the start stops at the single-copy check).
    std::srand(unsigned(std::time(nullptr)));
    FillVersInfoFileTypes();

    // The application object makes no window; the boxes below need it.
    QApplication app(argc, argv);
    // Only the name: a display name would be appended to every window's caption.
    QApplication::setApplicationName(QStringLiteral("Pivora"));
    plat::setApplicationTitle(QStringLiteral("Pivora"));

    plat::InstanceLock lock;
    if (lock.acquire() == plat::InstanceLock::State::HeldByOther) {
        plat::showMessage(QStringLiteral("Only one copy of Pivora can be running."));
        return 0;
    }
    if (ReadInstallPath().isEmpty()) {
        plat::showMessage(QStringLiteral("The application does not appear to be installed correctly. Please reinstall Pivora."));
        return 0;
    }
    app.setProperty("HelpFile", QStringLiteral("Pivora.chm"));
    // Closing the main window ends the program, not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    int status = 0;
    {
        TFormList forms;
        forms.CreateForms(formTable());

        // The updater asks a running copy to close through this channel; it is answered as a user's
        // close of the main window would be.
        plat::CloseChannel closeChannel;
        if (lock.held())
            closeChannel.listen();
        QPointer<QWidget> mainForm = forms.MainForm();
        QObject::connect(&closeChannel, &plat::CloseChannel::closeRequested, [mainForm] {
            if (mainForm)
                mainForm->close();
        });

        mainForm->show();
        status = app.exec();
        forms.DestroyForms();
    }
    return status;
}
