// The tabs of the animation pages (shown around a GIF of several frames, hidden for every other
// picture), the play on "Animated Gifs" and the frame list of "Animated Info".
#include "mainwindow/AnimatedGifTabs.h"

#include "core/PictureService.h"
#include "mainwindow/DisplayPages.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/imaging/GifStepper.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

// Panel3's resize runs Panel3Resize.
class ResizeWatch : public QObject {
public:
    // The filter is parented to the panel it watches (see the constructor), so it is deleted with
    // that panel, and it runs the callback on every resize the panel gets.
    ResizeWatch(QObject* parent, std::function<void()> onResize) : QObject(parent), m_onResize(std::move(onResize)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        // Returning the base result, which is false, lets the resize event reach the panel as
        // usual; the filter only observes it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

// A frame's thumbnail on the Info page: the frame fitted into the box, centred on white.
QImage infoThumb(const QImage& frame, int box)
{
    QImage out(box, box, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0)
        return out;
    // Example with a box of 80: a 200 x 100 frame scales to 80 x 40 and is drawn at (0, 20). The
    // expandedTo keeps a very thin frame, such as 1000 x 1 (which scales to 80 x 0), at least one
    // pixel high.
    const QSize fitted = frame.size().scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint((box - fitted.width()) / 2, (box - fitted.height()) / 2), fitted), frame);
    return out;
}

} // namespace

// Show's UpdatePlay starts the timer only while the animation page is the tab widget's current
// one, so the page is activated before FAnimatedGif is shown.
void TfrmMain::ShowAnimatedGifTabs()
{
    FDisplayPages->SetTabShown(QStringLiteral("tabAnimatedGif"), true);
    FDisplayPages->SetTabShown(QStringLiteral("tabAnimatedInfo"), true);
    FDisplayPages->ActivatePage(QStringLiteral("tabAnimatedGif"));
    if (FAnimatedGif)
        FAnimatedGif->Show();
}

// The display page is made current before the animation pages, including tabIcons, are hidden;
// Hide then clears FShown and stops the timer.
void TfrmMain::HideAnimatedGifTabs()
{
    FDisplayPages->ActivatePage(QStringLiteral("tabDisplay"));
    for (const char* page : {"tabAnimatedGif", "tabAnimatedInfo", "tabIcons"})
        FDisplayPages->SetTabShown(QString::fromLatin1(page), false);
    if (FAnimatedGif)
        FAnimatedGif->Hide();
}

// The menu bar, Panel3, the image label and the Info list are built only if the shell has those
// page bodies, so FMenu, FPanel3, FImage and FInfo may stay null, and every later use checks them.
// FTimer is always made, so Playing and StopPlay use it unchecked. FInfoGeneration is shared so
// that workers can read it after this object is gone.
TAnimatedGifTabs::TAnimatedGifTabs(TfrmMain* Main)
    : QObject(Main), FMain(Main), FInfoGeneration(std::make_shared<std::atomic<quint64>>(0))
{
    TMainShell* shell = Main->Shell();
    if (QWidget* body = shell->PageBody(QStringLiteral("tabAnimatedGif"))) {
        FMenu = new QMenuBar(body);
        FMenu->setObjectName(QStringLiteral("MainMenu1"));
        FMenu->setNativeMenuBar(false);
        QMenu* animation = FMenu->addMenu(QStringLiteral("Animation"));
        animation->setObjectName(QStringLiteral("Animation1"));
        QAction* animate = animation->addAction(QStringLiteral("Animate"));
        animate->setObjectName(QStringLiteral("MenuItem11"));
        animate->setCheckable(true);
        animate->setChecked(true);
        // "Animate" keeps its mark; clicking it changes nothing.
        connect(animate, &QAction::triggered, animate, [animate] { animate->setChecked(true); });
        QMenu* speed = FMenu->addMenu(QStringLiteral("Speed"));
        speed->setObjectName(QStringLiteral("Speed1"));
        FSpeedGroup = new QActionGroup(this);
        // With this policy at most one speed is checked, and clicking the checked one unchecks it,
        // leaving none. The handlers then set 100 percent, except Full, which keeps the current
        // speed.
        FSpeedGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        const struct {
            const char* name;
            const char* caption;
            void (TAnimatedGifTabs::*handler)();
        } items[] = {
            {"MenuItem12", "Half", &TAnimatedGifTabs::MenuItem12Click},
            {"MenuItem13", "Full", &TAnimatedGifTabs::MenuItem13Click},
            {"MenuItem14", "Fast", &TAnimatedGifTabs::MenuItem14Click},
            {"MenuItem15", "Fastest", &TAnimatedGifTabs::MenuItem15Click},
            {"MenuItem16", "User Defined", nullptr},
        };
        for (const auto& item : items) {
            QAction* a = speed->addAction(QString::fromLatin1(item.caption));
            a->setObjectName(QString::fromLatin1(item.name));
            a->setCheckable(true);
            FSpeedGroup->addAction(a);
            // The member pointer is called on this object inside plat::guarded.
            if (item.handler)
                connect(a, &QAction::triggered, this, [this, h = item.handler] { plat::guarded([&] { (this->*h)(); }); });
        }
        // setChecked does not emit triggered, so Full is marked without its handler running.
        Item(QStringLiteral("MenuItem13"))->setChecked(true);
        body->layout()->setMenuBar(FMenu);

        FPanel3 = new QWidget(body);
        FPanel3->setObjectName(QStringLiteral("Panel3"));
        FPanel3->setAutoFillBackground(true);
        QPalette white = FPanel3->palette();
        white.setColor(QPalette::Window, Qt::white);
        FPanel3->setPalette(white);
        FImage = new QLabel(FPanel3);
        FImage->setObjectName(QStringLiteral("ImageAnimate"));
        // Each resize of the panel centres the image label again.
        FPanel3->installEventFilter(new ResizeWatch(FPanel3, [this] { Panel3Resize(); }));
        body->layout()->addWidget(FPanel3);
        // The stretch takes the layout's spare height below the panel, whose height Show fixes.
        if (auto* box = qobject_cast<QBoxLayout*>(body->layout()))
            box->addStretch(1);
    }
    if (QWidget* body = shell->PageBody(QStringLiteral("tabAnimatedInfo"))) {
        FInfo = new QListWidget(body);
        FInfo->setObjectName(QStringLiteral("mvAnimatedInfo"));
        FInfo->setViewMode(QListView::IconMode);
        FInfo->setResizeMode(QListView::Adjust);
        FInfo->setMovement(QListView::Static);
        FInfo->setIconSize(QSize(kInfoThumbSize, kInfoThumbSize));
        FInfo->setUniformItemSizes(true);
        // Grid cells are 60 pixels larger than the icons in each direction, leaving room for each
        // frame's three-line caption.
        FInfo->setGridSize(QSize(kInfoThumbSize + 60, kInfoThumbSize + 60));
        FInfo->setWordWrap(true);
        body->layout()->addWidget(FInfo);
    }
    // The timer is single-shot: StartPlay arms it again for each frame with that frame's own
    // delay, so frames with different delays keep their own timing.
    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer, &QTimer::timeout, this, [this] { NextFrame(); });
    // The play runs while its page is the one shown.
    connect(shell->Pages(), &QTabWidget::currentChanged, this, [this] { UpdatePlay(); });

    // The display pages and the shell reach this object only through these hooks, which capture
    // this.
    Main->DisplayPages()->Hooks.LoadAnimatedGif = [this](const QString& Path) { LoadAnimatedGif(Path); };
    shell->Hooks.LoadAnimatedInfo = [this] { LoadAnimatedInfo(); };
}

TAnimatedGifTabs::~TAnimatedGifTabs()
{
    // A worker still making Info thumbnails drops them.
    ++*FInfoGeneration;
}

// Returns null when the menu was not built; the click handlers use the result without a check, but
// they are connected only when the menu exists.
QAction* TAnimatedGifTabs::Item(const QString& Name) const
{
    return FMenu ? FMenu->findChild<QAction*>(Name) : nullptr;
}

void TAnimatedGifTabs::LoadAnimatedGif(const QString& Path)
{
    // Play stops before FStepper is replaced, because NextFrame uses the stepper. This method
    // never starts play itself; Show or a page change does, through UpdatePlay.
    StopPlay();
    FPath = Path;
    FStepper = std::make_unique<plat::GifStepper>(ViewerDecodeLimits());
    // A file that fails to open, or to give a first frame, leaves no stepper and an invalid size,
    // so Show sets no height and UpdatePlay does not start.
    if (!FStepper->open(Path) || !FStepper->step()) {
        FStepper.reset();
        FGifSize = QSize();
    } else {
        FGifSize = FStepper->size();
        if (FImage) {
            FImage->setPixmap(QPixmap::fromImage(FStepper->canvas()));
            FImage->resize(FGifSize);
        }
    }
    // The Info page is made again for this GIF when it is opened.
    ++*FInfoGeneration;
    // Emptying the list matters because LoadAnimatedInfo does nothing while the list still holds
    // items.
    FInfoFile.clear();
    if (FInfo)
        FInfo->clear();
}

void TAnimatedGifTabs::Show()
{
    // Only the height is fixed, to the GIF's height; the width follows the layout, and
    // Panel3Resize centres the image across it.
    if (FPanel3 && FGifSize.isValid())
        FPanel3->setFixedHeight(FGifSize.height());
    FShown = true;
    Panel3Resize();
    if (FImage)
        FImage->update();
    UpdatePlay();
}

void TAnimatedGifTabs::Hide()
{
    FShown = false;
    StopPlay();
    if (FImage)
        FImage->update();
}

void TAnimatedGifTabs::Panel3Resize()
{
    if (!FPanel3 || !FImage)
        return;
    // Example: a 400 x 120 panel and a 100 x 120 image put the image at (150, 0). An image wider
    // than the panel gets a negative x and is cut off equally on both sides.
    FImage->move((FPanel3->width() - FImage->width()) / 2, (FPanel3->height() - FImage->height()) / 2);
}

bool TAnimatedGifTabs::Playing() const
{
    return FTimer->isActive();
}

void TAnimatedGifTabs::SetSpeed(int Percent)
{
    // Speeds are percentages from 0 to 1000, where 100 is the file's own timing; 0 stops play, and
    // UpdatePlay will not start it again.
    FSpeed = std::clamp(Percent, 0, 1000);
    if (FSpeed == 0)
        StopPlay();
}

int TAnimatedGifTabs::FrameInterval(int DelayMs) const
{
    // -1 tells StartPlay to leave the timer off.
    if (FSpeed <= 0)
        return -1;
    // Example: a 100 ms delay gives 50 ms at speed 200 and 200 ms at speed 50. A negative delay
    // counts as 0 and gives kMinFrameMs. The 64-bit product keeps very large delays times 100 from
    // overflowing.
    return std::max(kMinFrameMs, int(int64_t(std::max(DelayMs, 0)) * 100 / FSpeed));
}

void TAnimatedGifTabs::UpdatePlay()
{
    QWidget* page = FMain->Shell()->Page(QStringLiteral("tabAnimatedGif"));
    const bool current = page && FMain->Shell()->Pages()->currentWidget() == page;
    // A running timer is left alone, so a page change does not restart the current frame's wait.
    if (FShown && current && FStepper && FSpeed > 0) {
        if (!FTimer->isActive())
            StartPlay();
    } else {
        StopPlay();
    }
}

void TAnimatedGifTabs::StartPlay()
{
    if (!FStepper)
        return;
    // The current frame is reported first; the timer then waits out that frame's delay before
    // NextFrame moves on.
    if (FrameShown)
        FrameShown(FStepper->index(), FStepper->canvas(), FStepper->frame().delayMs);
    const int interval = FrameInterval(FStepper->frame().delayMs);
    if (interval >= 0)
        FTimer->start(interval);
}

void TAnimatedGifTabs::StopPlay()
{
    FTimer->stop();
}

void TAnimatedGifTabs::NextFrame()
{
    if (!FStepper)
        return;
    // Dropping the stepper means neither StartPlay nor UpdatePlay arms the timer again until a new
    // GIF is loaded.
    if (!FStepper->step()) {
        // A file that went bad under the play: the last frame stays.
        FStepper.reset();
        return;
    }
    if (FImage)
        FImage->setPixmap(QPixmap::fromImage(FStepper->canvas()));
    StartPlay();
}

void TAnimatedGifTabs::MenuItem12Click()
{
    // The drawing stops first and restarts with the repaint.
    StopPlay();
    // Half gives 50 percent while it is checked; unchecking it goes back to 100.
    SetSpeed(Item(QStringLiteral("MenuItem12"))->isChecked() ? 50 : 100);
    if (FImage)
        FImage->update();
    UpdatePlay();
}

void TAnimatedGifTabs::MenuItem13Click()
{
    // Unchecking Full keeps whatever speed was set.
    if (Item(QStringLiteral("MenuItem13"))->isChecked())
        SetSpeed(100);
    UpdatePlay();
}

void TAnimatedGifTabs::MenuItem14Click()
{
    SetSpeed(Item(QStringLiteral("MenuItem14"))->isChecked() ? 200 : 100);
    UpdatePlay();
}

void TAnimatedGifTabs::MenuItem15Click()
{
    SetSpeed(Item(QStringLiteral("MenuItem15"))->isChecked() ? 400 : 100);
    UpdatePlay();
}

void TAnimatedGifTabs::LoadAnimatedInfo()
{
    // A list already filled is kept, so going back to the Info page does not make the frames
    // again.
    if (!FInfo || FInfo->count() > 0)
        return;
    const QModelIndex current = FMain->lvThumbs()->ActiveView()->currentIndex();
    const QString path = current.isValid() ? FMain->lvThumbs()->Model()->FullPath(current.row()) : QString();
    if (path.isEmpty() || path == FInfoFile)
        return;   // nothing focused, or its frames are being made
    FInfoFile = path;
    // The new generation makes an earlier worker's loop and deliveries stale. The worker holds the
    // shared counter, not this object, so it can still read the counter after the tabs are
    // destroyed.
    const quint64 generation = ++*FInfoGeneration;
    auto latest = FInfoGeneration;
    QPointer<TAnimatedGifTabs> self(this);
    QThreadPool::globalInstance()->start([self, latest, generation, path] {
        plat::GifStepper stepper(ViewerDecodeLimits());
        QList<QImage> thumbs;
        QStringList sizes;
        // Each batch is copied into a call queued on the application object's thread and then
        // cleared. The QPointer drops the batch if the tabs object has been deleted by then.
        auto deliver = [&](bool last) {
            QMetaObject::invokeMethod(qApp, [self, generation, thumbs, sizes, last] {
                if (self)
                    self->InfoFrames(generation, thumbs, sizes, last);
            }, Qt::QueuedConnection);
            thumbs.clear();
            sizes.clear();
        };
        if (stepper.open(path)) {
            // The worker stops at kMaxInfoFrames, when a newer generation starts, when a frame
            // cannot be stepped, or once the stepper reports a loop, so each frame appears once.
            // Thumbnails go out in batches of 32.
            for (int n = 0; n < kMaxInfoFrames && latest->load() == generation; ++n) {
                if (!stepper.step() || stepper.loops() > 0)
                    break;
                thumbs << infoThumb(stepper.canvas(), kInfoThumbSize);
                sizes << QStringLiteral("%1 x %2").arg(stepper.frame().rect.width()).arg(stepper.frame().rect.height());
                if (thumbs.size() >= 32)
                    deliver(false);
            }
        }
        // A last batch is always sent, even when it is empty, for example when the file does not
        // open.
        deliver(true);
    });
}

void TAnimatedGifTabs::InfoFrames(quint64 Generation, const QList<QImage>& Thumbs, const QStringList& Sizes, bool Last)
{
    Q_UNUSED(Last);
    // Batches from an older generation, or those arriving when there is no list, are dropped.
    if (Generation != FInfoGeneration->load() || !FInfo)
        return;
    const QString name = QFileInfo(FInfoFile).fileName();
    for (int i = 0; i < Thumbs.size(); ++i) {
        // Frame numbers continue from the list's count, so across batches they run 0 to 31, then
        // 32 onward.
        const int n = FInfo->count();
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(Thumbs[i])),
                                         QStringLiteral("Frame %1\n%2\n%3").arg(n).arg(Sizes[i], name), FInfo);
        item->setData(Qt::UserRole, Sizes[i]);
        item->setData(Qt::UserRole + 1, name);
        // The file's name sits on the page's cream colour.
        item->setBackground(QColor(0xFA, 0xF8, 0xF3));
    }
}
