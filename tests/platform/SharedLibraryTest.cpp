// Libraries loaded when first needed: a missing library or entry point is an error that names it,
// and a present one gives its functions.
#include "platform/loader/SharedLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

TEST(SharedLibrary, AMissingLibraryOrEntryIsAnErrorThatNamesItAndAPresentOneGivesItsFunctions)
{
    plat::SharedLibrary missing("libpivora-none.so.0");
    EXPECT_FALSE(missing.loaded());
    EXPECT_TRUE(missing.error().startsWith("libpivora-none.so.0 cannot be loaded: ")) << missing.error().toStdString();
    int (*anything)() = nullptr;
    EXPECT_FALSE(missing.resolve(anything, "anything"));
    EXPECT_EQ(anything, nullptr);

    plat::SharedLibrary zlib("libz.so.1");
    ASSERT_TRUE(zlib.loaded()) << zlib.error().toStdString();
    const char* (*version)() = nullptr;
    ASSERT_TRUE(zlib.resolve(version, "zlibVersion"));
    EXPECT_STREQ(version(), zlibVersion());
    EXPECT_TRUE(zlib.error().isEmpty());
    int (*none)() = nullptr;
    EXPECT_FALSE(zlib.resolve(none, "pivora_no_such_entry"));
    EXPECT_EQ(zlib.error(), "libz.so.1 has no pivora_no_such_entry");
}
