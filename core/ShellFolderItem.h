#pragma once
// The folder the main window shows, as other modules read it through CurrentFolder: its full path
// (the parsing name) and the name the folder tree shows. A small value owned by the folder browser;
// it does not point into the tree, so a tree node that goes away leaves it valid.
#include <QString>

class TShellFolderItem {
public:
    explicit TShellFolderItem(QString Path) : FPath(std::move(Path)) {}

    // The cleaned absolute path ("/" for the root, never a trailing "/" otherwise).
    const QString& ParsingName() const { return FPath; }
    const QString& Path() const { return FPath; }
    // The last component, or the whole path for "/".
    QString NameNormal() const;

private:
    QString FPath;
};
