/*
 * Defines, for each form listed in PIVORA_EMPTY_FORMS, its global pointer, a constructor that
 * makes a top-level window (Qt::Window) under the owner, named after the global, and a destructor.
 * The destructor clears the global only while it still names this window, so a later window of the
 * same class that took the global keeps it.
 */
#include "mainwindow/EmptyForms.h"

// The global names the window while it lives, and is cleared when it goes, so no one reaches a
// destroyed window through it.
#define PIVORA_DEFINE_EMPTY_FORM(ClassName, GlobalName)                                            \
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

// Expands once per listed form, giving frmAbout and frmZipInfo their globals and definitions.
PIVORA_EMPTY_FORMS(PIVORA_DEFINE_EMPTY_FORM)
