#pragma once
// Print and Print Preview of the selected files (one preview dialog "Print" a file, the picture
// fitted to the page and centred), Print Setup on the same printer, and the external editor.
#include "mainwindow/PictureCommandsHost.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class QPrinter;

class TPrintCommands : public QObject {
    Q_OBJECT
public:
    explicit TPrintCommands(IPictureCommandsHost* Host);
    ~TPrintCommands() override;

    // Made at first use: making one loads the system's print support (its plugin and libraries).
    QPrinter* Printer();
    // Each printed file's picture goes here too (the Edit page's view), as a copy that does not
    // count as a change.
    std::function<void(const QImage&)> ShowInEditImage;
    // Draws Picture fitted into the printer's page and centred.
    static void PaintFitted(QPrinter* Printer, const QImage& Picture);

    void mnuPrintClick();
    void mnuPrintSetupClick();

private:
    IPictureCommandsHost* FHost;
    std::unique_ptr<QPrinter> FPrinter;
};

// The external editor (toolbar "Edit Image", menu "External Edit").
class TExternalEditor : public QObject {
    Q_OBJECT
public:
    TExternalEditor(IPictureCommandsHost* Host, std::function<bool()> EditChecked, std::function<void(bool)> SetEditChecked);

    // Opens a document with a program ("" the associated one); the launcher's code (above 32 on
    // success). OpenWithProgram unless replaced.
    std::function<int(const QString& Document, const QString& Program)> Open;
    void btnEditClick();

private:
    IPictureCommandsHost* FHost;
    std::function<bool()> FChecked;
    std::function<void(bool)> FSetChecked;
};
