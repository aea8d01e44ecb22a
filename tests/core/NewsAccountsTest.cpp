/*
 * Tests news server accounts stored under kNewsKey in the sandbox registry: reading and writing
 * them with defaults for missing values, checking server names, and the NewsAccountsPage controls
 * for adding, updating, deleting, clearing history and choosing a job's login. The `Page` helper
 * drives the page's widgets as a user would, while DialogRecorder captures each message box and
 * supplies scripted answers. Accounts live in memory until WriteNewsAccounts is called. Delete and
 * the plain-connection answer also write the registry at once.
 */
#include "core/NewsAccounts.h"
#include "core/widgets/NewsAccountsPage.h"
#include "core/StoredPasswords.h"
#include "platform/registry/Registry.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QCoreApplication>

#include <memory>
#include <vector>

using testsupport::DialogRecorder;
using testsupport::SandboxTest;

namespace {

// The exact message every refused server name produces. The tests compare whole message lists
// against it.
const QString kBadName = QStringLiteral("Please enter a new news server name here");

// Lists the account subkeys. When kNewsKey cannot be opened, the list is empty.
QStringList storedServers()
{
    plat::Registry reg;
    return reg.openKeyReadOnly(kNewsKey) ? reg.subKeyNames() : QStringList();
}

// Returns an empty array when the file cannot be opened. The tests use it to compare the registry
// file byte for byte.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// accounts is declared before page, so it is constructed first and page binds to a live list.
struct Page {
    NewsAccountList accounts;
    NewsAccountsPage page{accounts};
    explicit Page(const QString& install) { page.SetInstallFolder(install); }

    void add(const QString& server, const QString& port = QStringLiteral("119"))
    {
        // Fills the server and port fields and clicks Add, the way a user enters a new account.
        page.edtNewsServer->setText(server);
        page.edtNewsPort->setText(port);
        page.btnAddNewsServer->click();
    }
    // ASSERT_EQ here ends only this helper, not the calling test.
    void select(const QString& name)
    {
        const auto items = page.lbNewsServers->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        page.lbNewsServers->setCurrentItem(items.first());
        // The click handler is called directly after the selection changes. This is what fills the
        // edit controls from the account.
        page.lbNewsServersClick();
    }
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < page.lbNewsServers->count(); ++i)
            names << page.lbNewsServers->item(i)->text();
        return names;
    }
};

} // namespace

class NewsAccounts : public SandboxTest {};

TEST_F(NewsAccounts, RoundTripThroughTheRegistryWithTheDefaultsForMissingValues)
{
    NewsAccountList out;
    auto a = std::make_unique<TNewsConf>();
    a->Server = "news.example.net";
    a->User = "reader";
    a->Password = "s3cret pass";
    a->Authentication = true;
    a->Channels = 4;
    a->Port = 563;
    a->NewsGroups = sandbox.installDir() + "news/newsgroups/news.example.net.list";
    a->Overwrite = false;
    a->Secure = true;
    a->PlainLogin = TNewsConf::PlainLoginRefused;
    // PartsFolder is set here but read back empty below, which shows it is not stored.
    a->PartsFolder = "/not/stored";
    ASSERT_TRUE(out.Add("news.example.net", std::move(a)));
    auto b = std::make_unique<TNewsConf>();
    b->Server = "Alpha.example";
    ASSERT_TRUE(out.Add("Alpha.example", std::move(b)));
    // Both accounts read back Subscribed 2, while a subkey added afterwards reads -1, so the
    // second argument is stored with each account written.
    WriteNewsAccounts(out, 2);

    // A bare subkey, as a hand-made or older file may hold.
    plat::Registry().createKey(kNewsKey + "\\bare.example");
    // The raw registry file must not contain the password text.
    EXPECT_FALSE(fileBytes(sandbox.registryFile()).contains("s3cret")) << "passwords are stored scrambled";
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKeyReadOnly(kNewsKey + "\\news.example.net"));
        // Decrypting the stored value with PasswordKeyString returns the original password.
        EXPECT_EQ(DecryptString(reg.readString("Password"), PasswordKeyString()), "s3cret pass");
    }

    NewsAccountList in;
    std::vector<std::pair<QString, bool>> reads;
    ReadNewsAccounts(in, sandbox.installDir(), [&](const QString& n, bool added) { reads.emplace_back(n, added); });
    ASSERT_EQ(in.Names(), QStringList({"Alpha.example", "bare.example", "news.example.net"}));
    // The lookup matches the name in any letter case.
    const TNewsConf& n = *in.FindAccount("NEWS.example.net");
    EXPECT_EQ(n.Server, "news.example.net");
    EXPECT_EQ(n.User, "reader");
    EXPECT_EQ(n.Password, "s3cret pass");
    EXPECT_TRUE(n.Authentication);
    EXPECT_EQ(n.Channels, 4);
    EXPECT_EQ(n.Port, 563);
    EXPECT_EQ(n.NewsGroups, sandbox.installDir() + "news/newsgroups/news.example.net.list");
    EXPECT_EQ(n.Subscribed, 2);
    EXPECT_FALSE(n.Overwrite);
    EXPECT_TRUE(n.Secure);
    EXPECT_EQ(n.PlainLogin, TNewsConf::PlainLoginRefused);
    EXPECT_TRUE(n.PartsFolder.isEmpty());
    EXPECT_EQ(in.FindAccount("alpha.example")->Subscribed, 2);

    const TNewsConf& bare = *in.FindAccount("bare.example");
    EXPECT_EQ(bare.User, "<logon name>");
    EXPECT_EQ(bare.Password, "");
    EXPECT_FALSE(bare.Authentication);
    EXPECT_EQ(bare.Channels, 1);
    EXPECT_EQ(bare.Port, 119);
    // Without a stored value, NewsGroups is built as install dir + "news/newsgroups/" + name +
    // ".list".
    EXPECT_EQ(bare.NewsGroups, sandbox.installDir() + "news/newsgroups/bare.example.list");
    EXPECT_EQ(bare.Subscribed, -1);
    EXPECT_TRUE(bare.Overwrite);
    EXPECT_FALSE(bare.Secure);   // an older account: plain unless on port 563, not yet asked
    EXPECT_EQ(bare.PlainLogin, TNewsConf::PlainLoginUnasked);

    // Every load after the first finds the names present: nothing doubles, the first account stays.
    in.FindAccount("bare.example")->User = "kept";
    reads.clear();
    // The second read keeps the existing objects, as the "kept" user shows, yet still calls back
    // once per stored subkey.
    ReadNewsAccounts(in, sandbox.installDir(), [&](const QString& nm, bool added) { reads.emplace_back(nm, added); });
    EXPECT_EQ(in.Count(), 3);
    EXPECT_EQ(in.FindAccount("bare.example")->User, "kept");
    ASSERT_EQ(reads.size(), 3u);
    // added is false for a name already present.
    EXPECT_FALSE(reads[0].second);
}

TEST_F(NewsAccounts, ServerNamesMustBeHostNames)
{
    for (const char* good : {"news.example.net", "NEWS.Example.NET", "localhost", "127.0.0.1", "a-b.c9", "x"})
        EXPECT_TRUE(IsValidNewsServerName(good)) << good;
    for (const char* bad : {"../../x", "a/b", "a\\b", "", " x", "x ", "a b", "..", ".", "a..b", ".a", "a.",
                            "<news.your-provider.example>", "news<1", "a\tb", "a\nb", "-a.net", "a-.net", "a_b",
                            "news.example.net:119", "n\xc3\xbc.example", "a%2fb"})
        EXPECT_FALSE(IsValidNewsServerName(QString::fromUtf8(bad))) << bad;
    // 63 characters is the longest accepted label, and 64 is refused.
    EXPECT_FALSE(IsValidNewsServerName(QString(64, 'a')));
    EXPECT_TRUE(IsValidNewsServerName(QString(63, 'a')));
    EXPECT_FALSE(IsValidNewsServerName(QString(254, 'a')));
}

TEST_F(NewsAccounts, AHostileServerNameIsRefusedAndNothingIsWritten)
{
    DialogRecorder boxes;
    Page p(sandbox.installDir());
    const QByteArray before = fileBytes(sandbox.registryFile());
    // Each hostile name, including the empty one, must yield one kBadName box and no account.
    const QStringList hostile = {"../../x", "a/b", "a\\b", "", " x", "news.example.net/../../x", "<news>"};
    for (const QString& name : hostile)
        p.add(name);
    EXPECT_EQ(boxes.texts(), QStringList(hostile.size(), kBadName));
    EXPECT_EQ(p.accounts.Count(), 0);
    EXPECT_TRUE(p.listed().isEmpty());
    WriteNewsAccounts(p.accounts, -1);
    // Writing the empty list must leave the registry file exactly as before.
    EXPECT_EQ(fileBytes(sandbox.registryFile()), before);

    // Nor can Update turn a good account's server into one.
    p.add("news.example.net");
    p.select("news.example.net");
    boxes.clear();
    p.page.edtNewsServer->setText("../../x");
    p.page.btnNewsServerUpdate->click();
    EXPECT_EQ(boxes.texts(), QStringList({kBadName}));
    EXPECT_EQ(p.accounts.FindAccount("news.example.net")->Server, "news.example.net");
    // A refused update also leaves NewsGroups unchanged, so no path built from the bad name
    // remains.
    EXPECT_FALSE(p.accounts.FindAccount("news.example.net")->NewsGroups.contains(".."));

    WriteNewsAccounts(p.accounts, -1);
    EXPECT_EQ(storedServers(), QStringList({"news.example.net"}));

    // Subkeys a hand-edited file holds under such names are neither read nor deleted through it.
    plat::Registry().createKey(kNewsKey + "\\..");
    plat::Registry().createKey(kNewsKey + "\\a b");
    NewsAccountList in;
    ReadNewsAccounts(in, sandbox.installDir());
    EXPECT_EQ(in.Names(), QStringList({"news.example.net"}));
    // Deleting by such a name returns false and removes neither that subkey nor the parent key.
    EXPECT_FALSE(DeleteNewsAccountKey(".."));
    EXPECT_TRUE(plat::Registry().keyExists(kNewsKey + "\\.."));
    EXPECT_TRUE(plat::Registry().keyExists(kNewsKey));
}

TEST_F(NewsAccounts, AddUpdateAndDeleteOnThePage)
{
    DialogRecorder boxes;
    Page p(sandbox.installDir());
    p.add("news.example.net");
    p.page.edtNewsUser->setText("someone");
    // The user text typed after the first add goes only to the second account.
    p.add("alpha.example");
    EXPECT_EQ(p.listed(), QStringList({"alpha.example", "news.example.net"}));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(storedServers().isEmpty()) << "Add writes the registry only at the next save";

    // Selecting fills the controls; the authentication box switches the account fields.
    p.accounts.FindAccount("news.example.net")->Authentication = true;
    p.select("news.example.net");
    EXPECT_EQ(p.page.edtNewsServer->text(), "news.example.net");
    EXPECT_TRUE(p.page.edtNewsUser->isEnabled());
    p.select("alpha.example");
    EXPECT_EQ(p.page.edtNewsUser->text(), "someone");
    EXPECT_FALSE(p.page.edtNewsUser->isEnabled());
    EXPECT_TRUE(p.page.btnNewsServerUpdate->isEnabled());

    // The same name in other letters, with another entry selected: the duplicate is updated.
    p.page.edtNewsServer->setText("NEWS.example.NET");
    p.page.edtNewsPort->setText("563");
    p.page.btnAddNewsServer->click();
    EXPECT_EQ(boxes.texts(), QStringList({"You already have a server with that name. Entry updated instead"}));
    EXPECT_EQ(p.accounts.Count(), 2);
    EXPECT_EQ(p.accounts.FindAccount("news.example.net")->Port, 563);
    EXPECT_EQ(p.accounts.FindAccount("alpha.example")->Port, 119);

    // Update with another server text keeps the account under its old name.
    p.select("news.example.net");
    p.accounts.FindAccount("news.example.net")->Subscribed = 3;
    p.page.edtNewsServer->setText("reader.example.org");
    p.page.btnNewsServerUpdate->click();
    EXPECT_EQ(p.listed(), QStringList({"alpha.example", "news.example.net"}));
    const TNewsConf& moved = *p.accounts.FindAccount("news.example.net");
    EXPECT_EQ(moved.Server, "reader.example.org");
    EXPECT_EQ(moved.NewsGroups, sandbox.installDir() + "news/newsgroups/reader.example.org.list");
    // Updating keeps the list key but changes the server, rebuilds the NewsGroups path from the
    // new server and resets Subscribed to -1.
    EXPECT_EQ(moved.Subscribed, -1);

    // A port that is no number: the conversion error ("'x' is not a valid integer value"), nothing added or changed.
    boxes.clear();
    // A bad port shows the conversion message and adds nothing.
    p.add("third.example", "8x");
    EXPECT_EQ(boxes.texts(), QStringList({"'8x' is not a valid integer value."}));
    EXPECT_EQ(p.accounts.Count(), 2);
    p.select("alpha.example");
    // Update with a bad port leaves the stored port as it was.
    p.page.edtNewsPort->setText("x");
    p.page.btnNewsServerUpdate->click();
    EXPECT_EQ(p.accounts.FindAccount("alpha.example")->Port, 119);

    // Delete (the Delete key on the list) removes the subkey at once, with what lies below it.
    WriteNewsAccounts(p.accounts, 0);
    plat::Registry().createKey(kNewsKey + "\\alpha.example\\Download");
    p.select("alpha.example");
    // The key press goes straight to the list widget, which handles Delete like the delete button.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(p.page.lbNewsServers, &del);
    EXPECT_EQ(p.listed(), QStringList({"news.example.net"}));
    EXPECT_EQ(p.accounts.Names(), QStringList({"news.example.net"}));
    EXPECT_EQ(storedServers(), QStringList({"news.example.net"}));
    EXPECT_FALSE(plat::Registry().keyExists(kNewsKey + "\\alpha.example\\Download"));

    // An account whose subkey is already gone still goes from memory.
    plat::Registry().deleteKey(kNewsKey + "\\news.example.net");
    p.select("news.example.net");
    p.page.btnDeleteNewsServer->click();
    EXPECT_EQ(p.accounts.Count(), 0);
}

TEST_F(NewsAccounts, ClearHistoryEndsTheDownloadBeforeTheStoreFilesGo)
{
    Page p(sandbox.installDir());
    std::vector<QString> steps;
    const QString idx = sandbox.installDir() + "news/history/PivoraHis.idx";
    const QString dat = sandbox.installDir() + "news/history/PivoraHis.dat";
    // Each hook records whether the history files exist at the moment it runs, so the recorded
    // steps show the order relative to deletion.
    p.page.StopDownload = [&] { steps.push_back(QFile::exists(idx) ? "stop" : "stop after delete"); };
    p.page.FreeHistory = [&] { steps.push_back("free"); };
    p.page.OpenNewsHistory = [&] { steps.push_back(QFile::exists(idx) || QFile::exists(dat) ? "open early" : "open"); };

    p.page.btnClearHistory->click();
    // Without PivoraHis.idx, no hook runs.
    EXPECT_TRUE(steps.empty()) << "without an index file nothing happens";

    sandbox.writeFile("install/news/history/PivoraHis.idx", "i");
    sandbox.writeFile("install/news/history/PivoraHis.dat", "d");
    p.page.btnClearHistory->click();
    // Stop runs while the index still exists, free comes next, and open runs only after both files
    // are gone.
    EXPECT_EQ(steps, (std::vector<QString>{"stop", "free", "open"}));
    EXPECT_FALSE(QFile::exists(dat));
}

// What a job may send: nothing without the authentication box; over a plain connection the
// password only after a Yes, asked once per account and kept with it; over TLS (the secure choice on
// any port, or port 563) without a question.
TEST_F(NewsAccounts, TheLoginOfAJobAndThePlainConnectionQuestion)
{
    Page p(sandbox.installDir());
    p.add("news.example.net", "119");
    WriteNewsAccounts(p.accounts, -1);
    p.select("news.example.net");
    p.page.edtNewsUser->setText("reader");
    p.page.edtNewsPassword->setText("s3cret");
    // Runs one LoginForJob with scripted dialog answers, checks how many boxes appeared and, when
    // one did, the start of its question.
    const auto login = [&](std::vector<plat::ModalResult> answers, int asked) {
        DialogRecorder dialogs(std::move(answers));
        const TNewsLogin l = p.page.LoginForJob();
        EXPECT_EQ(dialogs.count(), asked);
        if (asked) {
            EXPECT_TRUE(dialogs.last().text.startsWith("The connection to news.example.net is not encrypted")) << dialogs.last().text.toStdString();
        }
        return l;
    };
    // Returns 99 when the account subkey cannot be opened and 0 when PlainLogin is absent.
    const auto storedAnswer = [] {
        plat::Registry reg;
        return reg.openKeyReadOnly(kNewsKey + "\\news.example.net") ? reg.dwordValue("PlainLogin").value_or(0) : 99u;
    };

    p.page.cbxNewsAuth->setChecked(false);
    // With authentication off, no question is asked and nothing is sent.
    TNewsLogin l = login({}, 0);
    EXPECT_EQ(l.User, "");
    EXPECT_EQ(l.Password, "");
    EXPECT_FALSE(l.Secure);

    p.page.cbxNewsAuth->setChecked(true);
    l = login({plat::ModalResult::No}, 1);
    EXPECT_EQ(l.User, "");
    EXPECT_EQ(l.Password, "");
    // The refusal is in the registry without another WriteNewsAccounts, so the answer is written
    // at once.
    EXPECT_EQ(storedAnswer(), uint32_t(TNewsConf::PlainLoginRefused));
    l = login({}, 0);   // remembered
    EXPECT_EQ(l.Password, "");

    // The secure box on port 8119, or port 563 with the box clear, both count as TLS. The login is
    // then sent without a question.
    for (const auto& [secure, port] : {std::pair{true, "8119"}, std::pair{false, "563"}}) {
        p.page.cbxNewsSecure->setChecked(secure);
        p.page.edtNewsPort->setText(port);
        l = login({}, 0);
        EXPECT_EQ(l.User, "reader") << port;
        EXPECT_EQ(l.Password, "s3cret") << port;
        EXPECT_TRUE(l.Secure) << port;
    }

    // Update with a changed connection asks again; a Yes lets the password go, and is kept.
    p.page.cbxNewsSecure->setChecked(false);
    p.page.edtNewsPort->setText("1119");
    // Update with a changed port and security setting clears the earlier refusal, so the next job
    // asks again.
    p.page.btnNewsServerUpdate->click();
    l = login({plat::ModalResult::Yes}, 1);
    EXPECT_EQ(l.Password, "s3cret");
    EXPECT_FALSE(l.Secure);
    l = login({}, 0);
    EXPECT_EQ(l.Password, "s3cret");
    WriteNewsAccounts(p.accounts, -1);
    // After the write, the Yes is stored as PlainLoginAllowed.
    EXPECT_EQ(storedAnswer(), uint32_t(TNewsConf::PlainLoginAllowed));
    p.select("news.example.net");
    // Reselecting reads the account back, and port 1119 with the box clear stays unsecured.
    EXPECT_FALSE(p.page.cbxNewsSecure->isChecked());
}

TEST(NewsAccountsPrompt, FirstAccountText)
{
    // Compared exactly, including the CR LF line breaks and the space before the first break after
    // "field.".
    EXPECT_EQ(FirstAccountPromptText(),
              "You will now need to setup a news server account.\r\nPlease type the name of a news server such as\r\n"
              "news.example.net in the Server field. \r\n\r\nThen click the add button. If you need more help "
              "click\r\nthe Help button.");
}
