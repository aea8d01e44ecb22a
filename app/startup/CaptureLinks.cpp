/*
 * Connects the screen capture to the main window. TMainCaptureHost is the window's side of
 * ICaptureHost: it shows and hides the capture tab, adds toolbars to a dock, enables image
 * commands, hides or shows the window, and adds captured files to the thumbnail list.
 * ConnectScreenCapture creates the tabs object, which is parented to the main window and deletes
 * the host when destroyed. It then hands the window callables that read the picker frame's flags
 * and binds the Exit and three capture menu handlers.
 */
#include "app/startup/CaptureLinks.h"

#include "mainwindow/GradientDock.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/StatusPanels.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/viewer/ImageView.h"
#include "tools/CaptureHost.h"
#include "tools/CaptureInstructions.h"
#include "tools/CaptureTabs.h"
#include "tools/ScreenCapture.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QToolBar>

namespace {

class TMainCaptureHost final : public ICaptureHost {
public:
    explicit TMainCaptureHost(TfrmMain& Main) : FMain(&Main) {}

    QWidget* PageBody() const override { return FMain->Shell()->PageBody(QStringLiteral("tabScreenCapture")); }
    void AddToolbar(QToolBar* Bar) override
    {
        if (TGradientDock* dock = FMain->Shell()->Dock(QStringLiteral("TBDock3")))
            dock->AddToolbar(Bar);
    }
    // The hidden capture tab is made visible before it becomes current.
    void ShowCapturePage() override
    {
        QTabWidget* pages = FMain->Shell()->Pages();
        QWidget* page = FMain->Shell()->Page(QStringLiteral("tabScreenCapture"));
        pages->setTabVisible(pages->indexOf(page), true);
        pages->setCurrentWidget(page);
    }
    // The display page becomes current before the capture tab is hidden, so the tab widget's
    // current page is the display page rather than whichever tab it would pick.
    void CloseCapturePage() override
    {
        QTabWidget* pages = FMain->Shell()->Pages();
        QWidget* page = FMain->Shell()->Page(QStringLiteral("tabScreenCapture"));
        if (QWidget* display = FMain->Shell()->Page(QStringLiteral("tabDisplay")))
            pages->setCurrentWidget(display);
        pages->setTabVisible(pages->indexOf(page), false);
    }
    void EnableImageCommands(bool Enable) override { FMain->EnableImageCommands(Enable); }
    // True only when the viewer holds a non-null image.
    bool ViewerHasPicture() const override { return !FMain->Dst()->image().isNull(); }
    void SetSizeText(const QString& Text) override { FMain->SetStatusText(TStatusPanel::CacheSize, Text); }
    void AddThumbNode(const QString& Path) override { FMain->lvThumbs()->Model()->AddFile(Path); }
    void HideMain() override { FMain->hide(); }
    void ShowMain() override
    {
        FMain->show();
        FMain->raise();
        FMain->activateWindow();
    }
    // Every visible top-level widget of the application, not only the main window.
    QList<QWidget*> OwnWindows() const override
    {
        QList<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown << w;
        return shown;
    }
    QWidget* MainWidget() const override { return FMain; }

private:
    TfrmMain* FMain;
};

} // namespace

TCaptureTabs* ConnectScreenCapture(TfrmMain& Main, TfrmScreenCapture& Frame, TfrmCaptureInstructions& Instructions)
{
    auto* host = new TMainCaptureHost(Main);
    auto* tabs = new TCaptureTabs(*host, Frame, Instructions, &Main);
    QObject::connect(tabs, &QObject::destroyed, [host] { delete host; });
    // Creation step 9: the edit and save items are disabled until the first capture.
    tabs->EnableCaptureMenus(false);

    QPointer<TfrmScreenCapture> frame(&Frame);
    // Each callable reads the frame's flag through a QPointer and gives false once the frame has
    // been destroyed.
    Main.CaptureRequestedState = [frame] { return frame && frame->FCaptureRequested; };
    Main.CaptureCancelledState = [frame] { return frame && frame->FCancelled; };
    Main.lvThumbs()->StopCapture = [frame] {
        if (frame)
            frame->FRunning = false;
    };
    TMainShell* shell = Main.Shell();
    QPointer<TfrmMain> main(&Main);
    // Exit first clears the picker frame's running flag and only then closes the main window.
    shell->SetHandler(QStringLiteral("mnuExit"), [frame, main] {
        if (frame)
            frame->FRunning = false;
        if (main)
            main->close();
    });
    // The tabs object is parented to the main window, so these handlers hold a raw pointer to it.
    shell->SetHandler(QStringLiteral("mnuCaptureDeskTop"), [tabs] { tabs->mnuCaptureDeskTopClick(); });
    shell->SetHandler(QStringLiteral("mnuCaptureObject"), [tabs] { tabs->mnuCaptureObjectClick(); });
    shell->SetHandler(QStringLiteral("mnuCaptureArea"), [tabs] { tabs->mnuCaptureAreaClick(); });
    return tabs;
}
