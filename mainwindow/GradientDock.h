#pragma once
// A dock of toolbars whose background is a horizontal gradient, near-white at the left edge and the
// button face at the right (the capture, binary download and upload tabs, the media player). The
// gradient is rendered once per size into a picture (the dock's background) and painted behind the
// toolbars, which are made transparent on it.
#include <QPixmap>
#include <QWidget>

class QBoxLayout;
class QToolBar;

class TGradientDock;
void PaintDockBackground(TGradientDock* Dock);

class TGradientDock : public QWidget {
    Q_OBJECT
public:
    explicit TGradientDock(QWidget* parent = nullptr);

    void AddToolbar(QToolBar* toolbar);
    // The rendered background (null until the dock was painted once).
    const QPixmap& Background() const { return FBackground; }

    // Whether gradients are painted at all: both the window's gradient flag and the settings having
    // been loaded must hold; otherwise the dock keeps its plain background.
    static bool GradientsWanted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend void PaintDockBackground(TGradientDock* Dock);
    QBoxLayout* FLayout;
    QPixmap FBackground;
};

// Renders the dock's gradient into its background, with the dock and its toolbars held from
// repainting while it happens, then repaints them. Does nothing unless gradients are wanted.
void PaintDockBackground(TGradientDock* Dock);
