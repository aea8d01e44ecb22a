/*
 * Adds a magnifier to the viewer. It consists of a panel docked at the right, holding opacity,
 * magnification, rotation and antialias controls, and an overlay layer that paints an enlarged,
 * rotated copy of the area under it. The toolbar button and the panel's Close button both end in
 * Switch. Switching on shows the panel, widens the window unless it is maximised or full screen,
 * creates the layer and selects it; switching off undoes these. The layer moves and resizes itself
 * by dragging, and each repaint asks its owner to render using the gauges' current values.
 */
#include "mainwindow/Magnifier.h"

#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/viewer/ImageView.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kHandle = 4;   // half the size of a rubber-band handle

// A raised edge one pixel wide along R's inside: light top and left, dark bottom and right, the
// lines blended by the contrast (a percentage).
void raiseRect(QPainter& p, const QRect& r, int contrast)
{
    // The light lines get twice the dark lines' alpha. Contrast 40 gives light 204 and dark 102;
    // from 50 upward the light lines are capped at 255.
    const QColor light(255, 255, 255, std::clamp(contrast * 512 / 100, 0, 255));
    const QColor dark(0, 0, 0, std::clamp(contrast * 255 / 100, 0, 255));
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    p.fillRect(QRect(x1, y1, r.width(), 1), light);
    // The left line starts one row down because the top line covers the corner. The right line
    // stops one row short of the bottom, so no corner is painted twice.
    p.fillRect(QRect(x1, y1 + 1, 1, r.height() - 1), light);
    p.fillRect(QRect(x1 + 1, y2, r.width() - 1, 1), dark);
    p.fillRect(QRect(x2, y1 + 1, 1, r.height() - 2), dark);
}

QScrollBar* gauge(QWidget* parent, QVBoxLayout* column, const QString& caption, const QString& name, int min,
                  int max, int value)
{
    column->addWidget(new QLabel(caption, parent));
    auto* g = new QScrollBar(Qt::Horizontal, parent);
    g->setObjectName(name);
    g->setRange(min, max);
    g->setValue(value);
    column->addWidget(g);
    return g;
}

} // namespace

QRect TMagnifierLayer::ViewportRect(const plat::ImageView& View) const
{
    // Location is in frame coordinates. After mapping and rounding, right and bottom are reduced
    // by 1 for QRect's inclusive edges: a mapped span from 10.0 to 20.0 gives left 10 and right
    // 19, a width of 10.
    const QRectF r = View.frameToViewport().mapRect(Location);
    return QRect(QPoint(int(std::lround(r.left())), int(std::lround(r.top()))),
                 QPoint(int(std::lround(r.right())) - 1, int(std::lround(r.bottom())) - 1));
}

void TMagnifierLayer::paint(QPainter& painter, const plat::ImageView& view)
{
    const QRect r = ViewportRect(view);
    FOwner->PaintMagnifier(painter, view, r);
    if (!Selected)
        return;
    // The rubber band: a dashed frame with eight handles.
    painter.save();
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // Handles sit at the corners and the edge midpoints; the centre pair is skipped, which leaves
    // eight.
    const int xs[] = {r.left(), r.center().x(), r.right()};
    const int ys[] = {r.top(), r.center().y(), r.bottom()};
    for (int x : xs)
        for (int y : ys)
            if (x != r.center().x() || y != r.center().y())
                painter.drawRect(QRect(x - kHandle / 2, y - kHandle / 2, kHandle, kHandle));
    painter.restore();
}

int TMagnifierLayer::HitTest(const QPoint& At, const plat::ImageView& View) const
{
    const QRect r = ViewportRect(View);
    // Points up to kHandle outside the rectangle still count, so the handles straddling the edges
    // can be grabbed.
    if (!r.adjusted(-kHandle, -kHandle, kHandle, kHandle).contains(At))
        return 0;
    // The parts are bit flags: 1 moves the layer, 2 is left, 4 right, 8 top and 16 bottom. A
    // corner combines two flags, so top-left is 10. In a rectangle narrower than twice kHandle,
    // left and top win because they are tested first.
    int part = 0;
    if (Selected) {
        if (std::abs(At.x() - r.left()) <= kHandle)
            part |= 2;
        else if (std::abs(At.x() - r.right()) <= kHandle)
            part |= 4;
        if (std::abs(At.y() - r.top()) <= kHandle)
            part |= 8;
        else if (std::abs(At.y() - r.bottom()) <= kHandle)
            part |= 16;
    }
    if (part)
        return part;
    // An unselected layer, or a point away from the edges, can only be moved.
    return r.contains(At) ? 1 : 0;
}

bool TMagnifierLayer::mousePress(QMouseEvent* event, plat::ImageView& view)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const int part = HitTest(event->position().toPoint(), view);
    if (!part)
        return false;
    // MagnifierLayerMouseDown: the layer becomes the selection.
    FOwner->SetSelection(this);
    FDrag = part;
    FDragStart = event->position().toPoint();
    FStartLocation = Location;
    return true;
}

bool TMagnifierLayer::mouseMove(QMouseEvent* event, plat::ImageView& view)
{
    const QPoint at = event->position().toPoint();
    // With no drag in progress, only the hover cursor changes; mouse tracking was turned on when
    // the layer was created.
    if (!FDrag) {
        if (HitTest(at, view)) {
            view.viewport()->setCursor(Qt::PointingHandCursor);
            return true;
        }
        view.viewport()->unsetCursor();
        return false;
    }
    // Viewport pixels are divided by the scale to get frame units: at scale 2, moving the mouse 10
    // pixels shifts the layer by 5. The floor avoids dividing by zero.
    const double scale = std::max(view.visibleScale(), 1e-6);
    const QPointF d = QPointF(at - FDragStart) / scale;
    // Each move works from the location at press time, so rounding does not accumulate over a
    // drag.
    QRectF r = FStartLocation;
    if (FDrag == 1) {
        r.translate(d);
    } else {
        if (FDrag & 2)
            r.setLeft(std::min(r.left() + d.x(), r.right() - 1));
        if (FDrag & 4)
            r.setRight(std::max(r.right() + d.x(), r.left() + 1));
        if (FDrag & 8)
            r.setTop(std::min(r.top() + d.y(), r.bottom() - 1));
        if (FDrag & 16)
            r.setBottom(std::max(r.bottom() + d.y(), r.top() + 1));
    }
    Location = r;
    view.viewport()->update();
    return true;
}

bool TMagnifierLayer::mouseRelease(QMouseEvent* /*event*/, plat::ImageView& view)
{
    // Any release ends the drag and lets hovering resume.
    FDrag = 0;
    view.viewport()->update();
    return true;
}

TMagnifier::TMagnifier(TfrmMain* Main) : QObject(Main), FMain(Main)
{
    FPanel = new QDockWidget(Main);
    FPanel->setObjectName(QStringLiteral("pnlMagnifyDock"));
    // A fixed panel with an empty title bar, so it cannot be moved, floated or closed on its own.
    FPanel->setFeatures(QDockWidget::NoDockWidgetFeatures);
    FPanel->setAllowedAreas(Qt::RightDockWidgetArea);
    FPanel->setTitleBarWidget(new QWidget(FPanel));
    auto* panel = new QWidget(FPanel);
    panel->setObjectName(QStringLiteral("pnlMagnify"));
    panel->setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 0, 4, 4);
    auto* header = new QWidget(panel);
    header->setObjectName(QStringLiteral("Panel4"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 2, 0, 2);
    headerRow->addWidget(new QLabel(QStringLiteral("Properties"), header), 1);
    auto* close = new QPushButton(QStringLiteral("Close"), header);
    close->setObjectName(QStringLiteral("SpeedButton1"));
    close->setFlat(true);
    // A speed button: a click leaves the focus where it was (on the list, whose commands stay on).
    close->setFocusPolicy(Qt::NoFocus);
    headerRow->addWidget(close);
    column->addWidget(header);
    FOpacity = gauge(panel, column, QStringLiteral("Opacity:"), QStringLiteral("MagnOpacity"), 0, 255, 255);
    FMagnification = gauge(panel, column, QStringLiteral("Magnification:"), QStringLiteral("MagnMagnification"), 0, 50, 10);
    FRotation = gauge(panel, column, QStringLiteral("Rotation:"), QStringLiteral("MagnRotation"), -180, 180, 0);
    FInterpolate = new QCheckBox(QStringLiteral("Antialias"), panel);
    FInterpolate->setObjectName(QStringLiteral("MagnInterpolate"));
    FInterpolate->setChecked(true);
    column->addWidget(FInterpolate);
    column->addStretch(1);
    FPanel->setWidget(panel);
    Main->addDockWidget(Qt::RightDockWidgetArea, FPanel);
    // The panel stays hidden until the magnifier is switched on.
    FPanel->hide();

    // The gauges repaint the viewer; the box is read at the next repaint.
    for (QScrollBar* g : {FOpacity, FMagnification, FRotation})
        connect(g, &QScrollBar::valueChanged, this, [this] { Repaint(); });
    connect(close, &QPushButton::clicked, this, [this] { plat::guarded([&] { SpeedButton1Click(); }); });

    // The "Selection" menu's item is not shown; it only carries the mark.
    FMagnifier1 = new QAction(QStringLiteral("Magnifier"), this);
    FMagnifier1->setObjectName(QStringLiteral("Magnifier1"));
    FMagnifier1->setCheckable(true);
    Main->Shell()->SetHandler(QStringLiteral("btnMagnifier"), [this] { btnMagnifierClick(); });
}

TMagnifier::~TMagnifier()
{
    // The selection is cleared before the layer leaves the viewer.
    SetSelection(nullptr);
    if (FLayer)
        FMain->Dst()->takeOverlay(FLayer);
}

QWidget* TMagnifier::pnlMagnify() const
{
    return FPanel->widget();
}

bool TMagnifier::Active() const
{
    const QAction* button = FMain->Shell()->Action(QStringLiteral("btnMagnifier"));
    return button && button->isChecked();
}

double TMagnifier::Factor(int Magnification)
{
    // Factor is 10 raised to the magnification divided by 50. 0 gives 1, the default 10 gives
    // about 1.585, and the maximum 50 gives 10.
    return std::pow(10.0, Magnification / 50.0);
}

void TMagnifier::btnMagnifierClick()
{
    // The click inverted the button's mark; the hidden item follows it.
    FMagnifier1->setChecked(Active());
    Switch(Active());
}

void TMagnifier::SpeedButton1Click()
{
    if (QAction* button = FMain->Shell()->Action(QStringLiteral("btnMagnifier")))
        button->setChecked(!button->isChecked());
    btnMagnifierClick();
}

void TMagnifier::Switch(bool On)
{
    if (On) {
        FPanel->show();
        // Widened by 129; switching off gives back what this really gained (a window manager or
        // the screen's edge may refuse part of it). A maximised or full-screen window keeps its
        // size and state: the panel takes its width from the viewer.
        FWidthBefore = FMain->width();
        // -1 until switching off records what was given back.
        FWidened = -1;
        FWidening = !(FMain->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        if (FWidening)
            FMain->resize(FMain->width() + kPanelWidth, FMain->height());
        CreateMagnifierLayer();
        FLayer->Tag = 2;
        SetSelection(FLayer);
        return;
    }
    if (!FSelection)
        return;
    FPanel->hide();
    // The amount given back is the real gain, clamped to between 0 and kPanelWidth. A window that
    // grew from 800 to 900 and is still 900 gives back 100. A window the user has resized keeps
    // its width.
    if (FWidening && !FMain->UserSizedWindow()) {
        const int gained = std::clamp(FMain->width() - FWidthBefore, 0, kPanelWidth);
        FWidened = gained;
        FMain->resize(FMain->width() - gained, FMain->height());
    } else if (!FWidening) {
        // FWidened stays -1 when the window was widened but then sized by the user.
        FWidened = 0;
    }
    TMagnifierLayer* layer = FSelection;
    SetSelection(nullptr);
    // Only the layer this object created is taken off the viewer; the next switch-on creates a new
    // one.
    if (layer == FLayer) {
        FMain->Dst()->takeOverlay(FLayer);
        FLayer = nullptr;
    }
}

void TMagnifier::CreateMagnifierLayer()
{
    // At most one layer exists at a time.
    if (FLayer)
        return;
    auto layer = std::make_unique<TMagnifierLayer>(this);
    FLayer = layer.get();
    // The layer's hand cursor shows as the mouse passes over it.
    FMain->Dst()->viewport()->setMouseTracking(true);
    FMain->Dst()->addOverlay(std::move(layer));
}

void TMagnifier::SetSelection(TMagnifierLayer* Layer)
{
    if (Layer == FSelection)
        return;
    if (FSelection) {
        FSelection->Selected = false;
        FMain->Dst()->viewport()->update();
    }
    FSelection = Layer;
    if (!Layer)
        return;
    Layer->Selected = true;
    FMain->Dst()->viewport()->update();
}

void TMagnifier::Repaint()
{
    FMain->Dst()->viewport()->update();
}

QImage TMagnifier::MagnifiedSquare(const QImage& Source, const QSize& R, int Magnification, int Rotation,
                                   bool Antialias)
{
    // Filled black, so any part the transformed source does not cover stays black.
    QImage b(R, QImage::Format_RGB32);
    if (b.isNull())
        return b;
    b.fill(Qt::black);
    const double m = Factor(Magnification);
    const int k = kSourceMargin;
    // Source pixel s (the view at R.topLeft - 100 + s) lands at rotate(M * (s - 200)) + 100.
    const QTransform t = QTransform::fromTranslate(-2 * k, -2 * k) * QTransform::fromScale(m, m)
                         * QTransform().rotate(-Rotation) * QTransform::fromTranslate(k, k);
    QPainter p(&b);
    // Smooth sampling is used only when the antialias box is checked.
    p.setRenderHint(QPainter::SmoothPixmapTransform, Antialias);
    p.setTransform(t);
    p.drawImage(QPointF(0, 0), Source);
    return b;
}

TMagnifierGauges TMagnifier::Gauges() const
{
    return {FOpacity->value(), FMagnification->value(), FRotation->value(), FInterpolate->isChecked()};
}

void TMagnifier::PaintMagnifier(QPainter& Painter, const plat::ImageView& View, const QRect& R)
{
    Paint(Painter, View, R, Gauges());
}

void TMagnifier::Paint(QPainter& Painter, const plat::ImageView& View, const QRect& R, const TMagnifierGauges& Gauges)
{
    if (R.isEmpty())
        return;
    const int k = kSourceMargin;
    // The rendered area extends kSourceMargin pixels beyond R on every side, giving scaling and
    // rotation source pixels around the square.
    const QRect source = R.adjusted(-k, -k, k, k);
    QImage view = View.renderArea(source);
    if (view.isNull())
        return;
    // Beyond the viewport the view is the background.
    const QRect inside = View.viewport()->rect().translated(-source.topLeft());
    // This branch runs when the rendered area reaches past the viewport. The outside part is
    // painted with the view's background so it shows no undefined pixels.
    if (!QRect(QPoint(0, 0), source.size()).intersected(inside).contains(QRect(QPoint(0, 0), source.size()))) {
        QPainter fill(&view);
        QRegion outside(QRect(QPoint(0, 0), source.size()));
        outside -= inside;
        fill.setClipRegion(outside);
        fill.fillRect(view.rect(), View.background());
    }
    const QImage b = MagnifiedSquare(view, R.size(), Gauges.Magnification, Gauges.Rotation, Gauges.Antialias);
    Painter.save();
    // Opacity applies to the magnified image only; the rings that follow are drawn fully opaque.
    Painter.setOpacity(Gauges.Opacity / 255.0);
    Painter.drawImage(R.topLeft(), b);
    Painter.setOpacity(1.0);
    // Up to five nested raised rings, each one pixel further in. The loop stops once a ring would
    // be narrower or shorter than 2 pixels.
    for (int ring = 0; ring < 5; ++ring) {
        const QRect r = R.adjusted(ring, ring, -ring, -ring);
        if (r.width() < 2 || r.height() < 2)
            break;
        raiseRect(Painter, r, RingContrast(ring));
    }
    Painter.restore();
}
