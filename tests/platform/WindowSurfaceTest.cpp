#include "platform/graphics/WindowSurface.h"

#include <QApplication>
#include <QBackingStore>
#include <QPainter>
#include <QScreen>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class Filled final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 30, 40)); }
};

} // namespace

TEST(WindowSurface, MadeAtThePlacedSizeAndTheWindowStillPaints)
{
    // Hidden: nothing is made.
    Filled hidden;
    hidden.resize(300, 200);
    plat::PrepareWindowSurface(&hidden);
    EXPECT_TRUE(hidden.backingStore() == nullptr || hidden.backingStore()->size().isEmpty());
    plat::PrepareWindowSurface(nullptr);

    // A maximized window not placed yet: the surface gets the screen's free area.
    Filled window;
    window.resize(300, 200);
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    plat::PrepareWindowSurface(&window);
    ASSERT_NE(window.backingStore(), nullptr);
    EXPECT_EQ(window.backingStore()->size(), window.screen()->availableGeometry().size());
    QThreadPool::globalInstance()->waitForDone();

    // The window's own paint then fills its surface as usual, at the window's size.
    window.repaint();
    QApplication::processEvents();
    EXPECT_EQ(window.backingStore()->size(), window.size());
    const QImage drawn = window.grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(200, 30, 40));
}
