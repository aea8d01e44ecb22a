/*
 * Places a results pane on the main window and makes one host that the pane and the search window
 * share for reaching the main window. The host holds the window through a QPointer, so once the
 * window is gone each call does nothing or returns an empty value. The host is deleted when the
 * search window is destroyed, after the pane, if it is still alive, has been detached from both.
 * The shell's search entry runs the search window modally.
 */
#include "app/startup/SearchLinks.h"

#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbFeeder.h"
#include "mainwindow/ZoomControls.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/viewer/ImageView.h"
#include "tools/Search.h"
#include "tools/SearchHost.h"
#include "tools/SearchResultsPane.h"

#include <QAction>
#include <QPointer>
#include <QTabWidget>

namespace {

class TMainSearchHost final : public ISearchHost {
public:
    explicit TMainSearchHost(TfrmMain& Main)
        : FMain(&Main)
    {
    }

    QStringList KnownExtensions() const override { return FMain ? FMain->KnownExtensions().strings() : QStringList(); }
    // CurrentFolder is a global; with none set the path is empty.
    QString CurrentFolderPath() const override { return CurrentFolder ? CurrentFolder->ParsingName() : QString(); }
    void RestoreViewer() override
    {
        if (!FMain)
            return;
        // The display page is selected only if it exists; the viewer is shown either way.
        if (QWidget* page = FMain->Shell()->Page(QStringLiteral("tabDisplay")))
            FMain->Shell()->Pages()->setCurrentWidget(page);
        FMain->Dst()->show();
    }
    void SearchWindowClosed() override
    {
        if (FMain)
            FMain->Shell()->SetItemChecked(QStringLiteral("btnSearch"), false);
    }
    void ShowSearchItem(const QString& Path) override
    {
        if (!FMain)
            return;
        // Gauges are reset and the viewer cleared before the new item is displayed, so none of the
        // previous picture's state carries over.
        FMain->ZoomControls()->ResetGauges();
        FMain->Dst()->clear();
        FMain->DisplaySearchItem(Path);
    }
    QString StatusText(TStatusPanel Panel) const override
    {
        return FMain ? StatusPanel(*FMain->StatusBar(), Panel)->Caption() : QString();
    }
    void SetStatusText(TStatusPanel Panel, const QString& Text) override
    {
        if (FMain)
            FMain->SetStatusText(Panel, Text);
    }
    QString ImageSizeText() const override { return FMain ? FMain->ImageSizeText() : QString(); }
    void EnableImageCommands(bool Enable) override
    {
        if (FMain)
            FMain->EnableImageCommands(Enable);
    }
    TThumbnailPool* ThumbnailPool() const override
    {
        return FMain && FMain->ThumbFeeder() ? FMain->ThumbFeeder()->Pool() : nullptr;
    }

private:
    QPointer<TfrmMain> FMain;
};

} // namespace

TSearchResultsPane* ConnectSearch(TfrmMain& Main, TfrmSearch& Search)
{
    auto* pane = new TSearchResultsPane(&Main);
    PlaceSearchPane(Main, *pane);
    auto* host = new TMainSearchHost(Main);
    // The host lives as long as the search window; a pane that outlives the window (the program's
    // end destroys the windows in reverse order) stops using it first.
    QPointer<TSearchResultsPane> guard(pane);
    // No context object, so this runs whenever the search window is destroyed. The guard is null
    // when the pane is already gone, and only the host is then deleted.
    QObject::connect(&Search, &QObject::destroyed, [host, guard] {
        if (guard) {
            guard->SetHost(nullptr);
            guard->SetSearchWindow(nullptr);
        }
        delete host;
    });
    pane->SetHost(host);
    pane->SetSearchWindow(&Search);
    Search.SetHost(host);
    Search.SetResultsPane(pane);
    QPointer<TfrmSearch> search(&Search);
    // The handler holds the window through a QPointer; after the window is destroyed the entry
    // does nothing.
    Main.Shell()->SetSearchWindow([search] {
        if (search)
            search->exec();
    });
    return pane;
}
