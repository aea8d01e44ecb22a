#pragma once
// What the download tab shows, as plain values, and how each report of the download job changes
// them. The tab writes these values into its controls a few times a second at most, so a job that
// reports thousands of steps a second never keeps the window from answering.
#include <QString>

#include <cstdint>

struct TDownloadView {
    QString Caption = QStringLiteral(" Download Status: ");   // GroupBox1
    QString Status;            // edtNewsStatus
    QString Group;             // edtNewsGroup
    QString ArticleName;       // edtArticleName
    QString ArticleFrom;       // edtArticleFrom
    QString FileName;          // edtNewsFilename
    QString WorkingBytes = QStringLiteral("0");
    QString TotalArticles = QStringLiteral("0");
    QString Queued = QStringLiteral("0");
    QString Skipped = QStringLiteral("0");
    QString TotalAttachments = QStringLiteral("0");
    int NoAttachment = 0;      // counts over jobs: the end of a job leaves it
    int NewsMax = 100, NewsPos = 0;
    int OverallMax = 100, OverallPos = 0;
    bool BytesShown = false;
    bool SkipGroupShown = false, SkipGroupEnabled = true;
    bool SkipArticleShown = false, SkipArticleEnabled = true;
    bool StartEnabled = true, StopEnabled = false, ChangeServerEnabled = false;
    bool Preview = false;      // from the job's start to its end the decoded pictures show in Thumb
    bool Failed = false;       // the job could not connect: its end says it failed
    int NotFetched = 0;        // sets and articles the job gave up: its end says so
    QString LastNotFetched;    // the line of the last of them, still shown at the end
    int32_t ArticleSize = 0;   // of the article being fetched; 0: unknown
    QString WindowCaption;     // "Downloading: ..."; empty: the window keeps its own
    QString ArticlesPanel;     // status panel 5; empty: unchanged
    QString PathPanel;         // status panel 6; empty: unchanged
};

// The caption of GroupBox1 for Server and the download type (0 multiparts and singles, 1 only
// multiparts, 2 only singles); Fallback for any other type.
QString DownloadCaption(const QString& Server, int DownloadType, const QString& Fallback);

// "Unable to connect to: " Server, followed by the reason when there is one.
QString ConnectFailedText(const QString& Server, const QString& Reason);

// The progress reset: both bars to 0 and the article's fields emptied.
void ResetDownloadProgress(TDownloadView& View);

// Applies one report of the download job (Text is its WParam as text, Number as a number). Server
// and DownloadType are the account's; Version the program's, for the window caption. Returns false
// for a code the view does not show (the tab does the rest itself).
bool ApplyDownloadReport(TDownloadView& View, int Code, const QString& Text, intptr_t Number, const QString& Server,
                         int DownloadType, const QString& Version);
