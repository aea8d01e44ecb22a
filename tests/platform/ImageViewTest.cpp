#include "platform/viewer/ImageView.h"
#include "platform/viewer/LargeImage.h"

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using plat::ImageView;
using plat::Resampler;

namespace {

constexpr QRgb kBack = 0xffffffff, kTL = 0xffff0000, kTR = 0xff00ff00, kBL = 0xff0000ff, kBR = 0xffffff00;

QImage quadrants(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, y < h / 2 ? (x < w / 2 ? kTL : kTR) : (x < w / 2 ? kBL : kBR));
    return img;
}

// A view whose viewport is exactly w x h (no frame, no scroll bars).
struct View {
    ImageView view;
    View(int w = 200, int h = 100)
    {
        view.setFrameShape(QFrame::NoFrame);
        view.setScrollBarsShown(false);
        view.resize(w, h);
        view.show();
    }
    QImage shot() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

const Resampler kAll[] = {Resampler::Nearest, Resampler::Linear, Resampler::Spline, Resampler::Lanczos,
                          Resampler::Mitchell};

} // namespace

// Where the picture lands for fitted, centred, top-left and zoomed display, with every resampler.
TEST(ImageViewTest, PlacementByScaleModeAndCentring)
{
    struct Point { int x, y; QRgb colour; };
    const struct Case {
        const char* name;
        ImageView::ScaleMode mode;
        double scale;
        bool centred;
        double visible;
        std::vector<Point> points;
    } cases[] = {
        // 40 x 40 fitted into 200 x 100: 100 x 100 at x 50..150.
        {"fit", ImageView::ScaleMode::Resize, 1, true, 2.5,
         {{45, 50, kBack}, {55, 5, kTL}, {145, 5, kTR}, {55, 95, kBL}, {145, 95, kBR}, {155, 50, kBack}}},
        {"centred 1:1", ImageView::ScaleMode::Scale, 1, true, 1,
         {{79, 50, kBack}, {81, 31, kTL}, {119, 69, kBR}, {121, 50, kBack}, {100, 29, kBack}}},
        {"top left 1:1", ImageView::ScaleMode::Scale, 1, false, 1,
         {{1, 1, kTL}, {38, 1, kTR}, {39, 39, kBR}, {41, 20, kBack}, {20, 41, kBack}}},
        {"centred 2x", ImageView::ScaleMode::Scale, 2, true, 2,
         {{59, 50, kBack}, {61, 11, kTL}, {139, 89, kBR}, {141, 50, kBack}, {100, 9, kBack}}},
        // 160 x 160 is taller than the viewport: centred across, scrolled to the top down.
        {"centred 4x, taller than the view", ImageView::ScaleMode::Scale, 4, true, 4,
         {{19, 50, kBack}, {21, 1, kTL}, {179, 1, kTR}, {179, 99, kBR}, {181, 50, kBack}}},
    };
    for (const Resampler r : kAll) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", resampler " << int(r));
            View v;
            v.view.setResampler(r);
            v.view.setScaleMode(c.mode);
            v.view.setCentered(c.centred);
            v.view.setScale(c.scale);
            v.view.setImage(quadrants(40, 40));
            EXPECT_DOUBLE_EQ(v.view.visibleScale(), c.visible);
            const QImage shot = v.shot();
            for (const Point& p : c.points)
                EXPECT_EQ(shot.pixel(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
        }
    }
}

TEST(ImageViewTest, QuarterTurnsMovePixelsLosslessly)
{
    QImage img(3, 2, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.setPixel(x, y, qRgba(x * 80, y * 200, 7, 255));
    img.setPixel(2, 0, qPremultiply(qRgba(200, 100, 50, 128)));   // a translucent pixel keeps its value too
    ImageView view;
    view.setImage(img);

    view.rotate90(1);   // clockwise: the top-right corner goes to the bottom right
    ASSERT_EQ(view.image().size(), QSize(2, 3));
    EXPECT_EQ(view.image().pixel(1, 2), img.pixel(2, 0));
    EXPECT_EQ(view.image().pixel(0, 0), img.pixel(0, 1));
    view.rotate90(-1);
    EXPECT_EQ(view.image(), img);

    for (int i = 0; i < 4; ++i)
        view.rotate90(1);
    EXPECT_EQ(view.image(), img);
    view.rotate90(7);   // seven quarter turns are three
    view.rotate90(1);
    EXPECT_EQ(view.image(), img);

    // A picture large enough for the huge-page buffers, odd sizes so no row or column is left out.
    QImage big(2001, 1503, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x)
            big.setPixel(x, y, 0xff000000u | (uint(x * 7919 + y * 104729) & 0xffffffu));
    view.setImage(big);
    view.rotate90(-1);   // counter-clockwise: the top-right corner goes to the top left
    EXPECT_EQ(view.image().pixel(0, 0), big.pixel(2000, 0));
    EXPECT_EQ(view.image().pixel(1502, 2000), big.pixel(0, 1502));
    view.rotate90(2);
    EXPECT_EQ(view.image().pixel(1502, 2000), big.pixel(2000, 0));
    view.rotate90(-1);
    EXPECT_EQ(view.image(), big);
    // Turns reuse the buffer the last turn left, but never one that someone else still holds.
    const QImage held = view.image();
    const QImage heldCopy = held.copy();
    for (int i = 0; i < 3; ++i)
        view.rotate90(1);
    EXPECT_EQ(held, heldCopy);
    view.rotate90(1);
    EXPECT_EQ(view.image(), big);
    EXPECT_TRUE(plat::makeLargeImage(100000, 100000, QImage::Format_RGB32).isNull());   // over QImage's limit
    EXPECT_TRUE(plat::makeLargeImage(10, 10, QImage::Format_RGB888).isNull());          // not 32-bit
}

TEST(ImageViewTest, ScaleIsClampedAndChangesAreSignalled)
{
    View v;
    v.view.setImage(quadrants(40, 40));
    QSignalSpy spy(&v.view, &ImageView::visibleScaleChanged);
    v.view.setScale(1e9);
    EXPECT_EQ(v.view.scale(), ImageView::kMaxScale);
    v.view.setScale(1e9);   // no change, no signal
    v.view.setScale(-3);
    EXPECT_EQ(v.view.scale(), ImageView::kMinScale);
    v.view.setScale(std::nan(""));
    EXPECT_EQ(v.view.scale(), ImageView::kMinScale);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), ImageView::kMaxScale);

    // Fitting follows the viewport.
    v.view.setScaleMode(ImageView::ScaleMode::Resize);
    EXPECT_DOUBLE_EQ(v.view.visibleScale(), 2.5);
    v.view.resize(400, 100);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.view.visibleScale(), 2.5);
    v.view.resize(400, 200);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(v.view.visibleScale(), 5);
    EXPECT_DOUBLE_EQ(spy.last().at(0).toDouble(), 5);
}

// Pictures at the ends of the range: nothing crashes, and no size is materialised.
TEST(ImageViewTest, ExtremePicturesAndScales)
{
    QImage wide(30000, 200, QImage::Format_RGB32);   // left half kTL, right half kTR
    wide.fill(kTL);
    {
        QPainter p(&wide);
        p.fillRect(15000, 0, 15000, 200, QColor::fromRgb(kTR));
    }
    for (const Resampler r : kAll) {
        SCOPED_TRACE(int(r));
        {
            View v;
            v.view.setResampler(r);
            QImage one(1, 1, QImage::Format_RGB32);
            one.fill(kBL);
            v.view.setImage(one);
            v.view.setScale(ImageView::kMaxScale);   // 100 x 100, centred over the 200 x 100 view
            EXPECT_EQ(v.shot().pixel(100, 50), kBL);
            EXPECT_EQ(v.shot().pixel(10, 50), kBack);
            v.view.setScale(ImageView::kMinScale);
            v.shot();
            v.view.setScaleMode(ImageView::ScaleMode::Resize);
            EXPECT_EQ(v.shot().pixel(100, 50), kBL);
        }
        {
            View v;
            v.view.setResampler(r);
            v.view.setImage(wide);
            v.view.setScaleMode(ImageView::ScaleMode::Resize);   // 200 x 1.33: one thin band
            const QImage fit = v.shot();
            EXPECT_EQ(fit.pixel(10, 49), kTL);
            EXPECT_EQ(fit.pixel(190, 49), kTR);
            EXPECT_EQ(fit.pixel(100, 10), kBack);
            EXPECT_LE(v.view.levelBytes(), wide.sizeInBytes() / 2);
            v.view.setScaleMode(ImageView::ScaleMode::Scale);
            v.view.setScale(ImageView::kMaxScale);   // 3,000,000 x 20,000 virtual pixels
            v.view.verticalScrollBar()->setValue(v.view.verticalScrollBar()->maximum());
            v.view.horizontalScrollBar()->setValue(v.view.horizontalScrollBar()->maximum());
            EXPECT_EQ(v.view.horizontalScrollBar()->maximum(), 3000000 - 200);
            EXPECT_EQ(v.shot().pixel(199, 99), kTR);
            v.view.setScale(ImageView::kMinScale);
            v.shot();
        }
    }
}

// The paint transform works in picture coordinates inside the frame, under the view's scale.
TEST(ImageViewTest, PaintTransformActsInsideTheFrame)
{
    for (const Resampler r : kAll) {
        SCOPED_TRACE(int(r));
        View v;
        v.view.setCentered(false);
        v.view.setResampler(r);
        v.view.setImage(quadrants(40, 40));
        v.view.setScale(2);
        v.view.setPaintTransform(QTransform(-1, 0, 0, 1, 40, 0));   // mirrored left to right
        EXPECT_EQ(v.shot().pixel(5, 5), kTR);
        EXPECT_EQ(v.shot().pixel(75, 75), kBL);
        QTransform turn;
        turn.translate(20, 20).rotate(30).scale(0.5, 0.5).translate(-20, -20);
        v.view.setPaintTransform(turn);
        // What is laid out is the turned picture's box: not centred, it starts at the top left, and
        // the turned picture leaves that box's corners bare.
        const QRectF box = v.view.frameToViewport().mapRect(turn.mapRect(QRectF(0, 0, 40, 40)));
        EXPECT_NEAR(box.left(), 0, 1);
        EXPECT_NEAR(box.top(), 0, 1);
        EXPECT_EQ(v.shot().pixel(2, 2), kBack);
        const QPointF inTopLeft = v.view.frameToViewport().map(turn.map(QPointF(10, 10)));
        EXPECT_EQ(v.shot().pixel(inTopLeft.toPoint()), kTL);
        v.view.setPaintTransform(QTransform::fromScale(1, 0.0005));   // squeezed to a line: bounded work
        EXPECT_EQ(v.shot().pixel(5, 50), kBack);
        const double inf = std::numeric_limits<double>::infinity();
        v.view.setPaintTransform(QTransform::fromScale(inf, inf));   // a division by a zero extent
        EXPECT_EQ(v.shot().pixel(5, 5), kBack);
        v.view.setPaintTransform(QTransform::fromScale(std::nan(""), 1));
        EXPECT_EQ(v.shot().pixel(5, 5), kBack);
    }
}

// Shown small, a pixel checkerboard averages to grey; nearest keeps picking single pixels.
TEST(ImageViewTest, ReductionAntialiasesExceptNearest)
{
    QImage board(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            board.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff000000);
    for (const Resampler r : kAll) {
        SCOPED_TRACE(int(r));
        View v(100, 100);
        v.view.setCentered(false);
        v.view.setResampler(r);
        v.view.setImage(board);
        v.view.setScale(0.1);
        const QImage shot = v.shot();
        int extremes = 0;
        for (int y = 5; y < 35; y += 3)
            for (int x = 5; x < 35; x += 3) {
                const int g = qGreen(shot.pixel(x, y));
                extremes += g < 20 || g > 235;
                if (r != Resampler::Nearest) {
                    EXPECT_NEAR(g, 128, 24) << x << "," << y;
                }
            }
        if (r == Resampler::Nearest) {
            EXPECT_EQ(extremes, 100);
        }
    }
}

TEST(ImageViewTest, EnlargedEdgeIsHardOnlyForNearest)
{
    QImage bars(4, 1, QImage::Format_RGB32);
    bars.setPixel(0, 0, 0xff000000);
    bars.setPixel(1, 0, 0xff000000);
    bars.setPixel(2, 0, 0xffffffff);
    bars.setPixel(3, 0, 0xffffffff);
    for (const Resampler r : kAll) {
        View v(40, 10);
        v.view.setCentered(false);
        v.view.setResampler(r);
        v.view.setImage(bars);
        v.view.setScale(10);
        const int g = qGreen(v.shot().pixel(18, 5));   // just left of the edge at x = 20
        if (r == Resampler::Nearest) {
            EXPECT_EQ(g, 0);
        } else {
            EXPECT_TRUE(g > 10 && g < 128) << "resampler " << int(r) << ": " << g;
        }
    }
}

TEST(ImageViewTest, DragAndKeysPanZoomKeepsTheCentre)
{
    View v;
    v.view.setCentered(false);
    v.view.setImage(quadrants(40, 40));
    v.view.setScale(10);   // 400 x 400 in 200 x 100
    QScrollBar* h = v.view.horizontalScrollBar();
    QScrollBar* vb = v.view.verticalScrollBar();
    ASSERT_EQ(h->maximum(), 200);
    ASSERT_EQ(vb->maximum(), 300);
    EXPECT_EQ(h->value(), 100);   // zoomed about the picture's middle
    EXPECT_EQ(vb->value(), 150);
    h->setValue(0);
    vb->setValue(0);

    QWidget* port = v.view.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(port, QPoint(70, 30));
    QTest::mouseMove(port, QPoint(50, 20));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(h->value(), 50);
    EXPECT_EQ(vb->value(), 30);
    EXPECT_EQ(v.view.viewportToFrame(QPointF(0, 0)), QPointF(5, 3));
    EXPECT_EQ(v.shot().pixel(0, 0), kTL);

    QTest::keyClick(&v.view, Qt::Key_Right);
    EXPECT_EQ(h->value(), 70);
    QTest::keyClick(&v.view, Qt::Key_PageDown);
    EXPECT_EQ(vb->value(), 130);

    // The picture point in the middle of the view stays there when the scale changes.
    h->setValue(100);
    vb->setValue(150);
    EXPECT_EQ(v.view.viewportToFrame(QPointF(100, 50)), QPointF(20, 20));
    v.view.setScale(5);
    EXPECT_EQ(v.view.viewportToFrame(QPointF(100, 50)), QPointF(20, 20));
    EXPECT_EQ(vb->value(), 50);
}

namespace {

// Paints a magenta square over picture pixels (0,0)-(10,10) and takes presses on it.
struct SquareOverlay : plat::ImageViewOverlay {
    int presses = 0, moves = 0, releases = 0;
    QRectF onView(const ImageView& v) const { return v.frameToViewport().mapRect(QRectF(0, 0, 10, 10)); }
    void paint(QPainter& p, const ImageView& v) override { p.fillRect(onView(v), Qt::magenta); }
    bool mousePress(QMouseEvent* e, ImageView& v) override
    {
        if (!onView(v).contains(e->position()))
            return false;
        ++presses;
        return true;
    }
    bool mouseMove(QMouseEvent*, ImageView&) override { return ++moves, true; }
    bool mouseRelease(QMouseEvent*, ImageView&) override { return ++releases, true; }
};

} // namespace

TEST(ImageViewTest, OverlaysPaintOnTopAndTakeTheirMouse)
{
    View v;
    v.view.setCentered(false);
    v.view.setImage(quadrants(40, 40));
    v.view.setScale(5);   // 200 x 200: scrolls down
    auto owned = std::make_unique<SquareOverlay>();
    SquareOverlay* square = owned.get();
    v.view.addOverlay(std::move(owned));
    v.view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(v.shot().pixel(25, 25), 0xffff00ff);
    EXPECT_EQ(v.shot().pixel(60, 25), kTL);
    EXPECT_EQ(v.view.renderArea(QRect(20, 20, 10, 10)).pixel(5, 5), kTL);   // what lies under it

    QWidget* port = v.view.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(port, QPoint(20, 60));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, 60));
    EXPECT_EQ(square->presses, 1);
    EXPECT_EQ(square->releases, 1);
    EXPECT_EQ(v.view.verticalScrollBar()->value(), 0);   // the overlay had the drag, not the view

    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(100, 80));   // outside the square: pans
    QTest::mouseMove(port, QPoint(100, 60));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(v.view.verticalScrollBar()->value(), 20);

    auto back = v.view.takeOverlay(square);
    EXPECT_EQ(back.get(), square);
    EXPECT_NE(v.shot().pixel(25, 5), 0xffff00ff);
}
