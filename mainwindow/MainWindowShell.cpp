// The main window's own operations that belong to its shell (the menus and toolbars live in
// TMainShell): enabling the image commands, the window-state flag, status text widths and keeping
// the window inside the work area.
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ShellGeometry.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QWindowStateChangeEvent>

void TfrmMain::EnableImageCommands(bool Enable)
{
    FShell->EnableImageCommands(Enable);
}

int TfrmMain::StatusTextWidth(bool Bold, const QString& Text) const
{
    QFont f = FCanvasFont;
    f.setBold(Bold);
    return QFontMetrics(f).horizontalAdvance(Text) + 5;
}

QRect TfrmMain::ClampedGeometry(const QRect& Rect)
{
    const bool clamp = FClampToWorkArea;
    FClampToWorkArea = false;
    const QScreen* s = screen();
    if (!clamp || !s)
        return Rect;
    // The work area holds the whole window, frame included; Rect is the client area.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    return ClampToWorkArea(Rect.marginsAdded(margins), s->availableGeometry()).marginsRemoved(margins);
}

void TfrmMain::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Minimizing hands the size back to the display routines; maximizing or restoring through
        // the window manager (the title bar, its buttons and keys) is the user's choice of size. The
        // program's own state changes (the first start's maximised window, a stored placement, the
        // full view's way back) arrive as sent, not spontaneous, events and choose nothing.
        if (isMinimized())
            FUserSizedWindow = false;
        else if (event->spontaneous()
                 && (isMaximized() || static_cast<QWindowStateChangeEvent*>(event)->oldState() &
                                          (Qt::WindowMaximized | Qt::WindowMinimized)))
            FUserSizedWindow = true;
    }
    QMainWindow::changeEvent(event);
}
