#pragma once
// A news account for the newsgroup window without the preferences dialog: one server, no login,
// one channel; the group lists go below Folder.
#include "newsgroups/NewsgroupsHost.h"

#include <QString>

namespace testsupport {

class FakeNewsgroupsHost final : public INewsgroupsHost {
public:
    QString folder;
    QString server = QStringLiteral("127.0.0.1");
    int port = 119;
    QString InstallFolder() const override { return folder; }
    QString NewsServer() const override { return server; }
    int NewsPort() const override { return port; }
    int NewsChannels() const override { return 1; }
    TNewsLogin NewsLogin() override { return {}; }
    int NewsDownloadType() const override { return 0; }
    bool IsPlaceholderServer(const QString&) const override { return false; }
    void ShowNewsPreferences(bool) override {}
    bool SaveSettings() override { return true; }
};

} // namespace testsupport
