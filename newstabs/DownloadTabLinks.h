#pragma once
// What the download tab needs of the other windows: the preferences dialog's current news account
// and its News page, and the newsgroup window's download lists. The start-up links the real windows;
// tests hand the tab a small fake.
#include "core/NewsConf.h"

#include <QString>
#include <QStringList>

class IDownloadTabLinks {
public:
    virtual ~IDownloadTabLinks() = default;

    // The server box of the current account as typed, and whether it still holds the placeholder.
    virtual QString NewsServer() const = 0;
    virtual bool IsPlaceholderServer(const QString& Server) const = 0;
    // The whole current account as a job started now takes it: User and Password only when a login
    // is to be sent, Secure when the connection is TLS (this may ask the user, see
    // NewsAccountsPage::LoginForJob); PlainLogin is PlainLoginRefused when the account's login is
    // withheld from the plain connection, else PlainLoginUnasked. Throws plat::ConvertError for a port or channel count that is
    // no number, before any question.
    virtual TNewsConf CurrentAccount() const = 0;
    // The preferences dialog on its News page: modal (true when it was closed with OK) or not.
    virtual bool ShowNewsPreferences(bool Modal) = 0;
    // The dialog back on its first page.
    virtual void ShowFirstPreferencesPage() = 0;
    // The folder pickers and Clear History, disabled while a download writes.
    virtual void SetDownloadControlsEnabled(bool Enabled) = 0;
    // Chooses the account Name (compared without regard to case) as the current one; false when
    // there is none of that name.
    virtual bool SelectNewsServer(const QString& Name) = 0;

    // The newsgroup window: its server, its saved download lists (how many, loading them), the
    // groups of the chosen one, showing it, and its chooser of saved group lists.
    virtual void SetGroupsServer(const QString& Server) = 0;
    virtual int DownloadListCount() const = 0;
    virtual void LoadDownloadLists() = 0;
    virtual QStringList DownloadGroups() const = 0;
    virtual void ShowGroups() = 0;
    virtual void ChooseGroupList() = 0;
};
