// The main program: only one copy runs, it must be installed, it creates its windows in a fixed order,
// runs until the main window closes and then destroys the windows in the reverse order.
#include "app/startup/PivoraStartup.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/TBXNewDefaultTheme.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/graphics/WindowSurface.h"
#include "platform/instance/CloseChannel.h"
#include "platform/instance/InstanceLock.h"
#include "platform/shell/ProgramSignals.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // A write past the file-size limit fails with its error instead of ending the program.
    plat::setUpProgramSignals();
    // Module start, before anything else (also when the start stops at the single-copy check).
    std::srand(unsigned(std::time(nullptr)));
    FillVersInfoFileTypes();
    // The icon theme's folders are listed beside the toolkit's start.
    TMainShell::StartIconListing();

    // The media player plays through GStreamer (Qt would pick its FFmpeg back end first).
    setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
    // On a desktop that offers both, the window runs on X11 (XWayland under Wayland), whatever
    // platform plugins happen to be installed; QT_QPA_PLATFORM still chooses another.
    if (std::getenv("DISPLAY") && *std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    // The application object makes no window; the boxes below need it.
    QApplication app(argc, argv);
    // Only the name: a display name would be appended to every window's caption.
    QApplication::setApplicationName(QStringLiteral("Pivora"));
    // The desktop finds the launcher entry (pivora.desktop) by the windows' app id (Wayland) and
    // WM_CLASS (X11: the class part "Pivora" is the entry's StartupWMClass); the icon is the one the
    // entry names in the icon theme.
    QGuiApplication::setDesktopFileName(QStringLiteral("pivora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/pivora-48.png")));
    plat::setApplicationTitle(QStringLiteral("Pivora"));
    // The toolbar themes, before any window: the engine's "Default" is current until the
    // preferences choose one of ours.
    InitTBXThemes();
    RegisterPivoraThemes();
    // The toolkit's picture readers (its plugins, which the icons of the first paint go through)
    // are looked up on a worker while the windows are made.
    QThreadPool::globalInstance()->start([] { QImageReader::supportedImageFormats(); });

    plat::InstanceLock lock;
    if (lock.acquire() == plat::InstanceLock::State::HeldByOther) {
        plat::showMessage(QStringLiteral("Only one copy of Pivora can be running."));
        return 0;
    }
    // A settings file that cannot be read says so (reinstalling would not mend it) and is left as it is.
    QString registryError;
    if (ReadInstallPathOrError(registryError).isEmpty()) {
        plat::showMessage(!registryError.isEmpty()
                              ? registryError
                              : QStringLiteral("The application does not appear to be installed correctly. Please reinstall Pivora."));
        return 0;
    }
    // Closing the main window ends the program, not closing the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    int status = 0;
    {
        TFormList forms;
        CreatePivoraForms(forms, QCoreApplication::arguments());

        // The updater asks a running copy to close through this channel; it is answered as a user's
        // close of the main window would be.
        plat::CloseChannel closeChannel;
        if (lock.held())
            closeChannel.listenInBackground();
        QPointer<QWidget> mainForm = forms.MainForm();
        QObject::connect(&closeChannel, &plat::CloseChannel::closeRequested, [mainForm] {
            if (mainForm)
                mainForm->close();
        });

        // Closing the main window ends the program, whatever other windows are open. exit(), not
        // quit(): quit() would first ask every other window to close, and one that declines would
        // keep the program running after its main window has gone.
        QObject::connect(frmMain, &TfrmMain::Closed, &app, [] { QCoreApplication::exit(0); });
        mainForm->show();
        // Its drawing memory is made ready while the window manager maps it.
        plat::PrepareWindowSurface(mainForm);
        status = app.exec();
        forms.DestroyForms();
    }
    return status;
}
