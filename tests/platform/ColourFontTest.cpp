/*
 * Checks how Colour values turn into QColor and RGB through a SystemColourTable, and how
 * FontRecord turns into QFont and back.
 */
#include "platform/graphics/Colour.h"
#include "platform/graphics/FontRecord.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(ColourValues, PlainSystemAndMarkerValues)
{
    const SystemColourTable classic = SystemColourTable::classic();
    // clBtnFace carries 0xFF in its top byte and the system index 0x0F in its low byte.
    EXPECT_EQ(uint32_t(clBtnFace), 0xFF00000Fu);
    // A plain value reads red from the low byte: 0x00FAF8F3 gives red F3, green F8, blue FA.
    EXPECT_EQ(toQColor(0x00FAF8F3, classic), QColor(0xF3, 0xF8, 0xFA));   // 0x00BBGGRR
    EXPECT_EQ(toQColor(clBtnFace, classic), QColor(0xD4, 0xD0, 0xC8));
    EXPECT_EQ(toQColor(clWindow, classic), QColor(255, 255, 255));
    EXPECT_EQ(colourToRgb(clBtnShadow, classic), 0x808080);
    EXPECT_EQ(colourToRgb(clRed, classic), clRed);
    // Values stored with the older system flag resolve by their low byte as well.
    EXPECT_EQ(toQColor(Colour(0x8000000F), classic), toQColor(clBtnFace, classic));
    // clNone and clDefault resolve to an invalid QColor rather than to any colour.
    EXPECT_FALSE(toQColor(clNone, classic).isValid());
    EXPECT_FALSE(toQColor(clDefault, classic).isValid());
    // The reverse packing: red 1, green 2, blue 3 give 0x030201.
    EXPECT_EQ(fromQColor(QColor(1, 2, 3)), 0x030201);
}

TEST(ColourValues, SystemColoursFollowThePalette)
{
    QPalette p;
    p.setColor(QPalette::Active, QPalette::Button, QColor(10, 20, 30));
    p.setColor(QPalette::Active, QPalette::Base, QColor(40, 50, 60));
    // The table takes clBtnFace from the palette's Active Button colour and clWindow from its
    // Active Base colour.
    const SystemColourTable t = SystemColourTable::fromPalette(p);
    EXPECT_EQ(toQColor(clBtnFace, t), QColor(10, 20, 30));
    EXPECT_EQ(toQColor(clWindow, t), QColor(40, 50, 60));
    // An index of 200 resolves to opaque black.
    EXPECT_EQ(t.resolve(200), qRgb(0, 0, 0));
}

TEST(FontRecords, RoundTripsThroughQFont)
{
    const FontRecord r{"DejaVu Sans", 0, clNavy, 11, fsBold | fsUnderline};
    const QFont f = toQFont(r);
    EXPECT_EQ(f.family(), "DejaVu Sans");
    EXPECT_EQ(f.pointSize(), 11);
    EXPECT_TRUE(f.bold());
    EXPECT_FALSE(f.italic());
    EXPECT_TRUE(f.underline());
    // Given the same colour and 0 for the second field, fromQFont rebuilds a record equal to the
    // original.
    EXPECT_EQ(fromQFont(f, clNavy, 0), r);

    // An empty name and a missing size keep the base font's.
    QFont base("DejaVu Serif", 14);
    const QFont kept = toQFont(FontRecord{"", 1, clBlack, 0, fsItalic | fsStrikeOut}, base);
    EXPECT_EQ(kept.family(), "DejaVu Serif");
    EXPECT_EQ(kept.pointSize(), 14);
    EXPECT_TRUE(kept.italic());
    EXPECT_TRUE(kept.strikeOut());
}
