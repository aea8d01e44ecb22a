#pragma once
// The slide show: the selected pictures one after another, full screen on black, at a chosen speed,
// optionally with a random transition between them; and the small window that sets any speed from
// 1 to 1000 ms.
//
// The show's state is the pair (check mark of the main window's toolbar item "Slide Show", slide
// timer on), plus "running", set when a show starts and cleared only by the restore step of a tick:
//   Idle       unchecked, timer off   at program start; after the restore step
//   Running    checked,   timer on    a show started; a left click on the picture; unpause
//   Paused     checked,   timer off   Pause; the arrow keys; the mouse wheel
//   Ended      unchecked, timer off   Esc; "Exit Slide Show" (window hidden, still "running")
//   Restoring  unchecked, timer on    the item toggled while running; a click on the main viewer
//                                     in Ended: the next tick puts the main window back and is Idle
//
// Pictures are decoded through the picture service's one chain (LoadPicture) on the show's own
// worker, reduced to the screen's size and fitted to it there, never on the UI thread; the newest
// request wins. The next slide is decoded while the current one is on screen. A tick
// that comes while a slide still waits for its decode or its transition does nothing, so even at
// 1 ms the show never piles up work. A file that cannot be decoded shows black for its tick; a
// media file keeps the picture on screen.
#include "platform/transitions/Transitions.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>

class ISlideShowHost;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

// The rectangle a picture of Size takes in a view of View: fitted (aspect kept) when it is wider or
// higher than the view, else at its natural size; centred either way.
QRect SlidePictureRect(const QSize& Size, const QSize& View);

// The show's order of Paths: sorted without regard to case, ties broken by case, so two paths that
// differ only in case are two slides; only byte-equal repeats are dropped.
QStringList SortedSlideList(const QStringList& Paths);

// A slide as the show puts it on the screen, with what the decode said of the file.
struct TDecodedSlide {
    QImage Picture;        // null when the file cannot be decoded
    uint8_t TypeCode = 0;  // the file's picture-type code (GetGraphicType)
    QSize Size;            // the whole picture's size
};

// The slide at Path as the show puts it on a screen of Screen: decoded reduced, then fitted to the
// screen when it is larger. For any thread.
TDecodedSlide DecodeSlide(const QString& Path, const QSize& Screen);

// The picture area of the show's window: the slide, or the frame of a running transition, on black.
class TSlideView : public QWidget {
    Q_OBJECT
public:
    explicit TSlideView(QWidget* parent = nullptr);
    void SetPicture(const QImage& Picture);
    const QImage& Picture() const { return FPicture; }
    // Where the picture stands in the view.
    QRect PictureRect() const { return SlidePictureRect(FPicture.size(), size()); }
    // A transition's frame painted at Rect instead of the picture (a null frame ends it).
    void SetFrame(const QImage* Frame, const QRect& Rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FPicture;
    const QImage* FFrame = nullptr;
    QRect FFrameRect;
};

class TfrmSlideShowSpeed : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSlideShowSpeed(QWidget* owner = nullptr);
    ~TfrmSlideShowSpeed() override;

    // The slide timer's interval: read when the window shows, set by every change of the gauge.
    std::function<int()> Interval;
    std::function<void(int)> SetInterval;

    QSlider* SpeedBar() const { return FSpeedBar; }
    QPushButton* Button1() const { return FButton1; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QSlider* FSpeedBar = nullptr;
    QPushButton* FButton1 = nullptr;
};

class TfrmSlideshow : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSlideshow(QWidget* owner = nullptr);
    ~TfrmSlideshow() override;

    static QString Caption() { return QStringLiteral("Pivora Slide Show"); }

    // The main window's side; without it no show starts.
    void SetHost(ISlideShowHost* Host) { FHost = Host; }

    // Fills the slide list from the focused list's selection (one item or none selected: all of them
    // first); false, after its message, when no show can start.
    bool CollectSlideFiles();
    // The toolbar item's click: its check mark inverted, then SlideShowToggled.
    void tbtnSlideshowClick();
    // After the check mark was inverted: a show starts when it is now checked and slides were found.
    void SlideShowToggled();
    // The slide timer's tick.
    void SlideTimerTimer();
    // A click on the main viewer: while running, the timer switched on when off and off when on.
    void DstClick();
    // The slide at Tag shown at once, without a transition (the arrow keys and the wheel).
    void ShowCurrentSlide();
    void EnableSpeedMenu(bool Enable);

    // State (the effect of the show's window and the tests read it).
    QTimer* SlideTimer() { return &FSlideTimer; }
    int Tag() const { return FTag; }
    const QStringList& SlideList() const { return FSlideList; }
    bool SlideShowRunning() const { return FSlideShowRunning; }
    bool ShowEffects() const { return FShowEffects; }
    TSlideView* Image() const { return FImage; }
    QMenu* PopupMenu() const { return FPopup; }
    QAction* MenuItem(const QString& Name) const;
    QLabel* Label(const QString& Name) const;
    // A decode the screen waits for, or a transition on screen: ticks do nothing meanwhile.
    bool DecodePending() const { return FWaiting; }
    bool TransitionRunning() const { return FEffect >= 0; }
    int CurrentEffect() const { return FEffect; }
    // Slides that were shown from a decode made ahead, and decodes requested.
    int AheadHits() const { return FAheadHits; }
    int Decodes() const { return FDecodes; }
    // A decode asked for has not arrived yet (the screen may or may not wait for it).
    bool DecodeBusy() const { return FRequestTicket != 0; }

    // Test seams: the effect a transition uses (default: uniform over the 48), and transitions held
    // at one moment (std::nullopt: they play in real time).
    void SetEffectChooser(std::function<int()> Chooser) { FChooseEffect = std::move(Chooser); }
    void HoldTransitions(std::optional<double> T);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Pause();
    void Unpause();
    void SpeedItemClick(QAction* Item, int Interval);
    void CustomClick();
    void miPauseClick();
    void miExitslideClick();
    void Escape();
    void lblHelpClick();
    void lblEffectsClick();
    void Step(int By);
    void RestoreStep();
    // Shows the slide at Index: at once when its decode is at hand, else once it arrives. Tick: a
    // transition may play (with effects on).
    void ShowSlide(int Index, bool Tick);
    void Present(const TDecodedSlide& Slide, bool Tick);
    void DecodeAhead(int Index);
    void Request(int Index);
    void PictureReady(uint64_t Ticket, const TDecodedSlide& Slide);
    bool IsMedia(const QString& Path) const;
    void StartTransition(int Effect, const QImage& Picture);
    void TransitionFrame();
    void EndTransition();

    ISlideShowHost* FHost = nullptr;
    TSlideView* FImage = nullptr;
    QMenu* FPopup = nullptr;
    QActionGroup* FSpeedGroup = nullptr;
    QTimer FSlideTimer;
    int FTag = 0;
    QStringList FSlideList;
    bool FSlideShowRunning = false;
    QRect FBoundsBeforeSlideShow;
    bool FShowEffects = false;

    QThreadPool FDecoder;
    std::atomic<uint64_t> FLatest{0};
    // The one decode asked for: its slide, its ticket, and whether the screen waits for it.
    int FRequestIndex = -1;
    uint64_t FRequestTicket = 0;
    bool FWaiting = false;
    bool FWaitingTick = false;
    // The slide decoded ahead, ready to show.
    int FAheadIndex = -1;
    QString FAheadPath;
    TDecodedSlide FAhead;
    int FAheadHits = 0;
    int FDecodes = 0;

    // The transition on screen: its effect, the black start, the picture, the frame painted into.
    int FEffect = -1;
    QImage FFrom, FTo, FFrame, FFinal;
    QRect FEffectRect;
    QElapsedTimer FEffectClock;
    QTimer FFrameTimer;
    std::optional<double> FHeld;
    std::function<int()> FChooseEffect;
};

extern TfrmSlideshow* frmSlideshow;
extern TfrmSlideShowSpeed* frmSlideShowSpeed;
