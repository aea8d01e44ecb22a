#pragma once
// What a web grab run shows while it goes (the program's "Download Web Graphics" window), called
// on the user-interface thread. The run needs nothing else of the window, so it runs without one too.
#include <QString>

class IWebGrabProgress {
public:
    virtual ~IWebGrabProgress() = default;
    // No file name, the bar at 0 of 100, shown.
    virtual void StartShowing() = 0;
    virtual void SetFileCount(int Count) = 0;
    // Done files, at most the count.
    virtual void SetFilesDone(int Done) = 0;
    virtual void ShowFileName(const QString& Path) = 0;
    virtual void SetWebStatus(const QString& Text) = 0;
    // Closed.
    virtual void StopShowing() = 0;
};
