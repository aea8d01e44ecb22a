// The upload status tab on a page of its own, with a stand-in for the rest of the program: queueing
// with the subject dialog, the post job's reports in the tree and the status panels, requeueing,
// sorting, the checks before a start, and a real post job against a scripted server that is stopped
// after its first part.
#include "newstabs/NewsUploadHost.h"
#include "newstabs/NewsUploadTab.h"
#include "newstabs/PostDialogs.h"

#include "platform/messages/MessageTarget.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempFolder.h"
#include "usenet/NewsThreadMessages.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <atomic>
#include <map>

using newstabs::TNewsUploadTab;
using testsupport::FakeNntpServer;
using plat::ModalResult;

namespace {

struct FakeHost : INewsUploadHost {
    bool focused = true;
    QStringList selected;
    std::map<int, QString> panels;
    TUploadAccount account;
    bool accountEdited = false;   // what the preferences dialog answers
    int lists = 1;
    QStringList groups{"alt.binaries.test"};
    QStringList calls;            // the other windows shown, in order
    std::function<void(int, intptr_t)> onReport;
    TNewsUploadTab* tab = nullptr;
    plat::MessageTarget reports{[this](uint32_t msg, intptr_t w, intptr_t l) {
        if (msg == WM_NEWSTHREAD && tab) {
            tab->UploadReport(int(l), w);
            if (onReport)
                onReport(int(l), w);
        }
        return intptr_t{0};
    }};

    bool ThumbsFocused() const override { return focused; }
    QStringList SelectedThumbs() const override { return selected; }
    int IconIndexOf(const QString&) override { return 7; }
    QIcon Icon(int) const override { return {}; }
    void SetStatusText(int Panel, const QString& Text) override { panels[Panel] = Text; }
    TUploadAccount Account() const override { return account; }
    TNewsLogin Login() override { return {}; }
    bool IsPlaceholderServer(const QString& Server) const override { return Server == "<placeholder>"; }
    bool EditNewsAccount() override
    {
        calls << "preferences";
        return accountEdited;
    }
    void ShowFirstPreferencesPage() override { calls << "first page"; }
    void SetNewsgroupsServer(const QString& Server) override { calls << "server " + Server; }
    int UploadListCount() const override { return lists; }
    void LoadUploadLists() override { calls << "load lists"; }
    QStringList UploadGroups() const override { return groups; }
    void ShowNewsgroups() override { calls << "newsgroups"; }
    void ShowSavedGroupLists() override { calls << "saved lists"; }
    plat::TargetHandle ReportTarget() override { return reports.handle(); }
};

class NewsUploadTabTest : public testsupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        auto* display = new QWidget;
        display->setObjectName("tabDisplay");
        pages.addTab(display, "Display");
        page = new QWidget;
        page->setObjectName("tabNewsUpload");
        new QVBoxLayout(page);
        pages.addTab(page, "News Upload Status");
        pages.setTabVisible(1, false);
        pages.show();
        tab = std::make_unique<TNewsUploadTab>(page, &pages, host);
        host.tab = tab.get();
        host.account.Server = "127.0.0.1";
        host.account.PartsFolder = QString::fromStdString((root / "parts").string());
    }
    void TearDown() override
    {
        tab.reset();
        TempFolderTest::TearDown();
    }
    // News Upload with the given prefix typed into the subject dialog.
    void newsUpload(const QString& prefix)
    {
        QTimer::singleShot(0, frmPost, [prefix] {
            frmPost->edtPostSubject->setText(prefix);
            frmPost->accept();
        });
        tab->btnPostImageClick();
    }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < tab->Rows()->rowCount(); ++r)
            out << tab->Rows()->index(r, c).data().toString();
        return out;
    }
    void report(int code, const QString& text)
    {
        const std::u16string wide = text.toStdU16String();
        const std::string utf8 = text.toStdString();
        const intptr_t w = NtArgKind(code) == NtArg::WideText ? reinterpret_cast<intptr_t>(wide.c_str())
            : NtArgKind(code) == NtArg::Text                  ? reinterpret_cast<intptr_t>(utf8.c_str())
                                                              : 0;
        tab->UploadReport(code, w);
    }

    TfrmPost dialog;
    QTabWidget pages;
    QWidget* page = nullptr;
    FakeHost host;
    std::unique_ptr<TNewsUploadTab> tab;
};

} // namespace

// Queueing: subjects from the prefix, rows sorted by file name, the tab shown; again while it is the
// active page does nothing; without a selection the user is told.
TEST_F(NewsUploadTabTest, NewsUploadQueuesTheSelectionUnderTheTypedPrefix)
{
    testsupport::DialogRecorder boxes;
    host.selected = {"/p/b.jpg", "/p/A.png"};
    newsUpload("holiday");
    EXPECT_EQ(column(0), (QStringList{"A.png", "b.jpg"}));
    EXPECT_EQ(column(1), (QStringList{"holiday - A.png", "holiday - b.jpg"}));
    EXPECT_EQ(tab->UploadQueue().size(), 2);
    EXPECT_EQ(tab->UploadQueue()[0].FilePath, "/p/b.jpg");
    EXPECT_TRUE(pages.isTabVisible(1));
    EXPECT_EQ(pages.currentWidget(), page);

    host.selected = {"/p/c.jpg"};
    tab->btnPostImageClick();   // the upload tab is the active page
    EXPECT_EQ(tab->UploadQueue().size(), 2);

    pages.setCurrentIndex(0);
    newsUpload("");
    EXPECT_EQ(column(1), QStringList{" - c.jpg"});

    pages.setCurrentIndex(0);
    for (const auto& [focus, selection] : {std::pair{false, QStringList{"/p/x.jpg"}}, std::pair{true, QStringList{}}}) {
        host.focused = focus;
        host.selected = selection;
        tab->btnPostImageClick();
    }
    EXPECT_EQ(boxes.texts(), QStringList(2, "Please select one or more files first"));
    EXPECT_EQ(column(1), QStringList{" - c.jpg"});
    EXPECT_EQ(tab->UploadQueue()[0].ImageIndex, 7);
}

// Each report of the post job: the status panels, a row's state, icons and progress text; a path
// holding ";" finds no row; only "437 EMP rejected" brings a message box.
TEST_F(NewsUploadTabTest, ReportsOfThePostJobShowInTheTreeAndThePanels)
{
    testsupport::DialogRecorder boxes;
    host.selected = {"/p/a.jpg", "/p/x;y.jpg"};
    newsUpload("s");
    struct Case {
        int code;
        QString text;
        std::map<int, QString> panels;
        int row;          // the row changed and focused, -1 none
        int state, stateImage, stateSelected;
        QString section;
        int boxes;
    };
    const Case cases[] = {
        {NT_UPLOADSTATUS, "/p/a.jpg;1 of 3", {}, 0, 0, 3, 1, "1 of 3", 0},
        {NT_UPLOADSTATUS, "/p/x;y.jpg;1 of 1", {}, -1, 2, 2, 2, "", 0},
        {NT_FILESENT, "/p/x;y.jpg", {{5, "/p/x;y.jpg Transmitted"}}, 1, 1, 3, 1, "", 0},
        {NT_FILESENT, "/p/a.jpg", {{5, "/p/a.jpg Transmitted"}}, 0, 1, 3, 1, "1 of 3", 0},
        {NT_ALREADYPOSTED, "", {{5, "Already posted this session - Skipping"}}, -1, 0, 0, 0, "", 0},
        {NT_POSTERROR, "441 Header line too long", {{6, "441 Header line too long"}}, -1, 0, 0, 0, "", 0},
        {NT_POSTERROR, "437 EMP rejected (spam)", {{6, "437 EMP rejected (spam)"}}, -1, 0, 0, 0, "", 1},
        {NT_POSTDONE, "", {{5, "Posting complete"}}, -1, 0, 0, 0, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString() + " " + std::to_string(k.code));
        host.panels.clear();
        boxes.clear();
        report(k.code, k.text);
        EXPECT_EQ(host.panels, k.panels);
        EXPECT_EQ(boxes.count(), k.boxes);
        if (k.row >= 0) {
            const TNewsItem& r = tab->Rows()->Rows()[k.row];
            EXPECT_EQ(int(r.State), k.state);
            EXPECT_EQ(int(r.StateImage), k.stateImage);
            EXPECT_EQ(int(r.StateSelectedImage), k.stateSelected);
            EXPECT_EQ(r.Status, k.section);
            EXPECT_EQ(tab->vtNews->currentIndex().row(), k.row);
            EXPECT_EQ(tab->vtNews->selectionModel()->selectedRows().size(), 1);
        } else if (k.code == NT_UPLOADSTATUS) {
            EXPECT_EQ(int(tab->Rows()->Rows()[1].State), k.state);
        }
    }
    EXPECT_FALSE(tab->btnNewsStopUpload->isEnabled());
    EXPECT_TRUE(tab->btnNewsRequeueUpload->isEnabled());
    // The queue keeps what it was given; requeueing gives every row a fresh copy, with the
    // progress texts of the last job.
    EXPECT_EQ(int(tab->UploadQueue()[0].State), 2);
    tab->btnNewsStartUpload->setEnabled(false);
    tab->btnNewsRequeueUploadClick();
    for (const TNewsItem& r : tab->Rows()->Rows())
        EXPECT_EQ(std::vector<int>({int(r.State), int(r.StateImage), int(r.StateSelectedImage)}), std::vector<int>({2, 2, 2}));
    EXPECT_EQ(column(2), (QStringList{"1 of 3", ""}));
    EXPECT_TRUE(tab->btnNewsStartUpload->isEnabled());
}

// A header click flips the direction and sorts by that column: names and subjects ignore case, the
// other columns keep the rows as they are.
TEST_F(NewsUploadTabTest, HeaderClicksSortByNameOrSubjectIgnoringCase)
{
    host.selected = {"/p/b.jpg", "/p/C.jpg", "/p/a.jpg"};
    newsUpload("x");
    const QStringList ascending{"a.jpg", "b.jpg", "C.jpg"};
    const QStringList descending{"C.jpg", "b.jpg", "a.jpg"};
    // The direction flips with every click, whichever column.
    const std::pair<int, QStringList> clicks[] = {{0, descending}, {0, ascending}, {2, ascending}, {1, ascending},
                                                  {1, descending}, {3, descending}};
    for (const auto& [column_, names] : clicks) {
        QTest::mouseClick(tab->vtNews->header()->viewport(), Qt::LeftButton, {},
                          QPoint(tab->vtNews->header()->sectionViewportPosition(column_) + 4, 5));
        EXPECT_EQ(column(0), names) << "column " << column_;
    }
}

// The checks before a start, each ending it with its message and the window it shows.
TEST_F(NewsUploadTabTest, StartUploadWantsAnAccountAListAndGroups)
{
    struct Case {
        const char* name;
        QString server;
        std::vector<ModalResult> answers;
        bool edited;
        int lists;
        QStringList groups;
        QStringList texts;
        QStringList calls;
        bool tabShown;
    };
    const QString noAccount = "Looks like you haven't setup a news server account yet.\nLet's do that now.";
    const QString subscribe = "You have not subscribed to any news groups for: %1 would you like to subscribe now?";
    const Case cases[] = {
        {"account dialog cancelled", "<placeholder>", {ModalResult::Ok}, false, 1, {"g"},
         {noAccount, "Sorry but you will need to setup a news server account first in order to upload binaries."},
         {"server <placeholder>", "preferences", "first page"}, false},
        {"no account, asked later", "<placeholder>", {ModalResult::Cancel, ModalResult::No}, false, 1, {"g"},
         {noAccount, subscribe.arg("<placeholder>"),
          "You won't be able to upload binaries without first subscribing to some news groups"},
         {"server <placeholder>", "first page"}, false},
        {"no upload list: subscribe", "news.example", {ModalResult::Yes}, false, 0, {"g"}, {subscribe.arg("news.example")},
         {"server news.example", "load lists", "newsgroups", "saved lists"}, true},
        {"empty upload list", "news.example", {}, false, 1, {}, {"You must add some groups to post to first"},
         {"server news.example", "newsgroups"}, true},
    };
    host.selected = {"/p/a.jpg"};
    newsUpload("s");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        testsupport::DialogRecorder boxes(k.answers);
        pages.setTabVisible(1, true);
        host.calls.clear();
        host.account.Server = k.server;
        host.accountEdited = k.edited;
        host.lists = k.lists;
        host.groups = k.groups;
        tab->btnNewsStartUploadClick();
        EXPECT_EQ(boxes.texts(), k.texts);
        EXPECT_EQ(host.calls, k.calls);
        EXPECT_EQ(pages.isTabVisible(1), k.tabShown);
        EXPECT_EQ(tab->UploadThread(), nullptr);
        EXPECT_TRUE(tab->btnNewsStartUpload->isEnabled());
    }
}

// A real job: the queued files are posted, and Stop Upload ends a long post after the part under way.
TEST_F(NewsUploadTabTest, StartUploadPostsTheQueueAndStopUploadEndsTheJob)
{
    std::atomic<int> articles{0};
    FakeNntpServer server(FakeNntpServer::acceptPosts([&](const std::string&) {
        ++articles;
        return "240 ok";
    }));
    host.account.Port = server.port();
    const QString small = QString::fromStdString(write("small.bin", "tiny").string());
    const QString large = QString::fromStdString(write("large.bin", std::string(45 * 12000, 'x')).string());   // 3 parts
    host.selected = {large, small};
    newsUpload("job");
    host.onReport = [&](int code, intptr_t) {
        if (code == NT_FILESENT && articles == 1)
            tab->btnStopClick();
    };
    tab->btnNewsStartUploadClick();
    EXPECT_FALSE(tab->btnNewsStartUpload->isEnabled());
    EXPECT_TRUE(tab->btnNewsStopUpload->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.panels[5] == "Posting complete"; }, 20000));
    EXPECT_EQ(articles, 1);
    EXPECT_EQ(column(2), (QStringList{"1 of 3", ""}));   // large.bin first in the queue, sorted first too
    EXPECT_TRUE(tab->btnNewsRequeueUpload->isEnabled());

    host.onReport = nullptr;
    tab->btnNewsRequeueUploadClick();
    articles = 0;
    tab->btnNewsStartUploadClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->btnNewsStopUpload->isEnabled(); }, 20000));
    EXPECT_EQ(articles, 4);
    EXPECT_EQ(column(2), (QStringList{"3 of 3", "1 of 1"}));
    for (const TNewsItem& r : tab->Rows()->Rows())
        EXPECT_EQ(int(r.StateImage), 3);
}
