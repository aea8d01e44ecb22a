/*
 * Takes the last path component as the name, keeping "/" whole.
 */
#include "core/ShellFolderItem.h"

QString TShellFolderItem::NameNormal() const
{
    const qsizetype slash = FPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || FPath.size() == 1)
        return FPath;
    return FPath.mid(slash + 1);
}
