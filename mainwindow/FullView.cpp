#include "mainwindow/FullView.h"

#include "mainwindow/FolderBrowser.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/viewer/ImageView.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QListView>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

TFullView::TFullView(TfrmMain* Main) : QObject(Main), FMain(Main)
{
    TThumbList* thumbs = Main->lvThumbs();
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(thumbs->IconView()),
                                    static_cast<QAbstractItemView*>(thumbs->DetailView())})
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { plat::guarded([&] { lvThumbsDblClick(); }); });
    Main->Shell()->SetHandler(QStringLiteral("btnHome"), [this] { btnHomeClick(); });
    // The folder splitter's handle, kept with the placement under its old name (the style sets its
    // size; the way back from the full view gives the splitter its state itself).
    for (const bool width : {true, false}) {
        Main->AddStoredProperty(
            TFormStorage::FormStorage2, width ? QStringLiteral("dfsSplitter2.Width") : QStringLiteral("dfsSplitter2.Height"),
            [Main, width]() -> QVariant {
                const auto* splitter = Main->findChild<QSplitter*>(QStringLiteral("splMain"));
                const QWidget* handle = splitter && splitter->count() > 1 ? splitter->handle(1) : nullptr;
                if (!handle || !handle->isVisible())
                    return 0;
                return width ? handle->width() : handle->height();
            },
            [](const QVariant&) {});
    }
    // While the full view lasts, Space, the arrow keys and the wheel step through the list behind
    // it (the window's keys and wheel go through the list's rules first).
    thumbs->FullView = [Main] { return Main->FullView(); };
}

void TFullView::lvThumbsDblClick()
{
    TThumbList* thumbs = FMain->lvThumbs();
    const QModelIndex focused = thumbs->ActiveView()->currentIndex();
    if (!focused.isValid())
        return;
    const QString path = thumbs->Model()->FullPath(focused.row());
    if (FMain->IsMediaExtension(QStringLiteral(".") + QFileInfo(path).suffix())) {
        if (PlayMedia)
            PlayMedia();
        return;
    }
    FMain->SetFullView(true);
    FMain->Shell()->SetItemVisible(QStringLiteral("btnHome"), true);
    if (path.contains(QStringLiteral("::")))
        return;
    TThumbBar* bar = FMain->ThumbBar();
    if (bar->isFloating())
        bar->setFloating(false);
    if (!FFullViewActive) {
        // FormStorage2's save: the placement and the splitters, for Home.
        FMain->SaveFormStorage(TFormStorage::FormStorage2);
        FSavedMaximized = FMain->isMaximized();
        FSavedGeometry = FSavedMaximized ? FMain->normalGeometry() : FMain->geometry();
        if (auto* splitter = FMain->findChild<QSplitter*>(QStringLiteral("splMain"))) {
            FSavedSplitter = splitter->saveState();
            FSavedHandleWidth = splitter->handleWidth();
        }
        const Qt::DockWidgetArea area = bar->CurrentArea();
        const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
        FSavedDockHeight = across ? bar->CurrentPanelSize() : bar->height();
        FSavedDockWidth = across ? bar->width() : bar->CurrentPanelSize();
    }
    FFullViewActive = true;
    ApplyLayout(true);
    // The keys go to the picture in place of the hidden list (not to whatever control is next).
    FMain->Dst()->setFocus(Qt::OtherFocusReason);
    FMain->DisplayFile(path);
    thumbs->FSelectedPath = path;
    FMain->EnableImageCommands(true);
    FMain->ClampNextGeometry();
    FMain->setGeometry(FMain->ClampedGeometry(FMain->geometry()));
}

void TFullView::btnHomeClick()
{
    FMain->SetFullView(false);
    FMain->Shell()->SetItemVisible(QStringLiteral("btnHome"), false);
    TThumbBar* bar = FMain->ThumbBar();
    if (bar->isFloating())
        bar->setFloating(false);
    const bool wasActive = FFullViewActive;
    FFullViewActive = false;
    ApplyLayout(false);
    if (wasActive) {
        // FormStorage2's restore: the placement, the splitters and the thumbnail bar's size.
        FMain->RestoreFormStorage(TFormStorage::FormStorage2);
        if (auto* splitter = FMain->findChild<QSplitter*>(QStringLiteral("splMain"))) {
            if (FSavedHandleWidth >= 0)
                splitter->setHandleWidth(FSavedHandleWidth);
            splitter->restoreState(FSavedSplitter);
        }
        if (FSavedMaximized)
            FMain->showMaximized();
        else if (FSavedGeometry.isValid())
            FMain->setGeometry(FSavedGeometry);
        if (auto* docks = FMain->Shell()->ThumbDocks()) {
            const Qt::DockWidgetArea area = bar->CurrentArea();
            const bool across = area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
            docks->resizeDocks({bar}, {across ? FSavedDockHeight : FSavedDockWidth},
                               across ? Qt::Vertical : Qt::Horizontal);
        }
    }
    FMain->EnableImageCommands(true);
    // The list has the keys again.
    if (wasActive && FMain->lvThumbs()->isVisible())
        FMain->lvThumbs()->ActiveView()->setFocus(Qt::OtherFocusReason);
    FMain->ClampNextGeometry();
    FMain->setGeometry(FMain->ClampedGeometry(FMain->geometry()));
}

void TFullView::ApplyLayout(bool Full)
{
    // The viewer fills the display area: no page tabs and frame, no thumbnail bar, no splitter
    // handles; the way back undoes each.
    QTabWidget* pages = FMain->Shell()->Pages();
    pages->tabBar()->setVisible(!Full);
    pages->setDocumentMode(Full);
    if (Full)
        pages->setCurrentWidget(FMain->Shell()->Page(QStringLiteral("tabDisplay")));
    FMain->ThumbBar()->setVisible(!Full);
    if (Full) {
        if (auto* splitter = FMain->findChild<QSplitter*>(QStringLiteral("splMain")))
            splitter->setHandleWidth(0);
    }
}

void TFullView::btnHideExplorerClick()
{
    FMain->Dst()->show();
    if (auto* splitter = FMain->findChild<QSplitter*>(QStringLiteral("splMain")))
        splitter->setEnabled(true);
    FMain->lvThumbs()->show();
    FMain->ThumbBar()->show();
    for (const char* bar : {"tbarZoom", "tbarScale"})
        FMain->Shell()->SetToolbarVisible(QString::fromLatin1(bar), true);
    FMain->Shell()->SetItemChecked(QStringLiteral("mnuTBZoom"), true);
    FMain->Shell()->SetItemChecked(QStringLiteral("mnuTBScale"), true);
}
