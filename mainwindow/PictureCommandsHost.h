#pragma once
// What the main window's picture commands (Save As, print, the external editor, the Image menu, the
// Edit page, the wallpaper) need of the window: its selection, its viewer, its caption and its list.
#include <QString>
#include <QStringList>

class QWidget;
namespace plat {
class ImageView;
}

class IPictureCommandsHost {
public:
    virtual ~IPictureCommandsHost() = default;
    virtual QWidget* Owner() = 0;                     // parent of the dialogs
    // The full paths of the thumbnail list's selected files, in list order.
    virtual QStringList SelectedFiles() const = 0;
    virtual QString SelectedPath() const = 0;         // the last single selection (FSelectedPath)
    virtual QString FocusedPath() const = 0;          // the focused item's file, "" for none
    virtual plat::ImageView* Viewer() const = 0;      // Dst
    virtual void SetCaption(const QString& Caption) = 0;
    // A list item for Path, unless one is there already (or Path lies outside the listed folder).
    virtual void AddListItem(const QString& Path) = 0;
    virtual void RefreshList() = 0;
};
