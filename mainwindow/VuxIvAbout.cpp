/*
 * Builds the About dialog: a bold version line, a text about the program and the libraries it is
 * built with, and blue underlined labels that the dialog's event filter turns into links. Showing
 * it plays a two-pass drip unless PlayTransition() is false. The drip runs on a cover widget laid
 * over the dialog and paints frames that a 16 ms timer renders: first down from what was on the
 * screen behind the dialog to white, then up from white to the dialog's own look. The transition
 * ends after kTransitionMs, or as soon as the dialog's size no longer matches the frames, and the
 * cover is then hidden.
 */
#include "mainwindow/VuxIvAbout.h"

#include "core/PivoraOptions.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/SendMail.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/shell/Launcher.h"
#include "platform/transitions/Transitions.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// Set by the constructor; the destructor clears it only while it still names this dialog.
TfrmAbout* frmAbout = nullptr;

namespace {

// About 60 frames a second: a 2000 ms transition gets about 125 timer steps.
constexpr int kFrameMs = 16;

// The libraries this build links.
const char* const kCredits =
    "Pivora shows, edits, converts and prints pictures, plays media, searches for files and "
    "downloads and posts Usenet binaries.\n\n"
    "Built with Qt 6 (with Qt Multimedia and Qt PDF), GStreamer, libjpeg-turbo, libpng, zlib, "
    "libdeflate, LibTIFF, GIFLIB, OpenJPEG, libzip, Nettle, FFTW, PCRE2, XCB, ImageMagick, ISA-L, "
    "libexif, Exiv2, libcurl, GIO and OpenSSL.";

// Paints the transition's current frame over the whole box.
class TTransitionCover : public QWidget {
public:
    // Holds a pointer to the dialog's frame image, so each paint shows whatever TransitionStep
    // last rendered into it.
    TTransitionCover(QWidget* parent, const QImage* frame)
        : QWidget(parent)
        , FFrame(frame)
    {
        // Clicks during the transition fall through to the links and the Close button beneath the
        // cover.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is erased before painting, because the frame has the dialog's size and the
        // cover is laid over the whole dialog, so every pixel gets drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, *FFrame);
    }

private:
    const QImage* FFrame;
};

const TTransition kDripDown{"drip_down", TTransitionKind::Drip, TTransitionDir::Down};
const TTransition kDripUp{"drip_up", TTransitionKind::Drip, TTransitionDir::Up};

} // namespace

bool& TfrmAbout::PlayTransition()
{
    // A function-local static: a single flag shared by every About box, true until a caller sets
    // it through the returned reference.
    static bool play = true;
    return play;
}

TfrmAbout::TfrmAbout(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About "));
    setModal(true);
    frmAbout = this;
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // Without tracking, mouseMoveEvent would come only while a button is held, and the pointer
    // would not turn back to the arrow.
    setMouseTracking(true);

    // Set once: the version the program started with.
    lblVersion = new QLabel(QStringLiteral("Pivora Version ") + PivoraOptions.FullVersion);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    QFont big = lblVersion->font();
    big.setBold(true);
    // For example, a 9 pt font becomes 11.7 pt.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    lblVersion->setFont(big);
    Label1 = new QLabel(QString::fromUtf8(kCredits));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // Label2 goes on its own line under the text; the other four links go into the captioned grid
    // below.
    Label2 = Link("Label2", TMainShell::NetworkLibraryAddress());
    Label5 = Link("Label5", TMainShell::BugReportAddress());
    Label7 = Link("Label7", TMainShell::ForumAddress());
    Label9 = Link("Label9", TMainShell::HomePageAddress());
    Label11 = Link("Label11", TMainShell::ContactAddress());
    btnClose = new QPushButton(QStringLiteral("Close"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    auto* links = new QGridLayout;
    // The array order gives grid rows 0 to 3, with the caption in column 0 and the link in column
    // 1.
    const std::pair<const char*, QLabel*> rows[] = {{"Submit bug reports to: ", Label5},
                                                    {"Pivora Forums: ", Label7},
                                                    {"Pivora main web site: ", Label9},
                                                    {"Mail Pivora: ", Label11}};
    int r = 0;
    for (const auto& [caption, link] : rows) {
        links->addWidget(new QLabel(QString::fromLatin1(caption)), r, 0);
        links->addWidget(link, r++, 1, Qt::AlignLeft);
    }
    // Column 1 takes the extra width, and the links stay left-aligned in it.
    links->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* l = new QVBoxLayout(this);
    l->addWidget(lblVersion);
    l->addWidget(Label1);
    l->addWidget(Label2, 0, Qt::AlignLeft);
    l->addLayout(links);
    l->addLayout(buttons);
    setMinimumWidth(460);
    // Settles the dialog's size before showing; ShowModal centres with this rect(), and the
    // transition images are taken at this size.
    adjustSize();

    // The cover stays outside the layout, so it does not change the dialog's size; StartTransition
    // gives it the whole rect.
    FCover = new TTransitionCover(this, &FFrame);
    FTransitionTimer.setInterval(kFrameMs);
    connect(&FTransitionTimer, &QTimer::timeout, this, [this] { TransitionStep(); });
}

TfrmAbout::~TfrmAbout()
{
    if (frmAbout == this)
        frmAbout = nullptr;
}

// A Maximum size policy keeps the label no wider than its text, so the clickable area is the text
// itself; the dialog's event filter handles its clicks.
QLabel* TfrmAbout::Link(const char* Name, const QString& Address)
{
    auto* label = new QLabel(Address);
    label->setObjectName(QString::fromLatin1(Name));
    QPalette blue = label->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 0xFF));
    label->setPalette(blue);
    QFont underlined = label->font();
    underlined.setUnderline(true);
    label->setFont(underlined);
    label->setCursor(Qt::PointingHandCursor);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    label->installEventFilter(this);
    return label;
}

int TfrmAbout::ShowModal()
{
    // Centred on the primary screen's free area; with no screen the dialog stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release inside the label counts, so pressing on a link and letting go
    // outside it opens nothing. The event position is in the label's own coordinates, which is why
    // label->rect() is used.
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        // The contact link starts a mail; every other link opens its own text as an address.
        // Returning true consumes the release.
        if (label == Label11)
            Label11Click();
        else
            plat::openUrl(label->text());   // the result is not looked at
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::mouseMoveEvent(QMouseEvent* event)
{
    // Away from the links the pointer is the arrow (each link keeps its hand).
    unsetCursor();
    QDialog::mouseMoveEvent(event);
}

void TfrmAbout::Label11Click()
{
    // When SendMail reports a non-zero result, kNoMailClientText is shown.
    SendMail(QStringLiteral("[Insert your subject here]"), QStringLiteral("Greetings"), {}, {}, {}, {},
             Label11->text(), [](int result) {
                 if (result != 0)
                     plat::showMessage(kNoMailClientText);
             });
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base showEvent, so grab() and the screen grab in StartTransition happen once
    // the dialog is being shown.
    if (PlayTransition())
        StartTransition();
}

void TfrmAbout::StartTransition()
{
    const QSize size = this->size();
    // grab() can return a larger image on a high-density display, so it is scaled to the dialog's
    // size to match FFrame.
    FTo = TransitionImage(grab().toImage().scaled(size));
    // What was on the screen where the box comes up, when the display lets it be read.
    QImage behind;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        behind = screen->grabWindow(0, x(), y(), size.width(), size.height()).toImage();
    FBlank = QImage(size, QImage::Format_RGB32);
    FBlank.fill(Qt::white);
    FFrom = behind.size() == size ? TransitionImage(behind) : FBlank;
    // TransitionStep compares this size with the dialog's, so a resize mid-way ends the
    // transition.
    FFrame = QImage(size, QImage::Format_RGB32);
    FCover->setGeometry(rect());
    FCover->raise();
    FCover->show();
    FTransitionClock.start();
    // The first frame is painted at once, so the dialog is covered before the first timer tick.
    TransitionStep();
    FTransitionTimer.start();
}

void TfrmAbout::TransitionStep()
{
    // t runs from 0 to 1. At 500 ms t is 0.25, and the downward pass is at 0.5; at 1500 ms t is
    // 0.75, and the upward pass is at 0.5.
    const double t = std::min(1.0, double(FTransitionClock.elapsed()) / kTransitionMs);
    // Hiding the cover reveals the real dialog.
    if (t >= 1.0 || FFrame.size() != size()) {
        FTransitionTimer.stop();
        FCover->hide();
        return;
    }
    // Down from what was there to the box's white, then back up from white to the box.
    if (t < 0.5)
        RenderTransition(kDripDown, FFrom, FBlank, t * 2, FFrame);
    else
        RenderTransition(kDripUp, FBlank, FTo, t * 2 - 1, FFrame);
    // Schedules a repaint of the cover, which draws the new frame.
    FCover->update();
}
