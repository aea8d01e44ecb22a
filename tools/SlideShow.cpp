/*
 * Runs a full-screen slide show over the paths the host reports as selected, plus a small window
 * whose gauge sets the slide timer's interval. A show opens on the host's current picture; each
 * slide-timer tick advances FTag and calls ShowSlide, which presents the slide decoded ahead or
 * asks the one-thread pool for it and waits. Every decode request takes a new value of the atomic
 * ticket counter FLatest; a queued job whose ticket is no longer the latest returns without
 * decoding, and PictureReady on the UI thread keeps only the result of the current ticket. Present
 * may start a transition that the frame timer repaints into TSlideView, then queues the decode of
 * the next slide. Keys, the wheel, mouse clicks, label clicks and the popup menu pause, step,
 * toggle effects or end the show.
 */
#include "tools/SlideShow.h"

#include "core/PictureService.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/strings/StringList.h"
#include "tools/SlideShowHost.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

// The live instance of each window, set by its constructor and cleared by its destructor only
// while it still points at that instance; CustomClick reaches the speed window through it.
TfrmSlideshow* frmSlideshow = nullptr;
TfrmSlideShowSpeed* frmSlideShowSpeed = nullptr;

namespace {

// The slide timer's interval in ms when a show starts; the speed item with the same interval
// ("Faster") starts checked.
constexpr int kStartInterval = 1200;
// Period of the frame timer that repaints a running transition, about 66 frames a second (1000 /
// 15).
constexpr int kFrameMs = 15;

struct TSpeedItem {
    const char* name;
    const char* caption;
    // Milliseconds given to the slide timer when the item is chosen.
    int interval;
};
// The popup's speed items, in its order.
constexpr TSpeedItem kSpeeds[] = {
    {"miFast", "Fast", 2400},      {"miFaster", "Faster", 1200}, {"miFastest", "Fastest", 1},
    {"mislow", "Slow", 4000},      {"miSlower", "Slower", 8000}, {"miSlowest", "Slowest", 10000},
};

// White marks a toggle label that is off; lime marks one that is on, and the hint labels.
const char* const kWhite = "color: white; background: transparent;";
const char* const kLime = "color: lime; background: transparent;";

} // namespace

// Only shrinks, never enlarges. For example, 4000x3000 in 1920x1080 scales to 1440x1080 at (240,
// 0); 800x600 stays 800x600 at (560, 240).
QRect SlidePictureRect(const QSize& Size, const QSize& View)
{
    // An empty result tells StartTransition there is nothing to place.
    if (Size.isEmpty() || View.isEmpty())
        return {};
    QSize shown = Size;
    if (Size.width() > View.width() || Size.height() > View.height())
        shown = Size.scaled(View, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Integer halving puts an odd leftover pixel on the right or bottom: 1920 - 1441 = 479 leaves
    // 239 on the left and 240 on the right.
    return QRect(QPoint((View.width() - shown.width()) / 2, (View.height() - shown.height()) / 2), shown);
}

QStringList SortedSlideList(const QStringList& Paths)
{
    QStringList list = Paths;
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        // Two paths equal without regard to case fall back to the case-aware compare, so "A.jpg"
        // and "a.jpg" get a fixed order and stay two entries.
        const int c = plat::compareStrings(a, b, false);
        return c != 0 ? c < 0 : plat::compareStrings(a, b, true) < 0;
    });
    // std::unique drops only neighbouring equals; it works here because byte-equal paths compare
    // equal at both levels and so sort next to each other.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

TDecodedSlide DecodeSlide(const QString& Path, const QSize& Screen)
{
    TPictureRequest r;
    r.Path = Path;
    r.Target = Screen;
    r.Limits = ViewerDecodeLimits();
    // The request aims the decode at the screen size under the viewer's decode limits.
    const TPictureResult result = LoadPicture(r);
    TDecodedSlide slide;
    // The type code and full size are copied before the success check, so a failed decode still
    // carries them while Picture stays null.
    slide.TypeCode = result.TypeCode;
    slide.Size = result.FullSize;
    if (!result.Ok())
        return slide;
    // A reduced JPEG comes at the smallest scale that still covers the screen.
    const QRect fitted = SlidePictureRect(result.Image.size(), Screen);
    // When the decoded image already fits, it is kept as is. Otherwise, say 2000x1500 for a
    // 1920x1080 screen, it is smooth-scaled to 1440x1080, so the view can paint it at 1:1.
    slide.Picture = fitted.size() == result.Image.size()
                        ? result.Image
                        : result.Image.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return slide;
}

// TSlideView

TSlideView::TSlideView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Image"));
    // paintEvent fills the whole rectangle black itself, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSlideView::SetPicture(const QImage& Picture)
{
    FPicture = Picture;
    update();
}

// Only the pointer is kept, so the image must outlive its use; TfrmSlideshow passes its own FFrame
// member and clears it with nullptr in EndTransition.
void TSlideView::SetFrame(const QImage* Frame, const QRect& Rect)
{
    FFrame = Frame;
    FFrameRect = Rect;
    update();
}

void TSlideView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // A transition frame takes precedence over the picture and is drawn unscaled at its
    // rectangle's corner, because StartTransition already sized it to that rectangle.
    if (FFrame) {
        p.drawImage(FFrameRect.topLeft(), *FFrame);
        return;
    }
    if (FPicture.isNull())
        return;
    const QRect r = PictureRect();
    // Smoothing is turned on only when the picture is actually scaled, as with a host picture set
    // when a show opens.
    p.setRenderHint(QPainter::SmoothPixmapTransform, r.size() != FPicture.size());
    p.drawImage(r, FPicture);
}

// TfrmSlideShowSpeed

TfrmSlideShowSpeed::TfrmSlideShowSpeed(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmSlideShowSpeed"));
    frmSlideShowSpeed = this;
    setWindowTitle(QStringLiteral("Slide Show Speed"));
    // The gauge's range 1 .. 1000 gives the interval in ms; the "Faster" label sits at the
    // low-value end on the left.
    setFixedSize(256, 85);
    auto* column = new QVBoxLayout(this);
    auto* labels = new QHBoxLayout;
    labels->addWidget(new QLabel(QStringLiteral("Faster")));
    labels->addStretch();
    labels->addWidget(new QLabel(QStringLiteral("Slower")));
    column->addLayout(labels);
    FSpeedBar = new QSlider(Qt::Horizontal, this);
    FSpeedBar->setObjectName(QStringLiteral("SpeedBar"));
    FSpeedBar->setRange(1, 1000);
    column->addWidget(FSpeedBar);
    FButton1 = new QPushButton(QStringLiteral("Close"), this);
    FButton1->setObjectName(QStringLiteral("Button1"));
    column->addWidget(FButton1, 0, Qt::AlignHCenter);
    // The gauge reports only real moves; each one sets the interval.
    connect(FSpeedBar, &QSlider::valueChanged, this, [this](int Position) {
        plat::guarded([&] {
            FSpeedBar->update();
            // SetInterval is empty until CustomClick assigns it; before that, a move of the gauge
            // changes no timer.
            if (SetInterval)
                SetInterval(Position);
        });
    });
    // Close only hides the window, so it and its callbacks stay for the next CustomClick.
    connect(FButton1, &QPushButton::clicked, this, &QWidget::hide);
}

TfrmSlideShowSpeed::~TfrmSlideShowSpeed()
{
    if (frmSlideShowSpeed == this)
        frmSlideShowSpeed = nullptr;
}

void TfrmSlideShowSpeed::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Re-centred on the primary screen's available area each time it is shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // With no Interval yet (never opened through CustomClick), the gauge keeps its last position.
    if (Interval)
        FSpeedBar->setValue(Interval());   // the gauge clamps to 1 .. 1000
}

// TfrmSlideshow

TfrmSlideshow::TfrmSlideshow(QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmSlideshow"));
    frmSlideshow = this;
    setWindowTitle(Caption());
    // Frameless and focusable, so the full-screen window receives the keys that keyPressEvent
    // handles.
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    FSlideTimer.setTimerType(Qt::PreciseTimer);
    // This interval is replaced by kStartInterval each time a show starts.
    FSlideTimer.setInterval(5000);
    connect(&FSlideTimer, &QTimer::timeout, this, [this] { plat::guarded([this] { SlideTimerTimer(); }); });
    FFrameTimer.setTimerType(Qt::PreciseTimer);
    FFrameTimer.setInterval(kFrameMs);
    connect(&FFrameTimer, &QTimer::timeout, this, [this] { plat::guarded([this] { TransitionFrame(); }); });
    // Default chooser: a uniform pick over kTransitionCount effects; SetEffectChooser replaces it.
    FChooseEffect = [] { return int(QRandomGenerator::global()->bounded(kTransitionCount)); };
    // One worker thread: decodes run one at a time, in request order.
    FDecoder.setMaxThreadCount(1);
    BuildControls();
}

TfrmSlideshow::~TfrmSlideshow()
{
    FSlideTimer.stop();
    FFrameTimer.stop();
    // Incrementing FLatest makes every queued job's ticket stale, so those jobs return without
    // decoding.
    ++FLatest;   // what is still queued is dropped
    // Blocks until the job in progress has finished, so none still runs against members being
    // destroyed.
    FDecoder.waitForDone();
    if (frmSlideshow == this)
        frmSlideshow = nullptr;
}

void TfrmSlideshow::BuildControls()
{
    // The view is not in the layout; resizeEvent sizes it to the whole window and lowers it under
    // the labels.
    FImage = new TSlideView(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 0, 4, 4);
    stack->setSpacing(0);
    // The stretch pushes the labels to the bottom-left corner, in the order listed below.
    stack->addStretch();
    struct TLabel {
        const char* name;
        const char* text;
        const char* style;
        bool visible;
    };
    const TLabel labels[] = {
        {"lblHelp", "Click for Help", kWhite, true},
        {"lblPaused", "Left click to unpause", kLime, false},
        {"lblQuit", "Esc to Quit", kLime, false},
        {"lblEffects", "Click to Show Effects", kWhite, true},
        {"lblOptions", "Right click for menu", kLime, false},
        {"lblArrows", "Use Arrows or Mouse wheel to advance.", kLime, false},
        {"Label1", "", kWhite, true},
    };
    for (const TLabel& l : labels) {
        auto* label = new QLabel(QString::fromLatin1(l.text), this);
        label->setObjectName(QString::fromLatin1(l.name));
        label->setStyleSheet(QString::fromLatin1(l.style));
        // The "tag" property is a label's toggle state (0 is off), read and flipped by
        // lblHelpClick and lblEffectsClick and reset by Escape.
        label->setProperty("tag", 0);
        label->setVisible(l.visible);
        // The window's eventFilter sees the labels' left clicks.
        label->installEventFilter(this);
        stack->addWidget(label, 0, Qt::AlignLeft);
    }

    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("TBPopupMenu1"));
    FSpeedGroup = new QActionGroup(this);
    // At most one of the speed items and Custom is checked, and clicking the checked one unchecks
    // it.
    FSpeedGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const auto item = [this](const char* name, const QString& caption, bool checkable) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        FPopup->addAction(a);
        return a;
    };
    for (const TSpeedItem& s : kSpeeds) {
        QAction* a = item(s.name, QString::fromLatin1(s.caption), true);
        a->setChecked(s.interval == kStartInterval);
        // Speed items stay disabled until EnableSpeedMenu turns them on when a show starts; Custom
        // is never disabled.
        a->setEnabled(false);
        FSpeedGroup->addAction(a);
        // The interval is captured by value for each item; SpeedItemClick also receives the action
        // but does not use it.
        connect(a, &QAction::triggered, this, [this, a, i = s.interval] { plat::guarded([&] { SpeedItemClick(a, i); }); });
    }
    FPopup->addSeparator();
    QAction* custom = item("TBItem1", QStringLiteral("Custom"), true);
    // Custom is in the same group, so choosing it unchecks whichever speed item was checked.
    FSpeedGroup->addAction(custom);
    connect(custom, &QAction::triggered, this, [this] { plat::guarded([this] { CustomClick(); }); });
    FPopup->addSeparator();
    item("TBItem2", QStringLiteral("Show Help Text"), false);   // does nothing
    QAction* pause = item("miPause", QStringLiteral("Pause"), true);
    pause->setEnabled(false);
    connect(pause, &QAction::triggered, this, [this] { plat::guarded([this] { miPauseClick(); }); });
    QAction* exit = item("miExitslide", QStringLiteral("Exit Slide Show"), false);
    exit->setEnabled(false);
    connect(exit, &QAction::triggered, this, [this] { plat::guarded([this] { miExitslideClick(); }); });
}

QAction* TfrmSlideshow::MenuItem(const QString& Name) const
{
    // findChild searches all descendants by object name and returns null when none matches;
    // callers here use the result directly, with names created in BuildControls.
    return findChild<QAction*>(Name);
}

QLabel* TfrmSlideshow::Label(const QString& Name) const
{
    return findChild<QLabel*>(Name);
}

void TfrmSlideshow::EnableSpeedMenu(bool Enable)
{
    // Covers the six speed items, Pause and Exit; Custom is left as it is.
    for (const TSpeedItem& s : kSpeeds)
        MenuItem(QString::fromLatin1(s.name))->setEnabled(Enable);
    MenuItem(QStringLiteral("miPause"))->setEnabled(Enable);
    MenuItem(QStringLiteral("miExitslide"))->setEnabled(Enable);
}

bool TfrmSlideshow::CollectSlideFiles()
{
    // Cleared first, so every false return leaves an empty slide list.
    FSlideList.clear();
    using L = ISlideShowHost::TList;
    if (!FHost)
        return false;
    // The Thumbs list is checked before Results; the first focused one decides, and a focused list
    // ends the loop either way.
    for (L list : {L::Thumbs, L::Results}) {
        if (!FHost->ListFocused(list))
            continue;
        // Zero or one selected item means "the whole list": with one thumbnail selected in a
        // focused list, every item gets selected and shown.
        if (FHost->SelectedCount(list) <= 1)
            FHost->SelectAll(list);
        // Still none after selecting all means the list itself is empty.
        if (FHost->SelectedCount(list) == 0) {
            plat::showMessage(QStringLiteral("No items to select"));
            return false;
        }
        FSlideList = SortedSlideList(FHost->SelectedPaths(list));
        return true;
    }
    plat::showMessage(QStringLiteral("Please select some files first"));
    return false;
}

void TfrmSlideshow::tbtnSlideshowClick()
{
    if (!FHost)
        return;
    // Inverts the host's check mark; SlideShowToggled then starts a show only when it is now
    // checked.
    FHost->SetItemChecked(!FHost->ItemChecked());
    SlideShowToggled();
}

void TfrmSlideshow::SlideShowToggled()
{
    if (!FHost || !FHost->ItemChecked())
        return;   // a running timer finds the item unchecked at its next tick and restores
    // The show opens on the picture the viewer shows now: selecting every result below shows the
    // current one again, and the viewer is empty until that decode is done.
    const QImage shown = FHost->ShownPicture();
    // A selection without a single file gives nothing to show: no show starts.
    if (!CollectSlideFiles() || FSlideList.isEmpty())
        return;
    // A show always starts unpaused, whatever the Pause item held from a previous show.
    MenuItem(QStringLiteral("miPause"))->setChecked(false);
    Label(QStringLiteral("lblPaused"))->hide();
    // The leftover transition is ended before the picture is set, so its final picture cannot
    // replace the one set next.
    EndTransition();
    FImage->SetPicture(shown);
    EnableSpeedMenu(true);
    FSlideShowRunning = true;
    // Saved for RestoreStep, which puts the main window back.
    FBoundsBeforeSlideShow = FHost->MainBounds();
    // The picture area covers the whole primary screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    // Slide 0 counts as the one on screen, so the first tick advances to slide 1.
    FTag = 0;
    FSlideTimer.setInterval(kStartInterval);
    FSlideTimer.start();
    // The first tick shows slide 1: it is decoded now.
    FAheadIndex = -1;
    // Dropping a previous show's decode ahead keeps it from matching an index in the new list.
    FAhead = {};
    DecodeAhead(FSlideList.size() > 1 ? 1 : 0);
}

void TfrmSlideshow::RestoreStep()
{
    FHost->RestoreMainBounds(FBoundsBeforeSlideShow);
    // The picture area is refitted to the window's current size.
    FImage->setGeometry(rect());
    FSlideTimer.stop();
    FHost->SetItemChecked(false);
    FSlideShowRunning = false;
}

void TfrmSlideshow::SlideTimerTimer()
{
    if (!FHost)
        return;
    // A running timer with the item unchecked is the restore case: this tick puts the main window
    // back and stops the timer.
    if (!FHost->ItemChecked()) {
        RestoreStep();
        return;
    }
    // The tick is dropped, not deferred: FTag does not move, so a slow decode delays the show
    // rather than skipping slides.
    if (FWaiting || TransitionRunning() || FSlideList.isEmpty())
        return;
    // Wraps to the start: with 3 slides, FTag 2 becomes 0.
    FTag = FTag + 1 >= FSlideList.size() ? 0 : FTag + 1;
    ShowSlide(FTag, true);
}

void TfrmSlideshow::DstClick()
{
    if (!FSlideShowRunning)
        return;
    // Toggles between running and paused without touching the Pause item or the paused label.
    if (FSlideTimer.isActive())
        FSlideTimer.stop();
    else
        FSlideTimer.start();
}

bool TfrmSlideshow::IsMedia(const QString& Path) const
{
    const QString suffix = QFileInfo(Path).suffix();
    // The extension is passed with its dot ("clip.mp4" gives ".mp4"); a path without a suffix, or
    // no host, is never media.
    return FHost && !suffix.isEmpty() && FHost->IsMediaExtension(QStringLiteral(".") + suffix);
}

void TfrmSlideshow::ShowSlide(int Index, bool Tick)
{
    if (Index < 0 || Index >= FSlideList.size())
        return;
    const QString& path = FSlideList[Index];
    if (IsMedia(path))
        return;   // the picture on screen stays
    // Both index and path must match, so a decode made for another list is not shown at this
    // index.
    if (FAheadIndex == Index && FAheadPath == path) {
        ++FAheadHits;
        Present(FAhead, Tick);
        return;
    }
    FWaiting = true;
    // The tick flag is kept so PictureReady can present the slide the same way once it arrives.
    FWaitingTick = Tick;
    // A decode already in flight for this index is waited for rather than requested again; a
    // ticket of 0 means the last request has been answered.
    if (FRequestIndex != Index || FRequestTicket == 0)
        Request(Index);
}

void TfrmSlideshow::Request(int Index)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window's own size is the decode target.
    const QSize screenSize = screen ? screen->size() : size();
    FRequestIndex = Index;
    ++FDecodes;
    // The new ticket supersedes every earlier one: if the decode ahead held ticket 5 and had not
    // started, this request takes 6 and job 5 returns at once.
    const uint64_t ticket = ++FLatest;
    FRequestTicket = ticket;
    FDecoder.start([this, path = FSlideList[Index], screenSize, ticket] {
        // Checked only when the job starts; a decode already under way finishes, and PictureReady
        // drops its result by ticket.
        if (FLatest.load() != ticket)
            return;   // a newer request came first
        TDecodedSlide slide = DecodeSlide(path, screenSize);
        // The result is queued to this object's thread, so PictureReady runs on the UI thread.
        QMetaObject::invokeMethod(this, [this, ticket, slide = std::move(slide)] { PictureReady(ticket, slide); },
                                  Qt::QueuedConnection);
    });
}

void TfrmSlideshow::DecodeAhead(int Index)
{
    // Media files are not decoded ahead; ShowSlide leaves the screen as it is for them.
    if (FSlideList.isEmpty() || IsMedia(FSlideList[Index]))
        return;
    if (FAheadIndex == Index && FAheadPath == FSlideList[Index])
        return;   // already at hand (a one-slide show)
    Request(Index);
}

void TfrmSlideshow::PictureReady(uint64_t Ticket, const TDecodedSlide& Slide)
{
    plat::guarded([&] {
        // Only the answer to the current request counts; older answers are discarded.
        if (Ticket != FRequestTicket)
            return;
        // Zero marks "nothing outstanding" for ShowSlide and DecodeBusy.
        FRequestTicket = 0;
        // After Escape, FRequestIndex is -1, so a late answer stores nothing.
        if (FRequestIndex < 0 || FRequestIndex >= FSlideList.size())
            return;
        // A file that cannot be decoded shows black.
        FAheadIndex = FRequestIndex;
        FAheadPath = FSlideList[FRequestIndex];
        FAhead = Slide;
        // Presented only when the screen waits for this very slide; otherwise it is kept for the
        // next tick.
        if (FWaiting && FRequestIndex == FTag) {
            FWaiting = false;
            Present(FAhead, FWaitingTick);
        }
    });
}

void TfrmSlideshow::Present(const TDecodedSlide& Slide, bool Tick)
{
    // Present always works on the slide at FTag; every caller passes the slide decoded for FTag.
    const int shown = FTag;
    const QImage& Picture = Slide.Picture;
    // The host hears only of slides that decoded.
    if (FHost && !Picture.isNull() && shown < FSlideList.size())
        FHost->SlideDecoded(FSlideList[shown], Slide.TypeCode, Slide.Size);
    // A transition plays only on a tick, with effects on and a picture present; otherwise the
    // slide, or black for a null picture, is set at once.
    if (Tick && FShowEffects && !Picture.isNull()) {
        int effect = FChooseEffect ? FChooseEffect() : 0;
        // The clamp keeps any chooser value a valid index: 60 becomes kTransitionCount - 1, and -3
        // becomes 0.
        StartTransition(std::clamp(effect, 0, kTransitionCount - 1), Picture);
    } else {
        EndTransition();
        FImage->SetPicture(Picture);
    }
    if (!FSlideList.isEmpty())
        DecodeAhead(shown + 1 >= FSlideList.size() ? 0 : shown + 1);
}

void TfrmSlideshow::StartTransition(int Effect, const QImage& Picture)
{
    EndTransition();
    // The view is emptied first: every effect runs from black to the picture, inside its rectangle.
    FImage->SetPicture(QImage());
    // The rectangle is computed against the view's current size.
    FEffectRect = SlidePictureRect(Picture.size(), FImage->size());
    const TTransition& effect = SlideTransitions()[size_t(Effect)];
    FFinal = Picture;
    // An empty rectangle or a zero duration shows the picture at once, and FEffect stays -1, so no
    // transition counts as running.
    if (FEffectRect.isEmpty() || effect.DurationMs <= 0) {
        FImage->SetPicture(Picture);
        return;
    }
    FTo = TransitionImage(FEffectRect.size() == Picture.size()
                              ? Picture
                              : Picture.scaled(FEffectRect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The black start image is rebuilt only when the rectangle's size changes; otherwise the
    // previous one is reused.
    if (FFrom.size() != FEffectRect.size()) {
        FFrom = QImage(FEffectRect.size(), QImage::Format_RGB32);
        FFrom.fill(Qt::black);
    }
    if (FFrame.size() != FEffectRect.size())
        FFrame = QImage(FEffectRect.size(), QImage::Format_RGB32);
    FEffect = Effect;
    FEffectClock.start();
    // The first frame is painted at once rather than one frame period later.
    TransitionFrame();
    FFrameTimer.start();
}

void TfrmSlideshow::TransitionFrame()
{
    // With no transition, nothing happens; this also covers HoldTransitions when nothing plays.
    if (FEffect < 0)
        return;
    const TTransition& effect = SlideTransitions()[size_t(FEffect)];
    // For example, 300 ms into a 1200 ms effect gives t = 0.25; a held moment replaces the clock.
    const double t = FHeld ? *FHeld : double(FEffectClock.elapsed()) / effect.DurationMs;
    // The end shows FFinal, the full picture, instead of rendering a last frame.
    if (t >= 1) {
        EndTransition();
        return;
    }
    RenderTransition(effect, FFrom, FTo, t, FFrame);
    FImage->SetFrame(&FFrame, FEffectRect);
}

void TfrmSlideshow::EndTransition()
{
    // The frame timer stops even when no transition runs.
    FFrameTimer.stop();
    if (FEffect < 0)
        return;
    FEffect = -1;
    // The frame pointer is cleared before the picture is set, so paintEvent goes back to FPicture.
    FImage->SetFrame(nullptr, {});
    FImage->SetPicture(FFinal);
    // Only FTo is released; FFrom and FFrame are kept for reuse.
    FTo = QImage();
}

void TfrmSlideshow::HoldTransitions(std::optional<double> T)
{
    FHeld = T;
    // Redraws at the held moment at once; holding at 1 or more ends a running transition.
    TransitionFrame();
}

void TfrmSlideshow::Pause()
{
    MenuItem(QStringLiteral("miPause"))->setChecked(true);
    FSlideTimer.stop();
    Label(QStringLiteral("lblPaused"))->show();
}

void TfrmSlideshow::Unpause()
{
    MenuItem(QStringLiteral("miPause"))->setChecked(false);
    Label(QStringLiteral("lblPaused"))->hide();
    // start() also restarts a timer that is already running, so the next tick comes one full
    // interval later.
    FSlideTimer.start();
}

void TfrmSlideshow::Step(int By)
{
    if (FSlideList.isEmpty())
        return;
    // Pausing first stops the timer, so no tick moves FTag while the user steps.
    Pause();
    const int n = int(FSlideList.size());
    // Wraps both ways: with 5 slides, stepping back from 0 gives 4.
    FTag = By > 0 ? (FTag + 1 >= n ? 0 : FTag + 1) : (FTag - 1 < 0 ? n - 1 : FTag - 1);
    ShowCurrentSlide();
}

void TfrmSlideshow::ShowCurrentSlide()
{
    EndTransition();
    // Tick is false, so no transition plays.
    ShowSlide(FTag, false);
}

void TfrmSlideshow::SpeedItemClick(QAction*, int Interval)
{
    FSlideTimer.setInterval(Interval);
}

void TfrmSlideshow::CustomClick()
{
    if (!frmSlideShowSpeed)
        return;
    // Both callbacks act on this window's slide timer; show() below runs showEvent, which reads
    // Interval.
    frmSlideShowSpeed->Interval = [this] { return FSlideTimer.interval(); };
    frmSlideShowSpeed->SetInterval = [this](int Interval) { FSlideTimer.setInterval(Interval); };
    frmSlideShowSpeed->show();
    frmSlideShowSpeed->raise();
}

void TfrmSlideshow::miPauseClick()
{
    // The item has already inverted its check mark.
    if (MenuItem(QStringLiteral("miPause"))->isChecked()) {
        FSlideTimer.stop();
        Label(QStringLiteral("lblPaused"))->show();
    } else {
        Label(QStringLiteral("lblPaused"))->hide();
        FSlideTimer.start();
    }
}

void TfrmSlideshow::miExitslideClick()
{
    FSlideTimer.stop();
    // The check mark goes from checked to unchecked, so SlideShowToggled does nothing;
    // FSlideShowRunning stays true until a later restore.
    tbtnSlideshowClick();
    hide();
    Label(QStringLiteral("lblPaused"))->hide();
    if (FHost)
        FHost->ActivateMain();
}

void TfrmSlideshow::Escape()
{
    // Only acts during a show, while the item is checked.
    if (!FHost || !FHost->ItemChecked())
        return;
    MenuItem(QStringLiteral("miPause"))->setChecked(false);
    FSlideTimer.stop();
    // Unchecks the toolbar item; with the timer already stopped, no restore tick follows.
    tbtnSlideshowClick();
    EndTransition();
    hide();
    if (frmSlideShowSpeed)
        frmSlideShowSpeed->hide();
    // Clearing the list and both indexes makes a late decode answer store nothing, and the next
    // show start from scratch.
    FSlideList.clear();
    FAheadIndex = FRequestIndex = -1;
    FWaiting = false;
    // Effects are switched off and their label reset; the help label keeps its state.
    QLabel* effects = Label(QStringLiteral("lblEffects"));
    effects->setText(QStringLiteral("Click to Show Effects"));
    effects->setStyleSheet(QString::fromLatin1(kWhite));
    effects->setProperty("tag", 0);
    FShowEffects = false;
    FHost->ActivateMain();
}

void TfrmSlideshow::lblHelpClick()
{
    QLabel* help = Label(QStringLiteral("lblHelp"));
    // A tag of 0 means the help is hidden, so this click shows it.
    const bool on = help->property("tag").toInt() == 0;
    // Only these three hints follow the help toggle; lblPaused follows the pause state.
    for (const char* name : {"lblArrows", "lblOptions", "lblQuit"})
        Label(QString::fromLatin1(name))->setVisible(on);
    help->setStyleSheet(QString::fromLatin1(on ? kLime : kWhite));
    help->setText(on ? QStringLiteral("Click to Hide Help") : QStringLiteral("Click for Help"));
    help->setProperty("tag", on ? 1 : 0);
}

void TfrmSlideshow::lblEffectsClick()
{
    QLabel* effects = Label(QStringLiteral("lblEffects"));
    const bool on = effects->property("tag").toInt() == 0;
    effects->setStyleSheet(QString::fromLatin1(on ? kLime : kWhite));
    effects->setText(on ? QStringLiteral("Click to Stop Effects") : QStringLiteral("Click to Show Effects"));
    effects->setProperty("tag", on ? 1 : 0);
    FShowEffects = on;
}

void TfrmSlideshow::keyPressEvent(QKeyEvent* event)
{
    plat::guarded([&] {
        switch (event->key()) {
        // Down goes to the next slide and Up to the previous one; both pause the show.
        case Qt::Key_Down: Step(1); break;
        case Qt::Key_Up: Step(-1); break;
        case Qt::Key_Escape: Escape(); break;
        // Other keys go to the base class and return before accept().
        default: QWidget::keyPressEvent(event); return;
        }
        event->accept();
    });
}

void TfrmSlideshow::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (dy != 0)
        plat::guarded([&] { Step(dy < 0 ? 1 : -1); });
    event->accept();
}

void TfrmSlideshow::mousePressEvent(QMouseEvent* event)
{
    plat::guarded([&] {
        // A left click always restarts the timer, whether or not the show was paused.
        if (event->button() == Qt::LeftButton)
            Unpause();
        else if (event->button() == Qt::RightButton)
            FPopup->popup(event->globalPosition().toPoint());
    });
    event->accept();
}

void TfrmSlideshow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FImage->setGeometry(rect());
    // Lowering the view keeps the labels painted above the picture.
    FImage->lower();
}

bool TfrmSlideshow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // These labels take their own clicks ("Esc to Quit" does nothing); a click on the others is
        // a click on the picture.
        const QString name = watched->objectName();
        if (name == QLatin1String("lblHelp"))
            plat::guarded([this] { lblHelpClick(); });
        else if (name == QLatin1String("lblEffects"))
            plat::guarded([this] { lblEffectsClick(); });
        // True consumes the click for these three labels; other labels let it pass on to the
        // window as a click on the picture.
        return name == QLatin1String("lblHelp") || name == QLatin1String("lblEffects") || name == QLatin1String("lblQuit");
    }
    return QWidget::eventFilter(watched, event);
}
