#pragma once
// What the picture properties dialog needs of the main window: the file the viewer shows (the
// one whose properties are shown and saved) and word that a file was saved.
#include <QString>

class QWidget;

class IPropertiesHost {
public:
    virtual ~IPropertiesHost() = default;
    virtual QWidget* Owner() = 0;
    // The file shown in the viewer; empty when none is.
    virtual QString DisplayedFile() const = 0;
    // A picture was written to Path: the list and the viewer show it.
    virtual void PictureSaved(const QString& Path) = 0;
};
