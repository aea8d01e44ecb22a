#pragma once
// The main window's update check and download. Help, "Check for Update" (and the start-up question's
// Yes) asks the update server for the latest version; a newer one puts a blue link at the right of
// the menu bar. A click on it downloads the update archive and its manifest into the installation
// folder, checks them, writes the updater from the archive and starts it; the updater closes this
// program and installs the rest.
//
// The server is "http://" + the "UpdateHost" setting + a fixed path. The requests run in the
// background; while one runs, the menu item and the link do nothing.
#include "platform/net/HttpClient.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QUrl;
class TMainShell;

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    TUpdateCheck(TMainShell* Shell, QWidget* Main);
    ~TUpdateCheck() override;

    void btnCheckForUpdateClick();
    void lblLatestVersionClick();
    // A request is running.
    bool Busy() const { return FTransfer != nullptr; }

    // "%f MB" of the size label: megabytes with two decimals in the user's locale.
    static QString Megabytes(qint64 Bytes);

    qint64 FContentLength = -1;   // of the running download; -1 while not known
    qint64 FBytesReceived = 0;
    bool FDownloadCancelled = false;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QUrl Address(const char* Path) const;
    void SetStatus(const QString& Text);
    // Runs one request; Then gets its result. Statuses: the progress window tells its stages.
    void Run(plat::HttpTransfer* Transfer, bool Statuses, std::function<void(const plat::HttpResult&)> Then);
    void RequestStarted();
    void RequestEnded();
    void VersionComplete(const plat::HttpResult& Result);
    // The version text (the server's answer, or the label's caption when there was none) checked.
    void ShowVersion(const QString& Text);
    void DownloadProgress(qint64 Received, qint64 Total);
    void ArchiveComplete(const plat::HttpResult& Result);
    void ManifestComplete(const plat::HttpResult& Result);
    void Install();
    void Button1Click();

    TMainShell* FShell;
    QWidget* FMain;
    QLabel* FLink;
    QLabel* FImage;
    plat::HttpClient* FHttp;
    QPointer<plat::HttpTransfer> FTransfer;
    QString FAnnounced;        // the newer version the link offers, as four numbers
    bool FResponding = false;  // the running request has had its first bytes
};
