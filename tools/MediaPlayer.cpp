#include "tools/MediaPlayer.h"

#include "core/widgets/G32_ProgressBar.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/GradientDock.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/shell/Launcher.h"
#include "platform/strings/StringList.h"
#include "platform/themes/DeferredIcon.h"
#include "tools/MediaPlayerHost.h"

#include <QAction>
#include <QApplication>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <cmath>

TfrmMediaPlayer* frmMediaPlayer = nullptr;
TfrmMedia* frmMedia = nullptr;

namespace {

constexpr int kLoadTimeoutMs = 5000;        // the longest an open waits for the player's answer
constexpr int kFirstFrameTimeoutMs = 3000;  // the longest an open waits for a video's first picture
constexpr int kPlayListWidth = 150;
constexpr int kFailedTrackShownMs = 1500;   // how long "Cannot play ..." shows before the next row starts

// ".rm" and ".ram" go to their own program; the comparison is case-sensitive, so ".RM" plays here.
bool isRealMedia(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix == QLatin1String("rm") || suffix == QLatin1String("ram");
}

QString upperExtension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix.toUpper();
}

void processPending()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// TfrmMedia

TfrmMedia::TfrmMedia(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMedia"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FMView = new QWidget(this);
    FMView->setObjectName(QStringLiteral("pnlMView"));
    FMView->setAutoFillBackground(true);
    QPalette black = FMView->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    FMView->setPalette(black);
    layout->addWidget(FMView);

    const char* labels[][2] = {{"lblArtist", "Artist:"}, {"lblAlbum", "Album:"}, {"lblTitle", "Title: "},
                               {"lblYear", "Year:"},     {"lblComment", "Comment:"}};
    int y = 8;
    for (const auto& l : labels) {
        auto* label = new QLabel(QString::fromLatin1(l[1]), FMView);
        label->setObjectName(QString::fromLatin1(l[0]));
        label->setTextFormat(Qt::PlainText);
        label->move(8, y);
        label->resize(360, label->sizeHint().height());
        y += label->sizeHint().height() + 4;
        FLabels[label->objectName()] = label;
    }

    FMediaView = new QWidget(FMView);
    FMediaView->setObjectName(QStringLiteral("pnlMediaView"));
    auto* viewLayout = new QVBoxLayout(FMediaView);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    FMediaView->hide();

    FMView->installEventFilter(this);
    frmMedia = this;
}

QVideoWidget* TfrmMedia::VideoWidget()
{
    // Made when a player first shows into it: the media back end starts with it, which a start of
    // the program that plays nothing never waits for.
    if (!FVideo) {
        FVideo = new QVideoWidget(FMediaView);
        FVideo->setObjectName(QStringLiteral("VideoWindow"));
        FVideo->setAspectRatioMode(Qt::IgnoreAspectRatio);
        FMediaView->layout()->addWidget(FVideo);
    }
    return FVideo;
}

TfrmMedia::~TfrmMedia()
{
    if (frmMedia == this)
        frmMedia = nullptr;
}

QLabel* TfrmMedia::Label(const QString& Name) const
{
    const auto it = FLabels.find(Name);
    return it == FLabels.end() ? nullptr : it->second;
}

void TfrmMedia::SetTagLabels(const TID3Tag& Tag)
{
    Label(QStringLiteral("lblArtist"))->setText(QStringLiteral("Artist: ") + Tag.Artist);
    Label(QStringLiteral("lblTitle"))->setText(QStringLiteral("Title: ") + Tag.Title);
    Label(QStringLiteral("lblAlbum"))->setText(QStringLiteral("Album: ") + Tag.Album);
    Label(QStringLiteral("lblYear"))->setText(QStringLiteral("Year: ") + Tag.Year);
    Label(QStringLiteral("lblComment"))->setText(QStringLiteral("Comment: ") + Tag.Comment);
    for (auto& [name, label] : FLabels)
        label->resize(std::max(label->sizeHint().width(), 360), label->height());
}

void TfrmMedia::ShowTagLabels(bool Show)
{
    for (auto& [name, label] : FLabels)
        label->setVisible(Show);
    FMediaView->setVisible(!Show);
}

void TfrmMedia::CentreMediaView()
{
    const QSize area = FMView->size();
    const QSize size = FMediaView->size();
    FMediaView->move((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

void TfrmMedia::FillMediaView()
{
    FMediaView->setGeometry(FMView->rect());
}

void TfrmMedia::SizeMediaViewToVideo()
{
    FMediaView->resize(FVideoSize);
    CentreMediaView();
}

void TfrmMedia::pnlMViewResize()
{
    if (FLayingOutVideo)
        return;
    if (!FCenter) {
        FillMediaView();
        return;
    }
    const QSize area = FMView->size();
    if (area.height() < FVideoSize.height() || area.width() < FVideoSize.width())
        FillMediaView();
    else
        FMediaView->resize(FVideoSize);
    CentreMediaView();
}

bool TfrmMedia::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FMView && Event->type() == QEvent::Resize)
        plat::guarded([this] { pnlMViewResize(); });
    return QWidget::eventFilter(Watched, Event);
}

// ---------------------------------------------------------------------------------------------------
// TfrmMediaPlayer

TfrmMediaPlayer::TfrmMediaPlayer(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmMediaPlayer"));
    setWindowTitle(BaseCaption());
    frmMediaPlayer = this;
    FormCreate();
}

TfrmMediaPlayer::~TfrmMediaPlayer()
{
    // The media goes first: the back end may deadlock when an output is taken from a busy player.
    ReleaseGraph();
    if (FPlayer)
        FPlayer->setVideoOutput(nullptr);
    delete FPlayer;
    FPlayer = nullptr;
    ClearPlayItems();
    if (frmMediaPlayer == this)
        frmMediaPlayer = nullptr;
}

void TfrmMediaPlayer::FormCreate()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The top bar: the transport and view items on a dock with the gradient background.
    FTop = new QWidget(this);
    FTop->setObjectName(QStringLiteral("pnlTop"));
    FTop->setFixedHeight(27);
    auto* topLayout = new QHBoxLayout(FTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    FDock1 = new TGradientDock(FTop);
    FDock1->setObjectName(QStringLiteral("TBDock1"));
    topLayout->addWidget(FDock1);
    FToolbar = new QToolBar(FDock1);
    FToolbar->setObjectName(QStringLiteral("Toolbar"));
    FToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FToolbar->setIconSize(QSize(16, 16));
    FDock1->AddToolbar(FToolbar);

    struct Item {
        const char *name, *caption, *hint;
        void (TfrmMediaPlayer::*handler)();
    };
    const Item items[] = {
        {"btnPlay", "Play", nullptr, &TfrmMediaPlayer::btnPlayClick},
        {"btnPause", "Pause", nullptr, &TfrmMediaPlayer::btnPauseClick},
        {"TBItem1", "Stop", nullptr, &TfrmMediaPlayer::TBItem1Click},
        {"btnRepeat", "Repeat", nullptr, &TfrmMediaPlayer::btnRepeatClick},
        {"btnFullScreen", "Full Screen", "Show Full Screen", &TfrmMediaPlayer::btnFullScreenClick},
        {"btnNext", "Next", "Next Track", &TfrmMediaPlayer::NextTrack},
        {"btnPrev", "Prev", "Previous Track", &TfrmMediaPlayer::PrevTrack},
        {"btnVol", "Mute", "Press to mute", &TfrmMediaPlayer::btnVolClick},
        {"btnCenter", "Center", nullptr, &TfrmMediaPlayer::btnCenterClick},
    };
    for (const Item& i : items) {
        QAction* a = FToolbar->addAction(QString::fromLatin1(i.caption));
        a->setObjectName(QString::fromLatin1(i.name));
        if (i.hint)
            a->setToolTip(QString::fromLatin1(i.hint));
        // Every item but Stop, Next and Prev keeps a check mark, which its handler sets itself.
        const bool checkable = i.handler != &TfrmMediaPlayer::NextTrack && i.handler != &TfrmMediaPlayer::PrevTrack &&
                               i.handler != &TfrmMediaPlayer::TBItem1Click;
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [this, a, handler = i.handler, checkable] {
            // The handlers invert the check marks themselves, as a click on an item does.
            if (checkable)
                a->setChecked(!a->isChecked());
            plat::guarded([&] { (this->*handler)(); });
        });
        FActions[a->objectName()] = a;
    }
    // From the icon theme when first drawn: the window starts hidden.
    Action(QStringLiteral("btnVol"))->setIcon(plat::deferredIcon([] { return QIcon::fromTheme(QStringLiteral("audio-volume-high")); }));
    Action(QStringLiteral("btnCenter"))->setChecked(true);
    Action(QStringLiteral("btnNext"))->setVisible(true);
    Action(QStringLiteral("btnPrev"))->setVisible(true);
    column->addWidget(FTop);

    // The play list at the right of the picture area, with the splitter between them.
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("RxSplitter1"));
    FFormContainer = new QWidget(FSplitter);
    FFormContainer->setObjectName(QStringLiteral("FormContainer1"));
    FFormContainer->setAutoFillBackground(true);
    QPalette black = FFormContainer->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    black.setColor(QPalette::Text, Qt::white);
    FFormContainer->setPalette(black);
    auto* containerLayout = new QVBoxLayout(FFormContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    FPlayList = new QTreeWidget(FSplitter);
    FPlayList->setObjectName(QStringLiteral("vtPlayList"));
    FPlayList->setColumnCount(2);
    FPlayList->setHeaderHidden(true);
    FPlayList->setRootIsDecorated(false);
    FPlayList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FPlayList->setSelectionMode(QAbstractItemView::SingleSelection);
    FPlayList->setPalette(black);
    FPlayList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FPlayList->header()->setStretchLastSection(true);
    FPlayList->header()->setMinimumSectionSize(20);
    FPlayList->setColumnWidth(0, 98);
    FPlayList->viewport()->installEventFilter(this);
    FSplitter->addWidget(FFormContainer);
    FSplitter->addWidget(FPlayList);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    FSplitter->setSizes({380 - kPlayListWidth, kPlayListWidth});
    connect(FPlayList, &QTreeWidget::itemClicked, this, [this] { plat::guarded([this] { vtPlayListClick(); }); });
    column->addWidget(FSplitter, 1);

    // The bottom bar: the volume gauge, then the seek bar along the bottom.
    FDock2 = new TGradientDock(this);
    FDock2->setObjectName(QStringLiteral("TBDock2"));
    auto* bottom = new QToolBar(FDock2);
    bottom->setObjectName(QStringLiteral("Toolbar2"));
    bottom->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* vol = bottom->addAction(QStringLiteral("Vol"));
    vol->setObjectName(QStringLiteral("TBItemVol"));
    FActions[vol->objectName()] = vol;
    FVolbar = new QSlider(Qt::Horizontal, bottom);
    FVolbar->setObjectName(QStringLiteral("Volbar"));
    FVolbar->setRange(0, 150);
    FVolbar->setValue(75);
    FVolbar->setFixedWidth(120);
    bottom->addWidget(FVolbar);
    FDock2->AddToolbar(bottom);
    connect(FVolbar, &QSlider::valueChanged, this, [this](int v) { plat::guarded([&] { VolbarChange(v); }); });
    column->addWidget(FDock2);

    FSeekBar = new TG32_ProgressBar(this);
    FSeekBar->setObjectName(QStringLiteral("SeekBar"));
    FSeekBar->setToolTip(QStringLiteral("Click and drag to position media"));
    FSeekBar->setFixedHeight(12);
    FSeekBar->SetMax(0);
    connect(FSeekBar, &TG32_ProgressBar::MouseDown, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, int x, int) { plat::guarded([&] { SeekBarMouseDown(x); }); });
    connect(FSeekBar, &TG32_ProgressBar::MouseMove, this,
            [this](Qt::KeyboardModifiers, int x, int) { plat::guarded([&] { SeekBarMouseMove(x); }); });
    connect(FSeekBar, &TG32_ProgressBar::MouseUp, this,
            [this](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { plat::guarded([&] { SeekBarMouseUp(); }); });
    column->addWidget(FSeekBar);

    FSkipTimer = new QTimer(this);
    FSkipTimer->setObjectName(QStringLiteral("SkipTimer"));
    FSkipTimer->setSingleShot(true);
    FSkipTimer->setInterval(kFailedTrackShownMs);
    connect(FSkipTimer, &QTimer::timeout, this, [this] {
        plat::guarded([this] {
            // The row that failed is still the focused one and nothing else was opened meanwhile.
            if (!FOpen && FocusedRow() == FFailedRow)
                NextTrack();
        });
    });

    FSeekTimer = new QTimer(this);
    FSeekTimer->setObjectName(QStringLiteral("SeekTimer"));
    FSeekTimer->setInterval(1000);
    connect(FSeekTimer, &QTimer::timeout, this, [this] { plat::guarded([this] { SeekTimerTimer(); }); });

    // The player and its audio output are made with the first track (CreatePlayer): the media back
    // end takes long to start, and a start of the program that plays nothing never waits for it.
    CreateMediaForm();

    // 380 x 241 client pixels, centred on the screen.
    resize(380, 241);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        move(work.center() - QPoint(190, 120));
    }
}

void TfrmMediaPlayer::CreateMediaForm()
{
    if (FMedia)
        return;
    FMedia = new TfrmMedia(FFormContainer);
    FMedia->FCenter = Action(QStringLiteral("btnCenter"))->isChecked();
    FMedia->SetVideoSize(VideoSize());
    FFormContainer->layout()->addWidget(FMedia);
    if (FPlayer)
        FPlayer->setVideoOutput(FMedia->VideoWidget());
}

QAction* TfrmMediaPlayer::Action(const QString& Name) const
{
    const auto it = FActions.find(Name);
    return it == FActions.end() ? nullptr : it->second;
}

void TfrmMediaPlayer::ReleaseGraph()
{
    FSeekTimer->stop();
    FSkipTimer->stop();
    FOpen = false;
    FEndPending = false;
    FSource = QUrl();
    if (!FPlayer)
        return;
    FPlayer->stop();
    FPlayer->setSource(QUrl());
}

bool TfrmMediaPlayer::WaitForLoad()
{
    // Only what the player reports for this source counts.
    bool failed = false;
    const auto settled = [&] {
        const auto s = FPlayer->mediaStatus();
        return failed || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::NoMedia;
    };
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, [&] {
        failed = true;
        loop.quit();
    });
    // A failure that the back end keeps to itself would otherwise end the wait only at the time-out.
    FLoadError.clear();
    TLoadErrorWatch watch(FSource, [&](const QString& why) {
        FLoadError = why;
        failed = true;
        loop.quit();
    });
    connect(FPlayer, &QMediaPlayer::mediaStatusChanged, &loop, [&] {
        if (settled())
            loop.quit();
    });
    connect(FPlayer, &QMediaPlayer::errorOccurred, &loop, [&] {
        failed = true;
        loop.quit();
    });
    FPlayer->setSource(FSource);
    if (!settled()) {
        timeout.start(kLoadTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return !failed && FPlayer->mediaStatus() == QMediaPlayer::LoadedMedia;
}

void TfrmMediaPlayer::CreatePlayer()
{
    if (FPlayer) {
        // Released first: the back end may deadlock when an output is taken from a busy player.
        FPlayer->stop();
        FPlayer->setSource(QUrl());
        FPlayer->setVideoOutput(nullptr);
        delete FPlayer;
    }
    if (!FAudio) {
        FAudio = new QAudioOutput(this);
        FAudio->setVolume(FVolume);
    }
    PrepareMediaBackEnd();
    FPlayer = new QMediaPlayer(this);
    FPlayer->setAudioOutput(FAudio);
    if (FMedia)
        FPlayer->setVideoOutput(FMedia->VideoWidget());
    // The end of a track, as the player reports it, runs the same end routine as the timer's test.
    // It runs just after the report, not inside it: the next file replaces this player, and a
    // player made inside the old one's report may not answer until the load times out.
    connect(FPlayer, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status != QMediaPlayer::EndOfMedia)
            return;
        QPointer<QMediaPlayer> ended(FPlayer);
        if (FEndHandled) {
            // The timer's test took this end up first and rewound the player; the player's own report,
            // already on its way then, comes after and leaves it stopped. What the end chose is put back.
            QTimer::singleShot(0, this, [this, ended] {
                if (ended && ended == FPlayer && FEndHandled && FOpen && !FOpening &&
                    FPlayer->playbackState() == QMediaPlayer::StoppedState)
                    plat::guarded([this] { ResumeAfterEnd(Action(QStringLiteral("btnRepeat"))->isChecked()); });
            });
            return;
        }
        FEndPending = true;
        QTimer::singleShot(0, this, [this, ended] {
            if (ended && ended == FPlayer && FEndPending)
                plat::guarded([this] { EndOfTrack(); });
        });
    });
    // A stream without a container (MPEG video or audio alone) tells its length only once it plays.
    connect(FPlayer, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (!FOpen || duration <= 0)
            return;
        FSeekBar->SetMax(int(std::lround(duration / 1000.0)));
        UpdateDurationText();
    });
}

QSize TfrmMediaPlayer::AskVideoSize()
{
    // Paused, the player shows the first picture (the media waits for Play in that state). A stream
    // without a container (MPEG video or audio alone) tells no length until it plays, and the back
    // end ends such a stream at once when it is played from the paused state: it stays loaded.
    if (FPlayer->duration() > 0)
        FPlayer->pause();
    if (!FPlayer->hasVideo())
        return {};
    const QList<QMediaMetaData> tracks = FPlayer->videoTracks();
    const int active = FPlayer->activeVideoTrack();
    if (active >= 0 && active < tracks.size()) {
        const QSize size = tracks[active].value(QMediaMetaData::Resolution).toSize();
        if (size.isValid() && !size.isEmpty())
            return size;
    }
    QVideoSink* sink = FMedia ? FMedia->VideoWidget()->videoSink() : nullptr;
    if (!sink)
        return {};
    if (!sink->videoSize().isEmpty())
        return sink->videoSize();
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(sink, &QVideoSink::videoFrameChanged, &loop, [&](const QVideoFrame& frame) {
        if (frame.isValid())
            loop.quit();
    });
    connect(FPlayer, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    timeout.start(kFirstFrameTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return sink->videoSize();
}

void TfrmMediaPlayer::LayOutForVideo()
{
    FMedia->FLayingOutVideo = true;
    FMedia->ShowTagLabels(false);
    FMedia->SetVideoSize(VideoSize());
    // The window grows (never shrinks) to show the bars, the video and the play list, and stays on the
    // work area.
    const int needHeight = FTop->height() + FVideoHeight + FDock2->sizeHint().height() + FSeekBar->height();
    const int needWidth = (FPlayList->isVisible() ? FPlayList->width() : kPlayListWidth) + FVideoWidth +
                          FSplitter->handleWidth();
    const QSize client(std::max(width(), needWidth), std::max(height(), needHeight));
    if (client != size() && !FFullScreen) {
        resize(client);
        if (QScreen* s = screen()) {
            const QRect frame = frameGeometry();
            const QRect kept = KeepInsideWorkArea(frame, s->availableGeometry());
            if (kept != frame) {
                move(kept.topLeft() + (pos() - frame.topLeft()));
                resize(kept.size() - (frame.size() - size()));
            }
        }
    }
    FMedia->SizeMediaViewToVideo();
    FMedia->FLayingOutVideo = false;
    FMedia->pnlMViewResize();
}

int TfrmMediaPlayer::OpenMedia(const QString& Path)
{
    if (FOpening || FListing)
        return -2;
    ReleaseGraph();
    const TID3Tag tag = ReadID3Tag(Path);
    CreateMediaForm();
    // Each file gets a player of its own: one that failed or broke off may keep its error.
    CreatePlayer();
    FOpening = true;
    bool loaded = false;
    if (IsPlayableFile(Path)) {
        FSource = QUrl::fromLocalFile(Path);
        loaded = WaitForLoad();
    }
    const QSize video = loaded ? AskVideoSize() : QSize();
    FOpening = false;
    // A file without a sound or a picture stream cannot be played either (a header and no data).
    if (!loaded || FPlayer->error() != QMediaPlayer::NoError || (!FPlayer->hasAudio() && !FPlayer->hasVideo())) {
        // Nothing plays; the caption says which file and why.
        QString why = FPlayer->errorString().trimmed();
        if (why.isEmpty())
            why = FLoadError.trimmed();
        if (why.isEmpty()) {
            const QFileInfo info(Path);
            why = !info.exists() && !info.isSymLink() ? QStringLiteral("the file does not exist")
                  : !IsPlayableFile(Path)            ? QStringLiteral("it is not a regular file")
                  : loaded                           ? QStringLiteral("it holds no sound or picture")
                                                     : QStringLiteral("the file did not open in time");
        }
        if (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        FFailure = QStringLiteral("Cannot play %1: %2").arg(QFileInfo(Path).fileName(), why);
        setWindowTitle(FFailure);
        // The caption changes with the next file: the report is kept where the window keeps them.
        if (FHost)
            FHost->ReportFailure(FFailure);
        ReleaseGraph();
        FSeekBar->SetMax(0);
        FSeekBar->SetPosition(0);
        FDurationText = FormatMediaTime(0);
        return -1;
    }
    FOpen = true;
    FEndHandled = false;
    FMedia->SetTagLabels(tag);
    FVideoWidth = video.width();
    FVideoHeight = video.height();
    if (video.isEmpty()) {
        FVideoWidth = FVideoHeight = 0;
        FMedia->SetVideoSize({});
        FMedia->ShowTagLabels(true);
    } else {
        LayOutForVideo();
    }
    FSeekBar->SetMax(int(std::lround(FPlayer->duration() / 1000.0)));
    FSeekBar->SetPosition(0);
    // The gauge's volume, also while Mute is checked.
    SetVolume(GaugeVolume(FVolbar->value()));
    UpdateDurationText();
    UpdatePositionCaption();
    Action(QStringLiteral("btnPlay"))->setChecked(true);
    if (isVisible()) {
        raise();
        activateWindow();
    }
    return 0;
}

void TfrmMediaPlayer::SetVolume(int CentiDecibels)
{
    FVolume = LinearVolume(CentiDecibels);
    if (FAudio)
        FAudio->setVolume(FVolume);
}

QMediaPlayer* TfrmMediaPlayer::Player()
{
    if (!FPlayer)
        CreatePlayer();
    return FPlayer;
}

QAudioOutput* TfrmMediaPlayer::AudioOutput()
{
    Player();
    return FAudio;
}

void TfrmMediaPlayer::UpdateDurationText()
{
    FDurationText = FormatMediaTime(FPlayer->duration() * 10'000);
}

void TfrmMediaPlayer::UpdatePositionCaption()
{
    setWindowTitle(BaseCaption() + QStringLiteral(" - ") + FormatMediaTime(FPlayer->position() * 10'000) +
                   QStringLiteral(" / ") + FDurationText);
}

void TfrmMediaPlayer::ClearPlayItems()
{
    while (!FPlayItems.empty())
        FPlayItems.pop_back();
}

void TfrmMediaPlayer::SetPlayList(const QStringList& Paths)
{
    if (FListing || FOpening)
        return;
    FListing = true;
    FPlayList->clear();
    ClearPlayItems();
    if (FHost)
        FHost->ShowFileProgress(int(Paths.size()), QStringLiteral("Getting Track Times..."));
    processPending();
    for (int i = 0; i < Paths.size(); ++i) {
        if (FHost)
            FHost->SetFileProgress(i);
        const QString& path = Paths[i];
        FPlayItems.push_back({QFileInfo(path).fileName(), FormatSecondsTime(GetStreamLength(path)), path});
    }
    if (FHost) {
        FHost->SetFileProgress(0);
        FHost->HideFileProgress();
    }
    processPending();
    for (const TMediaInfo& info : FPlayItems) {
        auto* row = new QTreeWidgetItem(FPlayList, {info.FileName, info.Length});
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setToolTip(0, info.Path);
    }
    FListing = false;
    if (!FPlayItems.empty())
        FocusRow(0);
    CreateMediaForm();
    FMedia->CentreMediaView();
}

int TfrmMediaPlayer::FocusedRow() const
{
    QTreeWidgetItem* current = FPlayList->currentItem();
    return current ? FPlayList->indexOfTopLevelItem(current) : -1;
}

void TfrmMediaPlayer::FocusRow(int Row)
{
    QTreeWidgetItem* item = FPlayList->topLevelItem(Row);
    if (!item)
        return;
    FPlayList->setCurrentItem(item);
    FPlayList->clearSelection();
    item->setSelected(true);
}

bool TfrmMediaPlayer::OpenThroughShell(const QString& Path)
{
    // No program for the file: here the desktop has none registered for its type.
    const int result = ShellOpen(Path);
    if (result == plat::kLaunchFileNotFound || result == plat::kLaunchNoAssociation)
        plat::showMessage(QStringLiteral("RealPlayer not found"));
    return result > 32;
}

void TfrmMediaPlayer::NudgeMediaView()
{
    // The video is placed again over its panel.
    if (!FMedia)
        return;
    QWidget* view = FMedia->pnlMediaView();
    view->resize(view->width() + 1, view->height());
    view->resize(view->width() - 1, view->height());
}

void TfrmMediaPlayer::vtPlayListClick()
{
    if (FOpening || FListing)
        return;
    const int row = FocusedRow();
    if (row < 0 || row >= int(FPlayItems.size()) || !FPlayList->topLevelItem(row)->isSelected())
        return;
    const QString path = FPlayItems[std::size_t(row)].Path;
    if (isRealMedia(path)) {
        OpenThroughShell(path);
        return;
    }
    const bool opened = OpenMedia(path) == 0;
    btnPlayClick();
    show();
    CreateMediaForm();
    FMedia->show();
    NudgeMediaView();
    raise();
    activateWindow();
    // A row that does not play keeps its reason (a mark and its tip); the message shows a moment in
    // the caption, then the list goes on with the next row.
    if (!opened)
        if (QTreeWidgetItem* item = FPlayList->topLevelItem(row)) {
            item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setToolTip(0, path + QLatin1Char('\n') + FFailure);
        }
    if (!opened && row + 1 < FPlayList->topLevelItemCount()) {
        FFailedRow = row;
        FSkipTimer->start();
    }
}

void TfrmMediaPlayer::NextTrack()
{
    const int row = FocusedRow();
    if (row < 0)
        return;
    if (row + 1 < FPlayList->topLevelItemCount()) {
        FocusRow(row + 1);
        vtPlayListClick();
        return;
    }
    FPlayList->clearSelection();
    FPlayList->setCurrentItem(nullptr);
}

void TfrmMediaPlayer::PrevTrack()
{
    const int row = FocusedRow();
    if (row < 0)
        return;
    if (row > 0) {
        FocusRow(row - 1);
        vtPlayListClick();
        return;
    }
    FPlayList->clearSelection();
    FPlayList->setCurrentItem(nullptr);
}

void TfrmMediaPlayer::btnPlayClick()
{
    if (!FOpen)
        return;
    FEndHandled = false;
    FPlayer->play();
    FSeekTimer->start();
    Action(QStringLiteral("btnPause"))->setChecked(false);
    Action(QStringLiteral("btnPlay"))->setChecked(true);
    NudgeMediaView();
}

void TfrmMediaPlayer::btnPauseClick()
{
    QAction* pause = Action(QStringLiteral("btnPause"));
    pause->setChecked(!pause->isChecked());
    if (!FOpen)
        return;
    if (!Action(QStringLiteral("btnPlay"))->isChecked()) {
        pause->setChecked(!pause->isChecked());
        return;
    }
    if (pause->isChecked())
        FPlayer->pause();
    else
        FPlayer->play();
}

void TfrmMediaPlayer::TBItem1Click()
{
    FSkipTimer->stop();   // Stop also ends a list that was going on past a file that did not play
    if (!FOpen)
        return;
    FPlayer->stop();
    FPlayer->setPosition(0);
    // Paused at the start, the first picture shows.
    FPlayer->pause();
    FSeekTimer->stop();
    FSeekBar->SetPosition(0);
    Action(QStringLiteral("btnPlay"))->setChecked(false);
    Action(QStringLiteral("btnPause"))->setChecked(false);
    UpdatePositionCaption();
}

void TfrmMediaPlayer::btnRepeatClick()
{
    QAction* repeat = Action(QStringLiteral("btnRepeat"));
    repeat->setChecked(!repeat->isChecked());
}

void TfrmMediaPlayer::SeekTimerTimer()
{
    if (!FOpen)
        return;
    if (FEndPending) {    // the player reported the end and it has not been run yet
        EndOfTrack();
        return;
    }
    FSeekBar->SetPosition(int(std::lround(FPlayer->position() / 1000.0)));
    UpdatePositionCaption();
    // While the length is not known yet, the player's own end report ends the track.
    if (FPlayer->duration() > 0 && FSeekBar->Position() >= FSeekBar->Max())
        EndOfTrack();
    else
        FEndHandled = false;
}

void TfrmMediaPlayer::EndOfTrack()
{
    FEndPending = false;
    // Once per end: the player's report and the timer's test may both see the same end.
    if (!FOpen || FOpening || FEndHandled)
        return;
    FEndHandled = true;
    FPlayer->stop();
    if (Action(QStringLiteral("btnRepeat"))->isChecked()) {
        ResumeAfterEnd(true);
        return;
    }
    ResumeAfterEnd(false);
    Action(QStringLiteral("btnPlay"))->setChecked(false);
    NextTrack();
}

void TfrmMediaPlayer::ResumeAfterEnd(bool Again)
{
    // From the start: played again (Repeat), otherwise paused on the first picture.
    FPlayer->setPosition(0);
    FSeekBar->SetPosition(0);
    if (Again)
        FPlayer->play();
    else
        FPlayer->pause();
}

void TfrmMediaPlayer::SeekBarMouseDown(int X)
{
    FSeeking = true;
    SeekBarMouseMove(X);
}

void TfrmMediaPlayer::SeekBarMouseMove(int X)
{
    if (!FSeeking)
        return;
    const int seconds = SeekBarPosition(FSeekBar->Max(), X, FSeekBar->width());
    FSeekBar->SetPosition(seconds);
    if (!FOpen)
        return;
    FPlayer->setPosition(qint64(seconds) * 1000);
    setWindowTitle(BaseCaption() + QStringLiteral(" - ") + FormatMediaTime(FPlayer->position() * 10'000));
}

void TfrmMediaPlayer::SeekBarMouseUp()
{
    FSeeking = false;
}

void TfrmMediaPlayer::VolbarChange(int Position)
{
    if (FOpen)
        SetVolume(GaugeVolume(Position));
}

void TfrmMediaPlayer::btnVolClick()
{
    QAction* mute = Action(QStringLiteral("btnVol"));
    mute->setChecked(!mute->isChecked());
    if (mute->isChecked()) {
        if (FOpen)
            SetVolume(MutedVolume);
        mute->setIcon(QIcon::fromTheme(QStringLiteral("audio-volume-muted")));
        FVolbar->setEnabled(false);
    } else {
        if (FOpen)
            SetVolume(GaugeVolume(FVolbar->value()));
        FVolbar->setEnabled(true);
        mute->setIcon(QIcon::fromTheme(QStringLiteral("audio-volume-high")));
    }
}

void TfrmMediaPlayer::btnCenterClick()
{
    QAction* center = Action(QStringLiteral("btnCenter"));
    center->setChecked(!center->isChecked());
    if (!FMedia)
        return;
    FMedia->FCenter = center->isChecked();
    if (center->isChecked())
        FMedia->SizeMediaViewToVideo();
    else
        FMedia->FillMediaView();
}

void TfrmMediaPlayer::btnFullScreenClick()
{
    QAction* item = Action(QStringLiteral("btnFullScreen"));
    item->setChecked(!item->isChecked());
    FFullScreen = !FFullScreen;
    item->setChecked(FFullScreen);
    if (FFullScreen) {
        FNormalBounds = geometry();
        // The bounds first: bounds set after the full-screen state would take the state back from
        // the window while the screen stays covered, and leaving would then keep it covered.
        if (QScreen* s = QGuiApplication::primaryScreen())
            setGeometry(s->geometry());
        setWindowState(windowState() | Qt::WindowFullScreen);
        item->setText(QStringLiteral("Normal Screen"));
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        setGeometry(FNormalBounds);
        FTop->show();
        item->setText(QStringLiteral("Full Screen"));
    }
}

void TfrmMediaPlayer::LayOutPlayListColumns()
{
    // The length column keeps room for "mm:ss"; the name column is 98 pixels when that leaves it,
    // else what is left (a wider list gives the rest to the length).
    const int margin = 2 * (FPlayList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FPlayList) + 1);
    const int length = FPlayList->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + margin + 2;
    // (The header is hidden, so its last section does not stretch: both widths are set here.)
    const int width = FPlayList->viewport()->width();
    const int name = std::clamp(width - length, 20, 98);
    if (FPlayList->columnWidth(0) != name)
        FPlayList->setColumnWidth(0, name);
    if (FPlayList->columnWidth(1) != std::max(width - name, 20))
        FPlayList->setColumnWidth(1, std::max(width - name, 20));
}

bool TfrmMediaPlayer::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FPlayList->viewport() && Event->type() == QEvent::Resize)
        plat::guarded([this] { LayOutPlayListColumns(); });
    return QWidget::eventFilter(Watched, Event);
}

void TfrmMediaPlayer::keyPressEvent(QKeyEvent* Event)
{
    if (Event->key() == Qt::Key_Escape) {
        plat::guarded([this] { btnFullScreenClick(); });
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TfrmMediaPlayer::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    raise();
    activateWindow();
}

void TfrmMediaPlayer::FormClose()
{
    // Closed in full screen, the player opens again as the normal window it was.
    if (FFullScreen)
        btnFullScreenClick();
    ReleaseGraph();
    FSeekBar->SetPosition(0);
    Action(QStringLiteral("btnPlay"))->setChecked(false);
    Action(QStringLiteral("btnPause"))->setChecked(false);
    if (FMedia) {
        if (FPlayer)
            FPlayer->setVideoOutput(nullptr);
        delete FMedia.data();
    }
}

void TfrmMediaPlayer::closeEvent(QCloseEvent* Event)
{
    plat::guarded([this] { FormClose(); });
    QWidget::closeEvent(Event);
}

// ---------------------------------------------------------------------------------------------------
// The main window's hand-offs

void TfrmMediaPlayer::btnPlayMeClick()
{
    if (!FHost || FOpening || FListing)
        return;
    const QString path = FHost->FocusedThumbPath();
    if (path.isEmpty())
        return;
    FHost->SetSelectedPath(path);
    if (isRealMedia(path)) {
        OpenThroughShell(path);
        return;
    }
    plat::StringList& list = FHost->PlayList();
    list.clear();
    list.add(path);
    SetPlayList(list.strings());
    vtPlayListClick();
}

void TfrmMediaPlayer::btnPlayAllClick()
{
    if (!FHost || FOpening || FListing)
        return;
    plat::StringList& list = FHost->PlayList();
    if (FHost->SearchResultsFocused()) {
        list.clear();
        FPlayList->clear();
        for (const QString& path : FHost->SearchResultPaths())
            if (FHost->IsMediaExtension(upperExtension(path)))
                list.add(path);
        if (list.isEmpty())
            return;
        SetPlayList(list.strings());
        vtPlayListClick();
        return;
    }
    const QString focused = FHost->FocusedThumbPath();
    if (focused.isEmpty())
        return;
    const QStringList items = FHost->ThumbPaths();
    FHost->ShowFileProgress(int(items.size()), QStringLiteral("Scanning..."));
    processPending();
    FHost->SetSelectedPath(focused);
    FPlayList->clear();
    list.clear();
    for (int i = 0; i < items.size(); ++i) {
        FHost->SetFileProgress(i + 1);
        if (QFileInfo(items[i]).isFile() && FHost->IsMediaExtension(upperExtension(items[i])))
            list.add(items[i]);
    }
    FHost->SetFileProgress(0);
    SetPlayList(list.strings());
    vtPlayListClick();
}
