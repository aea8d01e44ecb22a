#pragma once
// One news-server account. Server is the name the account is filed under (its registry subkey).
#include <QString>

#include <cstdint>

struct TNewsConf {
    QString Server;
    QString User;
    QString Password;           // clear in memory only; never logged or shown
    bool Authentication = false;
    int32_t Channels = 1;
    int32_t Port = 119;
    QString NewsGroups;
    int32_t Subscribed = -1;
    QString PartsFolder;
    QString AttachmentsFolder;
    bool Overwrite = true;
};
