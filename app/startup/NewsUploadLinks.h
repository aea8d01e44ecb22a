#pragma once
// The upload status tab's links to the main window: its page and the "News Upload" entry, the
// thumbnail list's selection and icons, the status panels, the preferences' news account and the
// newsgroup window's upload lists. The tab lives as long as the main window; its post job is
// stopped and freed when the window closes.
class TfrmMain;

namespace newstabs {
class TNewsUploadTab;
}

newstabs::TNewsUploadTab* ConnectNewsUpload(TfrmMain& Main);
