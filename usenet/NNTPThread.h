#pragma once
// TNNTPThread: the worker that talks NNTP for the news windows. One object runs one job (0 post,
// 1 list groups, 2 download) on its own thread, reports every step to one window with WM_NEWSTHREAD
// (NewsThreadMessages.h) and then stops. Start it with StartThread<TNNTPThread>(...), which is the
// start "not suspended": the job begins once the object is completely built.
//
// An owner cancels with Aborted = true, Stop() and, when it must wait, TerminateAndWait() (or the
// ThreadOwner's reset). With Aborted set, TerminateAndWait also wakes a read that is waiting for the
// server, so the thread ends at once instead of at its read time-out; its wait keeps answering the
// thread's reports, so a thread blocked in one finishes.
//
// An account on port 563 is reached over TLS with the server's certificate checked; a failed check
// ends the job like any other failure to connect, never with a fall-back to plain text.
#include "core/PivoraThread.h"
#include "platform/messages/Messages.h"
#include "platform/messages/ProgressCoalescer.h"
#include "platform/net/NntpClient.h"
#include "platform/strings/StringList.h"
#include "platform/strings/TextBlocks.h"
#include "usenet/MultiPartGrouping.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class THistory;

// How a fetched article carries its attachment.
enum TNewsEncoding : uint8_t { neUU = 0, neYEnc = 1, neNone = 2 };

// The result of classifying one fetched article (for a set: its first part).
struct TNewsDecodeInfo {
    QString FileName;          // already a plain file name of the attachments folder; empty for none
    uint8_t Encoding = neNone;
    bool Exists = false;       // something of that name is in the attachments folder already
    QString Extension;         // upper case, with its dot
    bool KnownExtension = true;
};

// What the post job needs of one queued upload. The job takes its own copy of the queue when it is
// made, so the window may change or clear its queue while the job runs.
struct TPostEntry {
    int State = 2;   // 2 queued; anything else is passed over as already posted
    QString FilePath;
    QString Subject;
};

class TNNTPThread : public TPivoraThread {
public:
    // Makes the thread's NNTP client; tests pass one that gives a fake or short time-outs.
    using ClientFactory = std::function<std::unique_ptr<plat::INntpClient>(const plat::NntpAccount&)>;

    static constexpr int kReadTimeoutMs = 15000;
    static inline const QString kDefaultSender = QStringLiteral("Pivora User <user@pivora.invalid>");
    static inline const QString kNewsPoster = QStringLiteral("Pivora Media Viewer https://pivora.invalid/");

    // AChannels and AOverwrite have no effect; an existing target file is never overwritten.
    // AUser empty: no login is sent. ASecure: implicit TLS on APort (port 563 is TLS either way).
    // AUploadList (the post job's queue) is copied here; it may be null for the other jobs.
    // AKnownExtensions is the creating window's list of known extensions, copied here on its thread.
    TNNTPThread(const QList<TPostEntry>* AUploadList, plat::TargetHandle AWnd, const QString& AHost, int APort,
                int AChannels, bool AListGroups, const QStringList& ANewsGroups, const QString& AFrom,
                bool ADownload, const QString& AUser, const QString& APassword,
                const QString& AAttachmentsFolder, const QString& APartsFolder, bool AOverwrite,
                int ADownloadType, const plat::StringList& AKnownExtensions = plat::StringList(true),
                ClientFactory AClientFactory = {}, bool ASecure = false);
    ~TNNTPThread() override;

    int TerminateAndWait() override;

    std::atomic<bool> Aborted{false};
    std::atomic<bool> SkipArticle{false};
    std::atomic<bool> SkipGroup{false};

    // The download history the download job filters by (the main window's store; it locks itself).
    // Set it before Start; without one nothing is filtered out.
    void SetHistory(THistory* AHistory) { FHistory = AHistory; }
    // The account has a login that is not sent: the user would not have its password go over this
    // plain connection. A server that asks for a login then ends the job with a text that says so,
    // and how to be asked again. Set it before Start.
    void SetLoginWithheld(bool AWithheld) { FLoginWithheld = AWithheld; }

    // A text as one header line's value: CR, LF and NUL become blanks, so it never starts a line.
    static std::string HeaderValue(const QString& AText);

    int Mode() const { return FMode; }
    const plat::NntpMessage& Message() const { return FMessage; }

protected:
    void DoWork() override;
    void AfterRun() override;

    // The jobs. Each ends by calling Stop itself.
    void ListGroups();
    void ReadGroupList();
    void Download();
    // The download job's steps for one group.
    bool FetchHeaders(const QString& AGroup, int AGroupsAfter);
    // Parses one overview line into FXOverLines; lines without an article number or a message-id,
    // and every line once the group's overview has filled its memory budget (counted in
    // FOverviewDropped), are passed over.
    void AddOverviewLine(std::string_view ALine);
    // The memory budget of one group's overview, in characters (NNTPThread.cpp); tests set a small one.
    void SetMaxOverviewChars(int64_t AChars) { FMaxOverviewChars = AChars; }
    void SaveGroupRange(const QString& AServer, const QString& AGroup, int64_t ALow, int64_t AHigh);
    void FilterByHistory();
    void CollectMultiParts();
    void DownloadMultiParts(const QString& AGroup);
    // The article download (NNTPArticles.cpp): the complete sets of FMultiParts by message-id, then
    // the single articles left in FArticles by number, each joined into a work file of the parts
    // folder and decoded into the attachments folder.
    virtual void FetchSets();
    virtual void DownloadSingles();
    void ClassifyArticle(const plat::NntpMessage& AMessage, TNewsDecodeInfo& AInfo) const;
    void SaveCurrentArticle(const QString& AServer, const QString& AGroup, int64_t AArticleNumber);
    void ClearArticles();
    void PostFiles();
    // The post job's steps for one queued file; false when the job must end.
    bool PostFile(const TPostEntry& AEntry);
    void PostPart(const TPostEntry& AEntry, int APart, int AParts, std::vector<std::string>&& ABody);
    bool EnsureConnected();

    void NNTPConnected();
    void NNTPDisconnected();
    void NNTPWork(int64_t Count);

    intptr_t Report(int Code, intptr_t WParam = 0);
    intptr_t ReportText(int Code, const std::string& Text);
    intptr_t ReportText(int Code, const QString& Text) { return ReportText(Code, Text.toStdString()); }
    intptr_t ReportWide(int Code, const QString& Text);
    // A report that only sets a field of the window to its newest value (the article being fetched,
    // its size, the status line while articles come one after another): thinned like progress, since
    // the window cannot show a thousand of them a second and each would cost a round trip to it.
    intptr_t ReportLatest(int Code, intptr_t WParam = 0);
    intptr_t ReportLatestText(int Code, const std::string& Text);
    intptr_t ReportLatestText(int Code, const QString& Text) { return ReportLatestText(Code, Text.toStdString()); }

    int FMode = 0;
    plat::TargetHandle FWnd;
    QString FHost;
    std::unique_ptr<plat::INntpClient> FNNTP;
    plat::NntpMessage FMessage;
    QStringList FExtraHeaders;
    QStringList FNewsGroups;
    THistory* FHistory = nullptr;
    QList<TNewsArticle> FXOverLines;   // the overview lines of the group, parsed as they arrive
    plat::TextBlocks FOverviewText;    // where their texts are kept
    int64_t FOverviewChars = 0;
    int64_t FMaxOverviewChars;
    int64_t FOverviewDropped = 0;   // article lines of the group left out for the budget
    QList<TNewsArticle> FArticles;
    news::MultiPartSets FMultiParts;   // the complete sets of the group
    int FTotalParts = 0;
    QString FGroup;   // the group being downloaded
    std::atomic<bool> FFetchingHeaders{false};
    QList<TPostEntry> FUploadQueue;
    QString FAttachmentsFolder;
    QString FPartsFolder;
    int FDownloadType = 0;
    plat::StringList FExtensions;

private:
    // Ends the list job; AFailure, when given, is why no list came (NT_LISTDONE's text).
    void FinishList(bool WorkBegun, const QString& AFailure);
    // Ends the download job; AFailure, when given, is why it failed (NT_DOWNLOADDONE's text).
    void FinishDownload(const QString& AFailure = {});
    // Says which server refused the login, and its answer.
    QString LoginRefusedText(const plat::NntpLoginRefused& AError) const;
    // A reply that asks for a login (480, 450) to an account that sent none: which server wants one
    // and, when it was withheld, why it was not sent and how to be asked again. Empty for any
    // other reply.
    QString LoginNeededText(const plat::NntpProtocolError& AError) const;
    // Why the job fails with AError: the login texts above, else the reply itself.
    QString FailureText(const std::exception& AError) const;
    // A set or single article given up after the connection was lost (AConnectionLost) or another
    // failure: nothing of it is recorded, so the next run fetches it. ANameOrSubject is its file's
    // name when known, else its subject.
    void ReportNotFetched(const QString& ANameOrSubject, const std::exception& AError, bool AConnectionLost);

    void WriteSetLists();

    // The article download's own steps.
    // AName gets the set's file name once its first part is classified.
    bool FetchSet(qsizetype ABegin, int& AJoined, QString& AName);
    bool AppendBody(const std::string& AMessageId, const std::function<void(std::string_view)>& ABody,
                    std::string& AFrom);
    bool Reconnect();
    // True when the group's phase must end: the job was aborted, or Skip Group was pressed (which
    // is then answered with NT_SKIPGROUPON).
    bool GroupPhaseEnds();
    QString TargetPath(const QString& AFileName) const;
    std::filesystem::path WorkFilePath(qsizetype AIndex) const;
    // What became of a work file's attachment: written, kept as damaged or as incomplete, or the
    // decoding failed.
    enum class TDecodeResult { Written, Damaged, Incomplete, Failed };
    // AReport gets each report (code, text) the decoding makes.
    TDecodeResult DecodeWorkFile(const std::filesystem::path& AWorkFile, const TNewsDecodeInfo& AInfo,
                                 const std::function<void(int, const QString&)>& AReport);
    // A joined set decoded on a thread of its own while the next set is fetched; that thread
    // removes the work file once decoded. Its reports wait for the job's thread, which sends them
    // and records the set's ids once the decoding has ended (FinishDecode): before the next set is
    // handed over, before a set whose file has the same name is checked, and when the sets phase
    // ends in any way.
    struct TPendingDecode {
        std::filesystem::path WorkFile;
        TNewsDecodeInfo Info;
        std::vector<std::pair<QString, bool>> Fetched;   // each part's id, and whether the server had it
        std::vector<std::pair<int, QString>> Reports;
        TDecodeResult Result = TDecodeResult::Failed;
        std::thread Worker;
        ~TPendingDecode()
        {
            if (Worker.joinable())
                Worker.join();
        }
    };
    void StartDecode(std::unique_ptr<TPendingDecode> ADecode);
    void FinishDecode();
    // The sets phase itself (FetchSets finishes the last decoding after it).
    void FetchSetsOneByOne();
    void AddHistory(const QString& AMessageId, const QString& AText);

    std::unique_ptr<TPendingDecode> FPendingDecode;
    // The two buffers work files are written through, kept from one work file to the next.
    std::string FWorkBuffers[2];
    int FDrops = 0;   // connections dropped on articles in a row
    bool FLoginWithheld = false;

    plat::ProgressCoalescer FReports;
};
