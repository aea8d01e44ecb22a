#pragma once
// The News page of the preferences dialog: the account list and the controls that act as the
// current account. The download, upload and group-list jobs read the current server, port, user,
// password, channels, sender, folders and overwrite flag straight from these controls; the main
// window's server boxes select a name in lbNewsServers and call lbNewsServersClick.
//
// Add and Update change the accounts in memory only; the registry follows at the next save
// (WriteNewsAccounts). Delete removes the account's registry subkey at once, without a question.
// The page does not own the account list: the main window does.
#include "core/NewsAccountList.h"

#include <QWidget>

#include <functional>

class FolderBox;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class RadioGroup;

inline const QString kNewsServerPlaceholder = QStringLiteral("<news.your-provider.example>");
inline const QString kExampleNewsServer = QStringLiteral("news.example.net");
inline const QString kNewsFromPlaceholder = QStringLiteral("<you@example.net>");

// The information box the dialog shows when it is opened to set up a first account.
QString FirstAccountPromptText();

class NewsAccountsPage : public QWidget {
    Q_OBJECT
public:
    NewsAccountsPage(NewsAccountList& Accounts, QWidget* parent = nullptr);

    // The installation folder (ending in "/"), for the accounts' group-list file paths.
    void SetInstallFolder(const QString& folder) { FInstallFolder = folder; }

    // Reads the stored accounts (the settings load): every name new to the account list goes into
    // lbNewsServers too; OnServerRead sees every name read (the main window's server boxes).
    void LoadNewsAccounts(const std::function<void(const QString& Name)>& OnServerRead = {});

    // What Clear History needs from the main window: ending the download job (stop, abort flag, wait,
    // free), and freeing and reopening the history store.
    std::function<void()> StopDownload;
    std::function<void()> FreeHistory;
    std::function<void()> OpenNewsHistory;

    QListWidget* lbNewsServers;
    QLineEdit* edtNewsServer;
    QLineEdit* edtNewsPort;
    QLineEdit* edtNewsUser;
    QLineEdit* edtNewsPassword;
    QLineEdit* edtNewsFrom;
    QLineEdit* edtNewsChannels;
    QCheckBox* cbxNewsAuth;
    QCheckBox* cbxNewsSecure;
    QLabel* lblAccount;
    QLabel* lblPassword;
    FolderBox* cbxNewsPartsFolder;
    FolderBox* cbxNewsAttachmentsFolder;
    QCheckBox* cbOverwrite;
    RadioGroup* rgDownloadType;
    QPushButton* btnAddNewsServer;
    QPushButton* btnDeleteNewsServer;
    QPushButton* btnNewsServerUpdate;
    QPushButton* btnClearHistory;
    QPushButton* btnGetGroups;
    QMenu* pmNewsServers;

    // The account the controls hold now (server, user, password, authentication, channels, port,
    // group-list file, both folders, overwrite), as a job started now takes it. Throws
    // plat::ConvertError for a port or channel count that is no number.
    TNewsConf CurrentAccount() const;
    // The login of a job started now for the current account: nothing unless the authentication box
    // is ticked; over a plain connection (neither the secure choice nor port 563) the password goes
    // only when the user agreed. The question is asked once per listed account, and the answer is
    // kept with it (an account edited with Update is asked again).
    TNewsLogin LoginForJob();
    // While a download writes into the folders and the history, the folder pickers and Clear
    // History are disabled.
    void SetDownloadControlsEnabled(bool Enabled);

    // Show Groups and Get Groups open the newsgroup window: they are offered once there is one to
    // answer GetGroupsRequested.
    void SetGroupsWindowAvailable(bool Available);

signals:
    // Show Groups / Get Groups: the newsgroup window is to be shown (without waiting).
    void GetGroupsRequested();

public slots:
    void lbNewsServersClick();
    void btnAddNewsServerClick();
    void btnNewsServerUpdateClick();
    void btnDeleteNewsServerClick();
    void btnClearHistoryClick();
    void edtNewsServerChange();
    void cbxNewsAuthClick();

public:
    // Puts a name into lbNewsServers at its place in the sorted list.
    void InsertListName(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddAccount();
    void UpdateAccount();
    void DeleteAccounts();
    void ClearHistory();
    // The selected entry's account, with Add disabled and Update enabled; nullptr (and no change)
    // without a selection.
    TNewsConf* SelectedAccount();
    bool AcceptServerText() const;
    // Server, user, password, authentication, channels, port, group-list file and both folders from
    // the controls; throws plat::ConvertError (and changes nothing) for a number that is none.
    void ReadControls(TNewsConf& conf) const;

    NewsAccountList& FNewsAccounts;
    QString FInstallFolder;
};
