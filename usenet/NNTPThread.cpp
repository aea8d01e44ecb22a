#include "usenet/NNTPThread.h"

#include "core/VuxIvUtils.h"
#include "usenet/NewsThreadMessages.h"

#include <algorithm>

namespace {

std::unique_ptr<plat::INntpClient> makeClient(const plat::NntpAccount& account)
{
    plat::NntpLimits limits;
    limits.readTimeoutMs = TNNTPThread::kReadTimeoutMs;
    return std::make_unique<plat::NntpClient>(account, limits);
}

} // namespace

TNNTPThread::TNNTPThread(QList<TNewsItem*>* AUploadList, plat::TargetHandle AWnd, const QString& AHost,
                         int APort, int /*AChannels*/, bool AListGroups, const QStringList& ANewsGroups,
                         const QString& AFrom, bool ADownload, const QString& AUser,
                         const QString& APassword, const QString& AAttachmentsFolder,
                         const QString& APartsFolder, bool /*AOverwrite*/, int ADownloadType,
                         const plat::StringList& AKnownExtensions, ClientFactory AClientFactory)
    : FMode(ADownload ? 2 : AListGroups ? 1 : 0)
    , FWnd(AWnd)
    , FHost(AHost)
    , FUploadList(AUploadList)
    , FAttachmentsFolder(AAttachmentsFolder)
    , FPartsFolder(APartsFolder)
    , FDownloadType(ADownloadType)
    , FExtensions(AKnownExtensions)
    , FReports(AWnd, [](uint32_t msg, intptr_t code) { return msg == WM_NEWSTHREAD && NtIsProgress(static_cast<int>(code)); })
{
    plat::NntpAccount account;
    account.host = AHost.toStdString();
    account.port = APort;
    account.user = AUser.toStdString();
    account.password = APassword.toStdString();
    account.tls = APort == plat::kNntpsPort;
    FNNTP = AClientFactory ? AClientFactory(account) : makeClient(account);
    FNNTP->onConnected = [this] { NNTPConnected(); };
    FNNTP->onDisconnected = [this] { NNTPDisconnected(); };
    FNNTP->onWork = [this](int64_t count) { NNTPWork(count); };

    FExtraHeaders << QStringLiteral("X-NewsPoster: ") + kNewsPoster;
    FMessage.headers.push_back("Newsgroups: " + ANewsGroups.join(QLatin1Char(',')).toStdString());
    FMessage.headers.push_back("From: " + (AFrom.isEmpty() ? kDefaultSender : AFrom).toStdString());
    for (const QString& h : FExtraHeaders)
        FMessage.headers.push_back(h.toStdString());
}

TNNTPThread::~TNNTPThread()
{
    // The thread has ended; a connection still open is closed without reporting to the window.
    FNNTP->onConnected = nullptr;
    FNNTP->onDisconnected = nullptr;
    FNNTP->onWork = nullptr;
    FNNTP->disconnect();
}

int TNNTPThread::TerminateAndWait()
{
    if (Aborted)
        FNNTP->abort();   // a read waiting for the server ends now, not at its time-out
    return TPivoraThread::TerminateAndWait();
}

void TNNTPThread::DoWork()
{
    try {
        while (!Aborted && !IsStopped()) {
            switch (FMode) {
            case 0: PostFiles(); break;
            case 1: ListGroups(); break;
            default: Download(); break;
            }
        }
    } catch (const std::exception&) {
        // Each job has sent its closing messages from its clean-up.
    }
    Stop();
}

void TNNTPThread::AfterRun()
{
    TPivoraThread::AfterRun();
    FReports.flush();
}

intptr_t TNNTPThread::Report(int Code, intptr_t WParam)
{
    return FReports.send(WM_NEWSTHREAD, WParam, Code);
}

intptr_t TNNTPThread::ReportText(int Code, const std::string& Text)
{
    return FReports.send(WM_NEWSTHREAD, reinterpret_cast<intptr_t>(Text.c_str()), Code);
}

intptr_t TNNTPThread::ReportWide(int Code, const QString& Text)
{
    return FReports.send(WM_NEWSTHREAD, reinterpret_cast<intptr_t>(Text.utf16()), Code);
}

void TNNTPThread::NNTPConnected()
{
    ReportText(NT_CONNECTION, QStringLiteral("Connected to: ") + FHost);
}

void TNNTPThread::NNTPDisconnected()
{
    ReportText(NT_CONNECTION, QStringLiteral("Not Connected ") + FHost);
}

void TNNTPThread::NNTPWork(int64_t Count)
{
    if (Aborted)
        FNNTP->disconnect();   // breaks the transfer off: the client's read fails after this event
    Report(NT_WORK, static_cast<intptr_t>(Count));
    if (FFetchingHeaders && Count % 100 == 0)
        ReportText(NT_BYTES, FormatThousands(Count));
}

bool TNNTPThread::EnsureConnected()
{
    if (!FNNTP->connected()) {
        try {
            FNNTP->connect();
        } catch (const plat::NntpSocketError&) {
            Aborted = true;
            Stop();
            Report(NT_CONNECTFAILED, 0);
        }
    }
    return FNNTP->connected();
}

void TNNTPThread::ListGroups()
{
    bool begun = false;
    try {
        try {
            if (!FNNTP->connected())
                FNNTP->connect();
            if (FNNTP->connected()) {
                FNNTP->beginWork();
                begun = true;
                ReadGroupList();
            }
        } catch (const plat::NntpSocketError& E) {
            ReportText(NT_SOCKETERROR, std::string(E.what()));
            Aborted = true;
        }
    } catch (...) {
        FinishList(begun);
        throw;
    }
    FinishList(begun);
}

void TNNTPThread::ReadGroupList()
{
    FNNTP->command("LIST", {215});
    std::string_view line;
    bool more = FNNTP->readDataLine(line);
    Report(NT_TRANSFERBEGIN, 0);
    int64_t number = 0;
    // Lines go to the window in batches: one synchronous report per line made a list of 300,000
    // groups take seconds of round trips. Lines read before a failure are still delivered.
    std::string batch;
    int inBatch = 0;
    const auto flush = [&] {
        if (inBatch > 0)
            ReportText(NT_LISTLINE, batch);
        batch.clear();
        inBatch = 0;
    };
    try {
        while (more) {
            if (Aborted)
                break;
            ++number;
            if (number % 100 == 0)
                Report(NT_LISTCOUNT, static_cast<intptr_t>(number));
            if (inBatch > 0)
                batch += '\n';
            // A NUL would end the report's text there and lose the rest of the batch: it becomes
            // SUB, a control character like the NUL, which the window refuses in a name.
            const std::size_t start = batch.size();
            batch.append(line);
            std::replace(batch.begin() + static_cast<std::ptrdiff_t>(start), batch.end(), '\0', '\x1a');
            if (++inBatch == kListLinesPerReport)
                flush();
            more = FNNTP->readDataLine(line);
        }
    } catch (...) {
        flush();
        throw;
    }
    flush();
}

void TNNTPThread::FinishList(bool WorkBegun)
{
    if (WorkBegun)
        FNNTP->endWork();
    FNNTP->disconnect();
    Report(NT_LISTDONE, 0);
    Stop();
}

void TNNTPThread::Download()
{
    try {
        EnsureConnected();
        // The groups' header fetch and the article download work on this connection.
    } catch (...) {
        FinishDownload();
        throw;
    }
    FinishDownload();
}

void TNNTPThread::FinishDownload()
{
    FNNTP->disconnect();
    ReportText(NT_STATUS, std::string("Download stopped"));
    Report(NT_DOWNLOADDONE, 0);
    Stop();
}

void TNNTPThread::PostFiles()
{
    // The parts are encoded and posted by the posting job; its end is reported in every case.
    Aborted = true;
    Report(NT_POSTDONE, 0);
    Stop();
}
