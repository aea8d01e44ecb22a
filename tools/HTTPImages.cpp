/*
 * The grabber window's behaviour. The constructor builds the address box, the hidden result label
 * and a vertical toolbar in a raised frame, and registers the window in frmHTTPImages. SetHost
 * makes the TWebGrabRun that "Save Images" starts; when that run finishes, the item is enabled
 * again and its page failure goes to the result label, which refits the height. While the window
 * is shown, the watcher's move, activate and click reports reach FollowWindow and SelectWindow,
 * and closing or destroying the window stops the watcher. TBItem7Click takes the address from the
 * box, which typing and drops fill, or else from the PRIMARY selection once a browser was
 * selected.
 */
#include "tools/HTTPImages.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/x11/X11Capture.h"
#include "tools/HTTPImagesHost.h"
#include "tools/Watch.h"
#include "tools/WebGrabRun.h"
#include "tools/WebImagesProgress.h"
#include "tools/WebLinks.h"

#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// Set by the constructor; the destructor clears it only while it still points at that window.
TfrmHTTPImages* frmHTTPImages = nullptr;

namespace {

// The WM_CLASS names of the common browsers of Linux desktops (instance or class).
const char* const kBrowserClasses[] = {"firefox", "Navigator", "chromium", "Chromium", "Google-chrome",
                                       "Epiphany", "konqueror", "falkon"};

// The one http or https address a text holds, or "".
QString singleAddress(const QString& Text)
{
    const QString t = Text.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char(' ')))
        return QString();
    const QUrl url(t, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                   && !url.host().isEmpty()
               ? t
               : QString();
}

} // namespace

TfrmHTTPImages::TfrmHTTPImages(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmHTTPImages"));
    setWindowTitle(QStringLiteral("Pivora - Grab Web Images!"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);   // the main window makes it narrower
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    edtAddress = new QLineEdit(this);
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtAddress->setPlaceholderText(QStringLiteral("Address"));
    edtAddress->setToolTip(QStringLiteral("The web page's address: type or paste it, or drop a link here"));
    layout->addWidget(edtAddress);
    lblResult = new QLabel(this);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setTextFormat(Qt::PlainText);
    lblResult->setWordWrap(true);
    // As wide as the window, never wider: a long word is cut, and the tip holds the whole text.
    lblResult->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblResult->hide();
    layout->addWidget(lblResult);
    auto* panel = new QFrame(this);
    FPanel = panel;
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    TBToolbar1 = new QToolBar(panel);
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->setOrientation(Qt::Vertical);
    TBToolbar1->setMovable(false);
    TBToolbar1->setFloatable(false);
    TBToolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    TBToolbar1->setIconSize(QSize(24, 24));
    auto item = [this](const char* name, const char* caption) {
        QAction* a = TBToolbar1->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // Save HTML and Full Save are made but stay hidden; ApplyIcons still gives them icons.
    TBItem8 = item("TBItem8", "Save HTML");
    TBItem8->setVisible(false);
    TBItem6 = item("TBItem6", "Full Save");
    TBItem6->setVisible(false);
    TBItem7 = item("TBItem7", "Save Images");
    TBItem2 = item("TBItem2", "Options");
    TBItem1 = item("TBItem1", "Quit");
    TBToolbar1->addSeparator();
    TBItem3 = item("TBItem3", "Help");
    panelLayout->addWidget(TBToolbar1);
    layout->addWidget(panel, 1);
    // The start width is 123, with the height at which the address box and every toolbar item show
    // whole.
    resize(123, NeededHeight(123));

    // Options and Help do nothing until SetHost has given a host.
    connect(TBItem7, &QAction::triggered, this, [this] { plat::guarded([this] { TBItem7Click(); }); });
    connect(TBItem2, &QAction::triggered, this, [this] {
        if (FHost)
            plat::guarded([this] { FHost->ShowWebOptions(); });
    });
    connect(TBItem1, &QAction::triggered, this, [this] { close(); });
    connect(TBItem3, &QAction::triggered, this, [this] {
        if (FHost)
            plat::guarded([this] { FHost->ShowHelpTopic(QStringLiteral("Web3")); });
    });
    // A single-shot delay of 150 ms. FollowWindow restarts it for each move, so a burst of moves
    // places the window once more, 150 ms after the last move, and only while the window is shown.
    FSettle = new QTimer(this);
    FSettle->setSingleShot(true);
    FSettle->setInterval(150);
    connect(FSettle, &QTimer::timeout, this, [this] {
        if (isVisible())
            PlaceNextTo(plat::x11::WindowId(FSettle->property("window").toUInt()));
    });
    frmHTTPImages = this;
}

TfrmHTTPImages::~TfrmHTTPImages()
{
    // The watcher stops before the run is destroyed.
    StopWatching();
    FRun.reset();
    if (frmHTTPImages == this)
        frmHTTPImages = nullptr;
}

void TfrmHTTPImages::SetHost(IHTTPImagesHost* Host)
{
    FHost = Host;
    // The old run is destroyed first, together with its connection. With a null host there is no
    // run, and TBItem7Click does nothing.
    FRun.reset();
    if (FHost) {
        FRun = std::make_unique<TWebGrabRun>(*FHost);
        // This is the progress window current at this call; a later SetProgress replaces it.
        FRun->SetProgress(frmWebImagesProgress);
        connect(FRun.get(), &TWebGrabRun::Finished, this, [this] {
            TBItem7->setEnabled(true);
            ShowResult(FRun->PageFailure());
        });
    }
    ApplyIcons();
}

void TfrmHTTPImages::SetProgress(TfrmWebImagesProgress* Progress)
{
    if (FRun)
        FRun->SetProgress(Progress);
}

void TfrmHTTPImages::ApplyIcons()
{
    if (!FHost)
        return;
    // Each action takes the image of one main-window item, named as the host knows it.
    const std::pair<QAction*, const char*> icons[] = {
        {TBItem7, "btnSave"}, {TBItem2, "TBItem4"}, {TBItem1, "mnuExit"}, {TBItem3, "TBItem1"},
        {TBItem8, "mnuSave"}, {TBItem6, "TBItem11"},
    };
    for (const auto& [a, item] : icons)
        a->setIcon(FHost->ItemIcon(QString::fromLatin1(item)));
    // The images make the items taller.
    FitHeight(false);
}

void TfrmHTTPImages::ShowResult(const QString& Text)
{
    // Nothing changes when the text and the label's visibility already match. For example, an
    // empty text with the label hidden returns here.
    if (Text == lblResult->text() && lblResult->isHidden() == Text.isEmpty())
        return;
    lblResult->setText(Text);
    lblResult->setToolTip(Text);
    lblResult->setVisible(!Text.isEmpty());
    // The fit is exact, so a cleared result shrinks the window again.
    FitHeight(true);
}

int TfrmHTTPImages::NeededHeight(int Width) const
{
    const QMargins m = layout()->contentsMargins();
    const QMargins p = FPanel->layout()->contentsMargins();
    // The toolbar's client area, at least as tall as all its items; the address box above it.
    const int bar = m.top() + m.bottom() + p.top() + p.bottom() + 2 * FPanel->frameWidth() + TBToolbar1->sizeHint().height();
    // The toolbar area is never less than 209 pixels, so the example's 190 becomes 209.
    int h = edtAddress->sizeHint().height() + layout()->spacing() + std::max(209, bar);
    if (!lblResult->isHidden())
        h += lblResult->heightForWidth(Width - m.left() - m.right()) + layout()->spacing();
    return h;
}

int TfrmHTTPImages::NeededWidth() const
{
    const QMargins m = layout()->contentsMargins();
    const QMargins p = FPanel->layout()->contentsMargins();
    // Only the toolbar sets this width; the address box and label take whatever width is left.
    return m.left() + m.right() + p.left() + p.right() + 2 * FPanel->frameWidth() + TBToolbar1->sizeHint().width();
}

// Exactly: the needed height (the result shown or gone); else only never less than it.
void TfrmHTTPImages::FitHeight(bool Exactly)
{
    const int h = NeededHeight(width());
    // The minimum height keeps the user from making the window shorter than its contents.
    setMinimumHeight(h);
    if (Exactly ? height() != h : height() < h)
        resize(width(), h);
}

void TfrmHTTPImages::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A narrower window wraps the result into more lines.
    if (event->oldSize().width() != event->size().width() && !lblResult->isHidden())
        FitHeight(false);
}

void TfrmHTTPImages::TBItem7Click()
{
    // Without a host there is no run, and a second click during a run is ignored.
    if (!FRun || FRun->Running())
        return;
    QString address = edtAddress->text().trimmed();
    if (address.isEmpty()) {
        // An empty box needs a selected browser before the selection is read. The address found is
        // written into the box, so the next click uses it directly.
        if (FBrowserWnd == 0) {
            plat::showMessage(QStringLiteral("Click on your browser first"));
            return;
        }
        address = singleAddress(QGuiApplication::clipboard()->text(QClipboard::Selection));
        if (address.isEmpty()) {
            plat::showMessage(QStringLiteral("Browse to a website first"));
            return;
        }
        edtAddress->setText(address);
    }
    // The checked address is the fixed one, but the message shows the typed text. When that text
    // parses with a password, the password is removed from it.
    const QUrl page(FixWebAddress(address), QUrl::TolerantMode);
    if (!plat::HttpClient::isFetchable(page)) {
        // The address as typed, but never its password.
        const QUrl typed(address, QUrl::TolerantMode);
        plat::showMessage(QStringLiteral("Only http and https web pages can be read: ")
                          + (typed.isValid() && !typed.password().isEmpty() ? typed.toString(QUrl::RemovePassword) : address));
        return;
    }
    // The item is disabled and the old failure cleared only when the run really started.
    if (FRun->Start(page)) {
        TBItem7->setEnabled(false);
        ShowResult(QString());
    }
}

bool TfrmHTTPImages::IsBrowserClass(const QString& Instance, const QString& ClassName)
{
    // The comparison is exact and case-sensitive, against either the instance or the class name.
    for (const char* c : kBrowserClasses)
        if (Instance == QLatin1String(c) || ClassName == QLatin1String(c))
            return true;
    return false;
}

bool TfrmHTTPImages::IsBrowserTitle(const QString& Title)
{
    return Title.contains(QLatin1String("Netscape")) || Title.contains(QLatin1String("Microsoft Internet Explorer"));
}

bool TfrmHTTPImages::IsBrowserFrame(plat::x11::WindowId Window)
{
    // Window 0 is never a browser.
    if (Window == 0)
        return false;
    const plat::x11::WindowClass wc = plat::x11::windowClass(Window);
    return IsBrowserClass(wc.instance, wc.className) || IsBrowserTitle(plat::x11::windowTitle(Window));
}

void TfrmHTTPImages::PlaceNextTo(plat::x11::WindowId Window)
{
    plat::x11::Rect outer, client;
    // When the rectangles cannot be read, the window stays where it is.
    if (!plat::x11::windowRects(Window, outer, client))
        return;
    // The grabber's top left goes to the browser frame's top right corner.
    move(outer.right, outer.top);
    raise();
    update();
}

void TfrmHTTPImages::FollowWindow(plat::x11::WindowId Window)
{
    if (!IsBrowserFrame(Window))
        return;
    PlaceNextTo(Window);
    // A window manager may still adjust a moved frame after the move that was reported.
    FSettle->setProperty("window", uint(Window));
    FSettle->start();
}

void TfrmHTTPImages::SelectWindow(plat::x11::WindowId Window)
{
    if (!IsBrowserFrame(Window))
        return;
    // Windows that are not browsers leave the earlier choice in place.
    FBrowserWnd = Window;
    PlaceNextTo(Window);
}

void TfrmHTTPImages::StartWatching()
{
    // The watcher starts only once per showing, and only on X11.
    if (FWatching || !plat::x11::programOnX11())
        return;
    // The watcher and its handlers are made once and reused by later shows.
    if (!FWatch) {
        FWatch = new TWatch(this);
        FWatch->OnWindowMoved = [this](TWatch*, int Handle, const QString&) { FollowWindow(plat::x11::WindowId(Handle)); };
        FWatch->OnWindowActivated = [this](TWatch*, int Handle, const QString&) { SelectWindow(plat::x11::WindowId(Handle)); };
        FWatch->OnMouseDown = [this](TWatch*, Qt::MouseButton, TShiftState, int, int) {
            QRect outer;
            // For a click, the top-level window under the pointer is looked up and its client
            // window is tested.
            if (const plat::x11::WindowId top = plat::x11::topLevelAtPointer(outer))
                SelectWindow(plat::x11::clientWindow(top));
        };
        FWatch->RepeatedEvents = true;
    }
    // If any Start throws, FWatching stays false, so StopWatching does nothing and the next show
    // tries again.
    try {
        FWatch->Start(wkCBT);
        FWatch->Start(wkShell);
        FWatch->Start(wkMouse);
        FWatching = true;
    } catch (const std::exception&) {
        // Without the watcher module the grabber works, only without following.
    }
}

void TfrmHTTPImages::StopWatching()
{
    if (!FWatching || !FWatch)
        return;
    // The kinds stop in the reverse order of starting.
    FWatch->Stop(wkMouse);
    FWatch->Stop(wkShell);
    FWatch->Stop(wkCBT);
    FWatching = false;
}

void TfrmHTTPImages::showEvent(QShowEvent* event)
{
    // The window is centred on the primary screen only at its first show; later shows keep its
    // place.
    if (!FCentred) {
        FCentred = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r(QPoint(), size());
            r.moveCenter(screen->availableGeometry().center());
            move(r.topLeft());
        }
    }
    StartWatching();
    QWidget::showEvent(event);
}

void TfrmHTTPImages::closeEvent(QCloseEvent* event)
{
    StopWatching();
    QWidget::closeEvent(event);
}

void TfrmHTTPImages::dragEnterEvent(QDragEnterEvent* event)
{
    // Links and plain text are accepted; what they hold is checked only when Save Images is
    // clicked.
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText())
        event->acceptProposedAction();
}

void TfrmHTTPImages::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    QString address;
    // The first URL is taken, else the first trimmed line of the text. An empty result leaves the
    // box unchanged and refuses the drop.
    if (data->hasUrls() && !data->urls().isEmpty())
        address = data->urls().first().toString();
    else
        address = data->text().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (address.isEmpty())
        return;
    edtAddress->setText(address);
    event->acceptProposedAction();
}
