// What each report of the download job does to the download tab's view.
#include "newstabs/DownloadReports.h"
#include "usenet/NewsThreadMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

const QString kServer = QStringLiteral("news.test");

// Every report goes through here with the server name kServer and version "9.1", so the expected
// captions can spell them out. The default type 0 is the "Multiparts and Singles" caption. The
// result says whether the code belongs to the download view: listing and posting codes give false.
bool apply(TDownloadView& v, int code, const QString& text = {}, intptr_t number = 0, int type = 0)
{
    return ApplyDownloadReport(v, code, text, number, kServer, type, QStringLiteral("9.1"));
}

// A view in the middle of a job: every field holds something.
TDownloadView busy()
{
    // Every field starts away from its default: text "x", counts "7", bars at 20 of 40, flags set.
    // A case can then tell which fields a code resets and which it keeps. For example,
    // NT_PROGRESSMAX 12 must leave NewsPos at 20, and NT_PROGRESSRESET must leave NewsMax at 40.
    TDownloadView v;
    v.Status = v.Group = v.ArticleName = v.ArticleFrom = v.FileName = "x";
    v.WorkingBytes = v.TotalArticles = v.Queued = v.Skipped = v.TotalAttachments = "7";
    v.NoAttachment = 3;
    v.NewsMax = v.OverallMax = 40;
    v.NewsPos = v.OverallPos = 20;
    v.ArticleSize = 1000;
    v.Preview = v.BytesShown = v.SkipGroupShown = v.SkipArticleShown = true;
    v.StartEnabled = v.ChangeServerEnabled = false;
    v.StopEnabled = true;
    return v;
}

// Both bars are at zero and the article, file and sender texts are empty. NT_GROUP and
// NT_SKIPGROUPON must both leave the view like this.
bool progressReset(const TDownloadView& v)
{
    return v.OverallPos == 0 && v.OverallMax == 0 && v.NewsMax == 0 && v.NewsPos == 0 && v.ArticleName.isEmpty() &&
           v.FileName.isEmpty() && v.ArticleFrom.isEmpty();
}

TEST(DownloadReports, EachCodeChangesItsFields)
{
    struct Case {
        const char* name;
        int code;
        QString text;
        intptr_t number;
        std::function<bool(const TDownloadView&)> holds;
    };
    // Worked values from busy(): NT_ARTICLESIZE 5000 stores the size and sets the article bar's
    // maximum to 100. NT_NOATTACHMENT raises NoAttachment from 3 to 4. NT_FILEEXISTS keeps only
    // the base name "pic.jpg" of the path. NT_FILEWRITTEN fills the article bar to its maximum of
    // 40.
    const Case cases[] = {
        {"connection", NT_CONNECTION, "Connected to: news.test", 0,
         [](const TDownloadView& v) {
             return v.Status == "Connected to: news.test" && v.PathPanel == v.Status &&
                    v.Caption == " Download Status: news.test - Multiparts and Singles ";
         }},
        {"bytes", NT_BYTES, "1,234,567", 0, [](const TDownloadView& v) { return v.WorkingBytes == "1,234,567"; }},
        {"connect failed", NT_CONNECTFAILED, {}, 0,
         [](const TDownloadView& v) { return v.Status == "Unable to connect to: news.test"; }},
        {"start", NT_DOWNLOADSTART, {}, 0,
         [](const TDownloadView& v) {
             return v.SkipGroupShown && v.Preview && v.Status == "Starting Download" && v.PathPanel == v.Status;
         }},
        {"done", NT_DOWNLOADDONE, {}, 0,
         [](const TDownloadView& v) {
             return !v.SkipGroupShown && !v.SkipArticleShown && v.ArticleSize == 0 && v.NewsPos == 0 &&
                    v.OverallPos == 0 && v.PathPanel == "Download Finished" && v.Status == "Download Complete" &&
                    v.ArticleName.isEmpty() && v.FileName.isEmpty() && v.ArticleFrom.isEmpty() && v.Group.isEmpty() &&
                    v.Queued == "0" && v.Skipped == "0" && v.TotalArticles == "0" && v.WorkingBytes == "0" &&
                    v.TotalAttachments == "0" && !v.Preview && v.StartEnabled && v.ChangeServerEnabled &&
                    !v.StopEnabled && v.NoAttachment == 3;   // counts over jobs
         }},
        {"article name", NT_ARTICLENAME, "pics (1/2)", 0,
         [](const TDownloadView& v) {
             return v.ArticleName == "pics (1/2)" && v.WindowCaption == "Downloading: pics (1/2) -   Pivora Version 9.1";
         }},
        {"article count", NT_ARTICLECOUNT, "3 of 9", 0,
         [](const TDownloadView& v) { return v.TotalArticles == "3 of 9" && v.ArticlesPanel == "3 of 9"; }},
        {"group", NT_GROUP, "(2 groups to go) alt.test", 0,
         [](const TDownloadView& v) {
             return v.Status == "XOVER (2 groups to go) alt.test" && v.Group == "(2 groups to go) alt.test" && progressReset(v);
         }},
        {"no attachment", NT_NOATTACHMENT, "Attachment encoding is not recognized", 0,
         [](const TDownloadView& v) { return v.FileName == "Skipping: No binary attachment found" && v.NoAttachment == 4; }},
        {"article size", NT_ARTICLESIZE, {}, 5000, [](const TDownloadView& v) { return v.NewsMax == 100 && v.ArticleSize == 5000; }},
        {"progress reset", NT_PROGRESSRESET, "<id@x>", 0, [](const TDownloadView& v) { return v.NewsPos == 0 && v.NewsMax == 40; }},
        {"status", NT_STATUS, "Download in progress", 0, [](const TDownloadView& v) { return v.Status == "Download in progress"; }},
        {"attachment count", NT_ATTACHMENTCOUNT, "5", 0, [](const TDownloadView& v) { return v.TotalAttachments == "5"; }},
        {"file exists", NT_FILEEXISTS, "/a/b/pic.jpg", 0,
         [](const TDownloadView& v) { return v.FileName == "Skipping: File pic.jpg exists"; }},
        {"show bytes off", NT_SHOWBYTES, {}, 0, [](const TDownloadView& v) { return !v.BytesShown; }},
        {"progress max", NT_PROGRESSMAX, {}, 12, [](const TDownloadView& v) { return v.NewsMax == 12 && v.NewsPos == 20; }},
        {"progress pos", NT_PROGRESSPOS, {}, 7, [](const TDownloadView& v) { return v.NewsPos == 7; }},
        {"file name", NT_FILENAME, "Will write: /a/x.jpg", 0, [](const TDownloadView& v) { return v.FileName == "Will write: /a/x.jpg"; }},
        {"unknown ext", NT_UNKNOWNEXT, "File has an unknown file extension.", 0,
         [](const TDownloadView& v) { return v.FileName == "File has an unknown file extension."; }},
        {"overall pos", NT_OVERALLPOS, {}, 9, [](const TDownloadView& v) { return v.OverallPos == 9; }},
        {"overall max", NT_OVERALLMAX, {}, 90, [](const TDownloadView& v) { return v.OverallMax == 90; }},
        {"skip article hide", NT_SKIPARTICLEHIDE, {}, 0, [](const TDownloadView& v) { return !v.SkipArticleShown; }},
        {"article from", NT_ARTICLEFROM, "a@b", 0, [](const TDownloadView& v) { return v.ArticleFrom == "a@b"; }},
        {"skip group on", NT_SKIPGROUPON, {}, 0, [](const TDownloadView& v) { return v.SkipGroupEnabled && progressReset(v); }},
        {"skip group hide", NT_SKIPGROUPHIDE, {}, 0, [](const TDownloadView& v) { return !v.SkipGroupShown; }},
        {"file written", NT_FILEWRITTEN, "/att/x.jpg", 0,
         [](const TDownloadView& v) { return v.FileName == "Wrote: /att/x.jpg" && v.PathPanel == "/att/x.jpg" && v.NewsPos == 40; }},
    };
    // Each case starts from a fresh busy view, so no code's effect leaks into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDownloadView v = busy();
        // busy() leaves SkipGroupEnabled unset. Clearing it here lets the "skip group on" case
        // prove that NT_SKIPGROUPON turns it on.
        v.SkipGroupEnabled = false;
        // ASSERT rather than EXPECT: if a code is rejected, its field checks would say nothing.
        ASSERT_TRUE(apply(v, c.code, c.text, c.number));
        EXPECT_TRUE(c.holds(v));
    }
    // The listing codes and the post job's codes are not the view's.
    for (int code : {NT_LISTLINE, NT_LISTDONE, NT_POSTDONE, NT_UPLOADSTATUS, NT_SOCKETERROR}) {
        TDownloadView v = busy();
        EXPECT_FALSE(apply(v, code)) << code;
    }
}

// What a job's end says: complete, failed (with its reason, or after a failed connection), or
// incomplete when it gave sets up, the last of them still named; the next job starts afresh.
TEST(DownloadReports, TheEndSaysWhetherTheJobFailedOrLeftFilesForTheNextRun)
{
    // This text is also the expected FileName after the end report. The end report names the last
    // set given up even when a later report overwrote the file name.
    const QString lost = "Not fetched: sunset.jpg (connection lost: Connection closed by 127.0.0.1:4000), will be fetched again";
    struct Case {
        const char* name;
        std::vector<std::pair<int, QString>> before;
        QString endText;
        QString status, panel, fileName;
    } cases[] = {
        {"complete", {}, {}, "Download Complete", "Download Finished", ""},
        {"failed with its reason", {}, "The server news.test needs a login: 480 Authentication required",
         "Download Failed: The server news.test needs a login: 480 Authentication required", "Download Failed", ""},
        {"connection failed", {{NT_CONNECTFAILED, "refused"}}, {}, "Download Failed", "Download Failed", ""},
        {"one set lost", {{NT_NOTFETCHED, lost}, {NT_FILEWRITTEN, "/att/next.jpg"}}, {},
         "Download Incomplete: 1 file not fetched, will be fetched again by the next download", "Download Incomplete", lost},
        {"two lost", {{NT_NOTFETCHED, lost}, {NT_NOTFETCHED, lost}}, {},
         "Download Incomplete: 2 files not fetched, will be fetched again by the next download", "Download Incomplete", lost},
        {"lost, then failed", {{NT_NOTFETCHED, lost}}, "gone", "Download Failed: gone", "Download Failed", ""},
    };
    // Each case replays its earlier reports on a busy view, then sends NT_DOWNLOADDONE with the
    // case's text. A non-empty end text means failure, and it wins over sets given up, as "lost,
    // then failed" shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDownloadView v = busy();
        for (const auto& [code, text] : c.before)
            ASSERT_TRUE(apply(v, code, text));
        // Only the cases that begin with a given-up set are checked here. NotFetched counts just
        // the NT_NOTFETCHED reports, so "one set lost" counts 1 despite its NT_FILEWRITTEN. With a
        // single report, the file name still shows the given-up text before the end.
        if (!c.before.empty() && c.before.front().first == NT_NOTFETCHED) {
            EXPECT_EQ(v.NotFetched, int(std::count_if(c.before.begin(), c.before.end(), [](const auto& r) { return r.first == NT_NOTFETCHED; })));
            if (c.before.size() == 1)
                EXPECT_EQ(v.FileName, lost);
        }
        // In "connection failed" the end text is empty, so the earlier NT_CONNECTFAILED alone
        // turns the end into "Download Failed".
        ASSERT_TRUE(apply(v, NT_DOWNLOADDONE, c.endText));
        EXPECT_EQ(v.Status, c.status);
        EXPECT_EQ(v.PathPanel, c.panel);
        EXPECT_EQ(v.FileName, c.fileName);
        // The next job's end starts from nothing given up.
        ASSERT_TRUE(apply(v, NT_DOWNLOADDONE, {}));
        EXPECT_EQ(v.Status, "Download Complete");
    }
}

// The article bar runs from 0 to 100 and shows work as a percentage of the article size. Halves
// round to the even neighbour: 101 of 200 is 50.5 and gives 50, while 103 of 200 is 51.5 and gives
// 52. Results past the end are held at 100.
TEST(DownloadReports, WorkIsAShareOfTheArticleRoundedToEvenAndKeptOnTheBar)
{
    struct Case {
        int32_t size;
        intptr_t work;
        int position;
    } cases[] = {
        {200, 101, 50},    // 50.5 goes to the even neighbour
        {200, 103, 52},    // 51.5 too
        {1000, 333, 33},
        {1000, 5000, 100}, // beyond the size: the bar's end
        {0, 500, 20},      // size unknown: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.work);
        TDownloadView v = busy();
        // For the unknown size the size is zeroed directly. NT_WORK must then leave NewsPos at
        // busy()'s 20.
        if (c.size)
            apply(v, NT_ARTICLESIZE, {}, c.size);
        else
            v.ArticleSize = 0;
        // The returned flag is not checked here. Only the bar position matters in this test.
        apply(v, NT_WORK, {}, c.work);
        EXPECT_EQ(v.NewsPos, c.position);
    }
}

// Types 0 to 2 each name a download kind in the caption. Any other type, above or below that
// range, returns the caption passed in unchanged.
TEST(DownloadReports, TheCaptionNamesTheDownloadType)
{
    const char* expected[] = {" Download Status: s - Multiparts and Singles ", " Download Status: s - Only Multiparts ",
                              " Download Status: s - Only Singles "};
    for (int type = 0; type < 3; ++type)
        EXPECT_EQ(DownloadCaption("s", type, "old"), expected[type]);
    EXPECT_EQ(DownloadCaption("s", 3, "old"), "old");
    EXPECT_EQ(DownloadCaption("s", -1, "old"), "old");
}

} // namespace
