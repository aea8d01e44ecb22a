#pragma once
// What the upload status tab needs of the rest of the program: the thumbnail list's selection and
// icons, the status panels, the preferences' news account and the newsgroup window's upload lists,
// and the window the post job reports to.
#include "core/NewsConf.h"
#include "platform/messages/Messages.h"

#include <QIcon>
#include <QString>
#include <QStringList>

// The account and folders a post job is made with, as the preferences hold them.
struct TUploadAccount {
    QString Server;
    int Port = 119;
    int Channels = 1;
    QString From;
    QString PartsFolder;
    int DownloadType = 0;
};

class INewsUploadHost {
public:
    virtual ~INewsUploadHost() = default;

    // The thumbnail list: whether it has the focus, and its selected files in list order.
    virtual bool ThumbsFocused() const = 0;
    virtual QStringList SelectedThumbs() const = 0;
    // The small shell icon of Path as an index into the main window's image list, and an icon by
    // that index (null when none).
    virtual int IconIndexOf(const QString& Path) = 0;
    virtual QIcon Icon(int Index) const = 0;
    // Status panel Panel (5: the progress texts, 6: the bold error text).
    virtual void SetStatusText(int Panel, const QString& Text) = 0;

    // The preferences' current account; whether Server is the dialog's placeholder.
    virtual TUploadAccount Account() const = 0;
    // The login of a post job started now (see NewsAccountsPage::LoginForJob): may ask the user.
    virtual TNewsLogin Login() = 0;
    virtual bool IsPlaceholderServer(const QString& Server) const = 0;
    // The preferences shown modally on their News page; true when closed with OK.
    virtual bool EditNewsAccount() = 0;
    // The preferences dialog set back to its first page.
    virtual void ShowFirstPreferencesPage() = 0;

    // The newsgroup window: its server, its upload lists (loaded when there are none yet), the
    // groups of the chosen list; showing it and its chooser of saved group lists.
    virtual void SetNewsgroupsServer(const QString& Server) = 0;
    virtual int UploadListCount() const = 0;
    virtual void LoadUploadLists() = 0;
    virtual QStringList UploadGroups() const = 0;
    virtual void ShowNewsgroups() = 0;
    virtual void ShowSavedGroupLists() = 0;

    // The window that receives the post job's WM_NEWSTHREAD.
    virtual plat::TargetHandle ReportTarget() = 0;
};
