#include "tools/WebGrabRun.h"

#include "core/VuxIvUtils.h"
#include "tools/HTTPImagesHost.h"
#include "tools/WebLinks.h"
#include "platform/strings/ServerText.h"

#include <QDir>
#include <QTimer>

#include <exception>

namespace {

QString extensionOf(const QString& Name)
{
    const int dot = Name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : Name.mid(dot);
}

} // namespace

TWebGrabRun::TWebGrabRun(IWebGrabHost& Host, QObject* parent) : QObject(parent), FHost(Host) {}

TWebGrabRun::~TWebGrabRun()
{
    delete FTransfer.data();
}

void TWebGrabRun::SetProgress(IWebGrabProgress* Progress)
{
    FProgress = Progress;
    FProgressObject = dynamic_cast<QObject*>(Progress);
    FProgressIsObject = FProgressObject != nullptr;
}

IWebGrabProgress* TWebGrabRun::Progress() const
{
    return FProgressIsObject && !FProgressObject ? nullptr : FProgress;
}

plat::HttpOptions TWebGrabRun::Options(int64_t Cap) const
{
    plat::HttpOptions o;
    o.userAgent = QStringLiteral("Pivora/") + FHost.ProgramVersion();
    o.transferTimeoutMs = TimeoutMs;
    o.maxBytes = Cap;
    o.keepFile = [](const plat::HttpResult& r) { return r.status >= 200 && r.status < 300 && r.bytes > 0; };
    // Pictures of the web can be fetched again: many small saves need not wait on the disk each.
    o.flushFile = false;
    return o;
}

QString TWebGrabRun::TargetFor(const QUrl& Url) const
{
    const QString name = QString::fromStdString(WebTargetName(Url));
    const QString folder = FHost.WebImagesFolder();
    if (name.isEmpty() || folder.isEmpty() || !FHost.IsKnownExtension(extensionOf(name)))
        return QString();
    return QDir(folder).filePath(name);
}

bool TWebGrabRun::Start(const QUrl& Page)
{
    if (FRunning || !plat::HttpClient::isFetchable(Page))
        return false;
    FRunning = true;
    FPage = Page;
    FHostName = Page.host();
    FUrls.clear();
    FSaved.clear();
    FPageFailure.clear();
    FNext = FDone = 0;
    if (IWebGrabProgress* progress = Progress())
        progress->StartShowing();
    const QString folder = FHost.WebImagesFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    if (!DocumentPart(Page).isEmpty())
        Step();
    const QString target = TargetFor(Page);
    plat::HttpTransfer* t = nullptr;
    if (!target.isEmpty()) {
        // The page names a picture: its body is the picture.
        if (IWebGrabProgress* progress = Progress())
            progress->ShowFileName(target);
        t = FClient.getToFile(Page, target, Options(FileCap));
        connect(t, &plat::HttpTransfer::finished, this, [this, t, target] {
            const plat::HttpResult r = t->result();
            t->deleteLater();
            if (!r.ok)
                Status(QStringLiteral("Error received ") + FHostName);
            else
                Status(QStringLiteral("Getting Images"));
            FileArrived(target, r);
            if (!r.saved)
                PageFailed(Reason(r));
            End();
        });
    } else {
        t = FClient.get(Page, Options(PageCap));
        connect(t, &plat::HttpTransfer::finished, this, [this, t] {
            const plat::HttpResult r = t->result();
            t->deleteLater();
            PageArrived(r);
        });
    }
    FTransfer = t;
    FollowStages(t);
    return true;
}

// The page request's status texts; where the network reports no point of its own, the text that
// comes just before the next one is shown on the way.
void TWebGrabRun::FollowStages(plat::HttpTransfer* Transfer)
{
    Status(QStringLiteral("Resolving name"));
    connect(Transfer, &plat::HttpTransfer::stageReached, this, [this](plat::HttpStage stage) {
        switch (stage) {
        case plat::HttpStage::Connecting:
            Status(QStringLiteral("Name resolved: ") + FHostName);
            Status(QStringLiteral("Connecting to: ") + FHostName);
            break;
        case plat::HttpStage::RequestSent:
            Status(QStringLiteral("Connected to: ") + FHostName);
            Status(QStringLiteral("Sending request to: ") + FHostName);
            Status(QStringLiteral("Request Sent to: ") + FHostName);
            break;
        case plat::HttpStage::ResponseStarted:
            Status(QStringLiteral("Response received from: ") + FHostName);
            break;
        }
    });
}

void TWebGrabRun::PageArrived(const plat::HttpResult& Result)
{
    if (!Result.ok) {
        Status(QStringLiteral("Error received ") + FHostName);
        Fail(FPage, Result.error);
        PageFailed(Result.error);
        End();
        return;
    }
    Status(QStringLiteral("Closing connection"));
    Status(QStringLiteral("Connection closed: ") + FHostName);
    Status(QStringLiteral("Getting Images"));
    if (Result.status < 200 || Result.status >= 300) {
        Fail(FPage, Reason(Result));
        PageFailed(Reason(Result));
        End();
        return;
    }
    const QUrl base = Result.finalUrl.isValid() ? Result.finalUrl : FPage;
    FUrls = WebLinkList(base, FindSrcMatches(QString::fromUtf8(Result.body)), MaxLinks);
    if (IWebGrabProgress* progress = Progress())
        progress->SetFileCount(int(FUrls.size()));
    NextUrl();
}

void TWebGrabRun::NextUrl()
{
    // Links that are not saved are passed over without a request.
    while (FNext < FUrls.size()) {
        const QUrl url(FUrls[FNext++], QUrl::StrictMode);
        const QString target = TargetFor(url);
        if (target.isEmpty()) {
            Step();
            continue;
        }
        if (IWebGrabProgress* progress = Progress())
            progress->ShowFileName(target);
        plat::HttpTransfer* t = FClient.getToFile(url, target, Options(FileCap));
        FTransfer = t;
        connect(t, &plat::HttpTransfer::finished, this, [this, t, target] {
            const plat::HttpResult r = t->result();
            t->deleteLater();
            Step();
            FileArrived(target, r);
            NextUrl();
        });
        return;
    }
    End();
}

void TWebGrabRun::FileArrived(const QString& Target, const plat::HttpResult& Result)
{
    if (Result.saved) {
        FSaved << Target;
        try {
            FHost.AddSavedPicture(Target);
        } catch (const std::exception& e) {
            Fail(Target, QString::fromUtf8(e.what()));
        }
        return;
    }
    Fail(Result.finalUrl, Reason(Result));
}

QString TWebGrabRun::Reason(const plat::HttpResult& Result)
{
    if (!Result.ok)
        return Result.error;
    if (Result.status < 200 || Result.status >= 300)
        return QStringLiteral("the server answered %1").arg(Result.status);
    return QStringLiteral("the body is empty");
}

void TWebGrabRun::PageFailed(const QString& Why)
{
    FPageFailure = QStringLiteral("Error received ") + FHostName + QStringLiteral(": ") + Why;
}

void TWebGrabRun::Step()
{
    ++FDone;
    if (IWebGrabProgress* progress = Progress())
        progress->SetFilesDone(FDone);
}

void TWebGrabRun::Status(const QString& Text)
{
    if (IWebGrabProgress* progress = Progress())
        progress->SetWebStatus(Text);
}

void TWebGrabRun::Fail(const QString& What, const QString& Why)
{
    WriteLog(QStringLiteral("Web"), 2, QStringLiteral("Not saved: ") + What + QStringLiteral(": ") + Why);
}

// An address in the log: never its password, and no longer than a line should be (a page's link
// may be as long as the page).
void TWebGrabRun::Fail(const QUrl& What, const QString& Why)
{
    Fail(plat::shownServerText(What.toString(QUrl::RemovePassword)), Why);
}

void TWebGrabRun::End()
{
    FTransfer = nullptr;
    if (IWebGrabProgress* progress = Progress())
        progress->StopShowing();
    FRunning = false;
    emit Finished();
}

// Its meta-object here rather than in the library's shared moc file: a program that runs the
// grabber alone then links no other window of the tools.
#include "moc_WebGrabRun.cpp"
