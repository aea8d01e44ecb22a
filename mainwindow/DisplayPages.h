#pragma once
// What the display routines show besides the picture itself: the Play buttons on the viewer, the
// "Document" page with its PDF view, and the Word/Excel page (tabOLE), where LibreOffice converts the
// document to PDF in the background and the bar below it opens the original for editing.
//
// A conversion answers later, so every answer carries its request: only the answer to the latest
// Word/Excel request is shown, one for a document chosen earlier is dropped. The converter caches its
// results by path, size and modification time, and the page converts nothing while the same document
// is chosen again (FLastOleFile).
#include "mainwindow/MainWindowHooks.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QImage;
class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QStackedWidget;
class QWidget;
namespace plat {
class DocumentConverter;
}

// Steps of the page-strip, animation and icon pages that run inside the display; each may be unset.
struct TDisplayHooks {
    // A TIFF of several pages: the page strip loads them (its errors are its own to report).
    std::function<void(const QString& Path)> LoadTiffPages;
    // Every picture shown empties and hides the page strip first.
    std::function<void()> ClearTiffPages;
    // The strip holds (or is loading) the pages of this file as it is now: the same file shown
    // again keeps them, and what their load reported is not said twice.
    std::function<bool(const QString& Path)> HoldsTiffPages;
    // A GIF shown: the animation page's picture loads the file.
    std::function<void(const QString& Path)> LoadAnimatedGif;
    // An icon file shown: the icon page lists its images.
    std::function<void(const QString& Path)> LoadIconList;
};

class TDisplayPages : public QObject {
    Q_OBJECT
public:
    explicit TDisplayPages(IDisplayPagesHost* Main);
    ~TDisplayPages() override;

    static QString EditBarCaption() { return QStringLiteral("Click Document or this Bar to Edit"); }
    static QString EditModeCaption() { return QStringLiteral("Document in Edit Mode"); }
    static QString ConvertingCaption() { return QStringLiteral("Converting..."); }

    // "Play" and "Play all" on the viewer; the media player connects to their clicks (they stay
    // disabled until it does).
    QPushButton* btnPlayMe() const { return FPlayMe; }
    QPushButton* btnPlayAll() const { return FPlayAll; }
    void ShowPlayButtons(bool Show);
    // The viewer resized: both buttons centred in it, then "Play all" moved down by the height of
    // "Play" and 10 pixels.
    void DstResize();

    // Shows or hides a page's tab (and its sheet) by its name; hiding the current page makes the
    // Display page current.
    void SetTabShown(const QString& Page, bool Shown);
    void ActivatePage(const QString& Page);

    // The Document page: the PDF at Path, its tab captioned with the file name, made the current page.
    // A document that cannot be opened (damaged, protected by a password) shows why instead.
    void ShowPdf(const QString& Path);
    QPdfDocument* PdfDocument() const { return FPdfDocument; }
    QString PdfMessage() const;   // the text shown instead of the document; "" when it shows

    // The Word/Excel page: shown and made current; a document other than FLastOleFile is converted
    // (showing "Converting..." meanwhile) and the focus returns to the thumbnail list (FocusDocument)
    // or where it was; the same document again gives the document view the focus (FocusDocument).
    void ShowOfficeDocument(const QString& Path, bool FocusDocument);
    QString FLastOleFile;
    plat::DocumentConverter* Converter() const { return FConverter; }
    QPdfDocument* OleDocument() const { return FOleDocument; }
    QString OleMessage() const;   // "Converting...", or why it cannot be shown; "" when it shows
    QString EditBarText() const;
    // The bar (or a click on the document): opens the original in its own program.
    void Panel12Click();

    TDisplayHooks Hooks;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ConversionFinished(quint64 Request, const QString& Path, const QString& Pdf);
    void ConversionFailed(quint64 Request, const QString& Message);
    void ShowOleMessage(const QString& Text);

    IDisplayPagesHost* FMain;
    QPointer<QWidget> FViewport;   // the viewer's, which the Play buttons sit on
    QPushButton* FPlayMe = nullptr;
    QPushButton* FPlayAll = nullptr;

    QStackedWidget* FPdfStack = nullptr;
    QPdfDocument* FPdfDocument = nullptr;
    QPdfView* FWeb1 = nullptr;
    QLabel* FPdfMessage = nullptr;

    QStackedWidget* FOleStack = nullptr;
    QPdfDocument* FOleDocument = nullptr;
    QPdfView* FOle1 = nullptr;
    QLabel* FOleMessage = nullptr;
    QPushButton* FPanel12 = nullptr;
    plat::DocumentConverter* FConverter = nullptr;
    quint64 FOleRequest = 0;
};
