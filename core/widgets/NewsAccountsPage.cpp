/*
 * Builds the News page in two tabs and moves account data between its controls and the TNewsConf
 * entries of a NewsAccountList that the page only refers to. Clicking a listed name copies that
 * account into the controls, and SelectedAccount then turns Add off and Update on. Add and Update
 * read the controls back through ReadControls. LoginForJob decides what a job may send and
 * remembers a plain-password answer both in the account and through StoreNewsPlainLogin. The
 * button handlers run their work inside plat::guarded. Clear History depends on the three
 * callbacks the main window sets.
 */
#include "core/widgets/NewsAccountsPage.h"

#include "core/widgets/FolderBox.h"
#include "core/NewsAccounts.h"
#include "core/widgets/RadioGroup.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/strings/ConvertError.h"

#include <QCheckBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// AcceptServerText shows kBadServerName; AddAccount shows kDuplicateServer when the list already
// holds the name.
const QString kBadServerName = QStringLiteral("Please enter a new news server name here");
const QString kDuplicateServer = QStringLiteral("You already have a server with that name. Entry updated instead");

// The server name replaces %1. The \r\n breaks follow the line style of the other message texts
// here.
QString plainPasswordQuestion(const QString& server)
{
    return QStringLiteral("The connection to %1 is not encrypted: anyone on the way can read your password.\r\n\r\n"
                          "Send the password over this plain connection anyway? (Tick \"Secure connection (TLS)\" "
                          "in the account when the server offers it.)").arg(server);
}

} // namespace

// The example server comes from kExampleNewsServer, so the prompt and any other user of that
// constant show the same name.
QString FirstAccountPromptText()
{
    return QStringLiteral("You will now need to setup a news server account.\r\nPlease type the name of a news server such as\r\n")
        + kExampleNewsServer
        + QStringLiteral(" in the Server field. \r\n\r\nThen click the add button. If you need more help click\r\nthe Help button.");
}

// Every control gets an object name. TfrmOptions finds controls by name with findChild (Control),
// which searches the whole child tree, so these names are how the dialog's loading and saving
// reach the page.
NewsAccountsPage::NewsAccountsPage(NewsAccountList& Accounts, QWidget* parent)
    : QWidget(parent)
    , FNewsAccounts(Accounts)
{
    setObjectName(QStringLiteral("tabNews"));
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    // The helper returns its argument, so a control can be created, named and stored in one
    // statement.
    lbNewsServers = named(new QListWidget, "lbNewsServers");
    lbNewsServers->setSelectionMode(QAbstractItemView::SingleSelection);
    // The server, user and From boxes start with placeholder texts. The server placeholder has to
    // fail IsValidNewsServerName, or Add would accept it.
    edtNewsServer = named(new QLineEdit(kNewsServerPlaceholder), "edtNewsServer");
    edtNewsPort = named(new QLineEdit(QStringLiteral("119")), "edtNewsPort");
    edtNewsUser = named(new QLineEdit(kLogonNamePlaceholder), "edtNewsUser");
    edtNewsPassword = named(new QLineEdit, "edtNewsPassword");
    edtNewsPassword->setEchoMode(QLineEdit::Password);
    edtNewsFrom = named(new QLineEdit(kNewsFromPlaceholder), "edtNewsFrom");
    // Channels is shown and stored through ReadControls, but the user cannot type in it; only
    // lbNewsServersClick changes it.
    edtNewsChannels = named(new QLineEdit(QStringLiteral("1")), "edtNewsChannels");
    edtNewsChannels->setReadOnly(true);
    cbxNewsAuth = named(new QCheckBox(QStringLiteral("News Server requires authentication")), "cbxNewsAuth");
    cbxNewsSecure = named(new QCheckBox(QStringLiteral("Secure connection (TLS)")), "cbxNewsSecure");
    lblAccount = named(new QLabel(QStringLiteral("Account")), "lblAccount");
    lblPassword = named(new QLabel(QStringLiteral("Password")), "lblPassword");
    // FolderBox and RadioGroup take their object names through their constructors.
    cbxNewsPartsFolder = new FolderBox(QStringLiteral("cbxNewsPartsFolder"));
    cbxNewsAttachmentsFolder = new FolderBox(QStringLiteral("cbxNewsAttachmentsFolder"));
    rgDownloadType = new RadioGroup(QStringLiteral("rgDownloadType"), QString(),
                                    {QStringLiteral("Download multiparts and singles"), QStringLiteral("Download only multiparts")});
    rgDownloadType->setItemIndex(0);
    cbOverwrite = named(new QCheckBox(QStringLiteral("Overwrite files with the same name")), "cbOverwrite");
    cbOverwrite->setChecked(true);
    btnAddNewsServer = named(new QPushButton(QStringLiteral("Add")), "btnAddNewsServer");
    btnDeleteNewsServer = named(new QPushButton(QStringLiteral("Delete")), "btnDeleteNewsServer");
    btnNewsServerUpdate = named(new QPushButton(QStringLiteral("Update")), "btnNewsServerUpdate");
    btnClearHistory = named(new QPushButton(QStringLiteral("Clear History")), "btnClearHistory");
    btnGetGroups = named(new QPushButton(QStringLiteral("Show Groups")), "btnGetGroups");

    auto* tabs = new QTabWidget(this);
    auto* connection = new QWidget;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Server"), edtNewsServer);
    form->addRow(QStringLiteral("Port"), edtNewsPort);
    form->addRow(cbxNewsSecure);
    form->addRow(cbxNewsAuth);
    form->addRow(lblAccount, edtNewsUser);
    form->addRow(lblPassword, edtNewsPassword);
    form->addRow(QStringLiteral("From"), edtNewsFrom);
    form->addRow(QStringLiteral("Channels"), edtNewsChannels);
    auto* buttons = new QHBoxLayout;
    // Clear History is not in this row; it sits on the second tab.
    for (QPushButton* b : {btnAddNewsServer, btnNewsServerUpdate, btnDeleteNewsServer, btnGetGroups})
        buttons->addWidget(b);
    auto* connectionLayout = new QVBoxLayout(connection);
    connectionLayout->addWidget(lbNewsServers);
    connectionLayout->addLayout(form);
    connectionLayout->addLayout(buttons);
    tabs->addTab(connection, QStringLiteral("Connection"));
    auto* folders = new QWidget;
    auto* folderForm = new QFormLayout(folders);
    folderForm->addRow(QStringLiteral("Parts folder"), cbxNewsPartsFolder);
    folderForm->addRow(QStringLiteral("Attachments folder"), cbxNewsAttachmentsFolder);
    folderForm->addRow(cbOverwrite);
    folderForm->addRow(rgDownloadType);
    folderForm->addRow(btnClearHistory);
    tabs->addTab(folders, QStringLiteral("Folders and Options"));
    (new QVBoxLayout(this))->addWidget(tabs);

    // The single menu action gets an object name so that SetGroupsWindowAvailable can find it
    // among the menu's actions.
    pmNewsServers = new QMenu(this);
    pmNewsServers->setObjectName(QStringLiteral("pmNewsServers"));
    QAction* getGroups = pmNewsServers->addAction(QStringLiteral("Get Groups"));
    getGroups->setObjectName(QStringLiteral("TBItem1"));
    lbNewsServers->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request gives the position in list coordinates, and popup needs screen coordinates.
    connect(lbNewsServers, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmNewsServers->popup(lbNewsServers->mapToGlobal(at)); });
    // The filter lets the Delete key in the list delete the selected accounts (see eventFilter).
    lbNewsServers->installEventFilter(this);

    // Only a mouse click loads an account into the controls. Moving the selection with the
    // keyboard does not.
    connect(lbNewsServers, &QListWidget::itemClicked, this, &NewsAccountsPage::lbNewsServersClick);
    connect(btnAddNewsServer, &QPushButton::clicked, this, &NewsAccountsPage::btnAddNewsServerClick);
    connect(btnNewsServerUpdate, &QPushButton::clicked, this, &NewsAccountsPage::btnNewsServerUpdateClick);
    connect(btnDeleteNewsServer, &QPushButton::clicked, this, &NewsAccountsPage::btnDeleteNewsServerClick);
    connect(btnClearHistory, &QPushButton::clicked, this, &NewsAccountsPage::btnClearHistoryClick);
    // The button and the menu action both re-emit GetGroupsRequested directly; the page itself
    // opens nothing.
    connect(btnGetGroups, &QPushButton::clicked, this, &NewsAccountsPage::GetGroupsRequested);
    connect(getGroups, &QAction::triggered, this, &NewsAccountsPage::GetGroupsRequested);
    // Any edit of the server or From text turns Add back on, after SelectedAccount turned it off.
    connect(edtNewsServer, &QLineEdit::textChanged, this, &NewsAccountsPage::edtNewsServerChange);
    connect(edtNewsFrom, &QLineEdit::textChanged, this, &NewsAccountsPage::edtNewsServerChange);
    connect(cbxNewsAuth, &QCheckBox::toggled, this, &NewsAccountsPage::cbxNewsAuthClick);
    // The toggled signal does not fire for the initial unticked state, so the login controls are
    // disabled by this one direct call.
    cbxNewsAuthClick();
    SetGroupsWindowAvailable(false);
}

void NewsAccountsPage::SetGroupsWindowAvailable(bool Available)
{
    btnGetGroups->setEnabled(Available);
    // The action is found by its object name and is never kept in a member.
    for (QAction* a : pmNewsServers->actions())
        if (a->objectName() == QLatin1String("TBItem1"))
            a->setEnabled(Available);
}

void NewsAccountsPage::LoadNewsAccounts(const std::function<void(const QString& Name)>& OnServerRead)
{
    plat::guarded([&] {
        // ReadNewsAccounts reports every name it reads with an "added" flag. Only names new to the
        // account list are inserted, so reading again puts no second copy of a name into
        // lbNewsServers. A failure ends the read inside plat::guarded, and names inserted before
        // it stay.
        ReadNewsAccounts(FNewsAccounts, FInstallFolder, [&](const QString& name, bool added) {
            if (OnServerRead)
                OnServerRead(name);
            if (added)
                InsertListName(name);
        });
    });
}

void NewsAccountsPage::InsertListName(const QString& name)
{
    // This is a linear scan to the first entry not ordered before the name by
    // NewsAccountList::Compare. For example, with "a.net" and "c.net" listed, "b.net" stops at row
    // 1. An equal name stops at its twin and goes in before it.
    int row = 0;
    while (row < lbNewsServers->count() && NewsAccountList::Compare(lbNewsServers->item(row)->text(), name) < 0)
        ++row;
    lbNewsServers->insertItem(row, name);
}

bool NewsAccountsPage::AcceptServerText() const
{
    // Beyond the placeholder's "<": the name becomes a registry key and part of file names.
    if (IsValidNewsServerName(edtNewsServer->text()))
        return true;
    plat::showMessage(kBadServerName);
    return false;
}

TNewsConf* NewsAccountsPage::SelectedAccount()
{
    // A current item can exist without being selected, for example after clearSelection, so both
    // conditions are checked.
    QListWidgetItem* item = lbNewsServers->currentItem();
    if (!item || !item->isSelected())
        return nullptr;
    // The buttons flip before the lookup, so they change even when FindAccount has no account for
    // the listed name.
    btnAddNewsServer->setEnabled(false);
    btnNewsServerUpdate->setEnabled(true);
    return FNewsAccounts.FindAccount(item->text());
}

void NewsAccountsPage::lbNewsServersClick()
{
    const TNewsConf* conf = SelectedAccount();
    if (!conf)
        return;
    // Only the connection fields are filled. From, the folders and the download options keep what
    // they show.
    edtNewsServer->setText(conf->Server);
    edtNewsUser->setText(conf->User);
    edtNewsPassword->setText(conf->Password);
    cbxNewsAuth->setChecked(conf->Authentication);
    cbxNewsSecure->setChecked(conf->Secure);
    edtNewsChannels->setText(QString::number(conf->Channels));
    edtNewsPort->setText(QString::number(conf->Port));
}

void NewsAccountsPage::btnAddNewsServerClick()
{
    plat::guarded([this] { AddAccount(); });
}

void NewsAccountsPage::AddAccount()
{
    if (!AcceptServerText())
        return;
    const QString server = edtNewsServer->text();
    auto conf = std::make_unique<TNewsConf>();
    ReadControls(*conf);
    // ReadControls leaves Overwrite alone, so Add sets it here. Update never sets it.
    conf->Overwrite = cbOverwrite->isChecked();
    if (!FNewsAccounts.Add(server, std::move(conf))) {
        plat::showMessage(kDuplicateServer);
        // Update the account of that name, whichever entry happened to be selected.
        const auto same = lbNewsServers->findItems(server, Qt::MatchFixedString);
        if (!same.isEmpty())
            lbNewsServers->setCurrentItem(same.first());
        UpdateAccount();
        return;
    }
    // Only a newly added account gets a list entry, inserted at its sorted place.
    InsertListName(server);
}

void NewsAccountsPage::btnNewsServerUpdateClick()
{
    plat::guarded([this] { UpdateAccount(); });
}

void NewsAccountsPage::UpdateAccount()
{
    TNewsConf* conf = SelectedAccount();
    if (!conf || !AcceptServerText())
        return;
    // The old values are copied so the comparison below can tell what changed. If ReadControls
    // throws, the account keeps its old values.
    const TNewsConf before = *conf;
    ReadControls(*conf);
    // Subscribed is set to -1 on every update, whether or not any field changed.
    conf->Subscribed = -1;
    // A changed connection or login is a new question.
    if (conf->Server != before.Server || conf->Port != before.Port || conf->Secure != before.Secure
        || conf->Authentication != before.Authentication || conf->User != before.User || conf->Password != before.Password)
        conf->PlainLogin = TNewsConf::PlainLoginUnasked;
}

TNewsLogin NewsAccountsPage::LoginForJob()
{
    TNewsLogin login;
    // NewsAccountUsesTls decides from the checkbox and the typed port; the port text is read with
    // toInt, which gives 0 for text that is not a number.
    login.Secure = NewsAccountUsesTls(cbxNewsSecure->isChecked(), edtNewsPort->text().toInt());
    if (!cbxNewsAuth->isChecked())
        return login;
    login.User = edtNewsUser->text();
    login.Password = edtNewsPassword->text();
    // No question is asked over TLS, or when there is no password to expose.
    if (login.Secure || login.Password.isEmpty())
        return login;
    const QString server = edtNewsServer->text();
    TNewsConf* account = FNewsAccounts.FindAccount(server);
    // A server that is not in the account list counts as unasked, so it is asked about on every
    // job and nothing is stored.
    int32_t answer = account ? account->PlainLogin : int32_t(TNewsConf::PlainLoginUnasked);
    if (answer == TNewsConf::PlainLoginUnasked) {
        const plat::ModalResult r = plat::messageDlg(plainPasswordQuestion(server), plat::DialogType::Warning, plat::mbYesNo);
        // Closing the dialog in any other way leaves the answer unasked, which refuses the
        // password for this job only.
        if (r == plat::ModalResult::Yes || r == plat::ModalResult::No) {
            answer = r == plat::ModalResult::Yes ? TNewsConf::PlainLoginAllowed : TNewsConf::PlainLoginRefused;
            if (account) {
                account->PlainLogin = answer;
                // This answer is stored at once, unlike Add and Update, which wait for the next
                // save.
                StoreNewsPlainLogin(server, answer);
            }
        }
    }
    if (answer != TNewsConf::PlainLoginAllowed)
        return TNewsLogin{QString(), QString(), false, true};
    return login;
}

TNewsConf NewsAccountsPage::CurrentAccount() const
{
    // The account is built from the controls, not from the list, so edits not yet applied with
    // Update are what a job uses.
    TNewsConf conf;
    ReadControls(conf);
    conf.Overwrite = cbOverwrite->isChecked();
    return conf;
}

void NewsAccountsPage::SetDownloadControlsEnabled(bool Enabled)
{
    cbxNewsPartsFolder->setEnabled(Enabled);
    cbxNewsAttachmentsFolder->setEnabled(Enabled);
    btnClearHistory->setEnabled(Enabled);
}

void NewsAccountsPage::ReadControls(TNewsConf& conf) const
{
    // Convert first, so a bad number leaves the account as it was.
    const int32_t channels = plat::strToInt(edtNewsChannels->text());
    // Both numbers are converted before any field is assigned. For example, port "abc" throws
    // while conf is still untouched.
    const int32_t port = plat::strToInt(edtNewsPort->text());
    conf.Server = edtNewsServer->text();
    conf.User = edtNewsUser->text();
    conf.Password = edtNewsPassword->text();
    conf.Authentication = cbxNewsAuth->isChecked();
    conf.Secure = cbxNewsSecure->isChecked();
    conf.Channels = channels;
    conf.Port = port;
    // The group-list file is derived from the install folder and the server name, so renaming the
    // server also moves the file the account points to.
    conf.NewsGroups = NewsGroupsFile(FInstallFolder, conf.Server);
    conf.PartsFolder = cbxNewsPartsFolder->path();
    conf.AttachmentsFolder = cbxNewsAttachmentsFolder->path();
}

void NewsAccountsPage::btnDeleteNewsServerClick()
{
    plat::guarded([this] { DeleteAccounts(); });
}

void NewsAccountsPage::DeleteAccounts()
{
    // Rows are visited from the end, so takeItem never shifts a row that is still to be visited.
    // For example, with rows 1 and 3 selected, removing row 3 first leaves row 1 where it was.
    for (int row = lbNewsServers->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = lbNewsServers->item(row);
        if (!item->isSelected())
            continue;
        const QString name = item->text();
        // The registry key goes first. A listed name that is missing from the account list still
        // loses its key and its list entry.
        DeleteNewsAccountKey(name);   // already gone: the account still goes from memory
        int index;
        if (FNewsAccounts.Find(name, index))
            FNewsAccounts.Delete(index);
        delete lbNewsServers->takeItem(row);
    }
}

void NewsAccountsPage::btnClearHistoryClick()
{
    plat::guarded([this] { ClearHistory(); });
}

void NewsAccountsPage::ClearHistory()
{
    // FInstallFolder ends in "/", so plain concatenation gives the path.
    const QString index = FInstallFolder + QStringLiteral("news/history/PivoraHis.idx");
    const QString data = FInstallFolder + QStringLiteral("news/history/PivoraHis.dat");
    // Without an index file nothing is done, not even removing a data file that exists on its own.
    if (FInstallFolder.isEmpty() || !QFile::exists(index))
        return;
    // The download job uses the store: it ends before the store goes.
    if (StopDownload)
        StopDownload();
    if (FreeHistory)
        FreeHistory();
    QFile::remove(index);
    if (QFile::exists(data))
        QFile::remove(data);
    if (OpenNewsHistory)
        OpenNewsHistory();
}

void NewsAccountsPage::edtNewsServerChange()
{
    btnAddNewsServer->setEnabled(true);
}

// The values in the login boxes are kept while the boxes are disabled; ReadControls still reads
// them.
void NewsAccountsPage::cbxNewsAuthClick()
{
    const bool on = cbxNewsAuth->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edtNewsUser, lblAccount, edtNewsPassword, lblPassword})
        w->setEnabled(on);
}

bool NewsAccountsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key in the list is handled and consumed. Every other event goes to the base
    // filter.
    if (watched == lbNewsServers && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        btnDeleteNewsServerClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
