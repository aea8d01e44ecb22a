#pragma once
// The thumbnail bar (`ThumbBar`): the main window's dockable tool window that holds the thumbnail list.
// From top to bottom: a fixed toolbar with the four view-style buttons (beside the list instead while
// the bar sits at the bottom or top, so its height goes to the thumbnails), the list, the media
// player's track-time progress panel (hidden until the player uses it) and a panel that is never
// shown but whose controls (size gauge, Rescan, the scan caption, progress and Stop) are kept up to
// date as state other code reads.
//
// The bar docks at any of the four edges of the display area (the page control, right of the folder
// pane) or floats; Qt's dock areas and their separators stand for the docks, panels and splitters
// of each side. Every showing of the window
// puts the bar on the side PivoraOptions.ThumbPos names; a dock change by the user stores the new
// side, sizes the bar for it from the thumbnail size and saves the preferences. The toolbar areas
// of the window take no dock widget, so the bar cannot be dropped there. The size of each side is
// kept with the window placement ("Panel7.Height" and so on), so a drag of the separator survives a
// restart.
#include "mainwindow/MainWindowHooks.h"
#include "platform/messages/Messages.h"

#include <QDockWidget>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QLabel;
class QMainWindow;
class QProgressBar;
class QSlider;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TG32_ProgressBar;
class TOtherFilesMenu;

// Sent to the main window when a thumbnail scan has finished. Nothing in the program sends it yet;
// the handler is TThumbBar::WMScanFinished.
constexpr uint32_t WM_SCANFINISHED = plat::WM_USER;

class TThumbBar : public QDockWidget {
    Q_OBJECT
public:
    // Puts Main's thumbnail list inside and docks the bar at the bottom of Main's pages.
    explicit TThumbBar(IThumbBarHost* Main);

    // The side a stored position stands for: "TOP", "LEFT", "RIGHT" exactly, anything else bottom.
    static Qt::DockWidgetArea AreaForThumbPos(const QString& ThumbPos);
    // The stored text of a side ("LEFT", "BOTTOM", "TOP", "RIGHT"); "" for no side.
    static QString ThumbPosForArea(Qt::DockWidgetArea Area);
    // The bar's size across its side for thumbnails of Thumb: height + 50 at the bottom or top,
    // 2 x width + 35 at the left or right; 0 for no side.
    static int PanelSize(Qt::DockWidgetArea Area, QSize Thumb);

    // The side the bar is docked at now; NoDockWidgetArea while it floats.
    Qt::DockWidgetArea CurrentArea() const;
    // The bar's size across its current side (its height at the bottom or top, its width at the
    // left or right).
    int CurrentPanelSize() const;

    // The bar's own items and controls by objectName, or null: the view buttons btnThumbIcon,
    // btnThumbSmIcon, btnThumbList, btnThumbView; btnScanning and btnStop of the scan bar; the
    // "Other..." items mnuPDF, mnuDOC, mnuXLS and mnuShowAllFiles (OtherFilesMenu.h).
    QAction* Action(const QString& Name) const;
    // ThumbViewBar, btnOtherFiles ("Other..."), trkThumbWidth, btnScan, FileBar, ScanBar, Panel9,
    // pnlPBarFiles, lblPBarFiles, pbarFiles.
    QWidget* Control(const QString& Name) const;
    // Where the list lives in the bar (the window's PlaceThumbList puts it back here).
    QWidget* ListHolder() const { return FListHolder; }

    // The show step's part: the bar goes to the stored side, the scan caption is emptied and the
    // thumbnails item says "Thumbnails On".
    void PlaceAtShow();
    // After the bar was docked at Area by the user.
    void ThumbBarDockChanged(Qt::DockWidgetArea Area);
    // After the bar was made to float.
    void ThumbBarFloated();

    void cbThumbsClick();
    // The view buttons: Tag is the view style (negative does nothing).
    void btnThumbIconClick(int Tag);
    void cbScanClick();
    // Rescan and Stop have no action of their own.
    void btnScanClick() {}
    void btnStopClick() {}
    // WM_SCANFINISHED.
    void WMScanFinished();
    // The number of files in the list (FThumbCount): FileBar's maximum.
    int ThumbCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildViewBar(QWidget* Body);
    void BuildHiddenPanels(QWidget* Body, QVBoxLayout* Column);
    void SizeSide(Qt::DockWidgetArea Area, int Size);
    void FollowSide(Qt::DockWidgetArea Area);
    void ApplyPendingSize();
    void KeepWholeRow();
    void ReloadSettings();
    void SaveSettings();
    static int SideIndex(Qt::DockWidgetArea Area);

    IThumbBarHost* FMain;
    QMainWindow* FDocks;   // the page control with the four docks around it
    QWidget* FListHolder = nullptr;
    QActionGroup* FViewGroup = nullptr;
    TOtherFilesMenu* FOtherFiles = nullptr;
    QSlider* FTrkThumbWidth = nullptr;
    TG32_ProgressBar* FFileBar = nullptr;
    std::map<QString, QAction*> FActions;
    std::map<QString, QWidget*> FControls;
    // The size of each side (bottom, left, top, right) as last used or restored; 0 = not yet known,
    // the size table's value is used then.
    std::array<int, 4> FSideSize{};
    // Set while the program itself moves the bar (placement, docking back at close): those moves
    // are not the user's dock changes.
    bool FPlacing = false;
    // The window has placed the bar once: sizes seen before are the layout's first guesses.
    bool FPlaced = false;
    // A size asked for the side that the layout has not given yet.
    Qt::DockWidgetArea FPendingArea = Qt::NoDockWidgetArea;
    int FPendingSize = 0;
};
