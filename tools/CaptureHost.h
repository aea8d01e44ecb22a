#pragma once
// What the screen capture needs of the main window: where its page, tabs and toolbar go, the
// window's hiding and showing around a capture, its image commands, the status panel for the
// picture's size, and the thumbnail list for a saved picture.
#include <QList>
#include <QString>

class QTabWidget;
class QToolBar;
class QWidget;

class ICaptureHost {
public:
    virtual ~ICaptureHost() = default;

    // The body of the "Screen Capture" page, and the toolbar dock above it.
    virtual QWidget* PageBody() const = 0;
    virtual void AddToolbar(QToolBar* Bar) = 0;
    // The page shown and made active; hidden with "Display" made active.
    virtual void ShowCapturePage() = 0;
    virtual void CloseCapturePage() = 0;

    virtual void EnableImageCommands(bool Enable) = 0;
    virtual bool ViewerHasPicture() const = 0;
    virtual void SetSizeText(const QString& Text) = 0;   // status panel 5
    // A node for Path at the root of the thumbnail list.
    virtual void AddThumbNode(const QString& Path) = 0;

    // The main window: hidden while the window picker runs, shown after it (with its show step).
    virtual void HideMain() = 0;
    virtual void ShowMain() = 0;
    // The program's visible top-level windows, and the main window itself.
    virtual QList<QWidget*> OwnWindows() const = 0;
    virtual QWidget* MainWidget() const = 0;
};
