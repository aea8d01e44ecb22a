#pragma once
// What the newsgroup window asks of the rest of the program: the preferences dialog's current news
// account and its News page, and the saving of the preferences.
#include "core/NewsConf.h"

#include <QString>

class INewsgroupsHost {
public:
    virtual ~INewsgroupsHost() = default;
    virtual QString InstallFolder() const = 0;   // ends in "/"
    // The current account as typed in the preferences dialog.
    virtual QString NewsServer() const = 0;
    virtual int NewsPort() const = 0;
    virtual int NewsChannels() const = 0;
    // The login of a job started now: may ask the user (see NewsAccountsPage::LoginForJob).
    virtual TNewsLogin NewsLogin() = 0;
    virtual int NewsDownloadType() const = 0;
    // The server box still holds the dialog's placeholder.
    virtual bool IsPlaceholderServer(const QString& Server) const = 0;
    // The dialog on its News page; Modal with the first-account explanation.
    virtual void ShowNewsPreferences(bool Modal) = 0;
    virtual bool SaveSettings() = 0;
};
