#pragma once
// One news-server account as the preferences keep it. The password is clear in memory only; it is
// stored scrambled (see NewsAccounts.h). The transfer jobs never see this record: they get copies of
// the current account's values when they are created.
#include <QString>

#include <cstdint>

struct TNewsConf {
    QString Server;
    QString User;
    QString Password;
    bool Authentication = false;
    int32_t Channels = 1;
    int32_t Port = 119;
    QString NewsGroups;         // path of the server's group-list file; stored and read back, never opened here
    int32_t Subscribed = -1;    // index of the chosen download list
    QString PartsFolder;        // not stored per account
    QString AttachmentsFolder;  // not stored per account
    bool Overwrite = true;
    // Implicit TLS on whatever port the account names (port 563 is TLS either way).
    bool Secure = false;
    // The user's answer to sending the password over a plain connection: asked once per account.
    enum : int32_t { PlainLoginUnasked = 0, PlainLoginAllowed = 1, PlainLoginRefused = 2 };
    int32_t PlainLogin = PlainLoginUnasked;
};

// What a job started now may send to log in, and whether its connection is TLS. User and Password
// are empty when no login is to be sent: the server then never sees AUTHINFO.
struct TNewsLogin {
    QString User;
    QString Password;
    bool Secure = false;
    // The account has a login, not sent because the user would not have it go over the plain
    // connection.
    bool Withheld = false;
};
