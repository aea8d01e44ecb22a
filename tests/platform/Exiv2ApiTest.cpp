// The IPTC writer's exiv2 module, loaded from beside the running program: every entry point is
// there, and its answers (the datasets written, the ones refused) come back through the table.
#include "platform/imaging/Iptc.h"
#include "platform/loader/Exiv2Api.h"

#include <gtest/gtest.h>

TEST(Exiv2Api, TheModuleLoadsWithEveryEntryPoint)
{
    const plat::Exiv2Api& api = plat::exiv2Api();
    EXPECT_TRUE(api.error.isEmpty()) << api.error.toStdString();
// PIVORA_EXIV2_ENTRIES calls the macro it is given once per entry name, so each name becomes its
// own EXPECT_NE with the name streamed as the failure message. The #undef stops the helper macro
// from reaching later code.
#define PIVORA_EXIV2_ENTRY(name) EXPECT_NE(api.name, nullptr) << #name;
    PIVORA_EXIV2_ENTRIES(PIVORA_EXIV2_ENTRY)
#undef PIVORA_EXIV2_ENTRY
}

TEST(Exiv2Api, DatasetsAreWrittenOrRefusedThroughTheModule)
{
    // The length is passed explicitly because the literal holds a zero byte, which would end it
    // early if it were read as a C string.
    const QByteArray jpeg("\xFF\xD8\xFF\xDA\x00\x02\xFF\xD9", 8);
    struct Case {
        std::vector<plat::IptcBlock> blocks;
        QString error;   // empty: written, and read back as given
    };
    // Repeats of 2:25 and 2:250 are written, but a repeat of 2:5 is refused. When a list has more
    // than one fault, only the first in list order is reported: the fourth case names 256:5 and
    // not the later 2:5 repeat, and the fifth names the 2:5 repeat and not the 2:-1 after it.
    const Case cases[] = {
        {{{1, 90, "\x1B%G"}, {2, 5, "Name"}, {2, 25, "one"}, {2, 25, "two"}, {2, 250, "a"}, {2, 250, "b"}}, {}},
        {{}, {}},
        {{{2, 5, "Name"}, {2, 5, "Again"}}, "IPTC dataset 2:5 given twice"},
        {{{2, 5, "Name"}, {256, 5, "x"}, {2, 5, "Again"}}, "IPTC dataset 256:5 out of range"},
        {{{2, 5, "Name"}, {2, 5, "Again"}, {2, -1, "x"}}, "IPTC dataset 2:5 given twice"},
    };
    for (const Case& c : cases) {
        QString error;
        // On success the error stays empty. On refusal the error names the first bad block and the
        // output is empty, so a caller must check the error and never splice partial results.
        const QByteArray out = plat::spliceJpegIptc(jpeg, c.blocks, &error);
        EXPECT_EQ(error, c.error);
        if (c.error.isEmpty()) {
            const plat::JpegIptc read = plat::readJpegIptc(out);
            EXPECT_FALSE(read.damaged) << read.error.toStdString();
            // The read-back must equal the input block for block, so order and repeats survive the
            // write.
            EXPECT_EQ(read.blocks, c.blocks);
        } else {
            EXPECT_TRUE(out.isEmpty());
        }
    }
}

// parseIim reads raw IIM records without any JPEG around them. A repeated non-repeatable dataset
// sets damaged and the error, yet both blocks are still returned. The second string differs only
// in its dataset number and is accepted.
TEST(Exiv2Api, ANonRepeatableDatasetReadTwiceMarksTheBlockDamaged)
{
    const QByteArray twice("\x1C\x02\x05\x00\x01" "a" "\x1C\x02\x05\x00\x01" "b", 12);
    const plat::JpegIptc read = plat::parseIim(twice);
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(read.error, "IPTC dataset 2:5 given twice");
    EXPECT_EQ(read.blocks.size(), 2u);
    const QByteArray repeated("\x1C\x02\x19\x00\x01" "a" "\x1C\x02\x19\x00\x01" "b", 12);
    EXPECT_FALSE(plat::parseIim(repeated).damaged);
}
