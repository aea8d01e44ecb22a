#pragma once
// Windows that are still empty: each is a window of its class with its global, so that the start-up
// creates and destroys all of them in the program's order. Each is replaced by the real window in its
// own module (and leaves this list).
#include <QWidget>

#define PIVORA_EMPTY_FORMS(X) \
    X(TfrmAbout, frmAbout) \
    X(TfrmZipInfo, frmZipInfo)

#define PIVORA_DECLARE_EMPTY_FORM(ClassName, GlobalName)                                           \
    class ClassName : public QWidget {                                                             \
    public:                                                                                        \
        explicit ClassName(QWidget* owner = nullptr);                                              \
        ~ClassName() override;                                                                     \
    };                                                                                             \
    extern ClassName* GlobalName;

PIVORA_EMPTY_FORMS(PIVORA_DECLARE_EMPTY_FORM)

#undef PIVORA_DECLARE_EMPTY_FORM
