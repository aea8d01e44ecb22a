/*
 * Runs the display's side pages: two Play buttons kept centred over the viewer's viewport, a PDF
 * page and an office-document page, each a stack showing either a QPdfView or a text in its place.
 * A PDF is loaded straight into its view; a Word or Excel file first goes to the
 * DocumentConverter, and its PDF answer is loaded only while its request number is still the
 * latest. The bar under the office page opens the file in its own program and then shows the
 * edit-mode caption, which also keeps a click on the document from opening it again.
 */
#include "mainwindow/DisplayPages.h"

#include "core/VuxIvUtils.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/office/DocumentConverter.h"
#include "platform/shell/Launcher.h"
#include "platform/viewer/ImageView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QLabel>
#include <QLayout>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

QString pdfErrorText(QPdfDocument::Error error, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // None maps to an empty text, which callers read as success; DataNotYetAvailable and Unknown
    // fall through to the general text below.
    switch (error) {
    case QPdfDocument::Error::None: return {};
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("The document %1 was not found.").arg(name);
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("The document %1 is damaged or is not a PDF document.").arg(name);
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("The document %1 is protected by a password and cannot be shown.").arg(name);
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("The document %1 is encrypted in a way that cannot be shown.").arg(name);
    case QPdfDocument::Error::DataNotYetAvailable:
    case QPdfDocument::Error::Unknown: break;
    }
    return QStringLiteral("The document %1 cannot be shown.").arg(name);
}

// A page of a document view over a text shown instead of it.
QStackedWidget* makeDocumentStack(QWidget* body, const QString& viewName, QPdfDocument*& document, QPdfView*& view,
                                  QLabel*& message, QObject* owner)
{
    auto* stack = new QStackedWidget(body);
    // The document's parent is the owner, not the stack, so it is not deleted with the stack's
    // widgets.
    document = new QPdfDocument(owner);
    view = new QPdfView(stack);
    view->setObjectName(viewName);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setDocument(document);
    message = new QLabel(stack);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setMargin(20);
    // The view is added first, the message second; callers switch between them with
    // setCurrentWidget.
    stack->addWidget(view);
    stack->addWidget(message);
    body->layout()->addWidget(stack);
    return stack;
}

} // namespace

TDisplayPages::TDisplayPages(IDisplayPagesHost* Main)
    : QObject(Main->Window()), FMain(Main)
{
    // The Play buttons sit in the middle of the viewer, over the picture, "Play all" under "Play".
    QWidget* viewport = FMain->Dst()->viewport();
    // Both buttons are children of the viewer's viewport, so their positions are viewport
    // coordinates.
    FPlayMe = new QPushButton(QStringLiteral("Play"), viewport);
    FPlayMe->setObjectName(QStringLiteral("btnPlayMe"));
    FPlayAll = new QPushButton(QStringLiteral("Play all"), viewport);
    FPlayAll->setObjectName(QStringLiteral("btnPlayAll"));
    for (QPushButton* b : {FPlayMe, FPlayAll}) {
        b->adjustSize();
        b->setEnabled(false);
        b->hide();
    }
    // Set before DstResize, which does nothing while FViewport is null; the event filter then
    // recentres the buttons on every resize.
    FViewport = viewport;
    DstResize();
    viewport->installEventFilter(this);

    TMainShell* shell = FMain->Shell();
    // The PDF page's document and view are reached later through FPdfDocument and FWeb1, filled in
    // by the call.
    FPdfStack = makeDocumentStack(shell->PageBody(QStringLiteral("tabPDF")), QStringLiteral("Web1"), FPdfDocument,
                                  FWeb1, FPdfMessage, this);

    QWidget* oleBody = shell->PageBody(QStringLiteral("tabOLE"));
    FOleStack = makeDocumentStack(oleBody, QStringLiteral("Ole1"), FOleDocument, FOle1, FOleMessage, this);
    FPanel12 = new QPushButton(EditBarCaption(), oleBody);
    FPanel12->setObjectName(QStringLiteral("Panel12"));
    FPanel12->setFlat(true);
    FPanel12->setCursor(Qt::PointingHandCursor);
    oleBody->layout()->addWidget(FPanel12);
    connect(FPanel12, &QPushButton::clicked, this, [this] { plat::guarded([this] { Panel12Click(); }); });
    // Watched for mouse presses, so a click on the converted document can open it for editing.
    FOle1->viewport()->installEventFilter(this);
    // Leaving the page ends the edit mode the bar announced.
    connect(shell->Pages(), &QTabWidget::currentChanged, this, [this](int) {
        // Any page other than tabOLE becoming current resets the bar to its normal caption.
        if (FMain->Shell()->Pages()->currentWidget() != FMain->Shell()->Page(QStringLiteral("tabOLE")))
            FPanel12->setText(EditBarCaption());
    });

    FConverter = new plat::DocumentConverter(this);
    // The converter's answers carry the request number; both handlers compare it with FOleRequest.
    // The failure kind is not used, only its message.
    connect(FConverter, &plat::DocumentConverter::finished, this,
            [this](quint64 request, const QString& path, const QString& pdf) {
                plat::guarded([&] { ConversionFinished(request, path, pdf); });
            });
    connect(FConverter, &plat::DocumentConverter::failed, this,
            [this](quint64 request, const QString&, plat::DocumentConverter::Failure, const QString& message) {
                plat::guarded([&] { ConversionFailed(request, message); });
            });
}

TDisplayPages::~TDisplayPages() = default;

void TDisplayPages::DstResize()
{
    if (!FViewport)
        return;
    const QSize area = FViewport->size();
    for (QPushButton* b : {FPlayMe, FPlayAll})
        b->move((area.width() - b->width()) / 2, (area.height() - b->height()) / 2);
    // Both buttons are centred first, then "Play all" drops by Play's height plus 10: a 400 x 300
    // viewport and 80 x 30 buttons put Play at (160, 135) and "Play all" at (160, 175).
    FPlayAll->move(FPlayAll->x(), FPlayAll->y() + FPlayMe->height() + 10);
}

void TDisplayPages::ShowPlayButtons(bool Show)
{
    FPlayMe->setVisible(Show);
    FPlayAll->setVisible(Show);
    if (Show) {
        FPlayMe->raise();
        FPlayAll->raise();
    }
}

void TDisplayPages::SetTabShown(const QString& Page, bool Shown)
{
    QTabWidget* pages = FMain->Shell()->Pages();
    QWidget* page = FMain->Shell()->Page(Page);
    // A page name the shell does not know, or a page not among the tabs, is ignored.
    const int index = page ? pages->indexOf(page) : -1;
    if (index < 0)
        return;
    // Hiding the current tab first makes the display page current, so the user is left on it
    // rather than on another tab.
    if (!Shown && pages->currentIndex() == index)
        ActivatePage(QStringLiteral("tabDisplay"));
    pages->setTabVisible(index, Shown);
}

void TDisplayPages::ActivatePage(const QString& Page)
{
    if (QWidget* page = FMain->Shell()->Page(Page))
        FMain->Shell()->Pages()->setCurrentWidget(page);
}

void TDisplayPages::ShowPdf(const QString& Path)
{
    QTabWidget* pages = FMain->Shell()->Pages();
    QWidget* page = FMain->Shell()->Page(QStringLiteral("tabPDF"));
    // The tab is titled with the document's file name.
    pages->setTabText(pages->indexOf(page), QFileInfo(Path).fileName());
    // The previous document is closed before the new load, whose error code decides between the
    // view and the message.
    FPdfDocument->close();
    const QString problem = pdfErrorText(FPdfDocument->load(Path), Path);
    FPdfMessage->setText(problem);
    FPdfStack->setCurrentWidget(problem.isEmpty() ? static_cast<QWidget*>(FWeb1) : FPdfMessage);
    SetTabShown(QStringLiteral("tabPDF"), true);
    ActivatePage(QStringLiteral("tabPDF"));
}

QString TDisplayPages::PdfMessage() const
{
    return FPdfStack->currentWidget() == FPdfMessage ? FPdfMessage->text() : QString();
}

void TDisplayPages::ShowOfficeDocument(const QString& Path, bool FocusDocument)
{
    QTabWidget* pages = FMain->Shell()->Pages();
    QWidget* page = FMain->Shell()->Page(QStringLiteral("tabOLE"));
    // A new file: caption reset, "converting" text shown and a fresh request sent; its number
    // replaces FOleRequest, so answers for earlier files are dropped.
    if (Path != FLastOleFile) {
        FLastOleFile = Path;
        pages->setTabText(pages->indexOf(page), QFileInfo(Path).fileName());
        FPanel12->setText(EditBarCaption());
        FOleDocument->close();
        ShowOleMessage(ConvertingCaption());
        // Opening the page focuses the document view; the focus goes back where the choice was made
        // (the thumbnail list for the list's own files), so the arrow keys go on stepping through files.
        QWidget* chooser = QApplication::focusWidget();
        // The focus holder is read before the page is activated, since activating it moves the
        // focus to the document view.
        SetTabShown(QStringLiteral("tabOLE"), true);
        ActivatePage(QStringLiteral("tabOLE"));
        if (FocusDocument)
            chooser = FMain->lvThumbs()->ActiveView();
        if (chooser)
            chooser->setFocus();
        FOleRequest = FConverter->convert(Path);
        return;
    }
    // The same file again: no new conversion; the page comes back with whatever it shows,
    // converted document or message.
    SetTabShown(QStringLiteral("tabOLE"), true);
    ActivatePage(QStringLiteral("tabOLE"));
    if (FocusDocument)
        FOle1->setFocus();
}

void TDisplayPages::ShowOleMessage(const QString& Text)
{
    FOleMessage->setText(Text);
    FOleStack->setCurrentWidget(FOleMessage);
}

void TDisplayPages::ConversionFinished(quint64 Request, const QString& Path, const QString& Pdf)
{
    if (Request != FOleRequest)
        return;   // an answer for a document chosen before the one shown now
    // The converted PDF is loaded, but any error text names the original document (Path), not the
    // converted file.
    const QString problem = pdfErrorText(FOleDocument->load(Pdf), Path);
    if (!problem.isEmpty()) {
        ShowOleMessage(problem);
        return;
    }
    FOleStack->setCurrentWidget(FOle1);
}

void TDisplayPages::ConversionFailed(quint64 Request, const QString& Message)
{
    // A failure for a request other than the latest is dropped, as in ConversionFinished.
    if (Request == FOleRequest)
        ShowOleMessage(Message);
}

QString TDisplayPages::OleMessage() const
{
    return FOleStack->currentWidget() == FOleMessage ? FOleMessage->text() : QString();
}

QString TDisplayPages::EditBarText() const
{
    return FPanel12->text();
}

void TDisplayPages::Panel12Click()
{
    // Nothing to open before an office document has been shown.
    if (FLastOleFile.isEmpty())
        return;
    const int result = plat::openPath(FLastOleFile);
    // The code treats results above 32 as success and shows the edit-mode caption, which the event
    // filter checks to allow one opening only; lower values become a message through
    // ShellExecuteErrorText.
    if (result > 32) {
        FPanel12->setText(EditModeCaption());
        return;
    }
    QString text = QStringLiteral("The document could not be opened for editing.");
    ShellExecuteErrorText(result, text);
    plat::showMessage(text);
}

bool TDisplayPages::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only the pointer is compared: while the window is taken down its viewer may already be gone.
    if (Watched == FViewport && Event->type() == QEvent::Resize && FViewport)
        DstResize();
    // A click on the document opens it for editing, once: not while it is open already.
    if (Watched == FOle1->viewport() && Event->type() == QEvent::MouseButtonPress &&
        FOleStack->currentWidget() == FOle1 && FPanel12->text() != EditModeCaption())
        plat::guarded([this] { Panel12Click(); });
    // The event is never consumed: the viewport still resizes and the document view still gets the
    // click.
    return QObject::eventFilter(Watched, Event);
}
