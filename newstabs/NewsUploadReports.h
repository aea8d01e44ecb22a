#pragma once
// The news thread reports both jobs (download and post) to one handler of the main window's
// WM_NEWSTHREAD, which the download tab keeps; the codes of the post job are handed on to the upload
// status tab through this interface.
#include <cstdint>

namespace newstabs {

class INewsUploadReports {
public:
    virtual ~INewsUploadReports() = default;
    // Handles one report of the post job (NT_POSTERROR, NT_POSTDONE, NT_FILESENT, NT_ALREADYPOSTED,
    // NT_UPLOADSTATUS); WParam as WM_NEWSTHREAD carries it. Returns false for a code it does not take.
    virtual bool UploadReport(int Code, intptr_t WParam) = 0;
};

} // namespace newstabs
