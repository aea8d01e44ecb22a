#include "usenet/NNTPThread.h"

#include "core/NewsAccounts.h"
#include "core/VuxIvUtils.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"
#include "platform/registry/Registry.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include <QDir>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <algorithm>

namespace {

std::unique_ptr<plat::INntpClient> makeClient(const plat::NntpAccount& account)
{
    plat::NntpLimits limits;
    limits.readTimeoutMs = TNNTPThread::kReadTimeoutMs;
    return std::make_unique<plat::NntpClient>(account, limits);
}

// What one group's overview may hold in memory, in UTF-16 characters: the kept fields of each
// article plus kArticleOverheadChars for its record, 1.5 GiB in all. Counting the texts keeps a
// hostile server's long lines within it as well as its many ones. An overview line of the usual
// length keeps about 110 characters and costs some 380 bytes (its texts, its record, its share of
// the list and of the grouping after it), so about 4 million such lines fit, and more than 3
// million with twice as long subjects. A server that sends more has the rest of its lines passed over,
// and the group's status says how many were kept.
constexpr int64_t kMaxOverviewChars = int64_t(768) * 1024 * 1024;
constexpr int64_t kArticleOverheadChars = 64;

// The registry holds the group range as 32-bit values; larger article numbers are clamped.
int32_t registryNumber(int64_t n)
{
    return int32_t(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

TNNTPThread::TNNTPThread(const QList<TPostEntry>* AUploadList, plat::TargetHandle AWnd, const QString& AHost,
                         int APort, int /*AChannels*/, bool AListGroups, const QStringList& ANewsGroups,
                         const QString& AFrom, bool ADownload, const QString& AUser,
                         const QString& APassword, const QString& AAttachmentsFolder,
                         const QString& APartsFolder, bool /*AOverwrite*/, int ADownloadType,
                         const plat::StringList& AKnownExtensions, ClientFactory AClientFactory, bool ASecure)
    : FMode(ADownload ? 2 : AListGroups ? 1 : 0)
    , FWnd(AWnd)
    , FHost(AHost)
    , FNewsGroups(ANewsGroups)
    , FMaxOverviewChars(kMaxOverviewChars)
    , FUploadQueue(AUploadList ? *AUploadList : QList<TPostEntry>())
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
    account.tls = NewsAccountUsesTls(ASecure, APort);
    FNNTP = AClientFactory ? AClientFactory(account) : makeClient(account);
    FNNTP->onConnected = [this] { NNTPConnected(); };
    FNNTP->onDisconnected = [this] { NNTPDisconnected(); };
    FNNTP->onWork = [this](int64_t count) { NNTPWork(count); };

    FExtraHeaders << QStringLiteral("X-NewsPoster: ") + kNewsPoster;
    FMessage.headers.push_back("Newsgroups: " + HeaderValue(ANewsGroups.join(QLatin1Char(','))));
    FMessage.headers.push_back("From: " + HeaderValue(AFrom.isEmpty() ? kDefaultSender : AFrom));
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

intptr_t TNNTPThread::ReportLatest(int Code, intptr_t WParam)
{
    return FReports.sendLatest(WM_NEWSTHREAD, WParam, Code);
}

intptr_t TNNTPThread::ReportLatestText(int Code, const std::string& Text)
{
    return FReports.sendLatestText(WM_NEWSTHREAD, Text, Code);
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
        } catch (const plat::NntpSocketError& E) {
            Aborted = true;
            Stop();
            ReportText(NT_CONNECTFAILED, std::string(E.what()));   // why: refused, no TLS, a certificate
        }
    }
    return FNNTP->connected();
}

void TNNTPThread::ListGroups()
{
    bool begun = false;
    // Why no list came: the window then keeps no list file of it.
    QString failure;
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
            if (!Aborted)
                failure = QString::fromUtf8(E.what());
            Aborted = true;
        } catch (const plat::NntpProtocolError& E) {
            // A refused LIST (a login wanted, any other answer) lists nothing.
            failure = FailureText(E);
        }
    } catch (...) {
        FinishList(begun, {});
        throw;
    }
    FinishList(begun, failure);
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

void TNNTPThread::FinishList(bool WorkBegun, const QString& AFailure)
{
    if (WorkBegun)
        FNNTP->endWork();
    FNNTP->disconnect();
    if (AFailure.isEmpty())
        Report(NT_LISTDONE, 0);
    else
        ReportText(NT_LISTDONE, AFailure);
    Stop();
}

void TNNTPThread::Download()
{
    try {
        const int n = int(FNewsGroups.size());
        for (int i = 0; i < n && !Aborted; ++i) {
            if (SkipGroup) {
                SkipGroup = false;
                Report(NT_SKIPGROUPON, 0);
                continue;
            }
            const QString& group = FNewsGroups[i];
            FGroup = group;
            ClearArticles();
            FetchHeaders(group, n - i - 1);
            FilterByHistory();
            switch (FDownloadType) {
            case 0:
            case 2:
                CollectMultiParts();
                DownloadMultiParts(group);
                DownloadSingles();
                break;
            case 1:
                CollectMultiParts();
                DownloadMultiParts(group);
                break;
            default:
                break;
            }
        }
    } catch (const plat::NntpProtocolError& E) {
        // A refused login, a login wanted and not sent, any other answer the job cannot go on
        // from: every later command would fare alike, so the job ends here, once, and says why.
        Aborted = true;
        FinishDownload(FailureText(E));
        return;
    } catch (const std::exception& E) {
        // A job stopped by its owner ends as it was asked to; anything else is a failure.
        const bool stopped = Aborted;
        Aborted = true;
        FinishDownload(stopped ? QString() : FailureText(E));
        return;
    } catch (...) {
        FinishDownload();
        throw;
    }
    FinishDownload();
}

QString TNNTPThread::LoginRefusedText(const plat::NntpLoginRefused& AError) const
{
    return QStringLiteral("The server ") + FHost + QStringLiteral(" refused the login: ") + QString::fromUtf8(AError.what());
}

QString TNNTPThread::LoginNeededText(const plat::NntpProtocolError& AError) const
{
    if (AError.code() != 480 && AError.code() != 450)
        return {};
    if (FLoginWithheld)
        return QStringLiteral("The server ") + FHost +
               QStringLiteral(" needs a login, which was not sent because the connection is not encrypted. "
                              "To be asked again, tick \"Secure connection (TLS)\" if the server offers it, or change "
                              "the login in Preferences > News and press Update.");
    return QStringLiteral("The server ") + FHost + QStringLiteral(" needs a login: ") + QString::fromUtf8(AError.what());
}

QString TNNTPThread::FailureText(const std::exception& AError) const
{
    if (const auto* refused = dynamic_cast<const plat::NntpLoginRefused*>(&AError))
        return LoginRefusedText(*refused);
    if (const auto* reply = dynamic_cast<const plat::NntpProtocolError*>(&AError))
        if (QString text = LoginNeededText(*reply); !text.isEmpty())
            return text;
    return QString::fromUtf8(AError.what());
}

void TNNTPThread::ClearArticles()
{
    FArticles.clear();
}

bool TNNTPThread::FetchHeaders(const QString& AGroup, int AGroupsAfter)
{
    if (Aborted)
        return false;
    bool result = false;
    if (EnsureConnected()) {
        FXOverLines.clear();
        FFetchingHeaders = true;
        Report(NT_DOWNLOADSTART, 0);
        Report(NT_SHOWBYTES, 1);
        try {
            const plat::NntpGroupInfo info = FNNTP->group(AGroup.toStdString());
            SaveGroupRange(FHost, AGroup, info.low, info.high);
            ReportText(NT_GROUP, QStringLiteral("(%1 groups to go) ").arg(AGroupsAfter + 1) + AGroup);
            int64_t lines = 0;
            FOverviewChars = 0;
            FOverviewDropped = 0;
            FNNTP->beginWork();
            FNNTP->xover(info.low, info.high, [&](std::string_view line) {
                ++lines;
                AddOverviewLine(line);
            });
            FNNTP->endWork();
            if (lines > 0) {
                // The count of overview lines the server sent, each one article, and how many of
                // them the memory bound left out.
                QString text = QString::number(lines) + QStringLiteral(" articles in group");
                if (FOverviewDropped > 0) {
                    text += QStringLiteral(", only the first %1 kept, %2 left out: the group's headers reached the memory limit")
                                .arg(FXOverLines.size())
                                .arg(FOverviewDropped);
                    WriteLog(QStringLiteral("1"), 2, AGroup + QStringLiteral(": ") + text);
                }
                ReportText(NT_STATUS, text);
                result = true;
            }
        } catch (...) {
            FFetchingHeaders = false;
            throw;
        }
    }
    Report(NT_SHOWBYTES, 0);
    FFetchingHeaders = false;
    return result;
}

void TNNTPThread::AddOverviewLine(std::string_view ALine)
{
    plat::NntpOverview ov;
    if (!plat::parseOverviewLine(ALine, ov) || ov.messageId.empty())
        return;   // not an article line
    if (FOverviewChars > FMaxOverviewChars) {
        ++FOverviewDropped;
        return;
    }
    TNewsArticle a;
    a.ArticleNumber = ov.number;
    a.Subject = FOverviewText.fromUtf8(ov.subject);
    a.From = FOverviewText.fromUtf8(ov.from);
    a.MsgId = FOverviewText.fromUtf8(ov.messageId);
    a.ByteCount = ov.bytes;
    FOverviewChars += a.Subject.size() + a.From.size() + a.MsgId.size() + kArticleOverheadChars;
    FXOverLines.push_back(std::move(a));
}

void TNNTPThread::SaveGroupRange(const QString& AServer, const QString& AGroup, int64_t ALow, int64_t AHigh)
{
    // A name holding a backslash would name another key.
    if (AServer.contains(QLatin1Char('\\')) || AGroup.contains(QLatin1Char('\\')))
        return;
    plat::Registry reg;
    if (!reg.openKey(QStringLiteral("Software\\Pivora\\Preferences\\News\\") + AServer, false))
        return;
    if (!reg.openKey(AGroup, true))
        return;
    reg.writeInteger(QStringLiteral("High"), registryNumber(AHigh));
    reg.writeInteger(QStringLiteral("Low"), registryNumber(ALow));
}

void TNNTPThread::FilterByHistory()
{
    int64_t skipped = 0;
    // The articles kept move to the front of the overview list, which then becomes the article
    // list: no second list of a million articles.
    qsizetype kept = 0;
    auto finish = [&] {
        ReportText(NT_STATUS, QString::number(skipped) + QStringLiteral(" articles skipped - in history file"));
        FXOverLines.resize(kept);
        if (FArticles.isEmpty())
            FArticles = std::move(FXOverLines);
        else
            for (TNewsArticle& a : FXOverLines)
                FArticles.push_back(std::move(a));
        FXOverLines.clear();
    };
    try {
        THistoryRec rec;
        TNewsArticle* lines = FXOverLines.data();
        for (qsizetype i = 0; i < FXOverLines.size(); ++i) {
            Report(NT_PROGRESSPOS, intptr_t(i));
            if (Aborted)
                break;
            if (FHistory && FHistory->Contains(lines[i].MsgId, rec))
                ++skipped;
            else if (kept++ != i)
                lines[kept - 1] = std::move(lines[i]);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TNNTPThread::CollectMultiParts()
{
    FMultiParts = news::FindMultiPartSets(FArticles, [this](qsizetype i) {
        Report(NT_PROGRESSPOS, intptr_t(i));
        return !Aborted;
    });
}

void TNNTPThread::DownloadMultiParts(const QString& AGroup)
{
    auto finish = [&] {
        FMultiParts = {};
        ReportText(NT_GROUP, AGroup);
    };
    try {
        FTotalParts = FMultiParts.totalParts;
        ReportText(NT_STATUS, std::string("Removing multiparts from global list"));
        Report(NT_PROGRESSMAX, intptr_t(FMultiParts.setList.size()));
        Report(NT_OVERALLMAX, FTotalParts);
        news::RemoveSetMembers(FArticles, FMultiParts.setList, [this](qsizetype i) {
            Report(NT_PROGRESSPOS, intptr_t(i));
            return true;
        });
        if (FDownloadType != 2) {
            Report(NT_PROGRESSPOS, 0);
            WriteSetLists();
            FetchSets();
            Report(NT_SKIPARTICLEHIDE, 0);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TNNTPThread::WriteSetLists()
{
    if (FPartsFolder.isEmpty())
        return;
    const QDir dir(FPartsFolder);
    if (!dir.mkpath(QStringLiteral(".")))
        throw std::runtime_error("cannot make the parts folder");
    const std::pair<const char*, const QStringList*> files[] = {
        {"Multi.text", &FMultiParts.setList}, {"Multiparts.text", &FMultiParts.subjectList}};
    for (const auto& [name, lines] : files) {
        // Written to a new file and renamed over the old one: never through a link planted there.
        // A failure is shown with the file and the reason, and ends the job.
        try {
            plat::saveFileAtomically(dir.filePath(QString::fromLatin1(name)), news::SetListFileText(*lines));
        } catch (const plat::FileError& e) {
            ReportText(NT_STATUS, std::string(e.what()));
            throw;
        }
    }
}

void TNNTPThread::FinishDownload(const QString& AFailure)
{
    FNNTP->disconnect();
    ReportText(NT_STATUS, std::string("Download stopped"));
    if (AFailure.isEmpty())
        Report(NT_DOWNLOADDONE, 0);
    else
        ReportText(NT_DOWNLOADDONE, AFailure);
    Stop();
}

