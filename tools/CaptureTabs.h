#pragma once
// The "Screen Capture" page: one tab per capture, each an editable picture view with its processor
// (undo limited to 10 steps), the toolbar tbarScEdit with its Save, Edit, Colors, Movement and
// Effects menus and Close, and the three captures of the menu Tools, Screen Capture: "Desktop" (the
// whole screen), "Window or Menu" (the window picker) and "Freehand" (a dragged rectangle).
//
// Every capture becomes a new tab named "Snap%d.bmp" after its position; its picture is made
// 24-bit, copied to the clipboard, given a soft drop shadow (one undo step), and its size written
// to status panel 5. Screen capture needs X11; elsewhere the items say so.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

class ICaptureHost;
class QAction;
class QTabWidget;
class QToolBar;
class SaveImageDlg;
class TfrmCaptureInstructions;
class TfrmScreenCapture;
namespace plat {
class EditableImageView;
}

class TCaptureTabs : public QObject {
    Q_OBJECT
public:
    TCaptureTabs(ICaptureHost& Host, TfrmScreenCapture& Frame, TfrmCaptureInstructions& Instructions,
                 QObject* parent = nullptr);

    static constexpr int kUndoLimit = 10;
    static constexpr int kDelayMs = 500;

    // The menu items.
    void mnuCaptureDeskTopClick();
    void mnuCaptureObjectClick();
    void mnuCaptureAreaClick();

    plat::EditableImageView* NewCaptureTab();
    void CaptureWindowToTab(const QRect& Outer);
    static bool InstructionsSuppressed(int Kind);
    void EnableCaptureMenus(bool Enable);
    void UpdateUndoRedoCaptions();

    void mnuSCundoClick();
    void mnuSCredoClick();
    void mnuSCcutClick();
    void mnuSCcopyClick();
    void mnuSCpasteClick();
    void mnuSCpasteToRectClick();
    void TBItem52Click();
    // Save: the picture under the tab's caption (in the current folder for a bare "Snap0.bmp"),
    // asking before a file this tab did not write is replaced; its node added to the thumbnail list.
    void mnuSCsaveClick();
    // Save As: the program's save dialog, then the picture under the chosen name, the tab named so.
    void mnuSCexportClick();

    QTabWidget* pcScreenCapture() const { return FTabs; }
    QToolBar* tbarScEdit() const { return FBar; }
    QAction* Item(const QString& Name) const;
    plat::EditableImageView* ActiveView() const;
    // The newest tab's view (null before the first capture).
    plat::EditableImageView* NewestView() const { return FNewest; }

    // Grabs the screen's area (the whole screen for a null one) after the delay, with the program's
    // windows hidden meanwhile when Minimize is set.
    QImage GrabScreen(const QRect& Area, bool Minimize);

    // The message the capture items give where there is no X11 display.
    static QString NoX11Text() { return QStringLiteral("Screen capture needs an X11 display."); }

private:
    void BuildToolbar();
    void Preparation();
    void Finish(plat::EditableImageView* View, const QImage& Picture);
    void ShowNewest(plat::EditableImageView* View);
    bool RunInstructions(int Kind, const QString& File);
    void Wait(int Ms);
    bool Available();
    bool SaveTo(plat::EditableImageView* View, const QString& Path, bool Ask);

    ICaptureHost& FHost;
    TfrmScreenCapture& FFrame;
    TfrmCaptureInstructions& FInstructions;
    QTabWidget* FTabs = nullptr;
    QToolBar* FBar = nullptr;
    plat::EditableImageView* FNewest = nullptr;
    SaveImageDlg* FSaveDlg = nullptr;
    bool FBusy = false;
};
