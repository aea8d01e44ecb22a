#pragma once
// The main window's status bar: a row of panels, each sized in pixels. SetPanelText writes a panel's
// text and sizes the panel to fit it.
#include <QFont>
#include <QList>
#include <QStatusBar>

class TTBXStatusPanel;

// TTBXStatusBarVUX: the main window's status bar, a QStatusBar holding a row of TTBXStatusPanel.
class TTBXStatusBarVUX : public QStatusBar {
    Q_OBJECT
public:
    explicit TTBXStatusBarVUX(QWidget* parent = nullptr);

    // Adds a panel at the end; a stretching panel takes the width the others leave.
    TTBXStatusPanel* AddPanel(bool stretch = false);
    int PanelCount() const { return int(FPanels.size()); }
    // Throws std::out_of_range for an index outside the panels (the list-index error).
    TTBXStatusPanel* Panel(int index) const;

    // Sets panel Index to Text, its width to the width of Text in Canvas (measured bold when Bold) plus
    // 5 pixels. The canvas font is left not bold afterwards, also when it was bold before.
    void SetPanelText(int Index, bool Bold, QFont& Canvas, const QString& Text);

private:
    QList<TTBXStatusPanel*> FPanels;
};
