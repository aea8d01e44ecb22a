#include "platform/imaging/ImageProcessor.h"
#include "platform/viewer/EditableImageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using plat::EditableImageView;
using plat::ImageProcessor;

namespace {

// Each pixel its own colour, so a moved or scaled part shows.
QImage pattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return img;
}

QImage solid(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

QImage clipboardImage()
{
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The shadow grows the canvas by offset + radius, keeps the picture at the top left, darkens the
// lower right most near the picture, and is one undo step.
TEST(ImageProcessorTest, SoftShadowGrowsTheCanvasAndUndoesInOneStep)
{
    const QImage original = pattern(40, 30);
    ImageProcessor proc;
    proc.setImage(original);
    ASSERT_TRUE(proc.addSoftShadow(3, 3, 3));
    const QImage& s = proc.image();
    ASSERT_EQ(s.size(), QSize(46, 36));
    EXPECT_EQ(s.copy(0, 0, 40, 30), original);
    const int near = qGray(s.pixel(42, 32)), far = qGray(s.pixel(45, 35)), corner = qGray(s.pixel(45, 0));
    EXPECT_LT(near, 230);
    EXPECT_GT(near, 60);
    EXPECT_LT(near, far);
    EXPECT_GE(corner, 250);   // beyond the shadow's reach but for the blur's fringe
    EXPECT_EQ(proc.undoCount(), 1);
    EXPECT_EQ(proc.undoCaption(), ImageProcessor::shadowCaption());
    ASSERT_TRUE(proc.undo());
    EXPECT_EQ(proc.image(), original);
    EXPECT_EQ(proc.redoCaption(), ImageProcessor::shadowCaption());

    // A transparent outline casts a shadow only where it is opaque.
    QImage round(20, 20, QImage::Format_ARGB32);
    round.fill(Qt::transparent);
    round.setPixel(10, 10, qRgba(0, 0, 0, 255));
    const QImage shadowed = ImageProcessor::withSoftShadow(round, 3, 3, 3);
    EXPECT_EQ(shadowed.format(), QImage::Format_RGB32);
    EXPECT_LT(qGray(shadowed.pixel(13, 13)), 255);
    EXPECT_EQ(qGray(shadowed.pixel(2, 20)), 255);
    EXPECT_TRUE(ImageProcessor::withSoftShadow(QImage(), 3, 3, 3).isNull());

    // An opaque picture's shadow, made for its strips alone, equals the whole blur of the same
    // picture marked as having (full) alpha.
    const struct { int w, h, radius, dx, dy; } cases[] = {{40, 30, 3, 3, 3}, {1, 1, 3, 3, 3}, {5, 9, 0, 2, 0}, {7, 2, 6, 1, 4}};
    for (const auto& c : cases) {
        const QImage rgb = pattern(c.w, c.h);
        EXPECT_EQ(ImageProcessor::withSoftShadow(rgb, c.radius, c.dx, c.dy),
                  ImageProcessor::withSoftShadow(rgb.convertToFormat(QImage::Format_ARGB32), c.radius, c.dx, c.dy))
            << c.w << "x" << c.h << " r" << c.radius;
    }
}

// Undo and redo: newest first, the limit drops the oldest, the captions move with the entries, an
// edit clears redo, and an empty list does nothing.
TEST(ImageProcessorTest, UndoAndRedoListsKeepTheirLimitAndCaptions)
{
    ImageProcessor proc;
    EXPECT_FALSE(proc.undo());
    EXPECT_FALSE(proc.redo());
    for (int i = 0; i < 12; ++i) {
        proc.setImage(solid(2, 2, qRgb(i, 0, 0)));
        proc.saveUndo(QString("step %1").arg(i));
    }
    proc.setImage(solid(2, 2, qRgb(99, 0, 0)));
    EXPECT_EQ(proc.undoCount(), 10);
    EXPECT_EQ(proc.undoCaption(), "step 11");
    for (int i = 11; i >= 2; --i) {
        ASSERT_TRUE(proc.undo());
        EXPECT_EQ(qRed(proc.image().pixel(0, 0)), i);
        EXPECT_EQ(proc.redoCaption(), QString("step %1").arg(i));
    }
    EXPECT_FALSE(proc.undo());   // steps 0 and 1 fell off the end
    EXPECT_EQ(proc.redoCount(), 10);
    ASSERT_TRUE(proc.redo());
    EXPECT_EQ(qRed(proc.image().pixel(0, 0)), 3);
    EXPECT_EQ(proc.undoCaption(), "step 2");

    QGuiApplication::clipboard()->setImage(solid(3, 3, qRgb(1, 2, 3)));
    ASSERT_TRUE(proc.pasteFromClipboard());
    EXPECT_EQ(proc.redoCount(), 0);
    EXPECT_EQ(proc.undoCaption(), ImageProcessor::pasteCaption());

    proc.setUndoLimit(1);
    EXPECT_EQ(proc.undoCount(), 1);
}

// Copy and cut of a selection or the whole picture, paste over it and stretched into a selection;
// what the clipboard holds when it is no picture changes nothing.
TEST(ImageProcessorTest, ClipboardOperationsWorkOnTheSelection)
{
    const QImage original = pattern(30, 20);
    ImageProcessor proc;
    EXPECT_FALSE(proc.copyToClipboard());
    EXPECT_FALSE(proc.cutToClipboard());
    proc.setImage(original);

    ASSERT_TRUE(proc.copyToClipboard(QRect(5, 4, 10, 6)));
    EXPECT_EQ(clipboardImage(), original.copy(5, 4, 10, 6));
    ASSERT_TRUE(proc.copyToClipboard(QRect(25, 15, 50, 50)));   // clipped to the picture
    EXPECT_EQ(clipboardImage(), original.copy(25, 15, 5, 5));
    ASSERT_TRUE(proc.copyToClipboard());
    EXPECT_EQ(clipboardImage(), original);

    ASSERT_TRUE(proc.cutToClipboard(QRect(0, 0, 4, 4)));
    EXPECT_EQ(clipboardImage(), original.copy(0, 0, 4, 4));
    EXPECT_EQ(proc.image().pixel(3, 3), qRgb(255, 255, 255));
    EXPECT_EQ(proc.image().pixel(4, 4), original.pixel(4, 4));
    ASSERT_TRUE(proc.undo());
    EXPECT_EQ(proc.image(), original);

    QGuiApplication::clipboard()->setImage(solid(2, 2, qRgb(0, 0, 255)));
    ASSERT_TRUE(proc.pasteToRect(QRect(10, 10, 6, 4)));
    EXPECT_EQ(proc.image().size(), original.size());
    EXPECT_EQ(proc.image().pixel(12, 12), qRgb(0, 0, 255));
    EXPECT_EQ(proc.image().pixel(9, 9), original.pixel(9, 9));
    ASSERT_TRUE(proc.pasteFromClipboard());
    EXPECT_EQ(proc.image().size(), QSize(2, 2));

    // Pasted text, or an empty clipboard: nothing happens.
    const int undos = proc.undoCount();
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\xff\xfe not a picture"));
    EXPECT_FALSE(proc.pasteFromClipboard());
    EXPECT_FALSE(proc.pasteToRect(QRect(0, 0, 1, 1)));
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(proc.pasteFromClipboard());
    EXPECT_EQ(proc.image().size(), QSize(2, 2));
    EXPECT_EQ(proc.undoCount(), undos);
}

TEST(ImageProcessorTest, TwentyFourBitDropsTransparencyOnWhite)
{
    QImage clear(4, 4, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    clear.setPixel(1, 1, qRgba(255, 0, 0, 255));
    ImageProcessor proc;
    proc.setImage(clear);
    proc.convertTo24Bit();
    EXPECT_EQ(proc.image().format(), QImage::Format_RGB32);
    EXPECT_EQ(proc.image().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(proc.image().pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(proc.undoCount(), 0);
}

// The view shows what its processor holds; a drag draws a selection in picture pixels, clipped to
// the picture, and a click clears it.
TEST(EditableImageViewTest, DragSelectsInPicturePixelsAndFollowsTheProcessor)
{
    EditableImageView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setScrollBarsShown(false);
    view.setCentered(false);
    view.resize(200, 100);
    view.show();
    view.processor().setImage(pattern(100, 50));
    EXPECT_EQ(view.image().size(), QSize(100, 50));
    view.setScale(2.0);

    QSignalSpy changed(&view, &EditableImageView::selectionChanged);
    QWidget* vp = view.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(vp, QPoint(60, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), vp->mapToGlobal(QPointF(60, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(60, 50));
    EXPECT_EQ(view.selection(), QRect(10, 5, 20, 20));
    EXPECT_FALSE(changed.isEmpty());

    // Beyond the picture's edge the selection stops at it.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(180, 80));
    QMouseEvent far(QEvent::MouseMove, QPointF(199, 99), vp->mapToGlobal(QPointF(199, 99)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &far);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(199, 99));
    EXPECT_EQ(view.selection(), QRect(90, 40, 10, 10));

    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_FALSE(view.hasSelection());

    // A smaller picture from the processor clips the selection.
    view.setSelection(QRect(40, 20, 50, 20));
    view.processor().setImage(pattern(50, 30));
    EXPECT_EQ(view.image().size(), QSize(50, 30));
    EXPECT_EQ(view.selection(), QRect(40, 20, 10, 10));
}
