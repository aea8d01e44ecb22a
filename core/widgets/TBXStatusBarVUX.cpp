/*
 * Keeps the panels it adds in order so they can be reached by index, and sizes a panel from its
 * text measured in a font the caller lends.
 */
#include "core/widgets/TBXStatusBarVUX.h"

#include "core/widgets/TBXStatusPanel.h"

#include <QFontMetrics>

#include <stdexcept>
#include <string>

TTBXStatusBarVUX::TTBXStatusBarVUX(QWidget* parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(true);
}

TTBXStatusPanel* TTBXStatusBarVUX::AddPanel(bool stretch)
{
    auto* panel = new TTBXStatusPanel(this);
    panel->SetStretch(stretch);
    // Stretch factor 1 gives the stretching panel the spare width; fixed panels get 0.
    addWidget(panel, stretch ? 1 : 0);
    FPanels.append(panel);
    return panel;
}

TTBXStatusPanel* TTBXStatusBarVUX::Panel(int index) const
{
    if (index < 0 || index >= FPanels.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return FPanels[index];
}

void TTBXStatusBarVUX::SetPanelText(int Index, bool Bold, QFont& Canvas, const QString& Text)
{
    TTBXStatusPanel* panel = Panel(Index);
    if (Bold)
        Canvas.setBold(true);
    // A caption 40 pixels wide sets the size to 45; the panel still widens to its own FitWidth
    // when its font needs more.
    panel->SetSize(QFontMetrics(Canvas).horizontalAdvance(Text) + 5);
    if (Bold)
        Canvas.setBold(false);
    panel->SetCaption(Text);
}
