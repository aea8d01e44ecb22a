#include "core/NewsAccounts.h"
#include "newsgroups/GroupRowsModel.h"
#include "newsgroups/NewsgroupsHost.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/FakeNewsgroupsHost.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/PlantedTargets.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Sandbox.h"
#include "usenet/NewsGroupLists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <atomic>

using testsupport::FakeNntpServer;
using testsupport::SandboxTest;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(GroupLists, NameOfAListLine)
{
    const struct {
        QString line;
        QString name;
    } cases[] = {
        {"alt.binaries.test 10 1 y", "alt.binaries.test"},
        {"alt.nothing-after", "alt.nothing-after"},
        {" leading.blank 1 1 y", ""},
        {"", ""},
        {QString("alt.bad\rname 1 1 y"), ""},
        {QString("alt.bad") + QChar(0x1a) + "nul 1 1 y", ""},
        {QString("alt.tab\tname 1 1 y"), ""},
        {QString("alt.del") + QChar(0x7f), ""},
        {QString(kMaxGroupName, 'a') + " 1 1 y", QString(kMaxGroupName, 'a')},
        {QString(kMaxGroupName + 1, 'a'), ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(GroupNameOfListLine(k.line), k.name) << k.line.left(40).toStdString();
}

TEST(GroupLists, FileNamesOnlyForValidServers)
{
    EXPECT_EQ(GroupListFile("/f/", "news.example.net"), "/f/news.example.net.ngx");
    EXPECT_EQ(GroupListFile(GroupListFolder(""), "news.example.net"), "");   // not installed
    for (const char* bad : {"", "../up", "a/b", "a b", "<news.your-provider.example>", "news:119"})
        EXPECT_EQ(GroupListFile("/f/", bad), "") << bad;
    const struct {
        const char* file;
        const char* server;
    } chosen[] = {{"news.a.net.ngx", "news.a.net"}, {"NEWS.NGX", "NEWS.NGX"}, {"x.ngx.ngx", "x.ngx"},
                  {"a b.ngx", ""}, {"..ngx", ""}};
    for (const auto& k : chosen)
        EXPECT_EQ(ServerOfGroupListFile(k.file), k.server) << k.file;
}

TEST(GroupLists, FilterShowsOnlyTheFirstRunOfMatches)
{
    const QStringList names = {"alt.comp", "comp.a", "comp.b", "x.comp.c", "zz"};
    const struct {
        const char* text;
        bool fromStart;
        std::pair<qsizetype, qsizetype> run;
    } cases[] = {
        {"comp", true, {1, 3}},
        {"COMP", true, {1, 3}},   // the text goes to lower case
        {"comp", false, {0, 1}},  // "comp.a" has no character before "comp"; alt.comp starts the run
        {"zz", true, {4, 5}},
        {"nothing", true, {0, 0}},
        {"(", true, {0, 0}},      // an invalid expression shows nothing
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(FirstRunOfMatches(names, GroupFilterExpression(k.text, k.fromStart)), k.run);
    }
}

TEST(GroupLists, SortedOnceWithoutCaseDuplicatesAndWrittenWithCrLf)
{
    testsupport::Sandbox box;
    QStringList names = {"b.x", "A.x", "a.X", "c", "B.X"};
    SortUniqueGroups(names);
    EXPECT_EQ(names, (QStringList{"A.x", "b.x", "c"}));
    const QString path = box.path("news/newsgroups/s.ngx");
    ASSERT_TRUE(WriteNameFile(path, names));
    EXPECT_EQ(fileBytes(path), "A.x\r\nb.x\r\nc\r\n");
    QStringList back;
    ASSERT_TRUE(ReadNameFile(path, back));
    EXPECT_EQ(back, names);
    // A target that cannot be written leaves the old file.
    EXPECT_FALSE(WriteNameFile(box.path("news/newsgroups/s.ngx/inside"), names));
    EXPECT_EQ(fileBytes(path), "A.x\r\nb.x\r\nc\r\n");
}

// Names as they arrive: a name equal to one before it without regard to case (folded, beyond ASCII
// too) is refused, also once the table has grown many times over.
TEST(GroupLists, ReceivedNamesAreNewOnceWithoutRegardToCase)
{
    ReceivedGroupNames seen;
    QStringList names;
    auto add = [&](const QString& name) {
        names << name;
        if (seen.Add(names, names.size() - 1))
            return true;
        names.removeLast();
        return false;
    };
    EXPECT_TRUE(add(QString::fromUtf8("de.Äpfel")));
    EXPECT_FALSE(add(QString::fromUtf8("DE.äPFEL")));
    EXPECT_TRUE(add(QString::fromUtf8("de.apfel")));
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(add(QStringLiteral("g.%1").arg(i)));
    for (int i = 0; i < 20000; i += 997)
        EXPECT_FALSE(add(QStringLiteral("G.%1").arg(i)));
    EXPECT_FALSE(add(QString::fromUtf8("De.Äpfel")));
    EXPECT_EQ(names.size(), 20002);
    seen.Clear();
    names.clear();
    EXPECT_TRUE(add(QStringLiteral("g.1")));
}

TEST(GroupLists, AListSaveNeverFollowsWhatIsPlantedAtItsName)
{
    testsupport::Sandbox box;
    const QString path = box.path("news/newsgroups/s.ngx");
    ASSERT_TRUE(WriteNameFile(path, {"x"}));
    testsupport::PlantedTargetsOptions options;
    options.checkSaved = [](const std::filesystem::path& saved) { EXPECT_EQ(testsupport::readFile(saved), "a.b\r\nc.d\r\n"); };
    testsupport::expectSavesNeverFollowPlantedTargets(path.toStdString(), [&] {
        QString error;
        const bool saved = WriteNameFile(path, {"a.b", "c.d"}, &error);
        return testsupport::SaveOutcome{saved, error.toStdString()};
    }, options);
}

TEST(GroupLists, SavedListsAreRenumberedInSortedOrderWithoutDuplicates)
{
    testsupport::Sandbox box;
    const QString server = "news.example.net";
    ASSERT_TRUE(RememberListPath(server, "Download", "Dwn", "/l/b.dwn"));
    ASSERT_TRUE(RememberListPath(server, "Download", "Dwn", "/l/A.dwn"));
    ASSERT_TRUE(RememberListPath(server, "Download", "Dwn", "/l/a.dwn"));
    plat::Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(kNewsKey + "\\" + server + "\\Download"));
    EXPECT_EQ(reg.valueNames(), (QStringList{"Dwn0", "Dwn1"}));
    EXPECT_EQ(reg.readString("Dwn0"), "/l/a.dwn");
    EXPECT_EQ(reg.readString("Dwn1"), "/l/b.dwn");
    EXPECT_FALSE(RememberListPath("../x", "Download", "Dwn", "/l/c.dwn"));
}

// A tick marks the rows equal to a ticked name without regard to case, however the names are written.
TEST(GroupRows, MarksFollowCaseFolding)
{
    const QStringList rows = {"Alt.A", "alt.b", QString::fromUtf8("\u00c4lt.c"), "alt.sex", "k.x", "alt.bb"};
    const QStringList ticked = {"ALT.a", QString::fromUtf8("\u00e4LT.C"), QString::fromUtf8("alt.\u017fex"),
                                QString::fromUtf8("\u212a.X"), "alt.B "};
    EXPECT_EQ(GroupRowsModel::Marks(rows, ticked), (std::vector<bool>{true, false, true, true, true, false}));
    EXPECT_EQ(GroupRowsModel::Marks(rows, {}), std::vector<bool>(6, false));
}

FakeNntpServer::Script listReply(std::string body)
{
    return [body](FakeNntpServer::Conn& c) {
        FakeNntpServer::greet(c);
        if (!c.expect("LIST"))
            return;
        c.send("215 list follows\r\n" + body + ".\r\n");
        c.expect("QUIT");
    };
}

bool waitDone(TfrmNewsgroups& w)
{
    return plat::waitServingSends([&] { return w.Thread() && w.Thread()->Finished(); }, 60000);
}

class Window : public SandboxTest {
protected:
    void SetUp() override
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("\\Software\\Pivora", true));
        reg.writeString("Path", sandbox.installDir());
        host.folder = sandbox.installDir();
        host.server = "news.example.net";
        window = std::make_unique<TfrmNewsgroups>();
        window->SetHost(&host);
    }
    testsupport::FakeNewsgroupsHost host;
    std::unique_ptr<TfrmNewsgroups> window;
};

// A hostile LIST: names with control characters and a 1 MB line are refused; 300,000 names and
// case duplicates end sorted and once each, in the window and in the saved file.
TEST_F(Window, HostileListFillsTheTreeWithTheAcceptedNamesOnly)
{
    std::string body = "alt.ok 1 1 y\r\nalt.bad\x01name 1 1 y\r\nALT.OK 2 1 y\r\n";
    body += std::string(1000 * 1000, 'x') + "\r\n";
    body += std::string("alt.nul\0z 1 1 y\r\n", 17);
    for (int i = 300000; i > 0; --i)
        body += "g." + std::to_string(i) + " 1 1 y\r\n";
    FakeNntpServer server(listReply(body));
    host.server = "127.0.0.1";
    host.port = server.port();
    window->btnGetGroupsClick();
    ASSERT_TRUE(waitDone(*window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->btnGetGroups->isEnabled(); }, 5000));
    ASSERT_EQ(window->FAllGroups.size(), 300001);
    // The count shows at each hundred names received, a case duplicate not counted.
    EXPECT_EQ(window->StatusReceived->text(), "Groups received: 300000");
    EXPECT_EQ(window->FAllGroups.front(), "alt.ok");
    EXPECT_EQ(window->Rows()->rowCount(), 300001);
    const QByteArray file = fileBytes(window->ListFolder() + "127.0.0.1.ngx");
    EXPECT_TRUE(file.startsWith("alt.ok\r\ng.1\r\ng.10\r\n"));
    EXPECT_EQ(file.count("\r\n"), 300001);

    // The filter over the whole list: g.1, g.10 ... g.199999 form one run, and a tick made before
    // it is shown on its row again.
    window->Rows()->setData(window->Rows()->index(2, 0), Qt::Checked, Qt::CheckStateRole);   // g.10
    window->edtFilter->setText("g.1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->FilterDone(); }, 30000));
    ASSERT_EQ(window->Rows()->rowCount(), 111111);
    EXPECT_EQ(window->Rows()->Name(1), "g.10");
    EXPECT_TRUE(window->Rows()->Checked(1));
    EXPECT_FALSE(window->Rows()->Checked(0));
}

// A fetch given up in mid-list, for a new one or by Stop, leaves none of its lines: the new fetch's
// list holds its own names only, and a stopped one neither shows nor writes a partial list.
TEST_F(Window, AFetchStoppedInMidListLeavesNoneOfItsLines)
{
    std::string partial = "215 list follows\r\n";
    for (int i = 0; i < 1500; ++i)   // one batch of lines reaches the window, the rest wait in the job
        partial += "old." + std::to_string(i) + " 1 1 y\r\n";
    std::atomic<int> served{0};
    FakeNntpServer server([&](FakeNntpServer::Conn& c) {
        FakeNntpServer::greet(c);
        if (!c.expect("LIST"))
            return;
        if (served++ % 2 == 0) {
            c.send(partial);
            c.stall(20000);
            return;
        }
        c.send("215 list follows\r\nnew.a 1 1 y\r\nnew.b 1 1 y\r\n.\r\n");
        c.expect("QUIT");
    });
    host.server = "127.0.0.1";
    host.port = server.port();
    const QString file = window->ListFolder() + "127.0.0.1.ngx";
    const auto stalled = [&] {
        return plat::waitServingSends([&] { return window->FAllGroups.size() >= 1000; }, 20000);
    };
    const auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };

    window->btnGetGroupsClick();
    ASSERT_TRUE(stalled());
    window->btnGetGroupsClick();
    ASSERT_TRUE(waitDone(*window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->btnGetGroups->isEnabled(); }, 5000));
    settle();
    EXPECT_EQ(window->FAllGroups, QStringList({"new.a", "new.b"}));
    EXPECT_EQ(window->Rows()->rowCount(), 2);
    EXPECT_EQ(fileBytes(file), "new.a\r\nnew.b\r\n");

    window->btnGetGroupsClick();
    ASSERT_TRUE(stalled());
    ASSERT_TRUE(window->btnStop->isEnabled());
    window->btnStop->click();
    settle();
    EXPECT_TRUE(window->FAllGroups.isEmpty());
    EXPECT_EQ(window->Rows()->rowCount(), 0);
    EXPECT_TRUE(window->btnGetGroups->isEnabled());
    EXPECT_EQ(fileBytes(file), "new.a\r\nnew.b\r\n");   // the earlier complete list stays
}

TEST_F(Window, TicksFillTheListsAndTheFilterKeepsThem)
{
    const QString list = window->ListFolder() + host.server + ".ngx";
    ASSERT_TRUE(WriteNameFile(list, {"alt.a", "alt.b", "comp.c"}));
    ASSERT_TRUE(window->LoadGroupList(list));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ListReady(); }, 10000));
    window->FServer = host.server;
    auto tick = [&](int row, bool on) {
        window->Rows()->setData(window->Rows()->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    };
    window->cbxNewsDirection->setCurrentIndex(2);   // Both
    tick(1, true);
    EXPECT_EQ(window->lbDownload->count(), 1);
    EXPECT_EQ(window->lbUpload->count(), 1);
    EXPECT_TRUE(window->FDownloadChanged && window->FUploadChanged);
    tick(1, false);
    EXPECT_EQ(window->lbDownload->count(), 0);
    EXPECT_EQ(window->lbUpload->count(), 0);
    window->cbxNewsDirection->setCurrentIndex(0);
    tick(2, true);
    window->edtFilter->setText("comp");
    ASSERT_EQ(window->Rows()->rowCount(), 1);
    EXPECT_TRUE(window->Rows()->Checked(0));
    // Saved and offered again for the server.
    window->AskSavePath = [&](const QString&) { return sandbox.path("lists/mine.dwn"); };
    window->btnSaveDownloadClick();
    EXPECT_FALSE(window->FDownloadChanged);
    EXPECT_EQ(fileBytes(sandbox.path("lists/mine.dwn")), "comp.c\r\n");
    window->lbDownload->clear();
    window->LoadDownloadLists();
    EXPECT_EQ(window->cbDownload->currentText(), sandbox.path("lists/mine.dwn"));
    ASSERT_EQ(window->lbDownload->count(), 1);
    EXPECT_EQ(window->lbDownload->item(0)->text(), "comp.c");
}

TEST_F(Window, ChooserListsTheSavedFilesAndLoadsTheChosenServer)
{
    ASSERT_TRUE(WriteNameFile(window->ListFolder() + "news.other.net.ngx", {"o.one", "o.two"}));
    ASSERT_TRUE(WriteNameFile(window->ListFolder() + "notes.txt", {"x"}));
    ASSERT_TRUE(WriteNameFile(window->ListFolder() + host.server + ".ngx", {"h.one"}));   // no fetch on showing
    testsupport::DialogRecorder dialogs;
    TfrmNewsGroupList chooser;
    chooser.SetNewsgroups(window.get());
    chooser.FillList();
    QStringList listed;
    for (int i = 0; i < chooser.ListBox1->count(); ++i)
        listed << chooser.ListBox1->item(i)->text();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"news.example.net.ngx", "news.other.net.ngx"}));
    chooser.ListBox1->setCurrentRow(int(chooser.ListBox1->row(chooser.ListBox1->findItems("news.other.net.ngx", Qt::MatchExactly).front())));
    chooser.Button2Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ListReady(); }, 10000));
    EXPECT_EQ(window->FServer, "news.other.net");
    EXPECT_EQ(window->FAllGroups, (QStringList{"o.one", "o.two"}));
    EXPECT_EQ(window->windowTitle(), "Subscribe to Newsgroups: news.other.net.ngx");
    window->hide();
}

// A saved list of 300,000 groups is read and sorted away from the window's thread: the call comes
// back at once with the window waiting for it, and the list then comes with the download list's
// ticks. A tick in the meantime does not write the list file, and of two loads the later one wins.
TEST_F(Window, ASavedListLoadsWhileTheWindowGoesOnWithTheTicksKept)
{
    QStringList names;
    for (int i = 300000; i > 0; --i)
        names << "g." + QString::number(i);
    names << "G.7";   // a case duplicate, dropped
    const QString list = window->ListFolder() + host.server + ".ngx";
    ASSERT_TRUE(WriteNameFile(list, names));
    const QByteArray written = fileBytes(list);
    const QString other = window->ListFolder() + "news.other.net.ngx";
    ASSERT_TRUE(WriteNameFile(other, {"o.one"}));
    window->lbDownload->addItems({"G.10", "g.299999"});

    ASSERT_TRUE(window->LoadGroupList(other));
    ASSERT_TRUE(window->LoadGroupList(list));
    EXPECT_FALSE(window->ListReady());
    EXPECT_EQ(window->Rows()->rowCount(), 0);
    // The subscribed view can be ticked meanwhile; the file stays as it was.
    window->cbSubscribed->setChecked(true);
    window->cbSubscribedClick();
    ASSERT_EQ(window->Rows()->rowCount(), 2);
    window->Rows()->setData(window->Rows()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(fileBytes(list), written);
    window->cbSubscribed->setChecked(false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ListReady(); }, 30000));
    ASSERT_EQ(window->FAllGroups.size(), 300000);
    EXPECT_EQ(window->FAllGroups.front(), "g.1");
    ASSERT_EQ(window->Rows()->rowCount(), 300000);
    EXPECT_EQ(window->lbDownload->count(), 1);
    for (int row = 0; row < window->Rows()->rowCount(); ++row) {
        const QString name = window->Rows()->Name(row);
        ASSERT_EQ(window->Rows()->Checked(row), name == "g.299999") << name.toStdString();
    }
}

} // namespace
