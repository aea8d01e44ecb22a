/*
 * Loads hand-built ICO files through TIconObj and checks the parsed header, each directory entry,
 * the raw picture blocks and the decoded pictures. A second test damages single header or entry
 * fields to show that loading stops without an error, keeping what it had read so far. `setLe32`
 * patches a little-endian field in place, which is how the damaged files are made from a good one.
 */
#include "core/IconObj.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Writes v as four little-endian bytes over b[at..at+3]; for example, 0x01020304 becomes 04 03 02
// 01.
void setLe32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

TEST(TIconObj, ReadsHeaderEntriesBlocksAndPictures)
{
    Sandbox box;
    // The 4-bit indexed entry checks the bit count. The 32-bit true-colour image is also used for
    // an exact pixel comparison.
    const QImage sixteen = makeIndexedImage(32, 32, 16), trueColour = makeTestImage(48, 48, true);
    const QByteArray file = makeIco({{sixteen, 4}, {trueColour, 32}, {makeTestImage(24, 24, true), 32, true}});
    TIconObj icon;
    icon.LoadFromFile(box.writeFile("a.ico", file));
    EXPECT_EQ(icon.Reserved, 0);
    EXPECT_EQ(icon.ResType, 1);
    ASSERT_EQ(icon.Count, 3);
    ASSERT_EQ(icon.Entries.size(), 3);
    ASSERT_EQ(icon.Images.size(), 3);
    ASSERT_EQ(icon.Handles.size(), 3);
    EXPECT_EQ(icon.Entries[0].Width, 32);
    EXPECT_EQ(icon.Entries[0].BitCount, 4);
    EXPECT_EQ(icon.Entries[1].BitCount, 32);
    for (int i = 0; i < 3; ++i) {
        // Each block is copied byte for byte from ImageOffset, with exactly BytesInRes bytes.
        EXPECT_EQ(uint32_t(icon.Images[i].size()), icon.Entries[i].BytesInRes);
        EXPECT_EQ(icon.Images[i], file.mid(icon.Entries[i].ImageOffset, icon.Entries[i].BytesInRes));
        EXPECT_FALSE(icon.Handles[i].isNull());
    }
    // A 32-bit entry must decode without loss, so one sample pixel must match the source exactly.
    EXPECT_EQ(icon.Handles[1].pixel(10, 20), trueColour.pixel(10, 20));
    EXPECT_EQ(icon.Handles[2].size(), QSize(24, 24));  // a PNG entry

    // Not cleared by a second load; Clear empties the lists.
    icon.LoadFromFile(box.writeFile("b.ico", makeIco({{sixteen, 4}})));
    // Three entries from a.ico plus one from b.ico gives 4, which shows that loading appends.
    EXPECT_EQ(icon.Entries.size(), 4);
    icon.Clear();
    EXPECT_TRUE(icon.Entries.isEmpty() && icon.Images.isEmpty() && icon.Handles.isEmpty());
}

TEST(TIconObj, DamagedFilesStopSilently)
{
    Sandbox box;
    const QByteArray good = makeIco({{makeIndexedImage(16, 16, 16), 4}});
    QByteArray pastEnd = good;
    // After the 6-byte file header, offset 12 in the first 16-byte ICO directory entry is its
    // image offset. Setting it 20 bytes before the end leaves only 20 bytes of the block in the
    // file.
    setLe32(pastEnd, 6 + 12, uint32_t(good.size() - 20));  // the block runs 20 + its size past the end
    QByteArray tooBig = good;
    // Offset 8 in the same entry is its BytesInRes field.
    setLe32(tooBig, 6 + 8, 0xFFFFFFF0u);  // declares 4 GB
    QByteArray manyEntries = good.left(6);
    // Header bytes 4 and 5 hold the entry count, little-endian, so FF FF gives the 65535 noted
    // below.
    manyEntries[4] = char(0xFF);
    manyEntries[5] = char(0xFF);  // 65535 entries, none present
    struct Case {
        const char* name;
        QByteArray bytes;
        int entries;
        bool picture;
    } cases[] = {
        {"cursor type", makeIco({{makeTestImage(8, 8), 24}}, 2), 0, false},
        {"count 0", QByteArray("\0\0\1\0\0\0", 6), 0, false},
        {"header only", good.left(6), 0, false},
        {"block past the end", pastEnd, 1, false},
        {"block larger than any icon", tooBig, 1, false},
        {"entries missing", manyEntries, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIconObj icon;
        icon.LoadFromFile(box.writeFile("x.ico", c.bytes));
        EXPECT_EQ(icon.Entries.size(), c.entries);
        // This holds only when Handles.size() is at most c.entries, so a damaged file never gives
        // more pictures than entries.
        EXPECT_EQ(icon.Handles.size(), std::min<qsizetype>(c.entries, icon.Handles.size()));
        if (!icon.Handles.isEmpty()) {
            // Every case expects no usable picture, even when the entry itself was kept.
            EXPECT_EQ(!icon.Handles[0].isNull(), c.picture);
        }
    }
    // The block past the end keeps the entry's size, its missing bytes zero.
    TIconObj icon;
    icon.LoadFromFile(box.writeFile("p.ico", pastEnd));
    ASSERT_EQ(icon.Images.size(), 1);
    EXPECT_EQ(uint32_t(icon.Images[0].size()), icon.Entries[0].BytesInRes);
    // Only the first 20 bytes came from the file. Whenever the block is at least 40 bytes, the
    // last 20 lie wholly in the zero-filled part.
    EXPECT_EQ(icon.Images[0].right(20), QByteArray(20, '\0'));
}
