#include "mainwindow/ThumbBar.h"

#include "platform/themes/TBXTheme.h"

#include "core/widgets/G32_ProgressBar.h"
#include "core/PivoraOptions.h"
#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/OtherFilesMenu.h"
#include "mainwindow/ThumbList.h"
#include "platform/dialogs/Dialogs.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct TViewButton {
    const char* name;
    const char* hint;
    int tag;
    QStyle::StandardPixmap icon;
};
const TViewButton kViewButtons[] = {
    {"btnThumbIcon", "Icon View", TThumbList::vsIcon, QStyle::SP_FileDialogContentsView},
    {"btnThumbSmIcon", "Small Icon View", TThumbList::vsList, QStyle::SP_FileDialogListView},
    {"btnThumbList", "Detailed List", TThumbList::vsReport, QStyle::SP_FileDialogDetailedView},
    {"btnThumbView", "Thumbnails View", TThumbList::vsThumbnails, QStyle::SP_FileDialogInfoView},
};

// The placement file's names for the size of each side, as the panels of the sides were called.
struct TStoredSide {
    const char* key;
    Qt::DockWidgetArea area;
};
const TStoredSide kStoredSides[] = {
    {"Panel7.Height", Qt::BottomDockWidgetArea},
    {"pnlThumbLeft.Width", Qt::LeftDockWidgetArea},
    {"pnlThumbTop.Height", Qt::TopDockWidgetArea},
    {"pnlThumbRight.Width", Qt::RightDockWidgetArea},
};

// The splitter between each side's panel and the pages, as the placement file names its two sizes:
// its thickness across the side and its length along it.
struct TStoredSplitter {
    const char* key;
    Qt::DockWidgetArea area;
    bool thickness;
};
const TStoredSplitter kStoredSplitters[] = {
    {"splThumbBtm.Width", Qt::BottomDockWidgetArea, false},
    {"splThumbBtm.Height", Qt::BottomDockWidgetArea, true},
    {"splThumbLeft.Height", Qt::LeftDockWidgetArea, false},
    {"splThumbRight.Width", Qt::RightDockWidgetArea, true},
    {"splThumbRight.Height", Qt::RightDockWidgetArea, false},
    {"splThumbTop.Height", Qt::TopDockWidgetArea, true},
    {"splThumbTop.Width", Qt::TopDockWidgetArea, false},
};

// Scanning more files than this shows the scan caption when a scan ends.
constexpr int kScanCaptionThreshold = 25;

bool isHorizontalSide(Qt::DockWidgetArea area)
{
    return area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea;
}

// The caption area of the bar: the theme paints the whole panel frame, caption included, from the
// bar's own paint; this only holds the place and leaves the mouse to the bar (moves, docking).
class TPanelCaption : public QWidget {
public:
    explicit TPanelCaption(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override
    {
        const int sc = tbx::SmallCaptionHeight(QFontMetrics(tbx::SmallCaptionFont(false)).height());
        return {1 + sc, 1 + sc};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

TThumbBar::TThumbBar(IThumbBarHost* Main)
    : QDockWidget(QStringLiteral("Thumbnails - Double click to return"), Main->Shell()->ThumbDocks())
    , FMain(Main)
    , FDocks(Main->Shell()->ThumbDocks())
{
    setObjectName(QStringLiteral("ThumbBar"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // The bar is always on: it moves and floats but has no close button.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("ThumbBarBody"));
    // The view buttons, then a column of the list and the panels below it.
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildViewBar(body);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    layout->addLayout(column, 1);
    FListHolder = new QWidget(body);
    FListHolder->setObjectName(QStringLiteral("pnlThumbList"));
    auto* holderLayout = new QVBoxLayout(FListHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(FMain->lvThumbs());
    column->addWidget(FListHolder, 1);
    BuildHiddenPanels(body, column);
    setWidget(body);
    // The panel frame: an outer line, the caption and a window-coloured line around the body.
    setTitleBarWidget(new TPanelCaption(this));
    auto fitFrame = [this, layout] {
        if (features().testFlag(QDockWidget::DockWidgetVerticalTitleBar))
            layout->setContentsMargins(1, 2, 2, 2);
        else
            layout->setContentsMargins(2, 1, 2, 2);
    };
    fitFrame();
    connect(this, &QDockWidget::featuresChanged, this, fitFrame);
    FDocks->addDockWidget(Qt::BottomDockWidgetArea, this);
    FollowSide(Qt::BottomDockWidgetArea);

    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea area) {
        FollowSide(isFloating() ? Qt::NoDockWidgetArea : area);
        if (!FPlacing && !isFloating() && area != Qt::NoDockWidgetArea)
            plat::guarded([&] { ThumbBarDockChanged(area); });
    });
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        FollowSide(floating ? Qt::NoDockWidgetArea : CurrentArea());
        if (floating && !FPlacing)
            plat::guarded([&] { ThumbBarFloated(); });
    });

    TMainShell* shell = FMain->Shell();
    shell->SetHandler(QStringLiteral("btnThumbs"), [this] { cbThumbsClick(); });
    shell->SetHandler(QStringLiteral("btnScanOn"), [this] { cbScanClick(); });
    // The list's filter reads the scan mode at its next fill, whoever changes the item.
    if (QAction* scan = shell->Action(QStringLiteral("btnScanOn"))) {
        FMain->lvThumbs()->Model()->SetScanByContents(scan->isChecked());
        connect(scan, &QAction::toggled, this, [this](bool on) { FMain->lvThumbs()->Model()->SetScanByContents(on); });
    }
    connect(FMain->lvThumbs()->Model(), &TThumbModel::Updated, this, [this] { FFileBar->SetMax(ThumbCount()); });

    for (const TStoredSide& s : kStoredSides) {
        const Qt::DockWidgetArea area = s.area;
        FMain->AddStoredProperty(
            TFormStorage::FormStorage1, QString::fromLatin1(s.key),
            [this, area]() -> QVariant {
                if (CurrentArea() == area && isVisible())
                    return CurrentPanelSize();
                const int known = FSideSize[std::size_t(SideIndex(area))];
                return known > 0 ? known : PanelSize(area, FMain->lvThumbs()->ThumbnailSize());
            },
            [this, area](const QVariant& value) {
                bool ok = false;
                const int size = value.toInt(&ok);
                if (!ok || size <= 0)
                    return;   // a damaged entry leaves the side as it is
                FSideSize[std::size_t(SideIndex(area))] = size;
                if (CurrentArea() == area)
                    SizeSide(area, size);
            });
    }
    // The bar's own size: a docked bar takes its side's size from the panel keys above, a floating
    // one takes this back.
    for (const bool across : {true, false}) {
        FMain->AddStoredProperty(
            TFormStorage::FormStorage1, across ? QStringLiteral("ThumbBar.Height") : QStringLiteral("ThumbBar.Width"),
            [this, across]() -> QVariant { return across ? height() : width(); },
            [this, across](const QVariant& value) {
                bool ok = false;
                const int size = value.toInt(&ok);
                if (ok && size > 0 && isFloating())
                    resize(across ? width() : size, across ? size : height());
            });
    }
    // The side's splitter is the dock separator: as thick as the style makes it while the bar sits
    // there (none on the other sides), as long as the pages' side. Both follow from the side and the
    // panel sizes, so a restore has nothing to set.
    for (const TStoredSplitter& s : kStoredSplitters) {
        FMain->AddStoredProperty(
            TFormStorage::FormStorage2, QString::fromLatin1(s.key),
            [this, area = s.area, thickness = s.thickness]() -> QVariant {
                if (!thickness)
                    return isHorizontalSide(area) ? FDocks->width() : FDocks->height();
                if (CurrentArea() != area || !isVisible())
                    return 0;
                return FDocks->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, FDocks);
            },
            [](const QVariant&) {});
    }
    FMain->Window()->installEventFilter(this);
    FDocks->installEventFilter(this);
    body->installEventFilter(this);
}

void TThumbBar::BuildViewBar(QWidget* Body)
{
    auto* bar = new QToolBar(Body);
    bar->setObjectName(QStringLiteral("ThumbViewBar"));
    bar->setFloatable(false);
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    FViewGroup = new QActionGroup(this);
    FViewGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const TViewButton& b : kViewButtons) {
        auto* a = new QAction(style()->standardIcon(b.icon), QString::fromLatin1(b.hint), bar);
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(QString::fromLatin1(b.hint));
        a->setCheckable(true);
        a->setData(b.tag);
        FViewGroup->addAction(a);
        bar->addAction(a);
        FActions[a->objectName()] = a;
        connect(a, &QAction::triggered, this, [this, tag = b.tag] { plat::guarded([&] { btnThumbIconClick(tag); }); });
    }
    // The list starts in the thumbnails style.
    FActions[QStringLiteral("btnThumbView")]->setChecked(true);
    FOtherFiles = new TOtherFilesMenu(FMain, bar);
    FControls[FOtherFiles->Button()->objectName()] = FOtherFiles->Button();
    Body->layout()->addWidget(bar);
    FControls[bar->objectName()] = bar;
}

void TThumbBar::BuildHiddenPanels(QWidget* Body, QVBoxLayout* Column)
{
    // The media player's progress while it reads the track times of a new play list.
    auto* files = new QWidget(Body);
    files->setObjectName(QStringLiteral("pnlPBarFiles"));
    auto* fl = new QVBoxLayout(files);
    fl->setContentsMargins(2, 2, 2, 2);
    auto* label = new QLabel(files);
    label->setObjectName(QStringLiteral("lblPBarFiles"));
    auto* progress = new QProgressBar(files);
    progress->setObjectName(QStringLiteral("pbarFiles"));
    fl->addWidget(label);
    fl->addWidget(progress);
    files->hide();
    Column->addWidget(files);

    // Never shown: its controls are state that the preferences and the scan steps keep up to date.
    auto* panel = new QWidget(Body);
    panel->setObjectName(QStringLiteral("Panel9"));
    auto* pl = new QVBoxLayout(panel);
    FTrkThumbWidth = new QSlider(Qt::Horizontal, panel);
    FTrkThumbWidth->setObjectName(QStringLiteral("trkThumbWidth"));
    FTrkThumbWidth->setToolTip(QStringLiteral("Change size of thumnails"));
    FTrkThumbWidth->setRange(50, 150);
    FTrkThumbWidth->setValue(85);
    FTrkThumbWidth->setPageStep(25);
    pl->addWidget(FTrkThumbWidth);

    auto* scan = new QToolButton(panel);
    scan->setObjectName(QStringLiteral("btnScan"));
    scan->setText(QStringLiteral("Rescan "));
    scan->setToolTip(QStringLiteral("Re-Scan current folder and make thumbnails"));
    scan->hide();
    connect(scan, &QToolButton::clicked, this, [this] { btnScanClick(); });
    pl->addWidget(scan);

    auto* scanBar = new QToolBar(panel);
    scanBar->setObjectName(QStringLiteral("ScanBar"));
    scanBar->setFloatable(false);
    scanBar->setMovable(false);
    auto* scanning = new QAction(QString(), scanBar);
    scanning->setObjectName(QStringLiteral("btnScanning"));
    scanBar->addAction(scanning);
    FFileBar = new TG32_ProgressBar(scanBar);
    FFileBar->setObjectName(QStringLiteral("FileBar"));
    FFileBar->SetMax(0);
    scanBar->addWidget(FFileBar);
    auto* stop = new QAction(QStringLiteral("Stop "), scanBar);
    stop->setObjectName(QStringLiteral("btnStop"));
    stop->setToolTip(QStringLiteral("Stop processing thumbnails"));
    stop->setVisible(false);
    connect(stop, &QAction::triggered, this, [this] { btnStopClick(); });
    scanBar->addAction(stop);
    scanBar->hide();
    pl->addWidget(scanBar);
    panel->hide();
    Column->addWidget(panel);

    FActions[scanning->objectName()] = scanning;
    FActions[stop->objectName()] = stop;
    for (QWidget* w : std::initializer_list<QWidget*>{files, label, progress, panel, FTrkThumbWidth, scan, scanBar, FFileBar})
        FControls[w->objectName()] = w;
}

QAction* TThumbBar::Action(const QString& Name) const
{
    const auto it = FActions.find(Name);
    return it == FActions.end() ? FOtherFiles->Action(Name) : it->second;
}

QWidget* TThumbBar::Control(const QString& Name) const
{
    const auto it = FControls.find(Name);
    return it == FControls.end() ? nullptr : it->second;
}

Qt::DockWidgetArea TThumbBar::AreaForThumbPos(const QString& ThumbPos)
{
    if (ThumbPos == QLatin1String("TOP"))
        return Qt::TopDockWidgetArea;
    if (ThumbPos == QLatin1String("LEFT"))
        return Qt::LeftDockWidgetArea;
    if (ThumbPos == QLatin1String("RIGHT"))
        return Qt::RightDockWidgetArea;
    return Qt::BottomDockWidgetArea;
}

QString TThumbBar::ThumbPosForArea(Qt::DockWidgetArea Area)
{
    switch (Area) {
    case Qt::LeftDockWidgetArea: return QStringLiteral("LEFT");
    case Qt::BottomDockWidgetArea: return QStringLiteral("BOTTOM");
    case Qt::TopDockWidgetArea: return QStringLiteral("TOP");
    case Qt::RightDockWidgetArea: return QStringLiteral("RIGHT");
    default: return QString();
    }
}

int TThumbBar::PanelSize(Qt::DockWidgetArea Area, QSize Thumb)
{
    if (isHorizontalSide(Area))
        return Thumb.height() + 50;
    if (Area == Qt::LeftDockWidgetArea || Area == Qt::RightDockWidgetArea)
        return 2 * Thumb.width() + 35;
    return 0;
}

int TThumbBar::SideIndex(Qt::DockWidgetArea Area)
{
    switch (Area) {
    case Qt::LeftDockWidgetArea: return 1;
    case Qt::TopDockWidgetArea: return 2;
    case Qt::RightDockWidgetArea: return 3;
    default: return 0;
    }
}

Qt::DockWidgetArea TThumbBar::CurrentArea() const
{
    return isFloating() ? Qt::NoDockWidgetArea : FDocks->dockWidgetArea(const_cast<TThumbBar*>(this));
}

int TThumbBar::CurrentPanelSize() const
{
    const Qt::DockWidgetArea area = CurrentArea();
    if (area == Qt::NoDockWidgetArea)
        return 0;
    return isHorizontalSide(area) ? height() : width();
}

void TThumbBar::SizeSide(Qt::DockWidgetArea Area, int Size)
{
    if (Area == Qt::NoDockWidgetArea || Size <= 0)
        return;
    // At the bottom or top the grip runs down the bar's left side, as a docked tool window's does,
    // so the bar's height goes to the list.
    const bool vertical = isHorizontalSide(Area);
    if (features().testFlag(QDockWidget::DockWidgetVerticalTitleBar) != vertical)
        setFeatures(features() ^ QDockWidget::DockWidgetVerticalTitleBar);
    FSideSize[std::size_t(SideIndex(Area))] = Size;
    // The docks lay out only once the display area has its place in the window: until the size
    // holds, it is asked for again at each of the area's resizes.
    FPendingArea = Area;
    FPendingSize = Size;
    ApplyPendingSize();
}

void TThumbBar::ApplyPendingSize()
{
    if (FPendingArea == Qt::NoDockWidgetArea)
        return;
    if (CurrentArea() != FPendingArea) {
        FPendingArea = Qt::NoDockWidgetArea;
        return;
    }
    FDocks->resizeDocks({this}, {FPendingSize}, isHorizontalSide(FPendingArea) ? Qt::Vertical : Qt::Horizontal);
    if (FDocks->isVisible() && CurrentPanelSize() == FPendingSize)
        FPendingArea = Qt::NoDockWidgetArea;
}

void TThumbBar::KeepWholeRow()
{
    // At the bottom or top the bar is at least as tall as a row of whole cells (larger thumbnails
    // than the bar was sized for would be cut off otherwise); it does not shrink by itself.
    const Qt::DockWidgetArea area = CurrentArea();
    if (!isHorizontalSide(area) || !FMain->Window()->isVisible())
        return;
    const int need = minimumSizeHint().height();
    if (CurrentPanelSize() < need && !(FPendingArea == area && FPendingSize >= need))
        SizeSide(area, need);
}

void TThumbBar::FollowSide(Qt::DockWidgetArea Area)
{
    // At the bottom or top the view buttons stand beside the list, so the bar's height goes to the
    // thumbnails; at the sides and floating they sit above it.
    auto* layout = qobject_cast<QBoxLayout*>(widget()->layout());
    auto* buttons = qobject_cast<QToolBar*>(Control(QStringLiteral("ThumbViewBar")));
    if (!layout || !buttons)
        return;
    const bool across = isHorizontalSide(Area);
    const auto direction = across ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout->direction() != direction)
        layout->setDirection(direction);
    buttons->setOrientation(across ? Qt::Vertical : Qt::Horizontal);
}

void TThumbBar::resizeEvent(QResizeEvent* event)
{
    QDockWidget::resizeEvent(event);
    // What the user's drag of the separator made of the side, for when the bar comes back to it.
    const Qt::DockWidgetArea area = CurrentArea();
    if (FPendingArea == area && CurrentPanelSize() == FPendingSize)
        FPendingArea = Qt::NoDockWidgetArea;
    if (area != Qt::NoDockWidgetArea && FPendingArea == Qt::NoDockWidgetArea && FPlaced && !FPlacing && isVisible()
        && FMain->Window()->isVisible())
        FSideSize[std::size_t(SideIndex(area))] = CurrentPanelSize();
}

void TThumbBar::paintEvent(QPaintEvent* event)
{
    const TTBXTheme* theme = CurrentTBXThemeInstance();
    if (!theme) {
        QDockWidget::paintEvent(event);
        return;
    }
    QPainter p(this);
    theme->PaintDockPanel(p, this);
}

bool TThumbBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FDocks && event->type() == QEvent::Resize && FPendingArea != Qt::NoDockWidgetArea)
        QTimer::singleShot(0, this, &TThumbBar::ApplyPendingSize);
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &TThumbBar::KeepWholeRow);
    if (watched == FMain->Window()) {
        // Before the window's own show step and placement restore, which then size the side.
        if (event->type() == QEvent::Show && !event->spontaneous() && !FMain->CaptureRequested() && !FMain->Cancelled())
            plat::guarded([this] { PlaceAtShow(); });
        // A floating bar goes back to its dock before the placement is written.
        if (event->type() == QEvent::Close && isFloating()) {
            FPlacing = true;
            setFloating(false);
            FPlacing = false;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

void TThumbBar::PlaceAtShow()
{
    const Qt::DockWidgetArea area = AreaForThumbPos(PivoraOptions.ThumbPos);
    FPlacing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{FPlacing};
    if (isFloating())
        setFloating(false);
    if (FDocks->dockWidgetArea(this) != area)
        FDocks->addDockWidget(area, this);
    FollowSide(area);
    const int known = FSideSize[std::size_t(SideIndex(area))];
    SizeSide(area, known > 0 ? known : PanelSize(area, FMain->lvThumbs()->ThumbnailSize()));
    if (QAction* scanning = Action(QStringLiteral("btnScanning")))
        scanning->setText(QString());
    FMain->Shell()->SetItemCaption(QStringLiteral("btnThumbs"), QStringLiteral("Thumbnails On"));
    FPlaced = true;
}

void TThumbBar::ReloadSettings()
{
    // Loading reads the stored view style back; a style the user picked since the last save stays.
    const int style = PivoraOptions.FileListType;
    FMain->LoadSettings();
    if (PivoraOptions.FileListType != style)
        FMain->Settings()->ApplyViewStyle(style);
}

void TThumbBar::SaveSettings()
{
    FMain->SaveSettingsWhenLoaded();
}

void TThumbBar::ThumbBarDockChanged(Qt::DockWidgetArea Area)
{
    ReloadSettings();
    SizeSide(Area, PanelSize(Area, FMain->lvThumbs()->ThumbnailSize()));
    PivoraOptions.ThumbPos = ThumbPosForArea(Area);
    SaveSettings();
}

void TThumbBar::ThumbBarFloated()
{
    ReloadSettings();
}

void TThumbBar::cbThumbsClick()
{
    ReloadSettings();
    // The click has toggled the item already.
    TMainSettings* settings = FMain->Settings();
    if (settings->itemChecked(QStringLiteral("btnThumbs"))) {
        settings->setItemCaption(QStringLiteral("btnThumbs"), QStringLiteral("Thumbnails On"));
        settings->setItemHint(QStringLiteral("btnThumbs"), QStringLiteral("Thumbnails On"));
        settings->setItemImage(QStringLiteral("btnThumbs"), 10);
        const Qt::DockWidgetArea area = CurrentArea();
        SizeSide(area, PanelSize(area, FMain->lvThumbs()->ThumbnailSize()));
    }
    SaveSettings();
}

void TThumbBar::btnThumbIconClick(int Tag)
{
    if (Tag < 0)
        return;
    FMain->Settings()->ApplyViewStyle(Tag);
    FMain->lvThumbs()->ActiveView()->setFocus();
}

void TThumbBar::cbScanClick()
{
    // The click has toggled the item already.
    TMainSettings* settings = FMain->Settings();
    const QString item = QStringLiteral("btnScanOn");
    const bool contents = settings->itemChecked(item);
    settings->setItemCaption(item, contents ? QStringLiteral("Scan Slower") : QStringLiteral("Scan Faster"));
    settings->setItemHint(item, contents ? QStringLiteral("Scan slower but more thourogh") : QStringLiteral("Scan faster"));
    settings->setItemImage(item, contents ? 21 : 8);
    SaveSettings();
}

int TThumbBar::ThumbCount() const
{
    return FMain->lvThumbs()->Model()->rowCount();
}

void TThumbBar::WMScanFinished()
{
    if (ThumbCount() > kScanCaptionThreshold) {
        Action(QStringLiteral("btnStop"))->setVisible(false);
        const bool contents = FMain->Shell()->ItemChecked(QStringLiteral("btnScanOn"));
        Action(QStringLiteral("btnScanning"))->setText(contents ? QStringLiteral("Scan by File Contents")
                                                               : QStringLiteral("Scan by File Extension"));
    }
    try {
        if (CurrentFolder)
            FMain->lvThumbs()->SetFolder(CurrentFolder->Path());
    } catch (...) {
        // Re-rooting failures are ignored: the list keeps what it has.
    }
    Control(QStringLiteral("btnScan"))->show();
}
