#pragma once
// The web picture grabber "Pivora - Grab Web Images!": a small tool window that stays on top, beside
// the browser the user works in. The page's address comes from its address box (typed, pasted or a
// URL dropped on the window), else, once a browser has been chosen, from the X selection (PRIMARY)
// when that holds one http or https address. "Save Images" saves the pictures the page references
// into the web images folder (TWebGrabRun), with TfrmWebImagesProgress showing the run.
//
// On X11, while the window is shown, the system-event watcher reports the desktop's windows: a
// browser window that moves takes the grabber to its top right edge, one that is activated or
// clicked becomes the chosen browser (FBrowserWnd, kept across closing). A browser window is a
// top-level window whose WM_CLASS instance or class is a known browser's, or whose title names one.
// Elsewhere (Wayland, offscreen) nothing is followed.
//
// A run whose page could not be read says so under the address box (lblResult: what failed and
// why), since the progress window closes at the run's end; the next run clears it. The window is
// always tall enough for every item of its toolbar and that text.
#include "platform/x11/X11Windows.h"

#include <QWidget>

#include <memory>

class IHTTPImagesHost;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class QToolBar;
class TWatch;
class TWebGrabRun;
class TfrmWebImagesProgress;

class TfrmHTTPImages : public QWidget {
    Q_OBJECT
public:
    explicit TfrmHTTPImages(QWidget* owner = nullptr);
    ~TfrmHTTPImages() override;

    // The width at which every caption of the toolbar shows whole.
    int NeededWidth() const;

    void SetHost(IHTTPImagesHost* Host);
    void SetProgress(TfrmWebImagesProgress* Progress);

    QLineEdit* edtAddress = nullptr;
    QLabel* lblResult = nullptr;   // the last run's page failure, hidden when there is none
    QToolBar* TBToolbar1 = nullptr;
    QAction* TBItem7 = nullptr;   // "Save Images"
    QAction* TBItem2 = nullptr;   // "Options"
    QAction* TBItem1 = nullptr;   // "Quit"
    QAction* TBItem3 = nullptr;   // "Help"
    QAction* TBItem8 = nullptr;   // "Save HTML", hidden
    QAction* TBItem6 = nullptr;   // "Full Save", hidden

    plat::x11::WindowId FBrowserWnd = 0;

    void TBItem7Click();
    TWebGrabRun* Run() const { return FRun.get(); }

    // Whether a top-level (client) window is a browser's.
    static bool IsBrowserFrame(plat::x11::WindowId Window);
    static bool IsBrowserClass(const QString& Instance, const QString& ClassName);
    static bool IsBrowserTitle(const QString& Title);

    // The watcher's events, by the window they concern (public for the tests).
    void FollowWindow(plat::x11::WindowId Window);
    void SelectWindow(plat::x11::WindowId Window);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PlaceNextTo(plat::x11::WindowId Window);
    void StartWatching();
    void StopWatching();
    void ApplyIcons();
    void ShowResult(const QString& Text);
    // The height that shows the address box, the result and every toolbar item whole.
    int NeededHeight(int Width) const;
    void FitHeight(bool Exactly);

    QFrame* FPanel = nullptr;
    IHTTPImagesHost* FHost = nullptr;
    std::unique_ptr<TWebGrabRun> FRun;
    TWatch* FWatch = nullptr;
    QTimer* FSettle = nullptr;
    bool FWatching = false;
    bool FCentred = false;
};

extern TfrmHTTPImages* frmHTTPImages;
