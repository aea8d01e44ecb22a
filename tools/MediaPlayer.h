#pragma once
// The media player: a window of its own, on top of the others, that plays audio and video files from
// a play list with seek bar, volume, mute, repeat, next and previous track, full screen and video
// shown centred at its natural size or stretched. Audio files show their ID3v1 tag instead. The
// picture area is the embedded page TfrmMedia, made again when the player was closed.
//
// Playback is Qt Multimedia's player; "open" means the player loaded the file. Everything runs on the
// UI thread; opening a file and reading the track times wait for the player with a time-out, and keep
// user input out meanwhile, so a click cannot start a second open inside the first.
#include "tools/MediaTools.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <map>
#include <vector>

class QAction;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeWidget;
class QVideoWidget;
class TG32_ProgressBar;
class TGradientDock;
class IMediaPlayerHost;

// One row of the play list.
struct TMediaInfo {
    QString FileName;   // without its folder
    QString Length;     // "mm:ss"
    QString Path;
};

// The picture area: the black panel pnlMView with the five tag labels and pnlMediaView, the panel that
// holds the video.
class TfrmMedia : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMedia(QWidget* parent);
    ~TfrmMedia() override;

    QWidget* pnlMView() const { return FMView; }
    QWidget* pnlMediaView() const { return FMediaView; }
    // The video's widget, made at the first call.
    QVideoWidget* VideoWidget();
    QLabel* Label(const QString& Name) const;   // lblArtist, lblAlbum, lblTitle, lblYear, lblComment

    // The labels' texts from a tag (empty texts without one); shown for audio, hidden for video.
    void SetTagLabels(const TID3Tag& Tag);
    void ShowTagLabels(bool Show);

    // The video's natural size; Center: shown at that size centred (when it fits), else stretched.
    void SetVideoSize(QSize Size) { FVideoSize = Size; }
    void pnlMViewResize();
    void CentreMediaView();
    void FillMediaView();
    void SizeMediaViewToVideo();
    // Set while the player lays the view out for a new video: resizing then does nothing.
    bool FLayingOutVideo = false;
    bool FCenter = true;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* FMView;
    QWidget* FMediaView;
    QVideoWidget* FVideo = nullptr;
    std::map<QString, QLabel*> FLabels;
    QSize FVideoSize;
};

class TfrmMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMediaPlayer(QWidget* owner = nullptr);
    ~TfrmMediaPlayer() override;

    static QString BaseCaption() { return QStringLiteral("Pivora Media Player"); }

    // The main window's side (play list, extensions, progress panel); without it the player plays what
    // it is given and reports no progress.
    void SetHost(IMediaPlayerHost* Host) { FHost = Host; }

    // Opens Path (the previous media is released first); 0 when it opened, else a negative code. The
    // window is laid out for its video, or shows its tag for audio; Play is checked, the media paused.
    int OpenMedia(const QString& Path);
    void ReleaseGraph();
    bool HasMedia() const { return FOpen; }
    // Rebuilds the play list (track times read meanwhile) and focuses its first row; plays nothing.
    void SetPlayList(const QStringList& Paths);
    const std::vector<TMediaInfo>& PlayItems() const { return FPlayItems; }
    // Plays the focused play-list row (".rm" and ".ram" go to their own program).
    void vtPlayListClick();
    void NextTrack();
    void PrevTrack();
    void ClearPlayItems();

    void btnPlayClick();
    void btnPauseClick();
    void TBItem1Click();   // Stop
    void btnRepeatClick();
    void btnFullScreenClick();
    void btnVolClick();    // Mute
    void btnCenterClick();
    void VolbarChange(int Position);
    // One tick of the seek timer; the end of the track (the bar at its range) runs the end routine.
    void SeekTimerTimer();
    void SeekBarMouseDown(int X);
    void SeekBarMouseMove(int X);
    void SeekBarMouseUp();

    // The main window's hand-offs: "Play" (the focused thumbnail) and "Play all" (the thumbnail
    // list's media files, or every media file of the search results when their list has the focus).
    void btnPlayMeClick();
    void btnPlayAllClick();

    QString DurationText() const { return FDurationText; }
    QSize VideoSize() const { return {FVideoWidth, FVideoHeight}; }
    bool FullScreen() const { return FFullScreen; }

    QAction* Action(const QString& Name) const;   // btnPlay, btnPause, TBItem1, btnRepeat, ..., TBItemVol
    // The player and its audio output (made at the first call when no track made them).
    QMediaPlayer* Player();
    QAudioOutput* AudioOutput();
    QTreeWidget* vtPlayList() const { return FPlayList; }
    TG32_ProgressBar* SeekBar() const { return FSeekBar; }
    QSlider* Volbar() const { return FVolbar; }
    QTimer* SeekTimer() const { return FSeekTimer; }
    // Runs once after a row that did not play, to go on with the next one.
    QTimer* SkipTimer() const { return FSkipTimer; }
    QWidget* FormContainer() const { return FFormContainer; }
    QWidget* pnlTop() const { return FTop; }
    TGradientDock* Dock(int Number) const { return Number == 1 ? FDock1 : FDock2; }

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormCreate();
    void FormClose();
    void CreateMediaForm();
    // A new player for the next file, with the outputs of the old one.
    void CreatePlayer();
    // Gives the player FSource and waits until it loaded (or refused) it; false on refusal, error or
    // time-out. A refusal that the back end kept to itself leaves its reason in FLoadError.
    bool WaitForLoad();
    // The video's natural size, asked from the stream or from its first frame; empty for audio.
    QSize AskVideoSize();
    void LayOutForVideo();
    void SetVolume(int CentiDecibels);
    void UpdateDurationText();
    void UpdatePositionCaption();
    void EndOfTrack();
    void ResumeAfterEnd(bool Again);
    void NudgeMediaView();
    void FocusRow(int Row);
    void LayOutPlayListColumns();
    int FocusedRow() const;
    bool OpenThroughShell(const QString& Path);

    IMediaPlayerHost* FHost = nullptr;
    QMediaPlayer* FPlayer = nullptr;
    QAudioOutput* FAudio = nullptr;
    float FVolume = 1.0f;   // the audio output's, also while there is none
    QPointer<TfrmMedia> FMedia;
    QUrl FSource;
    QString FLoadError;   // the reason of the last refusal the player did not report itself

    QWidget* FTop = nullptr;
    TGradientDock* FDock1 = nullptr;
    TGradientDock* FDock2 = nullptr;
    QToolBar* FToolbar = nullptr;
    std::map<QString, QAction*> FActions;
    QSlider* FVolbar = nullptr;
    TG32_ProgressBar* FSeekBar = nullptr;
    QSplitter* FSplitter = nullptr;
    QTreeWidget* FPlayList = nullptr;
    QWidget* FFormContainer = nullptr;
    QTimer* FSeekTimer = nullptr;
    QTimer* FSkipTimer = nullptr;
    int FFailedRow = -1;
    QString FFailure;    // the last "Cannot play ..." report
    bool FEndPending = false;    // the player reported its end; the end routine runs next

    std::vector<TMediaInfo> FPlayItems;
    bool FOpen = false;
    bool FOpening = false;
    bool FListing = false;
    bool FEndHandled = false;
    int FVideoWidth = 0;
    int FVideoHeight = 0;
    QString FDurationText = QStringLiteral("00:00");
    bool FSeeking = false;
    bool FFullScreen = false;
    QRect FNormalBounds;
};

extern TfrmMediaPlayer* frmMediaPlayer;
extern TfrmMedia* frmMedia;
