#pragma once
// The main window's status bar panels by name, left to right. The window builds them in this order
// (the last one stretches); the two bold ones are measured bold whenever their text is set.
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"

#include <QFont>
#include <QString>

enum class TStatusPanel {
    FilePosition,   // "2 of 5 files"
    ImageSize,      // "Img size: 640 x 480"
    Zoom,           // "Zoom 320 x 240", "Scale 800 x 600"
    FileSize,       // "File size: 1,234 Bytes"
    Selection,      // "3 files selected"
    CacheSize,      // "Thumbs Cache size: 10 Kb"
    FilePath,       // the shown file's path, with the file's icon
};
constexpr int StatusPanelCount = int(TStatusPanel::FilePath) + 1;

constexpr bool StatusPanelBold(TStatusPanel Panel)
{
    return Panel == TStatusPanel::FilePosition || Panel == TStatusPanel::FilePath;
}

inline TTBXStatusPanel* StatusPanel(const TTBXStatusBarVUX& Bar, TStatusPanel Panel)
{
    return Bar.Panel(int(Panel));
}

// Panel's text, the panel sized to it in Canvas (bold for the bold panels).
inline void SetStatusText(TTBXStatusBarVUX& Bar, QFont& Canvas, TStatusPanel Panel, const QString& Text)
{
    Bar.SetPanelText(int(Panel), StatusPanelBold(Panel), Canvas, Text);
}
