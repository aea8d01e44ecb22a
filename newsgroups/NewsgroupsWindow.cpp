/*
 * Builds the "Subscribe to Newsgroups" window and a small chooser for saved group lists. The
 * window shows a server's group names in a GroupRowsModel. They are filled either by an NNTP list
 * job, whose reports arrive as WM_NEWSTHREAD messages in WMNewsThread, or by reading a saved list
 * file on a pool thread. FListGeneration is raised by every new fetch, load or failure, so that
 * late results from pool threads are dropped. Ticking a row adds the name to the download and/or
 * upload list box, or removes it, depending on the direction box, and rewrites the group-list
 * file. The filter runs in time slices on a zero-interval timer.
 */
#include "newsgroups/NewsgroupsWindow.h"

#include "core/NewsAccounts.h"
#include "core/VuxIvGlobals.h"
#include "newsgroups/NewsgroupsHost.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "usenet/NewsGroupLists.h"
#include "usenet/NewsThreadMessages.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

// Set by each constructor and cleared by the destructor only while it still points to that object.
TfrmNewsgroups* frmNewsgroups = nullptr;
TfrmNewsGroupList* frmNewsGroupList = nullptr;

namespace {

// Sets the object name and returns the widget, so a control can be created and named in one
// expression.
template <class T>
T* named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The box's texts in its current order, which is sorted order for boxes with sorting enabled.
QStringList itemsOf(const QListWidget* box)
{
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->item(i)->text();
    return names;
}

// Loads a list file into a sorted list box; false when it cannot be read.
bool loadListBox(QListWidget* box, const QString& path)
{
    QStringList names;
    // An empty path or an unreadable file returns false and leaves the box untouched.
    if (path.isEmpty() || !ReadNameFile(path, names))
        return false;
    box->clear();
    box->addItems(names);
    box->sortItems();
    return true;
}

// Removes only the first match, ignoring case, so a name that was added twice keeps one copy.
void removeFirst(QListWidget* box, const QString& name)
{
    for (int i = 0; i < box->count(); ++i)
        if (QString::compare(box->item(i)->text(), name, Qt::CaseInsensitive) == 0) {
            delete box->takeItem(i);
            return;
        }
}

void fillCombo(QComboBox* combo, QStringList paths)
{
    // stable_sort keeps paths that are equal apart from case in the order they were given.
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    combo->addItems(paths);
}

void fitDropDown(QComboBox* combo)
{
    const QFontMetrics fm(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
    // Only the popup list is widened, to its widest item plus 25 pixels; the closed box keeps its
    // width.
    combo->view()->setMinimumWidth(widest + 25);
}

} // namespace

TfrmNewsgroups::TfrmNewsgroups(QWidget* owner)
    : QWidget(owner, Qt::Window)
    , FTarget([this](uint32_t msg, intptr_t w, intptr_t l) {
        // Only WM_NEWSTHREAD is handled, with l as the report code and w as the payload that
        // NtText reads; every other message returns 0.
        return msg == WM_NEWSTHREAD ? WMNewsThread(static_cast<int>(l), w) : 0;
    })
{
    frmNewsgroups = this;
    setObjectName(QStringLiteral("frmNewsgroups"));
    setWindowTitle(QStringLiteral("Subscribe to Newsgroups:"));
    setMinimumSize(449, 275);
    FListFolder = GroupListFolder(ReadInstallPath());

    // A zero-interval single-shot timer, so the filter's next slice runs after the events already
    // waiting.
    FFilterTimer = new QTimer(this);
    FFilterTimer->setSingleShot(true);
    FFilterTimer->setInterval(0);
    connect(FFilterTimer, &QTimer::timeout, this, [this] { StepFilter(); });
    FRowsModel = new GroupRowsModel(this);
    // A user's tick reaches Checking before the model stores it, so the list boxes change first.
    FRowsModel->OnChecking = [this](int row, bool checked) { Checking(row, checked); };
    vtGroups = named(new QTreeView, "vtGroups");
    vtGroups->setModel(FRowsModel);
    vtGroups->setRootIsDecorated(false);
    vtGroups->setUniformRowHeights(true);
    // Column 1 is hidden because the model shows nothing in it.
    vtGroups->setColumnHidden(1, true);
    vtGroups->setSelectionMode(QAbstractItemView::SingleSelection);

    lbDownload = named(new QListWidget, "lbDownload");
    lbDownload->setSortingEnabled(true);
    lbUpload = named(new QListWidget, "lbUpload");
    lbUpload->setSortingEnabled(true);
    cbDownload = named(new QComboBox, "cbDownload");
    cbUpload = named(new QComboBox, "cbUpload");
    edtFilter = named(new QLineEdit, "edtFilter");
    cbMatchFromstart = named(new QCheckBox(QStringLiteral("Assume Match from beginning of line (faster)")), "cbMatchFromstart");
    cbMatchFromstart->setChecked(true);
    cbSubscribed = named(new QCheckBox(QStringLiteral("Only show subscribed groups")), "cbSubscribed");

    cbxNewsDirection = named(new QComboBox, "cbxNewsDirection");
    cbxNewsDirection->addItems({QStringLiteral("Download Binaries"), QStringLiteral("Upload Binaries"), QStringLiteral("Both")});
    // Checking reads index 0 as download, 1 as upload and 2 as both.
    cbxNewsDirection->setCurrentIndex(0);
    btnStop = named(new QPushButton(QStringLiteral("Stop")), "btnStop");
    // Stop is enabled only while a job holds the buttons (SetJobButtons(true)).
    btnStop->setEnabled(false);
    btnGetGroups = named(new QPushButton(QStringLiteral("Get Groups")), "btnGetGroups");
    btnChangeServer = named(new QPushButton(QStringLiteral("Change Server")), "btnChangeServer");
    btnSaveDownload = named(new QPushButton(QStringLiteral("Save Download List")), "btnSaveDownload");
    btnSaveUpload = named(new QPushButton(QStringLiteral("Save Upload List")), "btnSaveUpload");
    btnLoadList = named(new QPushButton(QStringLiteral("Load Server List")), "btnLoadList");
    btnClose = named(new QPushButton(QStringLiteral("Close")), "btnClose");
    StatusBar = named(new QStatusBar, "StatusBar");
    StatusConnected = new QLabel(QStringLiteral("Connected to:"));
    StatusReceived = new QLabel(QStringLiteral("Groups received: "));
    StatusBar->addWidget(StatusConnected, 1);
    StatusBar->addWidget(StatusReceived, 1);

    auto* lists = new QVBoxLayout;
    lists->addWidget(new QLabel(QStringLiteral("Download List")));
    lists->addWidget(cbDownload);
    lists->addWidget(lbDownload);
    lists->addWidget(new QLabel(QStringLiteral("Upload List")));
    lists->addWidget(cbUpload);
    lists->addWidget(lbUpload);
    auto* filter = new QGridLayout;
    filter->addWidget(new QLabel(QStringLiteral("Show only groups that contain:")), 0, 0);
    filter->addWidget(edtFilter, 0, 1);
    filter->addWidget(new QLabel(QStringLiteral("Regular expressions are supported")), 1, 1);
    filter->addWidget(cbMatchFromstart, 2, 0, 1, 2);
    filter->addWidget(cbSubscribed, 3, 0, 1, 2);
    auto* left = new QVBoxLayout;
    left->addWidget(vtGroups, 1);
    left->addLayout(filter);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 2);
    top->addLayout(lists, 1);
    auto* dock = named(new QWidget, "TBDock1");
    auto* bar = new QHBoxLayout(dock);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(cbxNewsDirection);
    for (QPushButton* b : {btnStop, btnGetGroups, btnChangeServer, btnSaveDownload, btnSaveUpload, btnLoadList, btnClose})
        bar->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addWidget(dock);
    all->addWidget(StatusBar);

    connect(btnGetGroups, &QPushButton::clicked, this, [this] { btnGetGroupsClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnChangeServer, &QPushButton::clicked, this, [this] {
        if (FHost)
            FHost->ShowNewsPreferences(false);
    });
    connect(btnSaveDownload, &QPushButton::clicked, this, [this] { btnSaveDownloadClick(); });
    connect(btnSaveUpload, &QPushButton::clicked, this, [this] { btnSaveUploadClick(); });
    connect(btnLoadList, &QPushButton::clicked, this, [this] {
        if (ShowServerLists)
            ShowServerLists();
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(edtFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(cbMatchFromstart, &QCheckBox::clicked, this, [this] { ApplyFilter(); });
    connect(cbSubscribed, &QCheckBox::clicked, this, [this] { cbSubscribedClick(); });
    connect(cbDownload, &QComboBox::activated, this, [this] { cbDownloadChange(); });
    // Choosing another upload list leaves lbUpload as it is.

    AskSavePath = [this](const QString& kind) {
        const bool dwn = kind == QLatin1String("dwn");
        QFileDialog dlg(this, dwn ? QStringLiteral("Pivora Download Newsgroups List") : QStringLiteral("Pivora Upload Newsgroups List"),
                        FListFolder, dwn ? QStringLiteral("Pivora download groups (*.dwn)") : QStringLiteral("Pivora Upload list (*.upl)"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(kind);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().front() : QString();
    };
    fitDropDown(cbDownload);
}

TfrmNewsgroups::~TfrmNewsgroups()
{
    // The job is stopped and waited for before the members its reports use are destroyed.
    StopThread();
    if (frmNewsgroups == this)
        frmNewsgroups = nullptr;
}

void TfrmNewsgroups::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only a show made from code refreshes the window; a show sent by the system, such as
    // restoring from minimised, does not.
    if (!e->spontaneous())
        FormShow();
}

void TfrmNewsgroups::FormShow()
{
    // Lists that have just been loaded count as unchanged.
    FDownloadChanged = false;
    FUploadChanged = false;
    FServer = FHost ? FHost->NewsServer() : QString();
    setWindowTitle(QStringLiteral("Newsgroups: ") + FServer);
    // With a host but no real server, the preferences open modally; the lists are loaded
    // afterwards all the same, for whatever server was read here.
    if (FHost && (FServer.isEmpty() || FHost->IsPlaceholderServer(FServer))) {
        plat::showMessage(QStringLiteral("You must setup a news account first"));
        FHost->ShowNewsPreferences(true);
    }
    LoadDownloadLists();
    LoadUploadLists();
}

void TfrmNewsgroups::LoadDownloadLists()
{
    cbDownload->clear();
    fillCombo(cbDownload, SavedListPaths(FServer, QStringLiteral("Download")));
    fitDropDown(cbDownload);
    // The index stored under "Subscribed" for the server chooses the list. If it is out of range
    // the first list is used, or -1 when there is none: a stored 5 with three lists gives 0. A
    // registry error leaves 0.
    int position = 0;
    if (IsValidNewsServerName(FServer)) {
        try {
            plat::Registry reg;
            if (reg.openKeyReadOnly(kNewsKey + QLatin1Char('\\') + FServer))
                position = static_cast<int>(reg.dwordValue(QStringLiteral("Subscribed")).value_or(0));
        } catch (const std::exception&) {
        }
    }
    cbDownload->setCurrentIndex(position >= 0 && position < cbDownload->count() ? position : (cbDownload->count() ? 0 : -1));
    lbDownload->clear();
    // The box is cleared first, so a missing file leaves it empty, unlike the upload box.
    loadListBox(lbDownload, cbDownload->currentText());
    const QString file = GroupListFile(FListFolder, FServer);
    if (!file.isEmpty())
        LoadGroupList(file);
}

int TfrmNewsgroups::DownloadListCount() const
{
    return cbDownload->count();
}

int TfrmNewsgroups::DownloadListIndex() const
{
    return cbDownload->currentIndex();
}

QStringList TfrmNewsgroups::DownloadGroups() const
{
    QStringList groups;
    for (int i = 0; i < lbDownload->count(); ++i)
        groups << lbDownload->item(i)->text();
    return groups;
}

void TfrmNewsgroups::LoadUploadLists()
{
    cbUpload->clear();
    fillCombo(cbUpload, SavedListPaths(FServer, QStringLiteral("Upload")));
    fitDropDown(cbUpload);
    cbUpload->setCurrentIndex(cbUpload->count() ? 0 : -1);
    loadListBox(lbUpload, cbUpload->currentText());   // a missing file leaves the list as it was
}

// A file that is not there starts a fetch from the server instead, and false is returned.
bool TfrmNewsgroups::LoadGroupList(const QString& Path)
{
    if (!QFileInfo::exists(Path)) {
        btnGetGroupsClick();
        return false;
    }
    // Reading and sorting 10^5 names takes a while: it is done on a pool thread, and the list is
    // shown when it comes back, unless a newer fetch or load has replaced it by then. Until then the
    // window shows no groups, and a tick does not write the list file.
    SetRows({});
    // While this is true, SaveGroupList refuses, because FAllGroups is empty until the result
    // arrives.
    FListLoading = true;
    const int generation = ++FListGeneration;
    const QString file = QFileInfo(Path).absoluteFilePath();
    // The download box's names are copied for the thread, which computes the ticks from them.
    const QStringList ticked = itemsOf(lbDownload);
    // A window destroyed in the meantime makes the result be dropped.
    QPointer<TfrmNewsgroups> self(this);
    // The names shown so far are let go there too: freeing 10^5 strings takes a while as well.
    QThreadPool::globalInstance()->start([self, generation, file, ticked, old = std::exchange(FAllGroups, {})]() mutable {
        old = QStringList();
        QStringList names;
        // A failed read still yields a list (possibly empty), and the file is passed back as
        // unreadable.
        const bool read = ReadNameFile(file, names);
        // Names of a hand-edited file pass the same check as the server's.
        QStringList clean;
        clean.reserve(names.size());
        for (const QString& n : names) {
            QString name = GroupNameOfListLine(n);
            if (!name.isEmpty())
                clean.push_back(std::move(name));
        }
        names.clear();
        SortUniqueGroups(clean);
        std::vector<bool> marks = GroupRowsModel::Marks(clean, ticked);
        // Queued on the application object, so ListLoaded runs on the main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, file, read, ticked, clean = std::move(clean), marks = std::move(marks)]() mutable {
                if (self)
                    self->ListLoaded(generation, std::move(clean), std::move(marks), ticked, read ? QString() : file);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void TfrmNewsgroups::ListLoaded(int Generation, QStringList Names, std::vector<bool> Marks, const QStringList& Ticked,
                                const QString& Unreadable)
{
    // A result that has been overtaken by a newer fetch or load is dropped.
    if (Generation != FListGeneration)
        return;
    FListLoading = false;
    // SaveGroupList will not overwrite a file that failed to read, until a fetch writes it again
    // (ListSorted).
    FUnreadableList = Unreadable;
    FAllGroups = std::move(Names);
    FFilterTimer->stop();
    // Any filter still running is cancelled, since its rows belong to the old list.
    FFilter = GroupFilterRun();
    // The ticks are those of the download list as it was when the reading began, unless it has
    // changed since.
    const QStringList now = itemsOf(lbDownload);
    // If the download box still holds the same names, the ticks computed on the thread are used;
    // otherwise they are computed again here.
    if (now == Ticked) {
        FRowsModel->SetRows(FAllGroups, std::move(Marks));
    } else {
        FRowsModel->SetRows(FAllGroups);
        FRowsModel->MarkNames(now);
    }
}

void TfrmNewsgroups::ShowAllRows(bool Mark)
{
    SetRows(FAllGroups);
    if (Mark)
        FRowsModel->MarkNames(itemsOf(lbDownload));
}

void TfrmNewsgroups::SetRows(const QStringList& Names, bool Checked)
{
    // Any filter still slicing is stopped first; otherwise its result would replace these rows
    // later.
    FFilterTimer->stop();
    FFilter = GroupFilterRun();
    FRowsModel->SetRows(Names, Checked);
}

void TfrmNewsgroups::btnGetGroupsClick()
{
    SetRows({});
    FAllGroups.clear();
    FReceivedNames.Clear();
    // Raising the generation drops any load or sort still pending; FListLoading is cleared because
    // that load will never finish.
    ++FListGeneration;
    FListLoading = false;
    StopThread();
    if (!FHost)
        return;
    const TNewsLogin login = FHost->NewsLogin();
    // Cleared for the new job; NT_SOCKETERROR sets it so that NT_LISTDONE ends quietly.
    FListFailed = false;
    FThread.reset(new TNNTPThread(&FItems, FTarget.handle(), FHost->NewsServer(), FHost->NewsPort(), FHost->NewsChannels(),
                                  true, FListJobGroups, QString(), false, login.User, login.Password, QString(), QString(),
                                  false, FHost->NewsDownloadType(), plat::StringList(true), TNNTPThread::ClientFactory(),
                                  login.Secure));
    FThread->SetLoginWithheld(login.Withheld);
    FThread->Start();
}

void TfrmNewsgroups::StopThread()
{
    if (!FThread)
        return;
    // Aborted is set before stopping, so reports answered during the wait see it: list lines are
    // dropped, the end is treated as stopped, and a socket error is ignored.
    FThread->Aborted = true;
    FThread->Stop();
    // The job's last reports are answered while FThread still names it, marked stopped, so they
    // say nothing: a failure it met just before, already superseded, shows no box.
    FThread->TerminateAndWait();
    FThread.reset();
}

void TfrmNewsgroups::btnStopClick()
{
    StopThread();
    SetJobButtons(false);
}

void TfrmNewsgroups::SetJobButtons(bool Running)
{
    for (QPushButton* b : {btnGetGroups, btnSaveUpload, btnSaveDownload, btnLoadList, btnChangeServer})
        b->setEnabled(!Running);
    btnStop->setEnabled(Running);
}

intptr_t TfrmNewsgroups::WMNewsThread(int Code, intptr_t WParam)
{
    switch (Code) {
    // A connection report also disables the other buttons and enables Stop for the running job.
    case NT_CONNECTION:
        StatusConnected->setText(NtText(Code, WParam));
        SetJobButtons(true);
        break;
    case NT_LISTLINE: {
        // A name already received (case aside) is not counted again; the count shows at each
        // hundred names. The names' texts share a few large blocks: 10^5 small heap blocks, freed
        // later by another thread, would leave this thread's heap to tidy them up in a pause.
        // The lines of a job being stopped belong to no list: the window has let that list go.
        if (FThread && FThread->Aborted)
            break;
        const QString batch = NtText(Code, WParam);
        for (QStringView line : QStringView(batch).split(QLatin1Char('\n'))) {
            const QString name = GroupNameOfListLine(line);
            if (name.isEmpty())
                continue;
            // The name is appended before Add because Add takes the list and an index; a name
            // already received is removed again.
            FAllGroups.push_back(FNameText.copy(name));
            if (!FReceivedNames.Add(FAllGroups, FAllGroups.size() - 1)) {
                FAllGroups.removeLast();
                continue;
            }
            // The count includes only names not received before: the status changes at 100, 200
            // and so on.
            if (FAllGroups.size() % 100 == 0)
                StatusReceived->setText(QStringLiteral("Groups received: ") + QString::number(FAllGroups.size()));
        }
        break;
    }
    case NT_LISTDONE: {
        // A job that failed (no connection, a LIST refused) has no list: none is shown or saved,
        // and the group-list file of an earlier fetch stays as it was. A refusal is said in the
        // status bar and, while the window is shown, in a box (a fetch of the hidden window, for
        // a download's lists, leaves the telling to the download); a connection that failed is
        // said already. A job being stopped ends with no failure but broke its list off: it
        // says nothing and, like a failure, leaves no list and no file.
        const QString failure = NtText(Code, WParam);
        const bool stopped = FThread && FThread->Aborted;
        if (FListFailed || !failure.isEmpty() || stopped) {
            FReceivedNames.Clear();
            FAllGroups.clear();
            // Raising the generation drops any earlier result still pending, so nothing from this
            // job is shown.
            ++FListGeneration;
            SetJobButtons(false);
            // A connection failure was already reported by NT_SOCKETERROR, and a stopped job says
            // nothing.
            if (!FListFailed && !stopped) {
                StatusConnected->setText(failure);
                if (isVisible())
                    plat::showMessage(failure);
            }
            FListFailed = false;
            break;
        }
        // Sorting and saving 10^5 names takes a while: it is done on a pool thread, and the list
        // is shown when it comes back, unless a newer fetch or load has replaced it by then.
        FReceivedNames.Clear();
        // Only Stop is disabled here; the other buttons come back in ListSorted.
        btnStop->setEnabled(false);
        const int generation = ++FListGeneration;
        // Without a host the file name is empty, and the thread writes nothing.
        const QString file = FHost ? GroupListFile(FListFolder, FHost->NewsServer()) : QString();
        QPointer<TfrmNewsgroups> self(this);
        // FAllGroups is moved to the thread and stays empty until ListSorted puts the sorted list
        // back.
        QThreadPool::globalInstance()->start([self, generation, file, names = std::exchange(FAllGroups, {})]() mutable {
            SortUniqueGroups(names);
            const bool written = !file.isEmpty() && WriteNameFile(file, names);
            QMetaObject::invokeMethod(
                qApp, [self, generation, file, written, names = std::move(names)]() mutable {
                    if (self)
                        self->ListSorted(generation, std::move(names), written ? file : QString());
                },
                Qt::QueuedConnection);
        });
        break;
    }
    case NT_SOCKETERROR:
        // The list stays as it was; the status says why no list came (a refused certificate
        // must not look like a server that does not answer). A job being stopped says nothing.
        if (!FThread || FThread->Aborted)
            break;
        // Makes the NT_LISTDONE that follows clear the list without showing a second message.
        FListFailed = true;
        StatusConnected->setText(QStringLiteral("Unable to connect to: ") + (FHost ? FHost->NewsServer() : QString()) +
                                 QStringLiteral(" - ") + NtText(Code, WParam));
        break;
    default:
        break;
    }
    return 0;
}

bool TfrmNewsgroups::ListReady() const
{
    // True only when no job holds the buttons and no file load is still pending.
    return btnGetGroups->isEnabled() && !FListLoading;
}

void TfrmNewsgroups::ListSorted(int Generation, QStringList Names, const QString& Written)
{
    if (Generation != FListGeneration)
        return;
    FAllGroups = std::move(Names);
    SetJobButtons(false);
    // The fetched list is shown in full with no ticks, whatever the filter box holds.
    ShowAllRows(false);
    // A file that was once unreadable may be saved again once a fetch has written it.
    if (!Written.isEmpty() && QFileInfo(Written).absoluteFilePath() == FUnreadableList)
        FUnreadableList.clear();
}

bool TfrmNewsgroups::SaveGroupList()
{
    if (!FHost)
        return false;
    const QString file = GroupListFile(FListFolder, FHost->NewsServer());
    // Refuses while a load is pending (the list in memory is empty), when there is no file name,
    // or for the file that failed to read, so that file is not replaced by the list in memory.
    if (FListLoading || file.isEmpty() || QFileInfo(file).absoluteFilePath() == FUnreadableList)
        return false;
    return WriteNameFile(file, FAllGroups);
}

void TfrmNewsgroups::Checking(int Row, bool Checked)
{
    const QString name = FRowsModel->Name(Row);
    const int direction = cbxNewsDirection->currentIndex();
    // Direction 0 is download, 1 upload and 2 both; with 2 the name goes into both boxes.
    const bool down = direction == 0 || direction == 2;
    const bool up = direction == 1 || direction == 2;
    const QModelIndex index = FRowsModel->index(Row, 0);
    if (Checked) {
        // Ticking a row makes it the only selected row.
        vtGroups->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (down) {
            // addItem does not check for duplicates, so ticking twice adds the name twice.
            lbDownload->addItem(name);
            FDownloadChanged = true;
        }
        if (up) {
            lbUpload->addItem(name);
            FUploadChanged = true;
        }
    } else {
        vtGroups->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        if (down) {
            removeFirst(lbDownload, name);
            FDownloadChanged = true;
        }
        if (up) {
            removeFirst(lbUpload, name);
            FUploadChanged = true;
        }
    }
    // Every tick rewrites the group-list file, when SaveGroupList allows it.
    SaveGroupList();
}

void TfrmNewsgroups::ApplyFilter()
{
    SetRows({});
    // The filter starts again over the whole list; the first slice runs right away.
    FFilter = GroupFilterRun(FAllGroups, GroupFilterExpression(edtFilter->text(), cbMatchFromstart->isChecked()));
    StepFilter();
}

void TfrmNewsgroups::StepFilter()
{
    QElapsedTimer spent;
    spent.start();
    // Step(512) is repeated until the filter reports it is done; after 20 ms the rest is left to
    // the timer.
    while (!FFilter.Step(512))
        if (spent.elapsed() >= 20) {
            FFilterTimer->start();   // the rest after the events waiting now
            return;
        }
    const auto [first, last] = FFilter.Run();
    // Run gives a range of FAllGroups: first 10 and last 25 show 15 rows, starting at name 10.
    FRowsModel->SetRows(FAllGroups.mid(first, last - first));
    // Ticks are taken from the download box, because the new rows start unticked.
    FRowsModel->MarkNames(itemsOf(lbDownload));
}

void TfrmNewsgroups::cbSubscribedClick()
{
    SetRows({});
    if (cbSubscribed->isChecked()) {
        // The saved names, all ticked; a name that is in both boxes appears twice.
        SetRows(itemsOf(lbDownload) + itemsOf(lbUpload), true);
    } else if (!edtFilter->text().isEmpty()) {
        ApplyFilter();
    } else {
        ShowAllRows(false);
    }
}

bool TfrmNewsgroups::SaveListBox(QListWidget* Box, const QString& Kind, const QString& Prefix, const QString& Ext)
{
    const QString path = AskSavePath ? AskSavePath(Ext) : QString();
    if (path.isEmpty())
        return false;
    QString error;
    if (!WriteNameFile(path, itemsOf(Box), &error)) {
        plat::showErrorBox(error);   // names the file and the reason
        return false;
    }
    // The path is remembered only after the file was written.
    RememberListPath(FServer, Kind, Prefix, path);
    return true;
}

void TfrmNewsgroups::btnSaveDownloadClick()
{
    if (SaveListBox(lbDownload, QStringLiteral("Download"), QStringLiteral("Dwn"), QStringLiteral("dwn")))
        FDownloadChanged = false;
}

void TfrmNewsgroups::btnSaveUploadClick()
{
    if (SaveListBox(lbUpload, QStringLiteral("Upload"), QStringLiteral("Upl"), QStringLiteral("upl")))
        FUploadChanged = false;
}

void TfrmNewsgroups::cbDownloadChange()
{
    lbDownload->clear();
    const bool loaded = loadListBox(lbDownload, cbDownload->currentText());
    // The settings are saved only after a successful load; a failed load and a failed save both
    // show "File not found".
    const bool saved = loaded && (!FHost || FHost->SaveSettings());
    if (!saved)
        plat::showMessage(QStringLiteral("File not found"));
    // The chosen index is stored even when loading failed.
    if (!IsValidNewsServerName(FServer))
        return;
    try {
        plat::Registry reg;
        if (reg.openKey(kNewsKey + QLatin1Char('\\') + FServer, false))
            reg.writeInteger(QStringLiteral("Subscribed"), cbDownload->currentIndex());
    } catch (const std::exception&) {
    }
}

void TfrmNewsgroups::btnCloseClick()
{
    // The rows are cleared before closing, and closeEvent stops the job again.
    SetRows({});
    StopThread();
    close();
}

void TfrmNewsgroups::closeEvent(QCloseEvent* e)
{
    // Yes opens the save dialog; cancelling it leaves the list unsaved, and the window closes
    // anyway.
    if (FDownloadChanged
        && plat::messageDlg(QStringLiteral("The list of download groups has changed. Do you wish to\r\nsave your changes?"),
                            plat::DialogType::Warning, plat::mbYes | plat::mbNo) == plat::ModalResult::Yes)
        btnSaveDownloadClick();
    if (FUploadChanged
        && plat::messageDlg(QStringLiteral("The list of Upload groups has changed. Do you wish to\r\nsave your changes?"),
                            plat::DialogType::Warning, plat::mbYes | plat::mbNo) == plat::ModalResult::Yes)
        btnSaveUploadClick();
    StopThread();
    SetJobButtons(false);
    e->accept();
}

// ---- The saved group-list chooser ----

TfrmNewsGroupList::TfrmNewsGroupList(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    // The chooser lists the *.ngx files in the group-list folder and loads the chosen one into
    // FNewsgroups.
    frmNewsGroupList = this;
    setObjectName(QStringLiteral("frmNewsGroupList"));
    setWindowTitle(QStringLiteral("News server groups list"));
    ListBox1 = named(new QListWidget, "ListBox1");
    Button2 = named(new QPushButton(QStringLiteral("Load")), "Button2");
    Button1 = named(new QPushButton(QStringLiteral("Cancel")), "Button1");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto* all = new QVBoxLayout(this);
    all->addWidget(new QLabel(QStringLiteral("Please select the news server group list you wish to load")));
    all->addWidget(ListBox1);
    all->addLayout(buttons);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // Cancel only hides the chooser.
    connect(Button1, &QPushButton::clicked, this, &QWidget::hide);
}

TfrmNewsGroupList::~TfrmNewsGroupList()
{
    if (frmNewsGroupList == this)
        frmNewsGroupList = nullptr;
}

void TfrmNewsGroupList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous())
        FillList();
}

void TfrmNewsGroupList::FillList()
{
    ListBox1->clear();
    const QString folder = FNewsgroups ? FNewsgroups->ListFolder() : GroupListFolder(ReadInstallPath());
    // Hidden and system files are included too, in the order the directory returns them.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.ngx")}, QDir::Files | QDir::Hidden | QDir::System,
                                                     QDir::Unsorted);
    ListBox1->addItems(names);
    if (ListBox1->count() == 0)
        plat::showMessage(QStringLiteral("You do not have any group lists to load.\r\nPlease return to the Subscribe "
                                         "to Newsgroups window and select\r\nthe Get Groups button."));
    else
        ListBox1->setCurrentRow(0);
}

void TfrmNewsGroupList::Button2Click()
{
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item || !FNewsgroups)
        return;
    const QString name = item->text();
    // The server's name is taken from the file name; an empty result stops the load.
    const QString server = ServerOfGroupListFile(name);
    if (server.isEmpty())
        return;   // a file name that is no server's: nothing is read or written for it
    // Shown first: its showing loads the preferences' server, which the chosen list then replaces.
    hide();
    FNewsgroups->show();
    FNewsgroups->setWindowTitle(QStringLiteral("Subscribe to Newsgroups: ") + name);
    // Its generation is newer than the load started while showing, so this list replaces that one;
    // the title set here also replaces the one FormShow set.
    FNewsgroups->LoadGroupList(FNewsgroups->ListFolder() + name);
    FNewsgroups->FServer = server;
    FNewsgroups->LoadDownloadLists();
    FNewsgroups->LoadUploadLists();
}
