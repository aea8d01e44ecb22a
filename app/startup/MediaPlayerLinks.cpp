/*
 * Connects the media player to the main window. TMainMediaHost is the window's side of the player:
 * it reaches the play list and media extensions, drives the thumbnail bar's progress controls, and
 * reads paths from the thumbnail list and the optional search results pane. ConnectMediaPlayer
 * gives the player the host, deletes the host when the player is destroyed, and binds the two play
 * actions to the display pages' buttons, the toolbar, the menu and the full view's double click.
 * Each play action checks that the player still exists.
 */
#include "app/startup/MediaPlayerLinks.h"

#include "mainwindow/DisplayPages.h"
#include "mainwindow/FullView.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/StatusPanels.h"
#include "mainwindow/ThumbBar.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "platform/dialogs/Dialogs.h"
#include "tools/MediaPlayer.h"
#include "tools/MediaPlayerHost.h"
#include "tools/SearchResultsPane.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

namespace {

class TMainMediaHost final : public IMediaPlayerHost {
public:
    TMainMediaHost(TfrmMain& Main, TSearchResultsPane* Results)
        : FMain(&Main)
        , FResults(Results)
    {
    }

    plat::StringList& PlayList() override { return FMain->PlayList(); }
    bool IsMediaExtension(const QString& Ext) const override { return FMain->IsMediaExtension(Ext); }
    // A negative maximum is raised to 0; a control missing from the thumbnail bar is skipped
    // rather than failing.
    void ShowFileProgress(int Max, const QString& Text) override
    {
        if (auto* bar = progressBar())
            bar->setRange(0, std::max(Max, 0));
        if (auto* label = qobject_cast<QLabel*>(control("lblPBarFiles")))
            label->setText(Text);
        if (QWidget* panel = control("pnlPBarFiles"))
            panel->show();
    }
    void SetFileProgress(int Position) override
    {
        // The position is clamped into the bar's range, so 12 on a 0 to 10 bar shows 10; setRange
        // above keeps the minimum no higher than the maximum, as the clamp requires.
        if (auto* bar = progressBar())
            bar->setValue(std::clamp(Position, bar->minimum(), bar->maximum()));
    }
    void HideFileProgress() override
    {
        if (QWidget* panel = control("pnlPBarFiles"))
            panel->hide();
    }
    // Uses the current index of the thumbnail list's active view and gives an empty path when
    // nothing is current.
    QString FocusedThumbPath() const override
    {
        const QModelIndex current = FMain->lvThumbs()->ActiveView()->currentIndex();
        return current.isValid() ? FMain->lvThumbs()->Model()->FullPath(current.row()) : QString();
    }
    QStringList ThumbPaths() const override
    {
        const TThumbModel* model = FMain->lvThumbs()->Model();
        QStringList paths;
        for (int row = 0; row < model->rowCount(); ++row)
            paths << model->FullPath(row);
        return paths;
    }
    void SetSelectedPath(const QString& Path) override { FMain->lvThumbs()->FSelectedPath = Path; }
    // FResults is a QPointer, so a pane that was never given, or has since been destroyed, reads
    // as not focused and with no paths.
    bool SearchResultsFocused() const override { return FResults && FResults->ResultsFocused(); }
    QStringList SearchResultPaths() const override { return FResults ? FResults->ResultPaths() : QStringList(); }
    // The panel of the job reports, which keeps a report a few seconds before the idle text returns.
    void ReportFailure(const QString& Text) override { FMain->SetStatusText(TStatusPanel::CacheSize, Text); }

private:
    // Looks a control up by its object name in the thumbnail bar; the result may be null.
    QWidget* control(const char* name) const { return FMain->ThumbBar()->Control(QString::fromLatin1(name)); }
    QProgressBar* progressBar() const { return qobject_cast<QProgressBar*>(control("pbarFiles")); }
    TfrmMain* FMain;
    QPointer<TSearchResultsPane> FResults;
};

} // namespace

void ConnectMediaPlayer(TfrmMain& Main, TfrmMediaPlayer& Player, TSearchResultsPane* Results)
{
    auto* host = new TMainMediaHost(Main, Results);
    Player.SetHost(host);
    QPointer<TfrmMediaPlayer> player(&Player);
    // The host lives as long as the player uses it.
    QObject::connect(&Player, &QObject::destroyed, [host] { delete host; });

    // Both actions do nothing once the player is gone, and they run the player's handler inside
    // plat::guarded.
    const auto playMe = [player] {
        if (player)
            plat::guarded([&] { player->btnPlayMeClick(); });
    };
    const auto playAll = [player] {
        if (player)
            plat::guarded([&] { player->btnPlayAllClick(); });
    };
    TDisplayPages* pages = Main.DisplayPages();
    // With the player as context, these connections end when the player is destroyed.
    QObject::connect(pages->btnPlayMe(), &QPushButton::clicked, &Player, playMe);
    QObject::connect(pages->btnPlayAll(), &QPushButton::clicked, &Player, playAll);
    pages->btnPlayMe()->setEnabled(true);
    pages->btnPlayAll()->setEnabled(true);
    // The toolbar button and the menu item share the Play All action of the display page's button.
    Main.Shell()->SetHandler(QStringLiteral("btnPlayAllmedia"), playAll);
    Main.Shell()->SetHandler(QStringLiteral("mnuPlayAllMedia"), playAll);
    // Reports false once the player has been destroyed.
    Main.Shell()->Hooks.MediaPlayerVisible = [player] { return player && player->isVisible(); };

    // A double click on a media file plays it (the full view's double click asks for it).
    Main.FullViewer()->PlayMedia = playMe;
}
