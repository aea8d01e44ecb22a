#pragma once
// A file a download has just saved (a news attachment, a web picture): a row for it in the thumbnail
// list when the main window shows the folder it was saved into. One routine for every downloader:
//   1. the list's change notification goes off (and on again at the end, whatever happens);
//   2. a file whose extension (upper case) is not in Known: nothing more;
//   3. the shown folder (CurrentFolder) differs from Folder (both cleaned, compared exactly): nothing;
//   4. WhenShown runs (the caller's own step for a file of the shown folder);
//   5. no row has the file's path: a row is added.
// True when a row was added.
#include "platform/strings/StringList.h"

#include <QString>

#include <functional>

class TThumbList;

bool AddSavedPicture(TThumbList& List, const plat::StringList& Known, const QString& Folder, const QString& Path,
                     const std::function<void()>& WhenShown = {});
