#pragma once
// What the web picture grabber needs of the main window. A run (TWebGrabRun) needs the web images
// folder (the preferences record), the viewable extensions, a row for a saved picture and the
// program's version for the user agent; the grabber's window also the preferences on their Web
// page, the help and the toolbar images.
#include <QIcon>
#include <QString>

class IWebGrabHost {
public:
    virtual ~IWebGrabHost() = default;

    virtual QString WebImagesFolder() const = 0;
    // True when Ext (with its dot) is one of the extensions the program shows (media included).
    virtual bool IsKnownExtension(const QString& Ext) const = 0;
    // A picture saved into the web images folder: a row for it when the main window shows that folder.
    virtual void AddSavedPicture(const QString& Path) = 0;
    virtual QString ProgramVersion() const = 0;
};

class IHTTPImagesHost : public IWebGrabHost {
public:
    // The preferences dialog, modally, on its Web page.
    virtual void ShowWebOptions() = 0;
    virtual void ShowHelpTopic(const QString& Topic) = 0;
    // The 24-pixel image of one of the main window's items.
    virtual QIcon ItemIcon(const QString& Item) const = 0;
};
