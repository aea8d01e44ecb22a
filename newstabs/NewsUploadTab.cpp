/*
 * Implements the upload status tab. TNewsUploadTab builds its toolbar and tree into the given page
 * and fills FUploadQueue from the thumbnail selection. It checks the account and group lists
 * before starting a TNNTPThread over entries made from that queue, then applies the job's reports
 * to the rows. TUploadRows serves the tree with copies of the queued items, and only those copies
 * take the reports' progress. Requeue resets the queue and fills the rows again, keeping each
 * file's last progress text. FreeUploadThread sets FClosing, after which UploadReport claims post
 * codes without acting on them.
 */
#include "newstabs/NewsUploadTab.h"

#include "mainwindow/GradientDock.h"
#include "newstabs/NewsUploadHost.h"
#include "newstabs/PostDialogs.h"
#include "platform/dialogs/Dialogs.h"
#include "usenet/NewsThreadMessages.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace newstabs {

namespace {

// The enum fixes the model's column numbers, and colCount sizes both the titles and the widths
// arrays; colStatus shows only an icon.
enum Column { colFileName, colSubject, colSection, colStatus, colCount };

// The state icons 1 (done, focused row), 2 (queued) and 3 (reported).
QIcon stateIcon(int Index)
{
    QStyle* style = QApplication::style();
    switch (Index) {
    case 1: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case 2: return style->standardIcon(QStyle::SP_ArrowUp);
    case 3: return style->standardIcon(QStyle::SP_DialogOkButton);
    // Any other value, such as 0, draws no state icon.
    default: return {};
    }
}

} // namespace

TUploadRows::TUploadRows(INewsUploadHost& Host, QObject* parent)
    : QAbstractTableModel(parent)
    , FHost(Host)
{
}

void TUploadRows::Fill(const QList<TNewsItem>& Items)
{
    // A reset rather than row inserts, so the view drops its current row and selection.
    // FFocusedRow is cleared too, since it may point past the new rows.
    beginResetModel();
    // The list is implicitly shared, so the first change made through Row() detaches the rows and
    // FUploadQueue keeps its own values.
    FRows = Items;
    FFocusedRow = -1;
    endResetModel();
}

void TUploadRows::RowChanged(int Index)
{
    // The whole row is repainted because a report can change the status text and both icons at
    // once.
    emit dataChanged(index(Index, 0), index(Index, colCount - 1));
}

void TUploadRows::SetFocusedRow(int Row)
{
    const int old = FFocusedRow;
    FFocusedRow = Row;
    // Both the old and the new row are repainted, since each swaps between its plain and its
    // focused icons; -1 and out-of-range rows are skipped.
    for (int r : {old, Row})
        if (r >= 0 && r < FRows.size())
            RowChanged(r);
}

void TUploadRows::SortBy(int Column, Qt::SortOrder Order)
{
    // The key is a pointer to the field being compared; it is nullptr for Section and Status.
    const auto key = [Column](const TNewsItem& i) -> const QString* {
        return Column == colFileName ? &i.FileName : Column == colSubject ? &i.Subject : nullptr;
    };
    emit layoutAboutToBeChanged();
    // stable_sort keeps rows with equal keys in their previous order, so "a.jpg" and "A.JPG" stay
    // in queue order.
    std::stable_sort(FRows.begin(), FRows.end(), [&](const TNewsItem& a, const TNewsItem& b) {
        const QString* ka = key(a);
        if (!ka)
            return false;   // other columns: all rows equal
        const int c = ka->compare(*key(b), Qt::CaseInsensitive);
        // Descending uses c > 0 rather than negating c < 0, so equal names still compare as equal.
        return Order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    // FFocusedRow is a row number, which the reorder invalidates. No row draws the focused icons
    // until currentRowChanged next reports one.
    FFocusedRow = -1;
    emit layoutChanged();
}

int TUploadRows::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TUploadRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant TUploadRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size())
        return {};
    const TNewsItem& item = FRows[index.row()];
    const bool focused = index.row() == FFocusedRow;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case colFileName: return item.FileName;
        case colSubject: return item.Subject;
        case colSection: return item.Status;
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() == colFileName)
            return FHost.Icon(focused ? item.SelectedIndex : item.ImageIndex);
        if (index.column() == colStatus)
            return stateIcon(focused ? item.StateSelectedImage : item.StateImage);
        return {};
    case Qt::BackgroundRole:
        return index.column() == colFileName ? QVariant(QColor(245, 245, 245)) : QVariant();
    case Qt::TextAlignmentRole:
        // The 10-pixel Status column holds only the state icon, centred.
        return index.column() == colStatus ? QVariant(Qt::AlignCenter) : QVariant();
    default:
        return {};
    }
}

QVariant TUploadRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const titles[colCount] = {"File Name", "Subject", "Section", "Status"};
    // A section outside 0..3 gets no title.
    return section >= 0 && section < colCount ? QString::fromLatin1(titles[section]) : QVariant();
}

TNewsUploadTab::TNewsUploadTab(QWidget* Page, QTabWidget* Pages, INewsUploadHost& Host, QObject* parent)
    : QObject(parent)
    , tabNewsUpload(Page)
    , FPages(Pages)
    , FHost(Host)
    , FRows(new TUploadRows(Host, this))
{
    TBToolbar3 = new QToolBar(Page);
    TBToolbar3->setObjectName(QStringLiteral("TBToolbar3"));
    TBToolbar3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cbxNewsServerUpload = new QComboBox(TBToolbar3);
    cbxNewsServerUpload->setObjectName(QStringLiteral("cbxNewsServerUpload"));
    cbxNewsServerUpload->setMinimumWidth(160);
    TBToolbar3->addWidget(cbxNewsServerUpload);
    // Adds a toolbar action with a style icon and caption and names it. Its trigger runs the given
    // member slot inside plat::guarded.
    const auto action = [this](const char* name, const char* caption, QStyle::StandardPixmap icon, void (TNewsUploadTab::*slot)()) {
        auto* a = TBToolbar3->addAction(QApplication::style()->standardIcon(icon), QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, slot] { plat::guarded([&] { (this->*slot)(); }); });
        return a;
    };
    TBItem53 = action("TBItem53", "Add Files", QStyle::SP_FileDialogNewFolder, &TNewsUploadTab::TBItem53Click);
    // Add Files is built but hidden.
    TBItem53->setVisible(false);
    btnNewsStartUpload = action("btnNewsStartUpload", "Start Upload", QStyle::SP_MediaPlay, &TNewsUploadTab::btnNewsStartUploadClick);
    btnNewsStopUpload = action("btnNewsStopUpload", "Stop Upload", QStyle::SP_MediaStop, &TNewsUploadTab::btnStopClick);
    // Stop is enabled by Start Upload, and Requeue by NT_POSTDONE.
    btnNewsStopUpload->setEnabled(false);
    btnNewsRequeueUpload = action("btnNewsRequeueUpload", "Requeue Files", QStyle::SP_BrowserReload,
                                  &TNewsUploadTab::btnNewsRequeueUploadClick);
    btnNewsRequeueUpload->setEnabled(false);
    TBItem21 = action("TBItem21", "Clear", QStyle::SP_DialogResetButton, &TNewsUploadTab::TBItem21Click);
    TBItem20 = action("TBItem20", "Close", QStyle::SP_DialogCloseButton, &TNewsUploadTab::TBItem20Click);

    vtNews = new QTreeView(Page);
    vtNews->setObjectName(QStringLiteral("vtNews"));
    vtNews->setRootIsDecorated(false);
    vtNews->setItemsExpandable(false);
    vtNews->setUniformRowHeights(true);
    vtNews->setAllColumnsShowFocus(true);
    vtNews->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtNews->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vtNews->setModel(FRows);
    QHeaderView* header = vtNews->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The indicator starts at FSortColumn 0, ascending, to match the initial sort.
    header->setSortIndicator(FSortColumn, FSortOrder);
    header->setStretchLastSection(false);
    const int widths[colCount] = {150, 200, 100, 10};
    for (int c = 0; c < colCount; ++c)
        header->resizeSection(c, widths[c]);
    header->setMinimumSectionSize(10);
    header->resizeSection(colStatus, 10);
    // The view's own sorting is never enabled, so header clicks sort only through
    // vtNewsHeaderClick.
    connect(header, &QHeaderView::sectionClicked, this, [this](int c) { vtNewsHeaderClick(c); });
    connect(vtNews->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { FRows->SetFocusedRow(current.isValid() ? current.row() : -1); });

    // The toolbar goes into the TBToolbar3 dock TBDock5 when the page has one, and is otherwise
    // appended to the page's layout.
    if (auto* dock = Page->findChild<TGradientDock*>(QStringLiteral("TBDock5")))
        dock->AddToolbar(TBToolbar3);
    else if (Page->layout())
        Page->layout()->addWidget(TBToolbar3);
    QWidget* body = nullptr;
    // The tree goes into the last direct child flagged pivoraPageBody, falling back to the page's
    // own layout.
    for (QWidget* w : Page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("pivoraPageBody").toBool())
            body = w;
    if (body && body->layout())
        body->layout()->addWidget(vtNews);
    else if (Page->layout())
        Page->layout()->addWidget(vtNews);
}

TNewsUploadTab::~TNewsUploadTab()
{
    FreeUploadThread();
}

void TNewsUploadTab::FreeUploadThread()
{
    // The window is going: reports the job still sends while it is waited for change nothing.
    FClosing = true;
    // FClosing is set even when no job exists, so any later report is claimed and ignored.
    if (!FUploadThread)
        return;
    FUploadThread->Aborted = true;
    FUploadThread->Stop();
    FUploadThread.reset();   // waits, answering the job's reports, then frees it
}

bool TNewsUploadTab::UploadTabActive() const
{
    // True only while the upload tab is the current, visible page.
    return FPages && FPages->currentWidget() == tabNewsUpload && tabNewsUpload->isVisible();
}

void TNewsUploadTab::ShowTab(bool Visible)
{
    if (!FPages)
        return;
    // Nothing happens when there are no pages or the tab is not one of them; showing the tab also
    // makes it current.
    const int index = FPages->indexOf(tabNewsUpload);
    if (index < 0)
        return;
    FPages->setTabVisible(index, Visible);
    if (Visible)
        FPages->setCurrentIndex(index);
}

void TNewsUploadTab::Queue(const QStringList& Paths, const QString& SubjectPrefix)
{
    // Appends without clearing, so callers clear first. With "/pics/a.jpg" and the prefix "My
    // post", FileName is "a.jpg" and Subject is "My post - a.jpg". State keeps its default of 2
    // (queued).
    for (const QString& path : Paths) {
        TNewsItem item;
        item.FilePath = path;
        item.FileName = QFileInfo(path).fileName();
        item.ImageIndex = item.SelectedIndex = FHost.IconIndexOf(path);
        item.Subject = SubjectPrefix + QStringLiteral(" - ") + item.FileName;
        FUploadQueue.push_back(item);
    }
}

void TNewsUploadTab::ShowRows()
{
    FRows->Fill(FUploadQueue);
    // The new rows are sorted by the tab's current column and order.
    FRows->SortBy(FSortColumn, FSortOrder);
}

void TNewsUploadTab::btnPostImageClick()
{
    // News Upload does nothing while the upload tab is already on show.
    if (UploadTabActive())
        return;
    // The selection counts only while the thumbnail list has the focus.
    const QStringList selected = FHost.ThumbsFocused() ? FHost.SelectedThumbs() : QStringList();
    if (selected.isEmpty()) {
        plat::showMessage(QStringLiteral("Please select one or more files first"));
        return;
    }
    ClearUploadQueue();
    FRows->Fill({});
    // The dialog's result is not checked: the prefix is used however it was closed. Without
    // frmPost the prefix is empty, giving " - a.jpg".
    if (frmPost)
        frmPost->exec();
    Queue(selected, frmPost ? frmPost->edtPostSubject->text() : QString());
    // Each new queue starts sorted by file name, ascending.
    FSortColumn = colFileName;
    FSortOrder = Qt::AscendingOrder;
    vtNews->header()->setSortIndicator(FSortColumn, FSortOrder);
    ShowRows();
    ShowTab(true);
}

void TNewsUploadTab::TBItem53Click()
{
    // Takes the selection whether or not the list has the focus. An empty one shows an empty tab.
    const QStringList selected = FHost.SelectedThumbs();
    ClearUploadQueue();
    FRows->Fill({});
    Queue(selected, QStringLiteral("[1/1]"));
    ShowRows();
    ShowTab(true);
}

bool TNewsUploadTab::ReadyToPost()
{
    QString server = FHost.Account().Server;
    FHost.SetNewsgroupsServer(server);
    // If the user cancels this offer, the placeholder server fails the server test further down,
    // which ends the start there.
    if (FHost.IsPlaceholderServer(server)) {
        const auto answer = plat::messageDlg(
            QStringLiteral("Looks like you haven't setup a news server account yet.\r\nLet's do that now."),
            plat::DialogType::Warning, plat::mbOKCancel);
        if (answer == plat::ModalResult::Ok) {
            // The preferences closed without OK: the start ends with the tab hidden.
            if (!FHost.EditNewsAccount()) {
                FHost.ShowFirstPreferencesPage();
                ShowTab(false);
                plat::showMessage(QStringLiteral(
                    "Sorry but you will need to setup a news server account first in order to upload binaries."));
                return false;
            }
            // The account may be another one now: its lists are the ones to post to.
            server = FHost.Account().Server;
            FHost.SetNewsgroupsServer(server);
        }
    }
    // Lists are loaded only when there are none yet; the count is tested again after loading.
    if (FHost.UploadListCount() == 0)
        FHost.LoadUploadLists();
    if (FHost.UploadListCount() == 0 || server.isEmpty() || FHost.IsPlaceholderServer(server)) {
        const auto answer = plat::messageDlg(QStringLiteral("You have not subscribed to any news groups for: ") + server +
                                                 QStringLiteral(" would you like to subscribe now?"),
                                             plat::DialogType::Confirmation, plat::mbYesNo);
        // Either answer returns false, so the user presses Start again after subscribing.
        if (answer == plat::ModalResult::Yes) {
            FHost.ShowNewsgroups();
            FHost.ShowSavedGroupLists();
        } else {
            FHost.ShowFirstPreferencesPage();
            ShowTab(false);
            plat::showMessage(QStringLiteral("You won't be able to upload binaries without first subscribing to some news groups"));
        }
        return false;
    }
    if (FHost.UploadGroups().isEmpty()) {
        plat::showMessage(QStringLiteral("You must add some groups to post to first"));
        FHost.ShowNewsgroups();
        return false;
    }
    return true;
}

void TNewsUploadTab::btnNewsStartUploadClick()
{
    if (!ReadyToPost())
        return;
    // Start stays disabled until Requeue. Requeue stays disabled until NT_POSTDONE.
    btnNewsStartUpload->setEnabled(false);
    btnNewsStopUpload->setEnabled(true);
    btnNewsRequeueUpload->setEnabled(false);
    // A previous job is stopped and freed first, so FUploadThread holds at most one job.
    if (FUploadThread) {
        FUploadThread->Stop();
        FUploadThread.reset();
    }
    const TUploadAccount account = FHost.Account();
    // Asked only after ReadyToPost succeeds, since the login may prompt the user.
    const TNewsLogin login = FHost.Login();
    QList<TPostEntry> entries;
    // Entries come from FUploadQueue, whose states reports never change, since they touch only the
    // rows' copies.
    for (const TNewsItem& item : FUploadQueue)
        entries.push_back({item.State, item.FilePath, item.Subject});
    FUploadThread = StartThread<TNNTPThread>(&entries, FHost.ReportTarget(), account.Server, account.Port,
                                             account.Channels, false, FHost.UploadGroups(), account.From, false,
                                             login.User, login.Password, QString(), account.PartsFolder, false,
                                             account.DownloadType, plat::StringList(true), TNNTPThread::ClientFactory(), login.Secure);
}

void TNewsUploadTab::btnStopClick()
{
    // The job tests Aborted before each file and part; a post under way is broken off at its next
    // transfer event.
    if (!FUploadThread)
        return;
    // The job stays owned, and the buttons keep their state until NT_POSTDONE arrives.
    FUploadThread->Aborted = true;
    FUploadThread->Stop();
}

void TNewsUploadTab::btnNewsRequeueUploadClick()
{
    for (TNewsItem& item : FUploadQueue)
        item.State = item.StateImage = item.StateSelectedImage = 2;
    // Fresh copies for every row; the progress texts of the last job stay with their files.
    QHash<QString, QString> status;
    // A row showing "3 of 5" keeps that text after requeue, while its icons return to queued. With
    // duplicate paths, the later row's text wins.
    for (const TNewsItem& row : FRows->Rows())
        status.insert(row.FilePath, row.Status);
    QList<TNewsItem> copies = FUploadQueue;
    for (TNewsItem& c : copies)
        c.Status = status.value(c.FilePath, c.Status);
    FRows->Fill(copies);
    FRows->SortBy(FSortColumn, FSortOrder);
    // Requeue itself stays enabled.
    btnNewsStartUpload->setEnabled(true);
}

void TNewsUploadTab::TBItem21Click()
{
    // A running job keeps its own entries; its later reports find no row and only set the status
    // panel.
    ClearUploadQueue();
    FRows->Fill({});
}

void TNewsUploadTab::TBItem20Click()
{
    // After hiding, the page named tabDisplay becomes current, if there is one.
    ShowTab(false);
    if (!FPages)
        return;
    for (int i = 0; i < FPages->count(); ++i)
        if (FPages->widget(i)->objectName() == QLatin1String("tabDisplay"))
            FPages->setCurrentIndex(i);
}

void TNewsUploadTab::vtNewsHeaderClick(int Column)
{
    // Each click flips the order, even on a new column. Ascending by File Name, then a click on
    // Subject, gives Subject descending. Section and Status move the indicator but leave the rows
    // in place.
    FSortOrder = FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (Column >= 0 && Column < colCount)
        FSortColumn = Column;
    vtNews->header()->setSortIndicator(FSortColumn, FSortOrder);
    FRows->SortBy(FSortColumn, FSortOrder);
}

int TNewsUploadTab::FindUploadNode(const QString& Path) const
{
    // A linear search in tree order, so it follows the current sort.
    const QList<TNewsItem>& rows = FRows->Rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].FilePath == Path)
            return i;
    return -1;
}

void TNewsUploadTab::FocusRow(int Row)
{
    const QModelIndex index = FRows->index(Row, 0);
    // Setting the current index fires currentRowChanged, which moves the focused icons to this
    // row.
    vtNews->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vtNews->scrollTo(index, QAbstractItemView::PositionAtTop);
}

bool TNewsUploadTab::UploadReport(int Code, intptr_t WParam)
{
    // While closing, post codes are claimed as handled but change nothing; other codes return
    // false as usual.
    if (FClosing)
        return Code == NT_POSTERROR || Code == NT_POSTDONE || Code == NT_FILESENT || Code == NT_ALREADYPOSTED
            || Code == NT_UPLOADSTATUS;
    switch (Code) {
    case NT_POSTERROR: {
        const QString text = NtText(Code, WParam);
        FHost.SetStatusText(6, text);
        // The error always goes to the bold panel; only a "437 EMP rejected" text also opens a
        // message box.
        if (text.contains(QLatin1String("437 EMP rejected")))
            plat::showMessage(text);
        return true;
    }
    case NT_POSTDONE: {
        btnNewsStopUpload->setEnabled(false);
        btnNewsRequeueUpload->setEnabled(true);
        const QString failure = NtText(Code, WParam);
        // An empty text means the job succeeded.
        if (failure.isEmpty()) {
            FHost.SetStatusText(5, QStringLiteral("Posting complete"));
            return true;
        }
        // The job failed: the file it was posting goes back to the queue, as nothing of it counts
        // as posted.
        for (int row = 0; row < FRows->rowCount(); ++row) {
            TNewsItem& item = FRows->Row(row);
            // Only the row being posted (State 0) goes back to queued; transmitted rows (State 1)
            // stay done.
            if (item.State != 0)
                continue;
            item.State = item.StateImage = item.StateSelectedImage = 2;
            item.Status.clear();
            FRows->RowChanged(row);
        }
        FHost.SetStatusText(5, QStringLiteral("Posting failed"));
        FHost.SetStatusText(6, failure);
        plat::showMessage(failure);
        return true;
    }
    case NT_FILESENT: {
        const QString path = NtText(Code, WParam);
        FHost.SetStatusText(5, path + QStringLiteral(" Transmitted"));
        const int row = FindUploadNode(path);
        // A path with no row, for example after Clear, only updates the status panel.
        if (row >= 0) {
            TNewsItem& item = FRows->Row(row);
            item.State = 1;
            item.StateSelectedImage = 1;
            item.StateImage = 3;
            FRows->RowChanged(row);
            FocusRow(row);
        }
        return true;
    }
    case NT_ALREADYPOSTED:
        FHost.SetStatusText(5, QStringLiteral("Already posted this session - Skipping"));
        return true;
    case NT_UPLOADSTATUS: {
        // "path;k of N", split at ";" into its first two words: a path holding ";" finds no row.
        const QStringList words = NtText(Code, WParam).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // "/pics/a.jpg;2 of 5" gives the row "/pics/a.jpg" State 0 and Status "2 of 5". A missing
        // second word leaves the text empty.
        const int row = words.isEmpty() ? -1 : FindUploadNode(words[0]);
        if (row >= 0) {
            TNewsItem& item = FRows->Row(row);
            item.State = 0;
            item.StateSelectedImage = 1;
            item.StateImage = 3;
            item.Status = words.value(1);
            FRows->RowChanged(row);
            FocusRow(row);
        }
        return true;
    }
    default:
        // Codes of the download job are left to their own handler.
        return false;
    }
}

} // namespace newstabs
