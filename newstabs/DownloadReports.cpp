/*
 * Turns the download job's reports, each a code with a text and a number, into changes on a
 * TDownloadView record of captions, panels, counters and progress bars, which the caller then
 * shows. ApplyDownloadReport returns false for a code it does not handle, so the caller can deal
 * with it elsewhere. Numbers from the job are clamped into int range before they reach the bars.
 * The end-of-download report picks failed, incomplete or complete from its text, the failed flag
 * and the count of files not fetched.
 */
#include "newstabs/DownloadReports.h"

#include "usenet/NewsThreadMessages.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Keeps a job-supplied number within 0..INT32_MAX, so a negative report gives 0 and one beyond int
// range gives INT32_MAX instead of wrapping when narrowed to int.
int clampInt(intptr_t value)
{
    return int(std::clamp<intptr_t>(value, 0, INT32_MAX));
}

} // namespace

QString DownloadCaption(const QString& Server, int DownloadType, const QString& Fallback)
{
    // Indexed by DownloadType, so only 0, 1 and 2 are valid; any other type returns Fallback,
    // which NT_CONNECTION passes as the current caption so the caption stays as it was.
    static const char* const suffixes[] = {" - Multiparts and Singles ", " - Only Multiparts ", " - Only Singles "};
    if (DownloadType < 0 || DownloadType > 2)
        return Fallback;
    return QStringLiteral(" Download Status: ") + Server + QString::fromLatin1(suffixes[DownloadType]);
}

QString ConnectFailedText(const QString& Server, const QString& Reason)
{
    // An empty Reason adds no " - " separator, so the text ends at the server name.
    return QStringLiteral("Unable to connect to: ") + Server + (Reason.isEmpty() ? QString() : QStringLiteral(" - ") + Reason);
}

// Clears only the bar positions, the maxima and the article and file texts; counters, status and
// flags are kept. Used when a new group starts and when a group is skipped.
void ResetDownloadProgress(TDownloadView& View)
{
    View.OverallPos = 0;
    View.OverallMax = 0;
    View.NewsMax = 0;
    View.NewsPos = 0;
    View.ArticleName.clear();
    View.FileName.clear();
    View.ArticleFrom.clear();
}

bool ApplyDownloadReport(TDownloadView& View, int Code, const QString& Text, intptr_t Number, const QString& Server,
                         int DownloadType, const QString& Version)
{
    switch (Code) {
    case NT_CONNECTION:
        View.Status = Text;
        View.PathPanel = Text;
        View.Caption = DownloadCaption(Server, DownloadType, View.Caption);
        return true;
    case NT_BYTES:
        View.WorkingBytes = Text;
        return true;
    case NT_CONNECTFAILED:
        View.Status = ConnectFailedText(Server, Text);
        View.Failed = true;
        return true;
    case NT_DOWNLOADSTART:
        View.Failed = false;
        View.SkipGroupShown = true;
        View.Preview = true;
        View.PathPanel = View.Status = QStringLiteral("Starting Download");
        return true;
    case NT_DOWNLOADDONE:
        View.SkipGroupShown = View.SkipArticleShown = false;
        View.ArticleSize = 0;
        View.NewsPos = View.OverallPos = 0;
        // A job that failed says so, and why, and one that gave something up says what is left for
        // the next run, where a finished one says it is complete.
        View.FileName.clear();
        // A non-empty Text marks failure by itself; when Text is empty, the Failed flag set by
        // NT_CONNECTFAILED decides, and std::exchange clears it as it is read.
        if (!Text.isEmpty() || std::exchange(View.Failed, false)) {
            View.PathPanel = QStringLiteral("Download Failed");
            View.Status = Text.isEmpty() ? QStringLiteral("Download Failed") : QStringLiteral("Download Failed: ") + Text;
        } else if (View.NotFetched > 0) {
            View.PathPanel = QStringLiteral("Download Incomplete");
            // For example, a NotFetched of 1 gives "1 file" and a NotFetched of 3 gives "3 files";
            // FileName then shows the last file not fetched.
            View.Status = QStringLiteral("Download Incomplete: %1 not fetched, will be fetched again by the next download")
                              .arg(View.NotFetched == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(View.NotFetched));
            View.FileName = View.LastNotFetched;
        } else {
            View.PathPanel = QStringLiteral("Download Finished");
            View.Status = QStringLiteral("Download Complete");
        }
        // The counts are reset only after the message above is built from them, so the next run
        // starts from zero.
        View.NotFetched = 0;
        View.LastNotFetched.clear();
        View.ArticleName.clear();
        View.ArticleFrom.clear();
        View.Queued = View.Skipped = View.TotalArticles = View.WorkingBytes = View.TotalAttachments = QStringLiteral("0");
        View.Group.clear();
        View.Preview = false;
        View.ChangeServerEnabled = View.StartEnabled = true;
        View.StopEnabled = false;
        return true;
    case NT_ARTICLENAME:
        View.ArticleName = Text;
        View.WindowCaption = QStringLiteral("Downloading: ") + Text + QStringLiteral(" - ") +
                             QStringLiteral("  Pivora Version ") + Version;
        return true;
    case NT_ARTICLECOUNT:
        View.ArticlesPanel = View.TotalArticles = Text;
        return true;
    case NT_GROUP:
        View.Status = QStringLiteral("XOVER ") + Text;
        View.Group = Text;
        ResetDownloadProgress(View);
        return true;
    case NT_NOATTACHMENT:
        View.FileName = QStringLiteral("Skipping: No binary attachment found");
        ++View.NoAttachment;
        return true;
    case NT_ARTICLESIZE:
        // A fixed maximum of 100 matches the percentage that NT_WORK computes from ArticleSize.
        View.NewsMax = 100;
        View.ArticleSize = int32_t(Number);
        return true;
    case NT_PROGRESSRESET:
        View.NewsPos = 0;
        return true;
    case NT_STATUS:
        View.Status = Text;
        return true;
    case NT_ATTACHMENTCOUNT:
        View.TotalAttachments = Text;
        return true;
    case NT_FILEEXISTS:
        View.FileName = QStringLiteral("Skipping: File ") + QFileInfo(Text).fileName() + QStringLiteral(" exists");
        return true;
    case NT_WORK:
        // For example, with ArticleSize 2000, Number 1010 gives 50.5, which rounds to 50, and
        // Number 2500 gives 125, which is clamped to NewsMax 100. A zero size leaves the position
        // unchanged rather than dividing by zero.
        if (View.ArticleSize != 0) {
            // Rounded to the nearest, ties to even; a count beyond the size stays at the bar's end.
            const double percent = std::nearbyint(double(Number) / double(View.ArticleSize) * 100.0);
            View.NewsPos = int(std::clamp(percent, 0.0, double(std::max(View.NewsMax, 0))));
        }
        return true;
    case NT_SHOWBYTES:
        View.BytesShown = Number != 0;
        return true;
    case NT_PROGRESSMAX:
        View.NewsMax = clampInt(Number);
        return true;
    case NT_PROGRESSPOS:
        View.NewsPos = clampInt(Number);
        return true;
    case NT_FILENAME:
    case NT_UNKNOWNEXT:
        View.FileName = Text;
        return true;
    case NT_FILEDAMAGED:
        View.FileName = Text;
        View.PathPanel = Text;
        return true;
    case NT_NOTFETCHED:
        // Each report adds one to the count that NT_DOWNLOADDONE reads and overwrites the
        // remembered last name.
        View.LastNotFetched = View.FileName = View.PathPanel = Text;
        ++View.NotFetched;
        return true;
    case NT_OVERALLPOS:
        View.OverallPos = clampInt(Number);
        return true;
    case NT_OVERALLMAX:
        View.OverallMax = clampInt(Number);
        return true;
    case NT_SKIPARTICLESHOW:
        View.SkipArticleShown = true;
        return true;
    case NT_SKIPARTICLEHIDE:
        View.SkipArticleShown = false;
        return true;
    case NT_SKIPARTICLEON:
        View.SkipArticleEnabled = true;
        return true;
    case NT_ARTICLEFROM:
        View.ArticleFrom = Text;
        return true;
    case NT_SKIPGROUPON:
        View.SkipGroupEnabled = true;
        ResetDownloadProgress(View);
        return true;
    case NT_SKIPGROUPSHOW:
        View.SkipGroupShown = true;
        return true;
    case NT_SKIPGROUPHIDE:
        View.SkipGroupShown = false;
        return true;
    case NT_FILEWRITTEN:
        View.PathPanel = Text;
        View.FileName = QStringLiteral("Wrote: ") + Text;
        // Fills the bar to NewsMax, but never past 100 and never below 0.
        View.NewsPos = std::min(100, std::max(View.NewsMax, 0));
        return true;
    // Any other code leaves View untouched.
    default:
        return false;
    }
}
