// The "Binary Download" tab in the whole program (its own start-up, MainRoad.h) against a private
// INN: an account added in the preferences, the server's groups fetched and ticked in the newsgroup
// window, the download started from the toolbar and the menu, watched, skipped, stopped, and the
// window closed while the job runs; and a server that refuses the login.
//
// The job reaches the real server through a client that holds before each GROUP until the test lets
// it on, so the buttons meet the job where the test wants it.
#include "tests/app/MainRoad.h"
#include "tests/support/BinaryPosts.h"

#include "core/NewsAccounts.h"
#include "core/widgets/FolderBox.h"
#include "core/widgets/G32_ProgressBar.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "newstabs/DownloadTab.h"
#include "newstabs/PostDialogs.h"
#include "platform/net/NntpClient.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/InnServer.h"
#include "usenet/NewsGroupLists.h"
#include "usenet/NewsThreadMessages.h"
#include "usenet/THistory.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <chrono>
#include <map>
#include <condition_variable>
#include <mutex>
#include <random>

using namespace testsupport;
using namespace mainroad;

namespace {

// The download list is kept sorted: these names keep their order in it.
const char* const kOne = "alt.binaries.pivora.dl.a.one";
const char* const kTwo = "alt.binaries.pivora.dl.b.two";
const char* const kThree = "alt.binaries.pivora.dl.c.three";
// Pictures posted as a user finds them: a yEnc set out of order, a UU single and a yEnc single.
const char* const kBinaries = "alt.binaries.pivora.dl.d.pictures";
// Each its own test's sets: one cut short, one with a part not on the server, one with a bad part.
const char* const kCut = "alt.binaries.pivora.dl.e.cut";
const char* const kDamaged = "alt.binaries.pivora.dl.f.damaged";
// Where posts with a refused login would go.
const char* const kPosts = "alt.binaries.pivora.dl.g.posts";
// Pictures posted from the upload tab and read back; yEnc articles the decoder refuses.
const char* const kRound = "alt.binaries.pivora.dl.h.round";
const char* const kHostile = "alt.binaries.pivora.dl.i.hostile";
// Two sets that a dropped connection breaks off.
const char* const kLost = "alt.binaries.pivora.dl.j.lost";

struct Original {
    std::string name;
    QByteArray bytes;
};

// Lets a given number of GROUP commands through, holds the next until more are let through or the
// client is aborted (at most 20 s, so a broken test never hangs).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int passes = 0;
    std::string waitingAt;
    std::vector<std::string> selected;

    void let(int n)
    {
        std::lock_guard<std::mutex> lock(m);
        passes += n;
        cv.notify_all();
    }
    std::string waiting()
    {
        std::lock_guard<std::mutex> lock(m);
        return waitingAt;
    }
    std::vector<std::string> groups()
    {
        std::lock_guard<std::mutex> lock(m);
        return selected;
    }
};

// Hands every call on to a real client.
class ForwardingClient : public plat::INntpClient {
public:
    explicit ForwardingClient(std::unique_ptr<plat::INntpClient> inner)
        : FInner(std::move(inner))
    {
        FInner->onConnected = [this] { if (onConnected) onConnected(); };
        FInner->onDisconnected = [this] { if (onDisconnected) onDisconnected(); };
        FInner->onWork = [this](int64_t n) { if (onWork) onWork(n); };
    }
    void connect() override { FInner->connect(); }
    bool connected() const override { return FInner->connected(); }
    void disconnect() noexcept override { FInner->disconnect(); }
    void abort() noexcept override { FInner->abort(); }
    int command(const std::string& line, std::initializer_list<int> accepted) override { return FInner->command(line, accepted); }
    const std::string& lastReply() const override { return FInner->lastReply(); }
    bool readDataLine(std::string_view& line) override { return FInner->readDataLine(line); }
    plat::NntpGroupInfo group(const std::string& name) override { return FInner->group(name); }
    void xover(int64_t low, int64_t high, const std::function<void(std::string_view)>& sink) override { FInner->xover(low, high, sink); }
    bool article(int64_t number, plat::NntpMessage& msg) override { return FInner->article(number, msg); }
    bool article(const std::string& id, plat::NntpMessage& msg) override { return FInner->article(id, msg); }
    void post(const plat::NntpMessage& msg) override { FInner->post(msg); }
    void beginWork() override { FInner->beginWork(); }
    void endWork() override { FInner->endWork(); }

protected:
    std::unique_ptr<plat::INntpClient> FInner;
};

class GatedClient final : public ForwardingClient {
public:
    GatedClient(std::unique_ptr<plat::INntpClient> inner, std::shared_ptr<Gate> gate)
        : ForwardingClient(std::move(inner))
        , FGate(std::move(gate))
    {
    }
    void abort() noexcept override
    {
        {
            std::lock_guard<std::mutex> lock(FGate->m);
            FAborted = true;
        }
        FGate->cv.notify_all();
        FInner->abort();
    }
    plat::NntpGroupInfo group(const std::string& name) override
    {
        {
            std::unique_lock<std::mutex> lock(FGate->m);
            FGate->waitingAt = name;
            FGate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return FGate->passes > 0 || FAborted; });
            if (FGate->passes > 0)
                --FGate->passes;
            FGate->waitingAt.clear();
            FGate->selected.push_back(name);
        }
        return FInner->group(name);
    }

private:
    std::shared_ptr<Gate> FGate;
    bool FAborted = false;
};

// The server goes away in the middle of the cutAt-th article asked for by message-id (a set's later
// part): a few lines of it arrive, then the connection is closed.
class CuttingClient final : public ForwardingClient {
public:
    CuttingClient(std::unique_ptr<plat::INntpClient> inner, int cutAt)
        : ForwardingClient(std::move(inner))
        , FCutAt(cutAt)
    {
    }
    int command(const std::string& line, std::initializer_list<int> accepted) override
    {
        const int code = FInner->command(line, accepted);
        if (line.starts_with("ARTICLE <") && ++FArticles == FCutAt)
            FLinesLeft = 5;
        return code;
    }
    bool readDataLine(std::string_view& line) override
    {
        if (FLinesLeft >= 0 && FLinesLeft-- == 0) {
            FInner->disconnect();
            throw plat::NntpSocketError("Connection closed by the server.");
        }
        return FInner->readDataLine(line);
    }

private:
    int FCutAt;
    int FArticles = 0;
    int FLinesLeft = -1;
};

struct TabReport {
    int code;
    QString text;
};

class DownloadTabRoad : public MainRoad {
protected:
    static void SetUpTestSuite()
    {
        reason = InnServer::unavailableReason();
        if (!reason.empty())
            return;
        server = std::make_unique<InnServer>();
        try {
            server->start({kOne, kTwo, kThree, kBinaries, kCut, kDamaged, kPosts, kRound, kHostile, kLost});
            std::vector<InnServer::Article> articles;
            for (const char* g : {kOne, kTwo, kThree})
                for (int i = 1; i <= 3; ++i) {
                    InnServer::Article a;
                    a.group = g;
                    a.subject = std::string(g) + " picture " + std::to_string(i);
                    a.body = {"line of " + std::to_string(i)};
                    articles.push_back(a);
                }
            oneIds = server->post(articles);
            oneIds.resize(3);
            postPictures();
        } catch (const std::exception& e) {
            reason = e.what();
            server.reset();
        }
    }
    static void TearDownTestSuite() { server.reset(); }

    // Each picture has its own shape, so the preview tells which one it shows.
    static void postPictures()
    {
        originals = {{"wide.jpg", makeJpeg(quarters(320, 80))},
                     {"square.png", makePng(quarters(90, 90))},
                     {"tall.jpg", makeJpeg(quarters(60, 120))}};
        const std::string wide = originals[0].bytes.toStdString();
        const std::size_t partSize = wide.size() / 3 + 1;
        std::vector<InnServer::Article> articles;
        auto add = [&](const std::string& subject, std::vector<std::string> body) {
            InnServer::Article a;
            a.group = kBinaries;
            a.subject = subject;
            a.body = std::move(body);
            articles.push_back(std::move(a));
        };
        for (int part : {2, 3, 1})
            add("wide yEnc (0" + std::to_string(part) + "/03)", yencPart(wide, "wide.jpg", part, 3, partSize));
        add("square", uuLines(originals[1].bytes.toStdString(), "square.png"));
        add("tall yEnc", yencSingle(originals[2].bytes.toStdString(), "tall.jpg"));
        server->post(articles);
    }

    void SetUp() override
    {
        if (!reason.empty())
            GTEST_SKIP() << "private news server unavailable: " << reason;
        MainRoad::SetUp();
        attachments = sandbox.path("attachments");
        parts = sandbox.path("parts");
        QDir().mkpath(attachments);
        QDir().mkpath(parts);
        write(attachments, "seed.png", makePng(quarters(64, 48)));
    }

    TDownloadTab* tab() const { return main->findChild<TDownloadTab*>(); }

    // The account as a user types it into the preferences' News page, added and saved with OK.
    void addAccount(int port, const QString& user = {}, const QString& password = {}, bool secure = false)
    {
        const int page = inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
            NewsAccountsPage* news = frmOptions->NewsPage;
            news->edtNewsServer->setText("127.0.0.1");
            news->edtNewsPort->setText(QString::number(port));
            if (secure != news->cbxNewsSecure->isChecked())
                QTest::mouseClick(news->cbxNewsSecure, Qt::LeftButton, {}, QPoint(8, news->cbxNewsSecure->height() / 2));   // on its box
            if (!user.isEmpty()) {
                news->cbxNewsAuth->setChecked(true);
                news->edtNewsUser->setText(user);
                news->edtNewsPassword->setText(password);
            }
            click(news->btnAddNewsServer);
            news->cbxNewsAttachmentsFolder->setPath(attachments);
            news->cbxNewsPartsFolder->setPath(parts);
            click(frmOptions->findChild<QPushButton*>("Button1"));
        });
        ASSERT_EQ(page, TfrmOptions::tabNews);
        ASSERT_FALSE(frmOptions->isVisible());
    }

    // Records the news thread's reports on their way into the window.
    // Records the news thread's reports on their way into the window; after, when given, looks at
    // each once the window has handled it.
    void spyOnReports(std::function<void(const TabReport&)> after = {})
    {
        auto forward = main->OnNewsMessage;
        main->OnNewsMessage = [this, forward, after](uint32_t msg, intptr_t w, intptr_t l) {
            if (msg != WM_NEWSTHREAD)
                return forward(msg, w, l);
            reports.push_back({int(l), NtText(int(l), w)});
            const TabReport report = reports.back();
            const auto result = forward(msg, w, l);
            if (after)
                after(report);
            return result;
        };
    }
    int count(int code) const
    {
        return int(std::count_if(reports.begin(), reports.end(), [&](const TabReport& r) { return r.code == code; }));
    }
    bool reported(int code, const QString& text) const
    {
        return std::any_of(reports.begin(), reports.end(), [&](const TabReport& r) { return r.code == code && r.text == text; });
    }
    void gateJobs(std::shared_ptr<Gate> gate)
    {
        tab()->ClientFactory = [gate](const plat::NntpAccount& a) -> std::unique_ptr<plat::INntpClient> {
            plat::NntpLimits l;
            l.readTimeoutMs = 5000;
            return std::make_unique<GatedClient>(std::make_unique<plat::NntpClient>(a, l), gate);
        };
    }
    bool idle() const { return tab()->Action("btnNewsDownloadStart")->isEnabled(); }

    // The first Count pictures of the list chosen with a click and Ctrl-clicks, "News Upload" with
    // Prefix typed into its dialog, and "Start Upload" on the upload tab.
    void uploadPictures(int Count, const QString& Prefix)
    {
        main->activateWindow();   // a dialog or a message box had the focus
        ASSERT_TRUE(QTest::qWaitForWindowActive(main, 5000));
        for (int r = 0; r < Count; ++r)
            clickThumb(r, r ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(list()->SelectedRows().size(), Count);
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!frmPost || !frmPost->isVisible())
                return;
            poll.stop();
            QTest::keyClicks(frmPost->edtPostSubject, Prefix);
            click(frmPost->findChild<QPushButton*>("btnPostOK"));
        });
        poll.start();
        shell()->Action("btnNewsUpload")->trigger();
        auto* bar = main->findChild<QToolBar*>("TBToolbar3");
        click(bar->widgetForAction(bar->findChild<QAction*>("btnNewsStartUpload")));
    }

    // Subscribes the account to one group, as a download list saved earlier.
    void subscribe(const char* group)
    {
        const QString dwn = sandbox.path(QString(group) + ".dwn");
        ASSERT_TRUE(WriteNameFile(dwn, {group}));
        ASSERT_TRUE(RememberListPath("127.0.0.1", "Download", "Dwn", dwn));
    }
    // Starts a download from the menu and waits for its end.
    void download()
    {
        const int ended = count(NT_DOWNLOADDONE);
        shell()->Action("mnuNewsDownload")->trigger();
        ASSERT_TRUE(waitUntil([&] { return count(NT_DOWNLOADDONE) == ended + 1 && idle(); }, 30000));
    }
    QStringList texts(int code, std::size_t from = 0) const
    {
        QStringList out;
        for (std::size_t i = from; i < reports.size(); ++i)
            if (reports[i].code == code)
                out << reports[i].text;
        return out;
    }
    QStringList files(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static std::vector<InnServer::Article> yencSet(const char* group, const std::string& data, const std::string& name,
                                                   std::vector<int> parts, int total, int badPart = 0)
    {
        std::vector<InnServer::Article> articles;
        const std::size_t partSize = data.size() / std::size_t(total) + 1;
        for (int part : parts) {
            InnServer::Article a;
            a.group = group;
            a.subject = name + " yEnc (0" + std::to_string(part) + "/0" + std::to_string(total) + ")";
            a.body = yencPart(data, name, part, total, partSize, part == badPart);
            articles.push_back(std::move(a));
        }
        return articles;
    }

    static inline std::unique_ptr<InnServer> server;
    static inline std::string reason;
    static inline std::vector<Original> originals;
    static inline std::vector<std::string> oneIds;   // the articles of kOne
    QString attachments, parts;
    std::vector<TabReport> reports;
};

TEST_F(DownloadTabRoad, GroupsTickedInTheNewsgroupWindowAreDownloadedSkippedStoppedAndEndWithTheWindow)
{
    DialogRecorder dialogs;
    start({attachments});
    addAccount(server->port());

    // Show Groups: without a saved list the window fetches the server's groups.
    shell()->Action("btnGetGroups")->trigger();
    ASSERT_TRUE(frmNewsgroups->isVisible());
    ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->ListReady() && frmNewsgroups->FAllGroups.contains(kThree); }, 20000));
    for (const char* g : {kOne, kTwo, kThree}) {
        const int row = int(frmNewsgroups->FAllGroups.indexOf(g));
        frmNewsgroups->Rows()->setData(frmNewsgroups->Rows()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    frmNewsgroups->AskSavePath = [&](const QString& kind) { return sandbox.path("mine." + kind); };
    click(frmNewsgroups->btnSaveDownload);
    frmNewsgroups->hide();

    spyOnReports();
    auto gate = std::make_shared<Gate>();
    gateJobs(gate);
    gate->let(1);
    // Toolbar News, "News Download": the tab comes up and the job runs the first group.
    shell()->Action("btnNewsDownload")->trigger();
    EXPECT_EQ(shell()->Pages()->currentWidget(), tab()->Page());
    EXPECT_FALSE(tab()->Action("btnNewsDownloadStart")->isEnabled());
    EXPECT_TRUE(tab()->Action("btnNewsDownloadStop")->isEnabled());
    int barMax = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { barMax = std::max({barMax, tab()->NewsProgress->Max(), tab()->OverallProgress->Max()}); });
    watch.start(5);
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == kTwo; }, 20000));
    EXPECT_TRUE(reported(NT_STATUS, "3 articles in group"));
    EXPECT_TRUE(tab()->Action("btnSkipGroup")->isVisible());
    EXPECT_TRUE(frmOptions->NewsPage->cbxNewsAttachmentsFolder->isEnabled() == false);
    EXPECT_EQ(tab()->GroupBox1->title(), " Download Status: 127.0.0.1 - Multiparts and Singles ");
    saveShot(main->grab().toImage(), "download-tab-inn");

    // Skip Group while the second group is being selected: its set fetch and singles are passed
    // over, and the third group runs as usual.
    click(tab()->Button("btnSkipGroup"));
    EXPECT_FALSE(tab()->Action("btnSkipGroup")->isEnabled());
    gate->let(2);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(gate->groups(), (std::vector<std::string>{kOne, kTwo, kThree}));
    EXPECT_EQ(count(NT_SKIPGROUPON), 1);
    // (A hidden action reports itself disabled: the view holds what it will be when shown.)
    EXPECT_TRUE(tab()->View().SkipGroupEnabled);
    EXPECT_FALSE(tab()->Action("btnSkipGroup")->isVisible());
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Download Complete");
    EXPECT_TRUE(frmOptions->NewsPage->cbxNewsAttachmentsFolder->isEnabled());
    EXPECT_GT(barMax, 0);

    // The menu's "Download Binaries" starts again from the first group; Stop ends the job there.
    gate->selected.clear();
    shell()->Action("mnuNewsDownload")->trigger();
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == kOne; }, 20000));
    click(tab()->Button("btnNewsDownloadStop"));
    EXPECT_FALSE(tab()->Action("btnNewsDownloadStop")->isEnabled());
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Attempting to stop please wait...");
    gate->let(1);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(gate->groups(), std::vector<std::string>{kOne});

    // A start from the menu while a job runs replaces it: the new job begins at the first group, and
    // the old one's end, which arrives while it is waited for, leaves the buttons to the new one.
    shell()->Action("mnuNewsDownload")->trigger();
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == kOne; }, 20000));
    const int ended = count(NT_DOWNLOADDONE);
    shell()->Action("mnuNewsDownload")->trigger();
    EXPECT_EQ(count(NT_DOWNLOADDONE), ended + 1);
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == kOne; }, 20000));
    EXPECT_FALSE(tab()->Action("btnNewsDownloadStart")->isEnabled());
    EXPECT_TRUE(tab()->Action("btnNewsDownloadStop")->isEnabled());

    // Close hides the tab; the job goes on.
    click(tab()->Button("btnNewsDownloadClose"));
    EXPECT_FALSE(shell()->Pages()->isTabVisible(shell()->Pages()->indexOf(tab()->Page())));
    EXPECT_FALSE(idle());
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();

    // The window closes while the job is held in the server's GROUP: the job ends first, its last
    // reports change nothing, and the history stays usable.
    stop();
    const QString history = sandbox.installDir() + "news/history";
    EXPECT_TRUE(QFile::exists(history + "/PivoraHis.idx"));
    EXPECT_NO_THROW(THistory{history});
}

TEST_F(DownloadTabRoad, DecodedPicturesAppearInTheAttachmentsFolderAsTheyAreWrittenAndOnlyOnce)
{
    DialogRecorder dialogs;
    start({attachments});
    addAccount(server->port());

    shell()->Action("btnGetGroups")->trigger();
    ASSERT_TRUE(frmNewsgroups->isVisible());
    ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->ListReady() && frmNewsgroups->FAllGroups.contains(kBinaries); }, 20000));
    const int row = int(frmNewsgroups->FAllGroups.indexOf(kBinaries));
    frmNewsgroups->Rows()->setData(frmNewsgroups->Rows()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    frmNewsgroups->AskSavePath = [&](const QString& kind) { return sandbox.path("mine." + kind); };
    click(frmNewsgroups->btnSaveDownload);
    frmNewsgroups->hide();

    // At each written file: is it in the list, what shape has the preview, is the tab still in
    // front and does the status bar give the file's size.
    struct Written {
        QString path;
        bool listed;
        QSize preview;
        bool tabShown;
        QString sizePanel;
    };
    std::vector<Written> written;
    auto forward = main->OnNewsMessage;
    main->OnNewsMessage = [&, forward](uint32_t msg, intptr_t w, intptr_t l) {
        const auto result = forward(msg, w, l);
        if (msg == WM_NEWSTHREAD) {
            reports.push_back({int(l), NtText(int(l), w)});
            if (l == NT_FILEWRITTEN) {
                const QString path = reports.back().text;
                written.push_back({path, list()->Model()->FindThumbNode(path) >= 0, tab()->Thumb->Picture().size(),
                                   shell()->Pages()->currentWidget() == tab()->Page(), panel(int(TStatusPanel::FileSize))});
                if (written.size() == originals.size())
                    saveShot(main->grab().toImage(), "download-decoded-in-list");
            }
        }
        return result;
    };

    shell()->Action("btnNewsDownload")->trigger();
    ASSERT_TRUE(waitUntil([&] { return count(NT_DOWNLOADDONE) == 1 && idle(); }, 30000));
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Download Complete");
    EXPECT_TRUE(reported(NT_STATUS, "5 articles in group"));

    std::map<QString, QSize> shapes = {{"wide.jpg", {320, 80}}, {"square.png", {90, 90}}, {"tall.jpg", {60, 120}}};
    ASSERT_EQ(written.size(), originals.size());
    QStringList names;
    for (const Written& w : written) {
        const QFileInfo info(w.path);
        names << info.fileName();
        EXPECT_EQ(QDir::cleanPath(info.absolutePath()), QDir::cleanPath(attachments)) << w.path.toStdString();
        EXPECT_TRUE(w.listed) << w.path.toStdString();
        // The file joining the list beside the one selected leaves the viewer and the tab alone.
        EXPECT_TRUE(w.tabShown) << w.path.toStdString();
        EXPECT_EQ(w.sizePanel, "File size: " + FormatThousands(info.size()) + " Bytes") << w.path.toStdString();
        // The preview shows the picture just written, scaled down at most.
        const QSize want = shapes[info.fileName()];
        ASSERT_FALSE(w.preview.isEmpty()) << w.path.toStdString();
        EXPECT_EQ(w.preview.width() * want.height(), w.preview.height() * want.width()) << w.path.toStdString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"square.png", "tall.jpg", "wide.jpg"}));

    // The user goes elsewhere and types the attachments folder into the address box: it lists the
    // seed and exactly the decoded files, which hold the posted bytes.
    QComboBox* address = main->FolderBrowser()->ExplorerCombo();
    for (const QString& folder : {pictures, attachments}) {
        address->lineEdit()->selectAll();
        QTest::keyClicks(address->lineEdit(), folder);
        QTest::keyClick(address->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return list()->Model()->Folder() == folder && !list()->Model()->Filling(); }, 10000));
    }
    QStringList listed;
    for (int r = 0; r < list()->Model()->rowCount(); ++r)
        listed << QFileInfo(list()->Model()->FullPath(r)).fileName();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"seed.png", "square.png", "tall.jpg", "wide.jpg"}));
    EXPECT_EQ(QDir(attachments).entryList(QDir::Files | QDir::Hidden | QDir::System), listed);
    for (const Original& o : originals) {
        QFile f(attachments + "/" + QString::fromStdString(o.name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << o.name;
        EXPECT_TRUE(f.readAll() == o.bytes) << o.name;
    }

    // A second start finds every article in the history: nothing is fetched or written again.
    const std::size_t before = reports.size();
    shell()->Action("btnNewsDownload")->trigger();
    ASSERT_TRUE(waitUntil([&] { return count(NT_DOWNLOADDONE) == 2 && idle(); }, 30000));
    EXPECT_EQ(written.size(), originals.size());
    EXPECT_TRUE(std::any_of(reports.begin() + std::ptrdiff_t(before), reports.end(), [](const TabReport& r) {
        return r.code == NT_STATUS && r.text == "5 articles skipped - in history file";
    }));
    EXPECT_EQ(QDir(attachments).entryList(QDir::Files | QDir::Hidden | QDir::System), listed);
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();
}

// Show Groups on the open preferences' News page: the newsgroup window takes a click on a group's
// tick while the dialog stays open, and closing it returns to the dialog.
TEST_F(DownloadTabRoad, ShowGroupsFromTheOpenPreferencesTakesClicks)
{
    DialogRecorder dialogs;
    start({attachments});
    bool onTop = false, ticked = false, backToDialog = false;
    const int page = inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
        NewsAccountsPage* news = frmOptions->NewsPage;
        news->edtNewsServer->setText("127.0.0.1");
        news->edtNewsPort->setText(QString::number(server->port()));
        click(news->btnAddNewsServer);
        click(news->btnGetGroups);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmNewsgroups));
        ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->ListReady() && frmNewsgroups->FAllGroups.contains(kOne); }, 20000));
        QTreeView* view = frmNewsgroups->vtGroups;
        const QModelIndex group = frmNewsgroups->Rows()->index(int(frmNewsgroups->FAllGroups.indexOf(kOne)), 0);
        view->scrollTo(group);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(group);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        // The window system gives input only to the top modal window (the offscreen test platform
        // does not hold simulated clicks back): the groups window must be that one now.
        onTop = QApplication::activeModalWidget() == frmNewsgroups;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
        ticked = group.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        saveShot(frmNewsgroups->grab().toImage(), "groups-from-preferences");
        frmNewsgroups->AskSavePath = [&](const QString& kind) { return sandbox.path("mine." + kind); };
        frmNewsgroups->close();   // the ticked list is saved on the way
        backToDialog = frmOptions->isVisible() && QApplication::activeModalWidget() == frmOptions;
    });
    EXPECT_EQ(page, TfrmOptions::tabNews);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(backToDialog);
    EXPECT_FALSE(frmOptions->isVisible());
    QStringList saved;
    EXPECT_TRUE(ReadNameFile(sandbox.path("mine.dwn"), saved));
    EXPECT_EQ(saved, QStringList{kOne});
    EXPECT_EQ(dialogs.texts(), QStringList{"The list of download groups has changed. Do you wish to\nsave your changes?"});
}

// A wrong password: the download ends at once with one message naming the server and failure texts in
// the tab, the post job ends at its first part with one message, and nothing is recorded or counts
// as posted.
TEST_F(DownloadTabRoad, ARefusedLoginEndsEachJobOnceAndSaysSo)
{
    DialogRecorder dialogs;
    InnServer::Reader reader = server->startReader("reader", "secret");
    picture("a.jpg", quarters(200, 100));
    picture("b.png", quarters(100, 100));
    start({pictures});
    addAccount(reader.port, "reader", "wrong");
    subscribe(kOne);
    spyOnReports();

    download();
    const QString refused = "The server 127.0.0.1 refused the login: 481 Authentication failed";
    EXPECT_TRUE(reported(NT_STATUS, "Download stopped"));
    EXPECT_FALSE(std::any_of(reports.begin(), reports.end(), [](const TabReport& r) { return r.text.endsWith("articles in group"); }));
    // First the one question before the password goes over the plain connection (answered Yes).
    ASSERT_EQ(dialogs.count(), 2) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts().front().startsWith("The connection to 127.0.0.1 is not encrypted"));
    EXPECT_TRUE(dialogs.texts().back().startsWith(refused)) << dialogs.texts().back().toStdString();
    EXPECT_TRUE(tab()->edtNewsStatus->text().startsWith("Download Failed: " + refused)) << tab()->edtNewsStatus->text().toStdString();
    EXPECT_EQ(panel(6), "Download Failed");
    EXPECT_FALSE(tab()->Action("btnNewsDownloadStop")->isEnabled());
    THistoryRec rec;
    for (const std::string& id : oneIds)
        EXPECT_FALSE(tab()->History()->Contains(QString::fromStdString(id), rec)) << id;
    saveShot(main->grab().toImage(), "download-login-refused");

    // Both pictures posted from the upload tab: the job stops at the first part, once.
    const QString upl = sandbox.path("posts.upl");
    ASSERT_TRUE(WriteNameFile(upl, {kPosts}));
    ASSERT_TRUE(RememberListPath("127.0.0.1", "Upload", "Upl", upl));
    click(tab()->Button("btnNewsDownloadClose"));
    ASSERT_NO_FATAL_FAILURE(uploadPictures(2, "refused"));
    ASSERT_TRUE(waitUntil([&] { return count(NT_POSTDONE) == 1 && panel(5) == "Posting failed"; }, 20000))
        << panel(5).toStdString() << " | " << dialogs.texts().join("|").toStdString() << " | " << reports.size();
    EXPECT_EQ(count(NT_POSTERROR), 0);
    EXPECT_EQ(count(NT_FILESENT), 0);
    ASSERT_EQ(dialogs.count(), 3) << dialogs.texts().join("|").toStdString();   // not asked again
    EXPECT_TRUE(dialogs.texts().back().startsWith(refused)) << dialogs.texts().back().toStdString();
    // Nothing counts as posted: both files are still queued.
    auto* tree = main->findChild<QTreeView*>("vtNews");
    ASSERT_EQ(tree->model()->rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(tree->model()->index(r, 2).data().toString(), "") << r;
    saveShot(main->grab().toImage(), "upload-login-refused");
    server->stopReader(reader);
}

// "Secure connection (TLS)" ticked for a reader that speaks only TLS on a port that is not 563: the
// download gets the group's articles, so the session was TLS; the same account unticked reaches
// nothing (the reader answers plain text with nothing it can read).
TEST_F(DownloadTabRoad, TheSecureChoiceSpeaksTlsOnAnyPort)
{
    DialogRecorder dialogs;
    const auto folder = server->root() / "etc";
    const auto certs = TestCertificates::make(folder, "road", "127.0.0.1");
    const auto emptyDir = server->root() / "tmp";
    ::setenv("SSL_CERT_FILE", certs.caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", emptyDir.c_str(), 1);
    InnServer::Reader reader = server->startReader({}, {}, certs.certFile, certs.keyFile);
    ASSERT_NE(reader.port, plat::kNntpsPort);
    start({attachments});
    addAccount(reader.port, {}, {}, true);
    const QString dwn = sandbox.path("secure.dwn");
    ASSERT_TRUE(WriteNameFile(dwn, {kOne}));
    ASSERT_TRUE(RememberListPath("127.0.0.1", "Download", "Dwn", dwn));
    spyOnReports();
    const auto reachedTheGroup = [&] {
        return std::any_of(reports.begin(), reports.end(), [](const TabReport& r) { return r.text.endsWith("articles in group"); });
    };

    shell()->Action("mnuNewsDownload")->trigger();
    EXPECT_TRUE(waitUntil([&] { return idle() && count(NT_DOWNLOADDONE) == 1; }, 20000));
    EXPECT_TRUE(reachedTheGroup());
    EXPECT_TRUE(frmOptions->NewsPage->cbxNewsSecure->isChecked());
    frmOptions->SaveSettings();
    EXPECT_EQ(stored(kNewsKey + "\\127.0.0.1", "Secure"), QVariant(1u));

    reports.clear();
    tab()->ClientFactory = [](const plat::NntpAccount& a) -> std::unique_ptr<plat::INntpClient> {
        plat::NntpLimits l;
        l.readTimeoutMs = 3000;   // the plain client waits in vain for a greeting
        return std::make_unique<plat::NntpClient>(a, l);
    };
    frmOptions->NewsPage->cbxNewsSecure->setChecked(false);
    shell()->Action("mnuNewsDownload")->trigger();
    EXPECT_TRUE(waitUntil([&] { return idle() && count(NT_DOWNLOADDONE) == 1; }, 20000));
    EXPECT_FALSE(reachedTheGroup());
    server->stopReader(reader);
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

// The server goes away in the middle of a set: nothing of it is kept or recorded, and the next run
// fetches it whole.
TEST_F(DownloadTabRoad, ASetCutShortIsFetchedWholeByTheNextRun)
{
    const std::string data = makeJpeg(quarters(400, 300)).toStdString() + randomBytes(200000, 7);
    server->post(yencSet(kCut, data, "cut.jpg", {1, 2, 3}, 3));
    DialogRecorder dialogs;
    start({attachments});
    addAccount(server->port());
    subscribe(kCut);
    spyOnReports();

    tab()->ClientFactory = [](const plat::NntpAccount& a) -> std::unique_ptr<plat::INntpClient> {
        return std::make_unique<CuttingClient>(std::make_unique<plat::NntpClient>(a), 1);   // in part 2
    };
    download();
    EXPECT_EQ(count(NT_FILEWRITTEN), 0);
    EXPECT_EQ(files(attachments), QStringList{"seed.png"});
    EXPECT_EQ(files(parts), (QStringList{"Multi.text", "Multiparts.text"}));

    tab()->ClientFactory = {};
    const std::size_t second = reports.size();
    download();
    EXPECT_EQ(texts(NT_STATUS, second).filter("skipped - in history").value(0), "0 articles skipped - in history file");
    EXPECT_EQ(texts(NT_FILEWRITTEN, second), QStringList{attachments + "/cut.jpg"});
    EXPECT_TRUE(contents(attachments + "/cut.jpg") == QByteArray::fromStdString(data));
    EXPECT_EQ(files(attachments), (QStringList{"cut.jpg", "seed.png"}));
    EXPECT_EQ(files(parts), (QStringList{"Multi.text", "Multiparts.text"}));
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();
}

// The connection goes away in the middle of a set, twice: a proxy between the program and the
// server closes each of the first two connections after 200,000 bytes. The tab names each set it
// lost and why, and the run ends saying files were left for the next one; nothing of them is kept
// or recorded. The next run writes both byte for byte, each part recorded once, and a third
// fetches nothing.
TEST_F(DownloadTabRoad, SetsLostToADroppedConnectionAreNamedAndFetchedWholeByTheNextRun)
{
    const std::string sunset = makeJpeg(quarters(400, 300)).toStdString() + randomBytes(300000, 11);
    const std::string harbour = makePng(quarters(300, 200)).toStdString() + randomBytes(300000, 12);
    server->post(yencSet(kLost, sunset, "sunset.jpg", {1, 2, 3}, 3));
    server->post(yencSet(kLost, harbour, "harbour at night.png", {3, 1, 2}, 3));
    CuttingProxy proxy(server->port(), 200000, 2);
    DialogRecorder dialogs;
    start({attachments});
    addAccount(proxy.port());
    subscribe(kLost);
    QStringList lost;   // the tab's file line as each lost set is reported
    spyOnReports([&](const TabReport& r) {
        if (r.code == NT_NOTFETCHED) {
            tab()->Flush();
            lost << tab()->edtNewsFilename->text();
        }
    });

    download();
    EXPECT_EQ(proxy.cutsMade(), 2);
    ASSERT_EQ(lost.size(), 2) << lost.join("|").toStdString();
    for (const QString& name : {QString("sunset.jpg"), QString("harbour at night.png")}) {
        const QString head = "Not fetched: " + name + " (connection lost: Connection closed by 127.0.0.1:" +
                             QString::number(proxy.port()) + "), will be fetched again";
        EXPECT_TRUE(lost.contains(head)) << lost.join("|").toStdString();
    }
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Download Incomplete: 2 files not fetched, will be fetched again by the next download");
    EXPECT_EQ(panel(6), "Download Incomplete");
    EXPECT_EQ(tab()->edtNewsFilename->text(), lost.value(1));
    EXPECT_EQ(count(NT_FILEWRITTEN), 0);
    EXPECT_EQ(files(attachments), QStringList{"seed.png"});
    EXPECT_EQ(files(parts), (QStringList{"Multi.text", "Multiparts.text"}));
    EXPECT_TRUE(tab()->History()->Stats().contains(" Items: 0 ")) << tab()->History()->Stats().toStdString();
    saveShot(main->grab().toImage(), "download-sets-lost");

    std::size_t from = reports.size();
    download();
    EXPECT_TRUE(texts(NT_NOTFETCHED, from).isEmpty()) << texts(NT_NOTFETCHED, from).join("|").toStdString();
    QStringList written = texts(NT_FILEWRITTEN, from);
    written.sort();
    EXPECT_EQ(written, (QStringList{attachments + "/harbour at night.png", attachments + "/sunset.jpg"}));
    EXPECT_EQ(tab()->edtNewsStatus->text(), "Download Complete");
    EXPECT_EQ(panel(6), "Download Finished");
    EXPECT_TRUE(contents(attachments + "/sunset.jpg") == QByteArray::fromStdString(sunset));
    EXPECT_TRUE(contents(attachments + "/harbour at night.png") == QByteArray::fromStdString(harbour));
    EXPECT_EQ(files(attachments), (QStringList{"harbour at night.png", "seed.png", "sunset.jpg"}));
    EXPECT_TRUE(tab()->History()->Stats().contains(" Items: 6 ")) << tab()->History()->Stats().toStdString();

    from = reports.size();
    download();
    EXPECT_TRUE(texts(NT_STATUS, from).contains("6 articles skipped - in history file")) << texts(NT_STATUS, from).join("|").toStdString();
    EXPECT_EQ(count(NT_FILEWRITTEN), 2);
    EXPECT_TRUE(tab()->History()->Stats().contains(" Items: 6 ")) << tab()->History()->Stats().toStdString();
    EXPECT_EQ(files(attachments), (QStringList{"harbour at night.png", "seed.png", "sunset.jpg"}));
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();
}

// A set whose first part is not on the server and a set with a bad part CRC: the tab says what each
// is, with the decoder's reason, and neither takes its real name. The damaged set is recorded and
// passed over next time; the incomplete one is not, so once its part is posted it lands whole.
TEST_F(DownloadTabRoad, AnIncompleteSetAndABadPartCrcAreReportedAndNeverTakeTheRealName)
{
    const std::string gap = makeJpeg(quarters(300, 200)).toStdString() + randomBytes(30000, 8);
    const std::string bad = makePng(quarters(120, 90)).toStdString() + randomBytes(30000, 9);
    server->post(yencSet(kDamaged, gap, "gap.jpg", {2, 3}, 3));
    server->post(yencSet(kDamaged, bad, "bad.png", {1, 2, 3}, 3, 2));
    DialogRecorder dialogs;
    start({attachments});
    addAccount(server->port());
    subscribe(kDamaged);
    QStringList shown;   // the tab's file line at each damaged file
    spyOnReports([&](const TabReport& r) {
        if (r.code == NT_FILEDAMAGED) {
            tab()->Flush();
            shown << tab()->edtNewsFilename->text();
        }
    });

    download();
    const QString gapLine = "Incomplete: " + attachments + "/gap.jpg, parts missing, kept as gap.jpg.incomplete";
    const QString badLine = "CRC error: " + attachments + "/bad.png (Bad CRC in part 2), kept as bad.png.damaged";
    EXPECT_EQ(shown, (QStringList{badLine, gapLine, gapLine}));
    EXPECT_EQ(count(NT_FILEWRITTEN), 0);
    EXPECT_EQ(files(attachments), (QStringList{"bad.png.damaged", "gap.jpg.incomplete", "seed.png"}));
    // The damaged data are kept as they came.
    EXPECT_EQ(contents(attachments + "/bad.png.damaged").size(), qsizetype(bad.size()));
    EXPECT_EQ(files(parts), (QStringList{"Multi.text", "Multiparts.text"}));
    saveShot(main->grab().toImage(), "download-damaged-sets");

    // The second run passes the damaged set over; the incomplete one is fetched again.
    std::size_t from = reports.size();
    download();
    EXPECT_TRUE(texts(NT_STATUS, from).contains("3 articles skipped - in history file")) << texts(NT_STATUS, from).join("|").toStdString();
    EXPECT_EQ(texts(NT_FILEDAMAGED, from), (QStringList{gapLine, gapLine}));

    // Its first part posted, the third run writes the file.
    server->post(yencSet(kDamaged, gap, "gap.jpg", {1}, 3));
    from = reports.size();
    download();
    EXPECT_EQ(texts(NT_FILEWRITTEN, from), QStringList{attachments + "/gap.jpg"});
    EXPECT_TRUE(texts(NT_FILEDAMAGED, from).isEmpty());
    EXPECT_TRUE(contents(attachments + "/gap.jpg") == QByteArray::fromStdString(gap));
    EXPECT_EQ(files(attachments), (QStringList{"bad.png.damaged", "gap.jpg", "seed.png"}));
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();
}

// A secure connection that cannot be made says so at once, and why: a certificate the trust store
// does not know, and a server that answers in plain text. The client's read time-out is far longer
// than the wait for the report, so neither waits for it. The newsgroup window's Get Groups says the
// same in its status bar.
TEST_F(DownloadTabRoad, AFailedTlsHandshakeIsReportedAtOnceWithItsReason)
{
    const auto folder = server->root() / "etc";
    const auto certs = TestCertificates::make(folder, "tlsfail", "127.0.0.1");
    const auto other = TestCertificates::make(folder, "tlsother", "127.0.0.1");
    const auto emptyDir = server->root() / "tmp";
    ::setenv("SSL_CERT_FILE", other.caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", emptyDir.c_str(), 1);
    InnServer::Reader reader = server->startReader({}, {}, certs.certFile, certs.keyFile);
    DialogRecorder dialogs;
    start({attachments});
    addAccount(reader.port, {}, {}, true);
    subscribe(kOne);
    spyOnReports();
    tab()->ClientFactory = [](const plat::NntpAccount& a) -> std::unique_ptr<plat::INntpClient> {
        plat::NntpLimits l;
        l.readTimeoutMs = 120000;
        return std::make_unique<plat::NntpClient>(a, l);
    };
    struct Case {
        const char* name;
        int port;
        QString reason;
    };
    for (const Case& k : {Case{"untrusted certificate", reader.port, "the certificate is not trusted"},
                          Case{"plain server", server->port(), "the server does not speak TLS"}}) {
        SCOPED_TRACE(k.name);
        frmOptions->NewsPage->edtNewsPort->setText(QString::number(k.port));
        dialogs.clear();
        reports.clear();
        const QString prefix = "Unable to connect to: 127.0.0.1 - TLS handshake with 127.0.0.1:" + QString::number(k.port) +
                               " failed: " + k.reason;
        shell()->Action("mnuNewsDownload")->trigger();
        ASSERT_TRUE(waitUntil([&] { return count(NT_DOWNLOADDONE) == 1 && idle(); }, 20000));
        ASSERT_EQ(dialogs.count(), 1) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.texts().front().startsWith(prefix)) << dialogs.texts().front().toStdString();
        EXPECT_EQ(panel(6), "Download Failed");
        EXPECT_FALSE(std::any_of(reports.begin(), reports.end(), [](const TabReport& r) { return r.text.endsWith("articles in group"); }));

        frmNewsgroups->btnGetGroupsClick();
        EXPECT_TRUE(waitUntil([&] { return frmNewsgroups->StatusConnected->text().startsWith(prefix); }, 20000))
            << frmNewsgroups->StatusConnected->text().toStdString();
    }
    saveShot(main->grab().toImage(), "download-tls-refused");

    // A post ends at its first part, with one message, and nothing counts as posted.
    frmOptions->NewsPage->edtNewsPort->setText(QString::number(reader.port));
    const QString upl = sandbox.path("tls.upl");
    ASSERT_TRUE(WriteNameFile(upl, {kPosts}));
    ASSERT_TRUE(RememberListPath("127.0.0.1", "Upload", "Upl", upl));
    click(tab()->Button("btnNewsDownloadClose"));
    dialogs.clear();
    reports.clear();
    ASSERT_NO_FATAL_FAILURE(uploadPictures(1, "tls"));
    ASSERT_TRUE(waitUntil([&] { return count(NT_POSTDONE) == 1; }, 20000));
    EXPECT_EQ(panel(5), "Posting failed");
    EXPECT_EQ(count(NT_FILESENT), 0);
    ASSERT_EQ(dialogs.count(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts().front().startsWith("Unable to connect to: 127.0.0.1 - TLS handshake with 127.0.0.1:" +
                                                   QString::number(reader.port) + " failed: the certificate is not trusted"))
        << dialogs.texts().front().toStdString();
    server->stopReader(reader);
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}

// Hostile yEnc articles the decoder refuses outright (a size beyond any file, a part that ends past
// its file): nothing is written, each gets its line in the tab and goes into the history, and the
// next run passes them over.
TEST_F(DownloadTabRoad, RefusedYencArticlesAreReportedAndRecorded)
{
    std::vector<InnServer::Article> hostile(2);
    hostile[0].subject = "huge yEnc";
    hostile[0].body = {"=ybegin line=128 size=99999999999999 name=huge.jpg", "abcdefgh", "=yend size=8"};
    hostile[1].subject = "past yEnc";
    hostile[1].body = {"=ybegin part=1 total=2 line=128 size=10 name=past.jpg", "=ypart begin=1 end=5000", "abcdefgh",
                       "=yend size=8 part=1"};
    for (auto& a : hostile)
        a.group = kHostile;
    const std::vector<std::string> ids = server->post(hostile);
    DialogRecorder dialogs;
    start({attachments});
    addAccount(server->port());
    subscribe(kHostile);
    QStringList shown;   // the tab's file line at each verdict
    spyOnReports([&](const TabReport& r) {
        if (r.code == NT_FILEDAMAGED) {
            tab()->Flush();
            shown << tab()->edtNewsFilename->text();
        }
    });

    download();
    EXPECT_EQ(shown, (QStringList{"Refused: " + attachments + "/huge.jpg (Invalid file size), nothing written",
                                  "Refused: " + attachments + "/past.jpg (Invalid part length), nothing written"}));
    EXPECT_EQ(count(NT_FILEWRITTEN), 0);
    EXPECT_EQ(files(attachments), QStringList{"seed.png"});
    THistoryRec rec;
    for (const std::string& id : ids)
        EXPECT_TRUE(tab()->History()->Contains(QString::fromStdString(id), rec)) << id;

    const std::size_t from = reports.size();
    download();
    EXPECT_TRUE(texts(NT_STATUS, from).contains("2 articles skipped - in history file")) << texts(NT_STATUS, from).join("|").toStdString();
    EXPECT_TRUE(texts(NT_FILEDAMAGED, from).isEmpty());
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();
}

// Noise: a picture no encoder makes small. Indexed8 pictures get a palette of 256 colours.
QImage noise(int w, int h, unsigned seed, QImage::Format format)
{
    std::mt19937 random(seed);
    QImage img(w, h, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> colours;
        for (int i = 0; i < 256; ++i)
            colours << qRgb(i, 255 - i, (i * 7) & 0xFF);
        img.setColorTable(colours);
        for (int y = 0; y < h; ++y)
            for (uchar *p = img.scanLine(y), *e = p + w; p < e; ++p)
                *p = uchar(random());
    } else {
        for (int y = 0; y < h; ++y)
            for (QRgb *p = reinterpret_cast<QRgb*>(img.scanLine(y)), *e = p + w; p < e; ++p)
                *p = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    return img;
}

// A JPEG, a PNG and a GIF of 5 MB each posted from the upload tab come back byte for byte: read
// from the server by Python's binascii, a decoder that is not ours, and fetched by the program's
// own download.
TEST_F(DownloadTabRoad, PicturesPostedFromTheUploadTabComeBackByteForByte)
{
    JpegSpec best;
    best.quality = 100;
    GifFrame frame;
    frame.image = noise(2000, 1850, 1, QImage::Format_Indexed8);
    const std::vector<Original> posted = {
        {"round.gif", makeGif(2000, 1850, {frame})},
        {"round.jpg", makeJpeg(noise(1800, 1500, 2, QImage::Format_RGB32), best)},
        {"round.png", makePng(noise(1400, 1300, 3, QImage::Format_RGB32))},
    };
    for (const Original& o : posted) {
        ASSERT_GE(o.bytes.size(), 5000000) << o.name;
        write(pictures, QString::fromStdString(o.name), o.bytes);
    }
    DialogRecorder dialogs;
    start({pictures});
    addAccount(server->port());
    const QString upl = sandbox.path("round.upl");
    ASSERT_TRUE(WriteNameFile(upl, {kRound}));
    ASSERT_TRUE(RememberListPath("127.0.0.1", "Upload", "Upl", upl));
    spyOnReports();

    ASSERT_EQ(list()->Model()->rowCount(), 3);
    ASSERT_NO_FATAL_FAILURE(uploadPictures(3, "round trip"));
    ASSERT_TRUE(waitUntil([&] { return count(NT_POSTDONE) == 1; }, 120000)) << panel(5).toStdString();
    EXPECT_EQ(panel(5), "Posting complete");
    EXPECT_EQ(count(NT_POSTERROR), 0) << texts(NT_POSTERROR).join("|").toStdString();

    const QString decoded = sandbox.path("decoded");
    QDir().mkpath(decoded);
    QProcess python;
    python.start("python3", {sourceDir() + "/tests/usenet/inn/uu_readback.py", "127.0.0.1", QString::number(server->port()),
                             kRound, decoded});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray back = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(back.size(), qsizetype(posted.size()));
    for (const QJsonValue& v : back) {
        const QJsonObject p = v.toObject();
        const auto it = std::find_if(posted.begin(), posted.end(), [&](const Original& o) { return o.name == p["name"].toString().toStdString(); });
        ASSERT_NE(it, posted.end()) << p["name"].toString().toStdString();
        EXPECT_TRUE(contents(p["file"].toString()) == it->bytes) << it->name;
    }

    subscribe(kRound);
    download();
    EXPECT_TRUE(texts(NT_FILEDAMAGED).isEmpty()) << texts(NT_FILEDAMAGED).join("|").toStdString();
    for (const Original& o : posted)
        EXPECT_TRUE(contents(attachments + "/" + QString::fromStdString(o.name)) == o.bytes) << o.name;
    EXPECT_EQ(dialogs.count(), 0) << dialogs.texts().join("|").toStdString();
}

} // namespace
