#pragma once
// The central thumbnail cache's clearing ("Clear All"): the folder's "CacheList.txt" names one cache
// file per browsed folder ("<folder path>=<cache file name>"); each named file is deleted and the
// list is written back empty.
#include <QString>

// Deletes only plain file names inside CentralFolder (the list is text anyone could have edited: a
// name with a separator, "..", or a link is never followed) and regular files only. Errors end the
// clearing silently; a missing list changes nothing.
void ClearThumbCache(const QString& CentralFolder);
