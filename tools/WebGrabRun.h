#pragma once
// One run of the web picture grabber, asynchronous on the UI thread: the page, then its links one
// at a time in list order, each saved into the web images folder when it is a viewable type. The
// progress window shows it and closes at the end, after a failure too. A page whose own name has a
// viewable extension is saved as it is, unparsed.
//
// Caps: the page at most PageCap bytes, a file at most FileCap, at most MaxLinks links. A file is
// kept only with a 2xx status and a body; it replaces the file of its name atomically (a link at
// the name is replaced, never followed). Each failure and its reason goes to the debug log.
#include "platform/net/HttpClient.h"
#include "tools/WebGrabProgress.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <cstdint>

class IWebGrabHost;

class TWebGrabRun : public QObject {
    Q_OBJECT
public:
    TWebGrabRun(IWebGrabHost& Host, QObject* parent = nullptr);
    ~TWebGrabRun() override;

    // What shows the run, or none; a progress that is a QObject is no longer called once deleted.
    void SetProgress(IWebGrabProgress* Progress);
    // Starts a run; false (and nothing done) while one runs or when Page is not http or https.
    bool Start(const QUrl& Page);
    bool Running() const { return FRunning; }
    // The files saved by the last run, in order.
    const QStringList& Saved() const { return FSaved; }
    // What failed about the last run's page and why ("Error received <host>: <reason>"), or "" when
    // the page was read.
    const QString& PageFailure() const { return FPageFailure; }

    int64_t PageCap = 16ll << 20;
    int64_t FileCap = 256ll << 20;
    int MaxLinks = 10000;
    int TimeoutMs = 30000;

signals:
    void Finished();

private:
    plat::HttpOptions Options(int64_t Cap) const;
    void FollowStages(plat::HttpTransfer* Transfer);
    void PageArrived(const plat::HttpResult& Result);
    void NextUrl();
    void FileArrived(const QString& Target, const plat::HttpResult& Result);
    void Step();
    void Status(const QString& Text);
    void Fail(const QString& What, const QString& Why);
    void Fail(const QUrl& What, const QString& Why);
    void PageFailed(const QString& Why);
    // Why a transfer's body was not kept.
    static QString Reason(const plat::HttpResult& Result);
    void End();
    // The target in the web images folder for Url, or "" when it is not saved (no name, not viewable).
    QString TargetFor(const QUrl& Url) const;

    IWebGrabHost& FHost;
    // The progress while it lives (Progress() is null once a QObject progress is deleted).
    IWebGrabProgress* Progress() const;
    IWebGrabProgress* FProgress = nullptr;
    QPointer<QObject> FProgressObject;
    bool FProgressIsObject = false;
    plat::HttpClient FClient;
    QPointer<plat::HttpTransfer> FTransfer;
    bool FRunning = false;
    QUrl FPage;
    QString FHostName;
    QStringList FUrls;
    int FNext = 0;
    int FDone = 0;
    QStringList FSaved;
    QString FPageFailure;
};
