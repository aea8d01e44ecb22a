/*
 * Tests how the status bar sizes its panels. SetPanelText sets a panel's caption and makes its
 * size and width the text's width in the given font plus five pixels, measuring in bold when
 * asked. A bold measurement leaves the passed font not bold, an index outside the panels throws
 * std::out_of_range, and the panel added as stretching takes the bar's spare width.
 */
#include "core/widgets/TBXStatusBarVUX.h"
#include "core/widgets/TBXStatusPanel.h"

#include <QFontMetrics>
#include <QLayout>
#include <gtest/gtest.h>

#include <stdexcept>

TEST(TBXStatusBarVUXTest, PanelIsSizedToItsTextPlusFive)
{
    TTBXStatusBarVUX bar;
    for (int i = 0; i < 7; ++i)
        bar.AddPanel(i == 6);
    QFont canvas = bar.font();
    const QString text = "File Size: 123,456 bytes";

    bar.SetPanelText(3, false, canvas, text);
    // For a text 150 pixels wide the size is 155, and the panel's width is fixed at that size.
    EXPECT_EQ(bar.Panel(3)->Size(), QFontMetrics(canvas).horizontalAdvance(text) + 5);
    EXPECT_EQ(bar.Panel(3)->width(), bar.Panel(3)->Size());
    EXPECT_EQ(bar.Panel(3)->Caption(), text);

    QFont bold = canvas;
    bold.setBold(true);
    bar.SetPanelText(0, true, canvas, "10 of 200 files");
    EXPECT_EQ(bar.Panel(0)->Size(), QFontMetrics(bold).horizontalAdvance("10 of 200 files") + 5);
    // The bold copy measures wider than the plain font, showing that the bold flag reaches the
    // measurement.
    EXPECT_GT(bar.Panel(0)->Size(), QFontMetrics(canvas).horizontalAdvance("10 of 200 files") + 5);

    bar.SetPanelText(4, false, canvas, "");
    // Empty text still gives the five-pixel margin.
    EXPECT_EQ(bar.Panel(4)->Size(), 5);
}

TEST(TBXStatusBarVUXTest, BoldMeasurementLeavesTheCanvasNotBold)
{
    TTBXStatusBarVUX bar;
    bar.AddPanel();
    QFont canvas = bar.font();
    canvas.setBold(true);
    bar.SetPanelText(0, true, canvas, "x");
    // Whatever the font was before, a bold measurement leaves it not bold afterwards.
    EXPECT_FALSE(canvas.bold());
    canvas.setBold(true);
    bar.SetPanelText(0, false, canvas, "x");   // not asked for bold: the canvas is left as it was
    EXPECT_TRUE(canvas.bold());
}

TEST(TBXStatusBarVUXTest, IndexOutsideThePanelsThrows)
{
    TTBXStatusBarVUX bar;
    for (int i = 0; i < 7; ++i)
        bar.AddPanel();
    QFont canvas = bar.font();
    // Valid indexes are 0..6; both ends just outside throw instead of being ignored.
    EXPECT_THROW(bar.SetPanelText(7, false, canvas, "x"), std::out_of_range);
    EXPECT_THROW(bar.SetPanelText(-1, false, canvas, "x"), std::out_of_range);
}

TEST(TBXStatusBarVUXTest, StretchPanelTakesTheRemainingWidth)
{
    TTBXStatusBarVUX bar;
    bar.AddPanel();
    bar.AddPanel(true);
    QFont canvas = bar.font();
    bar.SetPanelText(0, false, canvas, "Zoom: 0x0");
    bar.SetPanelText(1, true, canvas, "/a/path");
    bar.resize(600, 24);
    bar.show();
    // Showing the bar and activating the layout gives the panels real widths before they are
    // checked.
    bar.layout()->activate();
    // Of 600 pixels the stretching panel takes more than half, while panel 0 keeps its measured
    // size.
    EXPECT_GT(bar.Panel(1)->width(), 300);
    EXPECT_EQ(bar.Panel(0)->width(), bar.Panel(0)->Size());
}
