/*
 * Builds the upload tab on the main window's "tabNewsUpload" page and gives it a host that answers
 * from the main window, the preferences' news page and the newsgroup window. The host looks those
 * two windows up through frmOptions and frmNewsgroups on every call, so a missing window gives
 * empty, zero or false answers. A TUploadLinks child of the main window holds the host and the tab
 * together. ConnectNewsUpload then binds the toolbar entry, the server box and the window's Closed
 * signal to the tab.
 */
#include "app/startup/NewsUploadLinks.h"

#include "app/startup/NewsLinks.h"
#include "core/widgets/ImageListEx.h"
#include "core/widgets/NewsAccountsPage.h"
#include "core/widgets/FolderBox.h"
#include "core/widgets/Options.h"
#include "core/widgets/RadioGroup.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "newstabs/NewsUploadHost.h"
#include "newstabs/NewsUploadTab.h"
#include "platform/dialogs/Dialogs.h"
#include "usenet/NewsThreadMessages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>

namespace {

// Null when the preferences dialog was never made; each account reader below checks for that.
NewsAccountsPage* newsPage()
{
    return frmOptions ? frmOptions->NewsPage : nullptr;
}

class TMainUploadHost final : public INewsUploadHost {
public:
    explicit TMainUploadHost(TfrmMain& Main) : FMain(&Main) {}

    bool ThumbsFocused() const override
    {
        // True when focus is on the thumbnail view itself or on any widget inside it; false when
        // either widget is null.
        const QWidget* focus = QApplication::focusWidget();
        const QWidget* view = FMain->lvThumbs()->ActiveView();
        return focus && view && (focus == view || view->isAncestorOf(focus));
    }
    QStringList SelectedThumbs() const override { return FMain->SelectedFiles(); }
    int IconIndexOf(const QString& Path) override { return FMain->SmallImages()->IconIndexOf(Path); }
    QIcon Icon(int Index) const override
    {
        // A negative index, or one at or past Count(), gives an empty icon, so Image is only
        // reached with an index in range.
        return Index >= 0 && Index < FMain->SmallImages()->Count() ? QIcon(FMain->SmallImages()->Image(Index)) : QIcon();
    }
    void SetStatusText(int Panel, const QString& Text) override { FMain->SetStatusText(TStatusPanel(Panel), Text); }

    // Without the news page every field keeps TUploadAccount's defaults. Port or channel text that
    // is not a number becomes 0 through toInt: "119" gives 119, "" gives 0.
    TUploadAccount Account() const override
    {
        TUploadAccount a;
        if (NewsAccountsPage* p = newsPage()) {
            a.Server = p->edtNewsServer->text();
            a.Port = p->edtNewsPort->text().toInt();
            a.Channels = p->edtNewsChannels->text().toInt();
            a.From = p->edtNewsFrom->text();
            a.PartsFolder = p->cbxNewsPartsFolder->path();
            a.DownloadType = p->rgDownloadType->itemIndex();
        }
        return a;
    }
    TNewsLogin Login() override
    {
        NewsAccountsPage* p = newsPage();
        return p ? p->LoginForJob() : TNewsLogin();
    }
    bool IsPlaceholderServer(const QString& Server) const override { return Server == kNewsServerPlaceholder; }
    bool EditNewsAccount() override
    {
        if (!frmOptions)
            return false;
        // The prompt flag is set only around the modal ShowPage call and cleared whatever it
        // returns, so a later ordinary opening does not prompt. Accepting gives true, cancelling
        // false.
        frmOptions->FPromptForAccount = true;
        const int result = frmOptions->ShowPage(TfrmOptions::tabNews);
        frmOptions->FPromptForAccount = false;
        return result == QDialog::Accepted;
    }
    void ShowFirstPreferencesPage() override
    {
        if (frmOptions)
            frmOptions->SetActivePage(TfrmOptions::tabfile);
    }

    void SetNewsgroupsServer(const QString& Server) override
    {
        if (frmNewsgroups)
            frmNewsgroups->FServer = Server;
    }
    int UploadListCount() const override { return frmNewsgroups ? frmNewsgroups->cbUpload->count() : 0; }
    void LoadUploadLists() override
    {
        if (frmNewsgroups)
            frmNewsgroups->LoadUploadLists();
    }
    QStringList UploadGroups() const override
    {
        QStringList groups;
        // Group names in the list's order; empty without the newsgroup window.
        if (frmNewsgroups)
            for (int i = 0; i < frmNewsgroups->lbUpload->count(); ++i)
                groups << frmNewsgroups->lbUpload->item(i)->text();
        return groups;
    }
    void ShowNewsgroups() override { ShowNewsgroupsWindow(); }
    void ShowSavedGroupLists() override
    {
        // ShowServerLists is a callable that connectNewsgroups in the startup code fills; it is
        // tested first because it may be empty.
        if (frmNewsgroups && frmNewsgroups->ShowServerLists)
            frmNewsgroups->ShowServerLists();
    }

    // The post job reports to the main window's one handler of the news threads, which hands the
    // upload codes on to this tab.
    plat::TargetHandle ReportTarget() override { return FMain->MessageHandle(); }

private:
    TfrmMain* FMain;
};

// Owns the host and the tab; a child of the main window, so both go with it.
class TUploadLinks : public QObject {
public:
    // FHost is declared before FTab, so it is built before the tab is handed a reference to it.
    TUploadLinks(TfrmMain& Main, QWidget* Page)
        : QObject(&Main)
        , FHost(Main)
        , FTab(new newstabs::TNewsUploadTab(Page, Main.Shell()->Pages(), FHost))
    {
    }
    ~TUploadLinks() override { delete FTab; }   // before the host it reports through
    newstabs::TNewsUploadTab* Tab() const { return FTab; }

private:
    TMainUploadHost FHost;
    newstabs::TNewsUploadTab* FTab;
};

} // namespace

// Returns null and binds nothing when the shell, its pages or the "tabNewsUpload" page is missing;
// the startup code then leaves the download tab without upload reports.
newstabs::TNewsUploadTab* ConnectNewsUpload(TfrmMain& Main)
{
    QTabWidget* pages = Main.Shell() ? Main.Shell()->Pages() : nullptr;
    QWidget* page = pages ? pages->findChild<QWidget*>(QStringLiteral("tabNewsUpload")) : nullptr;
    if (!page)
        return nullptr;
    auto* links = new TUploadLinks(Main, page);
    newstabs::TNewsUploadTab* tab = links->Tab();
    // The handler stays in the shell, which may outlast the tab; through the QPointer a click
    // after the tab is deleted does nothing.
    Main.Shell()->SetHandler(QStringLiteral("btnNewsUpload"), [tab = QPointer<newstabs::TNewsUploadTab>(tab)] {
        if (tab)
            tab->btnPostImageClick();
    });
    // The server box: filled by the loading of the preferences, its choice loads that account.
    if (TMainSettings* settings = Main.Settings())
        ConnectServerBox(*settings, tab->cbxNewsServerUpload);
    QComboBox* box = tab->cbxNewsServerUpload;
    // activated fires only on the user's choice, not when code fills or sets the box, so loading
    // the settings does not switch accounts. SelectNewsAccount's false for an unknown name is
    // ignored.
    QObject::connect(box, &QComboBox::activated, tab, [box] { plat::guarded([box] { SelectNewsAccount(box->currentText()); }); });
    // The main window's destruction step: a job still running is stopped and waited for.
    QObject::connect(&Main, &TfrmMain::Closed, tab, [tab] { tab->FreeUploadThread(); });
    return tab;
}
