#pragma once
// The spot magnifier: a square layer on the viewer (64 x 64 picture pixels at the start, moved and
// resized through its rubber band) that shows the view around it magnified, turned and blended,
// and its "Properties" panel (pnlMagnify, 129 pixels at the window's right edge) with the gauges
// Opacity, Magnification and Rotation and the "Antialias" box. "Spot Magnify" switches both on
// and off; the panel's "Close" does the same.
//
// The layer paints from the view as drawn (ImageView::renderArea of its square grown by 100
// pixels, background beyond the viewport), never from a new decode. The centre of magnification
// is the point 100 pixels right of and below the square's top-left corner: the view at
// R.topLeft + 100 + rotate(q - 100) / M shows at pixel q of the square (M = 10 ^ (gauge / 50)).
#include "platform/viewer/ImageViewOverlay.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRectF>

class QAction;
class QCheckBox;
class QDockWidget;
class QScrollBar;
class QWidget;
class TfrmMain;
class TMagnifier;

// The panel's settings as the layer paints with them.
struct TMagnifierGauges {
    int Opacity = 255;         // 0-255
    int Magnification = 10;    // 0-50: the factor 10 ^ (value / 50)
    int Rotation = 0;          // degrees, -180 to 180
    bool Antialias = true;     // bilinear, else nearest
};

// The magnifier layer: its square in picture coordinates, and its rubber band while selected.
class TMagnifierLayer : public plat::ImageViewOverlay {
public:
    explicit TMagnifierLayer(TMagnifier* Owner) : FOwner(Owner) {}

    QRectF Location = QRectF(0, 0, 64, 64);   // picture coordinates
    int Tag = 2;
    bool Selected = false;                    // the rubber band frames it

    // The square in viewport coordinates, rounded to whole pixels.
    QRect ViewportRect(const plat::ImageView& View) const;

    void paint(QPainter& painter, const plat::ImageView& view) override;
    bool mousePress(QMouseEvent* event, plat::ImageView& view) override;
    bool mouseMove(QMouseEvent* event, plat::ImageView& view) override;
    bool mouseRelease(QMouseEvent* event, plat::ImageView& view) override;

private:
    // Which part of the rubber band lies at a viewport point: 0 none, 1 inside (move), else a
    // handle: bit 2 left, 4 right, 8 top, 16 bottom.
    int HitTest(const QPoint& At, const plat::ImageView& View) const;

    TMagnifier* FOwner;
    int FDrag = 0;
    QPoint FDragStart;
    QRectF FStartLocation;
};

class TMagnifier : public QObject {
    Q_OBJECT
public:
    explicit TMagnifier(TfrmMain* Main);
    ~TMagnifier() override;

    static constexpr int kPanelWidth = 129;
    static constexpr int kSourceMargin = 100;   // the source square's margin and the fixed point

    // "Spot Magnify" clicked (its mark already inverted by the click), and "Close" (which inverts
    // the marks itself).
    void btnMagnifierClick();
    void SpeedButton1Click();
    bool Active() const;

    void CreateMagnifierLayer();
    void SetSelection(TMagnifierLayer* Layer);
    TMagnifierLayer* Selection() const { return FSelection; }
    TMagnifierLayer* Layer() const { return FLayer; }
    // What the layer paints at R (viewport coordinates) onto the viewer, with the panel's gauges.
    void PaintMagnifier(QPainter& Painter, const plat::ImageView& View, const QRect& R);
    TMagnifierGauges Gauges() const;
    static void Paint(QPainter& Painter, const plat::ImageView& View, const QRect& R, const TMagnifierGauges& Gauges);

    // The square's picture (before blending and framing) from the view around it: Source is the
    // view of R grown by kSourceMargin on every side, R the square's size. Opaque.
    static QImage MagnifiedSquare(const QImage& Source, const QSize& R, int Magnification, int Rotation,
                                  bool Antialias);
    static double Factor(int Magnification);
    // The five frame rings' contrasts, outermost first.
    static int RingContrast(int Ring) { return 35 - 8 * Ring; }

    QWidget* pnlMagnify() const;
    QScrollBar* MagnOpacity() const { return FOpacity; }
    QScrollBar* MagnMagnification() const { return FMagnification; }
    QScrollBar* MagnRotation() const { return FRotation; }
    QCheckBox* MagnInterpolate() const { return FInterpolate; }
    QAction* Magnifier1() const { return FMagnifier1; }
    // How much the last widening gained (what switching off narrows by).
    int Widened() const { return FWidened; }

    void Repaint();

private:
    void Switch(bool On);

    TfrmMain* FMain;
    QDockWidget* FPanel = nullptr;
    QScrollBar* FOpacity = nullptr;
    QScrollBar* FMagnification = nullptr;
    QScrollBar* FRotation = nullptr;
    QCheckBox* FInterpolate = nullptr;
    QAction* FMagnifier1 = nullptr;
    TMagnifierLayer* FLayer = nullptr;       // owned by the viewer while it is there
    TMagnifierLayer* FSelection = nullptr;
    int FWidthBefore = 0;
    int FWidened = 0;
    bool FWidening = false;   // the panel's showing widened the window
};
