/*
 * Runs the screen capture page: tabs that each hold an editable view, the tbarScEdit toolbar, and
 * the three capture commands. A capture runs NewCaptureTab, then Preparation (capture menus on,
 * host image commands off, page shown), then GrabScreen, then Finish (clipboard, 24-bit, shadow,
 * size text), then ShowNewest. GrabScreen waits in nested event loops. FBusy, held by BusyScope,
 * keeps a second desktop or area capture from starting during those waits. The edit handlers work
 * on the active tab's processor and then refresh the Undo and Redo captions.
 */
#include "tools/CaptureTabs.h"

#include "core/VuxIvUtils.h"
#include "mainwindow/SaveImageDlg.h"
#include "platform/fs/FileError.h"
#include "platform/imaging/PictureWriter.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/ImageProcessor.h"
#include "platform/registry/Registry.h"
#include "platform/viewer/EditableImageView.h"
#include "platform/x11/X11Capture.h"
#include "tools/CaptureHost.h"
#include "tools/CaptureInstructions.h"
#include "tools/ScreenCapture.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Runs the guarded flag for one capture: a second capture never starts inside the first one's waits.
struct BusyScope {
    bool& flag;
    // The destructor clears the flag on every way out of the scope, exceptions included.
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
};

} // namespace

// The tab widget joins the page body's layout only when the body has one. The frame's two
// callbacks connect the window picker back to this object: a picked window arrives through
// CaptureWindowToTab.
TCaptureTabs::TCaptureTabs(ICaptureHost& Host, TfrmScreenCapture& Frame, TfrmCaptureInstructions& Instructions,
                           QObject* parent)
    : QObject(parent), FHost(Host), FFrame(Frame), FInstructions(Instructions)
{
    QWidget* body = FHost.PageBody();
    FTabs = new QTabWidget(body);
    FTabs->setObjectName(QStringLiteral("pcScreenCapture"));
    if (body && body->layout())
        body->layout()->addWidget(FTabs);
    connect(FTabs, &QTabWidget::currentChanged, this, [this] { UpdateUndoRedoCaptions(); });
    BuildToolbar();
    FFrame.CaptureWindowToTab = [this](const QRect& Outer) { CaptureWindowToTab(Outer); };
    FFrame.ShowMain = [this] { FHost.ShowMain(); };
    FSaveDlg = new SaveImageDlg(FHost.MainWidget());
    FSaveDlg->setParent(this);
}

// The search is recursive by object name. Every action and menu is created with FBar as parent, so
// the actions inside the submenus are found too. An unknown name gives null.
QAction* TCaptureTabs::Item(const QString& Name) const
{
    return FBar->findChild<QAction*>(Name);
}

void TCaptureTabs::BuildToolbar()
{
    FBar = new QToolBar(QStringLiteral("tbarScEdit"));
    FBar->setObjectName(QStringLiteral("tbarScEdit"));
    FBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each handler runs inside plat::guarded. An item given no handler is created disabled.
    const auto item = [this](QMenu* menu, const char* name, const char* caption, void (TCaptureTabs::*handler)()) {
        auto* a = new QAction(QString::fromLatin1(caption), FBar);
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(a, &QAction::triggered, this, [this, handler] { plat::guarded([&] { (this->*handler)(); }); });
        else
            a->setEnabled(false);   // carries no action
        menu->addAction(a);
        return a;
    };
    const auto submenu = [this](const char* name, const char* caption) {
        auto* menu = new QMenu(QString::fromLatin1(caption), FBar);
        menu->setObjectName(QString::fromLatin1(name));
        QAction* a = menu->menuAction();
        a->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
        FBar->addAction(a);
        // With InstantPopup, a click on the button opens the menu at once instead of needing the
        // arrow.
        if (auto* button = qobject_cast<QToolButton*>(FBar->widgetForAction(a)))
            button->setPopupMode(QToolButton::InstantPopup);
        return menu;
    };
    QMenu* save = submenu("TBSubmenuSCSave", "Save");
    item(save, "mnuSCsave", "Save", &TCaptureTabs::mnuSCsaveClick);
    item(save, "mnuSCexport", "Save As...", &TCaptureTabs::mnuSCexportClick);
    item(save, "mnuSCsaveThumbnail", "Save as Thumbnail", nullptr);
    QMenu* edit = submenu("TBSubmenuSCEdit", "Edit");
    item(edit, "mnuSCundo", "&Undo ", &TCaptureTabs::mnuSCundoClick);
    item(edit, "mnuSCredo", "&Redo ", &TCaptureTabs::mnuSCredoClick);
    item(edit, "mnuSCcut", "Cut", &TCaptureTabs::mnuSCcutClick);
    item(edit, "mnuSCcopy", "Copy", &TCaptureTabs::mnuSCcopyClick);
    item(edit, "mnuSCpaste", "Paste", &TCaptureTabs::mnuSCpasteClick);
    item(edit, "mnuSCpasteToRect", "Paste to Rect", &TCaptureTabs::mnuSCpasteToRectClick);
    item(edit, "mnuSCcrop", "Crop", nullptr);
    item(edit, "mnuSCresize", "Resize", nullptr);
    item(edit, "mnuSCresample", "Resample", nullptr);
    item(edit, "mnuSCclear", "Clear", nullptr);
    // These three menus have no items and are disabled as a whole.
    submenu("TBSubmenuSCColors", "Colors")->setEnabled(false);
    submenu("TBSubmenuSCMovement", "Movement")->setEnabled(false);
    submenu("TBSubmenuSCEffects", "Effects")->setEnabled(false);
    auto* close = new QAction(QStringLiteral("Close"), FBar);
    close->setObjectName(QStringLiteral("TBItem52"));
    connect(close, &QAction::triggered, this, [this] { plat::guarded([this] { TBItem52Click(); }); });
    FBar->addAction(close);
    FHost.AddToolbar(FBar);
}

// Each item is enabled only when Enable is set and it has an action. The five names in actionless
// count as having one only if their "pivoraBound" property is true. For example, mnuSCcrop without
// that property stays disabled even when Enable is true.
void TCaptureTabs::EnableCaptureMenus(bool Enable)
{
    static const char* const items[] = {"mnuSCundo", "mnuSCredo", "mnuSCcut", "mnuSCcopy", "mnuSCpaste",
                                        "mnuSCpasteToRect", "mnuSCcrop", "mnuSCresize", "mnuSCresample",
                                        "mnuSCclear", "mnuSCsave", "mnuSCexport", "mnuSCsaveThumbnail"};
    // Items without an action stay disabled: they never do nothing silently.
    static const char* const actionless[] = {"mnuSCcrop", "mnuSCresize", "mnuSCresample", "mnuSCclear",
                                             "mnuSCsaveThumbnail"};
    for (const char* name : items) {
        QAction* a = Item(QString::fromLatin1(name));
        if (!a)
            continue;
        bool hasAction = true;
        for (const char* none : actionless)
            hasAction = hasAction && qstrcmp(name, none) != 0;
        hasAction = hasAction || a->property("pivoraBound").toBool();
        a->setEnabled(Enable && hasAction);
    }
    // On enabling, Undo and Redo are then set again from the active processor's counts. Disabling
    // leaves them off.
    if (Enable)
        UpdateUndoRedoCaptions();
}

// The first editable view under the current tab's page; null when there are no tabs.
plat::EditableImageView* TCaptureTabs::ActiveView() const
{
    QWidget* page = FTabs->currentWidget();
    return page ? page->findChild<plat::EditableImageView*>() : nullptr;
}

void TCaptureTabs::UpdateUndoRedoCaptions()
{
    QAction* undo = Item(QStringLiteral("mnuSCundo"));
    QAction* redo = Item(QStringLiteral("mnuSCredo"));
    plat::EditableImageView* view = ActiveView();
    if (!undo || !redo)
        return;
    // With no view, both counts count as zero: the captions become the bare "&Undo " and "&Redo "
    // and both items are disabled.
    const plat::ImageProcessor* proc = view ? &view->processor() : nullptr;
    const bool canUndo = proc && proc->undoCount() > 0, canRedo = proc && proc->redoCount() > 0;
    undo->setText(QStringLiteral("&Undo ") + (canUndo ? proc->undoCaption() : QString()));
    redo->setText(QStringLiteral("&Redo ") + (canRedo ? proc->redoCaption() : QString()));
    undo->setEnabled(canUndo);
    redo->setEnabled(canRedo);
}

// Returns false for an unknown kind, a key that cannot be opened or a missing value; otherwise the
// stored flag.
bool TCaptureTabs::InstructionsSuppressed(int Kind)
{
    const QString value = TfrmCaptureInstructions::InstructionsValue(Kind);
    if (value.isEmpty())
        return false;
    plat::Registry reg;
    if (!reg.openKeyReadOnly(QStringLiteral("Software\\Pivora\\Preferences\\General")) || !reg.valueExists(value))
        return false;
    return reg.readBool(value);
}

// The caption is numbered by the tab count before the tab is added: with two tabs open the new one
// is "Snap2.bmp". imageChanged keeps the captions current through later edits, and FNewest records
// the view.
plat::EditableImageView* TCaptureTabs::NewCaptureTab()
{
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new plat::EditableImageView(sheet);
    view->setObjectName(QStringLiteral("CaptureView"));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setCentered(true);
    view->setBackground(Qt::white);
    view->processor().setUndoLimit(kUndoLimit);
    layout->addWidget(view);
    connect(&view->processor(), &plat::ImageProcessor::imageChanged, this, [this] { UpdateUndoRedoCaptions(); });
    const int index = FTabs->addTab(sheet, QStringLiteral("Snap%1.bmp").arg(FTabs->count()));
    FTabs->setCurrentIndex(index);
    FNewest = view;
    return view;
}

void TCaptureTabs::Preparation()
{
    EnableCaptureMenus(true);
    FHost.EnableImageCommands(false);
    FHost.ShowCapturePage();
}

// The clipboard gets the grab as taken, before the 24-bit conversion and the shadow. The size text
// is read back from the processor afterwards, so it is the size of the picture as shown.
void TCaptureTabs::Finish(plat::EditableImageView* View, const QImage& Picture)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(Picture);
    plat::ImageProcessor& proc = View->processor();
    proc.setImage(Picture);
    proc.convertTo24Bit();
    proc.addSoftShadow(3, 3, 3);
    const QImage& shown = proc.image();
    FHost.SetSizeText(QStringLiteral(" Height: %1 pixels  Width: %2 pixels ").arg(shown.height()).arg(shown.width()));
    UpdateUndoRedoCaptions();
}

void TCaptureTabs::ShowNewest(plat::EditableImageView* View)
{
    if (QWidget* sheet = View ? View->parentWidget() : nullptr)
        FTabs->setCurrentWidget(sheet);
    FHost.ShowCapturePage();
}

// A nested event loop that ignores user input. Timers and other queued events still run during the
// wait.
void TCaptureTabs::Wait(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// With Minimize set, the wait loop polls at most 40 times, 50 ms apart (up to 2 s), until no
// hidden window is viewable. The fixed kDelayMs of 500 ms follows in every case. Invisible windows
// and windows without a native id are skipped.
QImage TCaptureTabs::GrabScreen(const QRect& Area, bool Minimize)
{
    // Under a window manager the windows are minimised as it does it (restoring them is then no new
    // showing); without one they are unmapped behind the toolkit's back and mapped again.
    std::vector<QWidget*> minimised;
    std::vector<plat::x11::WindowId> unmapped;
    if (Minimize) {
        const bool manager = plat::x11::windowManagerRunning();
        for (QWidget* w : FHost.OwnWindows()) {
            if (!w->isVisible() || !w->internalWinId())
                continue;
            if (manager) {
                minimised.push_back(w);
                w->showMinimized();
            } else {
                unmapped.push_back(plat::x11::WindowId(w->internalWinId()));
                plat::x11::iconifyWindow(unmapped.back());
            }
        }
        plat::x11::sync();
        // The window manager may take a moment (an animation) before the windows are gone.
        std::vector<plat::x11::WindowId> ids = unmapped;
        for (QWidget* w : minimised)
            ids.push_back(plat::x11::WindowId(w->internalWinId()));
        for (int i = 0; i < 40; ++i) {
            bool shown = false;
            for (plat::x11::WindowId id : ids)
                shown = shown || plat::x11::isViewable(id);
            if (!shown)
                break;
            Wait(50);
        }
    }
    Wait(kDelayMs);
    QImage picture = plat::x11::grabScreen(Area);
    // Minimised windows are restored by clearing only the minimised bit, which keeps states such
    // as maximised. Unmapped ones are mapped back through X11.
    for (QWidget* w : minimised)
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    for (plat::x11::WindowId w : unmapped)
        plat::x11::restoreWindow(w);
    plat::x11::sync();
    return picture;
}

bool TCaptureTabs::Available()
{
    if (plat::x11::programOnX11())
        return true;
    plat::showMessage(NoX11Text());
    return false;
}

// If the grab fails, the new tab stays empty but is still shown, with the message.
void TCaptureTabs::mnuCaptureDeskTopClick()
{
    if (FBusy || !Available())
        return;
    BusyScope busy(FBusy);
    plat::EditableImageView* view = NewCaptureTab();
    PlayCameraSound();
    Preparation();
    const QImage picture = GrabScreen(QRect(), true);
    if (picture.isNull()) {
        plat::showMessage(QStringLiteral("The screen could not be read."));
    } else {
        Finish(view, picture);
    }
    ShowNewest(view);
}

// Called by the window picker through FFrame. It has no busy or X11 check of its own, and it grabs
// Outer without hiding windows. A failed grab leaves the tab empty without a message.
void TCaptureTabs::CaptureWindowToTab(const QRect& Outer)
{
    plat::EditableImageView* view = NewCaptureTab();
    PlayCameraSound();
    Preparation();
    const QImage picture = GrabScreen(Outer, false);
    if (!picture.isNull())
        Finish(view, picture);
    ShowNewest(view);
}

// The file is loaded even when the instructions are suppressed, so a missing file stops the
// capture either way. Tag is set before exec, so ticking the box stores the value for this kind.
bool TCaptureTabs::RunInstructions(int Kind, const QString& File)
{
    if (!FInstructions.LoadInstructions(File)) {
        plat::showMessage(QStringLiteral("Can't open file. You should re-install Pivora"));
        return false;
    }
    FInstructions.Tag = Kind;
    return InstructionsSuppressed(Kind) || FInstructions.exec() == QDialog::Accepted;
}

// Refused while the picker loop already runs. The main window stays hidden until the frame calls
// ShowMain, and the picture arrives later through CaptureWindowToTab.
void TCaptureTabs::mnuCaptureObjectClick()
{
    if (FBusy || FFrame.LoopRunning() || !Available())
        return;
    if (!RunInstructions(0, QStringLiteral("CapturingWindow.rtf")))
        return;
    FHost.HideMain();
    FFrame.FRunning = true;
    FFrame.CaptureLoop();
}

// The instructions run before the busy scope starts. If the picker gives a null rectangle, the tab
// stays empty and no sound plays.
void TCaptureTabs::mnuCaptureAreaClick()
{
    if (FBusy || !Available())
        return;
    if (!RunInstructions(1, QStringLiteral("CapturingArea.rtf")))
        return;
    BusyScope busy(FBusy);
    plat::EditableImageView* view = NewCaptureTab();
    Preparation();
    // The still is taken with the program hidden; the rectangle is dragged on it.
    const QImage still = GrabScreen(QRect(), true);
    QRect area;
    if (!still.isNull()) {
        TAreaPicker picker(still);
        area = picker.Pick();
    }
    if (!area.isNull()) {
        Finish(view, still.copy(area));
        PlayCameraSound();
    }
    ShowNewest(view);
}

void TCaptureTabs::mnuSCundoClick()
{
    if (plat::EditableImageView* v = ActiveView())
        v->processor().undo();
    UpdateUndoRedoCaptions();
}

void TCaptureTabs::mnuSCredoClick()
{
    if (plat::EditableImageView* v = ActiveView())
        v->processor().redo();
    UpdateUndoRedoCaptions();
}

// Cut, copy and paste each empty the redo list afterwards, copy included.
void TCaptureTabs::mnuSCcutClick()
{
    if (plat::EditableImageView* v = ActiveView()) {
        v->processor().cutToClipboard(v->selection());
        v->processor().clearRedo();
    }
    UpdateUndoRedoCaptions();
}

void TCaptureTabs::mnuSCcopyClick()
{
    if (plat::EditableImageView* v = ActiveView()) {
        v->processor().copyToClipboard(v->selection());
        v->processor().clearRedo();
    }
    UpdateUndoRedoCaptions();
}

void TCaptureTabs::mnuSCpasteClick()
{
    if (plat::EditableImageView* v = ActiveView()) {
        v->processor().pasteFromClipboard();
        v->processor().clearRedo();
    }
    UpdateUndoRedoCaptions();
}

// With a selection the clipboard picture is pasted into that rectangle; without one it is a plain
// paste.
void TCaptureTabs::mnuSCpasteToRectClick()
{
    if (plat::EditableImageView* v = ActiveView()) {
        if (v->hasSelection())
            v->processor().pasteToRect(v->selection());
        else
            v->processor().pasteFromClipboard();
        v->processor().clearRedo();
    }
    UpdateUndoRedoCaptions();
}

// The tabs are kept. The viewer's image commands come back only when the viewer has a picture.
void TCaptureTabs::TBItem52Click()
{
    FHost.CloseCapturePage();
    if (FHost.ViewerHasPicture())
        FHost.EnableImageCommands(true);
}

// The question is asked only when Ask is set, the file exists and this sheet did not write that
// path. For example, a second Save of "Snap0.bmp" from the same tab goes through silently. A
// FileError is shown and gives false. Any other exception reaches the caller (the toolbar's
// guarded call). On success the path is recorded on the sheet.
bool TCaptureTabs::SaveTo(plat::EditableImageView* View, const QString& Path, bool Ask)
{
    QWidget* sheet = View->parentWidget();
    // A file this tab did not write is not replaced without a question ("Snap0.bmp" of an earlier
    // run would be lost otherwise).
    if (Ask && QFileInfo::exists(Path) && sheet->property("pivoraSavedPath").toString() != Path
        && plat::messageDlg(QStringLiteral("%1 already exists.\r\nDo you want to replace it?").arg(Path),
                            plat::DialogType::Confirmation, plat::mbYesNo) != plat::ModalResult::Yes)
        return false;
    try {
        plat::savePicture(View->processor().image(), Path, FSaveDlg->Options());
    } catch (const plat::FileError& e) {
        plat::showErrorBox(QString::fromUtf8(e.what()));
        return false;
    }
    sheet->setProperty("pivoraSavedPath", Path);
    return true;
}

// A bare caption is taken relative to the current folder. A caption that Save As made absolute
// stays unchanged. The thumbnail node is added only when the save succeeds.
void TCaptureTabs::mnuSCsaveClick()
{
    plat::EditableImageView* view = ActiveView();
    if (!view || view->processor().isEmpty())
        return;
    const QString path = QDir::current().absoluteFilePath(FTabs->tabText(FTabs->currentIndex()));
    if (SaveTo(view, path, true))
        FHost.AddThumbNode(path);
}

// The "Save As" undo entry is pushed before the dialog and stays when it is cancelled. After a
// save it is dropped. The tab takes the new name before SaveTo runs.
void TCaptureTabs::mnuSCexportClick()
{
    plat::EditableImageView* view = ActiveView();
    if (!view || view->processor().isEmpty())
        return;
    const int index = FTabs->currentIndex();
    const QString caption = FTabs->tabText(index);
    FSaveDlg->Preselect(caption);
    FSaveDlg->SetFileName(caption);
    view->processor().saveUndo(QStringLiteral("Save As"));
    if (!FSaveDlg->Execute()) {
        UpdateUndoRedoCaptions();   // the entry stays
        return;
    }
    const QString path = QFileInfo(FSaveDlg->FileName()).absoluteFilePath();
    FTabs->setTabText(index, path);
    // The dialog asked before replacing a file already.
    SaveTo(view, path, false);
    view->processor().dropUndo();
    UpdateUndoRedoCaptions();
}
