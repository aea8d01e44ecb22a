// The "Binary Download" tab in the program's own start-up (MainRoad.h): the questions a start asks
// without an account or without groups, a port that is no number, and the news thread's reports of
// decoded files, sent from a worker thread as the download job sends them.
#include "tests/app/MainRoad.h"

#include "core/NewsAccounts.h"
#include "core/widgets/FolderBox.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/InnServer.h"
#include "newstabs/DownloadTab.h"
#include "newstabs/NewsUploadReports.h"
#include "platform/messages/Messages.h"
#include "usenet/NewsGroupLists.h"
#include "usenet/NewsThreadMessages.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>

using namespace testsupport;
using namespace mainroad;

namespace {

class DownloadTabRoad : public MainRoad {
protected:
    TDownloadTab* tab() const { return main->findChild<TDownloadTab*>(); }
    bool tabShown() const { return shell()->Pages()->isTabVisible(shell()->Pages()->indexOf(tab()->Page())); }

    // A news server on a plain port that wants a login for everything.
    static FakeNntpServer::Script wantsLogin()
    {
        return [](FakeNntpServer::Conn& c) {
            FakeNntpServer::greet(c);
            for (std::string l = c.readLine(); !c.closed() && l.rfind("QUIT", 0) != 0; l = c.readLine())
                c.line(l.rfind("AUTHINFO USER", 0) == 0   ? "381 and the password"
                       : l.rfind("AUTHINFO PASS", 0) == 0 ? "281 welcome"
                                                          : "480 Authentication required");
        };
    }
    // The program started on a picture, with a download list saved for 127.0.0.1.
    void startWithDownloadList()
    {
        picture("a.jpg", quarters(200, 100));
        start({pictures});
        const QString dwn = sandbox.path("mine.dwn");
        ASSERT_TRUE(WriteNameFile(dwn, {"alt.binaries.pivora.test"}));
        ASSERT_TRUE(RememberListPath("127.0.0.1", "Download", "Dwn", dwn));
    }

    // Reports as the news thread sends them: from another thread, each waiting for its answer.
    void send(const std::vector<std::pair<int, QString>>& reports)
    {
        std::atomic<bool> done{false};
        const plat::TargetHandle to = main->MessageHandle();
        std::thread worker([&] {
            for (const auto& [code, text] : reports) {
                const std::string utf8 = text.toStdString();
                plat::sendMessage(to, WM_NEWSTHREAD, text.isNull() ? 0 : intptr_t(utf8.c_str()), code);
            }
            done = true;
            plat::wakeServingWait();
        });
        EXPECT_TRUE(plat::waitServingSends([&] { return done.load(); }, 10000));
        worker.join();
    }
};

TEST_F(DownloadTabRoad, AStartWithoutAnAccountOrGroupsAsksForThemAndEnds)
{
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    const QString setup = "Looks like you haven't setup a news server account yet.\nLet's do that now.";
    const QString subscribe = "You have not subscribed to any news groups for: <news.your-provider.example> would you like to subscribe now?";
    struct Case {
        const char* name;
        std::vector<plat::ModalResult> answers;
        QStringList texts;
        bool preferencesShown;
    } cases[] = {
        // The placeholder never passes the group check, so Cancel leads to the second question.
        {"cancel, no", {plat::ModalResult::Cancel, plat::ModalResult::No}, {setup, subscribe,
          "You won't be able to download binaries without first subscribing to some news groups"}, false},
        {"ok, dialog cancelled", {plat::ModalResult::Ok}, {setup,
          "Sorry but you will need to setup a news server account first in order to download binaries."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRecorder dialogs(c.answers);
        const int page = inPreferences([&] { shell()->Action("mnuNewsDownload")->trigger(); });
        EXPECT_EQ(page, c.preferencesShown ? TfrmOptions::tabNews : -1);
        EXPECT_EQ(dialogs.texts(), c.texts);
        EXPECT_FALSE(tabShown());
        EXPECT_EQ(shell()->Pages()->currentWidget(), shell()->Page("tabDisplay"));
        EXPECT_EQ(frmOptions->ActivePage(), TfrmOptions::tabfile);
        EXPECT_EQ(tab()->DownloadThread(), nullptr);
    }
}

// A server without saved download lists: Yes to the subscribe question shows the newsgroup window
// and its chooser of saved group lists.
TEST_F(DownloadTabRoad, YesToTheSubscribeQuestionOpensTheGroupListChooser)
{
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    frmOptions->NewsPage->edtNewsServer->setText("127.0.0.1");
    frmOptions->NewsPage->edtNewsPort->setText(QString::number(InnServer::freePort()));   // nobody there
    DialogRecorder dialogs({plat::ModalResult::Yes});
    shell()->Action("mnuNewsDownload")->trigger();
    ASSERT_GE(dialogs.count(), 1);
    EXPECT_EQ(dialogs.shown().front().text,
              "You have not subscribed to any news groups for: 127.0.0.1 would you like to subscribe now?");
    EXPECT_TRUE(frmNewsgroups->isVisible());
    EXPECT_TRUE(frmNewsGroupList->isVisible());
    EXPECT_EQ(tab()->DownloadThread(), nullptr);
    frmNewsGroupList->hide();
    frmNewsgroups->hide();
}

// A port that is no number ends the start with the conversion error, before anything changed: the
// tab stays ready for the next start.
TEST_F(DownloadTabRoad, APortThatIsNoNumberEndsTheStartWithTheButtonsReady)
{
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    const QString dwn = sandbox.path("mine.dwn");
    ASSERT_TRUE(WriteNameFile(dwn, {"alt.binaries.pivora.test"}));
    ASSERT_TRUE(RememberListPath("127.0.0.1", "Download", "Dwn", dwn));
    frmOptions->NewsPage->edtNewsServer->setText("127.0.0.1");
    frmOptions->NewsPage->edtNewsPort->setText("11g");
    DialogRecorder dialogs;
    shell()->Action("btnNewsDownload")->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{"'11g' is not a valid integer value."});
    EXPECT_TRUE(tabShown());
    EXPECT_TRUE(tab()->Action("btnNewsDownloadStart")->isEnabled());
    EXPECT_FALSE(tab()->Action("btnNewsDownloadStop")->isEnabled());
    EXPECT_EQ(tab()->DownloadThread(), nullptr);
    EXPECT_EQ(tab()->GroupBox1->title(), " Download Status: 127.0.0.1 - Multiparts and Singles ");
}

// A news server on a plain port that wants a login for everything, and logs what it is sent: with the
// account's authentication box unticked no AUTHINFO goes out, whatever the boxes hold; ticked, the
// user is asked once whether the password may go over the plain connection, and No sends nothing
// (the answer is kept: the next download does not ask again).
TEST_F(DownloadTabRoad, APlainConnectionGetsNoLoginUnlessTickedAndAgreed)
{
    FakeNntpServer server(wantsLogin(), 8);
    ASSERT_NO_FATAL_FAILURE(startWithDownloadList());
    NewsAccountsPage* news = frmOptions->NewsPage;
    // The account as a user types it: a login filled in, then the box unticked again.
    inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
        news->edtNewsServer->setText("127.0.0.1");
        news->edtNewsPort->setText(QString::number(server.port()));
        QTest::mouseClick(news->cbxNewsAuth, Qt::LeftButton, {}, QPoint(8, news->cbxNewsAuth->height() / 2));   // on its box
        news->edtNewsUser->setText("reader");
        news->edtNewsPassword->setText("s3cret-plain");
        QTest::mouseClick(news->cbxNewsAuth, Qt::LeftButton, {}, QPoint(8, news->cbxNewsAuth->height() / 2));   // on its box
        click(news->btnAddNewsServer);
        click(frmOptions->findChild<QPushButton*>("Button1"));
    });
    const QString question = "The connection to 127.0.0.1 is not encrypted";
    const auto download = [&](std::vector<plat::ModalResult> answers) {
        DialogRecorder dialogs(std::move(answers));
        const int before = server.connections();
        shell()->Action("mnuNewsDownload")->trigger();
        EXPECT_TRUE(waitUntil([&] { return server.connections() > before && tab()->Action("btnNewsDownloadStart")->isEnabled(); }, 20000));
        int asked = 0;
        for (const QString& t : dialogs.texts())
            asked += t.startsWith(question);
        return asked;
    };
    const auto loginsSent = [&] {
        const auto got = server.received();
        return std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("AUTHINFO", 0) == 0; });
    };
    EXPECT_EQ(download({}), 0);
    EXPECT_EQ(loginsSent(), 0);
    const auto received = server.received();
    EXPECT_NE(std::find_if(received.begin(), received.end(), [](const std::string& l) { return l.rfind("GROUP", 0) == 0; }), received.end());

    // Ticked (the account chosen in the list and updated): asked, and No sends nothing.
    inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
        QListWidgetItem* item = news->lbNewsServers->findItems("127.0.0.1", Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(news->lbNewsServers->viewport(), Qt::LeftButton, {}, news->lbNewsServers->visualItemRect(item).center());
        QTest::mouseClick(news->cbxNewsAuth, Qt::LeftButton, {}, QPoint(8, news->cbxNewsAuth->height() / 2));   // on its box
        ASSERT_TRUE(news->cbxNewsAuth->isChecked());
        saveShot(frmOptions->grab().toImage(), "news-account-login-and-secure-connection");
        click(news->btnNewsServerUpdate);
        click(frmOptions->findChild<QPushButton*>("Button1"));
    });
    EXPECT_EQ(download({plat::ModalResult::No}), 1);
    EXPECT_EQ(loginsSent(), 0);
    EXPECT_EQ(download({}), 0);
    EXPECT_EQ(loginsSent(), 0);
    EXPECT_EQ(stored(kNewsKey + "\\127.0.0.1", "PlainLogin"), QVariant(uint(TNewsConf::PlainLoginRefused)));
}

// The same server, the login ticked and the question answered No: the download ends at once with
// one box and the tab's failure texts saying the server needs a login that was not sent, and why,
// and how to be asked again; Get Groups in the newsgroup window says the same and keeps no group
// list. A login changed and updated in the preferences brings the question back.
TEST_F(DownloadTabRoad, ALoginWithheldFromAPlainConnectionIsSaidAndUpdateAsksAgain)
{
    FakeNntpServer server(wantsLogin(), 8);
    ASSERT_NO_FATAL_FAILURE(startWithDownloadList());
    NewsAccountsPage* news = frmOptions->NewsPage;
    inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
        news->edtNewsServer->setText("127.0.0.1");
        news->edtNewsPort->setText(QString::number(server.port()));
        QTest::mouseClick(news->cbxNewsAuth, Qt::LeftButton, {}, QPoint(8, news->cbxNewsAuth->height() / 2));   // on its box
        news->edtNewsUser->setText("reader");
        news->edtNewsPassword->setText("first-secret");
        click(news->btnAddNewsServer);
        click(frmOptions->findChild<QPushButton*>("Button1"));
    });
    const QString question = "The connection to 127.0.0.1 is not encrypted";
    const QString why = "The server 127.0.0.1 needs a login, which was not sent because the connection is not encrypted. "
                        "To be asked again, tick \"Secure connection (TLS)\" if the server offers it, or change the login "
                        "in Preferences > News and press Update.";
    const QString groupList = GroupListFile(GroupListFolder(sandbox.installDir()), "127.0.0.1");
    const auto download = [&] {
        const int before = server.connections();
        shell()->Action("mnuNewsDownload")->trigger();
        EXPECT_TRUE(waitUntil([&] { return server.connections() > before && tab()->Action("btnNewsDownloadStart")->isEnabled(); }, 20000));
    };

    {
        DialogRecorder dialogs({plat::ModalResult::No});
        download();
        ASSERT_EQ(dialogs.count(), 2) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.texts()[0].startsWith(question)) << dialogs.texts()[0].toStdString();
        EXPECT_EQ(dialogs.texts()[1], why);
        tab()->Flush();
        EXPECT_EQ(tab()->edtNewsStatus->text(), "Download Failed: " + why);
        EXPECT_EQ(panel(6), "Download Failed");
        saveShot(main->grab().toImage(), "download-login-withheld");
    }
    {
        // The answer is kept: the newsgroup window, without a saved list, fetches the groups,
        // asks nothing, says why no list came, and saves none.
        DialogRecorder dialogs;
        const int before = server.connections();
        shell()->Action("btnGetGroups")->trigger();
        ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->isVisible(); }, 5000));
        ASSERT_TRUE(waitUntil([&] { return server.connections() > before && frmNewsgroups->ListReady() && dialogs.count() >= 1; }, 20000))
            << dialogs.texts().join("|").toStdString();
        EXPECT_EQ(dialogs.texts(), QStringList{why});
        EXPECT_EQ(frmNewsgroups->StatusConnected->text(), why);
        EXPECT_EQ(frmNewsgroups->Rows()->rowCount(), 0);
        QTest::qWait(500);   // a save would run on a pool thread
        EXPECT_FALSE(QFileInfo::exists(groupList)) << groupList.toStdString();
        // The download's own fetch of the list, stopped when the window fetched afresh, said nothing.
        EXPECT_EQ(dialogs.texts(), QStringList{why});
        saveShot(frmNewsgroups->grab().toImage(), "groups-login-withheld");
        frmNewsgroups->hide();
    }
    // A changed password, updated in the preferences: the next download asks again.
    inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
        QListWidgetItem* item = news->lbNewsServers->findItems("127.0.0.1", Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(news->lbNewsServers->viewport(), Qt::LeftButton, {}, news->lbNewsServers->visualItemRect(item).center());
        news->edtNewsPassword->setText("second-secret");
        click(news->btnNewsServerUpdate);
        click(frmOptions->findChild<QPushButton*>("Button1"));
    });
    {
        DialogRecorder dialogs({plat::ModalResult::No});
        download();
        ASSERT_EQ(dialogs.count(), 2) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.texts()[0].startsWith(question)) << dialogs.texts()[0].toStdString();
        EXPECT_EQ(dialogs.texts()[1], why);
    }
    const auto got = server.received();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("AUTHINFO", 0) == 0; }), 0);
}

// A decoded picture joins the list once, and only when the list shows the attachments folder; it
// shows in the preview and in the status bar.
TEST_F(DownloadTabRoad, ADecodedPictureJoinsTheListOnceWhenItShowsTheAttachmentsFolder)
{
    picture("a.jpg", quarters(200, 100));
    const QString elsewhere = sandbox.path("elsewhere");
    start({pictures});
    frmOptions->NewsPage->cbxNewsAttachmentsFolder->setPath(pictures);
    ASSERT_EQ(PivoraOptions.NewsAttachmentsFolder, pictures);
    // The list's own watch must not be what adds the file.
    list()->SetChangeNotify(false);
    const QString fresh = picture("fresh.png", quarters(120, 80));
    const QString notes = write(pictures, "notes.xyz", "not a picture");
    const QString other = write(elsewhere, "other.png", makePng(quarters(30, 30)));

    send({{NT_DOWNLOADSTART, {}}, {NT_FILEWRITTEN, fresh}, {NT_FILEWRITTEN, fresh}});
    EXPECT_EQ(list()->Model()->rowCount(), 2);
    EXPECT_GE(list()->Model()->FindThumbNode(fresh), 0);
    EXPECT_EQ(tab()->Thumb->Picture().size(), QSize(120, 80));
    EXPECT_EQ(tab()->edtNewsFilename->text(), "Wrote: " + fresh);
    EXPECT_EQ(panel(0), "1 of 2 files");
    EXPECT_EQ(panel(1), "Img size: 120 x 80");
    EXPECT_EQ(panel(3), "File size: " + FormatThousands(QFileInfo(fresh).size()) + " Bytes");
    EXPECT_EQ(panel(6), fresh);
    saveShot(main->grab().toImage(), "download-file-written");

    // An unknown kind, and a file of another folder, are reported but not listed.
    send({{NT_FILEWRITTEN, notes}, {NT_FILEWRITTEN, other}});
    EXPECT_EQ(list()->Model()->rowCount(), 2);
    EXPECT_EQ(tab()->edtNewsFilename->text(), "Wrote: " + other);
    // The list showing another folder than the attachments: nothing joins it.
    frmOptions->NewsPage->cbxNewsAttachmentsFolder->setPath(elsewhere);
    send({{NT_FILEWRITTEN, other}});
    EXPECT_EQ(list()->Model()->rowCount(), 2);

    send({{NT_DOWNLOADDONE, {}}});
    EXPECT_TRUE(tab()->Thumb->Picture().isNull());
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Download Complete");
    list()->SetChangeNotify(true);
}

// The accounts the preferences hold fill the tab's server box, whose choice becomes the current
// account; the download list chosen in the newsgroup window is what the preferences save as the
// account's "Subscribed".
TEST_F(DownloadTabRoad, TheServerBoxChoosesTheAccountAndTheChosenListIsSaved)
{
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    NewsAccountsPage* news = frmOptions->NewsPage;
    for (const char* server : {"b.example", "a.example"}) {
        news->edtNewsServer->setText(server);
        news->edtNewsPort->setText(server[0] == 'a' ? "1119" : "2119");
        news->btnAddNewsServerClick();
    }
    frmOptions->SaveSettings();
    QComboBox* box = tab()->cbxNewsServerDownload;
    ASSERT_GE(box->findText("a.example"), 0);
    ASSERT_GE(box->findText("b.example"), 0);
    box->setCurrentIndex(box->findText("a.example"));
    tab()->cbxNewsServerDownloadChange();
    EXPECT_EQ(news->edtNewsServer->text(), "a.example");
    EXPECT_EQ(news->edtNewsPort->text(), "1119");

    for (const char* name : {"first", "second"}) {
        const QString dwn = sandbox.path(QString(name) + ".dwn");
        ASSERT_TRUE(WriteNameFile(dwn, {"alt.binaries.pivora." + QString(name)}));
        ASSERT_TRUE(RememberListPath("a.example", "Download", "Dwn", dwn));
    }
    frmNewsgroups->FServer = "a.example";
    frmNewsgroups->LoadDownloadLists();
    ASSERT_EQ(frmNewsgroups->cbDownload->count(), 2);
    frmNewsgroups->cbDownload->setCurrentIndex(1);
    frmOptions->SaveSettings();
    EXPECT_EQ(stored(kNewsKey + "\\a.example", "Subscribed"), QVariant(1u));
}

// Both tabs' server boxes hold the stored accounts and those added later, each list opening as wide
// as its widest name plus 25 pixels; a choice in either box makes that account
// the preferences' current one.
TEST_F(DownloadTabRoad, BothServerBoxesHoldTheAccountsAndChooseOne)
{
    const std::map<QString, QString> ports = {
        {"b.example", "2119"}, {"news.a-rather-longer-name.example", "1119"}, {"c.example", "3119"}};
    for (const char* server : {"b.example", "news.a-rather-longer-name.example"}) {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(kNewsKey + "\\" + server, true));
        reg.writeDWord("Port", ports.at(server).toUInt());
    }
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    NewsAccountsPage* news = frmOptions->NewsPage;
    news->edtNewsServer->setText("c.example");
    news->edtNewsPort->setText(ports.at("c.example"));
    news->btnAddNewsServerClick();
    frmOptions->SaveSettings();

    for (const char* name : {"cbxNewsServerDownload", "cbxNewsServerUpload"}) {
        SCOPED_TRACE(name);
        auto* box = main->findChild<QComboBox*>(name);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->count(), int(ports.size()));
        int widest = 0;
        for (int i = 0; i < box->count(); ++i) {
            EXPECT_TRUE(ports.count(box->itemText(i))) << box->itemText(i).toStdString();
            widest = std::max(widest, QFontMetrics(box->font()).horizontalAdvance(box->itemText(i)));
        }
        EXPECT_EQ(box->view()->minimumWidth(), widest + 25);
        for (int i : {box->count() - 1, 1, 0}) {
            box->setCurrentIndex(i);
            emit box->activated(i);
            EXPECT_EQ(news->edtNewsServer->text(), box->currentText());
            EXPECT_EQ(news->edtNewsPort->text(), ports.at(box->currentText()));
        }
    }
}

// The history lives in the installation folder; without one there is no store, and nothing is
// made below the current folder.
TEST_F(DownloadTabRoad, WithoutAnInstallationFolderTheHistoryIsNotOpened)
{
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    EXPECT_NE(tab()->History(), nullptr);
    EXPECT_TRUE(QFileInfo(sandbox.installDir() + "news/history").isDir());
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("\\Software\\Pivora", false));
        ASSERT_TRUE(reg.deleteValue("Path"));
    }
    const QString here = QDir::currentPath();
    const QString cwd = sandbox.path("cwd");
    QDir().mkpath(cwd);
    QDir::setCurrent(cwd);
    tab()->OpenNewsHistory();
    QDir::setCurrent(here);
    EXPECT_EQ(tab()->History(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(cwd + "/news"));
}

// The post job's reports go on to the upload tab, the download job's stay here; without an upload
// tab they are dropped.
TEST_F(DownloadTabRoad, ThePostJobsReportsGoToTheUploadTab)
{
    struct Upload final : newstabs::INewsUploadReports {
        std::vector<int> codes;
        bool UploadReport(int Code, intptr_t) override
        {
            codes.push_back(Code);
            return true;
        }
    } upload;
    picture("a.jpg", quarters(200, 100));
    start({pictures});
    tab()->SetUploadReports(&upload);
    send({{NT_POSTDONE, {}}, {NT_STATUS, "Download in progress"}, {NT_ALREADYPOSTED, {}}});
    EXPECT_EQ(upload.codes, (std::vector<int>{NT_POSTDONE, NT_ALREADYPOSTED}));
    tab()->Flush();
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Download in progress");
    tab()->SetUploadReports(nullptr);
    send({{NT_POSTDONE, {}}});
    EXPECT_EQ(upload.codes.size(), 2u);
}

} // namespace

namespace {

// A left click where the X server puts it: the pointer moved onto the widget's point and pressed
// there, so the window system's rules for modal windows apply as they do to a user's click.
bool xdotoolClick(QWidget* w, QPoint at)
{
    const QPoint p = w->mapToGlobal(at);
    return QProcess::execute(QStringLiteral("xdotool"),
                             {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y()), "click", "1"}) == 0;
}

} // namespace

// Show Groups on the open preferences' News page, clicked as a user does: the newsgroup window takes
// a click on a group's tick while the modal dialog stays open, its Close asks about the changed list
// and returns to the dialog, which takes the next click.
TEST_F(DownloadTabRoad, ShowGroupsFromTheOpenPreferencesTakesRealClicks)
{
    DialogRecorder dialogs({plat::ModalResult::No});
    start({pictures});
    const QStringList groups{"alt.binaries.pivora.a", "alt.binaries.pivora.b", "alt.binaries.pivora.c"};
    ASSERT_TRUE(WriteNameFile(GroupListFile(GroupListFolder(sandbox.installDir()), "127.0.0.1"), groups));
    bool ticked = false, asked = false, backToDialog = false;
    const int page = inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
        NewsAccountsPage* news = frmOptions->NewsPage;
        news->edtNewsServer->setText("127.0.0.1");
        news->edtNewsPort->setText("119");
        click(news->btnAddNewsServer);
        ASSERT_TRUE(news->btnGetGroups->isEnabled());
        ASSERT_TRUE(xdotoolClick(news->btnGetGroups, news->btnGetGroups->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->isVisible() && frmNewsgroups->ListReady() &&
                                           frmNewsgroups->Rows()->rowCount() == 3; }, 20000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmNewsgroups));
        QTreeView* view = frmNewsgroups->vtGroups;
        const QModelIndex group = frmNewsgroups->Rows()->index(1, 0);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(group);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        ASSERT_TRUE(xdotoolClick(view->viewport(), box.center()));
        ticked = waitUntil([&] { return group.data(Qt::CheckStateRole).toInt() == Qt::Checked; }, 10000);
        EXPECT_EQ(frmNewsgroups->lbDownload->count(), 1);
        saveShot(frmNewsgroups->grab().toImage(), "groups-from-preferences-clicked");
        ASSERT_TRUE(xdotoolClick(frmNewsgroups->btnClose, frmNewsgroups->btnClose->rect().center()));
        asked = waitUntil([&] { return dialogs.count() == 1; }, 10000);
        backToDialog = waitUntil([&] { return !frmNewsgroups->isVisible() && QApplication::activeModalWidget() == frmOptions; }, 10000);
        // The dialog takes input again: its Cancel closes it.
        auto* cancel = frmOptions->findChild<QPushButton*>("Button2");
        ASSERT_TRUE(xdotoolClick(cancel, cancel->rect().center()));
        EXPECT_TRUE(waitUntil([&] { return !frmOptions->isVisible(); }, 10000));
    });
    EXPECT_EQ(page, TfrmOptions::tabNews);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(asked);
    EXPECT_EQ(dialogs.texts(), QStringList{"The list of download groups has changed. Do you wish to\nsave your changes?"});
    EXPECT_TRUE(backToDialog);
    EXPECT_FALSE(frmOptions->isVisible());
}
