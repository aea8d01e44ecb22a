/*
 * Runs the header's five steps in order; the early returns leave the list untouched apart from the
 * notification switch.
 */
#include "mainwindow/SavedPicture.h"

#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/DecodeFile.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"

#include <QDir>

bool AddSavedPicture(TThumbList& List, const plat::StringList& Known, const QString& Folder, const QString& Path,
                     const std::function<void()>& WhenShown)
{
    List.SetChangeNotify(false);
    // Its destructor turns notification back on at whichever return is taken.
    struct NotifyOn {
        TThumbList& list;
        ~NotifyOn() { list.SetChangeNotify(true); }
    } notifyOn{List};
    if (FindSortedString(Known, FileExtension(Path).toUpper(), 0, Known.count() - 1) < 0)
        return false;
    if (!CurrentFolder || Folder.isEmpty() || QDir::cleanPath(CurrentFolder->ParsingName()) != QDir::cleanPath(Folder))
        return false;
    if (WhenShown)
        WhenShown();
    TThumbModel* model = List.Model();
    // A path already in the model, or an AddFile result below 0, gives false.
    return model->FindThumbNode(Path) < 0 && model->AddFile(Path) >= 0;
}
