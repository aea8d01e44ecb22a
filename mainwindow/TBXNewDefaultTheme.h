#pragma once
// "NewDefaultTheme": the system look of the engine's "Default" with its own dockable panel frame (a
// flat caption bar in the button face with a highlight and a shadow line, the caption not bold).
// In the classic look its toolbar frame paints as "Default" does.
#include "platform/themes/TBXTheme.h"

#include <functional>

class TTBXNewDefaultTheme : public TTBXTheme {
    Q_OBJECT
public:
    explicit TTBXNewDefaultTheme(const QString& Name = QStringLiteral("NewDefaultTheme"));
    void PaintDockPanelFrame(QPainter& P, QRect R, const TTBXDockPanelInfo& Info) const override;
};

// The panel frame shared with the Office XP theme: outer frame in ToolbarColour, inner frame in the
// window colour, the caption bar and its text. CloseButton paints the close button into the caption
// bar B (given with right and bottom outside it) and moves B's end past it.
using TPanelCloseButtonPainter = std::function<void(QPainter&, int& Left, int& Top, int& Right, int& Bottom)>;
void PaintNewDockPanelFrame(QPainter& P, QRect R, const TTBXDockPanelInfo& Info, QColor ToolbarColour,
                            const TPanelCloseButtonPainter& CloseButton);

// Registers "NewDefaultTheme" and "NewOfficeXPTheme"; once per process, before any window.
void RegisterPivoraThemes();
