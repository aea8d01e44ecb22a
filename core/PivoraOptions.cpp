#include "core/PivoraOptions.h"

// The record, like the rest of pivora_core, is widget-free: nothing in this library may use QtWidgets
// (the shared controls and the dialog live in core/widgets/).
#if defined(QT_WIDGETS_LIB)
#error "pivora_core is widget-free and must not use Qt6::Widgets"
#endif

TPivoraOptions PivoraOptions;
std::function<void()> OnPivoraOptionsChanged;

void PivoraOptionsChanged()
{
    if (OnPivoraOptionsChanged)
        OnPivoraOptionsChanged();
}
