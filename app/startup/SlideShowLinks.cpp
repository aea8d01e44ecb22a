/*
 * Connects a slide show window to the main window in both directions. A host object answers the
 * show's questions about the thumbnail or results list, the viewer's picture, the window's bounds
 * and the toolbar item's check mark. The shell's two items, the thumbnail list's running check and
 * left presses on the viewer call back into the show. Every callback holds the show through a
 * QPointer, so one that fires after the show is destroyed does nothing or gives a default answer.
 * With a null Results, every results query answers false, zero or an empty list.
 */
#include "app/startup/SlideShowLinks.h"

#include "mainwindow/DecodeFile.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/viewer/ImageView.h"
#include "tools/SlideShow.h"
#include "tools/SearchResultsPane.h"
#include "tools/SlideShowHost.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeView>

namespace {

class TMainSlideShowHost final : public ISlideShowHost {
public:
    TMainSlideShowHost(TfrmMain& Main, TSearchResultsPane* Results)
        : FMain(&Main)
        , FResults(Results)
    {
    }

    // Any list but Results counts as the thumbnails: it is focused when the focus widget is the
    // list itself or lies anywhere inside it, and not focused when the application has no focus
    // widget.
    bool ListFocused(TList List) const override
    {
        if (List == TList::Results)
            return FResults && FResults->ResultsFocused();
        const QWidget* f = QApplication::focusWidget();
        const TThumbList* thumbs = FMain->lvThumbs();
        return f && (f == thumbs || thumbs->isAncestorOf(f));
    }
    int SelectedCount(TList List) const override
    {
        if (List == TList::Results)
            return FResults ? int(FResults->SelectedPaths().size()) : 0;
        return int(FMain->lvThumbs()->SelectedRows().size());
    }
    void SelectAll(TList List) override
    {
        if (List == TList::Results) {
            if (FResults)
                FResults->SelectAllResults();
            return;
        }
        FMain->lvThumbs()->SelectAll();
    }
    QStringList SelectedPaths(TList List) const override
    {
        if (List == TList::Results)
            return FResults ? FResults->SelectedPaths() : QStringList();
        // Rows whose full path is empty are skipped, so this list can be shorter than
        // SelectedCount.
        QStringList paths;
        const TThumbModel* model = FMain->lvThumbs()->Model();
        const QList<int> rows = FMain->lvThumbs()->SelectedRows();
        paths.reserve(rows.size());
        for (int row : rows)
            if (QString path = model->FullPath(row); !path.isEmpty())
                paths << path;
        return paths;
    }
    bool IsMediaExtension(const QString& Ext) const override { return FMain->IsMediaExtension(Ext); }
    QImage ShownPicture() const override { return FMain->Dst()->image(); }
    QRect MainBounds() const override { return FMain->geometry(); }
    // An invalid rectangle, such as a default QRect, leaves the window where it is.
    void RestoreMainBounds(const QRect& Bounds) override
    {
        if (Bounds.isValid())
            FMain->setGeometry(Bounds);
    }
    void ActivateMain() override
    {
        FMain->raise();
        FMain->activateWindow();
    }
    void SlideDecoded(const QString& Path, uint8_t TypeCode, const QSize& Size) override
    {
        ShowDecodedPictureSize(*FMain, TypeCode, Path, Size);
    }
    bool ItemChecked() const override { return item() && item()->isChecked(); }
    void SetItemChecked(bool Checked) override
    {
        if (QAction* a = item())
            a->setChecked(Checked);
    }

private:
    // The item is looked up by name on each call. It is null when the shell has no such item,
    // which makes ItemChecked false and SetItemChecked do nothing.
    QAction* item() const { return FMain->Shell()->Action(QStringLiteral("tbtnSlideshow")); }
    TfrmMain* FMain;
    QPointer<TSearchResultsPane> FResults;
};

// A left button pressed on the main viewer's picture area.
class TDstClick final : public QObject {
public:
    TDstClick(QObject* parent, QPointer<TfrmSlideshow> Show)
        : QObject(parent)
        , FShow(std::move(Show))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The press is never consumed: the base filter's answer is returned, so the viewer still
        // gets it.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton
            && FShow)
            plat::guarded([this] { FShow->DstClick(); });
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<TfrmSlideshow> FShow;
};

} // namespace

void ConnectSlideShow(TfrmMain& Main, TfrmSlideshow& Show, TfrmSlideShowSpeed* Speed, TSearchResultsPane* Results)
{
    auto* host = new TMainSlideShowHost(Main, Results);
    Show.SetHost(host);
    // The host lives as long as the show uses it.
    QObject::connect(&Show, &QObject::destroyed, [host] { delete host; });
    QPointer<TfrmSlideshow> show(&Show);
    if (Speed) {
        // Once the show is gone, the speed window reads an interval of 1 and its changes are
        // dropped.
        Speed->Interval = [show] { return show ? show->SlideTimer()->interval() : 1; };
        Speed->SetInterval = [show](int Interval) {
            if (show)
                show->SlideTimer()->setInterval(Interval);
        };
    }

    // The toolbar item has inverted its check mark already; the menu item inverts it.
    TMainShell* shell = Main.Shell();
    shell->SetHandler(QStringLiteral("tbtnSlideshow"), [show] {
        if (show)
            show->SlideShowToggled();
    });
    shell->SetHandler(QStringLiteral("mnuStartSlideShow"), [show] {
        if (show)
            show->tbtnSlideshowClick();
    });
    Main.lvThumbs()->SlideShowRunning = [show] { return show && show->SlideShowRunning(); };
    // The filter is parented to the viewer, so it is deleted with it. It sits on the viewport,
    // where the viewer's mouse presses arrive.
    Main.Dst()->viewport()->installEventFilter(new TDstClick(Main.Dst(), show));
}
