#pragma once
// What the media player needs of the main window: its play list, its media extensions, the progress
// panel under the thumbnail list, the files of the thumbnail list and of the search results, and the
// status text that reports a file that cannot be played.
#include <QString>
#include <QStringList>

namespace plat {
class StringList;
}

class IMediaPlayerHost {
public:
    virtual ~IMediaPlayerHost() = default;

    // The window's list of the paths to play (FPlayList).
    virtual plat::StringList& PlayList() = 0;
    // True when Ext (with its dot, in upper case as the hand-offs ask) is one of the media extensions.
    virtual bool IsMediaExtension(const QString& Ext) const = 0;

    // The progress panel: shown with Text and the bar's maximum, stepped, hidden.
    virtual void ShowFileProgress(int Max, const QString& Text) = 0;
    virtual void SetFileProgress(int Position) = 0;
    virtual void HideFileProgress() = 0;

    // The thumbnail list: the focused item's path ("" when none), every item's path in list order, and
    // the path that becomes the list's chosen one.
    virtual QString FocusedThumbPath() const = 0;
    virtual QStringList ThumbPaths() const = 0;
    virtual void SetSelectedPath(const QString& Path) = 0;

    // The search results: whether their list has the focus, and every result's path in list order.
    virtual bool SearchResultsFocused() const = 0;
    virtual QStringList SearchResultPaths() const = 0;

    // Why a file could not be played ("Cannot play <name>: <reason>"), where the window keeps job
    // reports readable.
    virtual void ReportFailure(const QString& Text) = 0;
};
