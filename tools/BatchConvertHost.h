#pragma once
// What batch conversion needs of the main window: the files selected in its thumbnail list, in the
// list's order, and the folder it shows.
#include <QString>
#include <QStringList>

class IBatchConvertHost {
public:
    virtual ~IBatchConvertHost() = default;
    virtual QStringList SelectedPaths() const = 0;
    virtual QString CurrentFolder() const = 0;
};
