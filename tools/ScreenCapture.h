#pragma once
// The window picker: a red frame around the window under the mouse, F6 to capture it and Esc to end,
// seen in any program through the system-event watcher. The frame is a shaped window outside the
// window manager: its own 28-pixel caption bar and 3-pixel borders, a ring through whose middle the
// window below shows and takes the mouse. A 30 ms timer follows the mouse while the picker runs.
//
// Also the area picker of the Freehand capture: a still of the whole screen, shown full screen, on
// which the user drags the rectangle to keep.
#include "platform/x11/X11Windows.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>

class TWatch;

class TfrmScreenCapture : public QWidget {
    Q_OBJECT
public:
    explicit TfrmScreenCapture(QWidget* owner = nullptr);
    ~TfrmScreenCapture() override;

    bool FRunning = false;            // the picker runs
    bool FCaptureRequested = false;   // F6 pressed while the frame was visible
    bool FCancelled = false;          // Esc pressed on the frame; cleared when the picker starts

    TWatch* Watch1() const { return FWatch; }

    // What the picker does through the main window: capture the window with this rectangle on the
    // screen into a new tab, and show the main window again when it ends.
    std::function<void(const QRect& Outer)> CaptureWindowToTab;
    std::function<void()> ShowMain;

    // Starts the picker (FRunning set by the caller first); it runs on the event loop until FRunning
    // is cleared, then hides the frame, stops watching and shows the main window.
    void CaptureLoop();
    bool LoopRunning() const { return FPoll.isActive(); }

    // The frame around a window's outer rectangle: its client area takes the window's size, the
    // frame goes to the window's top - 28 and left - 3.
    void PlaceOver(const QRect& Outer);
    void ShapeFrame();
    QRect FrameTarget() const { return FTarget; }

    static constexpr int kCaption = 28;
    static constexpr int kBorder = 3;

protected:
    void keyPressEvent(QKeyEvent* event) override;   // FormKeyDown
    void paintEvent(QPaintEvent* event) override;

private:
    void Poll();
    void EndLoop();
    void Watch1KeyNative(int wParam, int lParam);
    void Watch1WindowMoved(int Handle);
    bool OwnWindow(plat::x11::WindowId Window) const;

    TWatch* FWatch;
    QTimer FPoll;
    plat::x11::WindowId FWindow = 0;     // under the mouse, with its rectangle
    plat::x11::WindowId FPrevious = 0;
    QRect FTarget;
    bool FCapturing = false;
};

extern TfrmScreenCapture* frmScreenCapture;

// The Freehand rectangle: shows Still over the whole screen and returns the dragged rectangle in
// screen pixels, or a null rectangle when the user cancels (Esc or the right button).
class TAreaPicker : public QWidget {
    Q_OBJECT
public:
    explicit TAreaPicker(const QImage& Still);
    QRect Pick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Done(const QRect& Result);

    QImage FStill;
    QPoint FAnchor;
    QRect FDrag;
    bool FDragging = false;
    bool FDone = false;
    QRect FResult;
};
