/*
 * Links the newsgroup download tab to the preferences dialog, the newsgroup window and the main
 * window. TWindowDownloadLinks reads the global frmOptions and frmNewsgroups on every call, so
 * each method falls back to an empty or false answer while that window is absent. A single static
 * instance is shared by every tab. ConnectNewsTabs creates the tab and routes the window's
 * news-thread messages to it. It also queues the tab's shutdown steps, binds the menu and toolbar
 * handlers, hooks the preferences page's callbacks and fills the server box. ShowTakingInput picks
 * a window's modality from the modal widget that is active when it is shown.
 */
#include "app/startup/NewsLinks.h"

#include "core/widgets/NewsAccountsPage.h"
#include "core/widgets/Options.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "newstabs/DownloadTab.h"
#include "newstabs/DownloadTabLinks.h"
#include "platform/dialogs/Dialogs.h"
#include "usenet/NewsThreadMessages.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QAbstractItemView>

namespace {

// The download tab's view of the preferences dialog and the newsgroup window, whichever exist.
class TWindowDownloadLinks final : public IDownloadTabLinks {
public:
    QString NewsServer() const override { return page() ? page()->edtNewsServer->text() : QString(); }
    bool IsPlaceholderServer(const QString& Server) const override { return Server == kNewsServerPlaceholder; }
    // The stored account's login fields are replaced by the login the page gives for this job; a
    // withheld login marks plain login as refused, any other as not yet asked.
    TNewsConf CurrentAccount() const override
    {
        if (!page())
            return {};
        TNewsConf account = page()->CurrentAccount();   // a number that is none ends it before any question
        const TNewsLogin login = page()->LoginForJob();
        account.User = login.User;
        account.Password = login.Password;
        account.Secure = login.Secure;
        account.PlainLogin = login.Withheld ? int32_t(TNewsConf::PlainLoginRefused) : int32_t(TNewsConf::PlainLoginUnasked);
        return account;
    }
    // Only the modal path can report acceptance; the modeless path shows the news page and always
    // returns false.
    bool ShowNewsPreferences(bool Modal) override
    {
        if (!frmOptions)
            return false;
        if (Modal)
            return frmOptions->ShowPage(TfrmOptions::tabNews) == QDialog::Accepted;
        frmOptions->SetActivePage(TfrmOptions::tabNews);
        frmOptions->show();
        frmOptions->raise();
        return false;
    }
    void ShowFirstPreferencesPage() override
    {
        if (frmOptions)
            frmOptions->SetActivePage(TfrmOptions::tabfile);
    }
    void SetDownloadControlsEnabled(bool Enabled) override
    {
        if (page())
            page()->SetDownloadControlsEnabled(Enabled);
    }
    bool SelectNewsServer(const QString& Name) override { return SelectNewsAccount(Name); }

    void SetGroupsServer(const QString& Server) override
    {
        if (frmNewsgroups)
            frmNewsgroups->FServer = Server;
    }
    int DownloadListCount() const override { return frmNewsgroups ? frmNewsgroups->DownloadListCount() : 0; }
    void LoadDownloadLists() override
    {
        if (frmNewsgroups)
            frmNewsgroups->LoadDownloadLists();
    }
    QStringList DownloadGroups() const override { return frmNewsgroups ? frmNewsgroups->DownloadGroups() : QStringList(); }
    void ShowGroups() override { ShowNewsgroupsWindow(); }
    // ShowServerLists is a callable member, so it is checked before it is called.
    void ChooseGroupList() override
    {
        if (!frmNewsgroups)
            return;
        ShowNewsgroupsWindow();
        if (frmNewsgroups->ShowServerLists)
            frmNewsgroups->ShowServerLists();
    }

private:
    // Null when the preferences dialog is absent or its news page is.
    static NewsAccountsPage* page() { return frmOptions ? frmOptions->NewsPage : nullptr; }
};

// A function-local static, so one links object is created on first use and shared by every
// download tab.
TWindowDownloadLinks& downloadLinks()
{
    static TWindowDownloadLinks links;
    return links;
}

} // namespace

void ShowTakingInput(QWidget* Window)
{
    const QWidget* modal = QApplication::activeModalWidget();
    // With no modal widget active the window is shown non-modal; if it is itself the modal widget
    // it keeps its modality; if another modal widget is active it becomes application-modal so
    // that it can take input.
    const Qt::WindowModality wanted = !modal ? Qt::NonModal : modal == Window ? Window->windowModality() : Qt::ApplicationModal;
    if (Window->windowModality() != wanted) {
        Window->hide();   // the modality changes only while the window is hidden
        Window->setWindowModality(wanted);
    }
    Window->show();
    Window->raise();
    Window->activateWindow();
}

void ShowNewsgroupsWindow()
{
    if (frmNewsgroups)
        ShowTakingInput(frmNewsgroups);
}

bool SelectNewsAccount(const QString& Name)
{
    NewsAccountsPage* news = frmOptions ? frmOptions->NewsPage : nullptr;
    if (!news)
        return false;
    // Qt::MatchFixedString matches the whole name without regard to case; the first match is
    // selected, and the page's click handler runs as if the user had clicked the entry.
    const auto found = news->lbNewsServers->findItems(Name, Qt::MatchFixedString);
    if (found.isEmpty())
        return false;
    news->lbNewsServers->setCurrentItem(found.first());
    news->lbNewsServersClick();
    return true;
}

namespace {

// The list opens as wide as its widest name plus 25 pixels.
void FitServerDropDown(QComboBox* Box)
{
    const QFontMetrics metrics(Box->font());
    int widest = 0;
    for (int i = 0; i < Box->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(Box->itemText(i)));
    // Only the popup list's minimum width changes; the combo box keeps its own width.
    Box->view()->setMinimumWidth(widest + 25);
}

} // namespace

void ConnectServerBox(TMainSettings& Settings, QComboBox* Box)
{
    const QPointer<QComboBox> box(Box);
    // The box is filled from the settings' current names before it is linked to the hooks, so
    // names added later arrive through ServerBoxItemAdded.
    for (const QString& name : Settings.ServerBoxItems())
        Box->addItem(name);
    FitServerDropDown(Box);
    // Both tabs' boxes follow the same hooks: each keeps the one before it.
    Settings.ServerBoxItemAdded = [box, before = std::move(Settings.ServerBoxItemAdded)](const QString& Name) {
        if (before)
            before(Name);
        if (!box)
            return;
        box->addItem(Name);
        FitServerDropDown(box);
    };
    Settings.ServerBoxesReset = [box, before = std::move(Settings.ServerBoxesReset)] {
        if (before)
            before();
        // A reset selects the first name, and an empty box is left as it is.
        if (box && box->count() > 0)
            box->setCurrentIndex(0);
    };
}

TDownloadTab* ConnectNewsTabs(TfrmMain& Main)
{
    auto* tab = new TDownloadTab(Main, downloadLinks(), &Main);
    tab->setObjectName(QStringLiteral("DownloadTab"));
    const QPointer<TDownloadTab> guard(tab);

    // Any message other than WM_NEWSTHREAD, or any message after the tab has been destroyed, gives
    // 0; LParam goes first as an int, then WParam.
    Main.OnNewsMessage = [guard](uint32_t Msg, intptr_t WParam, intptr_t LParam) -> intptr_t {
        if (Msg != WM_NEWSTHREAD || !guard)
            return 0;
        return guard->WMNewsThread(int(LParam), WParam);
    };
    // The download thread ends before the history it writes to goes.
    Main.NewsDestroySteps.push_back([guard] {
        // Does nothing if the tab has already been destroyed.
        if (!guard)
            return;
        guard->StopDownload();
        guard->FreeHistory();
    });

    TMainShell* shell = Main.Shell();
    shell->SetHandler(QStringLiteral("mnuNewsDownload"), [guard] {
        if (guard)
            plat::guarded([&] { guard->mnuNewsDownloadClick(); });
    });
    shell->SetHandler(QStringLiteral("btnNewsDownload"), [guard] {
        if (guard)
            plat::guarded([&] { guard->btnNewsDownloadClick(); });
    });
    // Shows the newsgroup window through the shared links object, so nothing happens while that
    // window does not exist.
    shell->SetHandler(QStringLiteral("btnGetGroups"), [] { downloadLinks().ShowGroups(); });
    // Opens the preferences on the news page; the dialog's result is not used.
    const auto addAccount = [] {
        if (frmOptions)
            frmOptions->ShowPage(TfrmOptions::tabNews);
    };
    shell->SetHandler(QStringLiteral("mnuAddAccount"), addAccount);
    shell->SetHandler(QStringLiteral("btnAddNewsAccount"), addAccount);

    // The page's callables are set only if the preferences dialog exists at connection time; each
    // does nothing once the tab is gone.
    if (frmOptions) {
        NewsAccountsPage* page = frmOptions->NewsPage;
        page->StopDownload = [guard] {
            if (guard)
                guard->StopDownload();
        };
        page->FreeHistory = [guard] {
            if (guard)
                guard->FreeHistory();
        };
        page->OpenNewsHistory = [guard] {
            if (guard)
                guard->OpenNewsHistory();
        };
    }
    if (TMainSettings* settings = Main.Settings()) {
        ConnectServerBox(*settings, tab->cbxNewsServerDownload);
        // Gives -1 while there is no newsgroup window.
        settings->DownloadListIndex = [] { return frmNewsgroups ? frmNewsgroups->DownloadListIndex() : -1; };
    }
    // The history is opened once the tab and all its links are in place.
    tab->OpenNewsHistory();
    return tab;
}
