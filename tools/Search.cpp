/*
 * Builds the file search dialog in code and runs one search worker at a time. The folder tree
 * lists a folder's subfolders only when the folder is first expanded. CheckedFolders reads the
 * user's check marks back as the topmost fully checked folders. The mask list is read from the
 * registry at creation and written back whole at destruction, with a clear-list entry kept in it.
 * Search stops and releases any previous worker, clears the results pane, then starts a new
 * TFileSearchThread aimed at the pane's message handle; the pane calls ShowFilesFound,
 * ShowSearchingCaption and SearchFinished as reports arrive, and Stop and Close only ask the
 * worker to end.
 */
#include "tools/Search.h"

#include "core/VuxIvUtils.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "platform/strings/ConvertError.h"
#include "tools/FileSearchThread.h"
#include "tools/SearchHost.h"
#include "tools/SearchResultsPane.h"
#include "tools/SearchWalk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor only while it still points at this dialog,
// so destroying an older dialog does not erase a newer one's pointer.
TfrmSearch* frmSearch = nullptr;

namespace {

// Choosing this entry in the mask box offers to empty the list; FormCreate makes sure it is
// present and cobMasksChange acts on it.
const QString kClearList = QStringLiteral("*/Clear List/*");
// The registry key whose values are the saved masks; SaveMasks deletes and rewrites it whole, so
// on load the value names carry no meaning and only the values are read.
const QString kMasksKey = QStringLiteral("Software\\Pivora\\SearchMasks");
// Item data roles on column 0 of the folder tree: the folder's absolute path, and whether its
// subfolders have been listed yet.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;

// The panel's path text, shortened in its middle to the label's width.
class TPathLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // The full text is kept so each resize elides again from it, not from an already shortened
    // text.
    void SetPath(const QString& Path)
    {
        FText = Path;
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent* Event) override
    {
        QLabel::resizeEvent(Event);
        Elide();
    }

private:
    // Leaves a 4-pixel margin and never elides below 20 pixels, so a label that is not yet laid
    // out (width 0) still gets some text.
    void Elide() { setText(fontMetrics().elidedText(FText, Qt::ElideMiddle, std::max(width() - 4, 20))); }
    QString FText;
};

// A checkable node whose check state follows its children (auto tristate): checking it checks
// every loaded child, and a mix among the children shows it partly checked.
QTreeWidgetItem* folderItem(const QString& Text, const QString& Path, Qt::CheckState State)
{
    auto* item = new QTreeWidgetItem(QStringList{Text});
    item->setData(0, kPathRole, Path);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, State);
    // The expander shows until the folder is opened (a placeholder child would count in the state).
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

} // namespace

// Builds and wires every widget before FormCreate sets the starting values, so the change handlers
// connected here also react to those values.
TfrmSearch::TfrmSearch(QWidget* owner)
    : QDialog(owner)
{
    frmSearch = this;
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Pivora File Search"));
    setModal(true);
    resize(520, 560);

    auto* layout = new QVBoxLayout(this);
    auto* lookFor = new QGroupBox(QStringLiteral(" Look For: "), this);
    lookFor->setObjectName(QStringLiteral("GroupBox1"));
    auto* lf = new QVBoxLayout(lookFor);
    auto* maskLabel = new QLabel(QStringLiteral("All or part of the file name"), lookFor);
    cobMasks = new QComboBox(lookFor);
    cobMasks->setObjectName(QStringLiteral("cobMasks"));
    cobMasks->setEditable(true);
    cobMasks->setInsertPolicy(QComboBox::NoInsert);
    cobMasks->setCompleter(nullptr);
    maskLabel->setBuddy(cobMasks);
    lf->addWidget(maskLabel);
    lf->addWidget(cobMasks);
    layout->addWidget(lookFor);

    auto* lookIn = new QGroupBox(QStringLiteral(" Look In: "), this);
    lookIn->setObjectName(QStringLiteral("GroupBox2"));
    auto* li = new QVBoxLayout(lookIn);
    vetSearch = new QTreeWidget(lookIn);
    vetSearch->setObjectName(QStringLiteral("vetSearch"));
    vetSearch->setHeaderHidden(true);
    vetSearch->setColumnCount(1);
    vetSearch->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    vetSearch->header()->setStretchLastSection(false);
    cbSearchAllLocal = new QCheckBox(QStringLiteral("All Local Drives"), lookIn);
    cbSearchAllLocal->setObjectName(QStringLiteral("cbSearchAllLocal"));
    li->addWidget(vetSearch);
    li->addWidget(cbSearchAllLocal);
    layout->addWidget(lookIn, 1);

    auto* row = new QHBoxLayout;
    auto* byDate = new QGroupBox(QStringLiteral(" By Date: "), this);
    byDate->setObjectName(QStringLiteral("GroupBox3"));
    auto* bd = new QGridLayout(byDate);
    cbxDates = new QComboBox(byDate);
    cbxDates->setObjectName(QStringLiteral("cbxDates"));
    cbxDates->addItems({"Modified Date", "Created Date", "Accessed Date", "Ignore Dates"});
    StartDate = new QDateEdit(byDate);
    StartDate->setObjectName(QStringLiteral("StartDate"));
    StartDate->setCalendarPopup(true);
    EndDate = new QDateEdit(byDate);
    EndDate->setObjectName(QStringLiteral("EndDate"));
    EndDate->setCalendarPopup(true);
    bd->addWidget(cbxDates, 0, 0, 1, 2);
    bd->addWidget(new QLabel(QStringLiteral("From:"), byDate), 1, 0);
    bd->addWidget(StartDate, 1, 1);
    bd->addWidget(new QLabel(QStringLiteral("To:"), byDate), 2, 0);
    bd->addWidget(EndDate, 2, 1);
    row->addWidget(byDate);

    auto* bySize = new QGroupBox(QStringLiteral(" File Size in Kb: "), this);
    bySize->setObjectName(QStringLiteral("GroupBox4"));
    auto* bs = new QGridLayout(bySize);
    cbxFileSize = new QComboBox(bySize);
    cbxFileSize->setObjectName(QStringLiteral("cbxFileSize"));
    cbxFileSize->addItems({"At Least", "At Most", "Ignore"});
    edtFileSize = new QLineEdit(QStringLiteral("0"), bySize);
    edtFileSize->setObjectName(QStringLiteral("edtFileSize"));
    auto* up = new QToolButton(bySize);
    up->setObjectName(QStringLiteral("UpDown1Up"));
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(bySize);
    down->setObjectName(QStringLiteral("UpDown1Down"));
    down->setArrowType(Qt::DownArrow);
    // The arrow buttons step the size by 10 through StepSize, which keeps the text a whole number
    // in range.
    connect(up, &QToolButton::clicked, this, [this] { StepSize(10); });
    connect(down, &QToolButton::clicked, this, [this] { StepSize(-10); });
    bs->addWidget(cbxFileSize, 0, 0, 1, 3);
    bs->addWidget(edtFileSize, 1, 0);
    bs->addWidget(up, 1, 1);
    bs->addWidget(down, 1, 2);
    row->addWidget(bySize);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    btnStartSearch = new QPushButton(QStringLiteral("Search"), this);
    btnStartSearch->setObjectName(QStringLiteral("btnStartSearch"));
    btnStartSearch->setAutoDefault(false);
    btnStopSearch = new QPushButton(QStringLiteral("Stop"), this);
    btnStopSearch->setObjectName(QStringLiteral("btnStopSearch"));
    btnStopSearch->setEnabled(false);
    btnStopSearch->setAutoDefault(false);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(btnStartSearch);
    buttons->addWidget(btnStopSearch);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    Gauge = new QProgressBar(StatusBar);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 0);   // an activity gauge: it shows work, not progress
    Gauge->setTextVisible(false);
    Gauge->setFixedWidth(90);
    Gauge->setEnabled(false);
    PathPanel = new TPathLabel(StatusBar);
    PathPanel->setObjectName(QStringLiteral("PathPanel"));
    PathPanel->setMinimumWidth(40);
    StatusBar->addWidget(Gauge);
    StatusBar->addWidget(PathPanel, 1);
    layout->addWidget(StatusBar);

    // The button and mask handlers run inside plat::guarded; the combo and tree handlers are
    // called directly.
    connect(btnStartSearch, &QPushButton::clicked, this, [this] { plat::guarded([&] { btnStartSearchClick(); }); });
    connect(btnStopSearch, &QPushButton::clicked, this, [this] { plat::guarded([&] { btnStopSearchClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { plat::guarded([&] { Button1Click(); }); });
    connect(cbxDates, &QComboBox::currentIndexChanged, this, [this] { cbxDatesChange(); });
    connect(cbxFileSize, &QComboBox::currentIndexChanged, this, [this] { cbxFileSizeChange(); });
    connect(cobMasks, &QComboBox::editTextChanged, this, [this](const QString& t) { plat::guarded([&] { cobMasksChange(t); }); });
    // Opening a node lists its subfolders the first time; FillFolder ignores later expansions of
    // the same node.
    connect(vetSearch, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { FillFolder(item); });

    FormCreate();
}

TfrmSearch::~TfrmSearch()
{
    // Saves the masks, then sets the worker's abort flag, stops it and releases it while the
    // dialog's widgets still exist.
    FormDestroy();
    if (frmSearch == this)
        frmSearch = nullptr;
}

void TfrmSearch::SetResultsPane(TSearchResultsPane* Pane)
{
    FPane = Pane;
}

void TfrmSearch::FormCreate()
{
    // Index 3 of the date box and index 2 of the size box are their Ignore entries, so a new
    // dialog filters on neither; the two change handlers then disable the date and size fields to
    // match.
    cbxDates->setCurrentIndex(3);
    cbxFileSize->setCurrentIndex(2);
    StartDate->setDate(QDate::currentDate());
    EndDate->setDate(QDate::currentDate());
    cbxDatesChange();
    cbxFileSizeChange();
    LoadMasks();
    // The clear entry is added at the top only when the saved list lacks it, because SaveMasks
    // writes it back along with the others.
    bool hasClear = false;
    for (int i = 0; i < cobMasks->count(); ++i)
        hasClear = hasClear || cobMasks->itemText(i) == kClearList;
    if (!hasClear)
        cobMasks->insertItem(0, kClearList);
    // LoadMasks restored the earlier edit text; it is emptied here so the box opens blank.
    cobMasks->setEditText(QString());

    // Two roots, the home folder and the file system root. RevealFolder picks the longest root
    // that contains a path, so a home path opens under Home.
    vetSearch->addTopLevelItem(folderItem(QStringLiteral("Home"), QDir::homePath(), Qt::Unchecked));
    vetSearch->addTopLevelItem(folderItem(QStringLiteral("File System"), QStringLiteral("/"), Qt::Unchecked));
}

void TfrmSearch::FormDestroy()
{
    SaveMasks();
    if (FThread) {
        FThread->FAbort = true;
        FThread->Stop();
        FThread.reset();
    }
}

void TfrmSearch::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Only shows the program asks for run FormShow; a spontaneous show, such as the window manager
    // restoring the window, does not reveal the current folder again.
    if (!Event->spontaneous())
        FormShow();
}

void TfrmSearch::FormShow()
{
    ExpandCurrentFolder();
}

// Escape goes through Button1Click, which sets FClosing and calls reject again, and that second
// call really closes. Example: Escape → reject (FClosing false) → Button1Click → FClosing true →
// reject → QDialog::reject.
void TfrmSearch::reject()
{
    // Escape and the window's close box close it the way "Close" does.
    if (!FClosing) {
        plat::guarded([&] { Button1Click(); });
        return;
    }
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------------
// The folder tree

void TfrmSearch::FillFolder(QTreeWidgetItem* Item)
{
    // Lists a folder once: the filled flag is set before the listing, so a folder that cannot be
    // read stays empty and is not read again on every expansion.
    if (!Item || Item->data(0, kFilledRole).toBool())
        return;
    Item->setData(0, kFilledRole, true);
    const QString path = Item->data(0, kPathRole).toString();
    // A checked folder's new children are checked with it; partly checked has none yet.
    const Qt::CheckState state = Item->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
    QDir dir(path);
    // Subfolders only, without . and .., sorted by name ignoring case.
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QList<QTreeWidgetItem*> children;
    for (const QString& name : names) {
        // Compressed folders are files here; they are never listed.
        if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            continue;
        // The root path already ends in a slash: "/" and "usr" give "/usr", while "/home/a" and
        // "b" give "/home/a/b".
        const QString child = path.endsWith('/') ? path + name : path + '/' + name;
        children << folderItem(name, child, state);
    }
    Item->addChildren(children);
    // Once listed, a folder with no subfolders loses its expander.
    Item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// First takes the top-level root that contains the target, preferring the longest path: for
// /home/ann/pics, with Home at /home/ann and File System at /, Home wins. It then walks down one
// level at a time, listing and expanding each folder, until a child's path equals the target; when
// no child leads on, the result is null.
QTreeWidgetItem* TfrmSearch::RevealFolder(const QString& Path)
{
    // Drops a trailing slash and doubled slashes, so the comparisons match the paths FillFolder
    // builds.
    const QString target = QDir::cleanPath(Path);
    QTreeWidgetItem* best = nullptr;
    for (int i = 0; i < vetSearch->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = vetSearch->topLevelItem(i);
        const QString p = top->data(0, kPathRole).toString();
        // A prefix must end at a slash, so /home/annex is not taken as lying inside /home/ann.
        const bool within = target == p || target.startsWith(p.endsWith('/') ? p : p + '/');
        if (within && (!best || p.size() > best->data(0, kPathRole).toString().size()))
            best = top;
    }
    QTreeWidgetItem* item = best;
    while (item && item->data(0, kPathRole).toString() != target) {
        FillFolder(item);
        item->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            const QString p = item->child(i)->data(0, kPathRole).toString();
            if (target == p || target.startsWith(p + '/'))
                next = item->child(i);
        }
        item = next;
    }
    if (item) {
        vetSearch->setCurrentItem(item);
        vetSearch->scrollToItem(item);
    }
    return item;
}

void TfrmSearch::ExpandCurrentFolder()
{
    if (!FHost)
        return;
    const QString folder = FHost->CurrentFolderPath();
    if (folder.isEmpty())
        return;
    // Painting is paused while RevealFolder lists and expands a chain of folders, so the tree
    // repaints once at the end.
    vetSearch->setUpdatesEnabled(false);
    if (QTreeWidgetItem* item = RevealFolder(folder))
        item->setExpanded(true);
    vetSearch->setUpdatesEnabled(true);
}

QStringList TfrmSearch::CheckedFolders() const
{
    QStringList folders;
    // A fully checked node is taken whole and its children are not visited, so no folder is listed
    // under one already listed. A partly checked node is searched through; an unchecked node is
    // skipped together with everything below it.
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        if (item->checkState(0) == Qt::Checked) {
            folders << item->data(0, kPathRole).toString();
            return;
        }
        if (item->checkState(0) == Qt::PartiallyChecked)
            for (int i = 0; i < item->childCount(); ++i)
                visit(item->child(i));
    };
    for (int i = 0; i < vetSearch->topLevelItemCount(); ++i)
        visit(vetSearch->topLevelItem(i));
    return folders;
}

// ---------------------------------------------------------------------------------------------------
// Masks

void TfrmSearch::AddMask(const QString& Mask)
{
    // Inserts before the first entry that compares greater ignoring case. Nothing here rejects a
    // duplicate; the Search button checks for one before calling.
    int at = 0;
    while (at < cobMasks->count() && cobMasks->itemText(at).compare(Mask, Qt::CaseInsensitive) < 0)
        ++at;
    cobMasks->insertItem(at, Mask);
}

void TfrmSearch::LoadMasks()
{
    try {
        plat::Registry reg;
        if (!reg.openKeyReadOnly(kMasksKey))
            return;
        // The edit text is saved and put back because inserting items into the editable box can
        // change it.
        const QString text = cobMasks->currentText();
        for (const QString& name : reg.valueNames())
            if (auto mask = reg.stringValue(name); mask && !mask->isEmpty())
                AddMask(*mask);
        cobMasks->setEditText(text);
    } catch (...) {
        // The masks are a convenience: a registry that cannot be read leaves the list as it is.
    }
}

void TfrmSearch::SaveMasks()
{
    try {
        plat::Registry reg;
        // The key is deleted first so masks removed from the list do not survive; values are
        // written as Mask0, Mask1 and so on, in list order.
        reg.deleteKey(kMasksKey);
        if (!reg.openKey(kMasksKey, true))
            return;
        for (int i = 0; i < cobMasks->count(); ++i)
            reg.writeString(QStringLiteral("Mask%1").arg(i), cobMasks->itemText(i));
    } catch (...) {
        // As when loading: a failing registry costs only the list.
    }
}

void TfrmSearch::cobMasksChange(const QString& Text)
{
    // Acts only when the clear entry is chosen and the list holds something besides it.
    if (Text != kClearList || cobMasks->count() <= 1)
        return;
    if (ShowDialog(QStringLiteral("Pivora"), QStringLiteral("Do you really want to clear the Masks list?"),
                   plat::DialogType::Confirmation, plat::mbYes | plat::mbNo, 0, -1) != plat::ModalResult::Yes)
        return;
    // The blocker keeps clear() and setEditText from calling this handler again while the list is
    // rebuilt.
    const QSignalBlocker block(cobMasks);
    cobMasks->clear();
    cobMasks->addItem(kClearList);
    cobMasks->setEditText(QString());
}

void TfrmSearch::cbxDatesChange()
{
    // Index 3 is Ignore Dates.
    const bool on = cbxDates->currentIndex() != 3;
    StartDate->setEnabled(on);
    EndDate->setEnabled(on);
}

void TfrmSearch::cbxFileSizeChange()
{
    // Index 2 is Ignore.
    edtFileSize->setEnabled(cbxFileSize->currentIndex() != 2);
}

void TfrmSearch::StepSize(int Step)
{
    bool ok = false;
    // Text that is not a number counts as 0. The result is clamped to 0..32767, so from 5 a down
    // step gives 0 and from 32765 an up step gives 32767.
    const int now = edtFileSize->text().trimmed().toInt(&ok);
    edtFileSize->setText(QString::number(std::clamp((ok ? now : 0) + Step, 0, 32767)));
}

// ---------------------------------------------------------------------------------------------------
// Searching

void TfrmSearch::btnStartSearchClick()
{
    // The folders that are there (a folder deleted since the tree listed it is left out).
    QStringList roots;
    for (const QString& folder : CheckedFolders())
        if (QFileInfo::exists(folder))
            roots << folder;
    // All Local Drives alone is enough; without it, at least one existing folder must be checked.
    if (roots.isEmpty() && !cbSearchAllLocal->isChecked()) {
        ShowInfo(QStringLiteral("You must select some drives, directories or a combination of these to search first."), -1);
        return;
    }
    // The size text is read before anything changes: a text that is not a number stops here.
    const qint64 sizeKB = plat::strToInt(edtFileSize->text());

    // A new, non-empty mask joins the list, compared ignoring case, so typing JPG when jpg is
    // listed adds nothing.
    const QString mask = cobMasks->currentText();
    bool known = false;
    for (int i = 0; i < cobMasks->count() && !known; ++i)
        known = cobMasks->itemText(i).compare(mask, Qt::CaseInsensitive) == 0;
    if (!known && !mask.isEmpty()) {
        AddMask(mask);
        cobMasks->setEditText(mask);
    }
    Gauge->setEnabled(true);

    // The old worker ends before the results it appended to go. Its last reports are served while
    // this waits, and the box they show could let Search be pressed again meanwhile.
    if (FStarting)
        return;
    FStarting = true;
    if (FThread) {
        FThread->FAbort = true;
        FThread->Stop();
        FThread.reset();
    }
    FStarting = false;
    if (FPane)
        FPane->ClearSearchResults();
    if (FHost)
        FHost->RestoreViewer();
    btnStartSearch->setEnabled(false);
    btnStopSearch->setEnabled(true);

    // The combo indices are cast straight to the kinds, so the order of the combo entries must
    // match TDateKind and TSizeKind.
    const auto dateKind = TDateKind(cbxDates->currentIndex());
    const auto sizeKind = TSizeKind(cbxFileSize->currentIndex());
    // An empty mask searches every file through the pattern *.*.
    const QString pattern = mask.isEmpty() ? QStringLiteral("*.*") : mask;
    // The worker reports to the pane's message handle; with no pane it gets a default-constructed
    // handle.
    const plat::TargetHandle target = FPane ? FPane->MessageHandle() : plat::TargetHandle{};
    FThread.reset(new TFileSearchThread(DropNestedRoots(roots), pattern, target, cbSearchAllLocal->isChecked(),
                                        StartDate->date(), EndDate->date(), dateKind, sizeKB, sizeKind,
                                        FHost ? FHost->KnownExtensions() : QStringList()));
    // The hook runs after the worker is made and before it starts, so a test can change the worker
    // before any folder is read.
    if (OnThreadMade)
        OnThreadMade(*FThread);
    FThread->Start();
}

// Sets the abort flag and asks the worker to stop and terminate but keeps owning it; it is
// released at the next search or in FormDestroy.
void TfrmSearch::EndThreadWithoutWaiting()
{
    if (!FThread)
        return;
    FThread->FAbort = true;
    FThread->Stop();
    FThread->Terminate();
}

// Search is enabled again at once, without waiting for the worker's finish report.
void TfrmSearch::btnStopSearchClick()
{
    btnStopSearch->setEnabled(false);
    EndThreadWithoutWaiting();
    btnStartSearch->setEnabled(true);
}

void TfrmSearch::Button1Click()
{
    if (FHost)
        FHost->SearchWindowClosed();
    EndThreadWithoutWaiting();
    // FClosing makes the reject call below close the dialog instead of coming back here; it is
    // cleared afterwards so the next Escape takes this path again.
    FClosing = true;
    reject();
    FClosing = false;
}

void TfrmSearch::ShowFilesFound(int Count)
{
    // PathPanel is made as a TPathLabel in the constructor, which is what makes this cast hold.
    static_cast<TPathLabel*>(PathPanel)->SetPath(QStringLiteral("Files Found: ") + QString::number(Count));
}

void TfrmSearch::ShowSearchingCaption(const QString& Path)
{
    setWindowTitle(QStringLiteral("  Pivora Version  Searching - ") + Path);
}

void TfrmSearch::SearchFinished(int Count)
{
    // Called by the pane on the worker's finish report: restores the buttons, shows the final
    // count and turns off the gauge.
    btnStopSearch->setEnabled(false);
    btnStartSearch->setEnabled(true);
    ShowFilesFound(Count);
    Gauge->setEnabled(false);
    plat::showMessage(QStringLiteral("File search complete"));
}
