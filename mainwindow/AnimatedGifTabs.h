#pragma once
// The "Animated Gifs" and "Animated Info" pages. The first plays the displayed GIF on the white
// panel Panel3 (ImageAnimate centred in it) at a speed chosen in its own menu bar; the second lists
// the frames of the focused file as thumbnails, made on a worker when the page is opened.
//
// The play steps through the file with plat::GifStepper (one frame decoded per step) while the
// animation page is the current page, each frame for its delay x 100 / speed, at least 10 ms (a
// delay of 0 would otherwise step as fast as the loop turns).
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QListWidget;
class QMenuBar;
class QTimer;
class QWidget;
class TfrmMain;
namespace plat {
class GifStepper;
}

class TAnimatedGifTabs : public QObject {
    Q_OBJECT
public:
    explicit TAnimatedGifTabs(TfrmMain* Main);
    ~TAnimatedGifTabs() override;

    static constexpr int kMinFrameMs = 10;
    // The Info page lists at most this many frames (each thumbnail is held in memory).
    static constexpr int kMaxInfoFrames = 1000;
    static constexpr int kInfoThumbSize = 80;

    // The display shows a GIF: the play opens it (and the Info page is emptied).
    void LoadAnimatedGif(const QString& Path);
    // ShowAnimatedGifTabs / HideAnimatedGifTabs' own steps.
    void Show();
    void Hide();
    void Panel3Resize();
    // The speed items of the page's menu ("Half", "Full", "Fast", "Fastest").
    void MenuItem12Click();
    void MenuItem13Click();
    void MenuItem14Click();
    void MenuItem15Click();
    // The Info page was opened: its frames are made unless it holds some.
    void LoadAnimatedInfo();

    int Speed() const { return FSpeed; }
    void SetSpeed(int Percent);   // clamped to 0..1000
    bool Playing() const;
    // How long the frame with this delay stays at the current speed.
    int FrameInterval(int DelayMs) const;
    QString LoadedFile() const { return FPath; }
    QLabel* ImageAnimate() const { return FImage; }
    QWidget* Panel3() const { return FPanel3; }
    QListWidget* mvAnimatedInfo() const { return FInfo; }
    QAction* Item(const QString& Name) const;

    // Every frame put on screen, with its index and its delay (tests compare them).
    std::function<void(int Index, const QImage& Frame, int DelayMs)> FrameShown;

private:
    void StartPlay();
    void StopPlay();
    void NextFrame();
    void UpdatePlay();
    void InfoFrames(quint64 Generation, const QList<QImage>& Thumbs, const QStringList& Sizes, bool Last);

    TfrmMain* FMain;
    QWidget* FPanel3 = nullptr;
    QLabel* FImage = nullptr;
    QMenuBar* FMenu = nullptr;
    QActionGroup* FSpeedGroup = nullptr;
    QListWidget* FInfo = nullptr;
    QTimer* FTimer = nullptr;
    std::unique_ptr<plat::GifStepper> FStepper;
    QString FPath;
    QSize FGifSize;
    bool FShown = false;
    int FSpeed = 100;
    std::shared_ptr<std::atomic<quint64>> FInfoGeneration;
    QString FInfoFile;
};
