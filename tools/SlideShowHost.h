#pragma once
// What the slide show needs of the main window: the selection of its thumbnail list (and of the
// search results), its media extensions, the picture its viewer shows, its bounds, the news of each
// slide decoded (for its status bar), and the check mark of the toolbar item "Slide Show".
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

class ISlideShowHost {
public:
    virtual ~ISlideShowHost() = default;

    // A list of the window: the thumbnail list or the search results.
    enum class TList { Thumbs, Results };
    // Which list has the keyboard focus; false for both when neither has.
    virtual bool ListFocused(TList List) const = 0;
    virtual int SelectedCount(TList List) const = 0;
    virtual void SelectAll(TList List) = 0;
    // The full paths of the selected items that are in the file system, in the list's order.
    virtual QStringList SelectedPaths(TList List) const = 0;

    // True when Ext (with its dot) is one of the media extensions.
    virtual bool IsMediaExtension(const QString& Ext) const = 0;
    // The picture the main viewer shows now (null when none).
    virtual QImage ShownPicture() const = 0;

    // The main window's bounds, and their return after a show.
    virtual QRect MainBounds() const = 0;
    virtual void RestoreMainBounds(const QRect& Bounds) = 0;
    // The main window becomes the active one again (the show's window went away).
    virtual void ActivateMain() = 0;

    // A slide was decoded and goes on the screen: its file, picture-type code (GetGraphicType) and
    // whole size.
    virtual void SlideDecoded(const QString& Path, uint8_t TypeCode, const QSize& Size) = 0;

    // The check mark of the toolbar item "Slide Show": the show's on/off state.
    virtual bool ItemChecked() const = 0;
    virtual void SetItemChecked(bool Checked) = 0;
};
