#include "mainwindow/EmptyForms.h"

// The global names the window while it lives, and is cleared when it goes, so no one reaches a
// destroyed window through it.
#define PIVORA_EMPTY_FORM(ClassName, GlobalName)                                                   \
    ClassName* GlobalName = nullptr;                                                               \
    ClassName::ClassName(QWidget* owner)                                                           \
        : QWidget(owner, Qt::Window)                                                               \
    {                                                                                              \
        setObjectName(QStringLiteral(#GlobalName));                                                \
        GlobalName = this;                                                                         \
    }                                                                                              \
    ClassName::~ClassName()                                                                        \
    {                                                                                              \
        if (GlobalName == this)                                                                    \
            GlobalName = nullptr;                                                                  \
    }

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
