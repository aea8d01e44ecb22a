/*
 * Shows a red frame that follows the top-level window under the pointer, and a full-screen picker
 * for an area of a still image. CaptureLoop starts the three watches and a poll timer. Each Poll
 * places the frame over a newly hovered window. Once the key watch has set FCaptureRequested, Poll
 * hides the frame and passes that window's rectangle to CaptureWindowToTab. Clearing FRunning, by
 * key watch or Escape on the frame, makes the next Poll call EndLoop, which stops everything and
 * calls ShowMain. TAreaPicker runs its own event loop in Pick until a drag or a cancel gives a
 * rectangle.
 */
#include "tools/ScreenCapture.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/x11/X11Capture.h"
#include "tools/Watch.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

// Points at the live frame. The destructor clears it only while it still points at this one.
TfrmScreenCapture* frmScreenCapture = nullptr;

namespace {
const QColor kRed(255, 0, 0);
constexpr int kPollMs = 30;
} // namespace

TfrmScreenCapture::TfrmScreenCapture(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    , FWatch(new TWatch(this))
{
    setObjectName(QStringLiteral("frmScreenCapture"));
    setWindowTitle(QStringLiteral("F5 to Capture"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
    QPalette p = palette();
    p.setColor(QPalette::Window, kRed);
    setPalette(p);
    setAutoFillBackground(true);
    resize(200 + 2 * kBorder, 100 + kCaption + kBorder);
    // Sets the mask before the first show, so the frame never appears as a solid block.
    ShapeFrame();   // FormCreate
    FWatch->OnKeyNative = [this](TWatch*, int w, int l) { Watch1KeyNative(w, l); };
    FWatch->OnWindowMoved = [this](TWatch*, int Handle, const QString&) { Watch1WindowMoved(Handle); };
    FPoll.setInterval(kPollMs);
    connect(&FPoll, &QTimer::timeout, this, [this] { plat::guarded([this] { Poll(); }); });
    frmScreenCapture = this;
}

// Stops the same three watches as EndLoop, in the same order.
TfrmScreenCapture::~TfrmScreenCapture()
{
    // FormDestroy
    FWatch->Stop(wkShell);
    FWatch->Stop(wkCBT);
    FWatch->Stop(wkKey);
    if (frmScreenCapture == this)
        frmScreenCapture = nullptr;
}

// The mask is the ring between the window's rectangle and the client area, each shrunk by 2
// pixels, so the window beneath shows through the hole. When the frame is too small for a valid
// client area, the whole shrunk rectangle stays opaque.
void TfrmScreenCapture::ShapeFrame()
{
    const QRect outer = rect().adjusted(2, 2, -2, -2);
    const QRect client = QRect(kBorder, kCaption, width() - 2 * kBorder, height() - kCaption - kBorder).adjusted(2, 2, -2, -2);
    QRegion ring(outer);
    if (client.isValid())
        ring -= QRegion(client);
    setMask(ring);
}

// Grows Outer by kBorder on the left, right and bottom and by kCaption on top, so the hole fits
// the window. Outer is kept in FTarget as the fallback area to capture.
void TfrmScreenCapture::PlaceOver(const QRect& Outer)
{
    setGeometry(Outer.left() - kBorder, Outer.top() - kCaption, Outer.width() + 2 * kBorder,
                Outer.height() + kCaption + kBorder);
    FTarget = Outer;
}

void TfrmScreenCapture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kRed);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(kBorder + 4, 2, width() - 2 * kBorder - 8, kCaption - 4), Qt::AlignVCenter | Qt::AlignLeft,
               windowTitle());
}

// If any watch fails to load, the timer is never started and the main window comes back.
void TfrmScreenCapture::CaptureLoop()
{
    try {
        FWatch->Start(wkShell);
        FWatch->Start(wkCBT);
        FWatch->Start(wkKey);
    } catch (const ELoadError&) {
        plat::showMessage(QStringLiteral("Application was unable to initialize screen capture. Please start it again."));
        FRunning = false;
        if (ShowMain)
            ShowMain();
        return;
    }
    // Clears state left from an earlier run. With FPrevious at 0, the first pass treats the
    // hovered window as new.
    FCancelled = false;
    FCaptureRequested = false;
    FPrevious = 0;
    FWindow = 0;
    FPoll.start();
    // Runs one pass at once, rather than waiting a full interval for the frame to appear.
    Poll();
}

// Window 0 never matches; otherwise any top-level widget of this application counts.
bool TfrmScreenCapture::OwnWindow(plat::x11::WindowId Window) const
{
    if (!Window)
        return false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() == Window)
            return true;
    return false;
}

void TfrmScreenCapture::Poll()
{
    // Keeps a pass from starting while an earlier pass is still inside its capture.
    if (FCapturing)
        return;
    if (!FRunning) {
        EndLoop();
        return;
    }
    // Only a window other than the last one is asked for its rectangle: the waiting picker costs one
    // question to the server a pass.
    plat::x11::WindowId under = plat::x11::topLevelUnderPointer();
    QRect outer;
    // If the rectangle cannot be read, under becomes 0. FPrevious is then reset, so the window
    // counts as new if the pointer reaches it again.
    if (under && under != FPrevious && under != internalWinId() && !plat::x11::topLevelRect(under, outer))
        under = 0;   // gone meanwhile
    if (under && under != FPrevious && under != internalWinId()) {
        FWindow = under;
        PlaceOver(outer);
        ShapeFrame();
        setWindowTitle(QStringLiteral("F6 to Capture Esc to Quit "));
        show();
        raise();
        activateWindow();
        update();
    }
    // Also stores the frame's own id, so moving from the frame back onto the window places the
    // frame again.
    FPrevious = under;
    if (FCaptureRequested) {
        FCapturing = true;
        hide();
        if (CaptureWindowToTab && FWindow) {
            QRect shown;
            // Uses the window's rectangle as it is now, or FTarget if that can no longer be read.
            CaptureWindowToTab(plat::x11::topLevelRect(FWindow, shown) ? shown : FTarget);
        }
        // After Escape during a capture, the frame stays hidden and the next pass ends the loop.
        if (FRunning) {
            show();
            activateWindow();
        }
        FCaptureRequested = false;
        FCapturing = false;
    }
}

void TfrmScreenCapture::EndLoop()
{
    FPoll.stop();
    hide();
    FWatch->Stop(wkShell);
    FWatch->Stop(wkCBT);
    FWatch->Stop(wkKey);
    if (ShowMain)
        ShowMain();
}

void TfrmScreenCapture::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        FRunning = false;
        FCancelled = true;
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmScreenCapture::Watch1KeyNative(int wParam, int lParam)
{
    const TKeyInfo info = TWatch::KeyInfo(lParam);
    const QString name = TWatch::KeyName(wParam);
    if (name == QStringLiteral("\x1b") && info.KeyDown)
        FRunning = false;
    if (name == QStringLiteral("F6") && info.KeyDown && isVisible())
        FCaptureRequested = true;
}

void TfrmScreenCapture::Watch1WindowMoved(int Handle)
{
    // Every ConfigureNotify is reported, our own moves of the frame too: following those would move
    // the frame again and again.
    const auto window = plat::x11::WindowId(uint32_t(Handle));
    if (!FRunning || OwnWindow(window))
        return;
    plat::x11::Rect outer, client;
    if (!plat::x11::windowRects(window, outer, client))
        return;   // gone meanwhile
    // Turns the right and bottom edges into QRect's inclusive corner. For example, left 10 and
    // right 110 give a width of 100.
    PlaceOver(QRect(QPoint(outer.left, outer.top), QPoint(outer.right - 1, outer.bottom - 1)));
    raise();
    update();
}

TAreaPicker::TAreaPicker(const QImage& Still)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    , FStill(Still)
{
    setObjectName(QStringLiteral("AreaPicker"));
    setCursor(Qt::CrossCursor);
    // Covers the screen from its origin at the still's size, so picked points are image
    // coordinates.
    setGeometry(QRect(QPoint(0, 0), Still.size()));
}

// Blocks until Done is called or the picker is hidden. The keyboard grab lets Escape reach the
// picker.
QRect TAreaPicker::Pick()
{
    show();
    raise();
    activateWindow();
    grabKeyboard();
    QEventLoop loop;
    while (!FDone && isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    releaseKeyboard();
    hide();
    return FResult;
}

void TAreaPicker::Done(const QRect& Result)
{
    FResult = Result;
    FDone = true;
}

void TAreaPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, FStill);
    if (FDragging && !FDrag.isEmpty()) {
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // Shrunk by one so the dashed outline lies inside the dragged area.
        p.drawRect(FDrag.adjusted(0, 0, -1, -1));
    }
}

void TAreaPicker::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        Done(QRect());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        FAnchor = event->position().toPoint();
        FDrag = QRect();
        FDragging = true;
    }
}

void TAreaPicker::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging)
        return;
    // Normalizing lets drags go up or left. Anchor (10,10) to (20,15) gives a 10 by 5 rectangle.
    FDrag = QRect(FAnchor, event->position().toPoint()).normalized().adjusted(0, 0, -1, -1);
    update();
}

void TAreaPicker::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FDragging || event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    const QPoint end = event->position().toPoint();
    // Clipped to the picker. A release at the anchor, or an empty area, keeps the picker open.
    const QRect area = QRect(FAnchor, end).normalized().adjusted(0, 0, -1, -1).intersected(rect());
    if (end == FAnchor || area.isEmpty())
        return;   // a click: drag again
    Done(area);
}

void TAreaPicker::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels with an empty rectangle, as a right click does.
    if (event->key() == Qt::Key_Escape)
        Done(QRect());
}
