#pragma once
// Windows that are still empty: each is a window of its class with its global, so that the start-up
// creates and destroys all of them in the program's order. Each is replaced by the real window in its
// own module.
#include <QWidget>

#define PIVORA_EMPTY_FORM(ClassName, GlobalName)                                                   \
    class ClassName : public QWidget {                                                             \
    public:                                                                                        \
        explicit ClassName(QWidget* owner = nullptr);                                              \
        ~ClassName() override;                                                                     \
    };                                                                                             \
    extern ClassName* GlobalName;

PIVORA_EMPTY_FORM(TfrmAskforDownload, frmAskforDownload)
PIVORA_EMPTY_FORM(TfrmOptions, frmOptions)
PIVORA_EMPTY_FORM(TfrmMediaPlayer, frmMediaPlayer)
PIVORA_EMPTY_FORM(TfrmNewsgroups, frmNewsgroups)
PIVORA_EMPTY_FORM(TfrmScreenCapture, frmScreenCapture)
PIVORA_EMPTY_FORM(TfrmSearch, frmSearch)
PIVORA_EMPTY_FORM(TfrmSlideshow, frmSlideshow)
PIVORA_EMPTY_FORM(TfrmAbout, frmAbout)
PIVORA_EMPTY_FORM(TfrmCaptureInstructions, frmCaptureInstructions)
PIVORA_EMPTY_FORM(TfrmNewsGroupList, frmNewsGroupList)
PIVORA_EMPTY_FORM(TfrmSlideShowSpeed, frmSlideShowSpeed)
PIVORA_EMPTY_FORM(TfrmZipInfo, frmZipInfo)
PIVORA_EMPTY_FORM(TfrmDownloadProgress, frmDownloadProgress)
PIVORA_EMPTY_FORM(TfrmHTTPImages, frmHTTPImages)
PIVORA_EMPTY_FORM(TfrmWebImagesProgress, frmWebImagesProgress)
PIVORA_EMPTY_FORM(TfrmPleaseWait, frmPleaseWait)
PIVORA_EMPTY_FORM(TfrmPost, frmPost)
PIVORA_EMPTY_FORM(TfrmPostAntiSpam, frmPostAntiSpam)
PIVORA_EMPTY_FORM(TfrmBatchConvert, frmBatchConvert)

#undef PIVORA_EMPTY_FORM
